/*
 * Makes ids from random UUIDs, written without braces or hyphens.
 */
#include "capture/capturetypes.h"

#include <QUuid>

namespace glimmora {

QString requestId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace glimmora
