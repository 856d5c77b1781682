#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace glimmora::capturehelper {

// What framesnare answered in capture mode.
struct HelperReply
{
    enum class Kind {
        Invalid,  // not a JSON object, or "version" is not 1
        Error,    // "error" holds the error name
        Metadata, // "metadata" holds the image description
    };
    Kind kind = Kind::Invalid;
    QString errorName;
    // The description in the shape KWin sends it: "type" a string, "scale" a
    // double, and "width", "height", "stride" and "format" unsigned 32-bit
    // numbers, each left out unless the reply held a whole number in range.
    QVariantMap metadata;
};

HelperReply decodeHelperReply(const QByteArray& output);

} // namespace glimmora::capturehelper
