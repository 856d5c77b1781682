#include "support/stubexecutable.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace glimmora::test {

QString writeStubExecutable(const QString& directory, const QString& name,
                            const QByteArray& body, bool executable)
{
    if (!QDir().mkpath(directory))
        return {};
    const QString path = QDir(directory).absoluteFilePath(name);
    // Written beside it and renamed over it: a stub that a process is
    // starting at this moment cannot be opened for writing (ETXTBSY), and
    // the process keeps the old one.
    const QString fresh = path + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    const QByteArray contents = "#!/bin/sh\n" + body;
    const bool written = file.write(contents) == contents.size();
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    if (!written || !file.setPermissions(permissions)
        || std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh);
        return {};
    }
    return path;
}

} // namespace glimmora::test
