#pragma once

#include "share/sharecontent.h"
#include "video/videoexportjob.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace glimmora {

// Writes the one file a share dialog uploads, attaches or mails: an MP4 of
// an edited video through the video export job, or a PNG of an image
// document rendered on the thread pool. Every accepted start ends in exactly
// one of `completed`, `failed` or `cancelled`, unless the job is destroyed
// first; a destroyed job emits nothing.
class ShareExportJob : public QObject
{
    Q_OBJECT

public:
    explicit ShareExportJob(QObject* parent = nullptr);
    ~ShareExportJob() override;

    // Starts writing `content` to `path` (inside `temporaryDirectory`, which
    // the job holds while it runs). False while a job runs or for an empty
    // path, without a signal; false after `failed` when the video export
    // refuses its inputs.
    bool start(const ShareContent& content, const QString& path, std::shared_ptr<QTemporaryDir> temporaryDirectory);
    // Ends the running job with `cancelled`; nothing while idle.
    void cancel();
    bool busy() const { return m_running; }
    // After a refused start: whether the refusal already came with its own
    // `failed`, so the caller need not report a second, vaguer reason.
    bool refusalReported() const { return m_reportedRefusal; }

Q_SIGNALS:
    void completed(const QString& path);
    void failed(const QString& message);
    void cancelled();
    void progress(int percent); // video exports only

private:
    void imageFinished(const QString& error, quint64 startedIn, const QString& path);
    void videoEnded(const std::function<void()>& emitEnd);

    VideoExportJob m_videoJob;
    std::shared_ptr<QTemporaryDir> m_temporaryDirectory;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_starting = false;
    bool m_reportedRefusal = false;
};

} // namespace glimmora
