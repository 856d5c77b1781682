#pragma once

// Internals of qrdecoder that only its own code and its tests use; not part of
// the shipped interface.

#include "ocr/qrdecoder.h"

namespace glimmora {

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

// The same from a symbol as a reader that hands out no codewords gives it:
// the symbology identifier ("]Q" and a modifier), then the content bytes,
// where the modifier is even with every extended channel interpretation
// written as a backslash and its six digits and each backslash of the
// content doubled. Segment modes are not seen there.
std::optional<QrData> qrDataFromMarkedContent(const QByteArray& symbol);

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
