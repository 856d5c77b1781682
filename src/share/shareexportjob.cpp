/*
 * Writes the content of one share to a file: a video through the video job, an image as PNG on a
 * pool thread. start() sets m_running, and an accepted run reports its end through completed,
 * failed or cancelled. videoEnded() and imageFinished() clear the running state before they emit.
 * The job and the image worker each hold a reference to the temporary directory, so it outlasts a
 * cancelled job for as long as the worker still writes.
 */
#include "share/shareexportjob.h"

#include "document/rasterexport.h"
#include "share/sharelog.h"

#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

namespace glimmora {

ShareExportJob::ShareExportJob(QObject* parent)
    : QObject(parent)
    , m_videoJob(this)
{
    connect(&m_videoJob, &VideoExportJob::completed, this,
            [this](const QString& path) { videoEnded([this, path] { Q_EMIT completed(path); }); });
    connect(&m_videoJob, &VideoExportJob::failed, this, [this](const QString& message) {
        // True only for a failure that arrives while start() is still calling the video job. It
        // tells a refusal already reported through `failed` from a start that returned false
        // without a signal.
        m_reportedRefusal = m_starting;
        videoEnded([this, message] { Q_EMIT failed(message); });
    });
    connect(&m_videoJob, &VideoExportJob::cancelled, this, [this] { videoEnded([this] { Q_EMIT cancelled(); }); });
    connect(&m_videoJob, &VideoExportJob::progress, this, &ShareExportJob::progress);
}

ShareExportJob::~ShareExportJob()
{
    // Nothing of the video job reaches the (half destroyed) share job, and
    // an image worker's watcher goes with the job, so its result is never
    // delivered.
    disconnect(&m_videoJob, nullptr, this, nullptr);
    m_videoJob.cancel();
    m_temporaryDirectory.reset();
}

bool ShareExportJob::start(const ShareContent& content, const QString& path,
                           std::shared_ptr<QTemporaryDir> directory)
{
    m_reportedRefusal = false;
    if (m_running || m_videoJob.isRunning() || path.isEmpty())
        return false;
    m_running = true;
    // Marks this run. If a picture starts as run 5, cancel() raises the count to 6 and the next
    // start to 7; the first worker's answer still carries 5, and imageFinished() drops it.
    const quint64 startedIn = ++m_generation;
    m_temporaryDirectory = std::move(directory);

    if (content.isVideo()) {
        const VideoExportOptions options{QSize(-1, -1), 3, true};
        m_starting = true;
        const bool started = m_videoJob.start(content.videoPath, path, content.segments, content.mediaInfo,
                                              content.overlays, content.presentation, content.cursorTrack, options,
                                              content.mediaTracks);
        m_starting = false;
        if (started)
            return true;
        // A refusal of the inputs has already come through `failed`.
        m_running = false;
        m_temporaryDirectory.reset();
        return false;
    }

    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, startedIn, path] {
        const QString error = watcher->result();
        watcher->deleteLater();
        imageFinished(error, startedIn, path);
    });
    // The worker's own reference keeps the directory until it is done, also
    // when the job is cancelled or gone by then.
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [document = content.document, path, directory = m_temporaryDirectory]() -> QString {
            QString error;
            if (exportRaster(path, document, QByteArrayLiteral("PNG"), Qt::white, &error))
                return {};
            // An empty text means success to imageFinished(), so a failure that brings no message
            // of its own needs this one.
            return error.isEmpty() ? ShareExportJob::tr("Die Datei zum Teilen konnte nicht vorbereitet werden.")
                                   : error;
        }));
    return true;
}

void ShareExportJob::imageFinished(const QString& error, quint64 startedIn, const QString& path)
{
    if (m_generation != startedIn || !m_running)
        return;
    m_running = false;
    // Keeps the directory until directly connected slots have returned, so a receiver can still
    // read the file at `path` during the signal.
    const std::shared_ptr<QTemporaryDir> held = std::move(m_temporaryDirectory);
    m_temporaryDirectory.reset();
    if (!error.isEmpty()) {
        qCWarning(shareLog) << "the picture for sharing was not written:" << error;
        Q_EMIT failed(error);
    } else {
        Q_EMIT completed(path);
    }
}

void ShareExportJob::videoEnded(const std::function<void()>& emitEnd)
{
    if (!m_running)
        return;
    m_running = false;
    // Held across emitEnd() for the same reason as in imageFinished().
    const std::shared_ptr<QTemporaryDir> held = std::move(m_temporaryDirectory);
    m_temporaryDirectory.reset();
    emitEnd();
}

void ShareExportJob::cancel()
{
    if (!m_running)
        return;
    if (m_videoJob.isRunning()) {
        m_videoJob.cancel(); // its `cancelled` ends this job
        return;
    }
    m_running = false;
    // The image worker is not stopped and may still be writing. Raising the count makes its result
    // stale, so no second end follows `cancelled`.
    ++m_generation;
    m_temporaryDirectory.reset();
    Q_EMIT cancelled();
}

} // namespace glimmora

#include "moc_shareexportjob.cpp"
