/*
 * Drives the inline text editor of the canvas view through real key, mouse and focus events and
 * checks what reaches the document. beginTextEdit opens an InlineTextItem over a draft annotation,
 * and typing changes that draft while the document stays as it was. Ctrl+Return, a click
 * elsewhere, a lost focus, a second edit or commitPendingText commit the draft; Escape and a
 * document reset discard it. A refused commit leaves the editor open with its text. The view must
 * be shown and active before a test types, since the keys reach the item through the focus.
 */
#include "document/document.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "canvas/inlinetextitem.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <memory>

using namespace glimmora;

namespace {

Annotation makeText(const QString& id, const QString& text, QPointF at = QPointF(40, 40))
{
    Annotation a;
    a.id = id;
    a.kind = AnnotationKind::Text;
    a.text = text;
    a.bounds = QRectF(at, QSizeF(120, 40));
    a.fontSize = 20;
    a.stroke = QColor(20, 40, 200);
    return a;
}

// Declares the document first, so that the view is destroyed before it.
struct TextCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    explicit TextCanvas(const QList<Annotation>& annotations = {})
    {
        DocumentState state;
        state.id = QStringLiteral("text-test");
        state.baseImage = QImage(400, 300, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::white);
        state.annotations = annotations;
        QVERIFY(document.reset(state));
        view = std::make_unique<EditorView>(document);
        view->resize(500, 400);
        view->show();
        view->activateWindow();
        // Without an active window the item would not get keyboard focus, and both typing and the
        // commit on lost focus depend on that.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }

    // Null when no edit is open, which the tests use to tell whether the editor has closed.
    InlineTextItem* item() const { return EditorViewTest::textItem(*view); }
    // Counts the commands on the stack, including undone ones, so calling undo() does not lower
    // it.
    int undoCount() const { return document.undoStack()->count(); }
    // The keys go to the view, and the scene passes them to the item that has the focus.
    void type(const QString& text) { QTest::keyClicks(view.get(), text); }
    void clearText()
    {
        // textCursor() returns a copy, but removing text through it changes the item's document.
        // An edit must be open, as item() is used unchecked.
        QTextCursor cursor = item()->textCursor();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    }
};

} // namespace

class TestInlineText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapeDiscards_data();
    void escapeDiscards();
    void emptiedText_data();
    void emptiedText();
    void ctrlReturnCommitsReturnBreaksLine();
    void unchangedCommitWritesNothing();
    void boxKeepsTopLeftAndMinimumSize();
    void secondEditCommitsFirst();
    void refusalKeepsEditorOpen();
    void modalMessageDoesNotRecommit();
    void popupFocusDoesNotCommit();
    void otherDocumentDiscards();
};

void TestInlineText::escapeDiscards_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::newRow("new text") << true;
    QTest::newRow("existing text") << false;
}

void TestInlineText::escapeDiscards()
{
    QFETCH(bool, isNew);

    const Annotation existing = makeText("t", "Alt");
    TextCanvas canvas(isNew ? QList<Annotation>{} : QList<Annotation>{existing});
    EditorViewTest::beginTextEdit(*canvas.view, isNew ? makeText("t", QString()) : existing, isNew);
    QVERIFY(canvas.item());
    QCOMPARE(canvas.item()->objectName(), QStringLiteral("inlineAnnotationText"));
    canvas.type("Hallo");
    // The draft follows each key press. Typing into an existing text starts at its end, hence
    // AltHallo.
    QCOMPARE(EditorViewTest::textAnnotation(*canvas.view).text, isNew ? QStringLiteral("Hallo") : QStringLiteral("AltHallo"));
    QTest::keyClick(canvas.view.get(), Qt::Key_Escape);

    QVERIFY(!canvas.item());
    // Even for an existing text nothing was written, so there is nothing to undo and the old text
    // is still in place.
    QCOMPARE(canvas.undoCount(), 0);
    if (isNew)
        QVERIFY(canvas.document.state().annotations.isEmpty());
    else
        QCOMPARE(canvas.view->annotation("t")->text, QStringLiteral("Alt"));
    // The item is gone from the scene once the event loop has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looks in two ways: by object name among the scene's children, and by type among its items,
    // which come back as base pointers and need the cast.
    QVERIFY(canvas.view->scene()->findChild<QObject*>("inlineAnnotationText") == nullptr);
    for (QGraphicsItem* item : canvas.view->scene()->items())
        QVERIFY(!dynamic_cast<InlineTextItem*>(item));
}

