/*
 * Commands are logged in public lists and counters, and the recorder moves on when a test says so.
 * prepare() and stop() only enter Preparing and Stopping; becomePrepared(), becomeRecording() and
 * complete() then supply the later states with their signals. start(), saveClip() and cancel()
 * change no state, so a test can examine the time between a request and its answer.
 */
#pragma once

// Stand-ins for the replay recorder's two services: they record what the
// controller asks of them, and the tests play their signals.

#include "gaming/gamingenvironment.h"
#include "gaming/gamingrecordingservice.h"

#include <QFile>
#include <QList>
#include <QStringList>

namespace glimmora::test {

class FakeRecordingService : public GamingRecordingService
{
    Q_OBJECT

public:
    // Starts out fully able to record, with one audio device; a test takes abilities away through
    // caps. Changing caps emits no signal.
    FakeRecordingService()
    {
        caps.available = true;
        caps.cursor = true;
        caps.systemAudio = true;
        caps.defaultSystemAudio = true;
        caps.systemAudioDevices = {{QStringLiteral("speakers.monitor"), QStringLiteral("Speakers")}};
        caps.detail = QStringLiteral("ready");
    }

    VideoRecordingCapabilities capabilities() const override { return caps; }
    VideoRecordingState state() const override { return current; }
    QRect preparedRegion() const override { return region; }
    QSize preparedOutputSize() const override { return size; }
    void refreshCapabilities() override { ++refreshes; }
    // The options are logged before stateChanged goes out, so a slot reacting to it already finds
    // them in prepares.
    void prepare(const GamingRecordingOptions& options) override
    {
        prepares.append(options);
        setState(VideoRecordingState::Preparing);
    }
    void start() override { ++starts; }
    void saveClip(const QString& requestId, const QString& outputPath) override
    {
        saves.append({requestId, outputPath});
    }
    void stop() override
    {
        // Calls while idle are counted too, but cause no state change. Otherwise the state stays
        // at Stopping until complete() is called.
        ++stops;
        if (current != VideoRecordingState::Idle)
            setState(VideoRecordingState::Stopping);
    }
    void cancel() override { ++cancels; }

    // ---- played by the tests

    void setState(VideoRecordingState state)
    {
        // Setting the same state again emits nothing, so a repeated prepare() is logged twice but
        // signalled once.
        if (current == state)
            return;
        // Stored before the signal, so a slot that asks state() gets the new value.
        current = state;
        Q_EMIT stateChanged(state);
    }
    void becomePrepared(const QRect& monitor = QRect(0, 0, 1920, 1080), const QSize& pixels = QSize(1920, 1080))
    {
        // Region and size are set first because slots of either signal may read them.
        region = monitor;
        size = pixels;
        setState(VideoRecordingState::Prepared);
        Q_EMIT prepared();
    }
    void becomeRecording()
    {
        setState(VideoRecordingState::Recording);
        Q_EMIT recordingStarted();
    }
    void complete(qint32 status = 0, const QString& message = {})
    {
        VideoRecordingOutcome outcome;
        outcome.status = status;
        // Only status 2 counts as a failure; complete(1) still reports NoError.
        outcome.code = status == 2 ? CaptureErrorCode::Failed : CaptureErrorCode::NoError;
        outcome.message = message;
        // The state is Idle by the time completed() arrives, so a slot can prepare the next
        // recording straight away.
        setState(VideoRecordingState::Idle);
        Q_EMIT completed(outcome);
    }
    // Writes the clip of the latest save request and reports it.
    void deliverClip(const QByteArray& bytes = QByteArray(4096, 'c'))
    {
        // Needs an earlier saveClip(), since constLast() may not be called on an empty list.
        const auto [id, path] = saves.constLast();
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        // Closing flushes the bytes, so a slot of the signals below can read the whole clip. The
        // recording state is left alone.
        file.close();
        Q_EMIT clipSaveStarted(id);
        VideoRecordingOutcome outcome;
        outcome.status = 0;
        outcome.code = CaptureErrorCode::NoError;
        outcome.filePath = path;
        Q_EMIT clipSaved(id, outcome);
    }

    VideoRecordingCapabilities caps;
    VideoRecordingState current = VideoRecordingState::Idle;
    QRect region;
    // An invalid size, the same as a default QSize, until becomePrepared() sets one.
    QSize size{-1, -1};
    QList<GamingRecordingOptions> prepares;
    QList<std::pair<QString, QString>> saves;
    int refreshes = 0;
    int starts = 0;
    int stops = 0;
    int cancels = 0;
};

class FakeEnvironment : public GamingEnvironment
{
    Q_OBJECT

public:
    bool available() const override { return usable; }
    QString detail() const override { return hint; }
    void arm(const QString& trigger) override { armCalls.append(trigger); }
    void armBlackbox(const QString& trigger) override { blackboxArmCalls.append(trigger); }
    void disarm() override { ++disarms; }
    // The answer is whatever the test put in recover; the question is not logged.
    bool confirmScreenshotRecovery() override { return recover; }

    bool usable = true;
    bool recover = true;
    QString hint = QStringLiteral("environment hint");
    QStringList armCalls;
    QStringList blackboxArmCalls;
    int disarms = 0;
};

// An environment that keeps the interface's own blackbox answer.
class PlainEnvironment : public GamingEnvironment
{
    Q_OBJECT

public:
    // confirmScreenshotRecovery() is left to the base class as well.
    bool available() const override { return true; }
    QString detail() const override { return {}; }
    void arm(const QString&) override {}
    void disarm() override {}
};

} // namespace glimmora::test
