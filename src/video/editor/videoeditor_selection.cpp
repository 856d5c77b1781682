// Selecting media clips on the timeline rows (plain, Ctrl and Shift presses
// across rows), pushing the selection to every row and the gain field, and
// placing the gutter and its controls as the timeline scrolls.

#include "video/editor/timelinetext.h"
#include "video/editor/trackgutter_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_timeline_p.h"
#include "video/editor/videofilmstrip.h"

#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

#include <cmath>

namespace glimmora {

namespace {

// Turns presses on clips into a selection, shows it on the timeline rows and keeps the track
// gutter beside them. selectMediaClip changes the list of selected ids, the anchor for Shift
// ranges and the current clip, then calls refreshMediaSelection, which drops ids no longer visible
// and updates rows and gain field. clearMediaSelection empties all three before taking the same
// path. updateTrackButtons works apart from the selection and depends only on scrolling, row
// geometry and the busy state.
struct ClipPlace {
    const MediaClip* clip = nullptr;
    qsizetype row = -1;
};

// The returned pointer refers into rows, so the list must outlive the result and stay unchanged.
// An empty or unknown id gives a null clip and row -1.
ClipPlace findClip(const QList<MediaTrack>& rows, const QString& id)
{
    if (id.isEmpty())
        return {};
    for (qsizetype row = 0; row < rows.size(); ++row) {
        for (const MediaClip& clip : rows.at(row).clips) {
            if (clip.id == id)
                return {&clip, row};
        }
    }
    return {};
}

} // namespace

void VideoEditor::selectMediaClip(const QString& clipId, Qt::KeyboardModifiers modifiers, qint64)
{
    if (busy())
        return;
    // Only rows in view take part: disabled tracks are left out, and audio tracks too while they
    // are hidden. A Shift range therefore cannot pick up clips the user does not see.
    QList<MediaTrack> rows;
    for (const MediaTrack& track : sortedTracks(m_timeline.mediaTracks())) {
        if (track.enabled && (m_audioTrackVisible || track.kind != MediaTrackKind::Audio))
            rows.append(track);
    }
    const ClipPlace pressed = findClip(rows, clipId);
    const ClipPlace anchor = findClip(rows, m_selectionAnchorId);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);

    // Needs both clips to be found. It spans their rows and the time from the earlier start to the
    // later end: an anchor at 1000 to 2000 and a press at 5000 to 6000 take every clip overlapping
    // 1000 to 6000. A clip ending exactly at 1000 stays out. Ids are added to the present
    // selection without duplicates.
    const auto addRange = [&] {
        const qint64 from = std::min(pressed.clip->startMs, anchor.clip->startMs);
        const qint64 to = std::max(pressed.clip->endMs(), anchor.clip->endMs());
        for (qsizetype row = std::min(pressed.row, anchor.row); row <= std::max(pressed.row, anchor.row); ++row) {
            for (const MediaClip& clip : rows.at(row).clips) {
                if (clip.startMs < to && clip.endMs() > from && !m_selectedClipIds.contains(clip.id))
                    m_selectedClipIds.append(clip.id);
            }
        }
    };

    // Ctrl keeps what is selected and toggles the pressed clip, or adds a range together with
    // Shift; a Ctrl press on no clip changes nothing in the list. Without Ctrl the list starts
    // empty, so a press on no clip deselects all.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (pressed.clip) {
            if (shift && anchor.clip) {
                addRange();
            } else {
                if (!m_selectedClipIds.removeOne(clipId))
                    m_selectedClipIds.append(clipId);
                // The anchor moves here even if the press removed the clip. Range presses leave it
                // alone, so successive Shift presses measure from the same clip.
                m_selectionAnchorId = clipId;
            }
        }
    } else {
        m_selectedClipIds.clear();
        if (pressed.clip) {
            if (shift && anchor.clip) {
                addRange();
            } else {
                m_selectedClipIds.append(clipId);
                m_selectionAnchorId = clipId;
            }
        }
    }

    // The pressed clip becomes current if it ended up selected. Toggling B off in a selection of A
    // and B makes A current, and an empty selection leaves no current clip.
    m_currentClipId = m_selectedClipIds.contains(clipId) ? clipId
        : m_selectedClipIds.isEmpty()                   ? QString()
                                                      : m_selectedClipIds.last();
    // Stays -1, meaning no segment, unless the current clip lies on the main video row.
    int segment = -1;
    for (const MediaTrack& track : std::as_const(rows)) {
        if (track.id != QLatin1String("video-0"))
            continue;
        for (const MediaClip& clip : track.clips) {
            if (clip.id == m_currentClipId)
                segment = m_timeline.segmentAt(clip.startMs);
        }
    }
    if (segment != m_mainFilmstrip->selectedSegment() && segment >= -1 && segment < m_timeline.segments.size())
        m_mainFilmstrip->setSelectedSegment(segment);

    refreshMediaSelection();
    updateControls();
    Q_EMIT propertiesChanged();
    Q_EMIT editorStateChanged();
}

