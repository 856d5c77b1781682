/*
 * Picks one of several test programs by the first argument and hands it an argument list without
 * that name and with argv[0] replaced. The chosen name is kept until the process ends, so that
 * selfArguments() can put it back in front when the test starts itself again.
 */
#include "support/combinedtests.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace glimmora::test {

namespace {

// The program this executable runs, when it holds several.
const char* combinedTestName = nullptr;

} // namespace

int runCombinedTest(int argc, char** argv, const CombinedTest* tests, std::size_t count)
{
    const CombinedTest* chosen = nullptr;
    if (argc >= 2) {
        for (std::size_t i = 0; i < count && !chosen; ++i) {
            if (std::strcmp(argv[1], tests[i].name) == 0)
                chosen = &tests[i];
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "Usage: %s <test> [arguments of the test]\nTests:\n", argc > 0 ? argv[0] : "");
        for (std::size_t i = 0; i < count; ++i)
            std::fprintf(stderr, "  %s\n", tests[i].name);
        return 2;
    }

    std::string program = argv[0];
    const std::size_t slash = program.rfind('/');
    // With program foo, /build/all becomes /build/foo; without a slash the result is just foo.
    program = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + chosen->program;
    // QApplication keeps argc and argv for the whole run.
    std::vector<char*> arguments;
    arguments.push_back(program.data());
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    // Started as "all foo -v", argc is 3 and the test gets 2: its program and -v. The closing null
    // is not counted.
    int argumentCount = argc - 1;
    combinedTestName = chosen->name;
    return chosen->entry(argumentCount, arguments.data());
}

QString selfProgram()
{
    return QCoreApplication::applicationFilePath();
}

QStringList selfArguments(const QStringList& arguments)
{
    if (!combinedTestName)
        return arguments;
    QStringList all{QString::fromLatin1(combinedTestName)};
    all.append(arguments);
    return all;
}

} // namespace glimmora::test
