#pragma once

#include "capture/captureflow.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScreen;

namespace glimmora {

class ScrollDecoration;

// The controls of a manual scrolling capture: a small floating panel with
// "Fertig", "Abbrechen" and a status line beside the chosen region, a shade
// over every screen the region touches (the region stays clear and
// outlined) and a column that previews the image joined so far. The panel
// never captures anything itself.
class ManualScrollPanel : public QObject, public ScrollPanel
{
    Q_OBJECT

public:
    // Shows a widget as a surface over a rectangle (global logical) of a
    // screen; an empty text on success, else the reason.
    using Presenter = std::function<QString(QWidget* widget, QScreen* screen, const QRect& rect, bool keyboardFocus)>;

    explicit ManualScrollPanel(QObject* parent = nullptr);
    ~ManualScrollPanel() override;

    Presenter panelPresenter;
    Presenter decorationPresenter;

    void showForRegion(const QRectF& region);
    void setStatus(const QString& text);
    void setPreview(const QImage& thumbnail, const QSize& capturedSize);
    void hide();
    void reset() override;

    bool isActive() const { return m_active; }
    QWidget* panelWidget() const { return m_panel; }
    QWidget* previewWidget() const;
    // The preview picture as stored, fitted into 240 × 720.
    QImage previewImage() const;

Q_SIGNALS:
    void finishRequested();
    void cancelRequested();
    void presentationFailed(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_panel;
    QList<QPointer<QWidget>> m_decorations;
    QPointer<ScrollDecoration> m_preview;
    QLabel* m_statusLabel = nullptr;
    bool m_active = false;
};

} // namespace glimmora
