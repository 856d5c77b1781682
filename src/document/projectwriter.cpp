/*
 * Checks a document, turns it into PNG pictures plus a JSON description, and writes them as
 * members of a ZIP archive that replaces the target only on success. Control starts in
 * saveProject: it encodes the pictures first, because the description carries the SHA-256 of the
 * encoded bytes, and the description must be finished before the target is opened. The JSON
 * helpers build the description from the document and those buffers, and picture members are tied
 * to their JSON entries by name. A running byte count is shared by the pictures and the
 * description, while the output callback separately limits the finished archive. Each failure ends
 * in false with a message in the caller's string.
 */
#include "document/projectwriter.h"

#include "document/dimension.h"
#include "document/embeddedimage.h"
#include "document/limitedbuffer.h"
#include "document/projectformat.h"
#include "document/validation.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileDevice>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>

namespace glimmora {

namespace {

using namespace project;

// Returns false in every case so that a caller can write `return fail(...)`. `error` must not be
// null; saveProject points it at a local string when its own caller passed none. The context
// "QObject" has to match the one in the QT_TRANSLATE_NOOP marks, otherwise the lookup finds no
// translation.
bool fail(QString* error, const char* text)
{
    *error = QCoreApplication::translate("QObject", text);
    return false;
}

// Same contract as the overload above, for a text holding one %1 that receives `reason`. The text
// is translated before the reason is inserted, so the lookup key stays constant.
bool fail(QString* error, const char* text, const QString& reason)
{
    *error = QCoreApplication::translate("QObject", text).arg(reason);
    return false;
}

// "#rrggbbaa": alpha last, unlike Qt's own "#aarrggbb".
QString colorString(const QColor& color)
{
    // Each channel is 0 to 255 and is padded to two hex digits, so the length is nine characters
    // whatever the colour. Red 255, green 128, blue 0, alpha 64 gives "#ff800040"; without the
    // padding the blue 0 would shrink to one digit and shift the rest.
    return QStringLiteral("#%1%2%3%4")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .arg(color.alpha(), 2, 16, QLatin1Char('0'));
}

// Stores position and size, not the two corners. The integer crop rectangle passes through here
// too, after conversion to QRectF.
QJsonObject rectJson(const QRectF& rect)
{
    return {{QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

// Gives 64 lower-case hex digits. Callers pass the encoded PNG bytes exactly as they go into the
// archive, so encoding the same pixels again with different settings would not match a stored
// hash.
QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// PNG of a picture's pixels alone, at most `cap` bytes; empty on failure.
QByteArray encodePixels(const QImage& image, qint64 cap)
{
    // Encodes what pixelsOnly returns and not the image itself. A null result counts as failure,
    // as does a cap of zero or less, which is what a caller passes once its budget is used up.
    const QImage pixels = pixelsOnly(image);
    if (pixels.isNull() || cap <= 0)
        return {};
    QByteArray png;
    LimitedBuffer buffer(&png, cap);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "PNG");
    // A failed write may leave part of a PNG in the buffer. Returning an empty array drops it, so
    // callers need only test for empty.
    if (!writer.write(pixels))
        return {};
    return png;
}

// Tests flags in a fixed order, and the first match wins. Qt::AlignCenter contains AlignHCenter
// and gives "center"; a value with only vertical flags, or zero, falls through to "left".
QString textAlignmentWord(int alignment)
{
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (alignment & Qt::AlignJustify)
        return QStringLiteral("justify");
    if (alignment & Qt::AlignRight)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

// The first three keys are written for every dimension. The others appear only when they differ
// from the default, so a missing key stands for style other than 1, false, or opaque white.
QJsonObject dimensionJson(const Annotation& a)
{
    QJsonObject dimension{{QStringLiteral("vertical"), a.dimensionVertical},
                          {QStringLiteral("labelFraction"), a.dimensionLabelFraction},
                          {QStringLiteral("input"), a.dimensionInput}};
    if (a.dimensionStyle == 1)
        dimension.insert(QStringLiteral("style"), dimensionStyleName(1));
    if (a.dimensionShortWitnessLines)
        dimension.insert(QStringLiteral("shortWitnessLines"), true);
    if (a.dimensionLabelBackgroundEnabled)
        dimension.insert(QStringLiteral("labelBackgroundEnabled"), true);
    // Compares the 8-bit RGBA values, not the QColor objects, so white held in another colour
    // model still counts as the default. Alpha takes part: white with alpha 128 is written as
    // "#ffffff80".
    if (a.dimensionLabelBackgroundColor.rgba() != QColor(Qt::white).rgba())
        dimension.insert(QStringLiteral("labelBackgroundColor"),
                         colorString(a.dimensionLabelBackgroundColor));
    return dimension;
}

// Pairs an archive member name with the bytes stored under it, so that an annotation's JSON can
// state both its path and its hash.
struct EncodedObject {
    QString name;
    QByteArray png;
};

// `object` is null for annotations that are not images. Common fields are written each time; the
// optional ones further down are left out at their default values, which keeps the description
// short but means those defaults are part of the format.
QJsonObject annotationJson(const Annotation& a, const EncodedObject* object)
{
    QJsonObject json{
        {QStringLiteral("id"), a.id},
        {QStringLiteral("kind"), annotationKindName(a.kind)},
        {QStringLiteral("bounds"), rectJson(a.bounds)},
        {QStringLiteral("style"),
         QJsonObject{{QStringLiteral("stroke"), colorString(a.stroke)},
                     {QStringLiteral("fill"), colorString(a.fill)},
                     {QStringLiteral("strokeWidth"), a.strokeWidth},
                     {QStringLiteral("opacity"), a.opacity}}},
        {QStringLiteral("text"), a.text},
        {QStringLiteral("fontFamily"), a.fontFamily},
        {QStringLiteral("fontSize"), a.fontSize},
        {QStringLiteral("lineHeight"), a.lineHeight},
        {QStringLiteral("bold"), a.bold},
        {QStringLiteral("italic"), a.italic},
        {QStringLiteral("underline"), a.underline},
        {QStringLiteral("strikeOut"), a.strikeOut},
        {QStringLiteral("textAlignment"), textAlignmentWord(a.textAlignment)},
        {QStringLiteral("blockSize"), a.blockSize},
    };
    // A step states its number even when it is 1. Other kinds write it only when it differs from
    // 1.
    if (a.kind == AnnotationKind::Step || a.sequenceValue != 1)
        json.insert(QStringLiteral("sequenceValue"), a.sequenceValue);
    if (a.canvasOverlay)
        json.insert(QStringLiteral("canvasOverlay"), true);
    if (a.curvedArrow)
        json.insert(QStringLiteral("curvedArrow"), true);
    if (a.arrowHeadStyle != ArrowHeadStyle::Classic)
        json.insert(QStringLiteral("arrowHeadStyle"), arrowHeadStyleName(a.arrowHeadStyle));
    if (a.doubleHeaded)
        json.insert(QStringLiteral("doubleHeaded"), true);
    if (a.stepAppearance != StepAppearance::Outlined)
        json.insert(QStringLiteral("stepAppearance"), stepAppearanceName(a.stepAppearance));
    if (a.shapeAppearance != ShapeAppearance::Automatic)
        json.insert(QStringLiteral("shapeAppearance"), shapeAppearanceName(a.shapeAppearance));
    if (a.rotationDegrees != 0.0)
        json.insert(QStringLiteral("rotationDegrees"), a.rotationDegrees);
    // The order of the points is kept, as a JSON array preserves it.
    if (!a.points.isEmpty()) {
        QJsonArray points;
        for (const QPointF& p : a.points)
            points.append(QJsonObject{{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}});
        json.insert(QStringLiteral("points"), points);
    }
    // Width and height come from the image in memory, while the hash covers the PNG made from it.
    // Both must describe the same picture, so the image must not change between encoding and this
    // call.
    if (a.kind == AnnotationKind::Image && object) {
        json.insert(QStringLiteral("image"),
                    QJsonObject{{QStringLiteral("path"), object->name},
                                {QStringLiteral("width"), a.image.width()},
                                {QStringLiteral("height"), a.image.height()},
                                {QStringLiteral("sha256"), sha256Hex(object->png)}});
    }
    if (a.kind == AnnotationKind::Dimension)
        json.insert(QStringLiteral("dimension"), dimensionJson(a));
    return json;
}

QJsonObject backgroundJson(const BackgroundStyle& style, const QByteArray& backgroundPng)
{
    // Automatic means that both sides are -1, and it is written as 0 and 0. If only one side is
    // -1, the pair is written unchanged.
    const bool automatic = style.aspectWidth == -1 && style.aspectHeight == -1;
    QJsonObject json{
        {QStringLiteral("enabled"), style.enabled},
        {QStringLiteral("kind"), backgroundKindName(style.kind)},
        {QStringLiteral("color"), colorString(style.color)},
        {QStringLiteral("color2"), colorString(style.color2)},
        {QStringLiteral("color3"), colorString(style.color3)},
        {QStringLiteral("padding"), style.padding},
        {QStringLiteral("inset"), style.inset},
        {QStringLiteral("shadow"), style.shadow},
        {QStringLiteral("radius"), style.radius},
        {QStringLiteral("alignment"), style.alignment},
        {QStringLiteral("offsetX"), style.offsetX},
        {QStringLiteral("offsetY"), style.offsetY},
        {QStringLiteral("aspectWidth"), automatic ? 0 : style.aspectWidth},
        {QStringLiteral("aspectHeight"), automatic ? 0 : style.aspectHeight},
    };
    // The caller passes empty bytes when there is no background picture. The key is then absent,
    // matching the archive, which gets no background member in that case.
    if (!backgroundPng.isEmpty()) {
        json.insert(QStringLiteral("image"),
                    QJsonObject{{QStringLiteral("path"), QLatin1StringView(backgroundMember)},
                                {QStringLiteral("width"), style.image.width()},
                                {QStringLiteral("height"), style.image.height()},
                                {QStringLiteral("sha256"), sha256Hex(backgroundPng)}});
    }
    return json;
}

QJsonObject descriptionJson(const DocumentState& state, const QByteArray& basePng,
                            const QByteArray& backgroundPng,
                            const QMap<QString, QByteArray>& objects)
{
    // An image with no colour space, or with one that does not equal sRGB, is labelled "unknown".
    const bool srgb = state.baseImage.colorSpace() == QColorSpace(QColorSpace::SRgb);
    QJsonObject json{
        {QStringLiteral("format"), formatWord},
        {QStringLiteral("version"), formatVersion},
        {QStringLiteral("id"), state.id},
        {QStringLiteral("canvas"),
         QJsonObject{{QStringLiteral("width"), state.baseImage.width()},
                     {QStringLiteral("height"), state.baseImage.height()},
                     {QStringLiteral("background"), QStringLiteral("#00000000")}}},
        {QStringLiteral("baseImage"),
         QJsonObject{{QStringLiteral("path"), QLatin1StringView(originalMember)},
                     {QStringLiteral("sha256"), sha256Hex(basePng)},
                     {QStringLiteral("colorSpace"),
                      srgb ? QStringLiteral("sRGB") : QStringLiteral("unknown")}}},
    };

    QJsonArray annotations;
    // `n` counts all annotations, not just images, exactly as in the encoding loop of saveProject.
    // With a shape at 0 and images at 1 and 2, both loops ask for the names of 1 and 2. Counting
    // differently in one place would break the link between path and member.
    for (qsizetype n = 0; n < state.annotations.size(); ++n) {
        const Annotation& a = state.annotations.at(n);
        EncodedObject object;
        if (a.kind == AnnotationKind::Image) {
            object.name = objectMemberName(n);
            object.png = objects.value(object.name);
        }
        annotations.append(annotationJson(a, a.kind == AnnotationKind::Image ? &object : nullptr));
    }
    json.insert(QStringLiteral("annotations"), annotations);

    // QRect::isValid needs width and height above zero, so an empty crop is omitted.
    if (state.crop.isValid())
        json.insert(QStringLiteral("crop"), rectJson(QRectF(state.crop)));
    if (state.unitsPerPixel > 0) {
        json.insert(QStringLiteral("dimensionScale"),
                    QJsonObject{{QStringLiteral("reference"), state.dimensionReference},
                                {QStringLiteral("unitsPerPixel"), state.unitsPerPixel},
                                {QStringLiteral("format"), state.dimensionFormat}});
    }
    // A background equal to a default-constructed style is omitted as a whole.
    if (!(state.background == BackgroundStyle()))
        json.insert(QStringLiteral("background"), backgroundJson(state.background, backgroundPng));
    return json;
}

// The libarchive output callback; `client` is the open QSaveFile. Keeps the
// archive file within its limit whatever the library asks to write.
la_ssize_t writeArchive(archive* a, void* client, const void* buffer, size_t length)
{
    auto* file = static_cast<QSaveFile*>(client);
    // The first test keeps the conversion of `length` to qint64 and the addition after it in
    // range. The second adds the piece to the current position, so a piece that ends exactly on
    // the limit is still accepted.
    if (length > size_t(archiveLimit) || file->pos() + qint64(length) > archiveLimit) {
        archive_set_error(a, EFBIG, "Project archive exceeds limit");
        return -1;
    }
    const qint64 written = file->write(static_cast<const char*>(buffer), qint64(length));
    // A failed write gives -1 here and a short one gives the smaller count; that value is handed
    // back to the library.
    if (written != qint64(length)) {
        archive_set_error(a, EIO, "Project write failed");
        return la_ssize_t(written);
    }
    return la_ssize_t(length);
}

// Writes one complete member: header, data, end. The archive must already be open, and a false
// result leaves the member incomplete, so the caller has to give up the whole file.
bool writeMember(archive* a, const char* name, const QByteArray& data)
{
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                              archive_entry_free);
    if (!entry)
        return false;
    archive_entry_set_pathname_utf8(entry.get(), name);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    // The size is declared before any data is written, and it matches what the loop below
    // delivers.
    archive_entry_set_size(entry.get(), la_int64_t(data.size()));
    // Anything but ARCHIVE_OK is a failure, including a mere warning from the library.
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        return false;
    qsizetype offset = 0;
    // One call may accept less than was offered, so the loop continues from the new offset. A
    // result of zero must end it, or it would run forever. Empty data skips the loop and gives an
    // empty member.
    while (offset < data.size()) {
        const la_ssize_t written
            = archive_write_data(a, data.constData() + offset, size_t(data.size() - offset));
        if (written <= 0)
            return false;
        offset += qsizetype(written);
    }
    return archive_write_finish_entry(a) == ARCHIVE_OK;
}

} // namespace

// Works in stages: validate, encode, describe, check the target, write, commit. Everything that
// depends on the document alone is settled before a file is opened.
bool saveProject(const QString& path, const DocumentState& state, QString* error)
{
    // Gives the code below a valid string to write to, so no later step has to test `error`.
    QString unused;
    if (!error)
        error = &unused;
    error->clear();

    // Passes `error` on, so the validator supplies the message itself.
    if (!validateDocument(state, error))
        return false;
    if (!validDimensionScale(state))
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Der Maßstab der Bemaßung ist ungültig."));

    // Every picture is encoded into a buffer capped at what is left of the
    // budget, so an oversized project stops at its first byte too many.
    const QByteArray basePng = encodePixels(state.baseImage, memberBudget);
    if (basePng.isEmpty())
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Das Basisbild konnte nicht innerhalb des "
                                                        "Speicherbudgets kodiert werden."));
    // Bytes taken from the budget so far. With a budget of 100, a base of 60 and a background of
    // 25, the first embedded picture is capped at 15. Each later encoding must be added here, or
    // the next cap would be too large.
    qint64 used = basePng.size();

