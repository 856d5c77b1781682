#pragma once

#include "document/annotation.h"

#include <QString>
#include <QtGlobal>

namespace glimmora {

// The time text of every video control: "mm:ss" below one hour, "h:mm:ss"
// from one hour on (hours unpadded), and ".zzz" appended on request.
// Negative times read as 0.
QString videoTimeText(qint64 ms, bool withMilliseconds);

// The translated name of a kind of drawn object, as overlay bars and the
// overlay sidebar show it.
QString videoAnnotationLabel(AnnotationKind kind);

} // namespace glimmora
