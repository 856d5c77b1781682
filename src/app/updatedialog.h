#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;

namespace glimmora {

// An installer the dialog downloaded and verified itself.
struct VerifiedInstaller
{
    QString file;
    QString version;
};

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

    // The verified installer that is ready to start, if any. Nothing else
    // may be started as an update: this platform downloads none, so there
    // never is one here.
    std::optional<VerifiedInstaller> verifiedInstaller() const;
    // The ready installer was handed to the launcher: it is no longer ready,
    // and its download stays for the launcher.
    void installerHandedOver();

Q_SIGNALS:
    // Part of the dialog's interface for platforms that install updates
    // themselves; never emitted here.
    void installRequested();

public Q_SLOTS:
    // Nothing is ever being installed here, so there is nothing to cancel.
    void cancelInstallation();

private:
    friend class UpdateDialogProbe;

    void setIdle(const QString& status);

    QLabel* m_status = nullptr;
    std::optional<VerifiedInstaller> m_ready;
};

} // namespace glimmora
