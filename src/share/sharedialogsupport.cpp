#include "share/sharedialogsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProgressBar>

#include <algorithm>

namespace glimmora {

namespace {
constexpr qint64 hashChunk = 1048576;
}

QString shareFileExtension(bool video)
{
    return video ? QStringLiteral(".mp4") : QStringLiteral(".png");
}

QString defaultShareFileName(bool video)
{
    return QStringLiteral("Glimmora-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + shareFileExtension(video);
}

bool acceptableShareFileName(const QString& name, const QString& extension)
{
    if (name.size() <= extension.size() || !name.endsWith(extension, Qt::CaseInsensitive))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u'\\' || c == u'/' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

void showTransferProgress(QProgressBar* bar, qint64 sent, qint64 total)
{
    if (total <= 0) {
        showIndeterminate(bar);
        return;
    }
    bar->setRange(0, 100);
    bar->setValue(int(double(std::clamp<qint64>(sent, 0, total)) * 100.0 / double(total)));
}

void showIndeterminate(QProgressBar* bar)
{
    bar->setRange(0, 0);
}

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(hashChunk);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    if (file.error() != QFileDevice::NoError || !file.atEnd())
        return {};
    return hash.result();
}

} // namespace glimmora
