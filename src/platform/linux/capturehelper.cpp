// The helper path of KWinCaptureBackend: framesnare asks KWin to write the
// image into the backend's transfer file, which it receives as its standard
// input, and answers with one JSON object. From the metadata on, the capture
// is the same as a direct one.

#include "platform/linux/capturehelper.h"

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwincapturebackend_p.h"
#include "app/childprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace glimmora {

namespace capturehelper {

HelperReply decodeHelperReply(const QByteArray& output)
{
    HelperReply reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reply;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("version")).toInt(-1) != 1)
        return reply;

    const QJsonValue errorName = object.value(QStringLiteral("error"));
    if (errorName.isString()) {
        reply.kind = HelperReply::Kind::Error;
        reply.errorName = errorName.toString();
        return reply;
    }

    reply.kind = HelperReply::Kind::Metadata;
    const QJsonObject metadata = object.value(QStringLiteral("metadata")).toObject();
    const QJsonValue type = metadata.value(QStringLiteral("type"));
    reply.metadata.insert(QStringLiteral("type"), type.isString() ? type.toString() : QString());
    const QJsonValue scale = metadata.value(QStringLiteral("scale"));
    reply.metadata.insert(QStringLiteral("scale"), scale.isDouble() ? QVariant(scale.toDouble()) : QVariant());
    for (const char* key : {"width", "height", "stride", "format"}) {
        const QJsonValue value = metadata.value(QLatin1String(key));
        if (!value.isDouble())
            continue;
        const double number = value.toDouble();
        if (std::isfinite(number) && number >= 0 && number <= 4294967295.0 && std::floor(number) == number)
            reply.metadata.insert(QLatin1String(key), quint32(number));
    }
    return reply;
}

} // namespace capturehelper

void KWinCaptureBackend::startWorker(const PendingPtr& pending, const QString& target)
{
    auto* process = new QProcess(this);
    pending->process = process;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The transfer file becomes the helper's standard input. It shares the
    // file offset with our descriptor, which stays open here.
    const int fd = pending->fd;
    endWithProgram(*process, SIGKILL, [fd] {
        if (fd != STDIN_FILENO && ::dup2(fd, STDIN_FILENO) < 0)
            ::_exit(127);
        if (::fcntl(STDIN_FILENO, F_SETFD, 0) < 0)
            ::_exit(127);
    });

    const std::weak_ptr<Pending> weak = pending;
    const auto current = [this, weak]() -> PendingPtr {
        PendingPtr locked = weak.lock();
        return locked && locked == m_pending ? locked : PendingPtr();
    };
    connect(process, &QProcess::readyReadStandardOutput, this, [this, current] {
        if (const PendingPtr p = current())
            readWorkerOutput(p);
    });
    connect(process, &QProcess::errorOccurred, this, [this, current](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the finished handler decides
        if (const PendingPtr p = current())
            fail(p, CaptureErrorCode::Failed,
                 tr("Der KDE-Aufnahmehelfer konnte nicht gestartet werden. Bitte Glimmora erneut installieren."));
    });
    connect(process, &QProcess::finished, this, [this, current](int exitCode, QProcess::ExitStatus status) {
        if (const PendingPtr p = current())
            workerFinished(p, exitCode, status == QProcess::CrashExit);
    });
    process->start(m_helperPath, {QStringLiteral("--capture-v1"), target}, QIODevice::ReadWrite);
}

void KWinCaptureBackend::readWorkerOutput(const PendingPtr& pending)
{
    // One byte more than a reply may have tells an overlong one.
    const qint64 room = capturehelper::maxReplyBytes + 1 - pending->output.size();
    if (room > 0)
        pending->output += pending->process->read(room);
    if (pending->output.size() > capturehelper::maxReplyBytes)
        fail(pending, CaptureErrorCode::InvalidData, tr("KDE lieferte ungültige oder zu große Bilddaten."));
}

void KWinCaptureBackend::workerFinished(const PendingPtr& pending, int exitCode, bool crashed)
{
    readWorkerOutput(pending);
    if (pending != m_pending)
        return;
    if (crashed || exitCode != 0) {
        fail(pending, CaptureErrorCode::IoError, tr("KDE konnte das Bild nicht aufnehmen."));
        return;
    }
    const capturehelper::HelperReply reply = capturehelper::decodeHelperReply(pending->output);
    switch (reply.kind) {
    case capturehelper::HelperReply::Kind::Invalid:
        fail(pending, CaptureErrorCode::InvalidData, tr("KDE lieferte ungültige oder zu große Bilddaten."));
        return;
    case capturehelper::HelperReply::Kind::Error:
        rejectReply(pending, reply.errorName);
        return;
    case capturehelper::HelperReply::Kind::Metadata:
        // KWin writes into the file we still hold, whether or not the helper
        // is still there.
        acceptMetadata(pending, reply.metadata);
        return;
    }
}

} // namespace glimmora
