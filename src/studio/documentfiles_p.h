#pragma once

// The file work behind the editor's document commands: what the load, write
// and insertion jobs do on the thread pool, and the small path rules the
// window applies on the GUI thread. Internal to src/studio and its tests.

#include "canvas/canvaspicture.h"
#include "document/documentstate.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace glimmora {

// What the load job hands back: the document, or the message of a failure.
// The document also comes as the canvas shows it, rendered where it has
// objects, a crop or a background, and in the format of the canvas's
// pixmap, so that showing it costs the GUI thread neither a render nor a
// conversion.
struct LoadResult {
    std::optional<DocumentState> document;
    QImage rendered;
    QString error;
};

// What the project, export and recovery write jobs hand back.
struct WriteResult {
    bool ok = false;
    QString error;
};

// The largest image file that is read at all.
inline constexpr qint64 kImageFileLimit = 256LL * 1024 * 1024;

// Suffixes opened in the video editor instead of the image document.
bool isVideoFile(const QString& path);
// ".glimmora" or the earlier ".brimlet", in any letter case.
bool isProjectFile(const QString& path);
// ".glimmora" in any letter case: a file a later Save may write again.
bool isCurrentProjectFile(const QString& path);

// Reads a PNG or JPEG file within the raster limits (each side at most
// 32768 pixels, at most 64,000,000 pixels, at most 256 MiB on disk), with
// the orientation stored in the file applied and a device pixel ratio of 1.
// Only a regular file is read: a FIFO or device (also one swapped in under
// the name) is refused at once instead of blocking the job. A null image on
// refusal, with "too large or unreadable" or "unreadable" in `error`.
QImage readRasterImage(const QString& path, QString* error = nullptr);

// The load job: a project file through loadProject, anything else as a
// raster image that becomes a fresh document with a new id. `formats` are
// the pixmap formats of the GUI thread's platform.
LoadResult loadDocumentFile(const QString& path, const PixmapFormats& formats = {});

// The write jobs.
WriteResult writeProjectFile(const QString& path, const DocumentState& state);
WriteResult writeRasterFile(const QString& path, const DocumentState& state, const QByteArray& format);

// Completes a chosen file name with the first of `suffixes` unless it ends
// with one of them, and asks before replacing an existing file under the
// completed name. Empty when `path` is empty or the user declined.
QString saveSuffix(QWidget* parent, const QString& path, const QStringList& suffixes);

// True when both paths are given and name one file: equal as clean
// absolute paths, or with equal canonical paths.
bool sameFile(const QString& first, const QString& second);

// The path with every link in its existing directories resolved: the
// canonical form of the nearest directory that exists, followed by the
// rest. Also for files that do not exist yet.
QString resolvedPath(const QString& path);

// True when `path`, after resolving links, is `root` or lies below it.
// `root` must be canonical.
bool insideTree(const QString& path, const QString& root);

// Where an inserted image of `image` pixels goes in the visible area
// `visible`: never enlarged, at most 80 % of the area in either direction,
// centred in it. Empty when the area is empty.
QRectF insertionBounds(QSize image, const QRectF& visible);

} // namespace glimmora
