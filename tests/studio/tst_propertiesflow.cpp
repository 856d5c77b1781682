// The user's path through the properties dock and the background panel in
// the real window: shared style changes, remembered defaults across a
// restart, a previewed padding drag, the exported pixels and presets shared
// between windows.

#include "propertiesfixture.h"
#include "support/sliderdrag.h"
#include "support/testsession.h"

#include "document/rasterexport.h"
#include "document/render.h"
#include "canvas/backgroundpanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int RectangleTool = 3;
const QColor Blue(0x2186df);

// Where a document point shows in the canvas viewport.
QPoint at(const MainWindow& window, QPointF documentPoint)
{
    // Two mappings in a fixed order: document to scene, then scene to viewport. The result is in
    // whole viewport pixels, which is what mouse events sent to viewport() expect.
    EditorView* canvas = imageCanvas(window);
    return canvas->mapFromScene(canvas->documentTransform().map(documentPoint));
}

// Drags out a rectangle on the canvas with the rectangle tool, as a user does.
void drawRectangle(StyledWindow& w, QRectF bounds)
{
    w.chooseTool(RectangleTool);
    QWidget* viewport = imageCanvas(*w.window)->viewport();
    // The events go to the viewport because a graphics view takes its mouse input there. at() runs
    // anew for each event, so a transform that changes during the drag is followed.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(*w.window, bounds.topLeft()));
    QTest::mouseMove(viewport, at(*w.window, bounds.center()));
    QTest::mouseMove(viewport, at(*w.window, bounds.bottomRight()));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(*w.window, bounds.bottomRight()));
}

// A failing QVERIFY returns from this helper only; the calling test is marked as failed but runs
// on.
void showWindow(StyledWindow& w)
{
    w.window->resize(2400, 1000);
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
}

// The tolerance applies to red, green and blue separately, while alpha must match exactly. With
// tolerance 12, Blue's red of 33 accepts 21 to 45.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == b.alpha();
}

// Worked out on each call, since the location depends on the application's name at that moment.
// The folder may not exist yet, so a test that writes here creates it first.
QString presetsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/background-presets.json"_s;
}

// Gives an empty array for a file that cannot be opened, so comparing with known bytes also fails
// when the file has gone.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The gradient tile a user knows by its name.
QAbstractButton* gradientTile(BackgroundPanel* panel, const QString& name)
{
    // Both conditions count: the object name keeps out other buttons that carry the same tooltip.
    // The tooltip is the displayed German text, so a renamed gradient has to be renamed here too.
    for (QAbstractButton* tile : panel->findChildren<QAbstractButton*>()) {
        if (tile->objectName().startsWith(u"backgroundGradient"_s) && tile->toolTip() == name)
            return tile;
    }
    return nullptr;
}

// Opens the background panel through its action, as a user does.
BackgroundPanel* openBackground(StyledWindow& w)
{
    control<QAction>(*w.window, u"backgroundTool"_s)->trigger();
    // The panel has to exist as a child of the window even while hidden, because it is
    // dereferenced to ask for its visibility. Null means that the action did not show it.
    return w.window->findChild<BackgroundPanel*>()->isVisible() ? w.window->findChild<BackgroundPanel*>() : nullptr;
}

} // namespace

class PropertiesFlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so remembered styles and saved presets cannot
    // leak from one test into the next. Removing a file that does not exist merely returns false.
    void init()
    {
        QSettings().clear();
        QFile::remove(presetsPath());
    }

    void sharedPresetColourRestylesAllAndIsRememberedAfterARestart()
    {
        {
            // The inner scope destroys this window before the next one is built, so the colour can
            // reach the second window only through what was stored.
            StyledWindow w;
            showWindow(w);
            drawRectangle(w, QRectF(20, 20, 60, 40));
            drawRectangle(w, QRectF(120, 20, 60, 40));
            drawRectangle(w, QRectF(220, 20, 60, 40));
            const QList<Annotation> drawn = w.window->document().state().annotations;
            QCOMPARE(drawn.size(), 3);
            // Without this, a default that was already blue would let the later comparisons pass
            // with nothing restyled.
            for (const Annotation& a : drawn)
                QVERIFY(a.stroke != Blue);

            w.chooseTool(0);
            imageCanvas(*w.window)->selectAnnotation(drawn.at(1).id);
            // Sets a known state first, because click() toggles. The click also emits clicked(),
            // which setChecked() does not.
            w.control<QCheckBox>(u"shareToolStyle"_s)->setChecked(false);
            w.control<QCheckBox>(u"shareToolStyle"_s)->click(); // "Stil für andere Werkzeuge" on
            QVERIFY(w.control<QCheckBox>(u"shareToolStyle"_s)->isChecked());
            const int before = w.undoIndex();
            w.colorButtons().at(6)->click(); // "Blau"

            QCOMPARE(w.undoIndex(), before + 1);
            // An undo stack's index is the position of the next command, so the one just pushed
            // sits at the old index: with 3 before, it is command 3 and the index becomes 4.
            QCOMPARE(w.window->document().undoStack()->text(before), u"Objektstile ändern"_s);
            for (const Annotation& a : w.window->document().state().annotations)
                QCOMPARE(a.stroke, Blue);
            // The pixels follow: the middle of the second rectangle's top edge.
            const QImage rendered = renderDocument(w.window->document().state());
            // The second rectangle runs from x 120 to 180 with its top edge at y 20, which puts
            // the middle of that edge at (150, 20).
            QVERIFY(near(rendered.pixelColor(150, 20), Blue, 12));

            w.window->document().undoStack()->undo();
            // A single undo has to bring back all three strokes, each compared with its own
            // earlier value.
            for (int i = 0; i < 3; ++i)
                QCOMPARE(w.window->document().state().annotations.at(i).stroke, drawn.at(i).stroke);
            w.window->document().undoStack()->redo();
        }

        // A new window (a restart) draws in the remembered default.
        StyledWindow again;
        showWindow(again);
        drawRectangle(again, QRectF(40, 60, 80, 50));
        QCOMPARE(again.window->document().state().annotations.size(), 1);
        QCOMPARE(again.window->document().state().annotations.first().stroke, Blue);
        QCOMPARE(again.window->properties().style().stroke, Blue);
    }

    void oceanPaddingDragPreviewsAndExportsInOneStep()
    {
        const QImage image = plainImage(QSize(400, 300));
        StyledWindow w(image);
        showWindow(w);
        BackgroundPanel* panel = openBackground(w);
        QVERIFY(panel);
        QVERIFY(!w.control<QDockWidget>(u"propertiesDock"_s)->isVisible());

        QAbstractButton* ocean = gradientTile(panel, u"Ozean"_s);
        QVERIFY(ocean);
        ocean->click();
        QCOMPARE(w.window->document().state().background.kind, BackgroundKind::Gradient);
        QCOMPARE(w.window->document().state().background.padding, 64);
        const int afterGradient = w.undoIndex();

        // The sidebar is narrow; widen it so that every padding value has a
        // pixel of its own on the slider.
        auto* sidebar = w.window->findChild<QWidget*>(u"mediaSidebar"_s);
        QVERIFY(sidebar && sidebar->isAncestorOf(panel));
        w.window->resize(2000, w.window->height());
        sidebar->setFixedWidth(1500);
        QCoreApplication::processEvents();
        auto* slider = panel->findChild<QSlider*>(u"backgroundPadding"_s);
        QVERIFY(slider->width() > slider->maximum() - slider->minimum());

        // Connected before the drag starts, so that no preview signal is missed.
        QSignalSpy displayed(imageCanvas(*w.window), &EditorView::backgroundPreviewDisplayed);
        SliderDrag drag(slider);
        drag.press();
        QVERIFY(drag.moveTo(130));
        QVERIFY(drag.moveTo(200));
        // The canvas shows the previewed padding while the document waits.
        QTRY_VERIFY(!displayed.isEmpty());
        // 200 px of padding on both sides: 400 + 2 * 200 = 800 wide and 300 + 2 * 200 = 700 high.
        QCOMPARE(imageCanvas(*w.window)->sceneRect().size(), QSizeF(800, 700));
        QCOMPARE(w.window->document().state().background.padding, 64);
        QCOMPARE(w.undoIndex(), afterGradient);
        drag.release();
        QCoreApplication::processEvents();

        QCOMPARE(w.window->document().state().background.padding, 200);
        // The two moves, to 130 and 200, end up as one undo step.
        QCOMPARE(w.undoIndex(), afterGradient + 1);
        QTRY_COMPARE(imageCanvas(*w.window)->sceneRect().size(), QSizeF(800, 700));

        // The exported PNG: the image plus 200 px on every side, the gradient
        // in its corners and the image itself in the middle.
        QTemporaryDir directory;
        const QString path = directory.filePath(u"export.png"_s);
        QString error;
        QVERIFY2(exportRaster(path, w.window->document().state(), "PNG", Qt::white, &error), qPrintable(error));
        const QImage exported(path);
        QCOMPARE(exported.size(), QSize(800, 700));
        QVERIFY(near(exported.pixelColor(0, 0), QColor(0x153b80)));
        QVERIFY(near(exported.pixelColor(799, 699), QColor(0x7fe5cc), 12));
        QVERIFY(exported.pixelColor(799, 0) != exported.pixelColor(0, 699)); // a gradient, not a fill
        // The padding shifts the image by 200 px both ways, so (400, 350) shows image pixel (200,
        // 150). The match is exact because the image is not scaled.
        QCOMPARE(exported.pixelColor(400, 350), image.pixelColor(200, 150));
    }

    void presetSavedInOneWindowLoadsInAnother()
    {
        // Declared outside the scope so that it outlives the first window.
        BackgroundStyle saved;
        {
            StyledWindow first;
            showWindow(first);
            BackgroundPanel* panel = openBackground(first);
            QVERIFY(panel);
            gradientTile(panel, u"Ozean"_s)->click();
            panel->findChild<QSpinBox*>(u"backgroundPaddingValue"_s)->setValue(90);
            panel->findChild<QSpinBox*>(u"backgroundRadiusValue"_s)->setValue(30);
            // Registered before the click that opens the dialog, because a modal dialog running
            // inside the click would hold up the lines after it.
            answerNextModal([](QWidget* modal) {
                auto* edit = modal->findChild<QLineEdit*>();
                edit->setText(u"Meer"_s);
                static_cast<QDialog*>(modal)->accept();
            });
            panel->findChild<QAbstractButton*>(u"backgroundSavePreset"_s)->click();
            saved = first.window->document().state().background;
        }

        StyledWindow second(plainImage(QSize(240, 180), Qt::darkRed));
        showWindow(second);
        BackgroundPanel* panel = openBackground(second);
        QVERIFY(panel);
        auto* combo = panel->findChild<QComboBox*>(u"backgroundSavedPresets"_s);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(1), u"Meer"_s);
        combo->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a user's choice, so
        // the test emits it itself.
        Q_EMIT combo->activated(1);
        QCOMPARE(second.undoIndex(), 1);
        QCOMPARE(second.window->document().state().background, saved);
        // A literal value besides the comparison with `saved`, which would also hold if both
        // windows had merely kept the same defaults.
        QCOMPARE(second.window->document().state().background.padding, 90);
    }

    void damagedPresetsFileStaysAsItIs()
    {
        QVERIFY(QDir().mkpath(QFileInfo(presetsPath()).absolutePath()));
        // This parses as JSON; it is the content that the panel has to refuse.
        const QByteArray damage = R"({"version":2,"presets":[{"name":"A","style":{}}]})";
        {
            // The scope closes the file, and so flushes it, before the window is created.
            QFile file(presetsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damage);
        }

        StyledWindow w;
        showWindow(w);
        BackgroundPanel* panel = openBackground(w);
        QVERIFY(panel);
        auto* combo = panel->findChild<QComboBox*>(u"backgroundSavedPresets"_s);
        auto* error = panel->findChild<QLabel*>(u"backgroundError"_s);
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->itemText(0), u"Eigene Einstellung"_s);
        QVERIFY(error->isVisible());
        const QString message = error->text();
        QVERIFY(!message.isEmpty());

        // Picking a gradient, saving and removing must all leave the message, the list and the
        // file's bytes unchanged. savePreset() is called directly, so no name dialog has to be
        // answered.
        gradientTile(panel, u"Ozean"_s)->click();
        panel->savePreset(u"Neu"_s);
        panel->findChild<QAbstractButton*>(u"backgroundRemovePreset"_s)->click();
        QCOMPARE(error->text(), message);
        QCOMPARE(contents(presetsPath()), damage);
        QCOMPARE(combo->count(), 1);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file rather
// than a header.
GLIMMORA_TEST_MAIN(PropertiesFlowTest)
#include "tst_propertiesflow.moc"
