#pragma once

#include "document/annotation.h"
#include "document/documentstate.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QTransform>

namespace glimmora {

// The finished picture of a document: base image, annotations, crop and
// styled background, as exported, copied, pinned, archived and shown. A
// Format_ARGB32 image at device pixel ratio 1, or a null image with the
// message in `error` (validation, memory or background failures).
QImage renderDocument(const DocumentState& state, QString* error = nullptr);

// True when the finished picture shows the base image as it is (no
// objects, no crop, no background), so a view of the document can show the
// base image itself.
bool showsBaseAlone(const DocumentState& state);

// Whether every pixel is opaque: true for formats without alpha, a scan for
// the two 32-bit alpha formats, and false for other alpha formats (callers
// then take the general path, which is only slower).
bool everyPixelOpaque(const QImage& image);

// Draws `annotations` in list order onto `image` under `world`, which maps
// document coordinates to the image's pixels (the device pixel ratio of the
// image is not applied). Concealing objects filter the pixels beneath them,
// with block sizes scaled by the transform. A null image when the input is
// null or a concealing step runs out of memory.
QImage renderAnnotations(QImage image, const QList<Annotation>& annotations,
                         const QTransform& world);

// The rotation of one object about the centre of its bounds; the identity
// when the rotation is exactly 0.
QTransform annotationTransform(const Annotation& annotation);

} // namespace glimmora
