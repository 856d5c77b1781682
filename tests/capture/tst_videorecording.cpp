/*
 * Pins the defaults, the enum numbers and the signal transport of the video recording value types,
 * with a stub service in place of a recorder. Four of the tests build a value or take an
 * enumerator and compare it directly, with no service involved. The last one lets the stub emit an
 * outcome and a capability record through queued connections, runs the event loop and compares
 * what arrived with what was sent.
 */
#include "capture/videorecordingservice.h"
#include "support/testsession.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;

namespace {

// The least a service needs to be one: a fixed state and capability record.
class StillService : public VideoRecordingService
{
public:
    VideoRecordingCapabilities capabilities() const override { return {}; }
    VideoRecordingState state() const override { return VideoRecordingState::Idle; }
    void refreshCapabilities() override { Q_EMIT capabilitiesChanged(capabilities()); }
    // Fails before it returns: completed is emitted from inside the call, with status left at its
    // default of 2 and the code changed to Unsupported.
    void prepare(const VideoRecordingOptions&) override
    {
        VideoRecordingOutcome outcome;
        outcome.code = CaptureErrorCode::Unsupported;
        Q_EMIT completed(outcome);
    }
    void start() override {}
    void stop() override {}
    void cancel() override {}
    void pause() override {}
    void resume() override {}
    void restart() override {}
};

} // namespace

class VideoRecordingValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultOptionsRecordThePointerOnly()
    {
        const VideoRecordingOptions options;
        QVERIFY(options.cursor);
        QVERIFY(!options.webcam && !options.systemAudio && !options.microphone);
        QVERIFY(!options.clickHighlight && !options.shortcutOverlay);
        QVERIFY(options.webcamDevice.isEmpty() && options.systemAudioDevice.isEmpty()
                && options.microphoneDevice.isEmpty());
        // Unset values differ by type: the region is 0 by 0, the output size (-1, -1), which is
        // what a default QSize holds.
        QCOMPARE(options.region.width(), 0);
        QCOMPARE(options.region.height(), 0);
        QCOMPARE(options.outputSize, QSize(-1, -1));
        QVERIFY(options.outputPath.isEmpty());
        QCOMPARE(options.fps, 30);
        QVERIFY(options.editorDefaults.isEmpty());
    }

    void defaultCapabilitiesOfferNothing()
    {
        const VideoRecordingCapabilities none;
        // The list is written by hand, so a new flag is covered once it is added here.
        for (bool flag : {none.available, none.cursor, none.webcam, none.systemAudio, none.microphone,
                          none.editableCursor, none.clickHighlight, none.shortcutOverlay, none.defaultSystemAudio,
                          none.defaultMicrophone, none.defaultWebcam})
            QVERIFY(!flag);
        QVERIFY(none.detail.isEmpty() && none.shortcutOverlayDetail.isEmpty() && none.clickHighlightDetail.isEmpty());
        QVERIFY(none.webcams.isEmpty() && none.systemAudioDevices.isEmpty() && none.microphones.isEmpty());
    }

    void defaultOutcomeIsAFailureWithCode10()
    {
        const VideoRecordingOutcome outcome;
        // An outcome that nobody filled in must read as a failure, not as a success.
        QCOMPARE(outcome.status, 2);
        QCOMPARE(outcome.code, CaptureErrorCode::NoImage);
        QCOMPARE(int(outcome.code), 10);
        QVERIFY(outcome.message.isEmpty() && outcome.filePath.isEmpty() && outcome.cursorDataPath.isEmpty());
    }

    void stateNumbers()
    {
        QCOMPARE(int(VideoRecordingState::Idle), 0);
        QCOMPARE(int(VideoRecordingState::Preparing), 1);
        QCOMPARE(int(VideoRecordingState::Prepared), 2);
        QCOMPARE(int(VideoRecordingState::Recording), 3);
        QCOMPARE(int(VideoRecordingState::Stopping), 4);
        // Paused comes after Stopping, so the numbers do not follow the course of a recording and
        // must not be compared as an order.
        QCOMPARE(int(VideoRecordingState::Paused), 5);
    }

    void valuesTravelThroughQueuedSignals()
    {
        // The panel and the capture service may sit behind queued
        // connections; every value must survive the trip whole.
        StillService service;
        VideoRecordingOutcome received;
        VideoRecordingCapabilities capabilities;
        // The lambda writes to locals by reference, so the event has to be delivered before this
        // function returns; the waits below see to that.
        QObject::connect(&service, &VideoRecordingService::completed, &service,
                         [&](VideoRecordingOutcome outcome) { received = outcome; }, Qt::QueuedConnection);
        QObject::connect(&service, &VideoRecordingService::capabilitiesChanged, &service,
                         [&](VideoRecordingCapabilities value) { capabilities = value; }, Qt::QueuedConnection);
        QSignalSpy spy(&service, &VideoRecordingService::completed);
        // Both presets differ from the values expected later. Without them the defaults, status 2
        // and available false, would satisfy the waits before anything was delivered.
        received.status = 0;
        capabilities.available = true;
        service.prepare(VideoRecordingOptions{});
        service.refreshCapabilities();
        QTRY_COMPARE(received.status, 2);
        QCOMPARE(received.code, CaptureErrorCode::Unsupported);
        QTRY_VERIFY(!capabilities.available);
        // The spy records at the moment of emission, so this compares the sent outcome with the
        // one that went through the queue.
        QCOMPARE(spy.first().first().value<VideoRecordingOutcome>(), received);
    }
};

GLIMMORA_TEST_MAIN(VideoRecordingValuesTest)
#include "tst_videorecording.moc"
