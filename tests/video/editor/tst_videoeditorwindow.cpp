// The video editor window around a recording: notices, preferences, source
// details, the sidebar page switch, the embedded form, the host lock and
// the event filter's keys and presses.

#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/editor/videotoolspanel.h"
#include "video/videotimeline.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace glimmora;
using namespace glimmora::test;

// Builds a fresh VideoEditor in nearly every test, drives it through its public calls, keys or
// mouse presses, and reads back state, signal counts and named child widgets. The tests share two
// things: one recording, made before the first test and opened through openAndWait, and the
// application's QSettings, wiped after each run. Preferences are therefore stored before the
// editor is constructed, and signal spies are mostly created after the video is open, so that they
// count only the step under test. The _data slots feed the slot of the same name, which runs once
// per row.
class VideoEditorWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_video;

private Q_SLOTS:
    // Runs once, before the first test. A failed check here stops the whole class, so the later
    // tests can rely on m_video without checking it again.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = makeRecording(m_dir.filePath(QStringLiteral("clip.mp4")), {});
        QVERIFY(!m_video.isEmpty());
    }

    // Qt Test calls this after each data row as well as after each plain test. Without it, a
    // height or waveform preference stored by one row would still be there for the next editor.
    void cleanup() { QSettings().clear(); }

    void notices_data()
    {
        QTest::addColumn<QString>("second"); // empty: dismiss instead
        QTest::addColumn<QStringList>("cleared");
        // Replacing a notice with the same text clears nothing, yet the kind still moves from Load
        // to Export. With another text the old one, "A", is reported as cleared.
        QTest::newRow("same text") << QStringLiteral("A") << QStringList{};
        QTest::newRow("other text") << QStringLiteral("B") << QStringList{QStringLiteral("A")};
        QTest::newRow("dismissed") << QString() << QStringList{QStringLiteral("A")};
    }

    void notices()
    {
        QFETCH(QString, second);
        QFETCH(QStringList, cleared);
        VideoEditor editor;
        // Both spies exist before the first notice, so they see the whole sequence: one failure
        // from showError, then whatever the second step clears.
        QSignalSpy clearedSpy(&editor, &VideoEditor::errorNoticeCleared);
        QSignalSpy failed(&editor, &VideoEditor::operationFailed);
        auto* label = editor.findChild<QLabel*>(QStringLiteral("videoNotice"));
        QVERIFY(label);
        editor.showError(QStringLiteral("A"), VideoEditor::Load);
        QCOMPARE(failed.size(), 1);
        if (second.isEmpty())
            editor.dismissErrorNotice();
        else
            editor.setErrorNotice(second, VideoEditor::Export);
        // The signal's first argument is the text that went away. Collecting the arguments in a
        // list checks the number of signals and their content in one comparison.
        QStringList actual;
        for (const QList<QVariant>& call : std::as_const(clearedSpy))
            actual << call.first().toString();
        QCOMPARE(actual, cleared);
        QCOMPARE(editor.noticeKind(), second.isEmpty() ? VideoEditor::None : VideoEditor::Export);
        // The editor is never shown here, so isVisible() would be false in any case. isHidden()
        // reads the label's own hide flag and still tells the two states apart.
        QCOMPARE(label->isHidden(), second.isEmpty());
        QCOMPARE(failed.size(), 1); // setErrorNotice announces nothing
        // Nothing left to dismiss: no signal.
        editor.dismissErrorNotice();
        // The dismissal above still finds a notice in the first two rows and may signal. Emptying
        // the spy leaves just the second dismissal to be counted.
        clearedSpy.clear();
        editor.dismissErrorNotice();
        QVERIFY(clearedSpy.isEmpty());
    }

    void timelineHeightPreference_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("height");
        // The accepted range is 160 to 5000, both ends included. Anything outside is not clamped
        // to the nearest limit but reads as 0, just like text that is no number: 159 gives 0, not
        // 160.
        QTest::newRow("159") << QVariant(159) << 0;
        QTest::newRow("160") << QVariant(160) << 160;
        QTest::newRow("5000") << QVariant(5000) << 5000;
        QTest::newRow("5001") << QVariant(5001) << 0;
        QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << 0;
    }

    void timelineHeightPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, height);
        // Stored before the editor is built, so the value is already there whenever the editor
        // reads it.
        QSettings().setValue(QStringLiteral("preferences/videoTimelineHeight"), stored);
        VideoEditor editor;
        QCOMPARE(editor.preferredTimelineHeight(), height);
    }

    void waveformPreference_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("visible");
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        // QVariant::toBool() would accept "True", so this row pins a stricter reading: only the
        // lower-case text, or a real bool, turns the track on.
        QTest::newRow("text True") << QVariant(QStringLiteral("True")) << false;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;
        QTest::newRow("absent") << QVariant() << false;
    }

    void waveformPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, visible);
        // An invalid QVariant stands for a missing key. Writing it would create the key, and the
        // "absent" row would no longer test the default.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("preferences/videoAudioTrackVisible"), stored);
        VideoEditor editor;
        QCOMPARE(editor.audioTrackVisible(), visible);
    }

    void sourceDetails_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QString>("text");
        // The rate keeps its decimals when it has them and drops them when it is whole: 29.97
        // stays 29.97, while 30.0 is written as 30.
        QTest::newRow("29.97") << 29.97 << QSize(1280, 720)
                               << QStringLiteral("Original: 1280 × 720 px · 29.97 Bilder/s\nMP4: 1280 × 720 px");
        QTest::newRow("30") << 30.0 << QSize(1280, 720)
                            << QStringLiteral("Original: 1280 × 720 px · 30 Bilder/s\nMP4: 1280 × 720 px");
        // The MP4 line rounds each odd side up to the next even number, so 1919 × 1079 becomes
        // 1920 × 1080. The source size above it does not depend on the canvas.
        QTest::newRow("odd canvas") << 30.0 << QSize(1919, 1079)
                                    << QStringLiteral("Original: 1280 × 720 px · 30 Bilder/s\nMP4: 1920 × 1080 px");
    }

    void sourceDetails()
    {
        QFETCH(double, fps);
        QFETCH(QSize, canvas);
        QFETCH(QString, text);
        QCOMPARE(sourceDetailsText(QSize(1280, 720), fps, canvas), text);
    }

    void toolSections_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("shown");
        // Sections run from -1 to 3, where -1 shows the properties and has no page of its own.
        // Numbers outside that range, here -2 and 4, leave section 1 in place.
        QTest::newRow("-2") << -2 << false << 1;
        QTest::newRow("4") << 4 << false << 1;
        QTest::newRow("webcam") << 3 << false << 3;
        // While the host is busy a switch to tool page 2 is refused, but going back to the
        // properties with -1 still works.
        QTest::newRow("zoom while busy") << 2 << true << 1;
        QTest::newRow("properties while busy") << -1 << true << -1;
    }

    void toolSections()
    {
        QFETCH(int, section);
        QFETCH(bool, busy);
        QFETCH(int, shown);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        // Starting from section 1 gives each row a known page to stay on, so a refused switch can
        // be told from one that fell back to some default.
        editor.showVideoToolSection(1);
        QCOMPARE(editor.currentSection(), 1);
        QCOMPARE(editor.toolsPanel()->pageStack()->currentIndex(), 1);
        // Created after the first switch, so that one is not counted. The spy also covers
        // setHostBusy, which must not announce a section change by itself.
        QSignalSpy changed(&editor, &VideoEditor::videoToolSectionChanged);
        editor.setHostBusy(busy);
        editor.showVideoToolSection(section);
        QCOMPARE(editor.currentSection(), shown);
        // A row that ends on section 1 never left it and expects no signal; the other rows expect
        // exactly one.
        QCOMPARE(changed.size(), shown == 1 ? 0 : 1);
        if (shown >= 0)
            QCOMPARE(editor.toolsPanel()->pageStack()->currentIndex(), shown);
    }

    void cropToolBecomesSelect()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        // Rectangle comes first so that select can only be the result of asking for crop, not the
        // tool the editor happened to start with.
        editor.setAnnotationTool(EditorView::Tool::rectangle);
        QCOMPARE(editor.canvasView()->tool(), EditorView::Tool::rectangle);
        editor.setAnnotationTool(EditorView::Tool::crop);
        QCOMPARE(editor.canvasView()->tool(), EditorView::Tool::select);
    }

    void embeddedForm()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // The host owns the editor as its child, and the layout too. Both are created with new and
        // go away when host leaves the scope.
        auto* editor = new VideoEditor(&host);
        editor->setEmbedded(true);
        layout->addWidget(editor);
        QVERIFY(!editor->isWindow());
        // No minimum size may remain, or the embedded editor would keep the host's layout from
        // shrinking.
        QCOMPARE(editor->minimumSize(), QSize(0, 0));
        // Undo, redo, export and remove give up their shortcuts when embedded, which leaves those
        // keys free for the host. Split keeps its plain S, which the key press at the end relies
        // on.
        for (QAction* action :
             {editor->undoAction(), editor->redoAction(), editor->exportAction(), editor->removeAction()})
            QVERIFY2(action->shortcuts().isEmpty(), qPrintable(action->objectName()));
        QCOMPARE(editor->splitAction()->shortcut(), QKeySequence(Qt::Key_S));
        // The sidebar still belongs to the editor at this point but starts hidden.
        QVERIFY(editor->sidebar() && editor->sidebar()->parentWidget() == editor && editor->sidebar()->isHidden());

        QVERIFY(openAndWait(*editor, m_video));
        host.show();
        host.activateWindow();
        // Qt matches a window shortcut only in the active window, so pressing S any earlier could
        // be lost.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The split happens at the playhead. At 400 ms there is material on both sides, so the one
        // clip becomes two.
        editor->seek(400);
        editor->canvasView()->setFocus();
        QTest::keyClick(editor->canvasView(), Qt::Key_S);
        QCOMPARE(editor->timeline().segments.size(), 2);
    }

    void hostLock()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        QVERIFY(editor.removeAction()->isEnabled()); // the first clip is selected
        // The lock covers removal, both the action and the direct query, but not splitting.
        // Releasing it must bring the remove action back without a new selection.
        editor.setHostBusy(true);
        QVERIFY(!editor.removeAction()->isEnabled());
        QVERIFY(editor.splitAction()->isEnabled());
        QVERIFY(!editor.canRemoveSelectedClips());
        editor.setHostBusy(false);
        QVERIFY(editor.removeAction()->isEnabled());
    }

    void clearVideoEmptiesTheEditor()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        // The cut gives the test something to clear: a second segment and an entry on the undo
        // stack. Without it, the checks for an empty timeline and stack would prove less.
        QVERIFY(editor.timeline().split(500));
        // These spies start after opening, so any signal they hold comes from clearVideo, which
        // must not look like an edit in progress or a newly opened video.
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        QSignalSpy opened(&editor, &VideoEditor::videoOpened);
        editor.clearVideo();
        QVERIFY(editor.videoPath().isEmpty());
        QVERIFY(editor.timeline().segments.isEmpty());
        QCOMPARE(editor.timeline().sourceDurationMs, 0);
        // An entry left on the stack would let undo bring back cuts of a recording that is gone.
        QCOMPARE(editor.timeline().undoStack->count(), 0);
        QVERIFY(editor.selectedClipIds().isEmpty());
        QCOMPARE(shownSourceDetails(editor), QStringLiteral("Video öffnen oder eine Aufnahme beenden."));
        QVERIFY(busy.isEmpty() && opened.isEmpty());
        QVERIFY(!editor.splitAction()->isEnabled());
    }

    // Unexported cuts are only thrown away when the user says so.
    void unexportedCutsQuestion()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        QVERIFY(editor.timeline().split(500));
        // openVideo blocks while its question is open, so the click has to be scheduled before the
        // call. The timer fires inside the box's own event loop after 50 ms; if no message box is
        // up by then, nothing is pressed.
        const auto answer = [](QMessageBox::StandardButton button) {
            QTimer::singleShot(50, [button] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(button)->click();
            });
        };
        answer(QMessageBox::Cancel);
        // Cancel makes openVideo return false before anything changes, so both segments are still
        // there.
        QVERIFY(!editor.openVideo(m_video));
        QCOMPARE(editor.timeline().segments.size(), 2);
        // Discard, then a missing file: the cuts still stay.
        answer(QMessageBox::Discard);
        QVERIFY(!editor.openVideo(m_dir.filePath(QStringLiteral("missing.mp4"))));
        QCOMPARE(editor.noticeKind(), VideoEditor::Load);
        QCOMPARE(editor.timeline().segments.size(), 2);
        // The failed attempt kept the cuts, so the question appears a third time. This time the
        // file opens, and the timeline is back to a single uncut segment.
        answer(QMessageBox::Discard);
        QVERIFY(openAndWait(editor, m_video));
        QCOMPARE(editor.timeline().segments.size(), 1);
    }

    void deleteKeys_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("removed");
        // The modifiers travel as int and are turned back into flags at the key press. The keypad
        // flag merely tells where the key sits, so it must not block removal, whereas Shift must.
        QTest::newRow("Delete") << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Delete") << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Delete") << int(Qt::ShiftModifier) << false;
    }

    void deleteKeys()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, removed);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        Annotation box;
        box.id = QStringLiteral("box");
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(4, 4, 20, 10);
        // The overlay has to be on the timeline before it can be selected by its id, "box".
        QVERIFY(editor.timeline().setOverlays({VideoOverlay{box, 0, 800, 0, 0}}));
        setSelectedOverlay(editor, QStringLiteral("box"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* play = editor.findChild<QPushButton*>(QStringLiteral("videoPlay"));
        // The key goes to the play button rather than to the canvas or the timeline. The overlay
        // can therefore only vanish if the editor catches Delete for its other widgets too.
        QTest::keyClick(play, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(editor.timeline().overlays.isEmpty(), removed);
    }

    void pressesAndTheClipSelection_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("kept");
        QTest::newRow("button") << QStringLiteral("button") << true;
        QTest::newRow("spin box") << QStringLiteral("spin") << true;
        QTest::newRow("slider") << QStringLiteral("slider") << true;
        // Only a press on bare workspace drops the clip selection. Controls keep it, since using
        // them would otherwise lose the clip they are meant to act on.
        QTest::newRow("empty space") << QStringLiteral("workspace") << false;
    }

    void pressesAndTheClipSelection()
    {
        QFETCH(QString, target);
        QFETCH(bool, kept);
        VideoEditor editor;
        auto* transport = editor.findChild<QWidget*>(QStringLiteral("videoTransport"));
        // The spin box is added by the test and owned by the transport, which shows that the rule
        // also holds for a control the editor did not create itself.
        auto* spin = new QDoubleSpinBox(transport);
        transport->layout()->addWidget(spin);
        QVERIFY(openAndWait(editor, m_video));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QWidget* widget = target == QLatin1String("button")   ? editor.findChild<QPushButton*>(QStringLiteral("videoNext"))
            : target == QLatin1String("spin")                 ? static_cast<QWidget*>(spin)
            : target == QLatin1String("slider")               ? transport->findChild<QSlider*>()
                                                              : editor.findChild<QWidget*>(QStringLiteral("videoWorkspace"));
        QVERIFY(widget);
        // Opening selects the first clip. Checking this first makes the final count meaningful: it
        // stays 1 for a control and falls to 0 for the workspace.
        QCOMPARE(editor.selectedClipIds().size(), 1);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(editor.selectedClipIds().size(), kept ? 1 : 0);
    }

    // Before the composition is drawn the canvas shows the final frame size
    // with the recording's picture as the player shows it.
    void firstCanvasState()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, m_video));
        QVERIFY(editor.canvasView()->inVideoMode());
        // One black pixel that the view stretches over the canvas.
        const QImage canvas = editor.canvasView()->presentation()->render(editor.canvasDocument().state());
        QCOMPARE(canvas.size(), QSize(1, 1));
        // qRgb sets full opacity, so a transparent pixel would fail here as well as a coloured
        // one.
        QCOMPARE(canvas.pixel(0, 0), qRgb(0, 0, 0));
        // The presentation reports the frame size, 64 × 48, although the image it renders is a
        // single pixel. Code that needs the canvas size must not take it from the rendered image.
        QCOMPARE(editor.canvasView()->presentation()->size(), QSize(64, 48));
        // An id the presentation has never heard of counts as visible, so an annotation is not
        // hidden just because nothing is known about it.
        QVERIFY(editor.canvasView()->presentation()->annotationVisible(QStringLiteral("unknown")));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below.
// Without it the meta-object code is missing and the test does not link.
GLIMMORA_TEST_MAIN(VideoEditorWindowTest)
#include "tst_videoeditorwindow.moc"
