// The reference of the start-up benchmark: a bare Qt program that shows an
// empty 1280 x 850 main window.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1280, 850);
    window.show();
    return QApplication::exec();
}
