/*
 * Tests the system clipboard against a KWin compositor started for the purpose, with
 * wl-clipboard's tools playing the other program. initTestCase() starts KWin and connects one
 * SystemClipboard to its socket, and most tests share both: they set data here and read it with
 * wl-paste, or let wl-copy offer data and read it here. The order of the tests counts. One of them
 * relies on the text the test before it left on the clipboard, and the last one stops the
 * compositor to see the clipboard fall back to the application's own.
 */
#include "app/systemclipboard.h"
#include "app/systemclipboard_p.h"
#include "support/kwincompositor.h"
#include "support/otherclipboardreader.h"
#include "support/testsession.h"
#include "support/waiting.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace glimmora;
using glimmora::test::KWinCompositor;

namespace {

// A picture larger than a pipe holds, with pixels that tell every position
// apart, so that a short or shuffled transfer shows.
QImage testImage(const QSize& size)
{
    // The pixels are opaque, so passing through PNG and format conversions leaves their values as
    // they are, and the images can be compared for equality.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x & 0xff, y & 0xff, (x * 7 + y * 13) & 0xff, 255));
    }
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// The clipboard on a real KWin: contents set without any window, read back
// by another program (wl-clipboard's tools, which speak the same interface),
// and another program's contents read here.
class ClipboardControlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips all tests of the class and leaves m_clipboard and m_kwin null, which
    // cleanupTestCase() can take: deleting or resetting a null pointer does nothing.
    void initTestCase()
    {
        if (KWinCompositor::installedExecutable().isEmpty())
            QSKIP("kwin_wayland is not installed");
        m_copy = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
        if (glimmora::test::wlPasteExecutable().isEmpty() || m_copy.isEmpty())
            QSKIP("wl-clipboard is not installed");
        m_kwin = std::make_unique<KWinCompositor>(QSize(640, 480));
        QString error;
        QVERIFY2(m_kwin->start(&error), qPrintable(error));
        const QProcessEnvironment environment = m_kwin->clientEnvironment();
        // The full path of the socket names the compositor just started; a bare name would be
        // looked up in this process's own XDG_RUNTIME_DIR, where another session may run.
        m_display = (environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + u'/' + m_kwin->socketName()).toUtf8();
        m_clipboard = createSystemClipboard(this, m_display);
        // Stops here if the clipboard fell back to the application's own, which the programs on
        // this KWin could not read.
        QVERIFY(m_clipboard->usesClipboardControl());
    }

    void cleanupTestCase()
    {
        // The clipboard goes first, while the compositor it is connected to still exists, unless
        // the last test has already stopped it.
        delete m_clipboard;
        m_kwin.reset();
    }

