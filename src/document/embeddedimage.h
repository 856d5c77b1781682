#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// PNG form of an embedded picture (image objects in project files, picture
// overlays of videos): at most `budget` bytes, or an empty array on refusal
// with the message in `error`. The picture keeps its pixels only.
QByteArray annotationImagePng(const QImage& image, qint64 budget, QString* error = nullptr);

// Decodes an embedded picture, PNG only and as stored (no orientation
// applied), into Format_ARGB32 whose pixel memory is at most `budget`
// bytes. Sizes are judged from the header before any pixel is decoded; a
// picture with text chunks is refused (screenPng). A null image on refusal
// with the message in `error`.
QImage annotationImageFromPng(const QByteArray& png, qint64 budget, QString* error = nullptr);

} // namespace glimmora
