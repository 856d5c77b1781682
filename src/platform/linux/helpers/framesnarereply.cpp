#include "framesnarereply.h"

#include "platform/linux/capturehelperprotocol.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <unistd.h>

namespace glimmora::framesnare {

QJsonObject checkedMetadata(const QVariantMap& answer)
{
    const auto metadata = capturehelper::checkedScreenshotMetadata(answer);
    if (!metadata)
        return {};
    return {
        {QStringLiteral("type"), QStringLiteral("raw")},
        {QStringLiteral("width"), qint64(metadata->width)},
        {QStringLiteral("height"), qint64(metadata->height)},
        {QStringLiteral("stride"), qint64(metadata->stride)},
        {QStringLiteral("format"), qint64(metadata->format)},
        {QStringLiteral("scale"), metadata->scale},
    };
}

void ReplyWriter::write(QJsonObject reply)
{
    if (m_replied)
        return;
    m_replied = true;
    reply.insert(QStringLiteral("version"), 1);
    // QJsonObject keeps its keys sorted, so the text is compact and ordered.
    const QByteArray text = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (text.size() > capturehelper::maxReplyBytes) {
        QCoreApplication::exit(3);
        return;
    }
    // One write: a reply of at most 4096 bytes reaches a pipe whole or not at all.
    const ssize_t written = ::write(STDOUT_FILENO, text.constData(), size_t(text.size()));
    QCoreApplication::exit(written == text.size() ? 0 : 3);
}

void ReplyWriter::error(const QString& errorName)
{
    write(QJsonObject{{QStringLiteral("error"), errorName}});
}

} // namespace glimmora::framesnare
