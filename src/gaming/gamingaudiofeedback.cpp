/*
 * Turns clip saves into short sounds, played strictly one after another. A cue's source is
 * resolved when it is queued; the next cue is then started from the event loop with its own
 * player. End of media, an error or the watchdog all lead to finishCue(), which retires the player
 * and schedules the next cue. The cue id rises at each start and each end, so that a late signal
 * with an old id has no effect. After shutdown() nothing is queued or started again.
 */
#include "gaming/gamingaudiofeedback.h"

#include "app/translations.h"
#include "app/settingskeys.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QSettings>

#include <mutex>

// Q_INIT_RESOURCE names a global function; it must stand outside any namespace.
static void initGamingAudioBundle()
{
    // Resources linked in from a static library are not registered by themselves; this call does
    // it.
    Q_INIT_RESOURCE(glimmora_gaming_audio);
}

namespace glimmora {

namespace {

const QString resourceRoot = QStringLiteral(":/glimmora/audio/gaming/");
constexpr qint64 maxSoundBytes = 2 * 1024 * 1024;
constexpr qsizetype maxCues = 16;

QUrl lookup(const QJsonObject& manifest, const QString& language, const QString& cueName)
{
    const QString file = manifest.value(QLatin1String("languages")).toObject().value(language).toObject()
                             .value(cueName).toString();
    // The manifest may only name files below the resource root: absolute names, parent steps and
    // anything with a colon are refused.
    if (file.isEmpty() || file.startsWith(QLatin1Char('/')) || file.contains(QLatin1String(".."))
        || file.contains(QLatin1Char(':')))
        return {};
    const QString path = resourceRoot + file;
    if (!QFile::exists(path))
        return {};
    // The file path ":/glimmora/…" becomes the URL "qrc:/glimmora/…", the form the media player
    // takes.
    return QUrl(QStringLiteral("qrc") + path);
}

} // namespace

bool replaySoundFileIsUsable(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // isFile() follows links, so a link to a file passes while a directory does not.
    if (info.isRelative() || !info.isFile() || !info.isReadable())
        return false;
    const qint64 size = info.size();
    const QString suffix = info.suffix().toLower();
    return size >= 1 && size <= maxSoundBytes && (suffix == QLatin1String("mp3") || suffix == QLatin1String("wav"));
}

void initializeGamingAudioResources()
{
    static std::once_flag once;
    std::call_once(once, [] { initGamingAudioBundle(); });
}

GamingAudioFeedback::GamingAudioFeedback(QObject* parent)
    : QObject(parent)
{
    initializeGamingAudioResources();
    m_watchdog.setSingleShot(true);
    // Reading the id at timeout is enough: finishCue() stops the watchdog before the id moves on,
    // so it is the playing cue's.
    connect(&m_watchdog, &QTimer::timeout, this, [this] { finishCue(m_cueId, false); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &GamingAudioFeedback::shutdown);
    m_startPlayback = [](QMediaPlayer* player, const QUrl& source) {
        // Setting the source can raise signals that end the cue at once. The player may then be
        // gone or have its source emptied, and must not be played.
        const QPointer<QMediaPlayer> guard(player);
        player->setSource(source);
        if (guard && guard->source() == source)
            guard->play();
    };
}

GamingAudioFeedback::~GamingAudioFeedback()
{
    shutdown();
}

void GamingAudioFeedback::playSaveStarted(bool blackbox)
{
    enqueue(SaveStarted, blackbox);
}

void GamingAudioFeedback::playSaveCompleted(bool blackbox)
{
    enqueue(SaveCompleted, blackbox);
}

void GamingAudioFeedback::enqueue(Cue cue, bool blackbox)
{
    // The playing cue counts too: with one playing, 14 waiting leave room for one more (16), while
    // 15 waiting would make 17 and the new cue is dropped.
    if (m_stopped || m_queue.size() + (m_current ? 1 : 0) + 1 > maxCues)
        return;
    const keys::ReplayKeys& replayKeys = blackbox ? keys::blackbox : keys::gaming;
    const QString custom
        = QSettings().value(cue == SaveCompleted ? replayKeys.soundCompleted.name : replayKeys.soundStarted.name).toString();
    // An own sound that is missing or unusable gives way to the built-in one.
    const QUrl source = replaySoundFileIsUsable(custom) ? QUrl::fromLocalFile(custom) : sourceFor(cue, activeLanguageCode());
    if (source.isEmpty())
        return;
    m_queue.append({cue, source});
    scheduleNext();
}

QUrl GamingAudioFeedback::sourceFor(Cue cue, const QString& language)
{
    initializeGamingAudioResources();
    QFile file(resourceRoot + QStringLiteral("languages.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A manifest that does not parse becomes an empty object, so both lookups find nothing and the
    // cue is left out.
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    const QString cueName = cue == SaveCompleted ? QStringLiteral("saveCompleted") : QStringLiteral("saveStarted");
    const QUrl source = lookup(manifest, language, cueName);
    return source.isEmpty() ? lookup(manifest, manifest.value(QLatin1String("fallback")).toString(), cueName) : source;
}

void GamingAudioFeedback::scheduleNext()
{
    // m_scheduled keeps it to one posted start, however many cues are queued in the meantime.
    if (m_stopped || m_current || m_scheduled || m_queue.isEmpty())
        return;
    m_scheduled = true;
    // Never inside the call that queued a cue or finished the one before.
    QTimer::singleShot(0, this, &GamingAudioFeedback::startNext);
}

void GamingAudioFeedback::startNext()
{
    m_scheduled = false;
    // Checked again because a shutdown may have come between posting and running.
    if (m_stopped || m_current || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    const quint64 id = ++m_cueId;
    if (!m_output) {
        m_output = new QAudioOutput(this);
        m_output->setObjectName(QStringLiteral("gamingAudioOutput"));
    }
    auto* player = new QMediaPlayer(this);
    player->setObjectName(QStringLiteral("gamingAudioPlayer"));
    player->setAudioOutput(m_output);
    m_player = player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, id](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            finishCue(id, true);
        else if (status == QMediaPlayer::InvalidMedia)
            finishCue(id, false);
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, id](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            finishCue(id, false);
    });
    // Started before the signal and the playback, so that a source which never reports an end is
    // bounded as well.
    m_watchdog.start(m_timeoutMs);
    const QPointer<GamingAudioFeedback> self(this);
    const PendingCue cue = *m_current;
    // A receiver may end the cue, shut down or delete this object. Hence the copy of the cue and
    // the checks before playback.
    Q_EMIT cueStarted(cue.cue, cue.source);
    if (self && m_cueId == id && m_player == player)
        m_startPlayback(player, cue.source);
}

void GamingAudioFeedback::finishCue(quint64 id, bool completed)
{
    if (!m_current || id != m_cueId)
        return;
    m_watchdog.stop();
    const Cue cue = m_current->cue;
    m_current.reset();
    // Signals bound to the finished id no longer match: a cue started as 1 leaves the id at 2, and
    // the next one starts as 3.
    ++m_cueId;
    retirePlayer(false);
    const QPointer<GamingAudioFeedback> self(this);
    // Emitted with the cue already cleared, so a receiver can queue another; it may also delete
    // this object, which the guard notices.
    Q_EMIT cueFinished(cue, completed);
    if (self)
        scheduleNext();
}

void GamingAudioFeedback::retirePlayer(bool now)
{
    QMediaPlayer* player = m_player;
    if (!player)
        return;
    m_player.clear();
    // Disconnected before stopping, since stop() can raise status changes that would come back
    // into finishCue().
    disconnect(player, nullptr, this, nullptr);
    player->stop();
    player->setAudioOutput(nullptr);
    if (now) {
        delete player;
        return;
    }
    // Its own signals may still be on the way; it goes on a later turn.
    player->setSource(QUrl());
    // Without a parent the player is not destroyed along with this object before its own later
    // turn.
    player->setParent(nullptr);
    player->deleteLater();
}

void GamingAudioFeedback::shutdown()
{
    m_stopped = true;
    m_watchdog.stop();
    m_queue.clear();
    m_current.reset();
    ++m_cueId;
    // Deleted at once, because the event loop may not run again while quitting. An interrupted cue
    // gets no cueFinished. A second call, as from the destructor after aboutToQuit, finds nothing
    // left to do.
    retirePlayer(true);
}

} // namespace glimmora

#include "moc_gamingaudiofeedback.cpp"
