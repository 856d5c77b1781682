#include "share/gmailsharedialog.h"

#include "app/settingsform.h"
#include "share/oauthclients.h"
#include "share/secrets.h"
#include "share/sharedialogsupport.h"
#include "share/sharehosts.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmora {

namespace {

constexpr qint64 renewalMarginSeconds = 60;

void wipeTokens(GmailTokens& tokens)
{
    wipeSecret(tokens.accessToken);
    wipeSecret(tokens.refreshToken);
    tokens = GmailTokens();
}

GmailTokens tokensOf(const CloudCredential& credential)
{
    return GmailTokens{credential.accessToken, credential.refreshToken, credential.clientId, credential.expiresAt,
                       credential.emailAddress};
}

// A copy of tokens for an answer that may come later or never; whoever
// drops the last reference overwrites them.
std::shared_ptr<GmailTokens> heldTokens(const GmailTokens& tokens)
{
    return std::shared_ptr<GmailTokens>(new GmailTokens(tokens), [](GmailTokens* held) {
        wipeTokens(*held);
        delete held;
    });
}

} // namespace

GmailShareDialog::GmailShareDialog(ShareContent sharedContent, CredentialStore* store, QWidget* parent,
                                   GmailDraftClient* givenClient, GmailAuth* givenAuth, QString givenClientId)
    : QDialog(parent)
    , content(std::move(sharedContent))
    , credentialStore(store)
    , draftClient(givenClient ? givenClient : new GmailDraftClient(nullptr, 60000, this))
    , clientId(std::move(givenClientId))
    , exportJob(this)
{
    if (givenAuth) {
        auth = givenAuth;
    } else {
        auth = new GmailAuth(this);
        auth->setClientSecret(configuredGmailClientSecret());
    }
    setUpShareDialog(this, QStringLiteral("gmailShareDialog"), tr("Mit Gmail teilen"), QSize(580, 400));
    buildWidgets();

    connect(connectButton, &QPushButton::clicked, this, &GmailShareDialog::connectAccount);
    connect(disconnectButton, &QPushButton::clicked, this, &GmailShareDialog::disconnectAccount);
    connect(createButton, &QPushButton::clicked, this, &GmailShareDialog::createDraft);
    connect(closeButton, &QPushButton::clicked, this, &GmailShareDialog::reject);
    connect(openDraftsButton, &QPushButton::clicked, this, &GmailShareDialog::openDrafts);

    connect(auth, &GmailAuth::authorizationUrl, this, [this](const QUrl& url) {
        if (QDesktopServices::openUrl(url))
            return;
        auth->cancel();
        fail(tr("Der Browser konnte nicht geöffnet werden. Bitte erneut versuchen."));
    });
    connect(auth, &GmailAuth::completed, this, &GmailShareDialog::storeTokens);
    connect(auth, &GmailAuth::failed, this, &GmailShareDialog::fail);
    connect(auth, &GmailAuth::cancelled, this, [this] { fail(tr("Gmail-Anmeldung abgebrochen.")); });

    connect(draftClient, &GmailDraftClient::completed, this, &GmailShareDialog::finish);
    showUploadOf(draftClient.data(), this, &uploading, status, progressBar);

    connect(&exportJob, &ShareExportJob::completed, this, &GmailShareDialog::upload);
    connect(&exportJob, &ShareExportJob::failed, this, &GmailShareDialog::fail);
    connect(&exportJob, &ShareExportJob::cancelled, this, [this] { fail(tr("Vorbereitung abgebrochen.")); });
    showExportProgress(exportJob, progressBar, this);

    setBusy(true);
    QTimer::singleShot(0, this, &GmailShareDialog::readAccount);
}

GmailShareDialog::~GmailShareDialog()
{
    if (draftClient) {
        disconnect(draftClient, nullptr, this, nullptr);
        draftClient->cancel();
    }
    if (auth) {
        disconnect(auth, nullptr, this, nullptr);
        auth->cancel();
    }
    disconnect(&exportJob, nullptr, this, nullptr);
    exportJob.cancel();
    tempDir.reset();
    wipeTokens(tokens);
}

