/*
 * Draws archive entries as icons with a preview picture that is made in the background. Painting
 * looks the picture up under a key built from the entry's paths, file sizes and modification
 * times; a miss schedules a job on a single-thread pool and shows a fallback icon meanwhile. The
 * job holds the preview lock and settles on the stored thumbnail, a rendered project or a video
 * frame. A watcher hands the result back to the GUI thread, which caches it and repaints the
 * waiting widgets. Cache, pending keys and waiting list belong to the GUI thread alone; the job
 * shares only the lock and the stop flag.
 */
#include "archive/archivepreview.h"
#include "archive/archivepreview_p.h"

#include "app/runtimetools.h"
#include "archive/archivefiles.h"
#include "archive/previewlock.h"
#include "document/projectreader.h"
#include "document/render.h"
#include "app/childprocess.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProcess>
#include <QSet>
#include <QStyle>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace glimmora {

namespace archive_preview {

namespace {

// GUI-thread state of every preview in the process.
struct PreviewState {
    QCache<QString, QImage> cache{CacheCost};
    // Keys with a scheduled job, so that repaints do not start a second one for the same picture.
    QSet<QString> pending;
    // Widgets that missed the cache at least once. Destroyed ones turn null here and are removed
    // at the next miss.
    QList<QPointer<QWidget>> waiting;
};

PreviewState& state()
{
    static PreviewState* previews = new PreviewState; // lives until the process ends
    return *previews;
}

bool stopRequested()
{
    return archive::previewStop().load();
}

// One path's part of the preview key. A rewritten file gets a new size or time and so a new key;
// the old picture is no longer found and ages out of the cache.
QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    return QLatin1Char('\n') + path + QLatin1Char(':') + QString::number(info.size())
        + QLatin1Char(':')
        + QString::number(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
}

// A regular file that may be read: no link on the way, at most `limit` bytes.
bool readableFile(const QString& path, qint64 limit)
{
    if (!safePath(path))
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.size() <= limit;
}

QByteArray readAtMost(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than allowed is read, so a file that grew after the size check gives 8388609
    // bytes, which decode() refuses instead of decoding a truncated picture.
    return file.read(limit + 1);
}

QImage storedThumbnail(const QString& path)
{
    if (!readableFile(path, ThumbnailFileLimit))
        return {};
    return decode(readAtMost(path, ThumbnailFileLimit));
}

// Shrinks a picture into 960 x 640 and never enlarges it, because the box is no larger than the
// picture itself: 1920 x 1080 becomes 960 x 540, while 200 x 100 stays as it is.
QImage fitted(const QImage& picture)
{
    return picture.scaled(qMin(picture.width(), PictureWidth), qMin(picture.height(), PictureHeight),
                          Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Falls back to the thumbnail, which may itself be null, when the project is too large, cannot be
// loaded or renders to nothing, and when a stop is requested.
QImage renderedProject(const CaptureArchiveEntry& entry, const QImage& thumbnail)
{
    if (!readableFile(entry.path, ProjectFileLimit))
        return thumbnail;
    const std::optional<DocumentState> document = loadProject(entry.path);
    // A removal waiting for the lock must not also wait for the render.
    if (!document || stopRequested())
        return thumbnail;
    const QImage rendered = renderDocument(*document);
    return rendered.isNull() || stopRequested() ? thumbnail : fitted(rendered);
}

// Runs FFmpeg for one frame and reads the PNG from its standard output. Any failure on the way
// gives the thumbnail back, so the caller need not tell the reasons apart.
QImage videoFrame(const CaptureArchiveEntry& entry, const QImage& thumbnail)
{
    if (!safePath(entry.mediaPath) || !QFileInfo(entry.mediaPath).isFile())
        return thumbnail;
    // Without a stored video project the frame is taken at the very start of the media file.
    QString seek = QStringLiteral("0.000");
    if (!entry.videoProjectPath.isEmpty()) {
        const QString projectPath = entry.videoProjectPath;
        if (!safePath(projectPath) || QFile(projectPath).size() > archive::VideoProjectLimit)
            return thumbnail;
        QFile file(projectPath);
        if (!file.open(QIODevice::ReadOnly))
            return thumbnail;
        const QJsonObject project = QJsonDocument::fromJson(file.read(archive::VideoProjectLimit + 1)).object();
        const std::optional<QString> found = frameSeekText(project);
        if (!found)
            return thumbnail;
        seek = *found;
    }

    const QString ffmpeg = findRuntimeTool(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return thumbnail;
    QProcess process;
    endWithProgram(process);
    // Standard error is discarded; only the PNG bytes on standard output matter.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(ffmpeg, frameArguments(seek, QFileInfo(entry.mediaPath).canonicalFilePath()),
                  QIODevice::ReadWrite);
    // The clock starts before the wait for the process to start, so that wait counts towards the
    // limit of about four seconds.
    QElapsedTimer elapsed;
    elapsed.start();
    if (!process.waitForStarted(500))
        return thumbnail;
    QByteArray output;
    // Waiting in steps of at most 50 ms lets a stop request take effect quickly. The size
    // condition ends the loop once more than 8 MiB have arrived, so the buffer cannot grow without
    // bound.
    while (process.state() == QProcess::Running && !stopRequested() && elapsed.elapsed() <= 3999
           && output.size() <= ThumbnailFileLimit) {
        process.waitForReadyRead(50);
        output += process.readAllStandardOutput();
    }
    // Fetches what arrived between the last read and the end of the process; without it the end of
    // the PNG could be missing.
    output += process.readAllStandardOutput();
    // Still running here means that the loop ended on a stop request, the time limit or too much
    // output. The partial picture is dropped.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return thumbnail;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return thumbnail;
    const QImage frame = decode(output);
    return frame.isNull() ? thumbnail : frame;
}

// Runs on the GUI thread when a job has ended, so it may touch the shared state without a lock.
void finished(QFutureWatcher<Preview>* watcher, const QString& key)
{
    PreviewState& previews = state();
    const Preview preview = watcher->result();
    // A preview cut short for a removal is not remembered: the widgets are
    // repainted below and ask for it again, now that the removal is done.
    if (!preview.interrupted) {
        const QImage& picture = preview.picture;
        // Cost is in KiB: a 960 x 640 picture with 4 bytes per pixel costs 2400, so 27 of them fit
        // into 65536. A null picture costs 1 and is kept too, which stops a failed entry from
        // being tried again on each repaint.
        const qsizetype cost = qMax<qsizetype>(1, picture.sizeInBytes() / 1024);
        // QCache drops a picture above its whole budget, and with it the
        // older one of the same key.
        previews.cache.insert(key, new QImage(picture), cost);
    }
    // The key is released for interrupted jobs as well; while it stayed pending, cached() would
    // refuse to schedule the picture again.
    previews.pending.remove(key);
    watcher->deleteLater();
    // Waiting widgets are not tied to a key, so all of them are repainted. This also gives entries
    // turned away at the pending limit another chance.
    for (const QPointer<QWidget>& widget : std::as_const(previews.waiting)) {
        if (widget)
            widget->update();
    }
}

} // namespace

QString previewKey(const CaptureArchiveEntry& entry)
{
    return QString::number(entry.kind) + fileStamp(entry.thumbnailPath) + fileStamp(entry.path)
        + fileStamp(entry.mediaPath) + fileStamp(entry.videoProjectPath);
}

// Climbs from the path to its parent until a directory is its own parent, which is the root. Parts
// that do not exist are not links, so they do not end the climb.
bool safePath(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return false;
    QFileInfo current(path);
    while (true) {
        if (current.isSymLink())
            return false;
        if (current.absoluteFilePath() == current.absolutePath())
            return true;
        current = QFileInfo(current.absolutePath());
    }
}

// Takes the bytes by value because QBuffer needs a modifiable array that outlives the reader.
QImage decode(QByteArray bytes)
{
    if (bytes.isEmpty() || bytes.size() > ThumbnailFileLimit)
        return {};
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, "png");
    // The size is taken before the pixels are decoded, so an oversized picture is refused without
    // allocating memory for it. Cast to uint, -1 becomes 4294967295, which is above both limits.
    const QSize size = reader.size();
    // An unreadable size (-1 x -1) is refused with the oversized ones.
    if (uint(size.width()) > uint(PictureWidth) || uint(size.height()) > uint(PictureHeight))
        return {};
    return reader.read();
}

// Segment starts are in milliseconds: a first segment of [2500, 9000] gives 2.5 and thus "2.500".
// With no segments the result is "0.000".
std::optional<QString> frameSeekText(const QJsonObject& project)
{
    if (!project.value(QLatin1String("overlays")).toArray().isEmpty())
        return std::nullopt;
    const QJsonArray segments = project.value(QLatin1String("segments")).toArray();
    double seconds = 0;
    if (!segments.isEmpty()) {
        const QJsonArray first = segments.at(0).toArray();
        if (first.size() != 2 || !first.at(0).isDouble())
            return std::nullopt;
        seconds = first.at(0).toDouble() / 1000.0;
        // Negative starts become 0; the negated comparison would catch NaN as well.
        if (!(seconds > 0))
            seconds = 0;
    }
    return QString::number(seconds, 'f', 3);
}

// Order matters to FFmpeg: options before -i apply to the input, those after it to the output. So
// -ss seeks in the input instead of decoding and discarding everything before the frame, and
// -threads is given once for each side. The scale filter keeps the frame within 960 x 640 without
// enlarging it, which is what decode() accepts.
QStringList frameArguments(const QString& seekText, const QString& mediaPath)
{
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-threads"), QStringLiteral("1"),
            QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"),
            QStringLiteral("-ss"), seekText,
            QStringLiteral("-i"), mediaPath,
            QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=w='min(960,iw)':h='min(640,ih)':force_original_aspect_ratio=decrease"),
            QStringLiteral("-threads"), QStringLiteral("1"),
            QStringLiteral("-f"), QStringLiteral("image2pipe"),
            QStringLiteral("-vcodec"), QStringLiteral("png"),
            QStringLiteral("pipe:1")};
}

namespace {

// Tries the cheapest source first. A 320 x 100 thumbnail is used as it is because one side exceeds
// the small size; a 240 x 160 one is made anew, and so is a missing one, whose size counts as 0 x
// 0. The small thumbnail remains the fallback for the slower ways.
QImage makePreview(const CaptureArchiveEntry& entry)
{
    if (stopRequested())
        return {};
    const QImage thumbnail = storedThumbnail(entry.thumbnailPath);
    if (thumbnail.width() > SmallWidth || thumbnail.height() > SmallHeight || stopRequested())
        return thumbnail;
    if (entry.kind == CaptureArchiveEntry::Image)
        return renderedProject(entry, thumbnail);
    return videoFrame(entry, thumbnail);
}

} // namespace

// Holds the lock for the whole job, including the last look at the stop flag, so work cut short is
// still recognised as such. The entry is a copy, independent of the icon that asked for it.
Preview previewJob(CaptureArchiveEntry entry)
{
    const QMutexLocker lock(&archive::previewMutex());
    Preview preview;
    preview.picture = makePreview(entry);
    // The flag is set only while a removal waits for this job: what it
    // returns may have been cut short.
    preview.interrupted = stopRequested();
    return preview;
}

QThreadPool* pool()
{
    static QThreadPool* const previews = [] {
        auto* created = new QThreadPool; // lives until the process ends
        // With one thread the jobs run one after another, and at most one preview is rendered or
        // decoded at a time.
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(1000);
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, &QThreadPool::clear);
        // The application's fonts and platform go right after its post
        // routines; a preview still rendering would use them as they go.
        qAddPostRoutine(&haltPreviews);
        return created;
    }();
    return previews;
}

