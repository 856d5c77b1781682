// The studio arrangement of the editor window and the preferences it
// restores and re-reads: what sits where after construction, the archive
// bar with and without an archive, the dock fields, the zoom label, the
// capture hint in the footer, and the stored preferences.

#include "editorfixture.h"

#include "studio/mainwindow_video_p.h"
#include "support/testsession.h"

#include "archive/archivefixture.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivestrip.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Renders `widget` at `scale` into a PNG beside the test program, to be
// looked at.
QImage saveForLooking(QWidget* widget, double scale, const QString& name)
{
    // The image gets the real pixel count and the ratio tells the painter about it, so the widget
    // still draws in logical coordinates. A widget of 100 by 50 at scale 2 gives an image of 200
    // by 100. Without the ratio it would fill only the top left quarter.
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, and parts the widget doesn't paint would show them.
    image.fill(Qt::transparent);
    widget->render(&image);
    const QString directory = QCoreApplication::applicationDirPath() + u"/studiolayout"_s;
    QDir().mkpath(directory);
    image.save(directory + u'/' + name + u".png"_s);
    return image;
}

// Stands in for a capture: a plain blue area with a yellow and a white block, so that the position
// and scaling of the image are easy to see in the saved pictures.
QImage sample()
{
    QImage image(QSize(900, 560), QImage::Format_RGB32);
    image.fill(QColor(0x2d, 0x6c, 0xdf));
    QPainter painter(&image);
    painter.fillRect(60, 60, 380, 220, QColor(0xf4, 0xb4, 0x00));
    painter.fillRect(480, 300, 360, 200, Qt::white);
    return image;
}

} // namespace

// Each test builds its own window around the shared fake service. Preferences that construction
// should restore are written before makeWindow; those meant for the re-read are written afterwards
// and take effect through applySettings. Tests about visibility or geometry show the window and
// wait for its exposure first, because layout and isVisible mean little before that.
class StudioLayoutTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, so what one of them sets on it stays for the following ones. Being a
    // member, it outlives the windows, which are local to the tests.
    FakeCaptureService m_service;
    ArchiveScratch m_scratch;

