#pragma once

#include <QDialog>

class QLabel;

namespace glimmora {

// Answers the user's request to check for updates. The program is updated
// through the system's package manager, so the dialog shows the installed
// version and a hint pointing there; it never contacts the network and
// offers no installation. It deletes itself when closed.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateDialog(QWidget* parent = nullptr);

    // Shows the platform's update hint.
    void check();

signals:
    // Part of the dialog's interface for platforms that install updates
    // themselves; never emitted here.
    void installRequested();

public slots:
    // Nothing is ever being installed here, so there is nothing to cancel.
    void cancelInstallation();

private:
    void setIdle(const QString& status);

    QLabel* m_status = nullptr;
};

} // namespace glimmora
