/*
 * Builds an editor window on a fake capture service, loads a plain image and gives tests short
 * ways to add and read annotations. A test usually makes an annotation with object(), changes the
 * fields it cares about, and passes it to select(), which adds it to the document and then selects
 * it on the canvas. From there the test works the dock's controls and reads the result back by id
 * through annotation(), through the undo index, or as the list from visibleRows(). The window's
 * widgets are found by object name, so renaming one in the program breaks the lookups here.
 */
#pragma once

// A window with an image to style, and the helpers the properties tests
// share: objects of every kind, tool choice and the dock's visible rows.

#include "editorfixture.h"

#include "document/annotation.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QUuid>

namespace glimmora::test {

inline QImage plainImage(QSize size = QSize(400, 300), QColor color = QColor(235, 238, 242))
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size starts with uninitialised pixels, so the fill is what makes the
    // picture the same in every run.
    image.fill(color);
    return image;
}

// Fills in the geometry or content that goes with the kind; kinds without a case keep just id,
// kind and bounds. Each call makes a fresh id, so two objects of one kind stay distinct.
inline Annotation object(AnnotationKind kind, QRectF bounds = QRectF(40, 40, 120, 80))
{
    Annotation a;
    a.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    a.kind = kind;
    a.bounds = bounds;
    switch (kind) {
    case AnnotationKind::Arrow:
    case AnnotationKind::Line:
    case AnnotationKind::Highlight:
        // The default bounds give a diagonal from (40, 40) to (160, 120).
        a.points = {bounds.topLeft(), bounds.bottomRight()};
        break;
    case AnnotationKind::Text:
        a.text = QStringLiteral("Hallo");
        break;
    case AnnotationKind::Image: {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::darkGreen);
        a.image = picture;
        break;
    }
    case AnnotationKind::Step:
        // Takes only the position from the bounds; the size is 48 by 48 whatever was passed.
        a.bounds = QRectF(bounds.topLeft(), QSizeF(48, 48));
        break;
    case AnnotationKind::Dimension:
        // With the default bounds the points are (40, 40), (160, 40) and (100, 20): both ends of
        // the top edge, then a point 20 above its middle.
        a.points = {bounds.topLeft(), QPointF(bounds.right(), bounds.top()),
                    QPointF(bounds.center().x(), bounds.top() - 20)};
        a.dimensionInput = QStringLiteral("12 cm");
        break;
    default:
        break;
    }
    return a;
}

struct StyledWindow {
    // Must stay declared before the window, which is built from a reference to it and has to be
    // destroyed first.
    FakeCaptureService service;
    std::unique_ptr<MainWindow> window;

    explicit StyledWindow(const QImage& image = plainImage())
        : window(makeWindow(service))
    {
        window->setImage(image, false);
    }

    // Adds an object and returns its id (empty when the document refused).
    QString add(const Annotation& annotation)
    {
        // The id is read from the end of the list, which relies on a new annotation being
        // appended.
        return window->document().addAnnotation(annotation) ? window->document().state().annotations.last().id
                                                            : QString();
    }

    QString select(const Annotation& annotation)
    {
        const QString id = add(annotation);
        imageCanvas(*window)->selectAnnotation(id);
        return id;
    }

    void chooseTool(int tool)
    {
        QAction* action = toolActionFor(toolCommands(*window), tool);
        // On null, QVERIFY records the failure and returns from this helper, while the calling
        // test goes on.
        QVERIFY(action);
        action->trigger();
    }

    const Annotation& annotation(const QString& id) const
    {
        for (const Annotation& a : window->document().state().annotations) {
            if (a.id == id)
                return a;
        }
        // Static, so the reference returned for an unknown id outlives the call.
        static const Annotation none;
        return none;
    }

    int undoIndex() const { return window->document().undoStack()->index(); }

    // A control of the window (the dock's among them) found by its object
    // name.
    template <typename T = QWidget>
    T* control(const QString& name) const
    {
        // Qualified because this member hides the free function of the same name.
        return test::control<T>(*window, name);
    }

    // The palette's eight preset colours, in palette order.
    QList<QPushButton*> colorButtons() const
    {
        QList<QPushButton*> presets;
        for (const char* colour : {"Black", "White", "Red", "Orange", "Yellow", "Green", "Blue", "Purple"})
            presets << control<QPushButton>(QStringLiteral("colorPreset") + QLatin1String(colour));
        return presets;
    }

    // The dock's rows.
    QFormLayout* dockForm() const
    {
        return static_cast<QFormLayout*>(control(QStringLiteral("propertiesPanel"))->layout());
    }

    // The switchable rows of the dock that show now, by name.
    QStringList visibleRows() const
    {
        // Rows without a name of their own are found through the control
        // they hold.
        const auto holder = [this](const char* name) { return control(QLatin1String(name))->parentWidget(); };
        const std::initializer_list<std::pair<const char*, QWidget*>> rows{
            {"arrowHead", control(QStringLiteral("arrowStyleControls"))},
            {"doubleHead", control(QStringLiteral("doubleHeadedArrow"))},
            {"shapeAppearance", holder("shapeAppearance")},
            {"shapeColors", control(QStringLiteral("shapeColorButtons"))},
            {"stepAppearance", control(QStringLiteral("stepAppearance"))},
            {"stepDiameter", control(QStringLiteral("stepDiameter"))},
            {"sequence", control(QStringLiteral("sequenceValue"))},
            {"dimensionStyle", control(QStringLiteral("dimensionStyle"))},
            {"shortWitnessLines", control(QStringLiteral("shortWitnessLines"))},
            {"labelBackground", holder("dimensionLabelBackgroundEnabled")},
            {"concealmentType", control(QStringLiteral("concealmentType"))},
            {"concealmentStrength", control(QStringLiteral("concealmentStrength"))},
            {"colorHeader", control(QStringLiteral("colorHeaderRow"))},
            {"palette", control(QStringLiteral("colorPalette"))},
            {"strokeWidth", control(QStringLiteral("strokeWidth"))},
            {"opacity", control(QStringLiteral("opacity"))},
            {"font", control(QStringLiteral("fontFamily"))},
            {"fontSize", control(QStringLiteral("fontPixelSize"))},
            {"alignment", control(QStringLiteral("textAlignmentControls"))},
            {"lineHeight", control(QStringLiteral("textLineHeight"))},
            {"format", control(QStringLiteral("textFormatControls"))},
        };
        QFormLayout* form = dockForm();
        QStringList visible;
        for (const auto& [name, widget] : rows) {
            // A field the form alignment seated in a row container is found
            // through that container.
            QWidget* parent = widget->parentWidget();
            QWidget* field = parent && parent->property("settingsFieldContainer").toBool() ? parent : widget;
            // Asks the form, because a widget's own isVisible() is false while its window is not
            // shown, and this fixture never calls show().
            if (form->isRowVisible(field))
                visible << QLatin1String(name);
        }
        return visible;
    }
};

} // namespace glimmora::test
