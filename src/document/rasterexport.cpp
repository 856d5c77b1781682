/*
 * Turns a document state into a finished PNG or JPEG file. Format and background are checked
 * first, so a bad request costs no rendering. The picture is then rendered, flattened onto the
 * background for JPEG only, and encoded into a temporary file that replaces the target in the last
 * step. Each failure leaves through a `fail` overload or passes on the message of
 * `renderDocument`.
 */
#include "document/rasterexport.h"

#include "document/render.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace glimmora {

namespace {

// Returns false so that callers can report and leave in one statement. `text` is looked up in the
// "QObject" context, the one its QT_TRANSLATE_NOOP mark must name.
bool fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
    return false;
}

// For the messages that end in the system's or the writer's reason.
bool fail(QString* error, const char* text, const QString& reason)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text).arg(reason);
    return false;
}

} // namespace

bool exportRaster(const QString& path, const DocumentState& state, const QByteArray& format,
                  QColor background, QString* error)
{
    if (error)
        error->clear();
    const QByteArray kind = format.toLower();
    const bool jpeg = kind == "jpg" || kind == "jpeg";
    if (!jpeg && kind != "png")
        return fail(error, QT_TRANSLATE_NOOP("QObject",
                                             "Für den Rasterexport werden PNG und JPEG unterstützt."));
    // A default-constructed QColor reports alpha 255, so opacity alone would let an invalid colour
    // through.
    if (jpeg && !(background.isValid() && background.alpha() == 255))
        return fail(error, QT_TRANSLATE_NOOP("QObject",
                                             "Der JPEG-Hintergrund muss vollständig deckend sein."));

    // Must outlive `picture`, which borrows these pixels without owning them.
    const QImage rendered = renderDocument(state, error);
    if (rendered.isNull())
        return false;
    // The encoder gets the rendered pixels and nothing else: a bare view of
    // them carries no ratio, resolution, colour space or text, and writes
    // the same PNG bytes as a fresh RGBA copy would, without the copy.
    QImage picture(rendered.constBits(), rendered.width(), rendered.height(),
                   rendered.bytesPerLine(), rendered.format());

    if (jpeg) {
        QImage opaque(picture.size(), QImage::Format_RGB32);
        if (opaque.isNull())
            return fail(error,
                        QT_TRANSLATE_NOOP("QObject", "Nicht genügend Speicher für den JPEG-Export."));
        opaque.fill(background);
        {
            // The inner scope ends the painter before `opaque` is shared with `picture`.
            QPainter painter(&opaque);
            painter.drawImage(0, 0, picture);
        }
        picture = opaque;
    }

    QSaveFile file(path);
    // Without this, a folder that refuses the temporary file could lead to the target being
    // overwritten directly.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Die Exportdatei kann nicht geöffnet werden: %1"),
                    file.errorString());
    QImageWriter writer(&file, jpeg ? QByteArrayLiteral("JPEG") : QByteArrayLiteral("PNG"));
    if (jpeg)
        writer.setQuality(95);
    if (!writer.write(picture)) {
        file.cancelWriting();
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject",
                                      "Der Rasterexport konnte nicht vollständig geschrieben "
                                      "werden: %1"),
                    writer.errorString());
    }
    // Buffered data is flushed here, so a full disk may only show up now.
    if (!file.commit())
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject",
                                      "Die Exportdatei konnte nicht atomisch gespeichert werden: %1"),
                    file.errorString());
    return true;
}

} // namespace glimmora
