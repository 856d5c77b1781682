#pragma once

// Scripted stand-ins for what the scrolling controllers ask of the desktop,
// and a simulated window over a tall page that they move and grab. Each
// fake answers on the next turn of the event loop unless a test holds it.

#include "capture/captureflow.h"
#include "capture/scrollcomponents.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <functional>

namespace glimmora::test {

// A window showing a band of `page`: `position` (in the target's units,
// `pixelsPerUnit` device rows each) scrolls it.
struct SimulatedWindow
{
    QImage page;                 // device pixels, as wide as the window
    QRectF frame{100, 50, 400, 300}; // logical
    double scale = 1.0;
    double pixelsPerUnit = 1.0;
    double position = 0;         // current value
    double minimum = 0;
    double maximum = 0;          // the last position that still fills the view

    int viewRows() const { return int(std::lround(frame.height() * scale)); }
    void fitPage() { maximum = (page.height() - viewRows()) / pixelsPerUnit; }
    QImage grab() const
    {
        const int top = int(std::lround(position * pixelsPerUnit));
        return page.copy(0, top, int(std::lround(frame.width() * scale)), viewRows());
    }
};

class FakePositioner : public ScrollPositioner
{
public:
    SimulatedWindow* window = nullptr;
    bool hold = false; // answers wait for the test
    QStringList probes;
    QList<double> positions;
    QList<BrowserScrollCommand> commands;
    QStringList ids;  // every request id, in order
    QStringList cancels;
    ScrollTarget offered; // what a probe finds
    ScrollStatus probeStatus = ScrollStatus::Success;
    // Changes the answer to a position before it is sent: (current, maximum, status).
    std::function<void(double&, double&, ScrollStatus&)> tamper;
    // A move to a position this accepts is never answered.
    std::function<bool(double)> silent;

    void probe(const QString& id, const WindowCandidate&) override
    {
        probes.append(id);
        ids.append(id);
        if (hold)
            return;
        QTimer::singleShot(0, this, [this, id] {
            Q_EMIT probed(id, probeStatus == ScrollStatus::Success ? offered : ScrollTarget(), probeStatus,
                        probeStatus == ScrollStatus::Success ? QString() : QStringLiteral("kein Bereich"));
        });
    }
    void setPosition(const QString& id, const ScrollTarget&, double position) override
    {
        positions.append(position);
        ids.append(id);
        if (hold || (silent && silent(position)))
            return;
        QTimer::singleShot(0, this, [this, id, position] {
            double current = position;
            double maximum = window ? window->maximum : offered.maximum;
            ScrollStatus status = ScrollStatus::Success;
            if (tamper)
                tamper(current, maximum, status);
            if (window && status == ScrollStatus::Success)
                window->position = current;
            Q_EMIT positioned(id, current, maximum, status, QString());
        });
    }
    void browserCommand(const QString& id, const ScrollTarget&, BrowserScrollCommand command) override
    {
        commands.append(command);
        ids.append(id);
    }
    void cancel(const QString& id) override { cancels.append(id); }

    void answerRange(double current, double maximum, ScrollStatus status = ScrollStatus::Success,
                     const QString& error = QString())
    {
        Q_EMIT positioned(ids.last(), current, maximum, status, error);
    }
    void answerBrowser(double position, bool end, ScrollStatus status = ScrollStatus::Success,
                       const QString& error = QString())
    {
        Q_EMIT browserPositioned(ids.last(), position, end, status, error);
    }
};

class FakeCatalog : public WindowCatalog
{
public:
    SimulatedWindow* window = nullptr;
    bool hold = false;
    QStringList catalogRequests;
    QStringList raiseRequests;
    QStringList cancels;
    QList<WindowCandidate> windows; // the catalogue's answer
    QRect workspace{0, 0, 1920, 1080};

    // The errors of the next window lists, in turn; none once they are used up.
    QStringList catalogErrors;

    void requestCatalog(const QString& id) override
    {
        catalogRequests.append(id);
        if (hold)
            return;
        const QString error = catalogErrors.isEmpty() ? QString() : catalogErrors.takeFirst();
        QTimer::singleShot(0, this, [this, id, error] {
            Q_EMIT catalogReady(id, error.isEmpty() ? windows : QList<WindowCandidate>(), workspace, QPointF(), error);
        });
    }
    // The errors of the next raises, in turn; none once they are used up.
    QStringList raiseErrors;
    // Where the next raises find the window, when it moved; none: where it is.
    QRectF movedFrame;

    void requestRaiseWindow(const QString& id, const QString&) override
    {
        raiseRequests.append(id);
        if (hold)
            return;
        const QString error = raiseErrors.isEmpty() ? QString() : raiseErrors.takeFirst();
        const QRectF frame = movedFrame.isValid() ? movedFrame : window ? window->frame : QRectF();
        QTimer::singleShot(0, this, [this, id, frame, error] { Q_EMIT windowRaised(id, frame, error); });
    }
    void cancel(const QString& id) override { cancels.append(id); }
};

class FakeGrabber : public CaptureBackend
{
public:
    SimulatedWindow* window = nullptr;
    bool hold = false;
    QStringList windowRequests;
    QStringList cancels;
    // Replaces the grabbed picture before it is sent.
    std::function<QImage(const QImage&)> tamper;
    // The requests (by their place, from 0) that KWin fails, and how.
    QMap<int, CaptureErrorCode> failures;

    KWinBackendStatus status() const override { return {1, QString(), 2}; }
    void refresh() override {}
    void request(const QString&, const QString&, bool) override {}
    void requestWindow(const QString& id, const QString&) override
    {
        windowRequests.append(id);
        if (hold || !window)
            return;
        const auto failing = failures.constFind(int(windowRequests.size() - 1));
        const std::optional<CaptureErrorCode> failure =
            failing != failures.cend() ? std::optional(*failing) : std::nullopt;
        QTimer::singleShot(0, this, [this, id, failure] {
            CaptureOutcome outcome;
            if (failure) {
                outcome.status = CaptureStatus::Failed;
                outcome.error = *failure;
                outcome.message = QStringLiteral("KDE konnte das Bild nicht aufnehmen.");
                Q_EMIT completed(id, outcome, window->scale);
                return;
            }
            outcome.status = CaptureStatus::Captured;
            outcome.image = tamper ? tamper(window->grab()) : window->grab();
            Q_EMIT completed(id, outcome, window->scale);
        });
    }
    void cancel(const QString& id) override { cancels.append(id); }

    void answer(const QImage& image, double scale)
    {
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = image;
        Q_EMIT completed(windowRequests.last(), outcome, scale);
    }
};

} // namespace glimmora::test
