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
    , videoJob(this)
{
    connect(&videoJob, &VideoExportJob::completed, this,
            [this](const QString& path) { videoEnded([this, path] { Q_EMIT completed(path); }); });
    connect(&videoJob, &VideoExportJob::failed, this, [this](const QString& message) {
        reportedRefusal = starting;
        videoEnded([this, message] { Q_EMIT failed(message); });
    });
    connect(&videoJob, &VideoExportJob::cancelled, this, [this] { videoEnded([this] { Q_EMIT cancelled(); }); });
    connect(&videoJob, &VideoExportJob::progress, this, &ShareExportJob::progress);
}

ShareExportJob::~ShareExportJob()
{
    // Nothing of the video job reaches the (half destroyed) share job, and
    // an image worker's watcher goes with the job, so its result is never
    // delivered.
    disconnect(&videoJob, nullptr, this, nullptr);
    videoJob.cancel();
    temporaryDirectory.reset();
}

bool ShareExportJob::start(const ShareContent& content, const QString& path,
                           std::shared_ptr<QTemporaryDir> directory)
{
    reportedRefusal = false;
    if (running || videoJob.isRunning() || path.isEmpty())
        return false;
    running = true;
    const quint64 startedIn = ++generation;
    temporaryDirectory = std::move(directory);

    if (content.isVideo()) {
        const VideoExportOptions options{QSize(-1, -1), 3, true};
        starting = true;
        const bool started = videoJob.start(content.videoPath, path, content.segments, content.mediaInfo,
                                            content.overlays, content.presentation, content.cursorTrack, options,
                                            content.mediaTracks);
        starting = false;
        if (started)
            return true;
        // A refusal of the inputs has already come through `failed`.
        running = false;
        temporaryDirectory.reset();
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
        [document = content.document, path, directory = temporaryDirectory]() -> QString {
            QString error;
            if (exportRaster(path, document, QByteArrayLiteral("PNG"), Qt::white, &error))
                return {};
            return error.isEmpty() ? ShareExportJob::tr("Die Datei zum Teilen konnte nicht vorbereitet werden.")
                                   : error;
        }));
    return true;
}

void ShareExportJob::imageFinished(const QString& error, quint64 startedIn, const QString& path)
{
    if (generation != startedIn || !running)
        return;
    running = false;
    const std::shared_ptr<QTemporaryDir> held = std::move(temporaryDirectory);
    temporaryDirectory.reset();
    if (!error.isEmpty()) {
        qCWarning(shareLog) << "the picture for sharing was not written:" << error;
        Q_EMIT failed(error);
    } else {
        Q_EMIT completed(path);
    }
}

void ShareExportJob::videoEnded(const std::function<void()>& emitEnd)
{
    if (!running)
        return;
    running = false;
    const std::shared_ptr<QTemporaryDir> held = std::move(temporaryDirectory);
    temporaryDirectory.reset();
    emitEnd();
}

void ShareExportJob::cancel()
{
    if (!running)
        return;
    if (videoJob.isRunning()) {
        videoJob.cancel(); // its `cancelled` ends this job
        return;
    }
    running = false;
    ++generation;
    temporaryDirectory.reset();
    Q_EMIT cancelled();
}

} // namespace glimmora
