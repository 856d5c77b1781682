// Captures from a real, headless KWin: a pattern window is shown on it as a
// Wayland client, and the workspace, the window and the frame stream must
// show that pattern pixel for pixel, through framesnare and through the
// capture backend.

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "support/kwincompositor.h"
#include "support/testsession.h"
#include "tst_kwincapturesupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Runs one compositor for the whole test case and checks several capture routes against the same
// on-screen pattern. initTestCase() starts the compositor and shows the pattern window, and the
// tests then capture it through a framesnare run, through KWinCaptureBackend and through a
// FrameStream. Each image goes to findPattern(), whose valid rectangle proves the pattern arrived.
// The tests are not fully independent: backendCapturesTheWindow() stores the window image's size
// and the pattern's place in it, and streamShowsTheActiveWindow(), which runs later, uses both to
// work out where the pattern must sit in a frame.
const QSize kwinCaptureOutput(1024, 768);
const QSize patternSize(320, 240);

// The image KWin wrote into `fd`, as the reply describes it.
QImage imageFromTransfer(int fd, const QJsonObject& metadata)
{
    const int width = metadata.value("width").toInt();
    const int height = metadata.value("height").toInt();
    const qint64 stride = metadata.value("stride").toInteger();
    const auto format = QImage::Format(metadata.value("format").toInt());
    // The product is computed in 64 bits and must fit the transfer file, because reading mapped
    // pages beyond a file's end raises SIGBUS instead of returning an error.
    if (width <= 0 || height <= 0 || stride * height > capturehelper::transferFileSize)
        return {};
    void* mapped = ::mmap(nullptr, size_t(stride * height), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return {};
    // QImage only wraps the mapped memory here, so the deep copy has to be made before munmap()
    // takes the pixels away.
    const QImage copy = QImage(static_cast<const uchar*>(mapped), width, height, qsizetype(stride), format).copy();
    ::munmap(mapped, size_t(stride * height));
    return copy;
}

// The scale stays 0 when no completion arrived in time, so a comparison with 1.0 cannot pass by
// accident.
struct BackendResult
{
    CaptureOutcome outcome;
    double scale = 0;
};

// An empty handle requests the workspace, any other the window it names. The first completion is
// taken without comparing its id, so no other request may be pending on the backend.
BackendResult captureThrough(KWinCaptureBackend& backend, const QString& windowHandle = {})
{
    // The spy must exist before the request is made, or a completion emitted during the call would
    // be missed.
    QSignalSpy completed(&backend, &KWinCaptureBackend::completed);
    const QString id = requestId();
    if (windowHandle.isEmpty())
        backend.request(id, {}, false);
    else
        backend.requestWindow(id, windowHandle);
    // wait() reports only signals that arrive after it starts, so one that is already recorded has
    // to be checked for first.
    if (completed.isEmpty() && !completed.wait(10000))
        return {};
    return {completed.at(0).at(1).value<CaptureOutcome>(), completed.at(0).at(2).toDouble()};
}

// Availability 0 is treated as not yet known and polled for up to five seconds. Any other value
// ends the wait at once, but only 1 counts as success.
bool waitAvailable(KWinCaptureBackend& backend)
{
    QDeadlineTimer deadline(5000);
    // qWait() keeps the event loop running, so D-Bus replies can still be delivered between polls.
    while (backend.status().availability == 0 && !deadline.hasExpired())
        QTest::qWait(10);
    return backend.status().availability == 1;
}

} // namespace

class KWinCaptureEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A missing KWin or one that offers no screenshots skips the whole test case, while a
    // compositor that fails to start or show the window is a failure.
    void initTestCase()
    {
        if (KWinCompositor::installedExecutable().isEmpty())
            QSKIP("kwin_wayland is not installed");
        m_kwin = std::make_unique<KWinCompositor>(kwinCaptureOutput);
        QString error;
        QVERIFY2(m_kwin->start(&error), qPrintable(error));
        if (!m_kwin->offersScreenshots())
            QSKIP(kwinScreenshotsMissing);
        m_patternPid = m_kwin->showPatternWindow(patternSize, &error);
        QVERIFY2(m_patternPid > 0, qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The pointer is still null if KWin was not installed, and reset() then does nothing.
        m_kwin.reset();
    }

    void framesnareCapturesTheWorkspace()
    {
        // The window is drawn once KWin has composited it; a few tries
        // bridge the frames between the client's commit and the screen.
        QImage image;
        QJsonObject metadata;
        QRect found;
        for (int attempt = 0; attempt < 40 && !found.isValid(); ++attempt) {
            if (attempt)
                QTest::qWait(50);
            // Each attempt gets a new file, so its offset starts at 0 and no pixels from an
            // earlier attempt can be mistaken for this one's.
            const Fd transfer = transferFile();
            QVERIFY(transfer.get() >= 0);
            const HelperRun run = runFramesnare({"--capture-v1", "workspace"}, transfer.get());
            QCOMPARE(run.exitCode, 0);
            const QJsonObject reply = QJsonDocument::fromJson(run.output).object();
            QCOMPARE(reply.value("version").toInt(), 1);
            QVERIFY2(reply.contains("metadata"), run.output.constData());
            metadata = reply.value("metadata").toObject();
            // The helper never touches the pixels: only KWin's writes move
            // the shared offset, and they end where the image ends.
            QDeadlineTimer written(2000);
            // For the 1024x768 output with 4 bytes per pixel this is 4096 * 768 = 3145728 bytes.
            const qint64 expected = metadata.value("stride").toInteger() * metadata.value("height").toInteger();
            while (::lseek(transfer.get(), 0, SEEK_CUR) < expected && !written.hasExpired())
                QTest::qWait(5);
            // The loop above stops at the expected offset or beyond it, so this comparison catches
            // surplus bytes as well as a write that never finished.
            QCOMPARE(qint64(::lseek(transfer.get(), 0, SEEK_CUR)), expected);
            image = imageFromTransfer(transfer.get(), metadata);
            found = findPattern(image, patternSize);
        }
        QCOMPARE(metadata.value("type").toString(), QStringLiteral("raw"));
        QCOMPARE(metadata.value("width").toInt(), kwinCaptureOutput.width());
        QCOMPARE(metadata.value("height").toInt(), kwinCaptureOutput.height());
        QCOMPARE(metadata.value("stride").toInt(), kwinCaptureOutput.width() * 4);
        QCOMPARE(metadata.value("scale").toDouble(), 1.0);
        QVERIFY(capturehelper::isAcceptedPixelFormat(quint32(metadata.value("format").toInt())));
        // Saved before the last check, so a run that does not find the pattern still leaves its
        // image to look at.
        image.save(QStringLiteral("/tmp/glimmora-kwin-workspace-helper.png"));
        QVERIFY2(found.isValid(), "the pattern window is not in the workspace image");
    }

    void backendCapturesTheWorkspaceDirectlyAndThroughTheHelper()
    {
        KWinCaptureBackend direct(QDBusConnection::sessionBus(), capturehelper::screenshotService(), QString());
        KWinCaptureBackend helper(QDBusConnection::sessionBus(), capturehelper::screenshotService(), framesnarePath());
        // The two backends differ only in their last argument and must pass identical checks.
        for (KWinCaptureBackend* backend : {&direct, &helper}) {
            QVERIFY(waitAvailable(*backend));
            QVERIFY(backend->status().version >= 4);
            const BackendResult result = captureThrough(*backend);
            QVERIFY2(result.outcome.status == CaptureStatus::Captured, qPrintable(result.outcome.message));
            QCOMPARE(result.outcome.image.size(), kwinCaptureOutput);
            QCOMPARE(result.outcome.image.devicePixelRatio(), 1.0);
            QCOMPARE(result.scale, 1.0);
            QVERIFY(result.outcome.time.isValid());
            const QRect found = findPattern(result.outcome.image, patternSize);
            QVERIFY2(found.isValid(), "the pattern window is not in the backend's image");
        }
    }

    void backendCapturesTheWindow()
    {
        // KWin names the active window, which is the pattern window.
        const QString windowId = activeWindowId();
        // captureThrough() takes an empty handle for a workspace request, and that image shows the
        // pattern too, so a missing id must stop the test here.
        QVERIFY(capturehelper::isCanonicalWindowId(windowId));
        KWinCaptureBackend helper(QDBusConnection::sessionBus(), capturehelper::screenshotService(), framesnarePath());
        QVERIFY(waitAvailable(helper));
        const BackendResult result = captureThrough(helper, windowId);
        QVERIFY2(result.outcome.status == CaptureStatus::Captured, qPrintable(result.outcome.message));
        result.outcome.image.save(QStringLiteral("/tmp/glimmora-kwin-window.png"));
        const QRect found = findPattern(result.outcome.image, patternSize);
        QVERIFY2(found.isValid(), "the window image does not show the pattern");
        // Kept for streamShowsTheActiveWindow(), which Qt Test runs after this slot because it is
        // declared later.
        m_windowImageSize = result.outcome.image.size();
        m_patternInWindow = found.topLeft();

        // A freshly generated UUID names no window, so the request has to fail with an error
        // instead of falling back to another image.
        const BackendResult unknown = captureThrough(helper, QUuid::createUuid().toString());
        QCOMPARE(unknown.outcome.status, CaptureStatus::Failed);
        QCOMPARE(unknown.outcome.error, CaptureErrorCode::InvalidRequest);
    }

    void streamShowsTheActiveWindow()
    {
        const QSize frameSize(640, 480);
        FrameStream stream(frameSize, {QString::number(frameSize.width()), QString::number(frameSize.height()),
                                       "10", "0", QString::number(QCoreApplication::applicationPid())});
        const QList<QImage> frames = stream.read(3, 8000);
        // read() returns fewer frames when time runs out, so this check also guarantees that
        // constLast() below has a frame.
        QCOMPARE(frames.size(), 3);
        // Closing the pipe ends the stream: the next write fails.
        stream.closePipe();
        // The first 3000 is a timeout in milliseconds, the 3 is the exit code expected after the
        // failed write. A crash or a timeout would give -1.
        QCOMPARE(stream.waitForExit(3000), 3);
        frames.constLast().save(QStringLiteral("/tmp/glimmora-kwin-stream.png"));
        for (const QImage& frame : std::as_const(frames)) {
            const QRect found = findPattern(frame, patternSize);
            QVERIFY2(found.isValid(), "the frame does not show the active window");
            // Smaller than the frame: the window image (with whatever
            // decoration KWin gives it) is shown unscaled and centred.
            if (m_windowImageSize.isValid()) {
                // If the window image were 320x270 with the pattern at (0, 30), it would start at
                // (160, 105) and the pattern would be found at (160, 135). The size is invalid if
                // the window test did not get as far as storing it, and the position is then not
                // checked.
                const QPoint centred((frameSize.width() - m_windowImageSize.width()) / 2,
                                     (frameSize.height() - m_windowImageSize.height()) / 2);
                QCOMPARE(found.topLeft(), centred + m_patternInWindow);
            }
            // Opposite corners lie outside the centred window and must be plain black, which shows
            // that the margins are filled.
            QCOMPARE(frame.pixel(0, 0), qRgb(0, 0, 0));
            QCOMPARE(frame.pixel(frameSize.width() - 1, frameSize.height() - 1), qRgb(0, 0, 0));
        }
    }

private:
    // Makes a real capture of the active window just to read "windowId" from the reply's metadata;
    // the pixels are ignored. An error or a timeout yields no map, and so an empty string.
    QString activeWindowId()
    {
        const Fd transfer = transferFile();
        QDBusMessage call = QDBusMessage::createMethodCall(capturehelper::screenshotService(),
                                                           capturehelper::screenshotPath(),
                                                           capturehelper::screenshotInterface(),
                                                           "CaptureActiveWindow");
        // QDBusUnixFileDescriptor duplicates the descriptor, so the message does not depend on the
        // local Fd staying open.
        call << QVariantMap() << QVariant::fromValue(QDBusUnixFileDescriptor(transfer.get()));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        return qdbus_cast<QVariantMap>(reply.arguments().value(0)).value("windowId").toString();
    }

    std::unique_ptr<KWinCompositor> m_kwin;
    qint64 m_patternPid = 0;
    // Invalid until backendCapturesTheWindow() has found the pattern; m_patternInWindow has
    // meaning only once this is valid.
    QSize m_windowImageSize;
    QPoint m_patternInWindow;
};

GLIMMORA_KWIN_TEST_MAIN(KWinCaptureEndToEndTest)
#include "tst_kwincaptureendtoend.moc"
