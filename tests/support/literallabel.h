#pragma once

// Whether a label shows outside text as it is: its picture equals that of a
// plain-text twin beside it (same parent, name, font and geometry, so the
// same style rules apply). Markup in the text, rendered, gives another
// picture: bold type, a broken image where an <img> was.

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <memory>

namespace glimmora::test {

inline bool showsLiterally(QLabel& shown)
{
    if (shown.text().isEmpty() || shown.size().isEmpty())
        return false;
    auto twin = std::make_unique<QLabel>(shown.parentWidget());
    twin->setObjectName(shown.objectName());
    twin->setProperty("role", shown.property("role"));
    twin->setFont(shown.font());
    twin->setPalette(shown.palette());
    twin->setAlignment(shown.alignment());
    twin->setWordWrap(shown.wordWrap());
    twin->setMargin(shown.margin());
    twin->setIndent(shown.indent());
    twin->setAutoFillBackground(shown.autoFillBackground());
    twin->setBackgroundRole(shown.backgroundRole());
    twin->setForegroundRole(shown.foregroundRole());
    twin->setTextFormat(Qt::PlainText);
    twin->setText(shown.text());
    twin->setGeometry(shown.geometry());
    return shown.grab().toImage() == twin->grab().toImage();
}

} // namespace glimmora::test
