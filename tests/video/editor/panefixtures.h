#pragma once

// An editor with a recording "open" (a probe result handed straight to the
// load) whose tracks the pane tests then replace.

#include "video/editor/rowfixtures.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoeditor_timeline_p.h"

#include <QLayout>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QSettings>
#include <QToolButton>

namespace glimmora::test {

inline VideoMediaInfo paneInfo(qint64 durationMs)
{
    VideoMediaInfo info;
    info.durationMs = durationMs;
    info.fps = 30.0;
    info.displaySize = QSize(64, 48);
    info.hasAudio = true;
    info.audioStreams = {VideoAudioStream{QStringLiteral("Audio"), 0, QString()}};
    return info;
}

inline QWidget* timelineContents(const VideoEditor& editor)
{
    return editor.findChild<QWidget*>(QStringLiteral("videoTimelineContents"));
}

inline QScrollArea* timelineScroll(const VideoEditor& editor)
{
    return editor.findChild<QScrollArea*>(QStringLiteral("videoFilmstripScroll"));
}

inline QSplitter* editorSplitter(const VideoEditor& editor)
{
    return editor.findChild<QSplitter*>(QStringLiteral("videoEditorSplitter"));
}

inline QWidget* timelineGutter(const VideoEditor& editor)
{
    return editor.findChild<QWidget*>(QStringLiteral("videoTrackGutter"));
}

// The track zoom of the sidebar's timeline section.
inline QSlider* trackZoomSlider(const VideoEditor& editor)
{
    QWidget* section = editor.sidebar()->findChild<QWidget*>(QStringLiteral("videoTrackZoomControls"));
    return section ? section->findChild<QSlider*>() : nullptr;
}

// Opens a made-up recording of `length` ms and installs `tracks`; audio rows
// show when `audioRows` is set. Rows are 1000 px wide (10 ms per pixel for a
// 9680 ms project).
// Zooms, their lanes and overlays are installed with the tracks.
struct PaneEffects {
    QList<VideoZoom> zooms;
    QList<QList<QString>> zoomLanes;
    QList<VideoOverlay> overlays;
};

inline void openPane(VideoEditor& editor, const QList<MediaTrack>& tracks, qint64 length, bool audioRows,
                     const PaneEffects& effects = {})
{
    QSettings().setValue(QStringLiteral("preferences/videoAudioTrackVisible"), audioRows);
    editor.applyPreferences();
    applyProbedRecording(editor, QStringLiteral("/nonexistent/recording.mp4"), paneInfo(length));
    timelineScroll(editor)->viewport()->resize(1012, 300);
    editor.timeline().presentation.zooms = effects.zooms;
    editor.timeline().presentation.zoomLanes = effects.zoomLanes;
    editor.timeline().overlays = effects.overlays;
    setEditedTracks(editor.timeline(), tracks, length);
}

inline QWidget* paneRow(const VideoEditor& editor, const QString& trackId)
{
    return timelineRows(editor).value(trackId);
}

inline QWidget* gutterSlot(const VideoEditor& editor, const QString& key)
{
    return timelineGutterSlots(editor).value(key);
}

inline QToolButton* slotButton(const VideoEditor& editor, const QString& key)
{
    QWidget* slot = gutterSlot(editor, key);
    if (!slot)
        return nullptr;
    for (QToolButton* button : slot->findChildren<QToolButton*>()) {
        if (button->objectName() != QLatin1String("videoTrackDragHandle"))
            return button;
    }
    return nullptr;
}

inline QToolButton* slotHandle(const VideoEditor& editor, const QString& key)
{
    QWidget* slot = gutterSlot(editor, key);
    return slot ? slot->findChild<QToolButton*>(QStringLiteral("videoTrackDragHandle")) : nullptr;
}

inline QStringList trackIds(const VideoTimeline& timeline)
{
    QStringList ids;
    for (const MediaTrack& t : timeline.mediaTracks())
        ids << t.id;
    return ids;
}

// The visible rows of the timeline contents, in layout order, by object name
// (media rows by their track id).
inline QStringList shownRows(const VideoEditor& editor)
{
    QStringList names;
    QLayout* layout = timelineContents(editor)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* row = layout->itemAt(i)->widget();
        if (!row || row->isHidden())
            continue;
        const QVariant id = row->property("mediaTrackId");
        names << (id.isValid() ? id.toString() : row->objectName());
    }
    return names;
}

} // namespace glimmora::test