void TestInlineText::emptiedText_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("left");
    // Text made of white space counts as empty. An existing annotation is then deleted, which is
    // one undo step; a new one was not in the document yet, so nothing is recorded.
    QTest::newRow("existing emptied") << false << QString();
    QTest::newRow("existing only spaces") << false << QStringLiteral("   ");
    QTest::newRow("new emptied") << true << QString();
    QTest::newRow("new only spaces") << true << QStringLiteral("  \n ");
}

void TestInlineText::emptiedText()
{
    QFETCH(bool, isNew);
    QFETCH(QString, left);

    const Annotation existing = makeText("t", "Wort");
    TextCanvas canvas(isNew ? QList<Annotation>{} : QList<Annotation>{existing});
    // A new edit starts with a letter, so that clearing it is a real change for the new rows too.
    EditorViewTest::beginTextEdit(*canvas.view, isNew ? makeText("t", "x") : existing, isNew);
    canvas.clearText();
    canvas.item()->textCursor().insertText(left);
    // The draft keeps the spaces as typed. Whether it counts as empty is decided at commit.
    QCOMPARE(EditorViewTest::textAnnotation(*canvas.view).text, left);

    // A click elsewhere on the canvas ends the edit with a commit.
    QTest::mouseClick(canvas.view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 350));
    QVERIFY(!canvas.item());
    QVERIFY(canvas.document.state().annotations.isEmpty());
    QCOMPARE(canvas.undoCount(), isNew ? 0 : 1);
    if (!isNew) {
        // The deletion has to be undoable in one step and bring back the text from before the
        // edit.
        canvas.document.undoStack()->undo();
        QCOMPARE(canvas.view->annotation("t")->text, QStringLiteral("Wort"));
    }
}

void TestInlineText::ctrlReturnCommitsReturnBreaksLine()
{
    TextCanvas canvas;
    EditorViewTest::beginTextEdit(*canvas.view, makeText("t", QString()), true);
    canvas.type("eins");
    // Plain Return adds a line break and leaves the editor open; only together with Ctrl does it
    // commit.
    QTest::keyClick(canvas.view.get(), Qt::Key_Return);
    canvas.type("zwei ");
    QVERIFY(canvas.item());
    QTest::keyClick(canvas.view.get(), Qt::Key_Return, Qt::ControlModifier);

    QVERIFY(!canvas.item());
    QCOMPARE(canvas.undoCount(), 1);
    const Annotation* added = canvas.view->annotation("t");
    QVERIFY(added);
    // Surrounding white space is kept; only the emptiness test trims.
    QCOMPARE(added->text, QStringLiteral("eins\nzwei "));
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("t"));

    // Starts from the committed annotation, so the second commit is an edit and adds its own undo
    // step.
    EditorViewTest::beginTextEdit(*canvas.view, *added, false);
    canvas.type("!");
    // Key_Enter is the key on the number pad, which Qt reports separately from Key_Return. Both
    // must commit.
    QTest::keyClick(canvas.view.get(), Qt::Key_Enter, Qt::ControlModifier);
    // Looked up again instead of using added, because the commit has changed the document since
    // that pointer was taken.
    QCOMPARE(canvas.view->annotation("t")->text, QStringLiteral("eins\nzwei !"));
    QCOMPARE(canvas.undoCount(), 2);
}

