// The timeline pane's rows: the track arrangement that builds the stack of
// rows from the project, the gutter slots with their add, remove and move
// actions, the wiring of each media row, and the clip-move preview and
// commit shared by all rows.

#include "app/actionicon.h"
#include "app/slider.h"
#include "video/editor/cutmarkerrow_p.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/trackgutter_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_timeline_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videozoomtrack.h"

#include <QCoreApplication>
#include <QHash>
#include <QLayout>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// One placed lane, in placement order: a media track's row or one lane of
// the zoom or overlay row.
struct VisibleLane {
    QString id;
    QWidget* widget = nullptr;
    // -1 marks a media track's row; 0 and up is the lane's index inside the zoom or overlay row,
    // whose lanes share one widget.
    int effectRow = -1;
    // Distance in pixels from the widget's top to the lane's top, so a lane's centre in the pane
    // is widget y + offset + height / 2.
    int offset = 0;
    int height = 0;
    bool empty = false;
    MediaTrackKind kind = MediaTrackKind::Video;
    // Set when the audio row reports confirmed silent clips; the slot then offers removal even
    // though the track has clips.
    bool silent = false;
};

// The pitch is 4 px more than the lane height, which leaves a gap between lanes: lane 2 starts at
// 84 and ends at 122.
constexpr int kLanePitch = 42;
constexpr int kLaneHeight = 38;
constexpr int kLanesLimit = 1024;

const QString kGutterButtonStyle =
    QStringLiteral("QToolButton { padding: 0; margin: 0; border: 0; min-width: 0; min-height: 0; }");

// Looks texts up in the timeline's translation context, not the editor's own, so track names and
// commit texts passed to the model need their entries there.
QString modelText(const char* text)
{
    return QCoreApplication::translate("glimmora::VideoTimeline", text);
}

// True only for the very class Row, not for a class derived from it, which qobject_cast would
// accept. A null widget gives false, so a static_cast after a positive answer is well founded.
template<typename Row>
bool exactly(const QWidget* widget)
{
    return widget && widget->metaObject() == &Row::staticMetaObject;
}

} // namespace

// A snapshot of one lane, copied into the closures of the slot's button and handle. The project
// may have changed by the time they fire, so rowAction looks up the track or lane again rather
// than relying on this alone.
struct VideoEditor::RowActionTarget {
    QString trackId;
    int effectRow = -1;
    bool zoomLane = false;
    bool lane = false;
    bool empty = false;
    bool silent = false;
};

QList<MediaTrack> sortedTracks(QList<MediaTrack> tracks)
{
    // Video tracks come before audio tracks and the order within a kind is kept: A1 V1 A2 V2
    // becomes V1 V2 A1 A2.
    std::stable_partition(tracks.begin(), tracks.end(),
                          [](const MediaTrack& track) { return track.kind == MediaTrackKind::Video; });
    return tracks;
}

void appendClipBoundaries(QList<qint64>& out, const QList<MediaClip>& clips, qint64 limit)
{
    // The outer edges of the timeline are no cuts. With a limit of 10000, clips 0–4000 and
    // 4000–10000 give 4000 twice and neither 0 nor 10000; sortClipBoundaries then merges the pair.
    for (const MediaClip& clip : clips) {
        if (clip.startMs > 0)
            out.append(clip.startMs);
        if (clip.endMs() < limit)
            out.append(clip.endMs());
    }
}

void sortClipBoundaries(QList<qint64>& boundaries)
{
    std::sort(boundaries.begin(), boundaries.end());
    // unique only drops equal neighbours, so the sort has to come first.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
}

