#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QScreen>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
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

    CaptureSelectionOverlay& overlay() const { return m_overlay; }
    // Global logical, as the screen was when the surface was made.
    QRect screenGeometry() const { return m_screenGeometry; }
    // The screen the surface was made for. QWidget::screen() is where the
    // window is now, which differs from it before the window is bound and
    // while a screen goes away.
    QScreen* homeScreen() const { return m_homeScreen; }
    // The run it belongs to; 0 for a spare, which gets its run's when the
    // run takes it.
    quint64 generation() const { return m_generation; }
    void setGeneration(quint64 generation) { m_generation = generation; }
    // A retired surface belongs to no run any more and waits for its
    // deletion.
    bool retired() const { return m_retired; }
    void retire() { m_retired = true; }
    // What the target switcher needs, for placing it before it is shown.
    QSize switcherSizeHint() const;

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
    friend struct CaptureSelectionSurfaceTest;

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

    QLabel* m_tooltipLabel = nullptr;
    QTimer* m_tooltipTimer = nullptr;
    QPointer<QWidget> m_tooltipTarget;
    QWidget* m_confirmationPanel = nullptr;
    QWidget* m_targetSwitcher = nullptr;
    QList<QPushButton*> m_targetButtons; // index = the selection target
    QString m_switcherWindowId;
    QLabel* m_panelLabel = nullptr;
    CaptureSelectionOverlay& m_overlay;
    const QRect m_screenGeometry;
    quint64 m_generation;
    QPointer<QScreen> m_homeScreen;
    bool m_retired = false;
    double m_lastDevicePixelRatio = 0;

    // The frozen desktop of this screen under the shade, at device
    // resolution: it is the same on every repaint of a run, so it is drawn
    // once. Tagged with what it was made from.
    QImage m_shadedCache;
    qint64 m_shadedImageKey = 0;
    QRectF m_shadedSource;
};

} // namespace glimmora
