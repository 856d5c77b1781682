#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScreen;
class QTimer;

namespace glimmora {

class CaptureSelectionOverlay;

// One screen's window of a selection run: shows the frozen desktop with the
// overlay's state, hosts the confirmation panel and the target switcher, and
// turns pointer and key input into overlay operations in global logical
// coordinates. It keeps no selection state of its own and acts only while it
// is live: not retired, and made for the overlay's current, active run.
class CaptureSelectionSurface : public QWidget
{
public:
    CaptureSelectionSurface(CaptureSelectionOverlay& overlay, QRect screenGeometry, QScreen* screen);
    ~CaptureSelectionSurface() override;

    // Brings the switcher and the panel in line with the overlay and sets
    // the cursor.
    void syncPanel();
    // Shows the hovered button's tooltip where it covers neither the
    // selection nor the button row.
    void showTooltip();
    bool live() const;
    // The hint line for the overlay's state; empty while a selection is
    // pending.
    QString hintText() const;

    // Texts of the surface, its panel and its switcher.
    static QString tr(const char* source)
    {
        return QCoreApplication::translate("glimmora::CaptureSelectionSurface", source);
    }

    QLabel* tooltipLabel = nullptr;
    QTimer* tooltipTimer = nullptr;
    QPointer<QWidget> tooltipTarget;
    QWidget* confirmationPanel = nullptr;
    QWidget* targetSwitcher = nullptr;
    QList<QPushButton*> targetButtons; // index = the selection target
    QString switcherWindowId;
    QLabel* panelLabel = nullptr;
    CaptureSelectionOverlay& overlay;
    const QRect screenGeometry; // global logical, as the screen was when the surface was made
    quint64 generation; // the run it belongs to; a spare gets its run's when the run takes it
    QPointer<QScreen> screen;
    bool retired = false;
    double lastDevicePixelRatio = 0;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPanel();
    void buildSwitcher();
    void hideTooltip();
    void checkDevicePixelRatio();
    QPointF toGlobal(const QPointF& local) const;
    QRectF toLocal(const QRectF& global) const;
    const QImage& shadedDesktop(const QRectF& source);

    // The magnifier's fixed parts for one lens rectangle relative to its
    // device-aligned image: the pixel grid and the disc that cuts it round.
    struct LensParts
    {
        QRectF lens;
        double ratio = 0;
        QImage grid;
        QImage disc;
    };
    const LensParts& lensParts(const QRectF& lens, QSize pixels, double ratio);
    LensParts m_lensCache;

    // The frozen desktop of this screen under the shade, at device
    // resolution: it is the same on every repaint of a run, so it is drawn
    // once. Tagged with what it was made from.
    QImage m_shadedCache;
    qint64 m_shadedImageKey = 0;
    QRectF m_shadedSource;
};

} // namespace glimmora
