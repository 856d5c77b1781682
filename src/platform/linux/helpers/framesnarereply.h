#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace glimmora::framesnare {

// The image description of a success reply for KWin's answer map, or an
// empty object when the answer fails the checks glimmora applies as well.
QJsonObject checkedMetadata(const QVariantMap& answer);

// Writes the one reply of capture mode and ends the event loop with its exit
// code. Whichever completion comes first wins; later ones do nothing.
class ReplyWriter
{
public:
    bool replied() const { return m_replied; }
    void write(QJsonObject reply);
    void error(const QString& errorName);

private:
    bool m_replied = false;
};

} // namespace glimmora::framesnare
