#pragma once

// In-process stand-ins for the components of LinuxCaptureService, and a
// service that lets a test put a request into any phase.

#include "support/stderrcapture.h"
#include "capture/captureflow.h"
#include "capture/layoutintegrity.h"
#include "capture/videorecordingservice.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxcaptureservice_p.h"
#include "platform/linux/linuxcaptureservicebridge.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace glimmora::test {

class FakePortal : public CaptureService
{
public:
    CaptureCapabilities record;
    QList<CaptureRequest> requests;
    QStringList cancels;
    int refreshes = 0;

    FakePortal()
    {
        record.backend = QStringLiteral("xdg-desktop-portal");
        record.platform = QStringLiteral("wayland");
        record.systemSelection = CaptureAvailability::Available;
        record.screenshotPortalVersion = 2;
        record.globalShortcutsPortalVersion = 1;
        record.detail = QStringLiteral("Portal bereit.");
    }

    CaptureCapabilities capabilities() const override { return record; }
    void refreshCapabilities() override { ++refreshes; }
    void requestCapture(const CaptureRequest& request) override { requests.append(request); }
    void cancel(const QString& requestId) override
    {
        cancels.append(requestId);
        // A real portal answers its own cancel; the service must not take
        // that for a second answer.
        CaptureOutcome cancelled;
        cancelled.status = CaptureStatus::Cancelled;
        emit completed(requestId, cancelled);
    }
};

class FakeBridge : public KWinBridge
{
public:
    QStringList catalogRequests;
    QStringList layoutRequests;
    QStringList cancels;
    // When set, every fingerprint request is answered on the next turn of
    // the event loop with this fingerprint.
    QString autoFingerprint;

    void requestCatalog(const QString& id) override { catalogRequests.append(id); }
    void requestLayoutFingerprint(const QString& id) override
    {
        layoutRequests.append(id);
        if (!autoFingerprint.isEmpty()) {
            QTimer::singleShot(0, this, [this, id] { emit layoutReady(id, autoFingerprint, QString()); });
        }
    }
    void cancel(const QString& id) override { cancels.append(id); }

    void answer(const QString& fingerprint, const QString& error = QString())
    {
        emit layoutReady(layoutRequests.last(), fingerprint, error);
    }
};

class FakeBackend : public CaptureBackend
{
public:
    KWinBackendStatus current{1, QStringLiteral("KDE-Aufnahme bereit."), 2};
    QStringList requests;
    QStringList cancels;
    int refreshes = 0;

    KWinBackendStatus status() const override { return current; }
    void refresh() override { ++refreshes; }
    void request(const QString& id, const QString&, bool) override { requests.append(id); }
    void cancel(const QString& id) override { cancels.append(id); }
};

class FakeLayerShell : public LayerShellSupport
{
public:
    int version = 4;

    int layerShellVersion() const override { return version; }
    void change(int newVersion)
    {
        version = newVersion;
        emit availabilityChanged();
    }
};

class FakeOverlay : public CaptureOverlay
{
public:
    bool videoAvailable = false;
    QString videoReason = QStringLiteral("unset");
    bool reconnecting = false;
    bool inputBlocked = false;
    bool shown = false;
    int repaints = 0;
    int cancels = 0;
    int suspends = 0;

    void setVideoTarget(bool available, const QString& reason) override
    {
        videoAvailable = available;
        videoReason = reason;
    }
    void setReconnecting(bool value) override { reconnecting = value; }
    void setInputBlocked(bool blocked) override
    {
        inputBlocked = blocked;
        ++repaints;
    }
    void repaintSurfaces() override { ++repaints; }
    void cancel() override
    {
        ++cancels;
        if (!shown)
            return;
        shown = false;
        emit cancelled();
    }
    void suspendForRefresh() override
    {
        ++suspends;
        shown = false;
        reconnecting = false;
    }
    void userCancels() { emit cancelled(); }
};

