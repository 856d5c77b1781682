#include "app/runtimetools.h"
#include "app/runtimetools_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace glimmora {
namespace {

const QString installedProgram = QStringLiteral("/usr/bin/glimmora");
const QString privateLibraryDirectory = QStringLiteral("/usr/lib/glimmora/");

QString& selfExecutableLink()
{
    static QString link = QStringLiteral("/proc/self/exe");
    return link;
}

QString& installRoot()
{
    static QString root;
    return root;
}

QString absoluteExecutable(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (info.isRelative() || !info.isFile() || !info.isExecutable())
        return {};
    return info.canonicalFilePath();
}

bool runsAsInstalledProgram()
{
    QString target = QFileInfo(selfExecutableLink()).symLinkTarget();
    // A program file replaced on disk by an update still counts by its path.
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target == installRoot() + installedProgram;
}

} // namespace

namespace detail {
void setSelfExecutableLinkForTesting(const QString& link)
{
    selfExecutableLink() = link;
}

void setInstallRootForTesting(const QString& root)
{
    installRoot() = root;
}
} // namespace detail

QString findRuntimeTool(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (!QDir::isRelativePath(name))
        return absoluteExecutable(name);
    // A relative name is always a bare file name, never resolved against the
    // working directory.
    if (name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return {};

    if ((name == QLatin1String("ffmpeg") || name == QLatin1String("ffprobe")) && runsAsInstalledProgram()) {
        // Only the packaged media tools; a symbolic link placed there (or a
        // library directory reached through one) is refused.
        const QString candidate = installRoot() + privateLibraryDirectory + name;
        const QString found = absoluteExecutable(candidate);
        return found == candidate ? found : QString();
    }

    const QString besideProgram = absoluteExecutable(
        QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()}));
    if (!besideProgram.isEmpty())
        return besideProgram;

    const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    QStringList directories;
    for (const QString& piece : path.split(QLatin1Char(':'), Qt::KeepEmptyParts)) {
        // Empty and relative entries would stand for the working directory.
        if (!piece.isEmpty() && !QDir::isRelativePath(piece))
            directories.append(piece);
    }
    if (directories.isEmpty())
        return {};
    return absoluteExecutable(QStandardPaths::findExecutable(name, directories));
}

} // namespace glimmora
