#pragma once

// Another program's window that shows known text for the text recognition
// tests: black on white, in a process of its own (the test program started
// again with a switch of its own). It says "shown" on its standard output
// once its first frame is with the compositor and ends when its standard
// input closes.

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QRasterWindow>
#include <QSize>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace glimmora::test {

// Two lines, so that a reading keeps the line break as well.
inline const QStringList textWindowLines{QStringLiteral("Glimmora liest diesen Text"),
                                         QStringLiteral("direkt aus dem Fenster")};

class TextWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area(QPoint(), size());
        painter.fillRect(area, Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(area.adjusted(40, 30, -40, -30), Qt::AlignLeft | Qt::AlignVCenter, textWindowLines.join(u'\n'));
        if (!m_announced) {
            m_announced = true;
            QTimer::singleShot(0, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
            });
        }
    }

private:
    bool m_announced = false;
};

// The text window's process: shows it with `title` at `size` until the
// standard input closes.
inline int runTextWindow(int argc, char** argv, const QString& title, const QSize& size)
{
    QGuiApplication app(argc, argv);
    TextWindow window;
    window.setTitle(title);
    window.resize(size);
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}

} // namespace glimmora::test
