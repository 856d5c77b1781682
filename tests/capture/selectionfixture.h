#pragma once

// Shared helpers of the selection overlay tests: offscreen screens chosen
// before the application exists, a presenter that shows surfaces like the
// compositor would, a frozen desktop whose pixels tell their position, and a
// recorder of the overlay's outcome signals in the order they came.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "support/testsession.h"

#include <QImage>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace selectiontest {

// Writes the offscreen plugin's screen configuration and selects it; made
// before the application (see GLIMMORA_SCREENS_TEST_MAIN).
struct OffscreenScreens
{
    explicit OffscreenScreens(const char* json)
    {
        char pattern[] = "/tmp/glimmora-screens-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            std::abort();
        const std::string text(json);
        if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
            std::abort();
        ::close(fd);
        path() = pattern;
        glimmora::test::atTestProcessEnd([] { ::unlink(path().c_str()); });
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path()).c_str(), 1);
    }

    static std::string& path()
    {
        static std::string file;
        return file;
    }
};

// The colour of frozen pixel (x, y): every pixel differs from its
// neighbours, and the position can be read back.
inline QRgb frozenColor(int x, int y)
{
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) & 0x0f) | (((y >> 8) & 0x0f) << 4));
}

inline QImage frozenDesktop(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = frozenColor(x, y);
    }
    return image;
}

// Shows each surface on its screen; the calls are recorded, and a failure
// text or a hold-back of the show can be set per call.
struct FakePresenter : glimmora::CaptureSurfacePresenter
{
    struct Call
    {
        QString screen;
        bool keyboardFocus = false;
    };
    QList<Call> calls;
    QHash<int, QString> failAt;   // call index → error text
    bool show = true;             // false: the surface never becomes exposed
    QList<QWidget*> focused;

    void install(glimmora::CaptureSelectionOverlay& overlay) { overlay.setPresenter(this); }

    QString present(QWidget* surface, QScreen* screen, bool keyboardFocus) override
    {
        const int index = int(calls.size());
        calls.append({screen ? screen->name() : QString(), keyboardFocus});
        if (failAt.contains(index))
            return failAt.value(index);
        surface->winId();
        surface->windowHandle()->setScreen(screen);
        if (show) {
            surface->show();
            // Like a compositor that maps the surface at once.
            QCoreApplication::processEvents();
        }
        return QString();
    }
    void focus(QWidget* surface) override { focused.append(surface); }
};

// The overlay's signals in the order they were emitted, with their values.
struct SignalLog
{
    QStringList events;

    explicit SignalLog(glimmora::CaptureSelectionOverlay& o)
    {
        using O = glimmora::CaptureSelectionOverlay;
        using glimmora::CaptureDestination;
        const auto dest = [](CaptureDestination d) {
            return d == CaptureDestination::Clipboard ? QStringLiteral("clipboard") : QStringLiteral("editor");
        };
        const auto rect = [](const QRectF& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QObject::connect(&o, &O::selectionPendingChanged, &o,
                         [this](bool p) { events << QStringLiteral("pending:%1").arg(p); });
        QObject::connect(&o, &O::confirmingClipboardSelection, &o,
                         [this] { events << QStringLiteral("confirmingClipboard"); });
        QObject::connect(&o, &O::selectedColor, &o,
                         [this](QColor c) { events << QStringLiteral("color:") + c.name(QColor::HexArgb); });
        QObject::connect(&o, &O::selectedWindow, &o, [this, dest](QString id, CaptureDestination d) {
            events << QStringLiteral("window:%1:%2").arg(id, dest(d));
        });
        QObject::connect(&o, &O::selectedWindowRegion, &o,
                         [this, dest, rect](QString id, QRectF r, CaptureDestination d) {
                             events << QStringLiteral("windowRegion:%1:%2:%3").arg(id, rect(r), dest(d));
                         });
        QObject::connect(&o, &O::selectedRegion, &o, [this, dest, rect](QRect r, CaptureDestination d) {
            events << QStringLiteral("region:%1:%2").arg(rect(QRectF(r)), dest(d));
        });
        QObject::connect(&o, &O::selectedVideoRegion, &o,
                         [this, rect](QRectF r) { events << QStringLiteral("video:") + rect(r); });
        QObject::connect(&o, &O::selectedManualScrollRegion, &o,
                         [this, rect](QRectF r) { events << QStringLiteral("manualScroll:") + rect(r); });
        QObject::connect(&o, &O::regionDragStarted, &o, [this] { events << QStringLiteral("dragStarted"); });
        QObject::connect(&o, &O::selectedScrollWindow, &o,
                         [this](QString id) { events << QStringLiteral("scrollWindow:") + id; });
        QObject::connect(&o, &O::selectedScrollRegion, &o, [this, rect](QString id, QRectF r) {
            events << QStringLiteral("scrollRegion:%1:%2").arg(id, rect(r));
        });
        QObject::connect(&o, &O::cancelled, &o, [this] { events << QStringLiteral("cancelled"); });
        QObject::connect(&o, &O::displayScaleChanged, &o, [this] { events << QStringLiteral("displayScaleChanged"); });
        QObject::connect(&o, &O::presentationFailed, &o,
                         [this](QString e) { events << QStringLiteral("presentationFailed:") + e; });
    }

    // Outcome and state signals only; hover notifications are left out.
    QStringList take() { return std::exchange(events, {}); }
};

inline QString regionText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace selectiontest

// GLIMMORA_TEST_MAIN on the offscreen screens that `json` describes.
#define GLIMMORA_SCREENS_TEST_MAIN(TestObject, json)                           \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        const selectiontest::OffscreenScreens screens(json);                   \
        glimmora::test::prepareTestProcess();                                  \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return glimmora::test::execTests(&tc, argc, argv);                     \
    }