class FakeRecording : public VideoRecordingService
{
public:
    VideoRecordingCapabilities offered;
    VideoRecordingState current = VideoRecordingState::Idle;
    int refreshes = 0;
    int stops = 0;
    int cancels = 0;

    VideoRecordingCapabilities capabilities() const override { return offered; }
    VideoRecordingState state() const override { return current; }
    // Answers at once, the way a cached probe does.
    void refreshCapabilities() override
    {
        ++refreshes;
        emit capabilitiesChanged(offered);
    }
    void prepare(const VideoRecordingOptions&) override {}
    void start() override {}
    void stop() override
    {
        ++stops;
        current = VideoRecordingState::Stopping;
    }
    void cancel() override { ++cancels; }

    void complete(qint32 status, const QString& filePath, CaptureErrorCode code = CaptureErrorCode::NoError,
                  const QString& message = QString())
    {
        VideoRecordingOutcome outcome;
        outcome.status = status;
        outcome.code = code;
        outcome.message = message;
        outcome.filePath = filePath;
        current = VideoRecordingState::Idle;
        emit stateChanged(current);
        emit completed(outcome);
    }
};

class FakePanel : public RecordingPanel
{
public:
    std::function<bool()> predicate;
    QList<VideoRecordingCapabilities> offers;
    int finishes = 0;

    void setRecordingPredicate(std::function<bool()> allowed) override { predicate = std::move(allowed); }
    void setCapabilities(const VideoRecordingCapabilities& capabilities) override { offers.append(capabilities); }
    void finish() override { ++finishes; }
};

class FakeScroll : public ScrollCapture
{
public:
    bool running = false;
    int cancels = 0;

    bool isRunning() const override { return running; }
    void cancel() override { ++cancels; }
};

class FakeScrollPanel : public ScrollPanel
{
public:
    int resets = 0;
    void reset() override { ++resets; }
};

class FakeOrigin : public OriginLookup
{
public:
    int cancels = 0;
    void cancel() override { ++cancels; }
};

class FakeScreens : public CaptureScreens
{
public:
    QList<CaptureScreen> list;

    QList<CaptureScreen> screens() const override { return list; }

    void add(const CaptureScreen& screen)
    {
        list.append(screen);
        emit screenAdded();
    }
    void remove(const QString& name)
    {
        list.removeIf([&](const CaptureScreen& screen) { return screen.name == name; });
        emit screenRemoved();
    }
    // Changes a screen without telling anyone, as a platform that is late
    // with its notification would.
    void move(const QString& name, const QRect& geometry)
    {
        for (CaptureScreen& screen : list) {
            if (screen.name == name)
                screen.geometry = geometry;
        }
    }
    void notifyChanged() { emit screenChanged(); }
};

inline CaptureScreen screen(const QString& name, const QRect& geometry, const QString& id)
{
    return {name, geometry, id};
}

// Gives the test what a capture flow would otherwise set. The fakes only
// emit the signals of their interfaces, so none of them needs moc.
class ProbeService : public LinuxCaptureService
{
public:
    using LinuxCaptureService::LinuxCaptureService;
    using Probe = LinuxCaptureServiceProbe;

    bool checkDesktopCoordinates() { return Probe::checkDesktopCoordinates(*this); }
    void completeOrigin(const QString& application, const QString& website)
    {
        Probe::completeOrigin(*this, application, website);
    }
    QString currentQtLayout(bool withScreenIds) const { return Probe::currentQtLayout(*this, withScreenIds); }
    void fail(CaptureErrorCode code, const QString& message) { Probe::fail(*this, code, message); }
    void finish(CaptureOutcome outcome) { Probe::finish(*this, std::move(outcome)); }
    void verifyLayout(std::function<void()> continuation) { Probe::verifyLayout(*this, std::move(continuation)); }

