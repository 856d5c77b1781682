// The docked capture panel: where it docks with fresh and broken settings,
// how it slides out and back, what a drag of its handle decides, how its
// presentation errors and states show, its options menu, and how it looks.

#include "capture/capturepanel.h"
#include "support/literallabel.h"
#include "support/testsession.h"
#include "support/twoscreens.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// One recorded call to the presenter. The offset starts at -1, outside the 0 to 1 range of a real
// docking, so an entry that was not filled in cannot pass for the default of 0.5.
struct Presentation
{
    QScreen* screen = nullptr;
    PanelEdge edge = PanelEdge::Top;
    double offset = -1;
    QSize size;
};

// A panel whose presenter shows it and records where it was asked to go.
struct Docked
{
    // The presenter installed below keeps a pointer to this object, so a Docked has to stay where
    // it was built. The tests hold it as a local and do not move it.
    std::unique_ptr<CapturePanel> panel = std::make_unique<CapturePanel>();
    QList<Presentation> presentations;
    QString failure; // returned instead of showing, when set

    Docked()
    {
        // The contract with the panel: an empty string means the widget is on screen, other text
        // is the reason it is not. The panel turns that text into presentationError.
        panel->setPresenter([this](QWidget* widget, QScreen* screen, PanelEdge edge, double offset) {
            // Recorded before the failure check, so refused attempts count too and presented()
            // also works for a presenter that fails. The size is the one the panel had before
            // show().
            presentations.append({screen, edge, offset, widget->size()});
            if (!failure.isEmpty())
                return failure;
            widget->show();
            return QString();
        });
    }
    // Runs the event loop until at least count calls have been recorded since construction. The
    // number is cumulative: after the first docking, waiting for one further presentation takes
    // presented(2). Extra presentations do not make it fail, and 30 s is just the bound for one
    // that does not come.
    bool presented(int count = 1)
    {
        return QTest::qWaitFor([&] { return presentations.size() >= count; }, 30000);
    }
};

void clearSettings()
{
    // Removing the group name removes the keys below it as well, such as capturePanel/edge and
    // capturePanel/screen, so a panel built afterwards finds nothing stored.
    QSettings settings;
    settings.remove(QStringLiteral("capturePanel"));
    settings.sync();
}

// Found by object name, so renaming the animation in the panel makes this return null. The panel
// keeps ownership.
QVariantAnimation* reveal(CapturePanel& panel)
{
    return panel.findChild<QVariantAnimation*>(QStringLiteral("capturePanelRevealAnimation"));
}

void enter(CapturePanel& panel)
{
    // sendEvent() delivers at once, so the panel has handled the enter when this returns and
    // callers may check its state without running the event loop. The real pointer does not move.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&panel, &event);
}

void leave(CapturePanel& panel)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&panel, &event);
}

QToolButton* button(CapturePanel& panel, const char* name)
{
    // Null when no button has that name. The callers use the result unchecked, so a renamed button
    // crashes the test instead of failing a comparison.
    return panel.findChild<QToolButton*>(QLatin1String(name));
}

QScreen* screenNamed(const QString& name)
{
    // Screens are looked up by name because that is also what the panel stores. The result is null
    // for a name that is not connected.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

QString artifacts()
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/capturepanel");
    // mkpath() also succeeds when the directory already exists, so repeated runs overwrite the
    // earlier pictures. The results of save() are not checked, so the pictures themselves decide
    // no test.
    QDir().mkpath(directory);
    return directory;
}

QPalette darkPalette()
{
    // Three roles are set and the rest stay as the default palette has them. looks() expects dark
    // card and button colours that are none of these three, while for the light scheme it reads
    // Base and Window back from lightPalette().
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#20242b")));
    palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#e8edf4")));
    palette.setColor(QPalette::Base, QColor(QStringLiteral("#15181d")));
    return palette;
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#eff0f1")));
    palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#232629")));
    palette.setColor(QPalette::Base, QColor(QStringLiteral("#fcfcfc")));
    return palette;
}

} // namespace

