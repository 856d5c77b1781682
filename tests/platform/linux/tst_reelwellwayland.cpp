// The screen recording helper in a Wayland session, recording for real: a
// headless KWin showing a moving pattern window of another process, the
// built framesnare as the helper's frame source, the pointer moved by real
// input, and the helper spoken to in JSON lines as the service speaks to it.

#include "support/fakeinput.h"
#include "support/kwincompositor.h"
#include "support/testsession.h"
#include "waylandrecording.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora::test;
using namespace glimmora::test::waylandrecording;

class ReelwellWaylandTest : public QObject
{
    Q_OBJECT

private:
    KWinCompositor m_kwin{outputSize};

private Q_SLOTS:
    void initTestCase()
    {
        if (KWinCompositor::installedExecutable().isEmpty())
            QSKIP("kwin_wayland is not installed");
        QString error;
        m_kwin.setFakeInputEnabled(true);
        QVERIFY2(m_kwin.start(&error), qPrintable(error));
        if (!m_kwin.offersScreenshots())
            QSKIP(kwinScreenshotsMissing);
        QVERIFY2(m_kwin.showMovingPatternWindow(&error), qPrintable(error));
    }

    // The compositor tells where the pointer is, but not its clicks or keys.
    void probeOffersTheWaylandSource()
    {
        const QJsonObject answer = probe(m_kwin);
        QVERIFY2(answer.value("available").toBool(), qPrintable(answer.value("detail").toString()));
        QVERIFY(answer.value("cursor").toBool());
        QVERIFY(answer.value("editableCursor").toBool());
        QVERIFY(!answer.value("clickHighlight").toBool());
        QVERIFY(!answer.value("shortcutOverlay").toBool());
    }

    void recordsTheMovingPattern()
    {
        QTemporaryDir directory;
        recordMovingPattern(m_kwin, directory.filePath("recording.mp4"));
    }

