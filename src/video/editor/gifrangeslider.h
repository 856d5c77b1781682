#pragma once

#include <QWidget>
#include <QtGlobal>

#include <functional>

namespace glimmora {

// The two-handle slider of the GIF range: a track over the timeline with a
// start and an end handle. It never moves its own handles: a press or drag
// reports the wanted range through `rangeChanged`, and the owner writes the
// accepted range back into `startMs` and `endMs`.
class GifRangeSlider : public QWidget {
    Q_OBJECT

public:
    explicit GifRangeSlider(QWidget* parent = nullptr);

    std::function<void(qint64 startMs, qint64 endMs)> rangeChanged;
    qint64 durationMs = 1; // at least 1
    qint64 startMs = 0;
    qint64 endMs = 1;
    bool dragging = false;
    bool draggingStart = false;
    double grabOffset = 0; // press x minus the grabbed handle's x

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double usableWidth() const;
    double xFor(qint64 ms) const;
    void applyPosition(double x);
};

} // namespace glimmora
