// A small Qt application whose accessibility tree the tests read: a text
// field, two buttons and a scroll area with a tall painted page, placed at a
// fixed spot. Once shown it prints one JSON line: its process id, the
// window's geometry and each named widget's rectangle, all in global
// logical coordinates. It runs until its standard input closes.
//
//   --widgets N   N further small buttons in a grid (for benchmarks)
//   --two         a second window of the same size
//   --two-areas   a second, shorter scroll area below the first
//   --page-grab P the scroll area's whole page as the client paints it,
//                 written to the PNG file P when the report is printed

#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class Page : public QWidget
{
public:
    Page()
    {
        setObjectName(QStringLiteral("page"));
        setFixedSize(560, 3000);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int y = 0; y < height(); y += 100) {
            painter.fillRect(0, y, width(), 100, (y / 100) % 2 ? QColor(230, 240, 250) : QColor(250, 235, 215));
            painter.drawText(20, y + 60, QStringLiteral("Zeile %1").arg(y / 100));
            // Numbered marks across the whole row, so that every stretch
            // of the page can be told from every other by any column.
            for (int x = 120; x < width(); x += 110) {
                painter.drawText(x, y + 30, QStringLiteral("%1.%2").arg(y / 100).arg(x / 110));
                painter.drawText(x + 40, y + 85, QStringLiteral("%1-%2").arg(x / 110).arg(y / 100));
            }
        }
    }
};

QJsonArray rectOf(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), widget->width(), widget->height()};
}

QWidget* makeWindow(int extraWidgets, const QPoint& position, bool twoAreas = false)
{
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Glimmora accessibility client"));
    auto* layout = new QVBoxLayout(window);
    auto* field = new QLineEdit(QStringLiteral("Text"));
    field->setObjectName(QStringLiteral("field"));
    field->setAccessibleName(QStringLiteral("field"));
    auto* press = new QPushButton(QStringLiteral("Press me"));
    press->setObjectName(QStringLiteral("pressMe"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(field);
    layout->addWidget(press);
    layout->addWidget(cancel);
    if (extraWidgets > 0) {
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        for (int i = 0; i < extraWidgets; ++i) {
            auto* button = new QPushButton(QString::number(i));
            button->setObjectName(QStringLiteral("extra%1").arg(i));
            button->setFixedSize(36, 22);
            grid->addWidget(button, i / 20, i % 20);
        }
        layout->addLayout(grid);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setWidget(new Page);
    scroll->setFixedHeight(260);
    layout->addWidget(scroll);
    if (twoAreas) {
        auto* second = new QScrollArea;
        second->setObjectName(QStringLiteral("secondScrollArea"));
        second->setWidget(new Page);
        second->setFixedHeight(120);
        layout->addWidget(second);
    }
    window->resize(extraWidgets > 0 ? 800 : 600, extraWidgets > 0 ? 900 : (twoAreas ? 700 : 480));
    window->move(position);
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int extra = 0;
    bool two = false;
    bool twoAreas = false;
    QString pageGrab;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--widgets") && i + 1 < args.size())
            extra = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--two"))
            two = true;
        else if (args.at(i) == QLatin1String("--two-areas"))
            twoAreas = true;
        else if (args.at(i) == QLatin1String("--page-grab") && i + 1 < args.size())
            pageGrab = args.at(++i);
    }
    QWidget* window = makeWindow(extra, QPoint(100, 80), twoAreas);
    window->show();
    QWidget* second = nullptr;
    if (two) {
        // At the same place: under X11 Qt reports top-levels at their screen
        // position, so only an equal place makes the two indistinguishable.
        second = makeWindow(extra, QPoint(100, 80));
        second->show();
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });

    // Report once the window is mapped and laid out.
    QTimer::singleShot(300, &app, [window, pageGrab] {
        if (!pageGrab.isEmpty()) {
            if (QWidget* page = window->findChild<QWidget*>(QStringLiteral("page")))
                page->grab().toImage().save(pageGrab, "PNG");
        }
        QJsonObject widgets;
        for (const QWidget* child : window->findChildren<QWidget*>()) {
            if (!child->objectName().isEmpty() && child->isVisible())
                widgets.insert(child->objectName(), rectOf(child));
        }
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        const QJsonObject report{
            {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())},
            {QStringLiteral("frame"), QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
            {QStringLiteral("client"), QJsonArray{client.x(), client.y(), client.width(), client.height()}},
            {QStringLiteral("widgets"), widgets},
        };
        std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    });
    const int code = app.exec();
    delete second;
    delete window;
    return code;
}
