#pragma once

#include <QMainWindow>

class QMenu;

namespace glimmora {

// The editor window. It grows with the editor; for now it is the frame that
// the start-up code shows and that the KWin scripts recognise by its object
// name, title and size.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Adds a top-level menu in front of the help menu (or at the end).
    QMenu* addEditorMenu(const QString& title);

    // Brings the editor to the front (restoring it when minimised).
    void cancelOrShowEditor();
    // Asks to end the program; emits shutdownAccepted once nothing is busy.
    void requestQuit();

signals:
    void shutdownAccepted();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace glimmora
