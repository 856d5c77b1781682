#pragma once

#include <QByteArray>
#include <QString>

#include <string.h>

namespace glimmora {

// Overwrites the bytes of a secret this object alone holds, then releases
// them. Data shared with another holder is only released: writing to it
// would first copy it and leave the shared original untouched anyway.
inline void wipeSecret(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes = QByteArray();
}

inline void wipeSecret(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text = QString();
}

// True when every character is printable ASCII without space (0x21..0x7E),
// the alphabet of the tokens the connectors accept.
inline bool isTokenText(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

inline bool isTokenBytes(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (uchar(c) < 0x21 || uchar(c) > 0x7e)
            return false;
    }
    return true;
}

} // namespace glimmora
