#pragma once

#include "platform/linux/kwincapturebackend.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace glimmora {

// One running capture. The asynchronous handlers hold it weakly and act only
// while it is still the backend's pending capture.
struct KWinCaptureBackend::Pending
{
    QString requestId;
    int fd = -1;                   // the transfer file; owned
    QPointer<QTimer> readTimer;    // polls the transfer once metadata arrived
    QPointer<QTimer> timeoutTimer; // bounds the whole capture
    QPointer<QProcess> process;    // the helper, when one is used
    QByteArray output;             // the helper's reply so far
    QImage image;
    qint64 copied = 0;
    qint64 expected = 0;
    double scale = 1.0;
    bool sealed = false;

    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { closeTransfer(); }

    // Nobody may write into the file any more once it is let go.
    void closeTransfer()
    {
        if (fd < 0)
            return;
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE);
        ::close(fd);
        fd = -1;
    }
};

} // namespace glimmora