void VideoEditor::refreshMediaSelection()
{
    if (!m_audioClipGroup)
        return;
    QSet<QString> visible;
    int segment = -1;
    // Points into the local copy tracks, which has to live until the gain has been read below.
    const MediaClip* currentAudio = nullptr;
    const QList<MediaTrack> tracks = m_timeline.mediaTracks();
    for (const MediaTrack& track : tracks) {
        const bool audio = track.kind == MediaTrackKind::Audio;
        if (!track.enabled || (audio && !m_audioTrackVisible))
            continue;
        for (const MediaClip& clip : track.clips) {
            visible.insert(clip.id);
            if (clip.id != m_currentClipId)
                continue;
            if (track.id == QLatin1String("video-0"))
                segment = m_timeline.segmentAt(clip.startMs);
            if (audio)
                currentAudio = &clip;
        }
    }
    // Clips that were deleted, or whose track was disabled or hidden, leave the selection before
    // it is passed to the rows.
    m_selectedClipIds.removeIf([&visible](const QString& id) { return !visible.contains(id); });

    for (QWidget* row : std::as_const(m_mediaRows)) {
        // Compares the exact class, which is what makes the static_cast valid; a row of a derived
        // class would be skipped.
        if (row->metaObject() == &VideoFilmstrip::staticMetaObject) {
            auto* filmstrip = static_cast<VideoFilmstrip*>(row);
            if (filmstrip->selectedClipIds() != m_selectedClipIds)
                filmstrip->setSelectedClipIds(m_selectedClipIds);
        } else if (row->metaObject() == &VideoAudioTrack::staticMetaObject) {
            auto* audio = static_cast<VideoAudioTrack*>(row);
            if (audio->selectedClipIds() != m_selectedClipIds)
                audio->setSelectedClipIds(m_selectedClipIds);
        }
    }
    if (segment != m_mainFilmstrip->selectedSegment() && segment >= -1 && segment < m_timeline.segments.size())
        m_mainFilmstrip->setSelectedSegment(segment);

    if (currentAudio) {
        m_audioClipGroup->setVisible(m_audioTrackVisible && m_currentSection < 0);
        // Blocked so that showing the clip's gain is not signalled as a new value. The former
        // blocking state is restored afterwards, not simply switched off.
        const bool blocked = m_clipGainBox->blockSignals(true);
        // The field shows whole percent: a gain of 0.756 appears as 76.
        m_clipGainBox->setValue(double(std::lround(currentAudio->gain * 100.0)));
        m_clipGainBox->setEnabled(!busy());
        m_clipGainBox->blockSignals(blocked);
    } else {
        m_audioClipGroup->hide();
    }
}

void VideoEditor::clearMediaSelection()
{
    // All three must be empty before the refresh, which hides the gain group only when no current
    // audio clip is found.
    m_selectedClipIds.clear();
    m_selectionAnchorId.clear();
    m_currentClipId.clear();
    if (m_mainFilmstrip)
        m_mainFilmstrip->setSelectedSegment(-1);
    refreshMediaSelection();
}

void VideoEditor::updateTrackButtons()
{
    if (!m_timelineScroll || !m_trackGutter)
        return;
    // The gutter lies inside the scrolled contents, so shifting it by the scroll value keeps it at
    // the left edge of the view.
    const int scrollX = m_timelineScroll->horizontalScrollBar()->value();
    m_trackGutter->setGeometry(scrollX, 0, 12, m_timelineContents->height());
    m_trackGutter->raise();
    m_trackGutter->update();

    int column = 12;
    if (auto* filmstrip = qobject_cast<VideoFilmstrip*>(m_pinnedRow.data())) {
        QFont font = filmstrip->font();
        font.setPixelSize(11);
        const QString label = videoTimeText(0, filmstrip->rulerStep() < 1000);
        const QRectF labelRect = filmstrip->rulerLabelRect(0, label, QFontMetricsF(font));
        // Lines the slots up with the ruler's zero label, just right of the 12 px gutter: a label
        // starting at 5 gives column 18. Without a pinned filmstrip the column stays 12.
        column = int(std::lround(12 + labelRect.left() + 1));
    }
    const bool enabled = !busy();
    const int pinnedBottom = m_pinnedRow ? m_pinnedRow->y() + m_pinnedRow->height() : 0;
    for (QWidget* slot : std::as_const(m_gutterSlots)) {
        auto* row = qobject_cast<QWidget*>(slot->property("trackWidget").value<QObject*>());
        if (!row)
            continue;
        // Centres the slot on the row's offset: a row at 100 with offset 20 and a 16 px high slot
        // gives 112.
        const int top = row->y() + slot->property("trackOffset").toInt() - slot->height() / 2;
        slot->move(scrollX + column - slot->width() / 2, top);
        // Slots of other rows disappear once their top would slide under the pinned row; its own
        // slot always stays.
        slot->setVisible(!m_pinnedRow || row == m_pinnedRow || top >= pinnedBottom);
        slot->setEnabled(enabled);
        slot->raise();
    }
}

} // namespace glimmora
