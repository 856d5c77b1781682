#pragma once

// The tests' way into the capture service: its request lifecycle and the
// state the capture flows would otherwise set. Not part of the shipped
// interface.

#include "platform/linux/linuxcaptureservice.h"

#include <functional>

namespace glimmora {

class LinuxCaptureServiceProbe
{
public:
    static int phase(const LinuxCaptureService& service) { return int(service.m_phase); }
    static void setPhase(LinuxCaptureService& service, int phase)
    {
        service.m_phase = LinuxCaptureService::Phase(phase);
    }
    static void setOriginPending(LinuxCaptureService& service, bool pending) { service.m_originPending = pending; }
    static void setKdeWorkspace(LinuxCaptureService& service, const QRect& workspace)
    {
        service.m_kdeWorkspace = workspace;
    }

    static void finish(LinuxCaptureService& service, CaptureOutcome outcome) { service.finish(std::move(outcome)); }
    static void fail(LinuxCaptureService& service, CaptureErrorCode code, const QString& message)
    {
        service.fail(code, message);
    }
    static void verifyLayout(LinuxCaptureService& service, std::function<void()> continuation)
    {
        service.verifyLayout(std::move(continuation));
    }
    static bool checkDesktopCoordinates(LinuxCaptureService& service) { return service.checkDesktopCoordinates(); }
    static QString currentQtLayout(const LinuxCaptureService& service, bool withScreenIds)
    {
        return service.currentQtLayout(withScreenIds);
    }
    static void completeOrigin(LinuxCaptureService& service, const QString& application, const QString& website)
    {
        service.completeOrigin(application, website);
    }
};

} // namespace glimmora