    int phase() const { return Probe::phase(*this); }
    void setPhase(int phase) { Probe::setPhase(*this, phase); }
    void setOriginPending(bool pending) { Probe::setOriginPending(*this, pending); }
    void setKdeWorkspace(const QRect& workspace) { Probe::setKdeWorkspace(*this, workspace); }
};

// A service over fakes that the test keeps pointers to.
struct Rig
{
    FakePortal* portal = new FakePortal;
    FakeBridge* catalog = new FakeBridge;
    FakeBridge* layout = new FakeBridge;
    FakeBackend* backend = new FakeBackend;
    FakeLayerShell* layerShell = new FakeLayerShell;
    FakeOverlay* overlay = new FakeOverlay;
    FakeRecording* recording = new FakeRecording;
    FakePanel* panel = new FakePanel;
    FakeScroll* scroll = new FakeScroll;
    FakeScroll* manualScroll = new FakeScroll;
    FakeScrollPanel* manualPanel = new FakeScrollPanel;
    FakeOrigin* origin = new FakeOrigin;
    FakeScreens* screens = new FakeScreens;
    std::unique_ptr<ProbeService> service;
    std::unique_ptr<QSignalSpy> completed;

    explicit Rig(const QString& platformName = QStringLiteral("wayland"),
                 const LinuxCaptureService::Timing& timing = fastTiming())
    {
        screens->list = {screen(QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), QStringLiteral("a1")),
                         screen(QStringLiteral("DP-2"), QRect(1920, 0, 1920, 1080), QStringLiteral("b2"))};
        LinuxCaptureService::Setup setup;
        setup.scrollController.reset(scroll);
        setup.manualScrollController.reset(manualScroll);
        setup.manualScrollPanel.reset(manualPanel);
        setup.originLookup.reset(origin);
        setup.recordingService.reset(recording);
        setup.videoPanel.reset(panel);
        setup.portalService.reset(portal);
        setup.layerShell.reset(layerShell);
        setup.workspaceBackend.reset(backend);
        setup.catalog.reset(catalog);
        setup.layoutBridge.reset(layout);
        setup.overlay.reset(overlay);
        setup.screens.reset(screens);
        setup.platformName = platformName;
        setup.timing = timing;
        service = std::make_unique<ProbeService>(std::move(setup));
        completed = std::make_unique<QSignalSpy>(service.get(), &CaptureService::completed);
    }

    static LinuxCaptureService::Timing fastTiming()
    {
        LinuxCaptureService::Timing timing;
        timing.reverifyMs = 5;
        timing.settleMs = 200;
        timing.settleInCheckMs = 180;
        timing.reconnectMs = 150;
        timing.reconnectPollMs = 5;
        timing.refreshCatalogMs = 5;
        return timing;
    }

    void request(const QString& id, CaptureTarget target, bool fromGamingMode = false)
    {
        CaptureRequest request;
        request.id = id;
        request.mode = target;
        request.fromGamingMode = fromGamingMode;
        service->requestCapture(request);
    }

    // A KWin request whose first layout check has passed: phase 2, the
    // catalogue asked for.
    void startKWin(const QString& id, const QString& fingerprint = QStringLiteral("fp-1"))
    {
        request(id, CaptureTarget::WindowOrRegion);
        layout->answer(fingerprint);
    }

    QString completedId(int index = 0) const { return completed->at(index).at(0).toString(); }
    CaptureOutcome outcome(int index = 0) const { return completed->at(index).at(1).value<CaptureOutcome>(); }
};

using glimmora::test::StderrCapture;

inline QByteArray fixedDiagnostic(const char* reason)
{
    return QByteArray(R"({"event":"capture-diagnostic","reason":")") + reason + "\"}";
}

// Spins the event loop in short steps until `done` holds.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QTest::qSleep(1);
    }
    return true;
}

inline void spin(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QTest::qSleep(1);
    }
}

} // namespace glimmora::test

#define WAIT_FOR(expr) QVERIFY2(glimmora::test::waitUntil([&] { return bool(expr); }), #expr)