// Orders overlays by descending lane index, so those of lane 0 end up last. An overlay that no
// lane names counts as lane 0, and overlays of one lane keep their order: a in lane 0 with b and c
// in lane 1 turns a, b, c into b, c, a.
QList<VideoOverlay> overlaysInLaneOrder(QList<VideoOverlay> overlays, const QList<QList<QString>>& lanes)
{
    QHash<QString, int> laneOf;
    for (int lane = 0; lane < lanes.size(); ++lane) {
        for (const QString& id : lanes.at(lane))
            laneOf.insert(id, lane);
    }
    if (laneOf.isEmpty())
        return overlays;
    std::stable_sort(overlays.begin(), overlays.end(), [&laneOf](const VideoOverlay& a, const VideoOverlay& b) {
        return laneOf.value(b.annotation.id, 0) < laneOf.value(a.annotation.id, 0);
    });
    return overlays;
}

// --- the arrangement -----------------------------------------------------------

void VideoEditor::arrangeTracks()
{
    // Changing rows below may lead back here. Such a nested call is dropped, and the guard clears
    // the flag on whichever path the function is left.
    if (m_arranging)
        return;
    m_arranging = true;
    const auto done = qScopeGuard([this] { m_arranging = false; });

    const QList<MediaTrack> tracks = sortedTracks(m_timeline.mediaTracks());
    auto* rowsLayout = static_cast<QVBoxLayout*>(m_timelineContents->layout());
    if (!m_cutMarkerRow) {
        m_cutMarkerRow = new CutMarkers(&m_timeline, m_timelineContents);
        m_cutMarkerRow->hide();
    }
    if (!m_trackGutter) {
        m_trackGutter = new TrackGutter(m_timelineContents);
        m_trackGutter->show();
    }

    const int viewportWidth = m_timelineScroll->viewport()->width();
    const int zoomFactor = m_trackZoomSlider->value();
    const bool audioShown = m_audioTrackVisible && videoOpen();
    // Cut markers need an enabled audio track and visible audio. The result also decides how the
    // first filmstrip is set up, so it has to be known before the rows are built.
    const bool cutRowShown = audioShown && std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack& t) {
        return t.kind == MediaTrackKind::Audio && t.enabled;
    });
    const bool rowsEnabled = !m_loading && !m_exportDialogOpen && !exportRunning();

    int videoRows = 0;
    int audioRows = 0;
    QList<QWidget*> ordered;
    QList<VisibleLane> lanes;
    QList<VideoFilmstrip*> filmstrips;
    // Ids of the tracks that got a row in this pass; the sweep further down hides the rows of the
    // others.
    QSet<QString> placed;
    QList<qint64> boundaries;
    const qint64 length = m_timeline.durationMs();

    for (const MediaTrack& track : tracks) {
        const bool audio = track.kind == MediaTrackKind::Audio;
        if (!track.enabled || (audio && !audioShown))
            continue;
        // Rows are kept by track id and reused. A row is created and bound only when its id has no
        // entry yet, because binding it again would double its connections.
        QWidget* row = m_mediaRows.value(track.id);
        if (!row) {
            if (!audio)
                row = new VideoFilmstrip(&m_timeline, m_timelineContents);
            else if (track.id == QLatin1String("audio-0"))
                row = m_mainAudioRow;
            else
                row = new VideoAudioTrack(&m_timeline, m_timelineContents);
            m_mediaRows.insert(track.id, row);
            bindMediaRow(row, track.id);
        }
        placed.insert(track.id);

        // The offset and height set here are provisional; the branches below fill them in by kind
        // of row.
        VisibleLane lane{track.id, row, -1, 0, 0, track.clips.isEmpty(), track.kind, false};
        if (auto* filmstrip = qobject_cast<VideoFilmstrip*>(row); filmstrip && !audio) {
            const bool first = videoRows == 0;
            filmstrips.append(filmstrip);
            filmstrip->setTrack(track, first, first && !cutRowShown);
            // The first filmstrip's lane begins 36 px below the row's top, so its slot is centred
            // at 36 + 27 = 63; in the other filmstrips the centre is at 27.
            lane.offset = first ? 36 : 0;
            lane.height = 54;
            // Clips of imported files and of the webcam track carry their own
            // pictures; the recording's come from the filmstrip's thumbnails.
            for (const MediaClip& clip : track.clips) {
                if (!clip.path.isEmpty() || track.id == webcamTrackId)
                    fetchTrackThumbnail(filmstrip, clip);
            }
            ++videoRows;
        } else if (auto* audioRow = qobject_cast<VideoAudioTrack*>(row)) {
            audioRow->setTrack(track, m_videoPath, m_mediaInfo.durationMs);
            lane.silent = !audioRow->confirmedSilentClips().isEmpty();
            lane.height = audioRow->height();
            ++audioRows;
        }
        appendClipBoundaries(boundaries, track.clips, length);
        row->setEnabled(rowsEnabled);
        row->show();
        ordered.append(row);
        lanes.append(lane);
    }

    // At zoom 1 the contents fill the viewport, but are at least 300 px wide. A viewport of 800 at
    // zoom 3 gives 2400, with rows of 2388.
    const int total = std::max(300, zoomFactor * viewportWidth);
    const int rowWidth = total - 12;
    // Set here as well as in the layout loop, since a zoom or overlay row without lanes does not
    // reach that loop.
    m_zoomTrack->setFixedWidth(rowWidth);
    m_overlayTrack->setFixedWidth(rowWidth);

    // Ids are gathered first and removed afterwards, because taking entries out of the hash would
    // upset the iteration over it.
    QStringList gone;
    for (auto it = m_mediaRows.cbegin(); it != m_mediaRows.cend(); ++it) {
        if (placed.contains(it.key()))
            continue;
        it.value()->hide();
        // A track that is merely disabled or hidden still exists, so its row is hidden but kept
        // with its connections for when it returns.
        const bool exists = std::any_of(tracks.cbegin(), tracks.cend(),
                                        [&it](const MediaTrack& t) { return t.id == it.key(); });
        // The two main rows outlive their tracks: the editor holds direct pointers to them and
        // uses them again.
        if (!exists && it.value() != m_mainFilmstrip && it.value() != m_mainAudioRow)
            gone.append(it.key());
    }
    for (const QString& id : std::as_const(gone)) {
        QWidget* row = m_mediaRows.take(id);
        rowsLayout->removeWidget(row);
        // Deletion waits for the event loop, so a row whose own signal led here is not destroyed
        // while it is still emitting.
        row->deleteLater();
    }
    // The main audio row enters the hash only once its track has been placed, so the sweep above
    // may not have seen it.
    if (!placed.contains(QStringLiteral("audio-0")))
        m_mainAudioRow->hide();

    // Without tracks the main filmstrip is shown with an empty, enabled video track, which keeps
    // one row in the pane. It adds no lane, so no gutter slot is made for it.
    if (tracks.isEmpty()) {
        m_mainFilmstrip->setTrack(MediaTrack{QString(), QString(), MediaTrackKind::Video, true, {}}, true, true);
        m_mainFilmstrip->show();
        ordered.append(m_mainFilmstrip);
    }

    m_cutMarkerRow->setVisible(cutRowShown);
    if (cutRowShown) {
        sortClipBoundaries(boundaries);
        // The marker row is touched only when its filmstrips or boundaries differ. An arrangement
        // that changes neither leaves a running drag alone; otherwise the drag is cancelled before
        // the data it works on is replaced.
        bool sameRows = m_cutMarkerRow->filmstrips.size() == filmstrips.size();
        for (qsizetype i = 0; sameRows && i < filmstrips.size(); ++i)
            sameRows = m_cutMarkerRow->filmstrips.at(i).data() == filmstrips.at(i);
        if (!sameRows || m_cutMarkerRow->boundaries != boundaries) {
            m_cutMarkerRow->cancelDrag();
            m_cutMarkerRow->boundaries = boundaries;
            m_cutMarkerRow->filmstrips.clear();
            for (VideoFilmstrip* filmstrip : std::as_const(filmstrips))
                m_cutMarkerRow->filmstrips.append(filmstrip);
            m_cutMarkerRow->update();
        }
        ordered.append(m_cutMarkerRow);
    }

    // The zoom row is placed above the overlay row. A row without lanes is hidden and left out of
    // the order, so it takes no height either.
    for (const bool zooms : {true, false}) {
        QWidget* row = zooms ? static_cast<QWidget*>(m_zoomTrack) : static_cast<QWidget*>(m_overlayTrack);
        const QList<QList<QString>> effectLanes = arrangedEffectLanes(m_timeline, zooms);
        row->setVisible(!effectLanes.isEmpty());
        if (effectLanes.isEmpty())
            continue;
        ordered.append(row);
        // Every lane gets an entry of its own with the shared widget: lane 1 starts at 42 and its
        // centre is at 42 + 19 = 61.
        for (int i = 0; i < effectLanes.size(); ++i) {
            lanes.append(VisibleLane{zooms ? QStringLiteral("zoom") : QStringLiteral("overlay"), row, i,
                                     kLanePitch * i, kLaneHeight, effectLanes.at(i).isEmpty(),
                                     MediaTrackKind::Video, false});
        }
    }

    int contentsHeight = 0;
    for (int m = 0; m < ordered.size(); ++m) {
        QWidget* row = ordered.at(m);
        if (!row->property("videoTrackWithGutter").toBool())
            row->setProperty("videoTrackWithGutter", true);
        // Going from the top, positions before m are already right, so only a row that is out of
        // place or not yet in the layout has to be moved.
        if (rowsLayout->indexOf(row) != m) {
            rowsLayout->removeWidget(row);
            rowsLayout->insertWidget(m, row);
        }
        row->setFixedWidth(rowWidth);
        // The 4 px gap counts between rows only: heights of 90 and 60 add up to 154.
        contentsHeight += row->height() + (m > 0 ? 4 : 0);
    }

    // The list can be empty even when tracks exist, namely when none of them is shown; the main
    // filmstrip then serves for the height calculation.
    m_pinnedRow = ordered.isEmpty() ? static_cast<QWidget*>(m_mainFilmstrip) : ordered.first();
    m_timelineContents->setFixedSize(total, contentsHeight);
    // The pane stays high enough for the horizontal scroll bar, the frame and the pinned row, plus
    // 38 px of the next row when there is one.
    m_timelineScroll->setMinimumHeight(style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                                     + 2 * m_timelineScroll->frameWidth() + m_pinnedRow->height()
                                     + (ordered.size() > 1 ? 38 : 0));
    // Applies the new order at once. The row centres computed below read widget->y(), which would
    // otherwise still be the old positions.
    rowsLayout->activate();

    // Five strings per lane describe what the gutter shows. As long as they stay the same the
    // slots are kept, so anything new that changes a slot's button has to be added here or the old
    // button remains.
    QStringList signature;
    signature.reserve(lanes.size() * 5);
    for (const VisibleLane& lane : std::as_const(lanes)) {
        signature << lane.id << QString::number(lane.effectRow) << QString::number(lane.offset)
                  << QString::number(int(lane.empty)) << QString::number(int(lane.silent));
    }
    if (signature != m_laneSignature) {
        m_laneSignature = signature;
        // The rebuild can be the result of a click in one of these slots, so they are hidden now
        // and deleted later rather than at once.
        for (QWidget* slot : std::as_const(m_gutterSlots)) {
            slot->hide();
            slot->deleteLater();
        }
        m_gutterSlots.clear();

        for (const VisibleLane& lane : std::as_const(lanes)) {
            const bool effect = lane.effectRow >= 0;
            // Number of lanes this one can trade places with: enabled tracks of its kind that are
            // shown, or the lanes of the same effect row. From two on, the slot gets a drag
            // handle.
            int group = 0;
            if (!effect) {
                group = lane.kind == MediaTrackKind::Video ? videoRows : audioRows;
            } else {
                for (const VisibleLane& other : std::as_const(lanes))
                    group += other.id == lane.id ? 1 : 0;
            }
            auto* slot = new QWidget(m_timelineContents);
            slot->setProperty("trackId", lane.id);
            slot->setProperty("effectRow", lane.effectRow);
            slot->setProperty("trackWidget", QVariant::fromValue(static_cast<QObject*>(lane.widget)));
            slot->setProperty("trackOffset", lane.offset + lane.height / 2);
            // The row number keeps the lanes of one effect row apart, as in "zoom0" and "zoom1"; a
            // media track's key ends in "-1".
            m_gutterSlots.insert(lane.id + QString::number(lane.effectRow), slot);
            const bool grouped = group >= 2;
            // A lone lane has just a 20 px button. A grouped one stacks handle and button: 15 + 15
            // = 30 for an effect lane, 20 + 20 = 40 for a media track.
            slot->setFixedSize(24, !grouped ? 20 : (effect ? 30 : 40));
            const int h = effect && grouped ? 15 : 20;

            const RowActionTarget target{lane.id, lane.effectRow, lane.id == QLatin1String("zoom"), effect,
                                         lane.empty, lane.silent};
            if (grouped) {
                // Centres of the group's lanes in contents coordinates, top to bottom. The
                // handle's closure keeps this copy, and the index into it is also the lane's
                // position in the group.
                QList<int> rowCentres;
                int ownIndex = -1;
                for (const VisibleLane& other : std::as_const(lanes)) {
                    const bool same = effect ? other.id == lane.id : (other.effectRow < 0 && other.kind == lane.kind);
                    if (!same)
                        continue;
                    if (other.id == lane.id && (!effect || other.effectRow == lane.effectRow))
                        ownIndex = int(rowCentres.size());
                    rowCentres.append(other.widget->y() + other.offset + other.height / 2);
                }
                auto* handle = new TrackHandle(
                    [this, target, rowCentres, ownIndex](int step) {
                        if (ownIndex < 0)
                            return;
                        // A step of 1 or -1 means one row; other values are a distance in pixels,
                        // which is turned into the row nearest to the drop point.
                        if (step == 1 || step == -1) {
                            rowAction(target, step);
                            return;
                        }
                        // With centres at 63, 140 and 217, dragging the first row by 90 aims at
                        // 153. The nearest centre is 140, so the row moves by one.
                        const int wanted = rowCentres.at(ownIndex) + step;
                        int best = ownIndex;
                        for (int i = 0; i < rowCentres.size(); ++i) {
                            // The search starts at the lane's own centre and needs a strictly
                            // smaller distance, so a drop exactly halfway leaves the lane where it
                            // is.
                            if (std::abs(rowCentres.at(i) - wanted) < std::abs(rowCentres.at(best) - wanted))
                                best = i;
                        }
                        if (best != ownIndex)
                            rowAction(target, best - ownIndex);
                    },
                    slot);
                handle->setGeometry(0, 0, 24, h);
            }

            auto* button = new QToolButton(slot);
            // A silent track is removed through the same button as an empty one; where both hold,
            // the text for silence is used.
            const bool remove = lane.silent || lane.empty;
            const QString text = lane.silent ? tr("Stumme Audiospur entfernen")
                : lane.empty                 ? tr("Leere Spur entfernen")
                                             : tr("Spur darunter hinzufügen");
            button->setAutoRaise(true);
            button->setGeometry(0, grouped ? h : 0, 24, h);
            button->setStyleSheet(kGutterButtonStyle);
            button->setIconSize(QSize(14, 14));
            button->setToolTip(text);
            button->setAccessibleName(text);
            button->setObjectName(remove ? QStringLiteral("videoRemoveEmptyTrack") : QStringLiteral("videoAddTrack"));
            button->setIcon(actionIcon(remove ? ActionIcon::Delete : ActionIcon::Add, QPalette::ButtonText, button));
            // The last video track shown offers no removal while it is the empty "video-0". The
            // button is hidden rather than omitted, so the slot keeps its size.
            if (lane.empty && lane.id == QLatin1String("video-0") && videoRows == 1)
                button->hide();
            // Step 0 stands for the button: rowAction then adds or removes, depending on the
            // target's flags.
            connect(button, &QToolButton::clicked, this, [this, target] { rowAction(target, 0); });
            slot->show();
        }
    }

    refreshMediaSelection();
    updateTrackButtons();
}

