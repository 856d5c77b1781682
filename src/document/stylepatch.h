#pragma once

#include "document/annotation.h"

#include <QString>
#include <QVariant>

namespace glimmora {

// One style property change of the property panel: a property name such as
// "strokeWidth" and its new value.
struct AnnotationStylePatch {
    QString property;
    QVariant value;
};

// Applies the patch when the property exists for the object's kind and the
// value is acceptable; true only when the object actually changed. Values
// stay within the ranges validateDocument accepts.
bool applyAnnotationStylePatch(Annotation& annotation, const AnnotationStylePatch& patch);

// Whether objects of `kind` have the style property `name` at all.
bool acceptsStyleProperty(AnnotationKind kind, const QString& name);

} // namespace glimmora
