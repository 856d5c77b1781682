#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

namespace glimmora {

// Adds one length-prefixed field to a hash: the byte count as a signed
// 64-bit big-endian integer, then the bytes. Fields never run into each
// other, so ("ab", "c") and ("a", "bc") hash differently.
inline void addHashField(QCryptographicHash& hash, QByteArrayView bytes)
{
    char length[8];
    qToBigEndian(qint64(bytes.size()), length);
    hash.addData(QByteArrayView(length, 8));
    hash.addData(bytes);
}

} // namespace glimmora
