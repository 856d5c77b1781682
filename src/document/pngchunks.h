#pragma once

#include <QByteArray>

namespace glimmora {

// What becomes of the text chunks ("tEXt", "zTXt", "iTXt") of a PNG.
enum class PngTextChunks {
    Refuse, // pictures inside our own files: the writer never writes them
    Skip,   // pictures a user opens: dropped before decoding
};

// Walks the chunk list of untrusted PNG data before a decoder sees it. Qt's
// reader inflates every compressed text chunk in full, even to answer a
// size query, so a few kilobytes of them can ask for gigabytes. Returns the
// data to decode: unchanged, or without its text chunks under Skip. Empty
// when the data must not be decoded: a text chunk under Refuse, a colour
// profile ("iCCP") that inflates past 4 MiB or not at all, or a chunk list
// that is cut short or malformed before its end chunk. Data without the PNG
// signature comes back unchanged; it is no PNG, and its decoder decides.
QByteArray screenPng(const QByteArray& data, PngTextChunks text);

} // namespace glimmora