    QByteArray backgroundPng;
    if (!state.background.image.isNull()) {
        backgroundPng = encodePixels(state.background.image, memberBudget - used);
        if (backgroundPng.isEmpty())
            return fail(error, QT_TRANSLATE_NOOP("QObject",
                                                 "Das Hintergrundbild kann nicht innerhalb des "
                                                 "Speicherbudgets gespeichert werden."));
        used += backgroundPng.size();
    }

    QMap<QString, QByteArray> objects;
    for (qsizetype n = 0; n < state.annotations.size(); ++n) {
        const Annotation& a = state.annotations.at(n);
        if (a.kind != AnnotationKind::Image)
            continue;
        // The message comes from annotationImagePng, so an empty result just returns false.
        QByteArray png = annotationImagePng(a.image, memberBudget - used, error);
        if (png.isEmpty())
            return false;
        used += png.size();
        objects.insert(objectMemberName(n), std::move(png));
    }

    const QByteArray description
        = QJsonDocument(descriptionJson(state, basePng, backgroundPng, objects))
              .toJson(QJsonDocument::Compact);
    // The description is held to its own limit and also to whatever the pictures have left of the
    // shared budget.
    if (description.size() > descriptionLimit || description.size() > memberBudget - used)
        return fail(error, QT_TRANSLATE_NOOP("QObject",
                                             "Die Projektdaten überschreiten das Speicherbudget."));

