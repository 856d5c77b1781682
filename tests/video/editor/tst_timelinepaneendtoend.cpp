// The timeline pane of the real video editor window on a private X server,
// around a real two-stream recording: a mouse drag of the recording clip on
// an audio row, a track added from the gutter and dragged up by its handle,
// the audio-row toggle, and a pane height set with the keyboard that the
// next editor restores.

#include "../../platform/linux/xvfbsession.h"
#include "editorfixtures.h"
#include "panefixtures.h"
#include "support/testsession.h"
#include "video/editor/cutmarkerrow_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videofilmstrip.h"

#include <QSplitter>
#include <QUndoStack>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Builds one file from three generated inputs, mapped in order: a 64x48 test picture, a 300 Hz
// tone and a 500 Hz tone, so the picture comes first and the two audio streams follow. The handler
// names tag the tones as system audio and microphone. The length of 3 seconds is what the pixel
// arithmetic in editingTheTimeline() counts on. Returns an empty string when makeMedia() fails,
// which initTestCase() checks.
QString makeTwoStreamRecording(const QString& path)
{
    const QStringList args{
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=30"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=300:sample_rate=8000"), QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=500:sample_rate=8000"), QStringLiteral("-map"),
        QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("2"),
        QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-metadata:s:a:0"),
        QStringLiteral("handler_name=Glimmora System Audio"), QStringLiteral("-metadata:s:a:1"),
        QStringLiteral("handler_name=Glimmora Microphone"), path};
    return makeMedia(args) ? path : QString();
}

