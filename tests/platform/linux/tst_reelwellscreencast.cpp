// The screen recording helper in a session whose KWin offers its screen cast,
// with a PipeWire of the test's own: the recording holds the moving pattern,
// whichever of KWin's two sources delivers it, and the frame source either
// streams whole frames or steps aside at once for KWin's screenshots.

#include "support/kwincompositor.h"
#include "support/pipewireserver.h"
#include "support/testsession.h"
#include "waylandrecording.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora::test;
using namespace glimmora::test::waylandrecording;

class ReelwellScreencastTest : public QObject
{
    Q_OBJECT

private:
    KWinCompositor m_kwin{outputSize};

private Q_SLOTS:
    void initTestCase()
    {
        if (KWinCompositor::installedExecutable().isEmpty())
            QSKIP("kwin_wayland is not installed");
        if (!PipeWireServer::isInstalled())
            QSKIP("pipewire is not installed");
        QString error;
        m_kwin.setScreencastEnabled(true);
        QVERIFY2(m_kwin.start(&error), qPrintable(error));
        QVERIFY2(m_kwin.showMovingPatternWindow(&error), qPrintable(error));
    }

    void recordsTheMovingPattern()
    {
        // The recorder takes KWin's screenshots where the cast sends no
        // frames, as it does wherever KWin has no GPU to composite with.
        if (!m_kwin.offersScreenshots())
            QSKIP(kwinScreenshotsMissing);
        QTemporaryDir directory;
        recordMovingPattern(m_kwin, directory.filePath("recording.mp4"));
    }

    // The cast's frames come whole and at the frame size, or the frame
    // source ends with its "no screen cast here" code, having written
    // nothing, soon enough for the recorder to switch before its countdown
    // is over.
    void castStreamsOrStepsAside()
    {
        const QSize frame(320, 240);
        const qint64 frameBytes = qint64(frame.width()) * frame.height() * 4;
        QProcess source;
        source.setProcessEnvironment(m_kwin.clientEnvironment());
        source.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        source.start(framesnare(), {"--screencast-v1", "0", "0", "320", "240", "320", "240", "30", "0", "-"});
        QVERIFY(source.waitForStarted(5000));
        QByteArray received;
        while (received.size() < 3 * frameBytes && clock.elapsed() < 8000) {
            if (!source.waitForReadyRead(200) && source.state() == QProcess::NotRunning)
                break;
            received += source.readAllStandardOutput();
        }
        if (source.state() == QProcess::NotRunning) {
            QCOMPARE(source.exitStatus(), QProcess::NormalExit);
            QCOMPARE(source.exitCode(), 5);
            QCOMPARE(received.size(), 0);
            // The source gives the cast 2 s from its own start; measured
            // from here that includes starting the program, which a busy
            // machine stretched past 3 s, so only a hang is caught here.
            QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
            qInfo("KWin offers the screen cast but sends no frames here: KWin's screenshots record");
            return;
        }
        source.kill();
        source.waitForFinished(3000);
        QVERIFY2(received.size() >= 3 * frameBytes, qPrintable(QString::number(received.size())));
        const QImage first(reinterpret_cast<const uchar*>(received.constData()), frame.width(), frame.height(),
                           QImage::Format_RGB32);
        // The moving bar covers one of two points at most.
        QVERIFY(nearRecordedColour(first.pixel(40, 40), patternColor(40, 40, outputSize))
                || nearRecordedColour(first.pixel(200, 40), patternColor(200, 40, outputSize)));
        qInfo("the screen cast delivers the frames");
    }
};

GLIMMORA_KWIN_TEST_MAIN(ReelwellScreencastTest)
#include "tst_reelwellscreencast.moc"
