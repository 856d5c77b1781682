#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

namespace glimmora::test {

// One test program of an executable that holds several: its CTest name,
// the name of the executable it would have on its own, and its entry.
struct CombinedTest
{
    const char* name;
    const char* program;
    int (*entry)(int argc, char** argv);
};

// The main function of such an executable: runs the test program named by
// the first argument with the arguments after it, as if it had been started
// on its own (argv[0] names its own program, from which Qt takes the
// application name). Without a known name it lists the names and fails.
int runCombinedTest(int argc, char** argv, const CombinedTest* tests, std::size_t count);

// How a test program starts itself again (a child in another role, a
// client of a compositor it started): the executable to run and the
// arguments that go before its own. A program in an executable of several
// is named first, so that the child runs the same program; one built on its
// own gets the arguments unchanged. Needs the application object.
QString selfProgram();
QStringList selfArguments(const QStringList& arguments = {});

} // namespace glimmora::test
