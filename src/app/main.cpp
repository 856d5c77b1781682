#include <QApplication>
#include "editor/mainwindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    glimmora::MainWindow window;
    window.show();
    return app.exec();
}
