#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace glimmora {

// Finds every QR code in `image`, dark-on-light and light-on-dark, and returns
// their texts ordered top to bottom, then left to right, each text once, cut
// so that joining them with one separator stays within 65,536 characters.
// Never fails loudly: bad input or an unreadable code just yields fewer
// texts. Keeps no state, so any thread may call it, several at once.
QList<QString> decodeQrText(const QImage& image);

} // namespace glimmora
