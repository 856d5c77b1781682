/*
 * Checks and converts the JSON values that the video readers and writers share. Numbers go through
 * number(), on which integer(), whole() and rectFromJson() build, so they inherit its test for a
 * finite value in range. The readers that fill a pointer write it only after the last check has
 * passed, so a refused value leaves the caller's data as it was.
 */
#include "video/videojsonsupport.h"

#include <QJsonDocument>

#include <cmath>

namespace glimmora::videojson {

bool number(const QJsonValue& value, double min, double max, bool whole)
{
    if (!value.isDouble())
        return false;
    const double v = value.toDouble();
    // A fraction is found by comparing with the floor: 2.0 equals its floor and passes, 2.5 does
    // not.
    return std::isfinite(v) && v >= min && v <= max && (!whole || std::floor(v) == v);
}

bool integer(const QJsonValue& value, qint64 min, qint64 max)
{
    return number(value, double(min), double(max), true);
}

qint64 whole(const QJsonValue& value)
{
    // Valid results start at 0, which leaves -1 free to mean failure.
    if (!number(value, 0.0, double(maxTimeMs), true))
        return -1;
    return qint64(value.toDouble());
}

QJsonArray rectJson(const QRectF& rect)
{
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

bool normalizedRectValid(const QRectF& rect)
{
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && x >= 0
        && y >= 0 && w >= 0.000001 && h >= 0.000001 && x + w <= 1.000000001
        && y + h <= 1.000000001;
}

bool rectFromJson(const QJsonValue& value, QRectF* rect)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    if (array.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!number(array.at(i), 0.0, 1.000000001, false))
            return false;
        v[i] = array.at(i).toDouble();
    }
    const QRectF candidate(v[0], v[1], v[2], v[3]);
    // Each number can be in range while a sum is not: x 0.6 and width 0.5 reach 1.1 and are
    // refused.
    if (!normalizedRectValid(candidate))
        return false;
    *rect = candidate;
    return true;
}

bool decodeBase64(const QString& text, qsizetype maxBytes, QByteArray* bytes)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                       QByteArray::Base64Encoding
                                                           | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() > maxBytes)
        return false;
    *bytes = result.decoded;
    return true;
}

qsizetype compactSize(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

qsizetype compactSize(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact).size();
}

} // namespace glimmora::videojson
