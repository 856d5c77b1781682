#pragma once

// Reads the Wayland clipboard the way another program does: through
// wl-clipboard's wl-paste, a client of its own that needs no window and no
// keyboard focus. What a user pastes elsewhere is what it prints.

#include "support/waiting.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace glimmora::test {

inline QString wlPasteExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("wl-paste"));
}

// Runs wl-paste with `arguments` in `environment` (its WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR name the compositor) and returns what it printed; empty
// after a failure, which `error` then describes. The event loop runs
// meanwhile, so that a clipboard of this program can be asked and answer.
inline QByteArray readOtherProgramsClipboard(const QProcessEnvironment& environment, const QStringList& arguments,
                                             QString* error = nullptr, int timeoutMs = 15000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(wlPasteExecutable(), arguments);
    const bool finished = waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error) {
            *error = finished ? QStringLiteral("wl-paste failed: ") + QString::fromLocal8Bit(process.readAllStandardError())
                              : QStringLiteral("wl-paste did not finish");
        }
        return {};
    }
    return process.readAllStandardOutput();
}

// Reads the clipboard as another program does until it holds `expected`,
// within `timeoutMs`, and returns what it read last; `error` describes that
// last read. The compositor takes a program's new clipboard a moment after
// the program made it (KDE's clipboard says it changed before its request
// has even left the program), and a busy one meanwhile still hands out the
// one before, or nothing.
inline QByteArray awaitOtherProgramsClipboard(const QProcessEnvironment& environment, const QStringList& arguments,
                                              const QByteArray& expected, QString* error = nullptr,
                                              int timeoutMs = 15000)
{
    QByteArray read;
    waitFor(
        [&] {
            if (error)
                error->clear();
            read = readOtherProgramsClipboard(environment, arguments, error);
            return read == expected || (QTest::qWait(100), false);
        },
        timeoutMs);
    return read;
}

} // namespace glimmora::test