void TestInlineText::unchangedCommitWritesNothing()
{
    TextCanvas canvas({makeText("t", "Gleich")});
    // Created after the canvas, so the reset in its constructor is not counted.
    QSignalSpy changes(&canvas.document, &Document::changed);
    EditorViewTest::beginTextEdit(*canvas.view, *canvas.view->annotation("t"), false);
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("t"));
    // True means that no edit is left pending, not that something was written. The last check
    // relies on this with no editor open, and a refused commit returns false.
    QVERIFY(canvas.view->commitPendingText());
    QVERIFY(!canvas.item());
    QCOMPARE(canvas.undoCount(), 0);
    QVERIFY(changes.isEmpty());
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("t"));
    QVERIFY(canvas.view->commitPendingText()); // nothing open
}

void TestInlineText::boxKeepsTopLeftAndMinimumSize()
{
    // The box starts at 120 by 40 and is fitted to the text on typing. A single narrow letter at
    // size 4 needs less than 12 units, so the minimum size takes effect.
    Annotation narrow = makeText("t", QString(), QPointF(60, 70));
    narrow.fontSize = 4;
    narrow.rotationDegrees = 30;
    TextCanvas canvas;
    EditorViewTest::beginTextEdit(*canvas.view, narrow, true);
    canvas.type("i");
    // A copy on purpose: the draft's bounds change with the next keys, and the two sizes are
    // compared below.
    const QRectF small = EditorViewTest::textAnnotation(*canvas.view).bounds;
    QVERIFY(small.width() >= 12 && small.height() >= 12);
    QCOMPARE(small.topLeft(), QPointF(60, 70));

    canvas.type(QStringLiteral("iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"));
    const QRectF wide = EditorViewTest::textAnnotation(*canvas.view).bounds;
    QCOMPARE(wide.topLeft(), QPointF(60, 70));
    QVERIFY(wide.width() > small.width());
    // The item sits on the rotated box: its origin is the box's top-left
    // turned about the new centre.
    const Annotation& a = EditorViewTest::textAnnotation(*canvas.view);
    // The transform calls apply from last to first: move the centre to the origin, turn, move
    // back. For a 12 by 12 box at (60, 70) the centre is (66, 76) and the corner lands near (63.8,
    // 67.8). As the box grows its centre moves, so the item has to be placed anew although the top
    // left of the bounds stays.
    const QPointF expected = canvas.view->documentTransform().map(
        QTransform().translate(a.bounds.center().x(), a.bounds.center().y()).rotate(30)
            .translate(-a.bounds.center().x(), -a.bounds.center().y()).map(a.bounds.topLeft()));
    const QPointF origin = canvas.item()->mapToScene(QPointF(0, 0));
    QVERIFY(QLineF(origin, expected).length() < 1e-6);
}

void TestInlineText::secondEditCommitsFirst()
{
    TextCanvas canvas({makeText("a", "Erster"), makeText("b", "Zweiter", QPointF(200, 150))});
    EditorViewTest::beginTextEdit(*canvas.view, *canvas.view->annotation("a"), false);
    canvas.type(" Text");
    // No explicit commit comes before this: opening the second edit has to store the first one, as
    // one undo step, before its own item appears.
    EditorViewTest::beginTextEdit(*canvas.view, *canvas.view->annotation("b"), false);
    QCOMPARE(canvas.view->annotation("a")->text, QStringLiteral("Erster Text"));
    QCOMPARE(canvas.undoCount(), 1);
    QVERIFY(canvas.item());
    QCOMPARE(EditorViewTest::textAnnotation(*canvas.view).id, QStringLiteral("b"));
    QCOMPARE(canvas.item()->toPlainText(), QStringLiteral("Zweiter"));
}

