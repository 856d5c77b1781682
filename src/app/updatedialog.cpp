/*
 * Builds a small window-modal dialog with the installed version, a status line and a close button.
 * The constructor creates the widgets and then calls check(), which picks a hint by interface
 * language and kernel type and writes it through setIdle(). The optional installer record is
 * separate from that path: verifiedInstaller() returns a copy and installerHandedOver() clears it.
 */
#include "app/updatedialog.h"
#include "app/updatedialog_p.h"

#include "app/translations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

UpdateDialog::UpdateDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"updateDialog"_s);
    setWindowTitle(tr("Auf Updates prüfen"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    auto* version = new QLabel(tr("Installierte Version %1").arg(QCoreApplication::applicationVersion()), this);
    version->setTextFormat(Qt::PlainText);
    layout->addWidget(version);

    m_status = new QLabel(this);
    m_status->setObjectName(u"updateStatus"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(tr("Schließen"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The status label must exist by now, because check() writes to it through setIdle().
    check();
    // Closing deletes the object, so the dialog must be created with new, and callers must not use
    // a plain pointer to it after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
}

// Only "de" gets the German wording; with any other code, such as "fr", the hint is in English.
void UpdateDialog::check()
{
    // On Linux there is no in-program update path: the program comes as the
    // distribution's package and is updated by its package manager. The
    // hint follows the interface language directly.
    const bool german = activeLanguageCode() == "de"_L1;
    if (QSysInfo::kernelType() == "linux"_L1) {
        setIdle(german ? u"Installiere Glimmora-Updates über die Fedora-Paketverwaltung (DNF)."_s
                       : u"Install Glimmora updates through the Fedora package manager (DNF)."_s);
        return;
    }
    setIdle(german ? u"Installiere Glimmora-Updates über die Paketverwaltung deines Systems."_s
                   : u"Install Glimmora updates through your system's package manager."_s);
}

std::optional<VerifiedInstaller> UpdateDialog::verifiedInstaller() const
{
    return m_ready;
}

void UpdateDialog::installerHandedOver()
{
    // Drops only the record; the file it names is left on disk.
    m_ready.reset();
}

void UpdateDialog::cancelInstallation()
{
}

void UpdateDialog::setIdle(const QString& status)
{
    m_status->setText(status);
}

} // namespace glimmora

#include "moc_updatedialog.cpp"
