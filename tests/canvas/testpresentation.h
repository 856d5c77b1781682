#pragma once

// A composed picture for the canvas's tests, handed to its view while it
// lives (video mode). Unless a test sets otherwise it shows the document
// as rendered, at the picture's own size and place, with every annotation
// visible, no element and the document's own background, which it changes
// when a move of it finishes. It keeps the states it rendered and counts
// the background moves that ended without a change.

#include "canvas/canvaspresentation.h"
#include "canvas/editorview.h"
#include "document/document.h"
#include "document/render.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTransform>

namespace glimmora::test {

struct TestPresentation : CanvasPresentation
{
    explicit TestPresentation(EditorView& view) : view(view) { view.setPresentation(this); }
    ~TestPresentation() override { view.setPresentation(nullptr); }
    TestPresentation(const TestPresentation&) = delete;
    TestPresentation& operator=(const TestPresentation&) = delete;

    QImage render(const DocumentState& state) override
    {
        rendered.append(state);
        return frame.isNull() ? renderDocument(state) : frame;
    }
    // Nothing to pick a colour from.
    QImage currentFrame() override { return QImage(); }
    InteractionGeometry interactionGeometry() override { return {view.documentTransform(), view.sceneRect()}; }
    bool annotationVisible(const QString& id) const override { return !hidden.contains(id); }
    QTransform transform() const override { return toScene; }
    QSize size() const override { return sceneSize; }
    // All of the document.
    QRectF canvasRect() const override { return QRectF(-1e9, -1e9, 2e9, 2e9); }
    QRectF elementRect() const override { return element; }
    bool elementHasPriority() const override { return priority; }
    bool elementContains(QPointF, const QRectF&) const override { return true; }
    BackgroundStyle background() override { return view.document().state().background; }
    void applyBackground(const BackgroundStyle& style, bool finished) override
    {
        if (finished)
            view.document().setBackground(style);
    }
    void dragCancelled() override { ++dragCancels; }

    EditorView& view;
    QImage frame;                // shown in place of the rendered document when set
    QSize sceneSize{-1, -1};     // negative: the picture's own size
    QTransform toScene;
    QSet<QString> hidden;        // annotations not visible now
    QRectF element{0, 0, 0, 0};
    bool priority = false;
    QList<DocumentState> rendered;
    int dragCancels = 0;
};

} // namespace glimmora::test
