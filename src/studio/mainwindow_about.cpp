// The small features of the help and file menus: the about box, the hand-off
// to the update dialog and the built-in test card.

#include "app/editortheme.h"
#include "app/productinfo.h"
#include "app/updatedialog.h"
#include "capture/captureservice.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/capturecontroller.h"
#include "studio/quitcoordinator.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The year of the product's current release, for the rights notice.
constexpr int productYear = 2026;

// Builds one centred text row of the about box. Plain text format keeps markup characters in a
// translated string literal, and word wrap lets a long translation grow downwards. The parent owns
// the label, but the caller still has to add it to a layout.
QLabel* aboutLabel(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Paints the card at fixed pixel positions, so the size, the rectangles and the "800 × 500"
// caption must change together. The three swatches are 220 wide with 30 between them: 40 to 260,
// 290 to 510 and 540 to 760, which leaves 40 free on both sides.
QImage drawTestCard()
{
    QImage card(800, 500, QImage::Format_RGB32);
    card.fill(QColor(u"#f4f7fb"_s));
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRect(0, 0, 800, 110), QColor(u"#214f8b"_s));

    QFont title(u"Sans Serif"_s, 28);
    title.setWeight(QFont::Bold);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(35, 15, 730, 80), Qt::AlignVCenter | Qt::AlignLeft,
                     QCoreApplication::translate("glimmora::MainWindow", "Glimmora · Aufnahme-Test"));

    painter.fillRect(QRect(40, 155, 220, 180), QColor(u"#167d8d"_s));
    painter.fillRect(QRect(290, 155, 220, 180), QColor(u"#e1a126"_s));
    painter.fillRect(QRect(540, 155, 220, 180), QColor(u"#bc4d68"_s));

    painter.setFont(QFont(u"Sans Serif"_s, 18));
    painter.setPen(QColor(u"#20334f"_s));
    painter.drawText(QRect(40, 375, 720, 85), Qt::AlignVCenter | Qt::AlignLeft,
                     QCoreApplication::translate("glimmora::MainWindow",
                                                 "800 × 500 Pixel · ÄÖÜ äöü ß\nEigenes Testbild für die Systemauswahl"));
    // Painting has to be finished before the image is handed out, since the painter would
    // otherwise still be active on it when the return value is formed.
    painter.end();
    return card;
}

void MainWindow::showTestCard()
{
    if (m_busy)
        return;
    confirmReplace(
        [this] {
            // The card is drawn inside the callback, so nothing is painted or replaced unless
            // confirmReplace() runs it.
            setImage(drawTestCard(), false);
            statusBar()->showMessage(tr("Eigenes Testbild – enthält keine persönlichen Inhalte."));
        },
        false, {});
}

void MainWindow::showAbout()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(u"aboutGlimmoraDialog"_s);
    dialog->setWindowTitle(tr("Über Glimmora"));
    dialog->setWindowModality(Qt::WindowModal);
    // Every call builds a new dialog, and without this attribute closed ones would pile up as
    // children of the main window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(440);
    auto* layout = new QVBoxLayout(dialog);
    // The dialog takes its size from the layout's size hint and cannot be resized by the user. The
    // zero margins below let the panel and the separator reach the dialog's edges.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const EditorThemeColors colors = editorThemeColors(currentEditorTheme());
    auto* contents = new QWidget(dialog);
    contents->setObjectName(u"aboutContents"_s);
    // Repeated on the contents because the fixed size constraint overrides the dialog's own
    // minimum width with the layout's hint.
    contents->setMinimumWidth(440);
    // A plain child widget does not paint its palette background by itself; without this the panel
    // colour set below would not show.
    contents->setAutoFillBackground(true);
    QPalette surface = contents->palette();
    surface.setColor(QPalette::Window, colors.panel);
    contents->setPalette(surface);
    auto* body = new QVBoxLayout(contents);
    body->setContentsMargins(40, 30, 40, 28);
    body->setSpacing(16);

    auto* logo = new QLabel(contents);
    logo->setObjectName(u"aboutLogo"_s);
    // Scales to fit within 88 by 88 without distortion; a 176 by 88 source, for example, would
    // become 88 by 44.
    logo->setPixmap(QPixmap(u":/branding/glimmora-3d.png"_s)
                        .scaled(88, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    body->addWidget(logo);

    QLabel* title = aboutLabel(contents, u"aboutTitle"_s, u"Glimmora"_s);
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    body->addWidget(title);
    body->addWidget(aboutLabel(contents, u"aboutVersion"_s, productVersionText()));
    // Looked up in the "ProductInfo" translation context, unlike the tr() texts around it, so a
    // translation filed under MainWindow would not be found.
    body->addWidget(aboutLabel(contents, u"aboutProvider"_s,
                               QCoreApplication::translate("ProductInfo", "Entwickelt vom Glimmora-Team.")));
    QLabel* website = createProductWebsiteLink(contents);
    website->setObjectName(u"aboutWebsite"_s);
    website->setWordWrap(true);
    body->addWidget(website);
    body->addWidget(aboutLabel(contents, u"aboutDescription"_s, tr("Screenshot- und Videoaufnahme mit Bildbearbeitung.")));
    body->addWidget(aboutLabel(contents, u"aboutCopyright"_s,
                               tr("© %1 Glimmora-Team. Alle Rechte vorbehalten.").arg(productYear)));
    layout->addWidget(contents);

    auto* separator = new QWidget(dialog);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, colors.line);
    separator->setPalette(line);
    layout->addWidget(separator);

    auto* footer = new QWidget(dialog);
    footer->setObjectName(u"aboutFooter"_s);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 12, 20, 12);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, footer);
    buttons->setObjectName(u"aboutButtons"_s);
    buttons->button(QDialogButtonBox::Ok)->setMinimumWidth(96);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    footerLayout->addWidget(buttons);
    layout->addWidget(footer);

    // Returns at once instead of blocking, so the dialog has to live on the heap and outlast this
    // method.
    dialog->open();
}