void haltPreviews()
{
    // The queue is emptied first, otherwise the thread would take up the next job as soon as the
    // running one stops. The flag is lowered only after the wait, since the job must be able to
    // see it until it ends.
    QThreadPool* previews = pool();
    previews->clear();
    archive::previewStop().store(true);
    previews->waitForDone();
    archive::previewStop().store(false);
    // A dropped job never reports; the stopped one's picture is not kept.
    state().pending.clear();
}

QImage cached(const CaptureArchiveEntry& entry, const QString& key, QPointer<QWidget> widget)
{
    PreviewState& previews = state();
    if (const QImage* picture = previews.cache.object(key))
        return *picture;

    // The widget is noted before the checks below can turn the request away. If 16 jobs are
    // already pending, nothing is scheduled for this key, but the repaint after a finished job
    // asks again.
    previews.waiting.removeAll(QPointer<QWidget>());
    if (widget && !previews.waiting.contains(widget))
        previews.waiting.append(widget);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || previews.pending.contains(key) || previews.pending.size() >= PendingLimit)
        return {};

    previews.pending.insert(key);
    auto* watcher = new QFutureWatcher<Preview>(app);
    // Connected before the future is set, so that even a job that ends at once is reported. With
    // the application as context the slot runs on its thread.
    QObject::connect(watcher, &QFutureWatcher<Preview>::finished, app,
                     [watcher, key] { finished(watcher, key); });
    watcher->setFuture(QtConcurrent::run(pool(), &previewJob, entry));
    return {};
}

