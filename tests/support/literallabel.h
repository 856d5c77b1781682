#pragma once

// Whether a label shows outside text as it is: its picture equals the
// picture of the same label, at the same size and with the same style, set
// to take its text as plain text. Markup in the text, rendered, gives
// another picture: bold type, a broken image where an <img> was.

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace glimmora::test {

inline bool showsLiterally(QLabel& shown)
{
    if (shown.text().isEmpty() || shown.size().isEmpty())
        return false;
    const QImage picture = shown.grab().toImage();
    const Qt::TextFormat format = shown.textFormat();
    shown.setTextFormat(Qt::PlainText);
    const QImage literal = shown.grab().toImage();
    shown.setTextFormat(format);
    return picture == literal;
}

} // namespace glimmora::test