void MainWindow::showUpdateDialog()
{
    if (m_quit->requested() || m_quit->closing())
        return;
    // Keeps to one update dialog per window, including a hidden one. installRequested() and
    // startInstaller() find it by the same lookup, so it must stay a direct child.
    if (auto* existing = findChild<UpdateDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return;
    }
    // The dialog lays itself out, runs its check and deletes itself when
    // closed.
    auto* dialog = new UpdateDialog(this);
    connect(dialog, &UpdateDialog::installRequested, this, &MainWindow::installRequested);
    // The dialog is the context object of both shutdown connections, so they vanish with it: a
    // later quit starts no installer, and reopening does not stack up handlers.
    connect(this, &MainWindow::shutdownAccepted, dialog, [this] { startInstaller(); });
    connect(this, &MainWindow::shutdownCancelled, dialog, [dialog] {
        dialog->cancelInstallation();
        // Hidden here means that installRequested() put it away for the quit; after a cancelled
        // quit it has to come back.
        if (dialog->isHidden())
            dialog->show();
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::installRequested()
{
    auto* dialog = findChild<UpdateDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        return;
    // A running capture or operation blocks the installation. The request is withdrawn before the
    // message box, which blocks in its own event loop, and the dialog is not touched after that.
    if (m_busy || m_capture->interfaceActive() || m_captureService.videoCaptureActive()) {
        dialog->cancelInstallation();
        QMessageBox::information(dialog, tr("Auf Updates prüfen"),
                                 tr("Beende zuerst die laufende Aufnahme oder den laufenden Vorgang."));
        return;
    }
    // Hidden rather than closed, because closing would delete the dialog along with its shutdown
    // connections and the installer that startInstaller() asks it for.
    dialog->hide();
    // If the window is already closing, no second quit is requested; the connections made in
    // showUpdateDialog() still react to the one in progress.
    if (!m_quit->closing())
        requestQuit();
}

// Last step of the update, run on shutdownAccepted. It also runs for an ordinary quit with the
// dialog open, and then ends quietly if there is no verified installer.
void MainWindow::startInstaller()
{
    auto* dialog = findChild<UpdateDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        return;
    // Only what the dialog itself downloaded and verified is ever started.
    const std::optional<VerifiedInstaller> installer = dialog->verifiedInstaller();
    if (!installer)
        return;
    // The launcher is tested before it is called, so an unset one gives the same warning as a
    // failed start. The warning belongs to the main window because the dialog may be hidden by
    // now.
    if (!m_installerLauncher || !m_installerLauncher(installer->file, installer->version)) {
        QMessageBox::warning(this, tr("Auf Updates prüfen"), tr("Der Installer konnte nicht gestartet werden."));
        return;
    }
    // Reached only after the launcher reported success, so the dialog is not told of a handover
    // that failed.
    dialog->installerHandedOver();
}

} // namespace glimmora
