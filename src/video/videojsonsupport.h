#pragma once

// Shared pieces of the video model's JSON readers and writers and of the
// checks that go with them. Internal to src/video: the types and functions
// here are not part of the model's public interface.

#include "video/videoproject.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace glimmora::videojson {

inline constexpr qint64 maxTimeMs = 86'400'000;          // 24 hours
inline constexpr qsizetype jsonBudgetBytes = 4'194'304;  // 4 MiB of compact JSON
inline constexpr qint64 embeddedPngBytes = 2'097'152;     // 2 MiB per embedded PNG
inline constexpr qsizetype embeddedBase64Chars = 2'796'204; // Base64 length of 2 MiB

// A JSON number that is finite and within min .. max; without fraction when
// `whole` is set.
bool number(const QJsonValue& value, double min, double max, bool whole);
// A finite JSON number without fraction within min .. max.
bool integer(const QJsonValue& value, qint64 min, qint64 max);
// A JSON number without fraction within 0 .. 86,400,000, else -1.
qint64 whole(const QJsonValue& value);

// [x, y, width, height] as four doubles.
QJsonArray rectJson(const QRectF& rect);
// Exactly four numbers, each 0 .. 1.000000001, forming a rectangle that
// passes normalizedRectValid; `rect` is written only then.
bool rectFromJson(const QJsonValue& value, QRectF* rect);
// Finite, non-negative origin, a side of at least 0.000001 and the far
// edges within 1 (plus 1e-9 for computed values).
bool normalizedRectValid(const QRectF& rect);

// Decodes standard Base64 (Latin-1 text, decoding errors refused) of at
// most `maxBytes` decoded bytes.
bool decodeBase64(const QString& text, qsizetype maxBytes, QByteArray* bytes);
// Length of the compact JSON text of a value.
qsizetype compactSize(const QJsonObject& object);
qsizetype compactSize(const QJsonArray& array);

// The PNG of a presentation's background image within 2 MiB; true with an
// empty `png` for a null image. One cached encoding per thread, keyed by
// QImage::cacheKey(), so an unchanged image is encoded once.
bool backgroundBytes(const QImage& image, QByteArray* png);

QString webcamShapeName(VideoWebcamShape shape);
QJsonObject effectColorsJson(const VideoEffectColors& colors);
bool effectColorsFromJson(const QJsonValue& value, VideoEffectColors* colors);
bool webcamFromJson(const QJsonObject& object, VideoWebcamStyle* style, int version);
bool cursorEffectsFromJson(const QJsonObject& object, VideoCursorEffects* effects, bool withColors);

// The video model's own annotation object; without "imagePng" unless
// `includeImage` is set and the kind is image.
QJsonObject annotationJson(const Annotation& annotation, bool includeImage);
// Whether annotationJson(a, false) == annotationJson(b, false), decided on
// the fields those objects are written from without building them: the
// timeline asks this for every overlay on every edit.
bool annotationJsonEqual(const Annotation& a, const Annotation& b);
// The PNG of an embedded image within 2 MiB, empty when it cannot be
// encoded within that; the last eight encodings are cached per thread.
QByteArray embeddedImage(const QImage& image);
// The overlay rules for one annotation: opacity, no dimension objects, and
// the image document rules for a one-object document.
bool validAnnotation(const Annotation& annotation, QString* error);
// Each side 1 .. 32768 and at most 64,000,000 pixels. The error text is
// left alone on success.
bool frameSizeValid(QSize size, QString* error);

} // namespace glimmora::videojson
