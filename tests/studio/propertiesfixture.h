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
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QUuid>

namespace glimmora::test {

inline QImage plainImage(QSize size = QSize(400, 300), QColor color = QColor(235, 238, 242))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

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
        a.bounds = QRectF(bounds.topLeft(), QSizeF(48, 48));
        break;
    case AnnotationKind::Dimension:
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
    FakeCaptureService service;
    std::unique_ptr<MainWindow> window;
    MainWindowPrivate* d = nullptr;

    explicit StyledWindow(const QImage& image = plainImage())
        : window(makeWindow(service))
        , d(&mainWindowPrivate(*window))
    {
        window->setImage(image, false);
    }

    // Adds an object and returns its id (empty when the document refused).
    QString add(const Annotation& annotation)
    {
        return d->document.addAnnotation(annotation) ? d->document.state().annotations.last().id : QString();
    }

    QString select(const Annotation& annotation)
    {
        const QString id = add(annotation);
        d->editorView->selectAnnotation(id);
        return id;
    }

    void chooseTool(int tool)
    {
        QAction* action = toolActionFor(d->toolActions, tool);
        QVERIFY(action);
        action->trigger();
    }

    const Annotation& annotation(const QString& id) const
    {
        for (const Annotation& a : d->document.state().annotations) {
            if (a.id == id)
                return a;
        }
        static const Annotation none;
        return none;
    }

    int undoIndex() const { return d->document.undoStack()->index(); }

    // The switchable rows of the dock that show now, by name.
    QStringList visibleRows() const
    {
        const std::initializer_list<std::pair<const char*, QWidget*>> rows{
            {"arrowHead", d->arrowStyleControls},
            {"doubleHead", d->doubleHeadedArrow},
            {"shapeAppearance", d->shapeAppearanceControls},
            {"shapeColors", d->shapeColorButtons},
            {"stepAppearance", d->stepAppearance},
            {"stepDiameter", d->stepDiameter},
            {"sequence", d->sequenceValue},
            {"dimensionStyle", d->dimensionStyle},
            {"shortWitnessLines", d->shortWitnessLines},
            {"labelBackground", d->dimensionLabelBackgroundRow},
            {"concealmentType", d->concealmentType},
            {"concealmentStrength", d->concealmentStrength},
            {"colorHeader", d->colorHeaderRow},
            {"palette", d->colorPalette},
            {"strokeWidth", d->strokeWidth},
            {"opacity", d->opacity},
            {"font", d->fontFamily},
            {"fontSize", d->fontPixelSize},
            {"alignment", d->textAlignmentControls},
            {"lineHeight", d->textLineHeight},
            {"format", d->textFormatControls},
        };
        auto* form = static_cast<QFormLayout*>(d->dockContent->layout());
        QStringList visible;
        for (const auto& [name, widget] : rows) {
            // A field the form alignment seated in a row container is found
            // through that container.
            QWidget* parent = widget->parentWidget();
            QWidget* field = parent && parent->property("settingsFieldContainer").toBool() ? parent : widget;
            if (form->isRowVisible(field))
                visible << QLatin1String(name);
        }
        return visible;
    }
};

} // namespace glimmora::test