void GmailShareDialog::buildWidgets()
{
    QVBoxLayout* layout = addShareColumn(this);

    addWrappedLabel(layout, this,
                    content.isVideo()
                        ? tr("Dein fertig bearbeitetes Video wird als MP4 an einen neuen Gmail-Entwurf angehängt.")
                        : tr("Dein fertig bearbeitetes Bild wird als PNG an einen neuen Gmail-Entwurf angehängt."));
    addWrappedLabel(layout, this,
                    tr("Empfänger und Nachricht ergänzt du anschließend in Gmail. Glimmora erstellt nur einen "
                       "Entwurf und sendet keine E-Mail."));
    auto* form = new QFormLayout;
    fileName = makeShareFileNameEdit(this, content.isVideo(), QStringLiteral("gmailFileName"));
    form->addRow(tr("Dateiname"), fileName);
    layout->addLayout(form);
    alignSettingsForm(form);

    const ShareAccountRow account = addShareAccountRow(
        layout, this, QStringLiteral("gmail"),
        {tr("Verbindung wird geprüft …"), tr("Gmail verbinden …"), tr("Verbindung entfernen"),
         tr("Entfernt nur die gespeicherte Gmail-Anmeldung auf diesem Gerät. Vorhandene Entwürfe bleiben "
            "erhalten.")});
    accountStatus = account.status;
    connectButton = account.connect;
    disconnectButton = account.disconnect;

    progressBar = addHiddenProgressBar(layout, this, QStringLiteral("gmailProgress"));
    status = addStatusLabel(layout, this, QStringLiteral("gmailStatus"));
    openDraftsButton = makeButton(this, tr("Gmail-Entwürfe öffnen"), QStringLiteral("gmailOpenDrafts"));
    layout->addWidget(openDraftsButton, 0, Qt::AlignLeft);

    closeButton = makeButton(this, tr("Schließen"), QStringLiteral("gmailClose"));
    createButton = makeButton(this, tr("Entwurf mit Anhang erstellen"), QStringLiteral("gmailCreateDraft"));
    createButton->setDefault(true);
    addButtonRow(layout, {closeButton, createButton}, false);
}

void GmailShareDialog::setBusy(bool value)
{
    busy = value;
    const bool drafted = draftCreated || draftUncertain;
    fileName->setEnabled(!busy && !drafted);
    connectButton->setVisible(true);
    connectButton->setText(known() ? tr("Gmail erneut verbinden …") : tr("Gmail verbinden …"));
    disconnectButton->setVisible(known());
    if (busy) {
        for (QPushButton* button : {connectButton, disconnectButton, createButton, openDraftsButton})
            button->setEnabled(false);
        progressBar->show();
        closeButton->setText(tr("Abbrechen"));
    } else {
        connectButton->setEnabled(credentialStore && auth && !clientId.isEmpty() && !drafted);
        disconnectButton->setEnabled(bool(credentialStore));
        createButton->setEnabled(known() && draftClient && !drafted);
        openDraftsButton->setEnabled(drafted);
        progressBar->hide();
        closeButton->setText(tr("Schließen"));
    }
    closeButton->setEnabled(!credentialPending);
}

void GmailShareDialog::fail(const QString& message)
{
    refreshing = false;
    credentialPending = false;
    uploading = false;
    pendingPath.clear();
    tempDir.reset();
    wipeTokens(tokens);
    status->setText(message);
    setBusy(false);
}

void GmailShareDialog::forgetAccount()
{
    wipeTokens(tokens);
    account = Account();
    accountStatus->setText(tr("Noch nicht verbunden"));
}

void GmailShareDialog::remember(const GmailTokens& source)
{
    account = Account{source.emailAddress, !source.accessToken.isEmpty(), !source.refreshToken.isEmpty()};
    accountStatus->setText(tr("Mit Gmail verbunden: %1").arg(source.emailAddress));
}

bool GmailShareDialog::usable(const CredentialResult& result) const
{
    const CloudCredential& credential = result.credential;
    return result.status == CredentialStatus::Success && credential.apiHost == sharehosts::gmailApi
           && credential.clientId == clientId && !credential.emailAddress.isEmpty()
           && (!credential.accessToken.isEmpty() || !credential.refreshToken.isEmpty());
}

bool GmailShareDialog::tokenFresh(qint64 marginSeconds) const
{
    return !tokens.accessToken.isEmpty() && tokens.expiresAt > QDateTime::currentSecsSinceEpoch() + marginSeconds;
}

