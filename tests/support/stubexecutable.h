#pragma once

#include <QByteArray>
#include <QString>

namespace glimmora::test {

// Writes `directory`/`name` as a shell script with `body` after the "#!/bin/sh"
// line, executable unless `executable` is false. Creates the directory when
// needed. Returns the absolute path, or an empty string on failure.
QString writeStubExecutable(const QString& directory, const QString& name,
                            const QByteArray& body = "exit 0\n", bool executable = true);

} // namespace glimmora::test