void TestInlineText::refusalKeepsEditorOpen()
{
    // Top alignment is not a text alignment the document accepts.
    Annotation refused = makeText("t", QString());
    refused.textAlignment = Qt::AlignTop;
    TextCanvas canvas;
    QSignalSpy failures(&canvas.document, &Document::operationFailed);
    EditorViewTest::beginTextEdit(*canvas.view, refused, true);
    canvas.type("Bleibt");
    // The refusal is reported twice over, by the return value for the caller and by one
    // operationFailed signal.
    QVERIFY(!canvas.view->commitPendingText());
    QCOMPARE(failures.count(), 1);
    QVERIFY(canvas.item());
    QCOMPARE(canvas.item()->toPlainText(), QStringLiteral("Bleibt"));
    QVERIFY(canvas.document.state().annotations.isEmpty());
    // The item must still be in the scene, not merely held by the view, or the user could not see
    // the text to correct it.
    QVERIFY(canvas.view->scene()->items().contains(canvas.item()));

    // The user can still discard it.
    QTest::keyClick(canvas.view.get(), Qt::Key_Escape);
    QVERIFY(!canvas.item());
    QCOMPARE(canvas.undoCount(), 0);
}

void TestInlineText::modalMessageDoesNotRecommit()
{
    // The owner answers a refusal with a modal message that takes the
    // focus; the text must not commit again (and fail again) because of it.
    Annotation refused = makeText("t", QString());
    refused.textAlignment = Qt::AlignTop;
    TextCanvas canvas;
    // Has the view as its parent but lives on the stack. It is destroyed before the canvas, which
    // takes it off the parent's list in time.
    QDialog message(canvas.view.get());
    message.setModal(true);
    QObject::connect(&canvas.document, &Document::operationFailed, &message, [&message] {
        // open() returns at once, so the commit that sent the signal can finish. exec() would run
        // a nested event loop in the middle of it.
        message.open();
    });
    QSignalSpy failures(&canvas.document, &Document::operationFailed);
    EditorViewTest::beginTextEdit(*canvas.view, refused, true);
    canvas.type("Text");
    QTest::keyClick(canvas.view.get(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(message.isVisible());
    message.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&message));
    // Leaves time for focus events that arrive late, so a second commit would show up in the
    // count.
    QTest::qWait(20);
    QCOMPARE(failures.count(), 1);
    QVERIFY(canvas.item());
    // Closing the message moves the focus again, and this must not start another commit either.
    message.reject();
    QCOMPARE(failures.count(), 1);
    QCOMPARE(canvas.item()->toPlainText(), QStringLiteral("Text"));
}

void TestInlineText::popupFocusDoesNotCommit()
{
    TextCanvas canvas;
    EditorViewTest::beginTextEdit(*canvas.view, makeText("t", QString()), true);
    canvas.type("Menue");
    // Opening a menu takes the focus with this reason. The user is still editing, so the event
    // must not end the edit.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    canvas.view->scene()->sendEvent(canvas.item(), &popup);
    QVERIFY(canvas.item());
    QVERIFY(canvas.document.state().annotations.isEmpty());

    // The same event with another reason commits. Sending both by hand makes the reason the sole
    // difference between them.
    QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
    canvas.view->scene()->sendEvent(canvas.item(), &away);
    QVERIFY(!canvas.item());
    QCOMPARE(canvas.view->annotation("t")->text, QStringLiteral("Menue"));
}

void TestInlineText::otherDocumentDiscards()
{
    TextCanvas canvas;
    EditorViewTest::beginTextEdit(*canvas.view, makeText("t", QString()), true);
    canvas.type("Weg");
    // Another document replaces this one while the edit is open: nothing of
    // the edit may land in the new document.
    DocumentState other = canvas.document.state();
    // The state is otherwise a copy of the current one, and the draft is not part of it. Any
    // annotation found after the reset would therefore have come from the open edit.
    other.id = QStringLiteral("other");
    QVERIFY(canvas.document.reset(other));
    QVERIFY(!canvas.item());
    QVERIFY(canvas.document.state().annotations.isEmpty());
}

GLIMMORA_TEST_MAIN(TestInlineText)
#include "tst_inlinetext.moc"
