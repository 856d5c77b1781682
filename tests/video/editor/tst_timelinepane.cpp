// The video editor's timeline pane: which rows show and how they are sized,
// the gutter slots and what their buttons and handles do to the project, the
// cut-marker row, clip moves across rows, clip selection, and the pane's
// height, zoom and audio-row toggle.

#include "editorfixtures.h"
#include "panefixtures.h"
#include "support/testsession.h"
#include "video/editor/cutmarkerrow_p.h"
#include "video/editor/trackgutter_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videozoomtrack.h"

#include <QDoubleSpinBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QUndoStack>
#include <QUuid>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// A and B meet at 4000 ms and C runs under both. Tests rely on the order: first() is the main
// video track alone, index 1 is the audio track, and a track appended later gets index 2.
QList<MediaTrack> twoRowProject()
{
    return {track(QStringLiteral("video-0"), MediaTrackKind::Video,
                  {clip(QStringLiteral("A"), 0, 0, 4000), clip(QStringLiteral("B"), 4000, 4000, 9680)}),
            track(QStringLiteral("audio-0"), MediaTrackKind::Audio, {clip(QStringLiteral("C"), 0, 0, 9680)})};
}

// A project for the selection: three visible rows over 12 s.
QList<MediaTrack> selectionProject()
{
    MediaClip loud = importedAt(QStringLiteral("D"), 9000, 11000);
    // In percent this is 123.6, a value the whole-number gain field cannot show exactly;
    // gainFieldAndHiddenAudioRows depends on that.
    loud.gain = 1.236;
    // The audio track stands before v1 here, while the pane shows v1 above audio-0. A range over
    // rows follows the shown order, so the two must not be mixed up when expected lists are
    // written. L starts at 11500, after D ends at 11000, and so stays outside the ranges used
    // below.
    return {track(QStringLiteral("video-0"), MediaTrackKind::Video,
                  {clip(QStringLiteral("A"), 0, 0, 2000), clip(QStringLiteral("B"), 2000, 2000, 4000),
                   clip(QStringLiteral("K"), 4000, 4000, 12000)}),
            track(QStringLiteral("audio-0"), MediaTrackKind::Audio, {clip(QStringLiteral("C"), 0, 0, 9000), loud}),
            track(QStringLiteral("v1"), MediaTrackKind::Video,
                  {importedAt(QStringLiteral("I"), 3000, 5000), importedAt(QStringLiteral("J"), 8000, 9000),
                   importedAt(QStringLiteral("L"), 11500, 11800)})};
}

// Presses and releases without a move in between. The local position is the same in both events
// and only the global one changes, so the handle has to take the travel from global coordinates. A
// positive travel goes down.
void sendHandleTravel(QWidget* handle, double travel)
{
    const QPointF local(12, 10);
    QMouseEvent pressEvent(QEvent::MouseButtonPress, local, QPointF(200, 300), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
    QApplication::sendEvent(handle, &pressEvent);
    QMouseEvent releaseEvent(QEvent::MouseButtonRelease, local, QPointF(200, 300 + travel), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &releaseEvent);
}

// One step of a selection case. An empty id presses beside all clips, and the id busy is no clip
// at all but puts the editor into its loading state for the steps that follow.
struct Press {
    QString id;
    // Held as an int so that cases can write ctrl | shift directly; it is turned back into
    // Qt::KeyboardModifiers when the press is sent.
    int modifiers = 0;
};

} // namespace

// Lets the list of steps serve as a test-data column. The macro has to stand at global scope and
// after Press is fully defined.
Q_DECLARE_METATYPE(QList<Press>)