    // A FIFO, device or other special file in the target's place (also at
    // the end of a link) is never replaced by the project.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Das Projektziel ist keine gewöhnliche Datei und "
                                                        "wird nicht ersetzt."));

    // Nothing on disk has been touched so far. From here on the data goes to
    // a file beside the target that only a successful commit moves over it.
    QSaveFile file(path);
    // With the fallback on, Qt would write straight into the target when it cannot create the
    // temporary file, and a failure halfway would destroy the old project.
    file.setDirectWriteFallback(false);
    // Access is narrowed to the owner before the first byte of the document is written.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The reason is copied before the cancel call, which could otherwise change the file's
        // error state.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Das Projektziel kann nicht geöffnet werden: %1"),
                    reason);
    }

    // Ends the save for failures while setting up the archive or writing its first members.
    // Cancelling makes sure the temporary file is not moved over the target.
    const auto incomplete = [&] {
        file.cancelWriting();
        return fail(error, QT_TRANSLATE_NOOP("QObject",
                                             "Das Projektarchiv konnte nicht vollständig "
                                             "geschrieben werden. Die bisherige Datei bleibt "
                                             "erhalten."));
    };

    // Declared after `file` so that it is destroyed first. Freeing an archive that is still open
    // closes it, which can call writeArchive again, and that callback needs the file to exist.
    const std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                         archive_write_free);
    // Unblocked output: the library hands every piece on at once and pads
    // nothing after the end of the archive.
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK
        || archive_write_set_options(writer.get(), "zip:compression=store") != ARCHIVE_OK
        || archive_write_set_bytes_per_block(writer.get(), 0) != ARCHIVE_OK
        || archive_write_open(writer.get(), &file, nullptr, writeArchive, nullptr) != ARCHIVE_OK)
        return incomplete();

    // The description goes first, then the base picture, then the background if there is one. The
    // chain stops at the first failure.
    if (!writeMember(writer.get(), descriptionMember, description)
        || !writeMember(writer.get(), originalMember, basePng)
        || (!backgroundPng.isEmpty()
            && !writeMember(writer.get(), backgroundMember, backgroundPng)))
        return incomplete();

    // The map yields members sorted by name, which need not be the order of the annotations. That
    // does not matter, since each annotation names its member by path.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (!writeMember(writer.get(), it.key().toUtf8().constData(), it.value())) {
            file.cancelWriting();
            return fail(error, QT_TRANSLATE_NOOP("QObject",
                                                 "Ein eingebettetes Bildobjekt konnte nicht "
                                                 "vollständig geschrieben werden."));
        }
    }

    // Closing writes the ZIP's central directory through the same callback, so it can still hit
    // the archive limit or a full disk. It has to succeed before the commit, or an archive without
    // its directory would replace the old file.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        file.cancelWriting();
        return fail(error, QT_TRANSLATE_NOOP("QObject",
                                             "Das Projektarchiv konnte nicht abgeschlossen "
                                             "werden."));
    }
    // Commit also reports write errors that surface only when buffered data is flushed, so success
    // may be returned only after it.
    if (!file.commit())
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject",
                                      "Das Projekt konnte nicht atomisch gespeichert werden: %1"),
                    file.errorString());
    return true;
}

} // namespace glimmora