// --- what a gutter slot does ------------------------------------------------------

void VideoEditor::rowAction(const RowActionTarget& target, int step)
{
    // Step 0 adds or removes a row; any other step moves it by that many places, negative meaning
    // up. Nothing is changed while the editor is busy.
    if (busy())
        return;

    if (target.lane) {
        VideoPresentation presentation = m_timeline.presentation;
        // The lanes are arranged afresh from the current project. The target's index dates from
        // when the slot was built, so it is checked against them.
        QList<QList<QString>> lanes = arrangedEffectLanes(m_timeline, target.zoomLane);
        if (target.effectRow < 0 || target.effectRow >= lanes.size())
            return;
        if (step == 0) {
            if (target.empty) {
                lanes.removeAt(target.effectRow);
            } else if (lanes.size() < kLanesLimit) {
                // The new lane goes directly below the one that was clicked.
                lanes.insert(target.effectRow + 1, QList<QString>());
            }
            (target.zoomLane ? presentation.zoomLanes : presentation.overlayLanes) = lanes;
            m_timeline.setPresentation(std::move(presentation),
                                     target.empty ? tr("Spur entfernen") : tr("Spur hinzufügen"));
            return;
        }
        // A move past either end is ignored here, whereas media tracks are clamped to the end of
        // their group.
        const int destination = target.effectRow + step;
        if (destination < 0 || destination >= lanes.size())
            return;
        lanes.move(target.effectRow, destination);
        if (target.zoomLane) {
            presentation.zoomLanes = lanes;
            m_timeline.setPresentation(std::move(presentation), tr("Spur verschieben"));
        } else {
            // Moving an overlay lane also reorders the overlays themselves, so the new list and
            // the lanes go to the model in one call. For zooms the lanes alone are changed.
            m_timeline.setOverlays(overlaysInLaneOrder(m_timeline.overlays, lanes), tr("Spur verschieben"), lanes);
        }
        return;
    }

    // A working copy in the project's own order, not the sorted one the rows use. Changes to it
    // take effect only through commitMedia.
    QList<MediaTrack> tracks = m_timeline.mediaTracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&target](const MediaTrack& t) { return t.id == target.trackId; });
    if (step == 0) {
        if (target.silent) {
            // The silence is asked for again, as the flag in the target may be out of date. The
            // model gets exactly the clips the row confirms now.
            auto* row = m_mediaRows.value(target.trackId);
            const QStringList silent = exactly<VideoAudioTrack>(row)
                ? static_cast<VideoAudioTrack*>(row)->confirmedSilentClips()
                : QStringList();
            if (!silent.isEmpty())
                m_timeline.removeMediaTrack(target.trackId, silent);
            else
                queueFilmstripLayout(); // the silence is gone: rebuild the gutter
        } else if (target.empty) {
            m_timeline.removeMediaTrack(target.trackId, {});
        } else if (found != tracks.end()) {
            const bool video = found->kind == MediaTrackKind::Video;
            // The new track takes the kind of the one clicked and starts enabled, without clips
            // and with a fresh id, just behind it in the list.
            MediaTrack added{QUuid::createUuid().toString(QUuid::WithoutBraces),
                             video ? modelText("Video") : modelText("Audio"), found->kind, true, {}};
            tracks.insert(std::distance(tracks.begin(), found) + 1, std::move(added));
            m_timeline.commitMedia(tracks, modelText("Spur hinzufügen"));
        }
        return;
    }

    if (found == tracks.end() || !found->enabled)
        return;
    // Maps positions among the enabled tracks of this kind to indices in the full list, since
    // disabled tracks and the other kind may lie in between.
    QList<qsizetype> group;
    qsizetype pos = -1;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks.at(i).enabled && tracks.at(i).kind == found->kind) {
            if (tracks.at(i).id == target.trackId)
                pos = group.size();
            group.append(i);
        }
    }
    // The track was found and is enabled, so the group has at least one entry and the upper bound
    // is not below zero.
    const qsizetype destination = std::clamp<qsizetype>(pos + step, 0, group.size() - 1);
    if (pos < 0 || destination == pos)
        return;
    // Neighbours are swapped step by step, so the tracks passed on the way keep their order and
    // those outside the group keep their places. In V1 A1 V2 V3, moving V1 by 2 gives V2 A1 V1 V3,
    // then V2 A1 V3 V1.
    for (qsizetype at = pos; at != destination; at += destination > pos ? 1 : -1) {
        const qsizetype next = at + (destination > pos ? 1 : -1);
        tracks.swapItemsAt(group.at(at), group.at(next));
    }
    m_timeline.commitMedia(tracks, modelText("Spur verschieben"));
}

