#pragma once

// Internals of the archive previews, shared with their tests and benchmark.

#include "archive/capturearchive.h"

#include <QByteArray>
#include <QIconEngine>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QThreadPool;
class QWidget;

namespace glimmora::archive_preview {

inline constexpr qint64 ThumbnailFileLimit = 8388608;  // stored thumbnails and FFmpeg output
inline constexpr qint64 ProjectFileLimit = 134217728;  // image projects rendered for a preview
inline constexpr int PictureWidth = 960;
inline constexpr int PictureHeight = 640;
inline constexpr int SmallWidth = 240;                 // thumbnails up to this size are re-made
inline constexpr int SmallHeight = 160;
inline constexpr int PendingLimit = 16;
inline constexpr int CacheCost = 65536;                // KiB of pixel data

// The icon engine behind archiveMediaIcon.
class Engine : public QIconEngine {
public:
    Engine(const CaptureArchiveEntry& entry, const QIcon& fallback, QWidget* widget);
    ~Engine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;

    // The preview key; taken from the files when the icon is first painted.
    QString key() const;

private:
    CaptureArchiveEntry m_entry;
    QIcon m_fallback;
    QPointer<QWidget> m_widget;
    mutable QString m_key;
};

// The kind, then for the thumbnail, project, media and video project paths:
// "\n", the path, ":", the size, ":", the modification time in ms.
QString previewKey(const CaptureArchiveEntry& entry);

// The cached picture of `key` (null also for a remembered failure), or a
// null picture after scheduling the preview job. GUI thread only.
QImage cached(const CaptureArchiveEntry& entry, const QString& key, QPointer<QWidget> widget);

// The private pool of one thread the preview jobs run on.
QThreadPool* pool();

// Ends the preview work for good before the application goes: the queued
// jobs are dropped, the running one is stopped at its next check point and
// waited for. Runs among the application's post routines; GUI thread.
void haltPreviews();

// An absolute path with no symbolic link on the way up to the root; the path
// itself need not exist.
bool safePath(const QString& path);

// A PNG of at most 8 MiB and at most 960 x 640 pixels; null otherwise.
QImage decode(QByteArray bytes);

struct Preview {
    QImage picture;           // null: none (the fallback icon shows)
    bool interrupted = false; // a removal stopped the job; not to be cached
};

// The preview of one entry: the stored thumbnail when it is large enough,
// else a rendered project or one FFmpeg frame of the video, else the
// thumbnail. Runs under the preview lock; stops early while the stop flag
// is set, between the steps and while FFmpeg runs. Any thread.
Preview previewJob(CaptureArchiveEntry entry);

// The seek argument ("2.500") of a video's preview frame from its stored
// project; nothing when the project asks for the stored thumbnail instead
// (overlays, or a first segment that is no [start, end] pair).
std::optional<QString> frameSeekText(const QJsonObject& project);

// The FFmpeg arguments that write one PNG frame of `mediaPath` at
// `seekText` to standard output.
QStringList frameArguments(const QString& seekText, const QString& mediaPath);

// For tests: the number of keys whose job is queued or running, and an
// empty cache.
int pendingCountForTesting();
void clearCacheForTesting();

} // namespace glimmora::archive_preview