// Qt Test calls the private slots, once for each row where a _data slot exists. The class has no
// members: what could carry over from one test to the next is the stored settings, and each test
// builds its own panel after they were cleared.
class CapturePanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and also before each data row, so an edge or screen saved by
    // one drag does not decide where the next panel docks.
    void init() { clearSettings(); }

    void freshSettingsDockAtTheTopCentre()
    {
        Docked docked;
        QVERIFY(!docked.panel->isVisible()); // nothing is shown before the presenter runs
        // The first presentation comes from the event loop and not from setPresenter(), which is
        // why the panel is still hidden above and a wait is needed here.
        QVERIFY(docked.presented());
        const Presentation first = docked.presentations.first();
        QCOMPARE(first.screen, QGuiApplication::primaryScreen());
        QCOMPARE(first.edge, PanelEdge::Top);
        QCOMPARE(first.offset, 0.5);
        QCOMPARE(first.size, QSize(80, 10));
        QVERIFY(docked.panel->isOperational());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Half the strip's width of 80 is taken off the middle of the available area. In an area
        // 1600 wide that starts at 0, the strip's left side is at 800 - 40 = 760.
        QCOMPARE(docked.panel->dockRectangle(), QRect(area.left() + area.width() / 2 - 40, area.top(), 80, 10));
        QCOMPARE(docked.panel->objectName(), QStringLiteral("capturePanel"));
        QCOMPARE(docked.panel->windowTitle(), QStringLiteral("Glimmora Aufnahmepanel"));
    }

    void brokenSettings_data()
    {
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("edge");
        QTest::addColumn<QVariant>("offset");
        QTest::addColumn<QVariant>("screen");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("usedEdge");
        QTest::addColumn<double>("usedOffset");
        QTest::addColumn<QString>("usedScreen");
        // An invalid variant means the key is not written at all, so each row stores just the
        // entries it is about and leaves the others to their defaults.
        const QVariant none;
        QTest::newRow("edge 7") << none << QVariant(7) << none << none << true << 0 << 0.5 << QStringLiteral("Left");
        // An offset out of range is replaced by the default 0.5 and not clamped to 1.0, so a
        // broken value does not push the panel into a corner.
        QTest::newRow("offset 1.5") << none << none << QVariant(1.5) << none << true << 0 << 0.5 << QStringLiteral("Left");
        // Settings kept in a text file give numbers back as strings, so "0.25" has to count as a
        // valid offset and must not fall back to 0.5.
        QTest::newRow("offset as text") << none << QVariant(2) << QVariant(QStringLiteral("0.25")) << none << true << 2
                                        << 0.25 << QStringLiteral("Left");
        // A missing screen replaces the screen alone. Edge 1 and offset 0.2 still apply on the
        // screen used instead.
        QTest::newRow("screen no longer connected") << none << QVariant(1) << QVariant(0.2)
                                                    << QVariant(QStringLiteral("HDMI-9")) << true << 1 << 0.2
                                                    << QStringLiteral("Left");
        QTest::newRow("screen name too long") << none << none << none << QVariant(QString(300, QLatin1Char('x')))
                                              << true << 0 << 0.5 << QStringLiteral("Left");
        QTest::newRow("stored screen") << none << QVariant(3) << none << QVariant(QStringLiteral("Right")) << true << 3
                                       << 0.5 << QStringLiteral("Right");
        // Text that is no boolean leaves the panel enabled; it takes a readable false, as in the
        // next row, to keep it away.
        QTest::newRow("enabled neither true nor false") << QVariant(QStringLiteral("maybe")) << none << none << none
                                                        << true << 0 << 0.5 << QStringLiteral("Left");
        // The test returns early for this row, so the edge, offset and screen expected here are
        // not compared.
        QTest::newRow("disabled") << QVariant(QStringLiteral("false")) << none << none << none << false << 0 << 0.5
                                  << QString();
    }
    void brokenSettings()
    {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, edge);
        QFETCH(QVariant, offset);
        QFETCH(QVariant, screen);
        QFETCH(bool, shown);
        QFETCH(int, usedEdge);
        QFETCH(double, usedOffset);
        QFETCH(QString, usedScreen);
        {
            // The block ends the QSettings object before the panel is built, so the panel starts
            // from the complete set of entries.
            QSettings settings;
            const std::pair<const char*, QVariant> entries[] = {{"capturePanel/enabled", enabled},
                                                                {"capturePanel/edge", edge},
                                                                {"capturePanel/offset", offset},
                                                                {"capturePanel/screen", screen}};
            for (const auto& [key, value] : entries) {
                if (value.isValid())
                    settings.setValue(QLatin1String(key), value);
            }
        }
        Docked docked;
        if (!shown) {
            // That something does not happen can be shown just by giving it time. The first
            // presentation needs no more than the event loop, which runs during these 30 ms.
            QTest::qWait(30);
            QVERIFY(docked.presentations.isEmpty());
            QVERIFY(!docked.panel->isVisible());
            return;
        }
        QVERIFY(docked.presented());
        QCOMPARE(int(docked.presentations.first().edge), usedEdge);
        QCOMPARE(docked.presentations.first().offset, usedOffset);
        QCOMPARE(docked.presentations.first().screen->name(), usedScreen);
        // What is stored is left alone.
        if (screen.isValid())
            QCOMPARE(QSettings().value(QStringLiteral("capturePanel/screen")), screen);
    }

    // The card slides out over 180 ms, back 350 ms after the pointer left,
    // and out again from wherever it was.
    void revealTiming()
    {
        Docked docked;
        QVERIFY(docked.presented());
        CapturePanel& panel = *docked.panel;
        QVariantAnimation* animation = reveal(panel);
        enter(panel);
        // isExpanded() tells where the card is heading, not how far it has got: it is already true
        // while the animation has just begun. revealProgress() gives the actual position.
        QVERIFY(panel.isExpanded());
        QCOMPARE(animation->duration(), 180);
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QVERIFY(QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Stopped; }, 30000));
        QCOMPARE(panel.revealProgress(), 1.0);
        QVERIFY(panel.width() >= 276 && panel.height() >= 200);

        leave(panel);
        auto* collapse = panel.findChild<QTimer*>(QStringLiteral("capturePanelCollapseTimer"));
        // The leave arms the timer and does not fold the card itself. An enter that comes within
        // the 350 ms can therefore still keep it out.
        QVERIFY(collapse->isActive());
        QCOMPARE(collapse->interval(), 350);
        // The animation had stopped with the card fully out, so seeing it run again means that the
        // collapse timer fired and the way back has begun.
        QVERIFY(QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Running; }, 30000));
        QVERIFY(!panel.isExpanded());

        // Caught at a quarter of the way out.
        Q_EMIT animation->valueChanged(0.25);
        // The panel takes its progress from the animation's valueChanged, so emitting it by hand
        // puts the card at an exact place. No event loop runs from here to the last check, so the
        // real animation cannot overwrite the 0.25.
        QCOMPARE(panel.revealProgress(), 0.25);
        enter(panel);
        // The duration shrinks with the distance left, which keeps the speed the same: 180 ms * (1
        // - 0.25) = 135 ms. Starting at 0 with the full 180 ms would make the card jump.
        QCOMPARE(animation->duration(), 135);
        QCOMPARE(animation->startValue().toDouble(), 0.25);
        QCOMPARE(animation->endValue().toDouble(), 1.0);
    }

    // No collapse while a notification shows or the menu is open.
    void staysOutWhileBusyWithTheUser()
    {
        Docked docked;
        QVERIFY(docked.presented());
        CapturePanel& panel = *docked.panel;
        // No pointer has entered at this point; the notification alone brings the card out.
        panel.showNotification(QStringLiteral("Farbe kopiert."));
        QVERIFY(panel.isExpanded());
        leave(panel);
        auto* collapse = panel.findChild<QTimer*>(QStringLiteral("capturePanelCollapseTimer"));
        // In revealTiming() the same leave starts this timer. Here the notification holds it back,
        // or the text would slide away while it is being read.
        QVERIFY(!collapse->isActive());

        // Suspended or disabled panels show no notification.
        CapturePanel suspended;
        // This panel has no presenter and is suspended before the call, so the request has to be
        // dropped by the panel's own state.
        suspended.setSuspended(true);
        suspended.showNotification(QStringLiteral("x"));
        QVERIFY(!suspended.isExpanded());
    }

    // A tool started from the panel hides it under the pointer; on Wayland
    // the compositor's leave for the gone surface never reaches Qt, which
    // then still counts the pointer over the panel. Back on screen, the
    // tool's notification opens the panel, and it folds when that is over.
    void foldsAfterTheNotificationOfAToolStartedFromIt()
    {
        Docked docked;
        QVERIFY(docked.presented());
        CapturePanel& panel = *docked.panel;
        enter(panel);
        panel.setAttribute(Qt::WA_UnderMouse); // as Qt has it after the real enter
        QVERIFY(panel.isExpanded());
        panel.setSuspended(true);
        QVERIFY(!panel.isVisible());
        panel.setSuspended(false);
        // Coming back goes through the presenter again and not through a bare show(), so the panel
        // is docked anew. The count is 2 because the first docking is still in the list.
        QVERIFY(docked.presented(2));
        QVERIFY(panel.isVisible());
        QVERIFY(panel.underMouse()); // the lost leave
        panel.showNotification(QStringLiteral("Farbe #102030 in die Zwischenablage kopiert."));
        QVERIFY(panel.isExpanded());
        // The notification's 2.4 s and the fold's 350 ms; the bound is for
        // a panel that never folds.
        QVERIFY(QTest::qWaitFor([&] { return !panel.isExpanded(); }, 20000));

        // A pointer that is over it again keeps it open.
        enter(panel);
        // An enter has reached the panel since it came back, which is the difference from the
        // first half. underMouse() cannot tell the two apart: it was true there as well, and the
        // panel had to fold.
        panel.showNotification(QStringLiteral("Farbe kopiert."));
        auto* notification = panel.findChild<QLabel*>(QStringLiteral("capturePanelNotification"));
        QVERIFY(QTest::qWaitFor([&] { return !notification->isVisible(); }, 20000));
        auto* collapse = panel.findChild<QTimer*>(QStringLiteral("capturePanelCollapseTimer"));
        // Checked right after the label went away, the moment at which the first half would start
        // its fold.
        QVERIFY(!collapse->isActive());
        QVERIFY(panel.isExpanded());
    }

    // A helper's or tool's message is shown as the text it is, never as
    // markup (no bold type, no image loaded from a path it names).
    void notificationShowsOutsideTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold and an image") << QStringLiteral("<b>x</b><img src='file:///etc/hostname'>");
        QTest::newRow("a link") << QStringLiteral("Fehler: <a href='https://example.org/'>hier</a>");
        // If the label decoded this, the user would read <b> where the sender wrote the entity.
        QTest::newRow("entities") << QStringLiteral("&lt;b&gt; &amp; <i>kursiv</i>");
    }
    void notificationShowsOutsideTextAsItIs()
    {
        QFETCH(QString, text);
        Docked docked;
        QVERIFY(docked.presented());
        CapturePanel& panel = *docked.panel;
        panel.showNotification(text);
        auto* notification = panel.findChild<QLabel*>(QStringLiteral("capturePanelNotification"));
        QVERIFY(notification);
        QVERIFY(notification->isVisible());
        // The string must arrive unescaped, which rules out escaping as the way to get literal
        // display. This comparison is not enough alone, since QLabel returns the same text() when
        // it renders it as rich text; hence the next check.
        QCOMPARE(notification->text(), text);
        QVERIFY(showsLiterally(*notification));
    }

    void dragDecisions_data()
    {
        QTest::addColumn<QPoint>("release");    // desktop coordinates
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QString>("screen");
        // The release here is a distance from the press point and not a desktop position. Two
        // pixels count as a click that wobbled, so edge and screen are not compared with the row.
        QTest::newRow("2 pixels: nothing changes") << QPoint(2, 0) << false << 0 << QString();
        QTest::newRow("left half, near the vertical centre") << QPoint(200, 380) << true << 2 << QStringLiteral("Left");
        // With 300 pixels to both edges the tie goes to the top edge, number 0. The row above is
        // nearer to the left, 200 against 380, and gives edge 2.
        QTest::newRow("as far from the top as from the left") << QPoint(300, 300) << true << 0 << QStringLiteral("Left");
        QTest::newRow("right edge of the other screen") << QPoint(3150, 500) << true << 3 << QStringLiteral("Right");
    }
    void dragDecisions()
    {
        QFETCH(QPoint, release);
        QFETCH(bool, moved);
        QFETCH(int, edge);
        QFETCH(QString, screen);
        Docked docked;
        QVERIFY(docked.presented());
        CapturePanel& panel = *docked.panel;
        enter(panel);
        // The drag has to start from the finished card. While it still slides, the handle's place
        // and the panel's size keep changing and the point computed below would be off.
        QVERIFY(QTest::qWaitFor([&] { return reveal(panel)->state() == QAbstractAnimation::Stopped; }, 30000));
        QVERIFY(docked.presented(2)); // the card was presented at its size
        const QRect dock = panel.dockRectangle();
        QCOMPARE(dock.size(), panel.size());

        QToolButton* handle = button(panel, "capturePanelHandle");
        const QPoint pressLocal(10, 10);
        // The presenter of these tests shows the widget but does not move it, so the window's real
        // position says nothing. The desktop point is built from dockRectangle(), where the panel
        // believes it is.
        const QPoint pressDesktop = handle->mapTo(&panel, pressLocal) + dock.topLeft();
        QTest::mousePress(handle, Qt::LeftButton, {}, pressLocal);
        // Releases are given relative to the press point for the short drag.
        const QPoint target = moved ? release : pressDesktop + release;
        // The release is given in the handle's coordinates and may lie far outside it. With a
        // press at desktop (800, 20) and a target of (200, 380), it is (10, 10) + (-600, 360) =
        // (-590, 370). No move event is sent, so press and release have to be enough for the
        // decision.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, pressLocal + (target - pressDesktop));
        if (!moved) {
            QCOMPARE(panel.edge(), PanelEdge::Top);
            QCOMPARE(panel.offset(), 0.5);
            // An empty name stands for the primary screen. A drag too short to count must not pin
            // the panel to the screen it happens to be on.
            QCOMPARE(panel.screenName(), QString());
            return;
        }
        QCOMPARE(int(panel.edge()), edge);
        QCOMPARE(panel.screenName(), screen);
        const QRect g = screenNamed(screen)->geometry();
        // The grab point keeps its place relative to the panel's centre.
        const QPointF grab = QPointF(pressDesktop) - (QPointF(dock.topLeft()) + QPointF(dock.width() / 2.0, dock.height() / 2.0));
        // The offset is the place of the panel's centre along its edge: across the width for edges
        // 0 and 1, down the height for 2 and 3. Released at y = 380 with the grab 80 above the
        // centre, on a screen 1000 high that starts at 0, it is (380 + 80) / 1000 = 0.46.
        const double expected = edge < 2 ? (target.x() - grab.x() - g.left()) / g.width()
                                         : (target.y() - grab.y() - g.top()) / g.height();
        // Near a corner the centre can come out beyond the screen, so the expected value is held
        // to 0 to 1 as the stored offset has to be.
        QCOMPARE(panel.offset(), std::clamp(expected, 0.0, 1.0));
        // Read through a new QSettings object: the drop itself saves the place, without a further
        // call.
        QCOMPARE(QSettings().value(QStringLiteral("capturePanel/edge")).toInt(), edge);
        QCOMPARE(QSettings().value(QStringLiteral("capturePanel/screen")).toString(), screen);
    }

    void oneErrorPerText()
    {
        Docked docked;
        docked.failure = QStringLiteral("Layer-Shell fehlt.");
        QSignalSpy errors(docked.panel.get(), &CapturePanel::presentationError);
        QSignalSpy operational(docked.panel.get(), &CapturePanel::operationalChanged);
        QVERIFY(docked.presented());
        // A second attempt that fails with the same text. The panel tries again but stays quiet,
        // so repeated attempts do not flood the user with one message.
        docked.panel->showDocked();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Layer-Shell fehlt."));
        // The panel was not operational before the failures either, so there was no change to
        // announce.
        QVERIFY(operational.isEmpty());
        docked.failure.clear();
        docked.panel->showDocked();
        // The success is announced and also clears the remembered error text, which is why the
        // same failure is reported once more below.
        QCOMPARE(operational.size(), 1);
        docked.failure = QStringLiteral("Layer-Shell fehlt.");
        docked.panel->showDocked();
        QCOMPARE(errors.size(), 2); // reported again after a success
        QCOMPARE(operational.size(), 2);
        QVERIFY(!docked.panel->isOperational());

        CapturePanel bare; // no presenter installed
        QSignalSpy bareErrors(&bare, &CapturePanel::presentationError);
        bare.showDocked();
        // Without a presenter showDocked() reports the error before it returns, so no wait is
        // needed.
        QCOMPARE(bareErrors.first().at(0).toString(),
                 QStringLiteral("Das Aufnahmepanel wird auf dieser Plattform nicht unterstützt."));
    }

    void busyKeepsToolsDisabled()
    {
        CapturePanel panel;
        QToolButton* colour = button(panel, "capturePanelColorPick");
        QToolButton* measure = button(panel, "capturePanelMeasure");
        QToolButton* capture = button(panel, "capturePanelCapture");
        QToolButton* editor = button(panel, "capturePanelEditor");
        // Colour picking and measuring start out unavailable until someone reports them as
        // available. Capture has no such condition, as buttonsAsk() relies on.
        QVERIFY(!colour->isEnabled() && !measure->isEnabled());
        panel.setBusy(true);
        // Availability may be reported while a capture is running. It has to be remembered without
        // enabling the buttons yet.
        panel.setColorPickAvailable(true);
        panel.setToolsAvailable(true);
        QVERIFY(!colour->isEnabled());
        QVERIFY(!measure->isEnabled());
        QVERIFY(!capture->isEnabled());
        QVERIFY(editor->isEnabled());
        // The tooltip follows availability and not the busy state, so a short wait is not
        // described as a missing feature.
        QCOMPARE(colour->toolTip(), QStringLiteral("Farbe kopieren"));
        panel.setBusy(false);
        // The availability reported during the busy time takes effect now, without being set
        // again.
        QVERIFY(colour->isEnabled() && measure->isEnabled() && capture->isEnabled());
        panel.setColorPickAvailable(false);
        QVERIFY(!colour->isEnabled());
        QCOMPARE(colour->toolTip(), QStringLiteral("Farbauswahl ist auf dieser Sitzung nicht verfügbar."));
    }

    void buttonsAsk()
    {
        CapturePanel panel;
        QSignalSpy capture(&panel, &CapturePanel::captureRequested);
        QSignalSpy editor(&panel, &CapturePanel::editorRequested);
        // click() does nothing on a disabled button, so the signal also shows that capture is
        // enabled on a fresh panel. The panel need not be on screen for this.
        button(panel, "capturePanelCapture")->click();
        button(panel, "capturePanelEditor")->click();
        QCOMPARE(capture.size(), 1);
        QCOMPARE(editor.size(), 1);
    }

    void menuWithADisconnectedScreen()
    {
        // Stored before Docked builds the panel, so the panel starts with a screen that is not
        // there and falls back to a connected one.
        QSettings().setValue(QStringLiteral("capturePanel/screen"), QStringLiteral("HDMI-9"));
        Docked docked;
        QVERIFY(docked.presented());
        QToolButton* options = button(*docked.panel, "capturePanelOptions");
        options->click();
        auto* menu = docked.panel->findChild<QMenu*>(QStringLiteral("capturePanelMenu"));
        QVERIFY(menu);
        QMenu* monitors = nullptr;
        QStringList top;
        for (QAction* action : menu->actions()) {
            top.append(action->text());
            if (action->menu() && action->text() == QStringLiteral("Monitor"))
                monitors = action->menu();
        }
        // The empty string is the separator, which is an action without text.
        QCOMPARE(top, (QStringList{"Bildschirmrand", "Monitor", QString(), "Aufnahmepanel ausblenden", "Glimmora beenden"}));
        QVERIFY(monitors);
        const QList<QAction*> entries = monitors->actions();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Primärer Bildschirm"));
        // The check mark shows the stored choice and not the screen in use. The panel stands on a
        // fallback screen, yet none of the connected entries is marked.
        QVERIFY(!entries.at(0)->isChecked());
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Left"));
        QCOMPARE(entries.at(2)->text(), QStringLiteral("Right"));
        QVERIFY(!entries.at(1)->isChecked() && !entries.at(2)->isChecked());
        QCOMPARE(entries.at(3)->text(), QStringLiteral("HDMI-9 (derzeit nicht verbunden)"));
        QVERIFY(entries.at(3)->isChecked());
        // Checked but disabled: the user sees what is stored, but cannot pick a screen that is not
        // connected.
        QVERIFY(!entries.at(3)->isEnabled());

        // Choosing an edge keeps offset and screen; the button closes the menu again.
        QMenu* edges = menu->actions().at(0)->menu();
        edges->actions().at(1)->trigger();
        QCOMPARE(docked.panel->edge(), PanelEdge::Bottom);
        // Choosing an edge must not swap the stored screen for the fallback one, or the panel
        // would not return when that screen is connected again.
        QCOMPARE(docked.panel->screenName(), QStringLiteral("HDMI-9"));
        options->click();
        // findChild() also finds hidden menus, so the menu has to be deleted and not just closed.
        // The wait lets a deletion that goes through the event loop happen.
        QVERIFY(QTest::qWaitFor([&] { return !docked.panel->findChild<QMenu*>(QStringLiteral("capturePanelMenu")); }, 30000));
    }

    void blackboxEntryOnlyWhileActive()
    {
        for (const bool active : {false, true}) {
            Docked docked;
            QVERIFY(docked.presented());
            // Set before the menu is opened, so the entry is expected in a menu built after the
            // state is known. Each pass has its own panel, so nothing is left over from the
            // inactive one.
            docked.panel->setBlackboxActive(active);
            QSignalSpy stop(docked.panel.get(), &CapturePanel::stopBlackboxRequested);
            button(*docked.panel, "capturePanelOptions")->click();
            auto* menu = docked.panel->findChild<QMenu*>(QStringLiteral("capturePanelMenu"));
            QAction* entry = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("Blackbox stoppen"))
                    entry = action;
            }
            // Checks both directions: the entry is missing while inactive and present while
            // active.
            QCOMPARE(entry != nullptr, active);
            if (entry) {
                entry->trigger();
                QCOMPARE(stop.size(), 1);
            }
            QCOMPARE(button(*docked.panel, "capturePanelOptions")->toolTip(),
                     active ? QStringLiteral("Panel-Optionen · Blackbox aktiv") : QStringLiteral("Panel-Optionen"));
            menu->close();
        }
    }

    void hidingForGood()
    {
        Docked docked;
        QVERIFY(docked.presented());
        QSignalSpy enabled(docked.panel.get(), &CapturePanel::enabledChanged);
        QSignalSpy operational(docked.panel.get(), &CapturePanel::operationalChanged);
        docked.panel->setPanelEnabled(false);
        QVERIFY(!docked.panel->isVisible());
        QCOMPARE(enabled.size(), 1);
        // Looks at the last signal and does not count them, so what matters is that the panel ends
        // up reported as not operational.
        QCOMPARE(operational.last().at(0).toBool(), false);
        QCOMPARE(QSettings().value(QStringLiteral("capturePanel/enabled")).toBool(), false);
        docked.panel->setPanelEnabled(true);
        // No wait here: enabling presents the panel before it returns, unlike the first docking
        // after construction.
        QVERIFY(docked.panel->isVisible());
    }

    // The strip, the card and the menu, light and dark: saved to look at,
    // and their key pixels checked.
    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void looks()
    {
        QFETCH(bool, dark);
        const QString tag = dark ? QStringLiteral("dark") : QStringLiteral("light");
        Docked docked;
        CapturePanel& panel = *docked.panel;
        // The first presentation is still waiting in the event loop, so the panel has its palette
        // before the strip is shown.
        panel.setPalette(dark ? darkPalette() : lightPalette());
        QVERIFY(docked.presented());
        QCoreApplication::processEvents();


        const QImage strip = panel.grab().toImage();
        strip.save(artifacts() + QStringLiteral("/strip-%1.png").arg(tag));
        // The image is in device pixels, so it is divided by the pixel ratio before being compared
        // with the logical size.
        QCOMPARE(strip.size() / strip.devicePixelRatio(), QSize(80, 10));
        QCOMPARE(strip.pixelColor(10, 5), QColor(QStringLiteral("#e53349"))); // red in both schemes
        // (40, 5) is the middle of the 80 by 10 strip. The red point above lies 30 pixels to its
        // left, beyond the end of the grip.
        QCOMPARE(strip.pixelColor(40, 5), QColor(Qt::white));                // the grip line

        enter(panel);
        QVERIFY(QTest::qWaitFor([&] { return reveal(panel)->state() == QAbstractAnimation::Stopped; }, 30000));
        const QImage card = panel.grab().toImage();
        card.save(artifacts() + QStringLiteral("/card-%1.png").arg(tag));
        const QColor background = dark ? QColor(QStringLiteral("#191d25")) : lightPalette().color(QPalette::Base);
        // Six pixels from the bottom edge, in the margin where the card's own background shows.
        QCOMPARE(card.pixelColor(card.width() / 2, card.height() - 6), background);
        QToolButton* capture = button(panel, "capturePanelCapture");
        const QPoint inCapture = capture->mapTo(&panel, QPoint(capture->width() / 2, 12));
        QCOMPARE(card.pixelColor(inCapture), QColor(QStringLiteral("#e53349")));
        // The tool buttons wear the scheme's colours.
        QToolButton* editor = button(panel, "capturePanelEditor");
        const QPoint inEditor = editor->mapTo(&panel, QPoint(editor->width() / 2, 3));
        QCOMPARE(card.pixelColor(inEditor), dark ? QColor(QStringLiteral("#272e38")) : lightPalette().color(QPalette::Window));

        // Disabled directly and not through setBusy(), so the other buttons keep their look.
        // grab() paints the widget anew, and no wait is needed for the changed colour.
        capture->setEnabled(false);
        const QImage disabled = panel.grab().toImage();
        // The enabled red is the same in both schemes, but the disabled one is not: it is paler on
        // the light card and darker on the dark one.
        QCOMPARE(disabled.pixelColor(inCapture), QColor(dark ? QStringLiteral("#87535d") : QStringLiteral("#efd2d6")));

        button(panel, "capturePanelOptions")->click();
        auto* menu = panel.findChild<QMenu*>(QStringLiteral("capturePanelMenu"));
        QVERIFY(menu);
        menu->grab().save(artifacts() + QStringLiteral("/menu-%1.png").arg(tag));
        menu->close();
    }

    void verticalStripHasAVerticalGrip()
    {
        // Edge 2 is the left one, where the strip stands upright and its 80 by 10 becomes 10 by
        // 80.
        QSettings().setValue(QStringLiteral("capturePanel/edge"), 2);
        Docked docked;
        QVERIFY(docked.presented());
        const QImage strip = docked.panel->grab().toImage();
        QCOMPARE(strip.size(), QSize(10, 80));
        QCOMPARE(strip.pixelColor(5, 40), QColor(Qt::white));
        // Twenty pixels below the centre the strip is red again, so the grip is a short line and
        // does not run the full length.
        QCOMPARE(strip.pixelColor(5, 60), QColor(QStringLiteral("#e53349")));
    }

    void icons()
    {
        for (const int kind : {0, 1, 3, 4, 5, 6, 7, 8}) {
            const QPixmap pixmap = CapturePanel::buttonPixmap(kind, Qt::black);
            QCOMPARE(pixmap.size(), QSize(96, 96));
            // 96 pixels at a ratio of 3 make an icon of 32 logical units, the canvas the drawing
            // coordinates refer to.
            QCOMPARE(pixmap.devicePixelRatio(), 3.0);
            const QImage image = pixmap.toImage();
            bool drawn = false;
            // Both loops stop at the first pixel that is not fully transparent. A kind without a
            // drawing leaves the pixmap empty and fails with its number as the message.
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 0;
            QVERIFY2(drawn, qPrintable(QString::number(kind)));
            pixmap.save(artifacts() + QStringLiteral("/icon-%1.png").arg(kind));
        }
        // The editor's left side runs along x = 4 of the 32-unit canvas.
        const QIcon icon = CapturePanel::buttonIcon(1, Qt::black, Qt::gray);
        // At three pixels to the unit, x = 4 becomes 12, and y = 48 is unit 16, halfway down the
        // side.
        QCOMPARE(icon.pixmap(QSize(96, 96), QIcon::Normal).toImage().pixelColor(12, 48), QColor(Qt::black));
        // The disabled picture must use the second colour given. Without a pixmap of its own for
        // that mode, QIcon would derive a greyed one from the normal picture.
        QCOMPARE(icon.pixmap(QSize(96, 96), QIcon::Disabled).toImage().pixelColor(12, 48), QColor(Qt::gray));
    }
};

// The tests look for screens named Left and Right, so they need this two-screen start. The moc
// output follows because the Q_OBJECT class is defined in a .cpp file.
GLIMMORA_TWO_SCREEN_TEST_MAIN(CapturePanelTest)
#include "tst_capturepanel.moc"
