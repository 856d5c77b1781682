/*
 * Reads pictures and projects into documents, writes them out again, and settles the paths used
 * for saving. loadDocumentFile chooses the reader by file name, brings both kinds to the same
 * DocumentState and adds a picture of it for display. Failures come back as an empty document or a
 * false `ok` with an error text, never as a dialog; only saveSuffix asks the user. The path
 * helpers work on files that may not exist yet, which is why they don't rely on canonical paths
 * alone.
 */
#include "studio/documentfiles_p.h"

#include "app/nosymlinks.h"
#include "document/imagelimits.h"
#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "document/rasterexport.h"
#include "document/render.h"
#include "document/validation.h"
#include "studio/studiolog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QUuid>

#include <algorithm>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// These are only marked for translation here; readRasterImage translates them when it fails, in
// the language set at that time.
const char* const tooLargeText
    = QT_TRANSLATE_NOOP("QObject", "Bild nicht lesbar oder zu groß. Das bisherige Bild bleibt erhalten.");
const char* const unreadableText = QT_TRANSLATE_NOOP("QObject", "Bild nicht lesbar. Das bisherige Bild bleibt erhalten.");

QString suffixOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The last dot counts: "clip.old.MP4" gives "mp4", while a name without a dot, or with one at
    // its end, gives an empty suffix.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

bool isVideoFile(const QString& path)
{
    static const QStringList videos{u"mp4"_s, u"mkv"_s, u"webm"_s, u"mov"_s, u"avi"_s, u"m4v"_s};
    return videos.contains(suffixOf(path));
}

bool isProjectFile(const QString& path)
{
    return path.endsWith(u".glimmora"_s, Qt::CaseInsensitive) || path.endsWith(u".brimlet"_s, Qt::CaseInsensitive);
}

bool isCurrentProjectFile(const QString& path)
{
    return path.endsWith(u".glimmora"_s, Qt::CaseInsensitive);
}

QImage readRasterImage(const QString& path, QString* error)
{
    // Reports the text if the caller wants it and returns the null image that stands for failure.
    const auto fail = [error](const char* text) {
        if (error)
            *error = QCoreApplication::translate("QObject", text);
        return QImage();
    };

    // Opened without waiting, so a FIFO without a writer cannot hold the job;
    // the type of what was opened, not of what the name showed a moment
    // earlier, decides whether a single byte is read.
    QFile file;
    qint64 size = 0;
    // A file of exactly the limit is still read.
    if (!openRegularFile(path, &file, &size) || size > kImageFileLimit)
        return fail(tooLargeText);

    // The format comes first, so only the PNG and JPEG readers ever parse
    // more of the file than its first bytes.
    QImageReader reader(&file);
    // The content decides, so a PNG named "photo.jpg" is read as PNG, and another format is
    // refused whatever its name.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return fail(tooLargeText);
    // Checked before decoding, so that a small file announcing a huge picture costs no memory. A
    // reader that can't tell the size answers -1 x -1 and is refused. Auto-transform may still
    // swap the sides by a quarter turn, which is harmless here because both have the same limit.
    // The product is taken in 64 bits: 50000 x 50000 would overflow an int.
    const QSize announced = reader.size();
    if (announced.width() < 0 || announced.height() < 0 || announced.width() > kImageSideLimit
        || announced.height() > kImageSideLimit
        || qint64(announced.width()) * qint64(announced.height()) > kImagePixelLimit)
        return fail(tooLargeText);

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return fail(unreadableText);
    // The announced size was only a promise of the header; the decoded picture is measured again.
    if (!withinImageLimits(image.size()))
        return fail(tooLargeText);
    image.setDevicePixelRatio(1.0);
    return image;
}

LoadResult loadDocumentFile(const QString& path, const PixmapFormats& formats)
{
    LoadResult result;
    if (isProjectFile(path)) {
        result.document = loadProject(path, &result.error);
        if (!result.document)
            return result;
        // The document takes its pictures at ratio 1; so does the view's
        // render of it.
        DocumentState& state = *result.document;
        state.baseImage.setDevicePixelRatio(1.0);
        state.background.image.setDevicePixelRatio(1.0);
        for (Annotation& a : state.annotations)
            a.image.setDevicePixelRatio(1.0);
    } else {
        QImage image = readRasterImage(path, &result.error);
        if (!image.isNull()) {
            DocumentState state;
            // A bare picture carries no id, so each load makes a new one, even for the same file.
            state.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            state.baseImage = std::move(image);
            // A refused document leaves `result.document` empty, and the branch below logs and
            // returns for this case and for an unreadable image alike.
            if (validateDocument(state, &result.error))
                result.document = std::move(state);
        }
        if (!result.document) {
            qCWarning(studioLog) << "image file refused:" << path << result.error;
            return result;
        }
    }
    const DocumentState& state = *result.document;
    // Compositing is skipped when the base image alone is what the document shows.
    result.rendered = pixmapReady(showsBaseAlone(state) ? state.baseImage : renderDocument(state), formats);
    return result;
}

