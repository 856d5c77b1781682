#pragma once

// Synthetic scrolling pages for the stitching tests: a tall page with text
// lines, pictures and plain gaps, cut into viewport frames at known offsets
// with a sticky header and footer and a scroll bar, like a window that is
// scrolled down.

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

namespace glimmora::test {

// Every text line carries its own number, so no two stretches of the page
// look alike.
inline QImage renderPage(int width, int height, quint32 seed = 7)
{
    QImage page(width, height, QImage::Format_ARGB32);
    page.fill(QColor(252, 252, 250));
    QRandomGenerator random(seed);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    int y = 6;
    int line = 1;
    while (y < height) {
        const int kind = int(random.bounded(10));
        if (kind < 6) {
            // A paragraph of text lines.
            const int lines = 2 + int(random.bounded(5));
            const int size = 11 + int(random.bounded(6));
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(size);
            painter.setFont(font);
            painter.setPen(QColor(int(random.bounded(90)), int(random.bounded(90)), int(random.bounded(140))));
            for (int i = 0; i < lines && y < height; ++i) {
                const QString words =
                    QStringLiteral("Zeile %1: Scrollinhalt %2 mit Wörtern, Zahlen %3 und Zeichen")
                        .arg(line++)
                        .arg(random.bounded(100000))
                        .arg(random.bounded(1000));
                painter.drawText(QRect(8 + int(random.bounded(12)), y, width - 20, size + 6),
                                 Qt::AlignLeft | Qt::AlignVCenter, words);
                y += size + 6;
            }
        } else if (kind < 9) {
            // A picture: a gradient with a few shapes on it.
            const int h = 40 + int(random.bounded(90));
            const QRect area(10, y, width - 20 - int(random.bounded(60)), h);
            QLinearGradient gradient(area.topLeft(), area.bottomRight());
            gradient.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 120, 220));
            gradient.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 200, 120));
            painter.fillRect(area, gradient);
            for (int i = 0; i < 5; ++i) {
                painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 180, 200));
                painter.setPen(Qt::NoPen);
                const int d = 8 + int(random.bounded(30));
                painter.drawEllipse(area.x() + int(random.bounded(std::max(1, area.width() - d))),
                                    area.y() + int(random.bounded(std::max(1, h - d))), d, d);
            }
            y += h + 8;
        } else {
            y += 6 + int(random.bounded(16)); // a plain gap
        }
    }
    painter.end();
    return page;
}

struct FrameLayout {
    int viewport = 300;  // visible page rows
    int header = 36;     // sticky rows above
    int footer = 24;     // sticky rows below
    int scrollbar = 12;  // scroll bar columns at the right edge (0: none)
    bool caret = false;  // a caret in the header that blinks from frame to frame
};

inline int frameWidth(const QImage& page, const FrameLayout& layout)
{
    return page.width() + layout.scrollbar;
}

inline int frameHeight(const FrameLayout& layout)
{
    return layout.header + layout.viewport + layout.footer;
}

// The window showing page rows [offset, offset + viewport); `index` makes the
// caret blink.
inline QImage frameAt(const QImage& page, const FrameLayout& layout, int offset, int index = 0)
{
    const int width = frameWidth(page, layout);
    QImage frame(width, frameHeight(layout), QImage::Format_ARGB32);
    frame.fill(QColor(236, 238, 242));
    QPainter painter(&frame);
    if (layout.header > 0) {
        painter.fillRect(0, 0, width, layout.header, QColor(40, 60, 110));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(10, 0, width - 20, layout.header), Qt::AlignVCenter, QStringLiteral("Kopfzeile · Suche"));
        if (layout.caret && index % 2 == 1)
            painter.fillRect(width / 2, 10, 2, layout.header - 20, Qt::white);
    }
    painter.drawImage(QPoint(0, layout.header), page, QRect(0, offset, page.width(), layout.viewport));
    if (layout.scrollbar > 0) {
        const QRect track(page.width(), layout.header, layout.scrollbar, layout.viewport);
        painter.fillRect(track, QColor(225, 225, 228));
        const int thumb = std::max(20, layout.viewport * layout.viewport / page.height());
        const int range = std::max(1, page.height() - layout.viewport);
        const int top = layout.header + (layout.viewport - thumb) * offset / range;
        painter.fillRect(QRect(page.width() + 2, top, layout.scrollbar - 4, thumb), QColor(120, 120, 130));
    }
    if (layout.footer > 0) {
        painter.fillRect(0, frame.height() - layout.footer, width, layout.footer, QColor(210, 214, 220));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(QRect(10, frame.height() - layout.footer, width - 20, layout.footer), Qt::AlignVCenter,
                         QStringLiteral("Fußzeile"));
    }
    painter.end();
    return frame;
}

// The rows [from, to) of a, compared with rows [otherFrom, ...) of b over
// columns [x0, x1): the first differing (x, y) of a, or (-1, -1).
inline QPoint firstDifference(const QImage& a, int from, int to, const QImage& b, int otherFrom, int x0, int x1)
{
    for (int y = from; y < to; ++y) {
        const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(otherFrom + (y - from)));
        for (int x = x0; x < x1; ++x) {
            if (la[x] != lb[x])
                return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

} // namespace glimmora::test
