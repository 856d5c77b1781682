#pragma once

#include <QString>

namespace glimmora::test {

// The build tree the tests were built in, where they find the programs and
// helpers they start. Kept out of the test sources themselves: a path
// compiled into them would make each checkout's tests differ, so a fresh
// clone could reuse none of them from the compiler cache.
QString buildDirectory();

} // namespace glimmora::test