int pendingCountForTesting()
{
    return int(state().pending.size());
}

void clearCacheForTesting()
{
    state().cache.clear();
}

Engine::Engine(const CaptureArchiveEntry& entry, const QIcon& fallback, QWidget* widget)
    : m_entry(entry)
    , m_fallback(fallback)
    , m_widget(widget)
{
}

Engine::~Engine() = default;

// Once taken, the key stays with this icon; a file changed afterwards shows its new preview only
// through a newly made icon.
QString Engine::key() const
{
    // Taken on first use rather than when the icon is made: a list makes an
    // icon for every entry, but paints only the few on screen.
    if (m_key.isEmpty())
        m_key = previewKey(m_entry);
    return m_key;
}

void Engine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(rect, QColor(0x20, 0x27, 0x31));

    const QImage picture = cached(m_entry, key(), m_widget);
    if (picture.isNull()) {
        // The fallback icon gets a centred square of half the shorter side: 80 x 80 in a 240 x 160
        // tile.
        const int side = qMin(rect.width(), rect.height());
        const QPoint centre = rect.center();
        m_fallback.paint(painter, QRect(centre.x() - side / 4, centre.y() - side / 4, side / 2, side / 2),
                         Qt::AlignCenter, mode, state);
    } else {
        // Fits the whole picture into the tile, so 960 x 540 is drawn as 240 x 135 and the dark
        // background shows above and below. Small thumbnails are enlarged here.
        const QSize size = picture.size().scaled(rect.size(), Qt::KeepAspectRatio);
        const QPoint centre = rect.center();
        const QRect target(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                           size.height());
        painter->drawImage(QRectF(target), picture, QRectF(picture.rect()));
    }

    // On smaller tiles the badge would cover too much of the picture, so it is left out.
    if (rect.width() >= 64 && rect.height() >= 40) {
        QFont font = painter->font();
        font.setPixelSize(rect.width() >= 160 ? 11 : 10);
        font.setWeight(QFont::Medium);
        const bool video = m_entry.kind == CaptureArchiveEntry::Video;
        const QString text = video ? QObject::tr("Video") : QObject::tr("Bild");
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(text) + 12;
        const int height = metrics.height() + 4;
        const QRect badge(rect.right() - width - 4, rect.bottom() - height - 4, width, height);
        painter->setFont(font);
        painter->setPen(Qt::NoPen);
        painter->setBrush(video ? QColor(0x14, 0x6b, 0xa8) : QColor(0x45, 0x4d, 0x59));
        painter->drawRoundedRect(badge, 4, 4, Qt::AbsoluteSize);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
    }
    painter->restore();
}

