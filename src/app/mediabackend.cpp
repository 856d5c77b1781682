/*
 * Settles the Qt Multimedia back end through the QT_MEDIA_BACKEND environment variable, which Qt
 * reads when it loads a back end, so the call has to come before the first multimedia object.
 */
#include "app/mediabackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

namespace glimmora {
namespace {

// Whether this Qt has its GStreamer back end installed.
bool hasGStreamerMediaBackend()
{
    QStringList directories = QCoreApplication::libraryPaths();
    // Adds this Qt's own plugin directory in case the library paths lack it; a directory listed
    // twice only costs a second check.
    directories.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    for (const QString& directory : std::as_const(directories)) {
        if (QFileInfo(QDir(directory).filePath(QStringLiteral("multimedia/libgstreamermediaplugin.so"))).isFile())
            return true;
    }
    return false;
}

} // namespace

void chooseMediaBackend()
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND") && hasGStreamerMediaBackend())
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

} // namespace glimmora