class TestTimelinePane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fixed drag distance keeps the simulated drags independent of the platform's setting.
    void initTestCase() { QApplication::setStartDragDistance(10); }
    // Runs after each test and each data row, so a stored pane height or audio preference cannot
    // reach the next one.
    void cleanup() { QSettings().clear(); }

    // --- which rows show ---------------------------------------------------------

    void rowsFollowTheAudioPreference_data()
    {
        QTest::addColumn<bool>("audioRows");
        QTest::addColumn<int>("mainHeight");
        QTest::addColumn<QStringList>("rows");
        // Without audio rows the main row is 22 px taller, because it then draws the cut handles
        // itself; with them the separate marker row takes that over.
        QTest::newRow("audio rows hidden")
            << false << 112 << QStringList{"video-0", "v1", "videoZoomTrack", "videoOverlayTrack"};
        QTest::newRow("audio rows shown")
            << true << 90
            << QStringList{"video-0", "v1", "audio-0", "videoCutMarkerRow", "videoZoomTrack", "videoOverlayTrack"};
    }

    void rowsFollowTheAudioPreference()
    {
        QFETCH(bool, audioRows);
        QFETCH(int, mainHeight);
        QFETCH(QStringList, rows);
        VideoEditor editor;
        QList<MediaTrack> tracks = twoRowProject();
        tracks.append(track(QStringLiteral("v1"), MediaTrackKind::Video, {importedAt(QStringLiteral("I"), 0, 900)}));
        // The last argument lists zooms, zoom lanes and overlays, in that order. One zoom and one
        // overlay are enough for both effect rows to show.
        openPane(editor, tracks, 9680, audioRows,
                 {{zoom(QStringLiteral("z"), 1000, 2000)}, {}, {rectangleOverlay(QStringLiteral("o"), 0, 2000)}});
        QCOMPARE(shownRows(editor), rows);
        auto* main = mainRow(editor);
        QCOMPARE(main->height(), mainHeight);
        QCOMPARE(main->showsCutHandles(), !audioRows);
        QCOMPARE(static_cast<VideoFilmstrip*>(paneRow(editor, QStringLiteral("v1")))->height(), 54);
        // Together with showsCutHandles above this is an either-or: cuts can be handled in the
        // main row or in the marker row, not in both.
        QCOMPARE(!editor.findChild<CutMarkers*>()->isHidden(), audioRows);
        QCOMPARE(editor.findChild<CutMarkers*>()->height(), 18);
        QCOMPARE(pinnedTimelineRow(editor), static_cast<QWidget*>(main));
        for (const QString& name : {QStringLiteral("videoZoomTrack"), QStringLiteral("videoOverlayTrack")})
            QVERIFY(timelineContents(editor)->findChild<QWidget*>(name)->property("videoTrackWithGutter").toBool());

        // No video: no audio row, whatever the preference; a lone main row
        // draws its own cut strip.
        editor.clearVideo();
        QCOMPARE(shownRows(editor), QStringList{"video-0"});
        QCOMPARE(main->height(), 112);
    }

    void widthsFollowTheTrackZoom()
    {
        VideoEditor editor;
        openPane(editor, twoRowProject(), 9680, false);
        // The editor is not shown in this test, so the viewport gets its size by hand and the rows
        // are arranged by an explicit call.
        timelineScroll(editor)->viewport()->resize(250, 200);
        arrangeTimelineRows(editor);
        // At zoom 1 the 250 px viewport is narrower than the 300 px the contents keep at least, so
        // 300 wins; the 12 px gutter leaves 288 for the row.
        QCOMPARE(mainRow(editor)->width(), 288);
        QCOMPARE(timelineContents(editor)->width(), 300);
        trackZoomSlider(editor)->setValue(3);
        // Three times the viewport, 3 * 250, now exceeds the minimum, and the row is again 12 px
        // narrower.
        QCOMPARE(timelineContents(editor)->width(), 750);
        QCOMPARE(mainRow(editor)->width(), 738);
        // The audio row is hidden, so the height is that of the main row alone.
        QCOMPARE(timelineContents(editor)->height(), 112);
    }

    void rowsOfSwitchedOffAndRemovedTracks()
    {
        VideoEditor editor;
        QList<MediaTrack> tracks = twoRowProject();
        tracks.append(track(QStringLiteral("v1"), MediaTrackKind::Video, {importedAt(QStringLiteral("I"), 0, 900)}));
        openPane(editor, tracks, 9680, false);
        QWidget* row = paneRow(editor, QStringLiteral("v1"));
        // The editor is never shown, so isVisible is false for its rows as well. isHidden tells
        // whether the row itself was hidden, which is why the checks below use it.
        QVERIFY(row && row->isVisible() == editor.isVisible() && !row->isHidden());

        tracks[2].enabled = false;
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("off")));
        // Switching a track off hides its row but keeps the widget; the same pointer must come
        // back when the track is switched on again.
        QCOMPARE(paneRow(editor, QStringLiteral("v1")), row);
        QVERIFY(row->isHidden());
        QCOMPARE(shownRows(editor), QStringList{"video-0"});

        tracks[2].enabled = true;
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("on")));
        QCOMPARE(paneRow(editor, QStringLiteral("v1")), row);
        QVERIFY(!row->isHidden());

        // Becomes null when the widget is destroyed. The row must vanish from the lookup at once,
        // while its deletion may wait for the event loop, hence the retrying check.
        QPointer<QWidget> guarded(row);
        tracks.removeLast();
        QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("gone")));
        QVERIFY(!paneRow(editor, QStringLiteral("v1")));
        QTRY_VERIFY(guarded.isNull());
        QVERIFY(paneRow(editor, QStringLiteral("video-0")));
    }

    // --- the gutter ----------------------------------------------------------------

    void gutterSlots_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks");
        QTest::addColumn<QList<VideoZoom>>("zooms");
        // Slot keys are a track id followed by -1, or the name of an effect row followed by a lane
        // number counted from 0.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("handle");
        QTest::addColumn<QString>("button"); // empty: hidden
        const MediaTrack main = twoRowProject().first();
        const MediaTrack second =
            track(QStringLiteral("v1"), MediaTrackKind::Video, {importedAt(QStringLiteral("I"), 0, 900)});
        // A single row has nothing to change places with, so it has no handle and its slot is only
        // 20 px high.
        QTest::newRow("one video track") << QList<MediaTrack>{main} << QList<VideoZoom>{} << "video-0-1"
                                         << QSize(24, 20) << false << "videoAddTrack";
        QTest::newRow("two video tracks") << QList<MediaTrack>{main, second} << QList<VideoZoom>{} << "v1-1"
                                          << QSize(24, 40) << true << "videoAddTrack";
        // A track without clips offers to be removed in the place where one with clips offers to
        // add another.
        QTest::newRow("an empty second track")
            << QList<MediaTrack>{main, track(QStringLiteral("v1"), MediaTrackKind::Video, {})} << QList<VideoZoom>{}
            << "v1-1" << QSize(24, 40) << true << "videoRemoveEmptyTrack";
        // The zooms overlap from 500 to 1000 ms and therefore need two lanes; zoom1 is the second.
        QTest::newRow("two zoom lanes")
            << QList<MediaTrack>{main}
            << QList<VideoZoom>{zoom(QStringLiteral("a"), 0, 1000), zoom(QStringLiteral("b"), 500, 1500)} << "zoom1"
            << QSize(24, 30) << true << "videoAddTrack";
        // v1 is switched off, so the empty video-0 is the only video row showing and its button is
        // hidden.
        QTest::newRow("a lone empty video-0")
            << QList<MediaTrack>{track(QStringLiteral("video-0"), MediaTrackKind::Video, {}),
                                 track(QStringLiteral("v1"), MediaTrackKind::Video, {}, false)}
            << QList<VideoZoom>{} << "video-0-1" << QSize(24, 20) << false << "";
    }

    void gutterSlots()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(QList<VideoZoom>, zooms);
        QFETCH(QString, key);
        QFETCH(QSize, size);
        QFETCH(bool, handle);
        QFETCH(QString, button);
        VideoEditor editor;
        openPane(editor, tracks, 9680, false, {zooms, {}, {}});
        QWidget* slot = gutterSlot(editor, key);
        QVERIFY(slot);
        QCOMPARE(slot->size(), size);
        // chopped(2) takes the -1 off the key, so v1-1 must carry the track id v1. Every zoom lane
        // carries the plain word zoom.
        QCOMPARE(slot->property("trackId").toString(), key.startsWith(QLatin1String("zoom")) ? "zoom" : key.chopped(2));
        QCOMPARE(bool(slotHandle(editor, key)), handle);
        QToolButton* control = slotButton(editor, key);
        // The button exists in every case; a slot without an action hides it, which an empty name
        // in the data stands for.
        QVERIFY(control);
        QCOMPARE(control->isHidden(), button.isEmpty());
        if (!button.isEmpty())
            QCOMPARE(control->objectName(), button);

        // A pass that changes no lane keeps the slots.
        arrangeTimelineRows(editor);
        // The pointers are compared, so a pass that rebuilt equal slots would fail here.
        QCOMPARE(gutterSlot(editor, key), slot);
    }

    // What a gutter slot's button (step 0) or its handle's keys (-1, +1) do.
    void rowActions_data()
    {
        QTest::addColumn<QList<MediaTrack>>("tracks");
        QTest::addColumn<QList<VideoOverlay>>("overlays");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("undoText"); // empty: no step recorded
        QTest::addColumn<QStringList>("result"); // track ids, or overlay ids for an overlay lane
        const MediaTrack main = twoRowProject().first();
        // A video track with one clip of 500 ms; the last argument switches the track off.
        const auto video = [](const char* id, const char* clipId, qint64 start, bool on = true) {
            return track(QLatin1String(id), MediaTrackKind::Video,
                         {importedAt(QLatin1String(clipId), start, start + 500)}, on);
        };
        // The asterisk stands for the new track, whose id is generated and cannot be named in
        // advance. It must land directly after video-0, not at the end.
        QTest::newRow("add below") << QList<MediaTrack>{main, video("v1", "I", 0)} << QList<VideoOverlay>{}
                                   << "video-0-1" << 0 << "Spur hinzufügen" << QStringList{"video-0", "*", "v1"};
        QTest::newRow("remove an empty track")
            << QList<MediaTrack>{main, track(QStringLiteral("v1"), MediaTrackKind::Video, {})}
            << QList<VideoOverlay>{} << "v1-1" << 0 << "Spur entfernen" << QStringList{"video-0"};
        // The move swaps v1 with v2, the next row that shows. The switched-off track keeps its
        // place between them, so a hidden track does not swallow a key press.
        QTest::newRow("move past a switched-off track")
            << QList<MediaTrack>{main, video("v1", "I", 0), video("off", "X", 0, false), video("v2", "J", 0)}
            << QList<VideoOverlay>{} << "v1-1" << 1 << "Spur verschieben"
            << QStringList{"video-0", "v2", "off", "v1"};
        // At either end there is no lane to change places with, and such a key press must not
        // leave an undo step.
        QTest::newRow("up on the first row") << QList<MediaTrack>{main, video("v1", "I", 0)} << QList<VideoOverlay>{}
                                             << "video-0-1" << -1 << "" << QStringList{"video-0", "v1"};
        QTest::newRow("down on the last row") << QList<MediaTrack>{main, video("v1", "I", 0)} << QList<VideoOverlay>{}
                                              << "v1-1" << 1 << "" << QStringList{"video-0", "v1"};
        // o1 ends at 2000 and o3 starts at 2500, so they share lane 0, while o2 overlaps both and
        // takes lane 1. Moving lane 1 up puts o2 alone in the top lane. The overlay list runs the
        // other way, with the lower lane's entries first and the top lane's last: o1, o3, o2.
        QTest::newRow("overlay lane moved up reorders the overlays")
            << QList<MediaTrack>{main}
            << QList<VideoOverlay>{rectangleOverlay(QStringLiteral("o1"), 0, 2000),
                                   rectangleOverlay(QStringLiteral("o2"), 1000, 3000),
                                   rectangleOverlay(QStringLiteral("o3"), 2500, 4000)}
            << "overlay1" << -1 << "Spur verschieben" << QStringList{"o1", "o3", "o2"};
    }

    void rowActions()
    {
        QFETCH(QList<MediaTrack>, tracks);
        QFETCH(QList<VideoOverlay>, overlays);
        QFETCH(QString, key);
        QFETCH(int, step);
        QFETCH(QString, undoText);
        QFETCH(QStringList, result);
        VideoEditor editor;
        openPane(editor, tracks, 9680, false, {{}, {}, overlays});
        if (step == 0) {
            QToolButton* button = slotButton(editor, key);
            QVERIFY(button);
            button->click();
        } else {
            QToolButton* handle = slotHandle(editor, key);
            QVERIFY(handle);
            sendKey(handle, step < 0 ? Qt::Key_Up : Qt::Key_Down);
        }
        QUndoStack* undo = editor.timeline().undoStack;
        // Refused steps must record nothing, and accepted ones exactly one command.
        QCOMPARE(undo->count(), undoText.isEmpty() ? 0 : 1);
        if (!undoText.isEmpty())
            QCOMPARE(undo->text(0), undoText);
        QStringList actual;
        if (key.startsWith(QLatin1String("overlay"))) {
            for (const VideoOverlay& overlay : std::as_const(editor.timeline().overlays))
                actual << overlay.annotation.id;
            QCOMPARE(editor.timeline().presentation.overlayLanes,
                     QList<QList<QString>>({{QStringLiteral("o2")}, {QStringLiteral("o1"), QStringLiteral("o3")}}));
        } else {
            for (const MediaTrack& t : editor.timeline().mediaTracks()) {
                // An id that the case does not expect becomes an asterisk, so the comparison below
                // checks both the place and the number of new tracks.
                actual << (result.contains(t.id) ? t.id : QStringLiteral("*"));
                if (!result.contains(t.id)) {
                    QCOMPARE(t.name, QStringLiteral("Video"));
                    QVERIFY(t.enabled && t.clips.isEmpty() && t.kind == MediaTrackKind::Video);
                    // fromString gives a null id for text it cannot parse, so this proves that the
                    // track id is a well-formed UUID.
                    QVERIFY(!QUuid::fromString(t.id).isNull());
                }
            }
        }
        QCOMPARE(actual, result);
        // Every slot is rebuilt for the new lanes at once, and stays usable.
        QVERIFY(!timelineGutterSlots(editor).isEmpty());
    }

    void effectLaneButtons()
    {
        VideoEditor editor;
        openPane(editor, {twoRowProject().first()}, 9680, false, {{zoom(QStringLiteral("z"), 1000, 2000)}, {}, {}});
        slotButton(editor, QStringLiteral("zoom0"))->click();
        // The added lane is stored as an empty list, since no zoom would otherwise keep it alive.
        QCOMPARE(editor.timeline().presentation.zoomLanes, QList<QList<QString>>({{QStringLiteral("z")}, {}}));
        QCOMPARE(editor.timeline().undoStack->text(0), QStringLiteral("Spur hinzufügen"));
        // Looked up again after the click, because changing the lanes rebuilds the slots and an
        // older pointer could be stale.
        QToolButton* remove = slotButton(editor, QStringLiteral("zoom1"));
        QCOMPARE(remove->objectName(), QStringLiteral("videoRemoveEmptyTrack"));
        remove->click();
        QCOMPARE(editor.timeline().presentation.zoomLanes, QList<QList<QString>>({{QStringLiteral("z")}}));
        QCOMPARE(editor.timeline().undoStack->text(1), QStringLiteral("Spur entfernen"));
    }

    // The handle moves to the lane whose centre lies nearest the dragged
    // centre: 63 px for the main row (ruler band above), 143 px for the next.
    void handleDragsToTheNearestCentre_data()
    {
        QTest::addColumn<double>("travel");
        QTest::addColumn<QStringList>("order");
        // The centres lie 80 px apart, so the tie is at 40. A travel of 41 puts the dragged centre
        // at 104, 39 px from the lower lane and 41 from its own; at 40 both are equally far and
        // the lane stays.
        QTest::newRow("less than half way") << 39.0 << QStringList{"video-0", "v1"};
        QTest::newRow("exactly half way keeps the own lane") << 40.0 << QStringList{"video-0", "v1"};
        QTest::newRow("past half way") << 41.0 << QStringList{"v1", "video-0"};
        // There is no lane beyond v1, so the centre at 463 still has 143 as its nearest.
        QTest::newRow("far past the last lane") << 400.0 << QStringList{"v1", "video-0"};
    }

    void handleDragsToTheNearestCentre()
    {
        QFETCH(double, travel);
        QFETCH(QStringList, order);
        VideoEditor editor;
        openPane(editor,
                 {twoRowProject().first(),
                  track(QStringLiteral("v1"), MediaTrackKind::Video, {importedAt(QStringLiteral("I"), 0, 900)})},
                 9680, false);
        // Confirms the figure the cases build on: 116 plus half of the 54 px row gives the centre
        // 143.
        QCOMPARE(paneRow(editor, QStringLiteral("v1"))->y(), 116);
        sendHandleTravel(slotHandle(editor, QStringLiteral("video-0-1")), travel);
        QCOMPARE(trackIds(editor.timeline()), order);
    }

    // The gutter and its controls stay at the visible left edge, and the
    // controls of rows scrolled under the pinned main row hide.
    void gutterFollowsTheScroll()
    {
        // A low pane makes the rows scroll: the main row of 112 px and six more of 54 px, each
        // with a 4 px gap, need 460 px.
        QSettings().setValue(QStringLiteral("preferences/videoTimelineHeight"), 220);
        VideoEditor editor;
        editor.resize(1120, 780);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QList<MediaTrack> tracks{twoRowProject().first()};
        for (int i = 1; i <= 6; ++i)
            tracks.append(track(QStringLiteral("v%1").arg(i), MediaTrackKind::Video,
                                {importedAt(QStringLiteral("I%1").arg(i), 0, 900)}));
        openPane(editor, tracks, 9680, false);
        // At three times the width the contents are wide enough to scroll 200 px sideways.
        trackZoomSlider(editor)->setValue(3);
        QScrollArea* scroll = timelineScroll(editor);
        QWidget* gutter = timelineGutter(editor);
        QWidget* main = gutterSlot(editor, QStringLiteral("video-0-1"));
        QWidget* under = gutterSlot(editor, QStringLiteral("v1-1"));
        QWidget* below = gutterSlot(editor, QStringLiteral("v3-1"));
        QVERIFY(gutter && main && under && below);
        // Kept from before any scrolling; later positions are compared with it.
        const int slotX = under->x();
        QCOMPARE(main->x(), slotX);
        scroll->horizontalScrollBar()->setValue(200);
        // The gutter is moved by the scroll value in contents coordinates, which keeps it at the
        // left edge of what is visible.
        QCOMPARE(gutter->geometry(), QRect(200, 0, 12, timelineContents(editor)->height()));
        QCOMPARE(under->x(), slotX + 200);
        QVERIFY(scroll->verticalScrollBar()->maximum() >= 60);
        scroll->verticalScrollBar()->setValue(60);
        // The main row is shifted by the same 60 px that the contents have scrolled, so it stays
        // at the top of the viewport.
        QCOMPARE(mainRow(editor)->y(), 60);
        QVERIFY(!main->isHidden());
        // Pinned at 60, the main row covers the contents down to 172. Row v1 spans 116 to 170 and
        // lies wholly beneath it, while v3 starts at 232 and keeps its controls.
        QVERIFY(under->isHidden());
        QVERIFY(!below->isHidden());
        scroll->verticalScrollBar()->setValue(0);
        QVERIFY(!under->isHidden());
    }

    // A recording whose sound the analysis finds silent offers to remove
    // that track, and the button removes it with its clips.
    void silentAudioTrackIsRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("silent.mp4"));
        // One second of test picture with a digitally silent sound stream, so the analysis has a
        // real stream to judge.
        QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=64x48:rate=30"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("anullsrc=sample_rate=8000"), QStringLiteral("-t"),
                           QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                           QStringLiteral("aac"), path}));
        // The audio row has to show, or there would be no slot whose button could make the offer.
        QSettings().setValue(QStringLiteral("preferences/videoAudioTrackVisible"), true);
        VideoEditor editor;
        QVERIFY(openAndWait(editor, path));
        // The condition is evaluated again on each try, so the button is looked up afresh and
        // checked for null before its tooltip is read. The tooltip changes only once the analysis
        // has ended.
        QTRY_VERIFY_WITH_TIMEOUT(slotButton(editor, QStringLiteral("audio-0-1"))
                                     && slotButton(editor, QStringLiteral("audio-0-1"))->toolTip()
                                         == QLatin1String("Stumme Audiospur entfernen"),
                                 kProcessWaitMs);
        QToolButton* remove = slotButton(editor, QStringLiteral("audio-0-1"));
        QCOMPARE(remove->objectName(), QStringLiteral("videoRemoveEmptyTrack"));
        remove->click();
        // The whole track goes although it still holds its clip; the video track is left alone.
        QCOMPARE(trackIds(editor.timeline()), QStringList{"video-0"});
        QCOMPARE(editor.timeline().undoStack->text(0), QStringLiteral("Spur entfernen"));
    }

    void addingALaneStopsAt1024()
    {
        VideoEditor editor;
        // Only the first lane holds a zoom, yet all 1024 are kept, since empty lanes count towards
        // the limit too.
        QList<QList<QString>> lanes(1024);
        lanes.first() = {QStringLiteral("z")};
        openPane(editor, {twoRowProject().first()}, 9680, false, {{zoom(QStringLiteral("z"), 1000, 2000)}, lanes, {}});
        QCOMPARE(editor.findChild<VideoZoomTrack*>()->lanes().size(), qsizetype(1024));
        // At the limit a click on the add button leaves the lane list as it is.
        slotButton(editor, QStringLiteral("zoom0"))->click();
        QCOMPARE(editor.timeline().presentation.zoomLanes.size(), qsizetype(1024));
    }

    // --- the cut-marker row and clip moves ----------------------------------------

    void cutMarkerBadges()
    {
        VideoEditor editor;
        VideoTimeline& timeline = editor.timeline();
        // Opened without tracks on purpose: dragProject then fills the timeline with the clips
        // whose ids and times the checks name.
        openPane(editor, {}, 9680, true);
        dragProject(timeline);
        CutMarkers* row = editor.findChild<CutMarkers*>();
        QVERIFY(!row->isHidden());
        // The positions below assume this width, at which 10 ms take one pixel after the 16 px
        // margin: 4000 ms lies at 416 and 4500 ms at 466.
        QCOMPARE(row->width(), 1000);
        QCOMPARE(row->boundaries, QList<qint64>({4000, 4090, 4500, 5000, 5100, 6000, 9800}));
        // Each badge is a pair whose first part is its time. Thinning affects only what is drawn,
        // while boundaries keeps every time.
        QList<qint64> drawn;
        for (const auto& badge : row->badges(row->boundaries))
            drawn << badge.first;
        // 4090 lies 9 px after 4000 and 5100 10 px after 5000: no badges.
        QCOMPARE(drawn, QList<qint64>({4000, 4500, 5000, 6000, 9800}));
        // 4000: the start of B on the main row; 4500: the end of I on v1; 5000
        // belongs to an audio clip only.
        QCOMPARE(row->clipAt(QPoint(416, 9)).clipId, QStringLiteral("B"));
        QCOMPARE(row->clipAt(QPoint(416, 9)).row, mainRow(editor));
        QCOMPARE(row->clipAt(QPoint(466, 9)).clipId, QStringLiteral("I"));
        // The badge at 5000 is drawn but leads to no clip, so the hit has no row and the pointer
        // stays an arrow.
        QVERIFY(!row->clipAt(QPoint(516, 9)).row);
        QVERIFY(!row->clipAt(QPoint(425, 9)).row); // beside the thinned 4090
        hover(row, QPointF(516, 9));
        QCOMPARE(row->cursor().shape(), Qt::ArrowCursor);
        hover(row, QPointF(416, 9));
        QCOMPARE(row->cursor().shape(), Qt::SizeHorCursor);
    }

    void cutMarkerPresses_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("drags");
        QTest::newRow("a badge") << QPointF(416, 9) << 0 << true;
        QTest::newRow("Alt does not matter") << QPointF(416, 9) << int(Qt::AltModifier) << true;
        QTest::newRow("Shift") << QPointF(416, 9) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl") << QPointF(416, 9) << int(Qt::ControlModifier) << false;
        // The badge is visible here, yet it cannot start a drag because only an audio clip ends or
        // begins there.
        QTest::newRow("an audio-only boundary") << QPointF(516, 9) << 0 << false;
        // 300 px is 2840 ms, far from any boundary.
        QTest::newRow("no badge") << QPointF(300, 9) << 0 << false;
    }

    void cutMarkerPresses()
    {
        QFETCH(QPointF, at);
        QFETCH(int, modifiers);
        QFETCH(bool, drags);
        VideoEditor editor;
        openPane(editor, {}, 9680, true);
        dragProject(editor.timeline());
        CutMarkers* row = editor.findChild<CutMarkers*>();
        press(row, at, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(row->dragging(), drags);
        // A press on a badge starts the drag in the main row, whose clip it belongs to, so both
        // must report the same state.
        QCOMPARE(mainRow(editor)->isDraggingClip(), drags);
        release(row, at);
        QVERIFY(!row->dragging());
        // A press and release without movement commits nothing.
        QCOMPARE(editor.timeline().undoStack->count(), 0);
    }

    // A badge drag previews on every row and on the badges, commits once on a
    // release outside the row, and undoes in one step.
    void cutMarkerDragMovesTheClip()
    {
        VideoEditor editor;
        openPane(editor, {}, 9680, true);
        dragProject(editor.timeline());
        CutMarkers* row = editor.findChild<CutMarkers*>();
        auto* main = mainRow(editor);
        auto* audio = static_cast<VideoAudioTrack*>(paneRow(editor, QStringLiteral("audio-0")));
        auto* v1 = static_cast<VideoFilmstrip*>(paneRow(editor, QStringLiteral("v1")));
        // The press takes hold of the start of B at 4000 ms, and the two moves carry it 100 px to
        // the right.
        press(row, QPointF(416, 9));
        drag(row, QPointF(466, 9));
        drag(row, QPointF(516, 9));
        // 100 px would be 1000 ms, but the move is held at 100 because the clips belong together
        // and the audio clip meets its neighbour.
        QCOMPARE(main->clipMovePreview().deltaMs, qint64(100)); // E stops C 100 ms on
        // Comparing whole previews makes sure each row shows the same move, not just the same
        // distance.
        QCOMPARE(audio->clipMovePreview(), main->clipMovePreview());
        QCOMPARE(v1->clipMovePreview(), main->clipMovePreview());
        QVERIFY(row->previewBoundaries.has_value());
        // The preview puts the boundary at 4000 + 100, while the committed list is still the old
        // one.
        QVERIFY(row->previewBoundaries->contains(4100));
        // Hits still use the committed boundaries.
        QCOMPARE(row->clipAt(QPoint(416, 9)).clipId, QStringLiteral("B"));

        // The row is 18 px high, so a release at y 200 is well outside it and must still end the
        // drag and commit.
        release(row, QPointF(516, 200));
        QVERIFY(!row->dragging());
        QVERIFY(!row->previewBoundaries.has_value());
        // The preview has to be withdrawn on commit, or the delta would be shown on top of the
        // moved clip.
        QCOMPARE(main->clipMovePreview().deltaMs, qint64(0));
        QCOMPARE(editor.timeline().undoStack->count(), 1);
        QCOMPARE(editor.timeline().undoStack->text(0), QStringLiteral("Abschnitt verschieben"));
        QVERIFY(row->boundaries.contains(4100));
        editor.timeline().undoStack->undo();
        QVERIFY(row->boundaries.contains(4000) && !row->boundaries.contains(4100));

        // Escape restores the clip's place.
        press(row, QPointF(416, 9));
        drag(row, QPointF(516, 9));
        // Escape ends the drag on the spot. The release that follows belongs to no drag and must
        // not commit.
        sendKey(row, Qt::Key_Escape);
        QVERIFY(!row->dragging());
        QCOMPARE(audio->clipMovePreview().deltaMs, qint64(0));
        release(row, QPointF(516, 9));
        // The index is checked instead of the count, because the command undone above is still on
        // the stack: the count stays 1 while the index is 0.
        QCOMPARE(editor.timeline().undoStack->index(), 0);
    }

    void clipMovesWhileBusy_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("steps");
        QTest::newRow("ready") << "" << 1;
        // Each of the three blocking states has to stop a move by itself, so each is set alone.
        QTest::newRow("loading") << "loading" << 0;
        QTest::newRow("export dialog") << "dialog" << 0;
        QTest::newRow("host busy") << "host" << 0;
    }

    void clipMovesWhileBusy()
    {
        QFETCH(QString, flag);
        QFETCH(int, steps);
        VideoEditor editor;
        openPane(editor, {}, 9680, true);
        dragProject(editor.timeline());
        if (flag == QLatin1String("loading"))
            setEditorLoading(editor, true);
        else if (flag == QLatin1String("dialog"))
            setExportDialogShown(editor, true);
        else if (flag == QLatin1String("host"))
            setHostBusyFlag(editor, true);
        // The request is raised directly on the row, which leaves out the mouse handling and tests
        // only whether the editor accepts it.
        Q_EMIT static_cast<VideoAudioTrack*>(paneRow(editor, QStringLiteral("audio-0")))
            ->clipMoveRequested(QStringLiteral("E"), 500);
        QCOMPARE(editor.timeline().undoStack->count(), steps);
    }

    // --- selection -------------------------------------------------------------------

    void selection_data()
    {
        QTest::addColumn<QList<Press>>("presses");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("current");
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("a plain press replaces")
            << QList<Press>{{"A"}, {"B", ctrl}, {"I", ctrl}, {"J"}} << QStringList{"J"} << "J" << "J";
        // The selection and the current clip are emptied, but the anchor stays at A for a later
        // Shift press.
        QTest::newRow("a plain press beside all clips empties")
            << QList<Press>{{"A"}, {""}} << QStringList{} << "A" << "";
        QTest::newRow("a Ctrl press beside all clips keeps")
            << QList<Press>{{"A"}, {"", ctrl}} << QStringList{"A"} << "A" << "A";
        // A is toggled off and still becomes the anchor, although it is no longer selected; the
        // current clip falls back to B.
        QTest::newRow("Ctrl toggles off and anchors")
            << QList<Press>{{"A"}, {"B", ctrl}, {"A", ctrl}} << QStringList{"B"} << "A" << "B";
        // The range runs from the start of B at 2000 to the end of D at 11000, over the rows from
        // video-0 down to audio-0. C begins earlier but overlaps it and counts; A ends exactly at
        // 2000 and does not, and neither does L.
        QTest::newRow("Shift selects a range over rows")
            << QList<Press>{{"B"}, {"D", shift}} << QStringList{"B", "K", "I", "J", "C", "D"} << "B" << "D";
        QTest::newRow("Shift without an anchor")
            << QList<Press>{{"D", shift}} << QStringList{"D"} << "D" << "D";
        QTest::newRow("Ctrl+Shift adds without duplicates")
            << QList<Press>{{"B"}, {"I", ctrl}, {"D", ctrl | shift}} << QStringList{"B", "I", "J", "C", "D"} << "I"
            << "D";
        // The press on B arrives while the editor is loading and is ignored, so everything stays
        // as the press on A left it.
        QTest::newRow("busy") << QList<Press>{{"A"}, {"busy"}, {"B"}} << QStringList{"A"} << "A" << "A";
    }

    void selection()
    {
        QFETCH(QList<Press>, presses);
        QFETCH(QStringList, selected);
        QFETCH(QString, anchor);
        QFETCH(QString, current);
        VideoEditor editor;
        openPane(editor, selectionProject(), 12000, true);
        for (const Press& p : std::as_const(presses)) {
            if (p.id == QLatin1String("busy"))
                setEditorLoading(editor, true);
            else
                pressClip(editor, p.id, Qt::KeyboardModifiers(p.modifiers));
        }
        // The order matters as well: the lists are compared element by element.
        QCOMPARE(editor.selectedClipIds(), selected);
        QCOMPARE(editor.selectionAnchorId(), anchor);
        QCOMPARE(editor.currentClipId(), current);
        // Every row shows the same whole list.
        for (const QString& id : {QStringLiteral("video-0"), QStringLiteral("v1")})
            QCOMPARE(static_cast<VideoFilmstrip*>(paneRow(editor, id))->selectedClipIds(), selected);
        QCOMPARE(static_cast<VideoAudioTrack*>(paneRow(editor, QStringLiteral("audio-0")))->selectedClipIds(),
                 selected);
    }

    void gainFieldAndHiddenAudioRows()
    {
        VideoEditor editor;
        openPane(editor, selectionProject(), 12000, true);
        QDoubleSpinBox* gain = editor.sidebar()->findChild<QDoubleSpinBox*>(QStringLiteral("videoClipGain"));
        // Watches for changes that nobody typed. Filling the field from the selection must stay
        // silent, since a valueChanged here could be taken for an edit and write the rounded value
        // back.
        QSignalSpy edits(gain, &QDoubleSpinBox::valueChanged);
        pressClip(editor, QStringLiteral("B"), {});
        pressClip(editor, QStringLiteral("D"), Qt::ControlModifier);
        // 1.236 is shown as 124 percent; the clip itself must keep its unrounded gain, as checked
        // below.
        QCOMPARE(gain->value(), 124.0);
        QVERIFY(!editor.sidebar()->findChild<QWidget*>(QStringLiteral("videoAudioClipControls"))->isHidden());
        QVERIFY(edits.isEmpty());
        QCOMPARE(editor.timeline().undoStack->count(), 0);
        QCOMPARE(editor.timeline().mediaTracks().at(1).clips.at(1).gain, 1.236);

        // Only D leaves the selection, as its row goes away; B on the video row remains, and the
        // gain controls hide with the last audio clip.
        hideAudioTracksFromSelection(editor);
        QCOMPARE(editor.selectedClipIds(), QStringList{"B"});
        QVERIFY(editor.sidebar()->findChild<QWidget*>(QStringLiteral("videoAudioClipControls"))->isHidden());
    }

    void segmentSelection()
    {
        VideoEditor editor;
        openPane(editor, selectionProject(), 12000, true);
        auto* main = mainRow(editor);
        QSignalSpy segments(main, &VideoFilmstrip::selectedSegmentChanged);
        // The index counts the clips of the main row from 0, so 1 means B.
        Q_EMIT main->segmentSelectionRequested(1);
        QCOMPARE(editor.selectedClipIds(), QStringList{"B"});
        QCOMPARE(main->selectedSegment(), 1);
        Q_EMIT main->segmentSelectionRequested(-1);
        QVERIFY(editor.selectedClipIds().isEmpty());
        pressClip(editor, QStringLiteral("K"), {});
        // The main row has three clips. An index past them clears the selection just as -1 does.
        Q_EMIT main->segmentSelectionRequested(7);
        QVERIFY(editor.selectedClipIds().isEmpty());
        // Drops the signals of the steps above, so the count below belongs to clearClipSelection
        // alone. It reports -1 once even though nothing is selected at that point.
        segments.clear();
        clearClipSelection(editor);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments.first().first().toInt(), -1);
        QVERIFY(!editor.canRemoveSelectedClips());
    }

    // --- the pane --------------------------------------------------------------------

    void paneHeight_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected"); // "auto", "min", "max" or a number
        // Stored heights count from 160 to 5000; a number outside that range or a text that is no
        // number falls back to the automatic height.
        QTest::newRow("159 is automatic") << QVariant(159) << "auto";
        QTest::newRow("5001 is automatic") << QVariant(5001) << "auto";
        QTest::newRow("text is automatic") << QVariant(QStringLiteral("tall")) << "auto";
        QTest::newRow("160") << QVariant(160) << "160";
        QTest::newRow("300") << QVariant(300) << "300";
        QTest::newRow("5000 is clamped to the window") << QVariant(5000) << "max";
    }

    void paneHeight()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // Stored before the editor is built, so that it finds the value when it lays out its pane.
        QSettings().setValue(QStringLiteral("preferences/videoTimelineHeight"), stored);
        VideoEditor editor;
        editor.resize(1120, 780);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        openPane(editor, twoRowProject(), 9680, false);
        layOutTimelineRows(editor);
        QSplitter* splitter = editorSplitter(editor);
        // The two parts share the splitter's height less the handle between them. The upper part
        // keeps 140 px, which sets the largest height for the timeline.
        const int available = splitter->height() - splitter->handleWidth();
        const int paneMin = splitter->widget(1)->minimumSizeHint().height();
        int height = 0;
        // The automatic height is not written down as a number: a second editor of the same size,
        // opened with no stored value, supplies it for comparison.
        if (expected == QLatin1String("auto")) {
            QSettings().remove(QStringLiteral("preferences/videoTimelineHeight"));
            VideoEditor automatic;
            automatic.resize(1120, 780);
            automatic.show();
            QVERIFY(QTest::qWaitForWindowExposed(&automatic));
            openPane(automatic, twoRowProject(), 9680, false);
            layOutTimelineRows(automatic);
            height = editorSplitter(automatic)->sizes().at(1);
            QVERIFY(height < 400);
        } else if (expected == QLatin1String("max")) {
            height = available - 140;
        } else {
            // A stored height below the pane's own minimum is raised to that minimum.
            height = std::max(expected.toInt(), paneMin);
        }
        QCOMPARE(splitter->sizes().at(1), height);
    }

    void timelineZoom_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("scroll"); // -1: unchanged
        // The zoom stays within 1 and 20, and a step beyond either end must not move the scroll
        // position.
        QTest::newRow("below 1") << 1 << -1 << 500.0 << 1 << -1;
        QTest::newRow("above 20") << 20 << 1 << 500.0 << 20 << -1;
        // Time 0 lies at x 16, but the pointer is at 10, left of the axis. To keep time 0 under
        // the pointer at zoom 4, the contents scroll by 16 - 10 = 6.
        QTest::newRow("at the left edge time 0 stays put") << 1 << 3 << 10.0 << 4 << 6;
    }

    void timelineZoom()
    {
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(double, x);
        QFETCH(int, zoom);
        QFETCH(int, scroll);
        VideoEditor editor;
        editor.resize(1120, 780);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        openPane(editor, twoRowProject(), 9680, false);
        QSlider* slider = trackZoomSlider(editor);
        slider->setValue(start);
        QScrollBar* bar = timelineScroll(editor)->horizontalScrollBar();
        // Needed because the cases marked -1 expect the scroll bar to stay exactly here.
        const int before = bar->value();
        Q_EMIT mainRow(editor)->timelineZoomRequested(steps, QPointF(x, 50));
        QCOMPARE(slider->value(), zoom);
        QCOMPARE(bar->value(), scroll < 0 ? before : scroll);
    }

    void resizeHandle()
    {
        VideoEditor editor;
        editor.resize(1120, 780);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        openPane(editor, twoRowProject(), 9680, false);
        layOutTimelineRows(editor);
        QSplitter* splitter = editorSplitter(editor);
        QWidget* handle = splitter->handle(1);
        QCOMPARE(handle->objectName(), QStringLiteral("videoTimelineResizeHandle"));
        const QString key = QStringLiteral("preferences/videoTimelineHeight");

        const int before = splitter->sizes().at(1);
        sendKey(handle, Qt::Key_Up);
        QCOMPARE(splitter->sizes().at(1), before + 16);
        QCOMPARE(QSettings().value(key).toInt(), before + 16);
        // Shift makes the step 48 px instead of 16: 16 + 48 = 64. The Down key then takes 16 off
        // again, and with Ctrl the key does nothing.
        sendKey(handle, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(QSettings().value(key).toInt(), before + 64);
        sendKey(handle, Qt::Key_Down);
        QCOMPARE(QSettings().value(key).toInt(), before + 48);
        sendKey(handle, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(QSettings().value(key).toInt(), before + 48);

        // Press and release in place store nothing.
        QSettings().remove(key);
        // A click is not a choice of height. Storing it would turn an automatic height into a
        // fixed one.
        press(handle, QPointF(100, 6));
        release(handle, QPointF(100, 6));
        QVERIFY(!QSettings().contains(key));

        // A drag that the busy lock ends is stored.
        press(handle, QPointF(100, 6));
        // From y 6 to -54 is 60 px upwards, and dragging up makes the pane taller by as much.
        drag(handle, QPointF(100, -54));
        const int dragged = splitter->sizes().at(1);
        QCOMPARE(dragged, before + 48 + 60);
        // No release is sent. Locking the controls has to end the drag and store the height
        // reached so far, or it would be lost.
        setEditorLoading(editor, true);
        editor.updateControls();
        QCOMPARE(QSettings().value(key).toInt(), dragged);
        // Locked: keys do nothing.
        sendKey(handle, Qt::Key_Up);
        QCOMPARE(splitter->sizes().at(1), dragged);
        // The lock is lifted again, and the second editor below then starts from the stored value.
        setEditorLoading(editor, false);
        editor.updateControls();

        // The stored height is the next editor's height.
        VideoEditor reopened;
        reopened.resize(1120, 780);
        reopened.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reopened));
        openPane(reopened, twoRowProject(), 9680, false);
        layOutTimelineRows(reopened);
        QCOMPARE(editorSplitter(reopened)->sizes().at(1), dragged);
    }

    void audioToggle_data()
    {
        QTest::addColumn<bool>("audioEnabled");
        QTest::addColumn<int>("added");
        QTest::newRow("an enabled audio track") << true << 0;
        // A switched-off audio track does not count as one to show, so the toggle adds a new
        // enabled track next to it.
        QTest::newRow("only a switched-off one") << false << 1;
    }

    void audioToggle()
    {
        QFETCH(bool, audioEnabled);
        QFETCH(int, added);
        VideoEditor editor;
        QList<MediaTrack> tracks = twoRowProject();
        tracks[1].enabled = audioEnabled;
        openPane(editor, tracks, 9680, false);
        // Searched from the window, since the toggle does not have to be a child of the scrolled
        // contents.
        auto* toggle = timelineContents(editor)->window()->findChild<QToolButton*>(
            QStringLiteral("videoAudioTrackToggle"));
        QVERIFY(toggle && !toggle->isHidden());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Audiospur einblenden"));
        toggle->click();
        QCOMPARE(editor.timeline().mediaTracks().size(), qsizetype(2 + added));
        // Showing an existing row is a view setting and leaves the undo stack empty; only an added
        // track is a step in the project.
        QCOMPARE(editor.timeline().undoStack->count(), added);
        if (added) {
            QCOMPARE(editor.timeline().undoStack->text(0), QStringLiteral("Spur hinzufügen"));
            QCOMPARE(editor.timeline().mediaTracks().last().name, QStringLiteral("Audio"));
        }
        QVERIFY(QSettings().value(QStringLiteral("preferences/videoAudioTrackVisible")).toBool());
        QVERIFY(editor.audioTrackVisible());
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Audiospur ausblenden"));
        QCOMPARE(shownRows(editor).contains(QStringLiteral("videoCutMarkerRow")), true);

        // Without a video the toggle only resets itself.
        editor.clearVideo();
        QVERIFY(toggle->isHidden());
        // With no video there is nothing to show or hide, so the toggle returns to the stored
        // preference, which is still on.
        toggle->setChecked(false);
        QVERIFY(toggle->isChecked());
    }

    void zoomRowRequests()
    {
        VideoEditor editor;
        openPane(editor, twoRowProject(), 9680, false,
                 {{zoom(QStringLiteral("z"), 1000, 2000), zoom(QStringLiteral("y"), 3000, 4000)}, {}, {}});
        VideoZoomTrack* row = editor.findChild<VideoZoomTrack*>();
        QVERIFY(!row->isHidden());
        // The arguments are the zoom's id, its new start and its new end. The signal is raised
        // directly, so the test covers what the editor does with a request, not how the row
        // produces one.
        Q_EMIT row->timingRequested(QStringLiteral("z"), 500, 2500);
        QCOMPARE(editor.timeline().presentation.zooms.first().inMs, qint64(500));
        QCOMPARE(editor.timeline().undoStack->text(0), QStringLiteral("Zoom bearbeiten"));
        Q_EMIT row->removeRequested(QStringLiteral("z"));
        QCOMPARE(editor.timeline().presentation.zooms.size(), qsizetype(1));
        QCOMPARE(editor.timeline().undoStack->text(1), QStringLiteral("Zoom entfernen"));
        // A timing the model refuses (an overlap) changes nothing.
        Q_EMIT row->timingRequested(QStringLiteral("y"), 3000, 12000);
        // Still the two steps from above: a refused request must not leave an empty entry on the
        // undo stack.
        QCOMPARE(editor.timeline().undoStack->count(), 2);
    }
};

GLIMMORA_TEST_MAIN(TestTimelinePane)
#include "tst_timelinepane.moc"
