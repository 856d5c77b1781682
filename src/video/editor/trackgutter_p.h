#pragma once

// The left edge of the timeline pane: the gutter that paints a tab beside
// every row and lane, and the grip that moves a track or lane. Used by the
// pane only.

#include <QToolButton>
#include <QWidget>

#include <functional>

namespace glimmora {

// A 12 px strip over the left of the timeline contents, transparent for the
// mouse, that paints one rounded tab beside every visible row of its
// parent's layout (one per 42 px lane beside the effect rows).
class TrackGutter : public QWidget {
    Q_OBJECT

public:
    explicit TrackGutter(QWidget* contents);
    ~TrackGutter() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The grip at the top of a gutter slot. A drag reports its vertical travel
// in pixels, Up and Down report -1 and +1; the callable decides what moves.
class TrackHandle : public QToolButton {
    Q_OBJECT

public:
    TrackHandle(std::function<void(int)> moveCallback, QWidget* parent = nullptr);
    ~TrackHandle() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void(int)> m_moveCallback;
    double m_pressGlobalY = 0.0;
};

} // namespace glimmora
