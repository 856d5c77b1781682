#include "app/nosymlinks.h"

#include <QDir>
#include <QFileInfo>

namespace glimmora {

bool noSymlinks(QString path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (true) {
        if (QFileInfo(current).isSymLink())
            return false;
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return true;
        current = parent;
    }
}

} // namespace glimmora
