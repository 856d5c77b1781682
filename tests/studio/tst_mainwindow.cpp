// The editor window as it is built and wired: its fresh state, its menus,
// toolbars and properties dock, and the small reactions of its wiring.

#include "canvas/editorview_p.h"
#include "editorfixture.h"
#include "studio/mainwindow_video_p.h"
#include "support/testsession.h"

#include "app/settingskeys.h"
#include "ocr/ocrservice.h"

#include <QAction>
#include <QActionGroup>
#include <QPushButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QRegularExpression>
#include <QUndoStack>
#include <QUuid>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Flattens a menu into one string per entry, in order and with "|" for a separator, so that a
// single comparison covers texts, order and grouping. A submenu appears as its title only. The
// menu is dereferenced unchecked, so a caller's findChild has to succeed.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? u"|"_s : action->text());
    return texts;
}

// The fill matters because a QImage built from a size starts with uninitialised pixels. RGB32 has
// no alpha, so the picture is opaque.
QImage testImage(QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

// The tests build their window on a FakeCaptureService declared before it. Locals are destroyed in
// reverse order, so the service outlives the window, which still reaches into it while it is being
// destroyed (it takes back its recording predicate and cancels an open request). Keep that order
// when adding a test.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. Settings
    // written by one row, such as a stored capture delay, would otherwise change the defaults of
    // the next window.
    void init()
    {
        QSettings().clear();
    }

    void freshWindow()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);

        QCOMPARE(window->objectName(), u"GlimmoraEditor"_s);
        // The editor's own size, bounded by the free area of the screen.
        const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
        // boundedTo takes the smaller value per dimension: a free area of 1920 x 1040 leaves 1280
        // x 850, one of 1280 x 720 gives 1280 x 720.
        QCOMPARE(window->size(), QSize(1280, 850).boundedTo(free));
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        // windowTitle() returns the raw text. Qt replaces the [*] with an asterisk on screen only
        // while the window is marked as modified.
        QCOMPARE(window->windowTitle(), u"Unbenannt[*] – Glimmora"_s);
        QCOMPARE(window->statusBar()->currentMessage(), u"Bild öffnen oder eine neue Aufnahme starten."_s);

        // The select tool is on, and only it.
        QStringList checked;
        for (QAction* action : control<QActionGroup>(*window, u"toolGroup"_s)->actions()) {
            if (action->isChecked())
                checked << action->text();
        }
        QCOMPARE(checked, QStringList{u"Auswählen"_s});
        QCOMPARE(imageCanvas(*window)->tool(), EditorView::Tool::select);

        QVERIFY(!control<QAction>(*window, u"cancelCaptureAction"_s)->isEnabled());
        QVERIFY(!control<QAction>(*window, u"cancelCaptureAction"_s)->isVisible());
        QCOMPARE(control<QComboBox>(*window, u"captureDelay"_s)->currentText(), u"Sofort"_s);
        QCOMPARE(control<QComboBox>(*window, u"captureTarget"_s)->currentText(), u"Fenster / Bereich"_s);
        // The item's data carries the enum value as an int, apart from the translated label, so
        // both are checked.
        QCOMPARE(control<QComboBox>(*window, u"captureTarget"_s)->currentData().toInt(),
                 int(CaptureTarget::WindowOrRegion));
        QCOMPARE(documentInfo(*window)->text(), u"Kein Bild"_s);

        // Nothing that needs an image works without one.
        for (QAction* action : imageCommands(*window))
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        QVERIFY(!control<QAction>(*window, u"shareAction"_s)->isEnabled());
        // Here the action exists and is merely hidden, so it is looked up first and then asked for
        // its visibility.
        QVERIFY(!control<QAction>(*window, u"saveImageToArchiveAction"_s)->isVisible());

        // The file menu ends with a separator and "Beenden", though
        // "Aktuelles Bild verwerfen" and "Einstellungen …" were made after it.
        // The video editor's archive command joins the menu with the editor,
        // on its first use.
        ensureVideoEditor(*window);
        // The whole list is compared, so adding, moving or renaming a command anywhere in this
        // menu means changing the expectation here as well.
        QCOMPARE(menuTexts(window->findChild<QMenu*>(u"fileMenu"_s)),
                 (QStringList{u"Öffnen …"_s, u"Video öffnen …"_s, u"Bearbeitbares Video im Archiv speichern"_s, u"Im Archiv speichern"_s, u"|"_s,
                              u"Projekt öffnen …"_s, u"Projekt speichern"_s, u"Projekt speichern unter …"_s, u"|"_s,
                              u"Bild speichern …"_s, u"Teilen"_s, u"Tags bearbeiten …"_s, u"Zuletzt geöffnet"_s,
                              u"Testbild"_s, u"|"_s, u"Aktuelles Bild verwerfen"_s, u"Einstellungen …"_s, u"|"_s,
                              u"Beenden"_s}));
        QCOMPARE(menuTexts(window->findChild<QMenu*>(u"helpMenu"_s)),
                 (QStringList{u"Support FAQ"_s, u"Dein Account"_s, u"Auf Updates prüfen"_s, u"|"_s,
                              u"Über Glimmora"_s}));
        QCOMPARE(window->menuBar()->objectName(), u"editorMenuBar"_s);
        QVERIFY(!window->menuBar()->isNativeMenuBar());

        // The capture toolbar in its studio order: the split capture button
        // first, the outlined cluster last; three concealment tools are
        // reached only through the menu of "Verpixeln".
        QStringList capture;
        for (QAction* action : window->findChild<QToolBar*>(u"captureToolbar"_s)->actions())
            capture << (action->isSeparator() ? u"|"_s : action->text());
        // The QString() entries are actions without a text, as QToolBar creates them for embedded
        // widgets. The comparison fixes their positions but says nothing about the widgets they
        // hold.
        QCOMPARE(capture, (QStringList{QString(), u"Abbrechen"_s, u"|"_s, u"Öffnen …"_s, u"|"_s,
                                       u"Bild speichern …"_s, u"Bild kopieren"_s, u"Bild aus Zwischenablage öffnen"_s,
                                       u"|"_s, u"Rückgängig"_s, u"Wiederholen"_s, QString(), QString()}));
        QStringList tools;
        for (QAction* action : window->findChild<QToolBar*>(u"toolsToolbar"_s)->actions())
            tools << action->text();
        // Absence is tested by text, which a renamed action would pass unnoticed. The menu
        // comparison below demands the same three texts and so catches the renaming.
        for (const QString& hidden : {u"Schwärzen"_s, u"Blur"_s, u"Blur (smooth)"_s})
            QVERIFY2(!tools.contains(hidden), qPrintable(hidden));
        QCOMPARE(menuTexts(window->findChild<QMenu*>(u"concealmentMenu"_s)),
                 (QStringList{u"Verpixeln"_s, u"Blur"_s, u"Blur (smooth)"_s, u"Schwärzen"_s}));
        auto* concealment = window->findChild<QToolButton*>(u"concealmentToolButton"_s);
        QVERIFY(concealment);
        // The default action is what a plain click on the button triggers; the other tools need
        // the menu to be opened.
        QCOMPARE(concealment->defaultAction()->text(), u"Verpixeln"_s);
        auto* arrow = window->findChild<QToolButton*>(u"arrowToolButton"_s);
        QVERIFY(arrow && arrow->menu() == window->findChild<QMenu*>(u"arrowStyleMenu"_s));
        QVERIFY(window->findChild<QToolButton*>(u"imageInsertionButton"_s));
        QVERIFY(window->findChild<QToolButton*>(u"backgroundToolButton"_s));
        // Toolbar buttons carry their action's text for screen readers.
        QCOMPARE(arrow->accessibleName(), u"Pfeil"_s);
    }

    // Two archive commands behave differently in a window made this way: captureArchiveAction is
    // not created at all, while saveImageToArchiveAction is there but, as freshWindow checks, not
    // visible. Code that looks up the first one has to expect null.
    void archiveCommandOnlyWithArchive()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        QVERIFY(!window->findChild<QAction*>(u"captureArchiveAction"_s));
        QVERIFY(window->findChild<QAction*>(u"saveImageToArchiveAction"_s));
    }

    void propertiesDock()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        auto* dock = window->findChild<QDockWidget*>(u"propertiesDock"_s);
        QVERIFY(dock);
        // The studio layout seats the dock in the media sidebar, fixed.
        QCOMPARE(dock->features(), QDockWidget::NoDockWidgetFeatures);
        QVERIFY(window->findChild<QWidget*>(u"mediaSidebar"_s)->isAncestorOf(dock));

        auto* scroll = dock->findChild<QScrollArea*>(u"propertiesScroll"_s);
        QVERIFY(scroll);
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // The 28 rows in order, by the object names that other code finds
        // them by (rows without a name are found through their control).
        const QStringList names{u"objectLayerControls"_s, u"objectCenterControls"_s, u"arrowStyleControls"_s,
                                u"doubleHeadedArrow"_s, u"shapeAppearance"_s, u"shapeColorButtons"_s,
                                u"stepAppearance"_s, u"stepDiameter"_s, u"dimensionStyle"_s,
                                u"shortWitnessLines"_s, u"dimensionLabelBackgroundEnabled"_s, u"colorHeaderRow"_s,
                                u"colorPalette"_s, u"shareToolStyle"_s, u"concealmentType"_s,
                                u"concealmentStrength"_s, u"strokeWidth"_s, u"opacity"_s, u"fontFamily"_s,
                                u"fontPixelSize"_s, u"textAlignmentControls"_s, u"textLineHeight"_s,
                                u"textFormatControls"_s, u"sequenceValue"_s, u"propertiesHelp"_s};
        // Row positions are read from the laid-out widgets. Until the window is shown the layout
        // need not have run, and the y values compared below would mean nothing.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Starts below zero so that a first row at y = 0 passes.
        int previousTop = -1;
        QWidget* content = scroll->widget();
        for (const QString& name : names) {
            auto* widget = content->findChild<QWidget*>(name);
            // Existence is required before visibility is looked at: a row hidden by the current
            // context must still be present under its name, and only its position goes unchecked.
            QVERIFY2(widget, qPrintable(name));
            if (!widget->isVisibleTo(content))
                continue; // a row the current context hides
            const int top = widget->mapTo(content, QPoint(0, 0)).y();
            // Equal tops are accepted, so two named widgets may sit side by side. Tops of 0, 40,
            // 40, 88 pass; a 40 followed by 0 fails and names the widget that is out of order.
            QVERIFY2(top >= previousTop, qPrintable(name));
            previousTop = top;
        }
        // The anchored pattern counts only names beginning with colorPreset, so the custom colour
        // button is not among the eight and gets its own check.
        QCOMPARE(content->findChildren<QPushButton*>(QRegularExpression(u"^colorPreset"_s)).size(), 8);
        QVERIFY(content->findChild<QPushButton*>(u"customColorButton"_s));

        QVERIFY(!window->findChild<QSpinBox*>(u"sequenceValue"_s)->isEnabled());
        // Two blank-line breaks mean that the help text has three paragraphs.
        QCOMPARE(window->findChild<QLabel*>(u"propertiesHelp"_s)->text().count(u"\n\n"_s), 2);
        // init() has emptied the settings, so these two checks show the defaults that apply when
        // nothing is stored.
        QVERIFY(window->findChild<QCheckBox*>(u"hideDuringCapture"_s)->isChecked());
        QVERIFY(window->findChild<QCheckBox*>(u"autoClipboard"_s)->isChecked());
    }

    // A menu added later goes in front of the help menu as long as there is one, and to the end
    // otherwise. The test runs both cases on the same window.
    void addEditorMenu()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        QMenu* added = window->addEditorMenu(u"Kürzel"_s);
        // The menu bar is the parent and therefore the owner, so the returned pointer is valid
        // only as long as the menu bar is.
        QCOMPARE(added->parent(), window->menuBar());
        QStringList titles;
        for (QAction* action : window->menuBar()->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{u"Datei"_s, u"Bearbeiten"_s, u"Ansicht"_s, u"Kürzel"_s, u"Hilfe"_s}));

        // Deleting a QMenu also deletes its menu action, which takes the title out of the bar.
        // With no help menu to insert before, the next menu has to be appended.
        delete window->findChild<QMenu*>(u"helpMenu"_s);
        window->addEditorMenu(u"Zuletzt"_s);
        QCOMPARE(window->menuBar()->actions().constLast()->text(), u"Zuletzt"_s);
    }

    // The stored value is an index into the delay list: 0 is "Sofort", 1 is 3 s, 2 is 5 s and 3 is
    // 10 s. Anything outside 0 to 3, or not convertible to a number, falls back to "Sofort"; 4 is
    // the first index past the end.
    void storedCaptureDelay_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QVariant() << u"Sofort"_s;
        QTest::newRow("second") << QVariant(1) << u"3 s Verzögerung"_s;
        QTest::newRow("last") << QVariant(3) << u"10 s Verzögerung"_s;
        // Some QSettings backends, INI files among them, hand numbers back as strings, so a
        // numeric text has to count as an index.
        QTest::newRow("as text") << QVariant(u"2"_s) << u"5 s Verzögerung"_s;
        QTest::newRow("negative") << QVariant(-1) << u"Sofort"_s;
        QTest::newRow("too large") << QVariant(4) << u"Sofort"_s;
        QTest::newRow("not a number") << QVariant(u"drei"_s) << u"Sofort"_s;
    }
    void storedCaptureDelay()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // An invalid QVariant stands for a key that was never written. The value must be in place
        // before the window is built, because the combo box is read straight after construction.
        if (stored.isValid())
            QSettings().setValue(keys::captureDelayIndex.name, stored);
        FakeCaptureService service;
        auto window = makeWindow(service);
        QCOMPARE(window->findChild<QComboBox*>(u"captureDelay"_s)->currentText(), shown);
    }

    // The expected answer is "no game active, or blackbox on". The blackbox flag alone changes
    // nothing, and a still capture during a game does not lift the ban: active without blackbox
    // stays false in both rows.
    void recordingPermission_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("blackbox");
        QTest::addColumn<bool>("stillCapture");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no game") << false << false << false << true;
        QTest::newRow("game recording") << true << false << false << false;
        QTest::newRow("blackbox") << true << true << false << true;
        QTest::newRow("still capture in a game") << true << false << true << false;
        QTest::newRow("blackbox flag without a game") << false << true << false << true;
    }
    void recordingPermission()
    {
        QFETCH(bool, active);
        QFETCH(bool, blackbox);
        QFETCH(bool, stillCapture);
        QFETCH(bool, allowed);
        FakeCaptureService service;
        service.current = everythingAvailable();
        {
            // The inner scope ends the window's life while the service lives on, so the
            // predicate's removal can be checked afterwards.
            auto window = makeWindow(service);
            window->setReplayState(active, blackbox);
            // The global shortcut's capture during a game is a still picture.
            if (stillCapture) {
                window->startCaptureTarget(CaptureTarget::WindowOrRegion, MainWindow::CaptureOrigin::FromShortcut);
                QVERIFY(window->stillCaptureDuringGame());
            }
            // The window installs this callable in the service. It is tested for being set first,
            // as the next line calls it.
            QVERIFY(service.recordingAllowed);
            QCOMPARE(service.recordingAllowed(), allowed);
        }
        // The window takes its predicate back when it goes.
        QVERIFY(!service.recordingAllowed);
    }

    // One step is a factor of 1.25: 2.0 becomes 2.5, and 1.0 becomes 0.8. At the ends the scale
    // stays put, as 16 would become 20 and 0.03 would become 0.024.
    void zoomAtItsLimitsStillPublishesCustom_data()
    {
        QTest::addColumn<bool>("zoomIn");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("expected");
        QTest::newRow("in") << true << 2.0 << 2.5;
        QTest::newRow("in at 16") << true << 16.0 << 16.0;
        QTest::newRow("out") << false << 1.0 << 0.8;
        QTest::newRow("out at 0.03") << false << 0.03 << 0.03;
    }
    void zoomAtItsLimitsStillPublishesCustom()
    {
        QFETCH(bool, zoomIn);
        QFETCH(double, scale);
        QFETCH(double, expected);
        FakeCaptureService service;
        auto window = makeWindow(service);
        QVERIFY(window->setImage(testImage(), false));
        // Starting from actual size gives the later check that this mode is off something to
        // detect. The transform is then set directly, to place the scale at the row's value
        // without using the zoom commands.
        imageCanvas(*window)->actualSize();
        imageCanvas(*window)->setTransform(QTransform::fromScale(scale, scale));
        // Created only after the preparation, so that the count of one below belongs to the
        // triggered command alone.
        QSignalSpy published(imageCanvas(*window), &EditorView::zoomPreferenceChanged);

        control<QAction>(*window, zoomIn ? u"zoomInAction"_s : u"zoomOutAction"_s)->trigger();
        QCOMPARE(imageCanvas(*window)->transform().m11(), expected);
        QVERIFY(!EditorViewTest::actualSizeActive(*imageCanvas(*window)));
        QCOMPARE(imageCanvas(*window)->zoomMode(), u"custom"_s);
        // Also holds where the scale did not move: zooming in at 16 leaves 16 but still announces
        // "custom" once.
        QCOMPARE(published.size(), 1);
        QCOMPARE(published.constFirst().at(0).toString(), u"custom"_s);
    }

    // While the window is busy these commands change nothing.
    void busyGuard_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("undo") << u"undo"_s;
        QTest::newRow("redo") << u"redo"_s;
        QTest::newRow("zoom in") << u"zoomIn"_s;
        QTest::newRow("zoom out") << u"zoomOut"_s;
        QTest::newRow("fit") << u"fit"_s;
        QTest::newRow("100 %") << u"actual"_s;
        QTest::newRow("remove crop") << u"removeCrop"_s;
        QTest::newRow("hide during capture") << u"hideDuringCapture"_s;
    }
    // Prepares a document on which the commands would have a visible effect, runs one while busy
    // and compares undo index, crop and scale with the values from before.
    void busyGuard()
    {
        QFETCH(QString, command);
        FakeCaptureService service;
        auto window = makeWindow(service);
        QVERIFY(window->setImage(testImage(QSize(200, 100)), false));
        // Two crops followed by one undo leave the 50 x 40 crop in force. Undo would remove it,
        // redo would bring 80 x 60, and removing the crop has something to remove, so a command
        // that slipped through would show.
        QVERIFY(window->document().setCrop(QRect(10, 10, 50, 40)));
        QVERIFY(window->document().setCrop(QRect(0, 0, 80, 60)));
        window->document().undoStack()->undo(); // one step to undo, one to redo
        // A scale of 2.0 gives the zoom commands away: zooming in would make it 2.5, zooming out
        // 1.6 and actual size 1.0.
        imageCanvas(*window)->setTransform(QTransform::fromScale(2.0, 2.0));
        const DocumentState before = window->document().state();
        const int index = window->document().undoStack()->index();
        window->setBusy(true);
        QVERIFY(window->isBusy());

        // Undo, redo and the check box are handled separately below. Any other row needs an entry
        // here, since value() returns null for an unknown name.
        const QHash<QString, QAction*> actions{{u"zoomIn"_s, control<QAction>(*window, u"zoomInAction"_s)},
                                               {u"zoomOut"_s, control<QAction>(*window, u"zoomOutAction"_s)},
                                               {u"fit"_s, control<QAction>(*window, u"fitAction"_s)},
                                               {u"actual"_s, control<QAction>(*window, u"actualSizeAction"_s)},
                                               {u"removeCrop"_s, control<QAction>(*window, u"removeCropAction"_s)}};
        if (command == u"undo"_s || command == u"redo"_s) {
            // The commands are disabled; their reaction refuses as well.
            QAction* action = control<QAction>(*window, command == u"undo"_s ? u"undoAction"_s : u"redoAction"_s);
            QVERIFY(!action->isEnabled());
            // QAction::trigger() does nothing on a disabled action. Only by enabling it by force
            // does the test reach the busy check in the reaction itself.
            action->setEnabled(true);
            action->trigger();
        } else if (command == u"hideDuringCapture"_s) {
            // The box accepts the click for a moment and the window sets it back. The key must
            // stay absent too, which is meaningful because init() emptied the settings.
            control<QCheckBox>(*window, u"hideDuringCapture"_s)->setChecked(false);
            QVERIFY(control<QCheckBox>(*window, u"hideDuringCapture"_s)->isChecked());
            QVERIFY(!QSettings().contains(u"hideDuringCapture"_s));
        } else {
            actions.value(command)->trigger();
        }
        QCOMPARE(window->document().undoStack()->index(), index);
        QCOMPARE(window->document().state().crop, before.crop);
        QCOMPARE(imageCanvas(*window)->transform().m11(), 2.0);

        // Idle again, the same command works.
        window->setBusy(false);
        if (command == u"hideDuringCapture"_s) {
            // The box is still checked from the refused attempt, so this is a real change and the
            // reaction runs again, this time storing the value.
            control<QCheckBox>(*window, u"hideDuringCapture"_s)->setChecked(false);
            QCOMPARE(QSettings().value(u"hideDuringCapture"_s).toBool(), false);
        } else if (command == u"undo"_s || command == u"redo"_s) {
            control<QAction>(*window, command == u"undo"_s ? u"undoAction"_s : u"redoAction"_s)->trigger();
            // Undo lowers the index and redo raises it, so one inequality serves both.
            QVERIFY(window->document().undoStack()->index() != index);
        }
    }

    // A clipboard change advances the generation while a measure or direct recognition request is
    // pending, or while text is being recognised with no request left. An ordinary window capture
    // does not count as a quick tool.
    void clipboardChangeDuringQuickTool_data()
    {
        QTest::addColumn<QString>("requestId");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("recognising");
        QTest::addColumn<bool>("advances");
        QTest::newRow("idle") << QString() << int(CaptureTarget::Measure) << false << false;
        QTest::newRow("measure") << u"r1"_s << int(CaptureTarget::Measure) << false << true;
        QTest::newRow("direct recognition") << u"r1"_s << int(CaptureTarget::DirectOcr) << false << true;
        QTest::newRow("window capture") << u"r1"_s << int(CaptureTarget::WindowOrRegion) << false << false;
        QTest::newRow("text recognition") << QString() << int(CaptureTarget::WindowOrRegion) << true << true;
    }
    void clipboardChangeDuringQuickTool()
    {
        QFETCH(QString, requestId);
        QFETCH(int, target);
        QFETCH(bool, recognising);
        QFETCH(bool, advances);
        FakeCaptureService service;
        service.current = everythingAvailable();
        // A recognizer that answers long after the test is over.
        OcrService slowRecognizer(u"/bin/sh"_s, {u"-c"_s, u"cat >/dev/null; sleep 60"_s, u"recognizer"_s}, 120000);
        // Built by hand instead of through makeWindow, to pass in the slow recognizer. That object
        // is declared earlier so that it outlives the window holding its address.
        auto window
            = std::make_unique<MainWindow>(service, nullptr, nullptr, &slowRecognizer, nullptr, nullptr, QString());
        // The row's requestId only says whether to start a capture; "r1" itself is never compared.
        // The real id is taken from the service.
        if (!requestId.isEmpty()) {
            // The capture's request is out at the service.
            window->startCaptureTarget(CaptureTarget(target), MainWindow::CaptureOrigin::FromEditor);
            // The request is not expected at the service at once, so the event loop has to run
            // until it arrives.
            QTRY_VERIFY(!service.requests.isEmpty());
            QCOMPARE(window->capture().request().target, CaptureTarget(target));
            QCOMPARE(window->capture().requestId(), service.requests.last().id);
        }
        if (recognising) {
            // A region read straight from the screen: the direct recognition
            // got its picture and reads it.
            window->startDirectOcr();
            QTRY_VERIFY(!service.requests.isEmpty());
            CaptureOutcome outcome;
            outcome.status = CaptureStatus::Captured;
            outcome.image = testImage();
            // The outcome must carry the id of the pending request. The state is checked directly
            // afterwards without waiting, so the window has to react within this emit.
            Q_EMIT service.completed(service.requests.last().id, outcome);
            QVERIFY(window->quickTools().readingRegion());
            // With the request finished, only the running recognition can account for the
            // generation advancing in this row.
            QVERIFY(window->capture().requestId().isEmpty());
        }
        // Read at the last moment, so that whatever starting the capture or recognition did to the
        // generation is not counted.
        const quint64 before = window->quickTools().generation();
        // A fresh UUID differs from whatever the clipboard held before, so this is a real change
        // of content.
        QGuiApplication::clipboard()->setText(QUuid::createUuid().toString());
        // From a generation of 4, "measure" waits for 5 while "idle" expects 4.
        QTRY_COMPARE(window->quickTools().generation(), before + (advances ? 1 : 0));
    }

    void refreshCapabilitiesAsksTheService()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        control<QAction>(*window, u"refreshCapabilitiesAction"_s)->trigger();
        // The count includes the time in which the window was built, so exactly one also means
        // that construction did not trigger a refresh.
        QCOMPARE(service.refreshes, 1);
    }

    void destroyingMidRequestCancelsIt()
    {
        FakeCaptureService service;
        service.current = everythingAvailable();
        auto window = makeWindow(service);
        window->startCapture();
        QTRY_VERIFY(!service.requests.isEmpty());
        // Copied before the window goes, to compare with what the service is told during
        // destruction.
        const QString requestId = service.requests.last().id;
        window.reset();
        // Comparing the whole list shows that the request was cancelled once and under its own id.
        QCOMPARE(service.cancelled, QStringList{requestId});

        // A window without a request must not cancel anything. It uses the same service, so the
        // count has to remain at the one cancellation from above.
        auto idle = makeWindow(service);
        idle.reset();
        QCOMPARE(service.cancelled.size(), 1);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file,
// and it has to follow the class.
GLIMMORA_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
