// Inline editing of text annotations: a text item in the view's scene that
// shows the annotation's look while the user types, and one document
// operation when the edit ends.

#include "canvas/editorview.h"

#include "document/document.h"
#include "document/render.h"
#include "canvas/inlinetextitem.h"

#include <QFont>
#include <QGraphicsScene>
#include <QPointer>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace glimmora {

void EditorView::beginTextEdit(Annotation annotation, bool isNew)
{
    if (!commitPendingText())
        return;

    textAnnotation = annotation;
    textDocumentId = document.state().id;
    textIsNew = isNew;

    auto* item = new InlineTextItem;
    item->setObjectName(QStringLiteral("inlineAnnotationText"));
    item->setTextInteractionFlags(Qt::TextEditorInteraction);
    item->setDefaultTextColor(annotation.stroke);
    item->setOpacity(annotation.opacity);

    QFont font(annotation.fontFamily);
    font.setPixelSize(std::max(1, int(std::lround(annotation.fontSize))));
    font.setWeight(annotation.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(annotation.italic);
    font.setUnderline(annotation.underline);
    font.setStrikeOut(annotation.strikeOut);
    item->setFont(font);
    item->document()->setDocumentMargin(0);
    item->setPlainText(annotation.text);

    QTextCursor all(item->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(Qt::Alignment(annotation.textAlignment));
    block.setLineHeight(annotation.lineHeight, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(block);
    item->setTextWidth(-1);

    item->setZValue(10);
    scene()->addItem(item);
    textItem = item;
    placeTextItem();

    item->finished = [this, alive = QPointer<QObject>(&inlineEditorContext)](bool commit) {
        if (alive)
            finishTextEdit(commit);
    };
    connect(item->document(), &QTextDocument::contentsChanged, &inlineEditorContext,
            [this] { updateTextDraft(); });

    outlinedId.clear();
    setSelected(isNew ? QString() : annotation.id);

    updateTextDraft();
    display(document.state());
    setFocus(Qt::OtherFocusReason);
    item->setFocus(Qt::MouseFocusReason);
    QTextCursor caret = item->textCursor();
    caret.movePosition(QTextCursor::End);
    item->setTextCursor(caret);
}

void EditorView::placeTextItem()
{
    if (!textItem)
        return;
    const QPointF topLeft = textAnnotation.bounds.topLeft();
    textItem->setTransform(QTransform::fromTranslate(topLeft.x(), topLeft.y())
                           * annotationTransform(textAnnotation) * documentTransform);
}

void EditorView::updateTextDraft()
{
    if (!textItem)
        return;
    textAnnotation.text = textItem->toPlainText();
    const QSizeF size = textItem->boundingRect().size();
    textAnnotation.bounds.setSize(QSizeF(std::max(12.0, size.width()), std::max(12.0, size.height())));
    placeTextItem();
    viewport()->update();
}

bool EditorView::finishTextEdit(bool commit)
{
    if (!textItem)
        return true;
    // A document operation below may show a message or move the focus,
    // which can reach this function again through the item; the outer call
    // decides.
    if (textEditFinishing)
        return false;
    textEditFinishing = true;

    updateTextDraft();
    const Annotation a = textAnnotation;
    InlineTextItem* item = textItem;
    textItem = nullptr;

    if (document.state().id != textDocumentId)
        commit = false;

    if (commit) {
        bool ok = true;
        const bool empty = a.text.trimmed().isEmpty();
        if (textIsNew) {
            if (!empty)
                ok = document.addAnnotation(a);
        } else if (const Annotation* stored = annotation(a.id)) {
            if (empty)
                ok = document.removeAnnotation(a.id);
            else if (stored->text != a.text)
                ok = document.updateAnnotation(a.id, a);
        }
        if (!ok) {
            textItem = item;
            display(document.state());
            textEditFinishing = false;
            return false;
        }
    }

    item->finished = nullptr;
    if (item->scene())
        item->scene()->removeItem(item);
    item->deleteLater();

    if (commit && annotation(a.id)) {
        if (textIsNew)
            selectNewAnnotation(a.id);
        else
            setSelected(a.id);
    }
    display(document.state());
    textEditFinishing = false;
    return true;
}

bool EditorView::commitPendingText()
{
    if (!finishDimensionInput(true))
        return false;
    return finishTextEdit(true);
}

} // namespace glimmora
