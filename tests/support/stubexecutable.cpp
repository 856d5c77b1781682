#include "support/stubexecutable.h"

#include <QDir>
#include <QFile>

namespace glimmora::test {

QString writeStubExecutable(const QString& directory, const QString& name,
                            const QByteArray& body, bool executable)
{
    if (!QDir().mkpath(directory))
        return {};
    const QString path = QDir(directory).absoluteFilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n" + body);
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    if (!file.setPermissions(permissions))
        return {};
    return path;
}

} // namespace glimmora::test
