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

namespace detail {

// The facts of one decoded symbol that decide whether its payload is kept.
struct QrData {
    QByteArray payload; // bytes of all segments; Kanji characters as Shift JIS
    int eci = 0;        // extended channel interpretation, 0 when none given
    bool kanji = false; // at least one Kanji segment
};

// Reads the data segments out of a symbol's error-corrected data codewords.
// `dataCodewords` decides the symbol's version range, `ecLevel` is "L", "M",
// "Q" or "H". No value when the bit stream is malformed or overlong.
std::optional<QrData> parseQrDataCodewords(const QByteArray& dataCodewords, char ecLevel);

// The text of a payload, or no value when the payload is rejected (empty,
// overlong, Kanji, an unsupported or violated character set, control codes).
std::optional<QString> qrPayloadText(const QrData& data);

struct QrPayload {
    int x = 0;
    int y = 0;
    QString text;
};

// Orders the payloads, drops repeated texts and stops at the first text that
// would take the joined length past 65,536 characters.
QList<QString> assembleQrTexts(QList<QrPayload> payloads);

} // namespace detail

} // namespace glimmora