QPixmap Engine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

// Painting stays in logical coordinates while the pixmap has the scaled number of pixels: 25 x 25
// at 1.5 needs 37.5 and is rounded up to 38, so no edge is cut off.
QPixmap Engine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    QPixmap pixmap(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

// The key is copied along, which spares the copy from reading the file details again.
QIconEngine* Engine::clone() const
{
    auto* copy = new Engine(m_entry, m_fallback, m_widget);
    copy->m_key = m_key;
    return copy;
}

} // namespace archive_preview

QIcon archiveMediaIcon(const CaptureArchiveEntry& entry, QStyle* style, QWidget* widget)
{
    // Looking a standard icon up costs far more than the rest of an icon, and
    // a list asks for thousands of them with one style.
    struct Fallbacks {
        QPointer<QStyle> style;
        QIcon file;
        QIcon play;
    };
    static Fallbacks* const fallbacks = new Fallbacks; // GUI thread only; lives until the process ends
    // The guarded pointer turns null when the style is destroyed, so a new style is noticed even
    // if it lands at the same address.
    if (fallbacks->style != style) {
        fallbacks->style = style;
        fallbacks->file = style->standardIcon(QStyle::SP_FileIcon);
        fallbacks->play = style->standardIcon(QStyle::SP_MediaPlay);
    }
    const bool video = entry.kind == CaptureArchiveEntry::Video;
    // QIcon takes ownership of the engine.
    return QIcon(new archive_preview::Engine(entry, video ? fallbacks->play : fallbacks->file, widget));
}

ArchiveCardDelegate::~ArchiveCardDelegate() = default;

void ArchiveCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect& area = option.rect;
    // The half pixel puts the one-pixel outline on whole pixels, which keeps its straight edges
    // sharp.
    const QRectF card(area.x() + 6.5, area.y() + 6.5, area.width() - 13, area.height() - 13);
    const QPalette palette = QGuiApplication::palette();
    if (option.state & QStyle::State_Selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlpha(45);
        painter->setBrush(fill);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    } else {
        painter->setBrush(palette.color(QPalette::Base));
        painter->setPen(QPen(palette.color(QPalette::Mid), 1));
    }
    painter->drawRoundedRect(card, 7, 7);

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    icon.paint(painter, QRect(area.x() + 12, area.y() + 12, 240, 160), Qt::AlignCenter, QIcon::Normal,
               QIcon::Off);

    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    // The title is shortened to 236 pixels, the width of the rectangle it is drawn in below.
    const QString title = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideMiddle, 236);
    painter->drawText(QRect(area.x() + 14, area.y() + 177, 236, 23), Qt::AlignLeft | Qt::AlignVCenter,
                      title);
    painter->restore();
}

// Must match the fixed offsets in paint(): 12 + 240 + 12 gives 264 across, and the title ends at
// 177 + 23 = 200, leaving 12 below it.
QSize ArchiveCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return {264, 212};
}

} // namespace glimmora

#include "moc_archivepreview.cpp"
