/*
 * Shows one image in a top-level window of its own. The constructor derives the opening size from
 * the screen's available area through initialSize; after that each paint fits the whole image to
 * the current window size, centred and with its proportions kept.
 */
#include "app/pinnedimagewindow.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <utility>
#include <cmath>

namespace glimmora {

namespace {

constexpr QSize minimumWindowSize(100, 80);

// Numbers rise for the life of the process; closing a window does not free its number.
int nextWindowNumber()
{
    static int counter = 0; // GUI thread only
    return ++counter;
}

} // namespace

PinnedImageWindow::PinnedImageWindow(QImage image)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_image(std::move(image))
{
    setObjectName(QStringLiteral("pinnedImageWindow"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(tr("Angehefteter Screenshot") + QStringLiteral(" · %1").arg(nextWindowNumber()));
    setToolTip(tr("Zum Vergleichen verschieben oder die Fenstergröße ändern. Esc schließt das Fenster."));
    setMinimumSize(minimumWindowSize);

    const QScreen* display = screen();
    const QSize available = display ? display->availableGeometry().size() : QSize(1200, 800);
    resize(initialSize(m_image.size(), available.isEmpty() ? QSize(1200, 800) : available));
}

// On an available area of 1920 x 1080 the box is 1248 x 702. A 3840 x 2160 image opens at 1248 x
// 702; a 400 x 300 one would scale up to 936 x 702 and is cut back to 400 x 300. An empty image
// size has no proportions to keep and ends at the minimum.
QSize PinnedImageWindow::initialSize(QSize imageSize, QSize available)
{
    const QSize box(int(std::lround(available.width() * 0.65)), int(std::lround(available.height() * 0.65)));
    QSize size = imageSize;
    if (!size.isEmpty()) {
        size.scale(box, Qt::KeepAspectRatio);
        size = size.boundedTo(imageSize);
    }
    return size.expandedTo(minimumWindowSize);
}

void PinnedImageWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    if (m_image.isNull())
        return;
    // A square image in a 300 x 200 window becomes 200 x 200 and starts 50 pixels from the left;
    // the background fill covers the strips beside it.
    QSize target = m_image.size();
    target.scale(size(), Qt::KeepAspectRatio);
    const QRect box(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target != m_image.size());
    painter.drawImage(box, m_image);
}

void PinnedImageWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace glimmora

#include "moc_pinnedimagewindow.cpp"
