// How the replay recording service prepares a session: the options are
// checked, KWin reports the monitors, and the recorder is told what to
// record and answers with the monitor it chose and the video size it makes.

#include "platform/linux/helperscripts.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "platform/linux/linuxgamingrecordingservice_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>

#include <cmath>
#include <limits>

namespace glimmora {

namespace {

// Limits for data that comes from KWin and from the caller. Coordinates up to a million and sides
// up to 32768 fit an int with room to spare, so the conversions and the multiplication by the
// scale below cannot overflow.
constexpr int maxOutputs = 64;
constexpr double maxCoordinate = 1000000;
constexpr int minMonitorSide = 2;
constexpr int maxMonitorSide = 32768;
constexpr double minScale = 0.25;
constexpr double maxScale = 16;
constexpr int minBufferSeconds = 60;
constexpr int maxBufferSeconds = 1800;
constexpr int minFps = 1;
constexpr int maxFps = 60;
constexpr int minVideoSide = 2;
constexpr int maxVideoSide = 8192;

bool wholeCoordinate(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::abs(number) <= maxCoordinate && std::trunc(number) == number;
}

// An integral number within the integer range, else 0.
int integral(const QJsonValue& value)
{
    // The default of 0.5 is itself not integral, so a value that is no number fails the trunc test
    // too. The range is compared before the cast, since converting an out-of-range double to int
    // is undefined.
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number
        || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return 0;
    return int(number);
}

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Region and size belong together. Without a valid region the size must be unset as well, so
// QRect() with QSize(-1, -1) passes and QRect() with 1920x1080 does not. With a region, both need
// sides of at least 2, and the size may not exceed 8192 on either side.
bool regionAndSizeAcceptable(const QRect& region, const QSize& size)
{
    if (!region.isValid())
        return size.width() <= 0 || size.height() <= 0;
    return region.width() >= minVideoSide && region.height() >= minVideoSide
        && inRange(size.width(), minVideoSide, maxVideoSide) && inRange(size.height(), minVideoSide, maxVideoSide);
}

} // namespace

namespace detail {

// Turns KWin's outputs into pairs of layout rectangle and pixel size. It is all or nothing: a
// single output that fails a check empties the whole result, which layoutPrepared treats as a
// failed session. A rect of [0, 0, 2560, 1440] with scale 1.5 gives the size [3840, 2160].
QJsonArray gamingMonitorList(const QJsonArray& outputs)
{
    if (outputs.isEmpty() || outputs.size() > maxOutputs)
        return {};
    QJsonArray monitors;
    for (const QJsonValue& value : outputs) {
        const QJsonObject output = value.toObject();
        const QJsonArray rect = output.value(QLatin1String("rect")).toArray();
        // A missing rect reads as an empty array and fails on its size, before at(2) and at(3) are
        // used. Whole numbers are required because toInt() would return its default for a
        // fraction.
        if (rect.size() != 4 || !std::all_of(rect.begin(), rect.end(), wholeCoordinate))
            return {};
        // A missing or non-numeric scale becomes 0, which lies below minScale and rejects the list
        // instead of passing for 1.
        const double scale = output.value(QLatin1String("scale")).toDouble(0);
        if (!std::isfinite(scale) || scale < minScale || scale > maxScale)
            return {};
        const int width = rect.at(2).toInt();
        const int height = rect.at(3).toInt();
        if (!inRange(width, minMonitorSide, maxMonitorSide) || !inRange(height, minMonitorSide, maxMonitorSide))
            return {};
        // Fractional products are rounded: 1366 at scale 1.25 is 1707.5 and becomes 1708. The
        // check below still matters after the side limits, since 2 at scale 0.25 is 0.5 and rounds
        // to 1.
        const int pixelWidth = qRound(width * scale);
        const int pixelHeight = qRound(height * scale);
        if (pixelWidth <= 1 || pixelHeight <= 1)
            return {};
        monitors.append(QJsonObject{{QStringLiteral("region"), rect},
                                    {QStringLiteral("size"), QJsonArray{pixelWidth, pixelHeight}}});
    }
    return monitors;
}

// Computes the video size on this side, so that handlePrepared can compare it with what the helper
// announces. With a limit of 1080, 3440x1440 is fitted into 1920x1080, giving 1920x803, and
// becomes 1920x802 once the sides are even. A limit of 0 keeps the source size apart from that
// evening; other limits return an invalid size.
QSize expectedGamingVideoSize(const QSize& source, int maxVideoHeight)
{
    QSize size = source;
    if (maxVideoHeight == 720 || maxVideoHeight == 1080) {
        QSize box(maxVideoHeight * 16 / 9, maxVideoHeight);
        // For a portrait source the box is turned as well, so the limit applies to the shorter
        // side: 1440x2560 with a limit of 720 becomes 720x1280.
        if (source.height() > source.width())
            box.transpose();
        // Sources are shrunk but not enlarged: 1280x720 under a limit of 1080 fits the box and
        // stays as it is.
        if (box.width() < source.width() || box.height() < source.height())
            size = source.scaled(box, Qt::KeepAspectRatio);
    } else if (maxVideoHeight != 0) {
        return {};
    }
    const auto even = [](int side) { return std::max(2, side - side % 2); };
    return {even(size.width()), even(size.height())};
}

} // namespace detail

QString LinuxGamingRecordingService::windowWorker() const
{
    if (!m_setup->windowWorker.isEmpty())
        return m_setup->windowWorker;
    return helperFrameSourcePath();
}

// Begins a session and returns long before it is ready: the options are checked, then KWin is
// asked for the layout, and layoutPrepared carries on from there. Both the state and the process
// have to be at rest, because m_recordProcess is used again for each session.
void LinuxGamingRecordingService::prepare(const GamingRecordingOptions& options)
{
    if (m_state != VideoRecordingState::Idle || m_recordProcess.state() != QProcess::NotRunning)
        return;
    ++m_session;
    // finish() ignores further outcomes while one is set, and deliver() sends nothing once its
    // flag is set. Both must be reset here or this session could not report its end.
    m_finalOutcome.reset();
    m_outcomeDelivered = false;
    m_cancelPending = false;
    m_recordBuffer.clear();
    m_sessionOptions = options;
    m_preparedRegion = QRect();
    m_preparedOutputSize = QSize(-1, -1);
    m_monitorLayout = QJsonArray();

    // Refusals up to the change to Preparing happen while the state is still Idle. They still
    // reach the caller, because deliver() emits completed from Idle for status 2.
    if (!m_capabilities.available) {
        finish(detail::gamingOutcome(2, CaptureErrorCode::Unsupported, m_capabilities.detail));
        return;
    }
    const auto refuse = [this](const QString& message) {
        finish(detail::gamingOutcome(2, CaptureErrorCode::InvalidRequest, message));
    };
    const VideoRecordingCapabilities& offered = m_capabilities;
    if (!replaySourceUsable(options.webcam, offered.webcam, options.webcamDevice, offered.webcams,
                            offered.defaultWebcam)
        || !replaySourceUsable(options.microphone, offered.microphone, options.microphoneDevice, offered.microphones,
                               offered.defaultMicrophone)
        || !replaySourceUsable(options.systemAudio, offered.systemAudio, options.systemAudioDevice,
                               offered.systemAudioDevices, offered.defaultSystemAudio)
        || (options.cursor && !offered.cursor)) {
        refuse(tr("Ein gewähltes Gaming-Aufnahmegerät oder die Mauszeigeraufnahme ist nicht verfügbar. Bitte die "
                  "Auswahl aktualisieren."));
        return;
    }
    if (!inRange(options.bufferSeconds, minBufferSeconds, maxBufferSeconds) || !inRange(options.fps, minFps, maxFps)
        || (options.maxVideoHeight != 0 && options.maxVideoHeight != 720 && options.maxVideoHeight != 1080)
        || !regionAndSizeAcceptable(options.region, options.outputSize)) {
        refuse(tr("Ungültige Gaming-Aufnahmeeinstellungen."));
        return;
    }

    // stateChanged is emitted inside setState, and a slot may stop or cancel the session there.
    // The check that follows keeps the layout query from being sent for a session that has already
    // ended.
    setState(VideoRecordingState::Preparing);
    if (m_state != VideoRecordingState::Preparing || m_finalOutcome)
        return;
    // The fresh id ties the answer to this query, so that layoutPrepared can drop a late answer to
    // an earlier one.
    m_layoutRequestId = QUuid::createUuid().toString(QUuid::Id128);
    // One limit for the layout query, the recorder's start and its
    // preparation, which may wait for the user.
    m_watchdogTimer.start(m_setup->prepareTimeoutMs);
    m_bridge.requestLayoutFingerprint(m_layoutRequestId);
}

void LinuxGamingRecordingService::layoutPrepared(const QString& id, const QJsonArray& outputs, const QString& error)
{
    // The test for an empty id comes first: with no query open, an answer with an empty id would
    // otherwise match.
    if (m_layoutRequestId.isEmpty() || id != m_layoutRequestId || m_state != VideoRecordingState::Preparing
        || m_cancelPending || m_finalOutcome)
        return;
    // Cleared as soon as the answer is accepted, so a repeated answer is ignored and cancelLayout
    // has nothing left to cancel.
    m_layoutRequestId.clear();
    m_monitorLayout = detail::gamingMonitorList(outputs);
    if (!error.isEmpty() || m_monitorLayout.isEmpty()) {
        finish(detail::gamingOutcome(2, CaptureErrorCode::Failed,
                                     !error.isEmpty() ? error
                                                      : tr("Die native Pixelgröße des Spielmonitors ist nicht eindeutig.")));
        return;
    }
    // The prepare command is not written here but in sendFirstCommand, once the process reports
    // that it has started. The watchdog begun in prepare() keeps running across this step.
    m_recordProcess.start(m_setup->interpreter, {scriptPath(), QStringLiteral("--record")}, QIODevice::ReadWrite);
    if (m_setup->recorderStarting && m_recordProcess.state() == QProcess::Starting)
        m_setup->recorderStarting();
}

void LinuxGamingRecordingService::cancelLayout()
{
    // The id is taken out before the bridge is called, so a nested call or an answer arriving
    // during the cancel finds no open query. That also makes repeated calls harmless, as when
    // stop() is followed by finish().
    const QString running = std::exchange(m_layoutRequestId, QString());
    if (!running.isEmpty())
        m_bridge.cancel(running);
}

QJsonObject LinuxGamingRecordingService::prepareCommand() const
{
    const GamingRecordingOptions& o = m_sessionOptions;
    const QRect& r = o.region;
    // An unset size such as -1x-1 is sent as 0x0; a size with just one positive side is treated
    // the same way.
    const bool sized = o.outputSize.width() > 0 && o.outputSize.height() > 0;
    return QJsonObject{
        {QStringLiteral("command"), QStringLiteral("prepare")},
        {QStringLiteral("region"), QJsonArray{r.x(), r.y(), r.right() - r.left() + 1, r.bottom() - r.top() + 1}},
        {QStringLiteral("outputSize"),
         QJsonArray{sized ? o.outputSize.width() : 0, sized ? o.outputSize.height() : 0}},
        {QStringLiteral("monitors"), m_monitorLayout},
        {QStringLiteral("bufferSeconds"), o.bufferSeconds},
        {QStringLiteral("fps"), o.fps},
        {QStringLiteral("maxVideoHeight"), o.maxVideoHeight},
        {QStringLiteral("blackbox"), o.blackbox},
        {QStringLiteral("windowWorker"), windowWorker()},
        {QStringLiteral("systemAudio"), o.systemAudio},
        {QStringLiteral("cursor"), o.cursor},
        {QStringLiteral("webcam"), o.webcam},
        {QStringLiteral("microphone"), o.microphone},
        {QStringLiteral("webcamDevice"), o.webcamDevice},
        {QStringLiteral("systemAudioDevice"), o.systemAudioDevice},
        {QStringLiteral("microphoneDevice"), o.microphoneDevice},
    };
}

// Checks the helper's answer before the session becomes Prepared. Entries that are no usable
// integers read as 0 and so fail the tests for sides above 1. A failure here ends the session
// through finish(), which also tells the running helper to cancel.
void LinuxGamingRecordingService::handlePrepared(const QJsonObject& event)
{
    const QJsonArray region = event.value(QLatin1String("sourceRegion")).toArray();
    const QJsonArray size = event.value(QLatin1String("sourceSize")).toArray();
    const auto fail = [this](const QString& message) {
        finish(detail::gamingOutcome(2, CaptureErrorCode::Failed, message));
    };
    if (region.size() != 4 || size.size() != 2 || integral(region.at(2)) <= 1 || integral(region.at(3)) <= 1
        || integral(size.at(0)) <= 1 || integral(size.at(1)) <= 1) {
        fail(tr("Der freigegebene Spielmonitor ist nicht eindeutig."));
        return;
    }
    const QSize source(integral(size.at(0)), integral(size.at(1)));
    // The announced size must match the one computed here exactly: a 2560x1440 source with a limit
    // of 720 has to be announced as 1280x720.
    const QSize expected = detail::expectedGamingVideoSize(source, m_sessionOptions.maxVideoHeight);
    const QJsonArray announced = event.value(QLatin1String("outputSize")).toArray();
    if (!expected.isValid() || announced.size() != 2 || integral(announced.at(0)) != expected.width()
        || integral(announced.at(1)) != expected.height()) {
        fail(tr("Ungültige Antwort der Gaming-Komponente."));
        return;
    }
    // Both values are stored before the state changes, so slots of stateChanged and prepared can
    // already read them. The size kept is that of the source, not the reduced video size.
    m_preparedRegion = QRect(integral(region.at(0)), integral(region.at(1)), integral(region.at(2)),
                             integral(region.at(3)));
    m_preparedOutputSize = source;
    // Being prepared has no time limit, as the next step is the caller's; start() sets the
    // watchdog again.
    m_watchdogTimer.stop();
    setState(VideoRecordingState::Prepared);
    Q_EMIT prepared();
}

} // namespace glimmora
