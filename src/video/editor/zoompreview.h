#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

namespace glimmora {

// The small picture on the Zoom page: the current frame without zoom, the
// area outside the selected zoom darkened, and a white focus point on the
// zoom centre. In manual mode the centre is set by clicking, dragging or the
// arrow keys; the wheel changes the zoom level in any mode. It only reports
// requests; the tools panel turns them into edits and writes the resulting
// state back.
class VideoZoomPreview : public QWidget {
    Q_OBJECT

public:
    explicit VideoZoomPreview(QWidget* parent = nullptr);

    void setFrame(const QImage& image, qint64 timeMs);
    void setZoomState(QSize sourceSize, const QString& zoomId, double scale, QPointF center, bool interactive);
    // Ends a drag without a signal.
    void endDrag();
    static QPointF boundedCenter(QPointF p);
    void moveTo(const QPointF& position, bool finished);

    QRectF imageRect() const;
    QPointF centerValue() const { return center; }
    qint64 frameTime() const { return frameTimeMs; }
    bool isDragging() const { return dragging; }
    bool isInteractive() const { return interactive; }

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void gestureStarted();
    void centerRequested(const QPointF& center, bool finished);
    void gestureCanceled();
    void scaleRequested(int percentagePoints, bool finished);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointF focusPoint() const;

    QImage frame;
    qint64 frameTimeMs = -1;
    QSize sourceSize{-1, -1};
    QString zoomId;
    QPointF center{0.5, 0.5};
    QPointF pressPos{0, 0};
    QPointF pressCenter{0, 0};
    QPointF requestedCenter{0, 0};
    double scale = 1.0;
    double wheelRemainder = 0;
    bool interactive = false;
    bool dragging = false;
};

} // namespace glimmora