// --- playheads and gestures ------------------------------------------------------------

void VideoEditor::updateExtraPlayheads()
{
    for (QWidget* row : std::as_const(m_mediaRows)) {
        // The two main rows are left out; this passes the playhead only to the rows added for
        // further tracks.
        if (row == m_mainFilmstrip || row == m_mainAudioRow)
            continue;
        if (auto* filmstrip = qobject_cast<VideoFilmstrip*>(row))
            filmstrip->setPlayhead(m_playback->playheadMs());
        else if (auto* audio = qobject_cast<VideoAudioTrack*>(row))
            audio->setPlayhead(m_playback->playheadMs());
    }
}

void VideoEditor::endTimelineGesture()
{
    // The layout is queued only if a gesture was pending, and the flag is cleared first, so
    // calling this twice queues it once.
    if (!m_timelineGesturePending)
        return;
    m_timelineGesturePending = false;
    m_timelineGestureTarget = nullptr;
    queueFilmstripLayout();
}

// --- the rows' requests --------------------------------------------------------------

void VideoEditor::bindMediaRow(QWidget* row, const QString& trackId)
{
    // To be called once per row: a second call would add a second set of connections. The import
    // handlers capture the id, so a row stays tied to this track for its lifetime.
    row->setProperty("mediaTrackId", trackId);
    if (exactly<VideoFilmstrip>(row)) {
        auto* filmstrip = static_cast<VideoFilmstrip*>(row);
        connect(filmstrip, &VideoFilmstrip::seekRequested, this, [this, filmstrip](qint64 ms) {
            pause();
            // A plain click on the filmstrip clears the annotation selection, while scrubbing
            // keeps it.
            if (!filmstrip->isScrubbing())
                m_canvasView->selectAnnotation(QString());
            seek(ms);
        });
        connect(filmstrip, &VideoFilmstrip::timelineZoomRequested, this, &VideoEditor::changeTimelineZoom);
        connect(filmstrip, &VideoFilmstrip::mediaPressed, this, &VideoEditor::selectMediaClip);
        connect(filmstrip, &VideoFilmstrip::clipMoveRequested, this, &VideoEditor::commitClipMove);
        connect(filmstrip, &VideoFilmstrip::clipMovePreviewChanged, this, &VideoEditor::showClipMovePreview);
        // Segment indices are resolved against "video-0" in selectSegmentClip, so only the main
        // filmstrip is connected.
        if (filmstrip == m_mainFilmstrip)
            connect(filmstrip, &VideoFilmstrip::segmentSelectionRequested, this, &VideoEditor::selectSegmentClip);
        connect(filmstrip, &VideoFilmstrip::importRequested, this,
                [this, trackId](qint64 position) { importTrackFile(trackId, position); });
    } else if (exactly<VideoAudioTrack>(row)) {
        auto* audio = static_cast<VideoAudioTrack*>(row);
        connect(audio, &VideoAudioTrack::clipPressed, this, &VideoEditor::selectMediaClip);
        connect(audio, &VideoAudioTrack::clipMoveRequested, this, &VideoEditor::commitClipMove);
        connect(audio, &VideoAudioTrack::clipMovePreviewChanged, this, &VideoEditor::showClipMovePreview);
        connect(audio, &VideoAudioTrack::peaksReady, this, &VideoEditor::queueFilmstripLayout);
        connect(audio, &VideoAudioTrack::importRequested, this,
                [this, trackId](qint64 time) { importTrackFile(trackId, time); });
    }
}

