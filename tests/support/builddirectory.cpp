/*
 * Returns the path that the GLIMMORA_BUILD_DIR macro fixes at compile time.
 */
#include "support/builddirectory.h"

namespace glimmora::test {

QString buildDirectory()
{
    return QStringLiteral(GLIMMORA_BUILD_DIR);
}

} // namespace glimmora::test