QString picturesFolder()
{
    // Where the grabbed pictures go; an unset or empty variable falls back to the temporary
    // folder.
    const QString folder = qEnvironmentVariable("GLIMMORA_TEST_PICTURES");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// A left-button drag with real pointer events, in steps.
void mouseDrag(QWidget* widget, QPoint from, QPoint to, int steps = 8)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the points evenly spread, and the last step lands
        // exactly on the target: with 4 steps over 22 px the third is 66 / 4, rounded, and the
        // fourth is 22.
        const QPoint at = from + (to - from) * i / steps;
        // A move has no button of its own; the held left button is carried only in the buttons
        // argument, which is where a widget looks to tell a drag from hovering.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class TestTimelinePaneEndToEnd : public QObject {
    Q_OBJECT

private:
    // Holds the recording for the whole run and deletes it with the test object.
    QTemporaryDir m_dir;
    QString m_video;

private Q_SLOTS:
    void initTestCase()
    {
        // The rest relies on real window exposure and geometry, so a run on another platform
        // plugin stops here.
        QVERIFY(QGuiApplication::platformName() == QLatin1String("xcb"));
        // A fixed threshold keeps the drags below independent of the desktop's default.
        QApplication::setStartDragDistance(10);
        QVERIFY(m_dir.isValid());
        m_video = makeTwoStreamRecording(m_dir.filePath(QStringLiteral("two-streams.mp4")));
        QVERIFY(!m_video.isEmpty());
    }

    void editingTheTimeline()
    {
        // The audio-row visibility and the pane height are stored preferences; a value left by an
        // earlier run would change the starting layout.
        QSettings().clear();
        VideoEditor editor;
        editor.resize(1400, 800);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(openAndWait(editor, m_video));
        // Row positions are read below, so a layout still waiting in the event loop has to run
        // first.
        QTRY_VERIFY(!timelineLayoutQueued(editor));
        QVERIFY(editor.audioTrackVisible()); // the recording's own sources show

        auto* main = mainRow(editor);
        auto* audio = qobject_cast<VideoAudioTrack*>(paneRow(editor, QStringLiteral("audio-0")));
        auto* second = qobject_cast<VideoAudioTrack*>(paneRow(editor, QStringLiteral("audio-1")));
        CutMarkers* cuts = editor.findChild<CutMarkers*>();
        QVERIFY(audio && second && cuts);
        QCOMPARE(shownRows(editor),
                 QStringList({"video-0", "audio-0", "audio-1", "videoCutMarkerRow"}));
        QVERIFY(audio->isVisible() && cuts->isVisible());

        // Drag the recording clip on the audio row by one second.
        const double perPixel = 3000.0 / (audio->width() - 32);
        // Turns one second into pixels. With a row 1232 px wide, 1200 px cover 3000 ms, which is
        // 2.5 ms per pixel, so the drag is 400 px long.
        const QPoint from(200, audio->height() / 2);
        const QPoint to = from + QPoint(int(std::lround(1000.0 / perPixel)), 0);
        // Press, moves and release are written out here instead of calling mouseDrag(), because
        // the preview has to be checked while the button is still down.
        QTest::mousePress(audio, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = from + (to - from) * i / 8;
            QMouseEvent move(QEvent::MouseMove, at, audio->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(audio, &move);
        }
        QCOMPARE(audio->clipMovePreview().deltaMs, qint64(1000));
        // Grabbing the clip on one row moves the recording's clips on the others too, so the three
        // rows must show the same preview.
        QCOMPARE(main->clipMovePreview(), audio->clipMovePreview());
        QCOMPARE(second->clipMovePreview(), audio->clipMovePreview());
        QVERIFY(cuts->previewBoundaries.has_value());
        // The clip now begins at 1000 ms instead of 0, which puts a boundary there before anything
        // is committed.
        QCOMPARE(*cuts->previewBoundaries, QList<qint64>({1000}));
        const QImage during = timelineContents(editor)->grab().toImage();
        during.save(picturesFolder() + QStringLiteral("/timelinepane-drag.png"));
        QTest::mouseRelease(audio, Qt::LeftButton, Qt::NoModifier, to);
        QUndoStack* undo = editor.timeline().undoStack;
        // Eight moves and a release make a single undo step; the preview itself never touches the
        // stack.
        QCOMPARE(undo->count(), 1);
        QCOMPARE(undo->text(0), QStringLiteral("Abschnitt verschieben"));
        QCOMPARE(editor.timeline().mediaTracks().first().clips.first().startMs, qint64(1000));
        // On release the preview is dropped and the committed boundaries take over with the same
        // value.
        QVERIFY(!cuts->previewBoundaries.has_value());
        QCOMPARE(cuts->boundaries, QList<qint64>({1000}));
        undo->undo();
        QCOMPARE(editor.timeline().mediaTracks().first().clips.first().startMs, qint64(0));

        // "+" beside the picture row adds a video track below it ...
        QToolButton* add = slotButton(editor, QStringLiteral("video-0-1"));
        QVERIFY(add && add->isVisible());
        QCOMPARE(add->objectName(), QStringLiteral("videoAddTrack"));
        QTest::mouseClick(add, Qt::LeftButton);
        // The picture and two audio tracks make three; the new one is the fourth, at index 1
        // directly below the picture.
        QTRY_COMPARE(editor.timeline().mediaTracks().size(), qsizetype(4));
        const QString added = editor.timeline().mediaTracks().at(1).id;
        // The command applied last sits just below the stack's index, whatever was undone before
        // it.
        QCOMPARE(undo->text(undo->index() - 1), QStringLiteral("Spur hinzufügen"));
        // The handle of the new row appears only after a later layout, so it is polled for before
        // it is used.
        QTRY_VERIFY(slotHandle(editor, added + QStringLiteral("-1")));
        // ... and its handle dragged up puts it first.
        QToolButton* handle = slotHandle(editor, added + QStringLiteral("-1"));
        QTRY_VERIFY(handle->isVisible());
        // The two 27s cancel, leaving the distance between the rows less 36. With the picture row
        // at 0 and the added row at 58 this gives 85 - 63 = 22, and the handle is dragged from y
        // 10 to y -12.
        const int travel = paneRow(editor, added)->y() + 27 - (main->y() + 36 + 27);
        mouseDrag(handle, QPoint(12, 10), QPoint(12, 10 - travel), 4);
        QTRY_COMPARE(editor.timeline().mediaTracks().first().id, added);
        QCOMPARE(undo->text(undo->index() - 1), QStringLiteral("Spur verschieben"));
        QTRY_COMPARE(shownRows(editor).first(), added);

        // The audio-row toggle hides the audio rows and the cut markers.
        auto* toggle = editor.findChild<QToolButton*>(QStringLiteral("videoAudioTrackToggle"));
        QVERIFY(toggle && toggle->isVisible() && toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(shownRows(editor), QStringList({added, "video-0"}));
        QVERIFY(!QSettings().value(QStringLiteral("preferences/videoAudioTrackVisible")).toBool());
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Two video rows, two audio rows and the cut markers.
        QTRY_COMPARE(shownRows(editor).size(), qsizetype(5));

        // Resize the pane with the keyboard.
        QSplitter* splitter = editorSplitter(editor);
        // Handle 1 lies between the first and second widgets of the splitter, so it sets the size
        // at index 1.
        QWidget* resize = splitter->handle(1);
        editor.activateWindow();
        resize->setFocus(Qt::TabFocusReason);
        const int before = splitter->sizes().at(1);
        QTest::keyClick(resize, Qt::Key_Up);
        QTest::keyClick(resize, Qt::Key_Up, Qt::ShiftModifier);
        const int height = splitter->sizes().at(1);
        // Up and Shift+Up together add 64 px.
        QCOMPARE(height, before + 64);
        QCOMPARE(QSettings().value(QStringLiteral("preferences/videoTimelineHeight")).toInt(), height);
        QTest::qWait(50);
        timelineContents(editor)->window()->grab().save(picturesFolder()
                                                                        + QStringLiteral("/timelinepane-window.png"));
        // A clean stack lets the window close without a question about the edits.
        undo->setClean();
        editor.close();

        // The next editor opens with that pane height.
        VideoEditor reopened;
        reopened.resize(1400, 800);
        reopened.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reopened));
        QVERIFY(openAndWait(reopened, m_video));
        // Polled, because the restored height may settle only after the window is laid out.
        QTRY_COMPARE(editorSplitter(reopened)->sizes().at(1), height);
    }
};

// The order matters: the X server has to be running before QApplication is constructed, since that
// is when the platform plugin connects to the display. Without a server the process ends with 1
// and no test runs.
GLIMMORA_TEST_ENTRY(TestTimelinePaneEndToEnd)
{
    glimmora::test::prepareTestProcess();
    if (!glimmora::test::startXvfb())
        return 1;
    QApplication app(argc, argv);
    TestTimelinePaneEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&test, argc, argv);
}

#include "tst_timelinepaneendtoend.moc"
