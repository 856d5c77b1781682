/*
 * Describes one export as a plain value, starts it on a VideoExportJob and gathers the signals it
 * emits until it ends. A test usually takes Request::firstTwoSeconds, changes single fields and
 * passes the result to runToEnd, which calls startOn and returns an Outcome. Small builders for
 * clips and tracks, a search for leftover work folders and a switch for the immutable flag support
 * those tests.
 */
#pragma once

// Export requests and a runner shared by the export job tests.

#include "exportfixtures.h"

#include "video/videoexportjob.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace glimmora::test {


inline const QString invalidTarget = QStringLiteral("Exportziel oder Video ist ungültig. Das Original kann nicht überschrieben "
                                             "werden; FFmpeg und ffprobe werden benötigt.");
inline const QString invalidCuts = QStringLiteral("Die Schnittbereiche sind ungültig.");
inline const QString invalidGif = QStringLiteral("Der GIF-Zeitbereich oder die GIF-Exportoptionen sind ungültig.");

// One export request; rows of the refusal table change one thing each.
struct Request {
    QString source;
    QString target;
    QList<VideoSegment> segments;
    VideoMediaInfo media;
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    VideoCursorTrack cursor;
    VideoExportOptions options;
    QList<MediaTrack> tracks;
    // When set, startOn takes the GIF path and `options` is not passed on.
    std::optional<VideoGifOptions> gif;

    // The first two seconds of `source` into `target`, with default options.
    static Request firstTwoSeconds(const QString& source, const QString& target, const VideoMediaInfo& media)
    {
        Request r;
        r.source = source;
        r.target = target;
        r.segments = {{0, 2000}};
        r.media = media;
        return r;
    }

    bool startOn(VideoExportJob& job) const
    {
        if (gif)
            return job.startGif(source, target, segments, media, overlays, presentation, cursor, *gif, tracks);
        return job.start(source, target, segments, media, overlays, presentation, cursor, options, tracks);
    }
};

inline QStringList workFolders(const QString& folder)
{
    // The folder names begin with a dot, so without QDir::Hidden the list would stay empty on
    // Linux.
    return QDir(folder).entryList({QStringLiteral(".glimmora-video-*")}, QDir::Dirs | QDir::Hidden);
}

inline MediaClip recordingClip(qint64 start, qint64 in, qint64 out, const QString& path = QString())
{
    // Shared by all calls in the process, so ids run clip-1, clip-2 and do not repeat.
    static int serial = 0;
    MediaClip clip;
    clip.id = QStringLiteral("clip-%1").arg(++serial);
    clip.path = path;
    clip.startMs = start;
    clip.inMs = in;
    clip.outMs = out;
    return clip;
}

inline MediaTrack mediaTrack(const QString& id, MediaTrackKind kind, const QList<MediaClip>& clips)
{
    return MediaTrack{id, id, kind, true, clips};
}

// Sets or clears the immutable flag, which keeps even root from replacing
// the file; false where the file system or the process cannot.
inline bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags were read first so that the file's other attributes survive the write.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

struct Outcome {
    QString completed;
    QString failed;
    bool cancelled = false;
    QList<int> progress;
    // Counts completed, failed and cancelled together: 1 is a proper end, 0 a timeout or a start
    // refused without a signal.
    int endings = 0;
};

// Runs the job to its one final signal.
inline Outcome runToEnd(VideoExportJob& job, const Request& request, int timeoutMs = 60000)
{
    Outcome outcome;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A signal sent while startOn still runs finds no loop to quit, but it is recorded all the
    // same.
    const auto end = [&] {
        ++outcome.endings;
        loop.quit();
    };
    QList<QMetaObject::Connection> connections{
        QObject::connect(&job, &VideoExportJob::progress, [&](int p) { outcome.progress.append(p); }),
        QObject::connect(&job, &VideoExportJob::completed, [&](const QString& path) { outcome.completed = path; end(); }),
        QObject::connect(&job, &VideoExportJob::failed, [&](const QString& message) { outcome.failed = message; end(); }),
        QObject::connect(&job, &VideoExportJob::cancelled, [&] { outcome.cancelled = true; end(); })};
    if (request.startOn(job)) {
        limit.start(timeoutMs);
        loop.exec();
    }
    // Anything arriving late would be a second final signal.
    QTest::qWait(50);
    // The lambdas refer to locals of this function, so they must be gone before it returns, as the
    // job lives on.
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    return outcome;
}


} // namespace glimmora::test
