#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

namespace glimmora {

// One screenshot in its own window that stays above other windows, for
// comparing it with other content. Deletes itself when closed and does not
// keep the application running. The creator shows it.
class PinnedImageWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PinnedImageWindow(QImage image);

    // The size a pinned window opens at: the image fitted into 65 % of the
    // available area, never larger than the image, never below the minimum.
    static QSize initialSize(QSize imageSize, QSize available);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_image;
};

} // namespace glimmora
