/*
 * Inserts zero-width spaces between the characters of long unbroken runs so that a label can wrap
 * them. One pass splits the text at whitespace, and a local lambda copies each run either
 * unchanged or broken up.
 */
#include "app/wrappabletext.h"

namespace glimmora {

namespace {

// Words up to this length wrap as words.
constexpr qsizetype longestWord = 24;
constexpr QChar zeroWidthSpace(0x200B);

} // namespace

QString wrappableText(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 4);
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        const qsizetype length = end - runStart;
        if (length <= longestWord) {
            result += QStringView(text).mid(runStart, length);
            return;
        }
        for (qsizetype i = runStart; i < end; ++i) {
            result += text.at(i);
            // Never between the halves of a surrogate pair.
            if (i + 1 < end && !text.at(i).isHighSurrogate())
                result += zeroWidthSpace;
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            flush(i);
            result += text.at(i);
            runStart = i + 1;
        }
    }
    // The text need not end in whitespace, so the last run is flushed here.
    flush(text.size());
    return result;
}

} // namespace glimmora
