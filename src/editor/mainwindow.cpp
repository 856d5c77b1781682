/*
 * Sets up the editor's frame, with its theme, title and fixed top-level menus, and turns closing
 * the window into a shutdown signal. The object names given to the menus in the constructor are
 * what addEditorMenu later searches for.
 */
#include "editor/mainwindow.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include "app/editortheme.h"

namespace glimmora {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("GlimmoraEditor"));
    menuBar()->setNativeMenuBar(false);
    menuBar()->setObjectName(QStringLiteral("editorMenuBar"));
    // A missing or unknown preference gives the light theme.
    const bool dark = QSettings().value(QStringLiteral("preferences/theme")).toString() == QLatin1String("dark");
    applyEditorTheme(dark ? EditorTheme::Dark : EditorTheme::Light);
    setWindowTitle(tr("Glimmora[*]"));
    resize(1280, 850);

    menuBar()->addMenu(tr("Datei"))->setObjectName(QStringLiteral("fileMenu"));
    menuBar()->addMenu(tr("Bearbeiten"))->setObjectName(QStringLiteral("editMenu"));
    menuBar()->addMenu(tr("Ansicht"));
    menuBar()->addMenu(tr("Hilfe"))->setObjectName(QStringLiteral("helpMenu"));
}

QMenu* MainWindow::addEditorMenu(const QString& title)
{
    auto* menu = new QMenu(title, menuBar());
    // Found by object name, because the visible title is translated. Menus added one after another
    // keep their order, each landing directly before help.
    auto* help = menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"));
    if (help)
        menuBar()->insertMenu(help->menuAction(), menu);
    else
        menuBar()->addMenu(menu);
    return menu;
}

void MainWindow::cancelOrShowEditor()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::requestQuit()
{
    emit shutdownAccepted();
}

// The signal goes out before the event is accepted, so directly connected slots run while the
// window is still open.
void MainWindow::closeEvent(QCloseEvent* event)
{
    requestQuit();
    event->accept();
}

} // namespace glimmora