    // An editable pointer stays out of the picture and goes into the
    // sidecar: where real input put it, in video pixels of an area recorded
    // at twice its size, and hidden while it is off the area.
    void recordsThePointerBesideTheFrames()
    {
        FakeInput input;
        QString error;
        QVERIFY2(input.start(m_kwin, &error), qPrintable(error));
        QVERIFY(input.move(QPoint(100, 100)));
        QTemporaryDir directory;
        const QString target = directory.filePath("recording.mp4");
        const QRect region(64, 48, 160, 120);
        Recorder recorder(m_kwin);
        QJsonObject command = prepareCommand(region, target);
        command.insert("cursor", true);
        command.insert("outputSize", QJsonArray{region.width() * 2, region.height() * 2});
        recorder.send(command);
        QCOMPARE(recorder.next().value("event").toString(), QString("prepared"));
        recorder.send("start");
        QCOMPARE(recorder.next().value("event").toString(), QString("file-created"));
        QCOMPARE(recorder.next().value("event").toString(), QString("recording"));
        // Each position is held long enough to be seen on a busy machine.
        const QList<QPoint> path{{100, 100}, {200, 150}, {600, 400}, {84, 58}};
        for (const QPoint& position : path.mid(1)) {
            QTest::qWait(500);
            QVERIFY(input.move(position));
        }
        QTest::qWait(500);
        recorder.send("stop");
        const QJsonObject completed = recorder.next(40000);
        QCOMPARE(completed.value("event").toString(), QString("completed"));
        QCOMPARE(completed.value("cursorDataPath").toString(), target + ".cursor.json");

        QFile file(target + ".cursor.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject sidecar = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(sidecar.value("sourceWidth").toInt(), region.width() * 2);
        QCOMPARE(sidecar.value("sourceHeight").toInt(), region.height() * 2);
        const int duration = sidecar.value("durationMs").toInt();
        QVERIFY(duration > 1000);
        // What the sidecar must show, in order: on the area at (72, 104)
        // and (272, 204), then off it where it left, then back at (40, 20).
        struct Seen
        {
            double x, y;
            bool visible;
        };
        const QList<Seen> expected{{72, 104, true}, {272, 204, true}, {272, 204, false}, {40, 20, true}};
        qsizetype next = 0;
        int lastTime = -1;
        QStringList samples;
        for (const QJsonValue& value : sidecar.value("samples").toArray()) {
            const QJsonObject sample = value.toObject();
            const int time = sample.value("timeMs").toInt();
            QVERIFY2(time > lastTime && time < duration, qPrintable(QString::number(time)));
            lastTime = time;
            const Seen seen{sample.value("x").toDouble(), sample.value("y").toDouble(),
                            sample.value("visible").toBool()};
            samples.append(QStringLiteral("%1,%2,%3").arg(seen.x).arg(seen.y).arg(seen.visible));
            if (next < expected.size() && qAbs(seen.x - expected[next].x) <= 1 && qAbs(seen.y - expected[next].y) <= 1
                && seen.visible == expected[next].visible)
                ++next;
        }
        QVERIFY2(next == expected.size(), qPrintable(samples.join(QLatin1Char(' '))));
    }

    // The program that speaks to the helper crashed or was killed in the
    // middle of a recording: its commands end without a stop, or the
    // program's death sends the helper its signal. What was recorded is
    // finished into the target as a stop would, and nothing else stays.
    void aRecordingOutlivesTheProgram_data()
    {
        QTest::addColumn<bool>("signalled");
        QTest::newRow("the commands end") << false;
        QTest::newRow("the program's death signals") << true;
    }
    void aRecordingOutlivesTheProgram()
    {
        QFETCH(bool, signalled);
        QTemporaryDir directory;
        const QString target = directory.filePath("recording.mp4");
        Recorder recorder(m_kwin);
        recorder.send(prepareCommand(QRect(QPoint(0, 0), outputSize), target));
        QCOMPARE(recorder.next().value("event").toString(), QString("prepared"));
        recorder.send("start");
        const QJsonObject created = recorder.next();
        QCOMPARE(created.value("event").toString(), QString("file-created"));
        const QString partial = created.value("filePath").toString();
        QCOMPARE(recorder.next().value("event").toString(), QString("recording"));
        // Some frames are in the partial file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 64 * 1024, 30000);
        if (signalled)
            recorder.terminate();
        else
            recorder.closeInput();
        QVERIFY(recorder.ended(60000));
        // The helper's last event says how its finish went, and why where
        // it failed.
        QJsonObject last;
        for (QJsonObject event = recorder.next(1000); !event.isEmpty(); event = recorder.next(1000))
            last = event;
        QVERIFY2(last.value("event").toString() == QLatin1String("completed"),
                 QJsonDocument(last).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(last.value("filePath").toString(), target);
        QCOMPARE(leftovers(directory.path()), QStringList{QFileInfo(target).fileName()});
        const QJsonObject streams = QJsonDocument::fromJson(
            runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width:format=duration", "-of", "json", target}))
                                        .object();
        const QJsonObject stream = streams.value("streams").toArray().at(0).toObject();
        QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
        QCOMPARE(stream.value("width").toInt(), outputSize.width());
        QVERIFY(streams.value("format").toObject().value("duration").toString().toDouble() > 0);
    }

    // An area the compositor cannot show ends in a clear error when the
    // recording starts, and leaves nothing behind.
    void anAreaOffTheScreenFailsCleanly()
    {
        QTemporaryDir directory;
        const QString target = directory.filePath("recording.mp4");
        Recorder recorder(m_kwin);
        recorder.send(prepareCommand(QRect(700, 520, 320, 240), target));
        QCOMPARE(recorder.next().value("event").toString(), QString("prepared"));
        recorder.send("start");
        QJsonObject event = recorder.next();
        if (event.value("event").toString() == QLatin1String("file-created"))
            event = recorder.next();
        QCOMPARE(event.value("event").toString(), QString("error"));
        QVERIFY(!event.value("message").toString().isEmpty());
        QVERIFY(!event.contains("filePath"));
        QCOMPARE(leftovers(directory.path()), QStringList());
    }

    // Pointer clicks and key shortcuts need an X server.
    void inputDisplaysAreRefused()
    {
        QTemporaryDir directory;
        Recorder recorder(m_kwin);
        QJsonObject command = prepareCommand(QRect(0, 0, 320, 240), directory.filePath("recording.mp4"));
        command.insert("cursor", true);
        command.insert("clickHighlight", true);
        recorder.send(command);
        const QJsonObject event = recorder.next();
        QCOMPARE(event.value("event").toString(), QString("error"));
        QCOMPARE(event.value("code").toString(), QString("unsupported"));
        QCOMPARE(event.value("message").toString(),
                 QString("Die gewählte Eingabeanzeige ist in dieser Sitzung nicht verfügbar."));
        QCOMPARE(leftovers(directory.path()), QStringList());
    }
};

GLIMMORA_KWIN_TEST_MAIN(ReelwellWaylandTest)
#include "tst_reelwellwayland.moc"