WriteResult writeProjectFile(const QString& path, const DocumentState& state)
{
    WriteResult result;
    result.ok = saveProject(path, state, &result.error);
    if (!result.ok)
        qCWarning(studioLog) << "project not saved:" << path << result.error;
    return result;
}

WriteResult writeRasterFile(const QString& path, const DocumentState& state, const QByteArray& format)
{
    WriteResult result;
    result.ok = exportRaster(path, state, format, QColor(Qt::white), &result.error);
    if (!result.ok)
        qCWarning(studioLog) << "image not exported:" << path << result.error;
    return result;
}

// Answers the path to write to, or an empty string when nothing should be written. A path that
// already ends in one of `suffixes` comes back unchanged and without a question. Otherwise the
// first suffix is appended, not swapped in: with ".png" as the only one, "art.jpg" becomes
// "art.jpg.png".
QString saveSuffix(QWidget* parent, const QString& path, const QStringList& suffixes)
{
    if (path.isEmpty() || suffixes.isEmpty())
        return {};
    for (const QString& suffix : suffixes) {
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            return path;
    }
    const QString completed = path + suffixes.constFirst();
    const QFileInfo existing(completed);
    // The completed name is not the one passed in, so it needs its own question. exists() follows
    // links and is false for a dangling one, hence the second test.
    if (existing.exists() || existing.isSymLink()) {
        QMessageBox question(QMessageBox::Question, QCoreApplication::translate("QObject", "Datei ersetzen?"),
                             QCoreApplication::translate("QObject",
                                                         "Die Datei %1 existiert bereits. Möchtest du sie ersetzen?")
                                 .arg(existing.fileName()),
                             QMessageBox::Yes | QMessageBox::No, parent);
        // A file name is shown as it is, never as markup.
        question.setTextFormat(Qt::PlainText);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes)
            return {};
    }
    return completed;
}

bool sameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    const QFileInfo a(first);
    const QFileInfo b(second);
    // Comparing cleaned absolute paths also works for files that don't exist yet; links are
    // resolved only after that.
    if (QDir::cleanPath(a.absoluteFilePath()) == QDir::cleanPath(b.absoluteFilePath()))
        return true;
    const QString canonical = a.canonicalFilePath();
    // A missing file has an empty canonical path, so without this test two different missing files
    // would count as the same.
    return !canonical.isEmpty() && canonical == b.canonicalFilePath();
}

// Resolves links even when the end of the path doesn't exist, by climbing to the nearest ancestor
// that does and putting the missing names back behind it. If "/data/link" leads to "/srv/pics",
// then "/data/link/new/a.png" collects "a.png" and "new" and becomes "/srv/pics/new/a.png".
QString resolvedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    QString current = clean;
    while (true) {
        const QFileInfo info(current);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) {
            rest.prepend(canonical);
            // A canonical root already ends in a slash, so the join can double it; cleanPath folds
            // the two.
            return QDir::cleanPath(rest.join(u'/'));
        }
        const QString parent = info.absolutePath();
        // A root is its own parent; without this stop the loop would never end when nothing
        // resolves.
        if (parent == current)
            return clean;
        rest.prepend(info.fileName());
        current = parent;
    }
}

// Only `path` is resolved here, so `root` must already be in the form resolvedPath gives. The root
// itself counts as inside.
bool insideTree(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    const QString resolved = resolvedPath(path);
    // The added slash keeps "/a/bc" out of "/a/b"; a root such as "/" has one already.
    return resolved == root || resolved.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

QRectF insertionBounds(QSize image, const QRectF& visible)
{
    // Written as a negated comparison so that NaN is turned away too.
    if (!(visible.width() > 0.0) || !(visible.height() > 0.0) || image.isEmpty())
        return {};
    // Fits the picture into 80 % of the visible area, keeps its proportions and never enlarges it.
    // For 2000 x 1000 in a visible 1000 x 800 the factors are 1, 0.4 and 0.64; 0.4 wins and gives
    // 800 x 400, placed at (100, 200) if the area starts at the origin.
    const double scale = std::min({1.0, 0.8 * visible.width() / image.width(), 0.8 * visible.height() / image.height()});
    const QSizeF size(image.width() * scale, image.height() * scale);
    return {visible.center() - QPointF(size.width() / 2.0, size.height() / 2.0), size};
}

} // namespace glimmora
