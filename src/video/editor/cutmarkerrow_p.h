#pragma once

// The thin row of scissors badges under the audio rows: one badge per cut or
// clip boundary of the shown tracks. Grabbing a badge drives the clip drag of
// the video row that owns the clip there. Used by the video editor only.

#include "video/editor/videofilmstrip.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QtGlobal>

#include <optional>

namespace glimmora {

class VideoTimeline;

struct CutMarkerHit {
    VideoFilmstrip* row = nullptr;
    QString clipId;
};

class CutMarkers : public QWidget {
    Q_OBJECT

public:
    CutMarkers(VideoTimeline* timeline, QWidget* parent);
    ~CutMarkers() override;

    // The video row and clip whose boundary lies under the badge at `pos`;
    // tested against the committed boundaries, never against a preview.
    CutMarkerHit clipAt(const QPoint& pos) const;
    // The badges drawn for `times`: badges that would touch the one before
    // are left out.
    QList<QPair<qint64, QRect>> badges(const QList<qint64>& times) const;
    bool dragging() const { return !dragRow.isNull(); }
    VideoFilmstrip* draggedRow() const { return dragRow.data(); }
    void cancelDrag();

    VideoTimeline* const timeline;
    QList<qint64> boundaries; // ascending, distinct
    std::optional<QList<qint64>> previewBoundaries;
    QList<QPointer<VideoFilmstrip>> filmstrips;
    QPointer<VideoFilmstrip> dragRow;
    QIcon scissorsIcon;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace glimmora