void GmailShareDialog::readAccount()
{
    if (clientId.isEmpty()) {
        accountStatus->setText(tr("Noch nicht verbunden"));
        fail(tr("Die Gmail-Anbindung ist vorbereitet. Die Google-App für Glimmora muss noch eingerichtet werden."));
        return;
    }
    if (!credentialStore) {
        accountStatus->setText(tr("Noch nicht verbunden"));
        fail(tr("Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar."));
        return;
    }
    ++generation;
    credentialStore->read(QStringLiteral("gmail"), whileCurrent(this, &GmailShareDialog::generation,
                                                                [this](CredentialResult result) {
        if (usable(result)) {
            GmailTokens read = tokensOf(result.credential);
            remember(read);
            wipeTokens(read);
        } else {
            forgetAccount();
            if (result.status == CredentialStatus::Success)
                status->setText(tr("Bitte Gmail für die aktuelle Glimmora-App erneut verbinden."));
            else if (result.status != CredentialStatus::NotFound)
                status->setText(result.message);
        }
        wipeCredential(result.credential);
        setBusy(false);
    }));
}

void GmailShareDialog::connectAccount()
{
    if (busy || draftCreated || draftUncertain || !credentialStore || !auth || clientId.isEmpty())
        return;
    ++generation;
    refreshing = false;
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Bitte die Gmail-Anmeldung im Browser abschließen."));
    auth->start(clientId);
}

