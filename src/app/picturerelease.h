#pragma once

// Large pictures let go away from the GUI thread. Where the last reference
// to a picture goes, its memory goes back to the system, and for a 4K
// picture that takes milliseconds.

#include <QImage>

class QMimeData;

namespace glimmora {

// Pictures of this size and more are let go on the thread pool.
inline constexpr qint64 largePicture = 4 * 1024 * 1024;

// Lets go of `picture` on the thread pool when it is large; a small one
// goes at once.
void releaseOnPool(QImage picture);

// Clipboard data that holds `picture` (sharing its pixels, as the
// document's own picture is shared when it is copied as it is) and lets go
// of it on the thread pool when the clipboard deletes the data.
QMimeData* pictureMimeData(const QImage& picture);

} // namespace glimmora