void VideoEditor::showClipMovePreview(const detail::MediaClipMovePreview& preview)
{
    // The preview goes to all media rows, including the one that sent it. Rows that already have
    // it are skipped, which stops the rows' change signals from calling this in circles.
    for (QWidget* row : std::as_const(m_mediaRows)) {
        if (exactly<VideoFilmstrip>(row)) {
            auto* filmstrip = static_cast<VideoFilmstrip*>(row);
            if (!(filmstrip->clipMovePreview() == preview))
                filmstrip->setClipMovePreview(preview);
        } else if (exactly<VideoAudioTrack>(row)) {
            auto* audio = static_cast<VideoAudioTrack*>(row);
            if (!(audio->clipMovePreview() == preview))
                audio->setClipMovePreview(preview);
        }
    }
    if (!m_cutMarkerRow)
        return;
    // While a clip is being moved, the cut markers are recomputed as if the move had been made;
    // the stored boundaries stay untouched.
    if (preview.deltaMs != 0 && !m_cutMarkerRow->isHidden()) {
        QList<qint64> boundaries;
        const qint64 length = m_timeline.durationMs();
        for (const MediaTrack& track : m_timeline.mediaTracks()) {
            if (!track.enabled || (track.kind == MediaTrackKind::Audio && !m_audioTrackVisible))
                continue;
            // An empty result means there is no moved version of this track's clips, so they count
            // where they are.
            const QList<MediaClip> moved = detail::movedClipPreview(track.clips, preview);
            appendClipBoundaries(boundaries, moved.isEmpty() ? track.clips : moved, length);
        }
        sortClipBoundaries(boundaries);
        m_cutMarkerRow->previewBoundaries = std::move(boundaries);
    } else {
        // Dropping the preview set, as opposed to leaving an empty one, marks that no preview
        // applies.
        m_cutMarkerRow->previewBoundaries.reset();
    }
    m_cutMarkerRow->update();
}

void VideoEditor::commitClipMove(const QString& clipId, qint64 delta)
{
    if (busy() || !videoOpen())
        return;
    m_timeline.moveMediaClip(clipId, delta);
}

void VideoEditor::selectSegmentClip(int index)
{
    QString id;
    if (index >= 0) {
        // The segment's start on the timeline is the sum of the lengths before it. With segments
        // 0–4000 and 6000–9000, index 1 gives t = 4000.
        qint64 t = 0;
        for (int i = 0; i < index && i < m_timeline.segments.size(); ++i)
            t += m_timeline.segments.at(i).endMs - m_timeline.segments.at(i).startMs;
        for (const MediaTrack& track : m_timeline.mediaTracks()) {
            if (track.id != QLatin1String("video-0"))
                continue;
            for (const MediaClip& clip : track.clips) {
                // The start is included and the end is not, so at a cut the clip that begins there
                // is chosen, not the one that ends.
                if (clip.startMs <= t && clip.endMs() > t) {
                    id = clip.id;
                    break;
                }
            }
        }
    }
    // A negative index, or a time no clip covers, passes an empty id on.
    selectMediaClip(id, Qt::NoModifier, 0);
}

} // namespace glimmora