private Q_SLOTS:
    // Runs before each test function and also before each data row, so no row sees the preferences
    // that an earlier one or its window has stored.
    void init()
    {
        QSettings().clear();
    }

    void arrangement()
    {
        auto window = makeWindow(m_service);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        auto* stack = window->findChild<QStackedWidget*>(u"mediaWorkspace"_s);
        QVERIFY(stack);
        // The video editor joins on first use, the archive view with its owner.
        QCOMPARE(stack->count(), 1);
        QCOMPARE(stack->widget(0)->objectName(), u"editorCanvas"_s);
        // The second page exists only from this call on, which is why the count is checked both
        // before and after it. The order also matters: the canvas stays at index 0 and the video
        // editor is appended.
        QVERIFY(ensureVideoEditor(*window));
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->widget(1)->objectName(), u"embeddedVideoEditor"_s);

        auto* tools = window->findChild<QToolBar*>(u"toolsToolbar"_s);
        QCOMPARE(tools->orientation(), Qt::Vertical);
        QCOMPARE(tools->width(), 68);
        // Position zero in window coordinates means the tool strip touches the left edge, with
        // nothing docked before it.
        QVERIFY(tools->mapTo(window.get(), QPoint()).x() == 0);

        auto* capture = window->findChild<QToolBar*>(u"captureToolbar"_s);
        const QList<QAction*> actions = capture->actions();
        auto* primary = capture->findChild<QToolButton*>(u"primaryCaptureButton"_s);
        QVERIFY(primary);
        // The container is a widget put into the toolbar, so it is reached through the action that
        // the toolbar made for it. First and last action together fix the two ends of the bar.
        QCOMPARE(capture->widgetForAction(actions.first())->objectName(), u"captureButtonContainer"_s);
        QCOMPARE(actions.last()->objectName(), u"captureActionClusterAction"_s);
        QCOMPARE(primary->defaultAction()->text(), u"Aufnehmen"_s);
        QCOMPARE(primary->accessibleName(), u"Aufnahme starten oder Aufnahmeoptionen öffnen"_s);
        QCOMPARE(primary->popupMode(), QToolButton::MenuButtonPopup);
        QCOMPARE(primary->menu()->objectName(), u"captureOptionsMenu"_s);
        // The target and the hiding option have to live inside the button's menu, not merely
        // somewhere in the window; findChild on the window alone would accept either.
        QVERIFY(primary->menu()->isAncestorOf(window->findChild<QComboBox*>(u"captureTarget"_s)));
        QVERIFY(primary->menu()->isAncestorOf(window->findChild<QCheckBox*>(u"hideDuringCapture"_s)));
        // isHidden asks about the widget's own state, so it doesn't depend on whether a parent is
        // shown.
        QVERIFY(window->findChild<QToolBar*>(u"zoomToolbar"_s)->isHidden());

        auto* sidebar = window->findChild<QWidget*>(u"mediaSidebar"_s);
        QCOMPARE(sidebar->width(), 288);
        QVERIFY(sidebar->isAncestorOf(window->findChild<QDockWidget*>(u"propertiesDock"_s)));
        // Both a background dock that doesn't exist yet and one that exists but is hidden are
        // accepted.
        QVERIFY(window->findChild<QDockWidget*>(u"backgroundDock"_s) == nullptr
                || window->findChild<QDockWidget*>(u"backgroundDock"_s)->isHidden());

        QCOMPARE(window->statusBar()->objectName(), u"editorFooter"_s);
        QVERIFY(window->statusBar()->isAncestorOf(window->findChild<QCheckBox*>(u"autoClipboard"_s)));
        // Plain C strings, because QVERIFY2 prints the name as it is when a button is missing.
        for (const char* name : {"windowMinimizeButton", "windowMaximizeButton", "windowCloseButton"}) {
            auto* button = window->menuBar()->findChild<QToolButton*>(QLatin1String(name));
            QVERIFY2(button, name);
            QCOMPARE(button->size(), QSize(30, 30));
        }
        QVERIFY(window->findChild<QWidget*>(u"editorEmptyState"_s)->isVisible());
    }

    void archiveBar_data()
    {
        QTest::addColumn<bool>("withArchive");
        QTest::addColumn<QVariant>("expanded");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stripShown");
        // The preference says expanded, yet without an archive the bar stays collapsed, so the
        // stored value alone doesn't decide.
        QTest::newRow("no archive") << false << QVariant(true) << u"Archiv ▾"_s << false;
        // An invalid QVariant stands for nothing stored; the test then skips writing the key.
        QTest::newRow("collapsed by default") << true << QVariant() << u"Archiv ▾"_s << false;
        QTest::newRow("expanded") << true << QVariant(true) << u"Archiv ▴"_s << true;
        // Settings files hand values back as text, so "1" has to count as true.
        QTest::newRow("expanded as text") << true << QVariant(u"1"_s) << u"Archiv ▴"_s << true;
    }
    void archiveBar()
    {
        QFETCH(bool, withArchive);
        QFETCH(QVariant, expanded);
        QFETCH(QString, text);
        QFETCH(bool, stripShown);
        if (expanded.isValid())
            QSettings().setValue(u"preferences/archiveExpanded"_s, expanded);
        // Declared before the window, which gets only a raw pointer to it, so that the archive is
        // destroyed after the window on every way out of the test.
        std::unique_ptr<CaptureArchive> archive;
        if (withArchive)
            archive = std::make_unique<CaptureArchive>(m_scratch.freshRoot());
        auto window = makeWindow(m_service, archive.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* button = window->findChild<QToolButton*>(u"archiveButton"_s);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isEnabled(), withArchive);
        // Looked up by type, so without an archive this shows that no strip was built at all, not
        // just that it is hidden.
        auto* strip = window->findChild<CaptureArchiveStrip*>();
        QCOMPARE(strip != nullptr, withArchive);
        QCOMPARE(window->findChild<QWidget*>(u"manageArchiveButton"_s) != nullptr, withArchive);
        QCOMPARE(window->findChild<QWidget*>(u"deleteArchiveSelection"_s) != nullptr, withArchive);
        QVERIFY(window->findChild<QLabel*>(u"saveStatus"_s));
        QVERIFY(window->findChild<QLabel*>(u"archiveStorageUsage"_s));
        if (strip) {
            QCOMPARE(strip->isVisible(), stripShown);
            // One toggle has to change three things together: the strip, the arrow and the stored
            // preference. In the "expanded" row the strip disappears, the text turns from ▴ to ▾
            // and false is stored.
            button->toggle();
            QCOMPARE(strip->isVisible(), !stripShown);
            QCOMPARE(button->text(), stripShown ? u"Archiv ▾"_s : u"Archiv ▴"_s);
            QCOMPARE(QSettings().value(u"preferences/archiveExpanded"_s).toBool(), !stripShown);
        }
        // The window goes first because it uses the archive. The archive may still be working
        // after that, so the test waits for it to become idle before destroying it.
        window.reset();
        if (archive)
            QTRY_VERIFY(!archive->isBusy());
    }

    // The dock's number and font fields sit at the right edge of their
    // rows.
    void dockFields()
    {
        auto window = makeWindow(m_service);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The step tool is chosen first because stepDiameter is among the fields checked below.
        window->findChild<QAction*>(u"stepTool"_s)->trigger();
        for (const QString& name : {u"strokeWidth"_s, u"opacity"_s, u"fontPixelSize"_s, u"textLineHeight"_s,
                                    u"sequenceValue"_s, u"fontFamily"_s, u"stepDiameter"_s}) {
            QWidget* field = control(*window, name);
            QVERIFY2(field, qPrintable(name));
            // The font list is the one wide field; the number fields share a width so that their
            // left edges line up as well.
            QCOMPARE(field->width(), name == "fontFamily"_L1 ? 138 : 104);
            QWidget* row = field->parentWidget();
            QCOMPARE(row->objectName(), field->objectName() + u"Row"_s);
            // A hidden row isn't laid out, so its geometry says nothing about where the field
            // would sit. Width and row name are still checked for it.
            if (row->isVisible())
                QCOMPARE(field->geometry().right(), row->rect().right());
        }
        // The alignment also carries a vertical flag, so only the right-aligned bit is compared.
        QCOMPARE(control<QDoubleSpinBox>(*window, u"strokeWidth"_s)->alignment() & Qt::AlignRight, Qt::AlignRight);
        QCOMPARE(control<QSpinBox>(*window, u"sequenceValue"_s)->alignment() & Qt::AlignRight, Qt::AlignRight);
        // The dock's first row names its context.
        auto* form = static_cast<QFormLayout*>(control(*window, u"propertiesPanel"_s)->layout());
        // Asking for the spanning role finds the heading only if it takes the whole row; an item
        // in the label or field column wouldn't be returned.
        QCOMPARE(form->itemAt(0, QFormLayout::SpanningRole)->widget()->objectName(), u"propertyHeading"_s);
    }

    void zoomLabel_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("text");
        QTest::newRow("150") << 1.5 << u"150 %"_s;
        // 0.3335 is 33.35 percent and rounds down to 33.
        QTest::newRow("33") << 0.3335 << u"33 %"_s;
        // 0.125 is 12.5 percent; the half goes up to 13, where truncating or rounding to even
        // would give 12.
        QTest::newRow("half up") << 0.125 << u"13 %"_s;
        QTest::newRow("1") << 1.0 << u"100 %"_s;
    }
    void zoomLabel()
    {
        QFETCH(double, factor);
        QFETCH(QString, text);
        auto window = makeWindow(m_service);
        // Emits the canvas's signal directly, so only the path from the signal to the label is
        // tested. The canvas itself isn't zoomed, and limits on its zoom play no part.
        Q_EMIT imageCanvas(*window)->displayedZoomChanged(factor);
        QCOMPARE(window->findChild<QLabel*>(u"zoomValue"_s)->text(), text);
    }

    // A temporary message hides the capture hint until it is gone.
    void hintMakesRoomForMessages()
    {
        auto window = makeWindow(m_service);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QLabel* hint = captureHint(*window);
        QVERIFY(hint);
        // A message left over from starting up would hide the hint and spoil the first check.
        window->statusBar()->clearMessage();
        QVERIFY(hint->isVisible());
        // The message expires after 100 ms, and the retrying check below then sees the hint return
        // without any further call.
        window->statusBar()->showMessage(u"Kurz"_s, 100);
        QVERIFY(!hint->isVisible());
        QTRY_VERIFY(hint->isVisible());
    }

    // The studio window in light and dark at scale 1 and 2: empty, with a
    // capture, while editing the background, and with the options menu.
    void lookAtIt_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("scale");
        QTest::newRow("light 1") << false << 1.0;
        QTest::newRow("dark 1") << true << 1.0;
        QTest::newRow("light 2") << false << 2.0;
        QTest::newRow("dark 2") << true << 2.0;
    }
    void lookAtIt()
    {
        QFETCH(bool, dark);
        QFETCH(double, scale);
        // Written before the window is made, so construction and the following applySettings both
        // see the chosen theme.
        QSettings().setValue(u"preferences/theme"_s, dark ? u"dark"_s : u"light"_s);
        auto window = makeWindow(m_service);
        window->applySettings();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Prefix of the picture names, which keeps the four rows apart: the dark row at scale 2
        // writes dark-2x-empty.png and so on.
        const QString look = (dark ? u"dark-"_s : u"light-"_s) + QString::number(int(scale)) + u"x-"_s;

        saveForLooking(window.get(), scale, look + u"empty"_s);
        // No tool is cut off at the strip's end: each shown one, and the
        // button that offers the ones without room, lies inside the strip's
        // visible part.
        auto* tools = window->findChild<QToolBar*>(u"toolsToolbar"_s);
        // The visible region leaves out whatever a parent clips, so a strip taller than its space
        // shows up here although its own height looks right.
        const QRect shownStrip = tools->visibleRegion().boundingRect();
        for (QToolButton* button : tools->findChildren<QToolButton*>()) {
            // Buttons the toolbar has moved out for lack of room are hidden and are skipped; the
            // one that offers them is visible and gets checked like the rest.
            if (button->isVisibleTo(tools))
                QVERIFY2(shownStrip.contains(QRect(button->mapTo(tools, QPoint()), button->size())),
                         qPrintable(u"%1 at %2 of %3 (strip %4 high, needs %5)"_s.arg(button->objectName() + button->toolTip())
                                        .arg(button->mapTo(tools, QPoint()).y())
                                        .arg(shownStrip.height())
                                        .arg(tools->height())
                                        .arg(tools->minimumSizeHint().height())));
        }
        // The header's buttons sit inside the window, at its right edge.
        auto* close = window->findChild<QToolButton*>(u"windowCloseButton"_s);
        const QRect closeRect(close->mapTo(window.get(), QPoint()), close->size());
        QVERIFY(window->rect().contains(closeRect));
        // QRect::right() is left + width - 1, so a button flush with the edge gives 1 here. The
        // limit therefore allows a gap of at most 22 pixels.
        QVERIFY(window->width() - closeRect.right() < 24);

        QVERIFY(window->setImage(sample(), true));
        // Lets pending layout and paint events run, so that the picture shows the state after the
        // change.
        QTest::qWait(50);
        saveForLooking(window.get(), scale, look + u"capture"_s);

        window->findChild<QAction*>(u"backgroundTool"_s)->trigger();
        QTest::qWait(50);
        saveForLooking(window.get(), scale, look + u"background"_s);

        auto* menu = window->findChild<QMenu*>(u"captureOptionsMenu"_s);
        // popup() returns at once, whereas exec() would block the test until the menu closes.
        menu->popup(window->mapToGlobal(QPoint(20, 60)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage options = saveForLooking(menu, scale, look + u"options"_s);
        QVERIFY(!options.isNull());
        auto* target = window->findChild<QComboBox*>(u"captureTarget"_s);
        // The target list has to fit into the menu completely; one that is cut off at the edge
        // fails here.
        QVERIFY(menu->rect().contains(QRect(target->mapTo(menu, QPoint()), target->size())));
        menu->close();
        QSettings().remove(u"preferences/theme"_s);
    }

    // --- Preferences ----------------------------------------------------

    void restoredTool_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("tool");
        QTest::newRow("rectangle") << QVariant(3) << 3;
        // A number stored as text is still accepted.
        QTest::newRow("as text") << QVariant(u"5"_s) << 5;
        // A value that names no tool falls back to tool 0, and so does text that isn't a number.
        QTest::newRow("out of range") << QVariant(15) << 0;
        QTest::newRow("text") << QVariant(u"rectangle"_s) << 0;
    }
    void restoredTool()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, tool);
        QSettings().setValue(u"preferences/tool"_s, stored);
        auto window = makeWindow(m_service);
        QCOMPARE(int(imageCanvas(*window)->tool()), tool);
        // Collects every checked tool action instead of looking for the expected one, so two
        // checked tools or none at all fail as well. Canvas and buttons have to agree on the same
        // number.
        QStringList checked;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->property("editorTool").isValid() && action->isChecked())
                checked << QString::number(action->property("editorTool").toInt());
        }
        QCOMPARE(checked, QStringList{QString::number(tool)});
    }

    void restoredZoom_data()
    {
        QTest::addColumn<QVariant>("factor");
        QTest::addColumn<double>("restored");
        QTest::newRow("in range") << QVariant(2.5) << 2.5;
        // Only the factor is replaced by 1.0; the stored mode stays "custom". An oversized factor
        // isn't cut down to the largest allowed one.
        QTest::newRow("too large") << QVariant(25) << 1.0;
        QTest::newRow("not a number") << QVariant(u"gross"_s) << 1.0;
    }
    void restoredZoom()
    {
        QFETCH(QVariant, factor);
        QFETCH(double, restored);
        QSettings().setValue(u"preferences/zoomFactor"_s, factor);
        QSettings().setValue(u"preferences/zoomMode"_s, u"custom"_s);
        auto window = makeWindow(m_service);
        QCOMPARE(imageCanvas(*window)->zoomMode(), u"custom"_s);
        QCOMPARE(imageCanvas(*window)->zoomFactor(), restored);
    }

    void booleanTexts_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("0") << QVariant(u"0"_s) << false;
        QTest::newRow("1") << QVariant(u"1"_s) << true;
        // The text is recognised regardless of its case.
        QTest::newRow("FALSE") << QVariant(u"FALSE"_s) << false;
        // The box ends up checked, as it does with nothing stored; this row guards against reading
        // unfamiliar text as false.
        QTest::newRow("yes is the default") << QVariant(u"yes"_s) << true;
    }
    void booleanTexts()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, checked);
        QSettings().setValue(u"preferences/autoClipboard"_s, stored);
        auto window = makeWindow(m_service);
        QCOMPARE(control<QCheckBox>(*window, u"autoClipboard"_s)->isChecked(), checked);
        // The settings dialog's re-read gives the same.
        QSettings().setValue(u"hideDuringCapture"_s, u"0"_s);
        window->applySettings();
        QCOMPARE(control<QCheckBox>(*window, u"autoClipboard"_s)->isChecked(), checked);
        QCOMPARE(control<QCheckBox>(*window, u"hideDuringCapture"_s)->isChecked(), false);
    }

    void applySettingsRereads()
    {
        auto window = makeWindow(m_service);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy changed(window.get(), &MainWindow::settingsChanged);
        QSettings settings;
        // Far beyond the last entry of the list. The index is limited to count - 1 and not reset
        // to the first entry.
        settings.setValue(u"captureDelayIndex"_s, 99);
        settings.setValue(u"preferences/theme"_s, u"dark"_s);
        window->applySettings();
        QCOMPARE(control<QComboBox>(*window, u"captureDelay"_s)->currentIndex(),
                 control<QComboBox>(*window, u"captureDelay"_s)->count() - 1);
        QCOMPARE(imageCanvas(*window)->backgroundBrush().color(), QColor(u"#11161e"_s));
        // One applySettings announces itself once, however many values have changed.
        QCOMPARE(changed.size(), 1);
        // The theme name is compared with its case, so "Dark" isn't the dark theme and the canvas
        // gets its other background.
        settings.setValue(u"preferences/theme"_s, u"Dark"_s);
        window->applySettings();
        QCOMPARE(imageCanvas(*window)->backgroundBrush().color(), QColor(u"#e6eaf1"_s));
    }

    // No layout is stored before the restore has run or while a capture
    // has the window.
    void layoutNotStoredWhileHidden()
    {
        // The fake has to report its capture functions as available before the window is built, so
        // that startCapture further down really sends a request.
        m_service.current = everythingAvailable();
        auto window = makeWindow(m_service);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The restore has run: the layout of a resized window is stored.
        const QSize start = window->size();
        window->resize(start + QSize(20, 10));
        // Storing happens some time after the resize, hence the retrying check. It also proves
        // that storing works at all, without which the negative check below would mean nothing.
        QTRY_VERIFY(QSettings().contains(u"preferences/windowState"_s));
        // Removed so that the key can reappear only through a new write.
        QSettings().remove(u"preferences/windowState"_s);

        // A capture that leaves the editor on screen has it until it ends.
        control<QCheckBox>(*window, u"hideDuringCapture"_s)->setChecked(false);
        window->startCapture();
        // The window counts as taken by the capture although it is still visible; storing depends
        // on this state and not on visibility.
        QVERIFY(window->hiddenForCapture());
        QVERIFY(window->isVisible());
        window->resize(start + QSize(40, 20));
        // Gives a delayed store time to happen; checking straight after the resize would pass even
        // if one were on its way.
        QTest::qWait(500);
        QVERIFY(!QSettings().contains(u"preferences/windowState"_s));
        CaptureOutcome cancelled;
        cancelled.status = CaptureStatus::Cancelled;
        // The fake never finishes by itself, so the test ends the capture by hand. It uses the id
        // of the last request, which lets the window match the outcome to its own capture.
        Q_EMIT m_service.completed(m_service.requests.last().id, cancelled);
        QVERIFY(!window->hiddenForCapture());
        // A new size again, because resizing to the current one would cause no resize event and so
        // nothing to store.
        window->resize(start + QSize(60, 20));
        QTRY_VERIFY(QSettings().contains(u"preferences/windowState"_s));
    }
};

GLIMMORA_TEST_MAIN(StudioLayoutTest)
#include "tst_studiolayout.moc"