void GmailShareDialog::storeTokens(const GmailTokens& received)
{
    if (!busy || !credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    credentialPending = true;
    setBusy(true);
    status->setText(tr("Anmeldung wird sicher gespeichert …"));
    CloudCredential credential;
    credential.accessToken = received.accessToken;
    credential.refreshToken = received.refreshToken;
    credential.expiresAt = received.expiresAt;
    credential.clientId = received.clientId;
    credential.emailAddress = received.emailAddress;
    credential.apiHost = sharehosts::gmailApi;
    const std::shared_ptr<GmailTokens> held = heldTokens(received);
    credentialStore->write(QStringLiteral("gmail"), credential,
                           whileCurrent(this, &GmailShareDialog::generation, [this, held](CredentialResult result) {
        wipeCredential(result.credential);
        if (result.status != CredentialStatus::Success) {
            fail(result.message);
            return;
        }
        credentialPending = false;
        remember(*held);
        if (!refreshing) {
            status->setText(tr("Verbunden. Du kannst jetzt ausdrücklich einen Entwurf mit Anhang erstellen."));
            setBusy(false);
            return;
        }
        // A renewal on behalf of a draft: the draft goes on with the new tokens.
        tokens = *held;
        refreshing = false;
        if (pendingPath.isEmpty()) {
            beginExport();
        } else {
            const QString path = std::exchange(pendingPath, QString());
            upload(path);
        }
    }));
    wipeCredential(credential);
}

void GmailShareDialog::disconnectAccount()
{
    if (busy || !credentialStore)
        return;
    credentialPending = true;
    setBusy(true);
    showIndeterminate(progressBar);
    ++generation;
    credentialStore->remove(QStringLiteral("gmail"), whileCurrent(this, &GmailShareDialog::generation,
                                                                  [this](CredentialResult result) {
        if (int(result.status) > int(CredentialStatus::NotFound)) {
            fail(result.message);
            return;
        }
        credentialPending = false;
        forgetAccount();
        status->setText(tr("Die Gmail-Anmeldung auf diesem Gerät wurde entfernt. Vorhandene Entwürfe bleiben erhalten."));
        setBusy(false);
    }));
}

void GmailShareDialog::createDraft()
{
    if (busy || draftCreated || draftUncertain || !draftClient || !auth)
        return;
    if (!takeShareFileName(fileName, content.isVideo())) {
        fail(tr("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.")
                 .arg(shareFileExtension(content.isVideo())));
        return;
    }
    ++generation;
    renewedForUpload = false;
    setBusy(true);
    showIndeterminate(progressBar);
    if (!credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    // The tokens come from the wallet for this draft only.
    credentialStore->read(QStringLiteral("gmail"), whileCurrent(this, &GmailShareDialog::generation,
                                                                [this](CredentialResult result) {
        if (!busy) {
            wipeCredential(result.credential);
            return;
        }
        if (!usable(result)) {
            const bool stale = result.status == CredentialStatus::Success;
            const QString message = result.message;
            wipeCredential(result.credential);
            forgetAccount();
            if (stale)
                fail(tr("Bitte Gmail für die aktuelle Glimmora-App erneut verbinden."));
            else if (result.status == CredentialStatus::NotFound || message.isEmpty())
                fail(tr("Die Gmail-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. Bitte erneut verbinden."));
            else
                fail(message);
            return;
        }
        tokens = tokensOf(result.credential);
        wipeCredential(result.credential);
        remember(tokens);
        continueDraft();
    }));
}

void GmailShareDialog::continueDraft()
{
    if (tokenFresh(renewalMarginSeconds)) {
        beginExport();
        return;
    }
    if (!tokens.refreshToken.isEmpty()) {
        refreshing = true;
        status->setText(tr("Die Gmail-Anmeldung wird erneuert …"));
        auth->refresh(clientId, tokens);
        return;
    }
    forgetAccount();
    fail(tr("Die Gmail-Anmeldung ist abgelaufen. Bitte erneut verbinden."));
}

void GmailShareDialog::beginExport()
{
    tempDir = std::make_shared<QTemporaryDir>();
    if (!tempDir->isValid()) {
        fail(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
        return;
    }
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    const QString path =
        tempDir->filePath(content.isVideo() ? QStringLiteral("attachment.mp4") : QStringLiteral("attachment.png"));
    // A video refused for its inputs has already failed with its own reason.
    if (!exportJob.start(content, path, tempDir) && !exportJob.refusalReported())
        fail(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
}

void GmailShareDialog::upload(const QString& path)
{
    if (!busy || !draftClient)
        return;
    // A token renewed for this very upload is used as long as it is valid,
    // however short Google made it: renewing again could go on forever.
    if (tokenFresh(renewalMarginSeconds) || (renewedForUpload && tokenFresh(0))) {
        draftAccount = tokens.emailAddress;
        uploading = true;
        showIndeterminate(progressBar);
        status->setText(tr("Gmail-Entwurf mit Anhang wird erstellt …"));
        const QString name = fileName->text();
        const GmailDraftRequest request{path, name, tr("Glimmora: %1").arg(name), QString(), tokens.emailAddress};
        const bool accepted = draftClient->createDraft(request, tokens.accessToken);
        wipeTokens(tokens);
        if (!accepted) {
            uploading = false;
            fail(tr("Es läuft bereits eine Gmail-Übergabe. Bitte später erneut versuchen."));
        }
        return;
    }
    if (!renewedForUpload && auth && !tokens.refreshToken.isEmpty()) {
        renew(path);
        return;
    }
    fail(tr("Die Gmail-Anmeldung ist abgelaufen. Bitte erneut verbinden."));
}

void GmailShareDialog::renew(const QString& path)
{
    pendingPath = path;
    refreshing = true;
    renewedForUpload = true;
    status->setText(tr("Die Gmail-Anmeldung wird erneuert …"));
    auth->refresh(clientId, tokens);
}

void GmailShareDialog::finish(const GmailDraftResult& result)
{
    if (!uploading)
        return;
    uploading = false;
    tempDir.reset();
    wipeTokens(tokens);
    if (result.status == 0 && !result.draftId.isEmpty()) {
        draftCreated = true;
        status->setText(tr("Gmail-Entwurf mit Anhang erstellt. Öffne in Gmail das verbundene Konto und den Ordner "
                           "Entwürfe. Ergänze Empfänger und Nachricht und sende erst dort."));
    } else if (result.uncertain) {
        draftUncertain = true;
        status->setText(tr("Gmail könnte den Entwurf bereits angelegt haben. Prüfe zuerst den Ordner Entwürfe im "
                           "verbundenen Konto. Es wird nicht automatisch erneut hochgeladen."));
    } else {
        status->setText(result.error.isEmpty() ? tr("Gmail-Übergabe abgebrochen.") : result.error);
    }
    setBusy(false);
}

void GmailShareDialog::openDrafts()
{
    const QString address = draftAccount.isEmpty() ? account.emailAddress : draftAccount;
    const QByteArray url = "https://" + QByteArray(sharehosts::gmailWeb.data(), sharehosts::gmailWeb.size())
                           + "/mail/?authuser=" + address.toUtf8().toPercentEncoding() + "#drafts";
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::StrictMode)))
        status->setText(tr("Gmail konnte nicht geöffnet werden. Öffne Gmail im Browser und wähle im verbundenen "
                           "Konto den Ordner Entwürfe."));
}

void GmailShareDialog::reject()
{
    if (credentialPending)
        return;
    ++generation;
    if (!busy) {
        QDialog::reject();
        return;
    }
    if (draftClient && draftClient->busy())
        draftClient->cancel(); // its answer arrives at finish
    else if (auth && auth->busy())
        auth->cancel();
    else if (exportJob.busy())
        exportJob.cancel();
    else
        fail(tr("Gmail-Übergabe abgebrochen."));
}

} // namespace glimmora