    void copiesWithoutAWindowForOtherPrograms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("imageSize");
        QTest::newRow("text") << QStringLiteral("Erkannter Text: Größe 12 × 7 px") << QSize();
        QTest::newRow("image") << QString() << QSize(900, 700);
        QTest::newRow("text and image") << QStringLiteral("Bild") << QSize(16, 9);
    }

    void copiesWithoutAWindowForOtherPrograms()
    {
        QFETCH(QString, text);
        QFETCH(QSize, imageSize);
        const QImage image = imageSize.isValid() ? testImage(imageSize) : QImage();
        QSignalSpy changed(m_clipboard, &SystemClipboard::changed);
        QPointer<QMimeData> data = new QMimeData;
        if (!text.isEmpty())
            data->setText(text);
        if (!image.isNull())
            data->setImageData(image);
        m_clipboard->setMimeData(data, QClipboard::Clipboard);

        // The compositor reports the new selection, and it reads back here
        // as the very data that was set. (KWin 6 may report the primary
        // selection as well, before or after.)
        QVERIFY(glimmora::test::waitFor([&] { return reported(changed, QClipboard::Clipboard); }, 20000));
        QCOMPARE(m_clipboard->mimeData(QClipboard::Clipboard), data.data());

        const QStringList types = QString::fromUtf8(paste({QStringLiteral("--list-types")})).split(u'\n');
        if (!text.isEmpty()) {
            QVERIFY2(types.contains(QStringLiteral("text/plain;charset=utf-8")), qPrintable(types.join(u' ')));
            QVERIFY(types.contains(QStringLiteral("UTF8_STRING")));
            // wl-paste adds a line feed to text unless told not to, which would break the
            // comparison.
            QCOMPARE(QString::fromUtf8(paste({QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                              QStringLiteral("text/plain;charset=utf-8")})),
                     text);
        }
        if (!image.isNull()) {
            QVERIFY2(types.contains(QStringLiteral("image/png")), qPrintable(types.join(u' ')));
            const QImage pasted = QImage::fromData(paste({QStringLiteral("--type"), QStringLiteral("image/png")}));
            QCOMPARE(pasted.size(), image.size());
            // QImage's comparison takes the format into account and the PNG reader picks its own,
            // so the pasted image is first brought to the format of testImage().
            QCOMPARE(pasted.convertToFormat(QImage::Format_ARGB32), image);
        }
        // The clipboard must keep the data alive after the transfers, as other programs may ask
        // for it again.
        QVERIFY(!data.isNull());
    }

    void readsWhatAnotherProgramCopied_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QStringLiteral("text/plain;charset=utf-8")
                              << QStringLiteral("Fremder Text – äöü").toUtf8();
        QTest::newRow("image") << QStringLiteral("image/png") << pngOf(testImage(QSize(400, 300)));
    }

    void readsWhatAnotherProgramCopied()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, content);
        // What this program had there before is given up and freed.
        QPointer<QMimeData> own = new QMimeData;
        own->setText(QStringLiteral("eigener Text"));
        QSignalSpy changed(m_clipboard, &SystemClipboard::changed);
        m_clipboard->setMimeData(own, QClipboard::Clipboard);
        QVERIFY(changed.wait(20000));

        // With --foreground wl-copy stays this very process instead of moving to the background,
        // so that waitForFinished() below sees it end when it loses the clipboard.
        QProcess* copy = m_kwin->startClient(m_copy, {QStringLiteral("--foreground"), QStringLiteral("--type"), type});
        QVERIFY(copy->waitForStarted());
        copy->write(content);
        // wl-copy reads its input to the end before it offers anything, so the channel has to be
        // closed.
        copy->closeWriteChannel();
        QVERIFY(glimmora::test::waitFor([&] { return own.isNull(); }, 10000));

        const QMimeData* foreign = m_clipboard->mimeData(QClipboard::Clipboard);
        QVERIFY(foreign);
        QVERIFY2(foreign->formats().contains(type), qPrintable(foreign->formats().join(u' ')));
        if (type.startsWith(QLatin1String("text/"))) {
            QVERIFY(foreign->hasText());
            QCOMPARE(foreign->text(), QString::fromUtf8(content));
        } else {
            QVERIFY(foreign->hasImage());
            const QImage image = qvariant_cast<QImage>(foreign->imageData());
            QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), QImage::fromData(content).convertToFormat(QImage::Format_ARGB32));
        }
        // The raw bytes must match too: an image is handed on as the PNG that was offered, not
        // encoded anew.
        QCOMPARE(foreign->data(type), content);

        // Copying here again takes the clipboard back: the other program
        // gives up and ends.
        auto* again = new QMimeData;
        again->setText(QStringLiteral("zurück"));
        m_clipboard->setMimeData(again, QClipboard::Clipboard);
        QVERIFY(copy->waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(paste({QStringLiteral("--no-newline")})), QStringLiteral("zurück"));
    }

    // Expects "zurück" on the clipboard from the end of readsWhatAnotherProgramCopied(), so that
    // test has to run before this one. Qt Test runs the slots in the order they are declared.
    void carriesThePrimarySelection()
    {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("markiert"));
        QSignalSpy changed(m_clipboard, &SystemClipboard::changed);
        m_clipboard->setMimeData(data, QClipboard::Selection);
        QVERIFY(glimmora::test::waitFor([&] { return reported(changed, QClipboard::Selection); }, 20000));
        QCOMPARE(QString::fromUtf8(paste({QStringLiteral("--primary"), QStringLiteral("--no-newline")})),
                 QStringLiteral("markiert"));
        // The clipboard itself is untouched.
        QCOMPARE(QString::fromUtf8(paste({QStringLiteral("--no-newline")})), QStringLiteral("zurück"));
    }

    void fallsBackToTheApplicationClipboardWithoutACompositor()
    {
        std::unique_ptr<SystemClipboard> clipboard(createSystemClipboard(nullptr, "glimmora-no-such-compositor"));
        QVERIFY(!clipboard->usesClipboardControl());
        QSignalSpy changed(clipboard.get(), &SystemClipboard::changed);
        auto* data = new QMimeData;
        data->setText(QStringLiteral("lokal"));
        clipboard->setMimeData(data, QClipboard::Clipboard);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("lokal"));
        QCOMPARE(clipboard->mimeData(QClipboard::Clipboard)->text(), QStringLiteral("lokal"));
        // The signal may already have come during setMimeData(), and wait() counts only signals
        // that arrive after it is called, hence the look at the count first.
        QVERIFY(changed.count() >= 1 || changed.wait(1000));
    }

    // Last: ends the compositor.
    void fallsBackToTheApplicationClipboardWhenTheCompositorGoes()
    {
        QSignalSpy changed(m_clipboard, &SystemClipboard::changed);
        m_kwin->stop();
        // The loss of the connection may be noticed some time after KWin has stopped, so the
        // switch to the fallback is waited for. The same object then goes on working, without
        // being created anew.
        QVERIFY(glimmora::test::waitFor([&] { return !m_clipboard->usesClipboardControl(); }, 10000));
        auto* data = new QMimeData;
        data->setText(QStringLiteral("danach"));
        m_clipboard->setMimeData(data, QClipboard::Clipboard);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("danach"));
        QCOMPARE(m_clipboard->mimeData(QClipboard::Clipboard)->text(), QStringLiteral("danach"));
        QVERIFY(changed.count() >= 1 || changed.wait(1000));
    }

private:
    // Looks through all signals the spy has gathered, so one for the other selection that comes
    // first does no harm, as it would with a single wait(). The spy has to be made before the data
    // is set.
    static bool reported(const QSignalSpy& changed, QClipboard::Mode mode)
    {
        for (const QList<QVariant>& signal : changed) {
            if (signal.at(0).value<QClipboard::Mode>() == mode)
                return true;
        }
        return false;
    }

    // Runs the reading tool in the environment of the nested compositor. An error is logged and
    // does not end the test here: the caller compares what came back, and the log holds the
    // reason.
    QByteArray paste(const QStringList& arguments)
    {
        QString error;
        const QByteArray pasted = glimmora::test::readOtherProgramsClipboard(m_kwin->clientEnvironment(), arguments, &error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return pasted;
    }

    std::unique_ptr<KWinCompositor> m_kwin;
    QByteArray m_display;
    QString m_copy;
    SystemClipboard* m_clipboard = nullptr;
};

GLIMMORA_TEST_MAIN(ClipboardControlTest)
#include "tst_clipboardcontrol.moc"
