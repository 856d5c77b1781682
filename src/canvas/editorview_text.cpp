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

// Runs the inline edit of one text annotation. beginTextEdit copies the annotation into
// m_textAnnotation and puts an InlineTextItem into the scene; as the content changes,
// updateTextDraft brings text and size back into that draft and places the item anew. The item's
// finished callback, or commitPendingText, leads to finishTextEdit, which turns the draft into at
// most one add, update or remove on the document. A non-null m_textItem marks an open edit, and
// the document id taken at the start decides whether a commit still applies.
void EditorView::beginTextEdit(Annotation annotation, bool isNew)
{
    if (!commitPendingText())
        return;

    m_textAnnotation = annotation;
    m_textDocumentId = m_document.state().id;
    m_textIsNew = isNew;

    auto* item = new InlineTextItem;
    item->setObjectName(QStringLiteral("inlineAnnotationText"));
    item->setTextInteractionFlags(Qt::TextEditorInteraction);
    item->setDefaultTextColor(annotation.stroke);
    item->setOpacity(annotation.opacity);

    QFont font(annotation.fontFamily);
    // A pixel size must be above zero: a font size of 0.3 rounds to 0 and is raised to 1.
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
    m_textItem = item;
    placeTextItem();

    item->finished = [this, alive = QPointer<QObject>(&m_inlineEditorContext)](bool commit) {
        if (alive)
            finishTextEdit(commit);
    };
    // Connected only after text and block format are set, so the setup itself does not run
    // updateTextDraft; the call further down takes the first size.
    connect(item->document(), &QTextDocument::contentsChanged, &m_inlineEditorContext,
            [this] { updateTextDraft(); });

    m_outlinedId.clear();
    setSelected(isNew ? QString() : annotation.id);

    updateTextDraft();
    display(m_document.state());
    setFocus(Qt::OtherFocusReason);
    item->setFocus(Qt::MouseFocusReason);
    QTextCursor caret = item->textCursor();
    caret.movePosition(QTextCursor::End);
    item->setTextCursor(caret);
}

void EditorView::placeTextItem()
{
    if (!m_textItem)
        return;
    const QPointF topLeft = m_textAnnotation.bounds.topLeft();
    // Qt applies the leftmost factor first: move to the top left corner, then the annotation's own
    // transform, then the document's.
    m_textItem->setTransform(QTransform::fromTranslate(topLeft.x(), topLeft.y())
                           * annotationTransform(m_textAnnotation) * m_documentTransform);
}

void EditorView::updateTextDraft()
{
    if (!m_textItem)
        return;
    m_textAnnotation.text = m_textItem->toPlainText();
    const QSizeF size = m_textItem->boundingRect().size();
    // setSize keeps the top left corner, so the box grows right and down. The minimum of 12 leaves
    // an empty text with a box: 3 by 18 becomes 12 by 18.
    m_textAnnotation.bounds.setSize(QSizeF(std::max(12.0, size.width()), std::max(12.0, size.height())));
    placeTextItem();
    viewport()->update();
}

bool EditorView::finishTextEdit(bool commit)
{
    if (!m_textItem)
        return true;
    // A document operation below may show a message or move the focus,
    // which can reach this function again through the item; the outer call
    // decides.
    if (m_textEditFinishing)
        return false;
    m_textEditFinishing = true;

    updateTextDraft();
    const Annotation a = m_textAnnotation;
    InlineTextItem* item = m_textItem;
    // Cleared before the document operation, so that placeTextItem and updateTextDraft do nothing
    // if they are reached from it. A refusal puts the item back, with the typed text still in it.
    m_textItem = nullptr;

    // The draft belongs to the document it was started in; if another one is shown by now, the
    // text is dropped.
    if (m_document.state().id != m_textDocumentId)
        commit = false;

    if (commit) {
        bool ok = true;
        const bool empty = a.text.trimmed().isEmpty();
        if (m_textIsNew) {
            if (!empty)
                ok = m_document.addAnnotation(a);
        } else if (const Annotation* stored = annotation(a.id)) {
            if (empty)
                ok = m_document.removeAnnotation(a.id);
            else if (stored->text != a.text)
                ok = m_document.updateAnnotation(a.id, a);
        }
        if (!ok) {
            m_textItem = item;
            display(m_document.state());
            m_textEditFinishing = false;
            return false;
        }
    }

    // Taking out the focused item can make it lose the focus, which would report a second commit
    // through this callback.
    item->finished = nullptr;
    if (item->scene())
        item->scene()->removeItem(item);
    // This call may come from the item's own key or focus handler, which still runs after the
    // return, so the item must not be deleted here at once.
    item->deleteLater();

    if (commit && annotation(a.id)) {
        if (m_textIsNew)
            selectNewAnnotation(a.id);
        else
            setSelected(a.id);
    }
    display(m_document.state());
    m_textEditFinishing = false;
    return true;
}

bool EditorView::commitPendingText()
{
    if (!finishDimensionInput(true))
        return false;
    return finishTextEdit(true);
}

} // namespace glimmora
