// The "Teilen" menu: each command copies what the editor shows into one
// share window (cloud link, e-mail attachment or Gmail draft), of which at
// most one exists at a time. The window works on its copy, so later edits
// in the editor do not change what it shares; the commands come back when
// it is gone.

#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "share/cloudsharedialog.h"
#include "share/emailsharedialog.h"
#include "share/gmailauth.h"
#include "share/gmaildraftclient.h"
#include "share/gmailsharedialog.h"
#include "share/oauthclients.h"
#include "share/pcloudprovider.h"
#include "video/editor/videoeditor.h"
#include "document/document.h"
#include "studio/documentsession.h"
#include "studio/quicktools.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QStatusBar>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

QPointer<QNetworkAccessManager>& shareNetwork()
{
    static QPointer<QNetworkAccessManager> network;
    return network;
}

} // namespace

void setShareNetworkForTesting(QNetworkAccessManager* network)
{
    shareNetwork() = network;
}

void MainWindow::connectShareCommands()
{
    connect(m_cloudShareAction, &QAction::triggered, this, &MainWindow::shareCurrentMedia);
    connect(m_emailShareAction, &QAction::triggered, this,
            [this] { shareCurrentMediaAs(ShareMethod::EmailAttachment); });
    connect(m_gmailShareAction, &QAction::triggered, this, [this] { shareCurrentMediaAs(ShareMethod::GmailDraft); });
    connect(m_cloudShareSettingsAction, &QAction::triggered, this,
            [this] { shareCurrentMediaAs(ShareMethod::CloudShareSettings); });
}

bool MainWindow::hasShareableMedia() const
{
    // A video is shared from the embedded video editor's export source,
    // once it has read its video and while it does not export.
    if (m_mode->videoMode()) {
        const VideoEditor* editor = m_videoEditor;
        return editor && editor->videoOpen() && editor->ready();
    }
    return !m_document->state().baseImage.isNull();
}

void MainWindow::shareCurrentMedia()
{
    shareCurrentMediaAs(ShareMethod::CloudLink);
}

void MainWindow::shareCurrentMediaAs(ShareMethod method)
{
    // Settle what the user is typing, so the copy holds it.
    if (!activeCanvas()->commitPendingText())
        return;
    if (m_busy || m_mode->archiveMode() || m_shareDialog)
        return;
    if (!hasShareableMedia())
        return;

    ShareContent content;
    if (m_mode->videoMode()) {
        VideoEditor* editor = m_videoEditor;
        // What is shared is the edit as it stands, not the moving preview.
        if (editor->playback().player())
            editor->playback().player()->pause();
        editor->finishPresentationGesture();
        VideoExportSource source = editor->exportSource();
        if (source.path.isEmpty())
            return;
        content.videoPath = std::move(source.path);
        content.mediaInfo = std::move(source.media);
        content.segments = std::move(source.segments);
        content.mediaTracks = std::move(source.tracks);
        content.overlays = editor->timeline().overlays;
        content.presentation = editor->timeline().presentation;
        content.cursorTrack = editor->timeline().cursorTrack;
    } else {
        content.document = m_document->state();
    }

    // Connectors of the window's own making only when a test routes them.
    QNetworkAccessManager* network = shareNetwork().data();
    QDialog* dialog = nullptr;
    switch (method) {
    case ShareMethod::GmailDraft: {
        GmailDraftClient* draftClient = network ? new GmailDraftClient(network) : nullptr;
        GmailAuth* auth = nullptr;
        if (network) {
            auth = new GmailAuth(network);
            auth->setClientSecret(configuredGmailClientSecret());
        }
        dialog = new GmailShareDialog(std::move(content), m_credentialStore.data(), this, draftClient, auth,
                                      configuredGmailClientId());
        if (draftClient)
            draftClient->setParent(dialog);
        if (auth)
            auth->setParent(dialog);
        break;
    }
    case ShareMethod::EmailAttachment:
        dialog = new EmailShareDialog(std::move(content), this, m_emailComposer.data());
        break;
    case ShareMethod::CloudLink:
    case ShareMethod::CloudShareSettings: {
        CloudProvider* provider = network ? new PCloudProvider(network) : nullptr;
        const auto mode = method == ShareMethod::CloudLink ? CloudShareDialog::Mode::QuickShare
                                                           : CloudShareDialog::Mode::Dialog;
        auto* cloud = new CloudShareDialog(std::move(content), m_credentialStore.data(), this, provider,
                                           configuredPCloudClientId(), mode);
        if (provider)
            provider->setParent(cloud);
        cloud->setTextCopier([this](const QString& text) { copyQuickToolText(text); });
        connect(cloud, &CloudShareDialog::linkReady, this, [this, cloud] { shareLinkReady(cloud); });
        connect(cloud, &CloudShareDialog::quickShareFailed, this,
                [this](const QString& message) { statusBar()->showMessage(message, 12000); });
        dialog = cloud;
        break;
    }
    }

    m_shareDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QObject::destroyed, this, [this] {
        m_shareDialog = nullptr;
        refreshDocument();
    });
    if (method != ShareMethod::CloudLink)
        dialog->open();
    refreshDocument();
}

void MainWindow::shareLinkReady(QWidget* dialog)
{
    cancelOcr();
    // The link now owns the clipboard: a pending automatic copy of the image
    // must not replace it, and the current state counts as copied.
    m_quickTools->clipboardWritten(m_session->revision());
    if (m_automaticClipboardTimer)
        m_automaticClipboardTimer->stop();
    // A quick share tells it on its own card.
    if (dialog->findChild<QWidget*>(u"cloudQuickShareCard"_s))
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(tr("Freigabelink in die Zwischenablage kopiert."), 4500);
}

} // namespace glimmora
