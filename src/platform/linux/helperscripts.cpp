/*
 * Finds the installed helper programs relative to the running executable, and turns a helper's
 * JSON device list into VideoDevice values. Both path functions look in the installed place first
 * and use the build's own directories only when those are compiled in.
 */
#include "platform/linux/helperscripts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace glimmora {

QString helperScriptPath(const QString& fileName)
{
    // cleanPath() resolves the ".." textually: /usr/bin/../lib/glimmora/x becomes
    // /usr/lib/glimmora/x.
    const QString installed = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                                  .absoluteFilePath(QStringLiteral("../lib/glimmora/") + fileName));
    if (QFileInfo(installed).isFile())
        return installed;
#ifdef GLIMMORA_HELPER_SOURCE_DIR
    // Development builds only; an installed program never runs a helper
    // from the tree it was built from.
    return QStringLiteral(GLIMMORA_HELPER_SOURCE_DIR "/") + fileName;
#else
    return {};
#endif
}

QString helperFrameSourcePath()
{
    const QString installed = QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lib/glimmora/framesnare")));
#ifdef GLIMMORA_HELPER_BINARY_DIR
    if (!QFileInfo(installed).isFile())
        return QStringLiteral(GLIMMORA_HELPER_BINARY_DIR "/framesnare");
#endif
    // Unlike helperScriptPath(), this returns the installed path even if no file is there, so a
    // caller must expect the start to fail.
    return installed;
}

QList<VideoDevice> helperDeviceList(const QJsonValue& value)
{
    QList<VideoDevice> result;
    // Anything but an array converts to an empty one and gives an empty list.
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QString id = object.value(QLatin1String("id")).toString();
        if (id.isEmpty())
            continue;
        const QString label = object.value(QLatin1String("label")).toString();
        result.append({id, label.isEmpty() ? id : label});
    }
    return result;
}

} // namespace glimmora
