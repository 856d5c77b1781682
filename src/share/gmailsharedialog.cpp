/*
 * Links a Gmail account and turns one capture into a draft with attachment. A draft runs in
 * stages, each started by the answer of the one before: createDraft reads the stored credential,
 * continueDraft renews an old token, beginExport produces the file, upload hands it to the draft
 * client and finish shows the outcome. A renewal detours through storeTokens, which resumes at
 * export or upload depending on m_pendingPath. fail clears the state of a broken-off run and
 * returns to idle. setBusy derives the button states from shared flags, so those flags are set
 * before it is called.
 */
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

// A token with a minute or less left counts as expired, so that it does not run out in the middle
// of the next step.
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

// A client or auth object passed in is used as it is; ones made here get the dialog as parent, so
// Qt deletes them with it. Only an auth object made here is given the configured client secret.
GmailShareDialog::GmailShareDialog(ShareContent sharedContent, CredentialStore* store, QWidget* parent,
                                   GmailDraftClient* givenClient, GmailAuth* givenAuth, QString givenClientId)
    : QDialog(parent)
    , m_content(std::move(sharedContent))
    , m_credentialStore(store)
    , m_draftClient(givenClient ? givenClient : new GmailDraftClient(nullptr, 60000, this))
    , m_clientId(std::move(givenClientId))
    , m_exportJob(this)
{
    if (givenAuth) {
        m_auth = givenAuth;
    } else {
        m_auth = new GmailAuth(this);
        m_auth->setClientSecret(configuredGmailClientSecret());
    }
    setUpShareDialog(this, QStringLiteral("gmailShareDialog"), tr("Mit Gmail teilen"), QSize(580, 400));
    buildWidgets();

    connect(m_connectButton, &QPushButton::clicked, this, &GmailShareDialog::connectAccount);
    connect(m_disconnectButton, &QPushButton::clicked, this, &GmailShareDialog::disconnectAccount);
    connect(m_createButton, &QPushButton::clicked, this, &GmailShareDialog::createDraft);
    connect(m_closeButton, &QPushButton::clicked, this, &GmailShareDialog::reject);
    connect(m_openDraftsButton, &QPushButton::clicked, this, &GmailShareDialog::openDrafts);

    // cancel comes before fail: should the cancelled signal write its own text, the browser
    // message still replaces it.
    connect(m_auth, &GmailAuth::authorizationUrl, this, [this](const QUrl& url) {
        if (QDesktopServices::openUrl(url))
            return;
        m_auth->cancel();
        fail(tr("Der Browser konnte nicht geöffnet werden. Bitte erneut versuchen."));
    });
    connect(m_auth, &GmailAuth::completed, this, &GmailShareDialog::storeTokens);
    connect(m_auth, &GmailAuth::failed, this, &GmailShareDialog::fail);
    connect(m_auth, &GmailAuth::cancelled, this, [this] { fail(tr("Gmail-Anmeldung abgebrochen.")); });

    connect(m_draftClient, &GmailDraftClient::completed, this, &GmailShareDialog::finish);
    showUploadOf(m_draftClient.data(), this, &m_uploading, m_status, m_progressBar);

    connect(&m_exportJob, &ShareExportJob::completed, this, &GmailShareDialog::upload);
    connect(&m_exportJob, &ShareExportJob::failed, this, &GmailShareDialog::fail);
    connect(&m_exportJob, &ShareExportJob::cancelled, this, [this] { fail(tr("Vorbereitung abgebrochen.")); });
    showExportProgress(m_exportJob, m_progressBar, this);

    // Controls stay locked until the stored account has been looked up. The zero timer lets the
    // constructor return before the store is asked.
    setBusy(true);
    QTimer::singleShot(0, this, &GmailShareDialog::readAccount);
}

// The signals are cut before cancel, so that a late completed, failed or cancelled cannot run a
// handler on a dialog being destroyed.
GmailShareDialog::~GmailShareDialog()
{
    if (m_draftClient) {
        disconnect(m_draftClient, nullptr, this, nullptr);
        m_draftClient->cancel();
    }
    if (m_auth) {
        disconnect(m_auth, nullptr, this, nullptr);
        m_auth->cancel();
    }
    disconnect(&m_exportJob, nullptr, this, nullptr);
    m_exportJob.cancel();
    m_tempDir.reset();
    wipeTokens(m_tokens);
}

// Must run before the connects and the first setBusy in the constructor, since both use the
// widgets made here.
void GmailShareDialog::buildWidgets()
{
    QVBoxLayout* layout = addShareColumn(this);

    addWrappedLabel(layout, this,
                    m_content.isVideo()
                        ? tr("Dein fertig bearbeitetes Video wird als MP4 an einen neuen Gmail-Entwurf angehängt.")
                        : tr("Dein fertig bearbeitetes Bild wird als PNG an einen neuen Gmail-Entwurf angehängt."));
    addWrappedLabel(layout, this,
                    tr("Empfänger und Nachricht ergänzt du anschließend in Gmail. Glimmora erstellt nur einen "
                       "Entwurf und sendet keine E-Mail."));
    auto* form = new QFormLayout;
    m_fileName = makeShareFileNameEdit(this, m_content.isVideo(), QStringLiteral("gmailFileName"));
    form->addRow(tr("Dateiname"), m_fileName);
    layout->addLayout(form);
    alignSettingsForm(form);

    const ShareAccountRow account = addShareAccountRow(
        layout, this, QStringLiteral("gmail"),
        {tr("Verbindung wird geprüft …"), tr("Gmail verbinden …"), tr("Verbindung entfernen"),
         tr("Entfernt nur die gespeicherte Gmail-Anmeldung auf diesem Gerät. Vorhandene Entwürfe bleiben "
            "erhalten.")});
    m_accountStatus = account.status;
    m_connectButton = account.connect;
    m_disconnectButton = account.disconnect;

    m_progressBar = addHiddenProgressBar(layout, this, QStringLiteral("gmailProgress"));
    m_status = addStatusLabel(layout, this, QStringLiteral("gmailStatus"));
    m_openDraftsButton = makeButton(this, tr("Gmail-Entwürfe öffnen"), QStringLiteral("gmailOpenDrafts"));
    layout->addWidget(m_openDraftsButton, 0, Qt::AlignLeft);

    m_closeButton = makeButton(this, tr("Schließen"), QStringLiteral("gmailClose"));
    m_createButton = makeButton(this, tr("Entwurf mit Anhang erstellen"), QStringLiteral("gmailCreateDraft"));
    m_createButton->setDefault(true);
    addButtonRow(layout, {m_closeButton, m_createButton}, false);
}

// Derives the control states from m_busy and the other flags, so a changed flag shows only after
// another call. Once a draft exists, or may exist, file name, connecting and creating stay locked,
// because nothing here resets those two flags; opening the drafts folder is then the way on.
void GmailShareDialog::setBusy(bool value)
{
    m_busy = value;
    const bool drafted = m_draftCreated || m_draftUncertain;
    m_fileName->setEnabled(!m_busy && !drafted);
    m_connectButton->setVisible(true);
    m_connectButton->setText(known() ? tr("Gmail erneut verbinden …") : tr("Gmail verbinden …"));
    m_disconnectButton->setVisible(known());
    if (m_busy) {
        for (QPushButton* button : {m_connectButton, m_disconnectButton, m_createButton, m_openDraftsButton})
            button->setEnabled(false);
        m_progressBar->show();
        m_closeButton->setText(tr("Abbrechen"));
    } else {
        m_connectButton->setEnabled(m_credentialStore && m_auth && !m_clientId.isEmpty() && !drafted);
        m_disconnectButton->setEnabled(bool(m_credentialStore));
        m_createButton->setEnabled(known() && m_draftClient && !drafted);
        m_openDraftsButton->setEnabled(drafted);
        m_progressBar->hide();
        m_closeButton->setText(tr("Schließen"));
    }
    // While the store saves or removes a credential the dialog cannot be closed, matching the
    // early return in reject.
    m_closeButton->setEnabled(!m_credentialPending);
}

// The pending path goes together with the temporary directory it points into, and the flags are
// reset before setBusy reads them. m_account stays, so the connection is still shown and the next
// draft reads its tokens from the store again.
void GmailShareDialog::fail(const QString& message)
{
    m_refreshing = false;
    m_credentialPending = false;
    m_uploading = false;
    m_pendingPath.clear();
    m_tempDir.reset();
    wipeTokens(m_tokens);
    m_status->setText(message);
    setBusy(false);
}

void GmailShareDialog::forgetAccount()
{
    wipeTokens(m_tokens);
    m_account = Account();
    m_accountStatus->setText(tr("Noch nicht verbunden"));
}

// Keeps the address and whether each token exists, not the tokens themselves; those sit in
// m_tokens only while a draft needs them.
void GmailShareDialog::remember(const GmailTokens& source)
{
    m_account = Account{source.emailAddress, !source.accessToken.isEmpty(), !source.refreshToken.isEmpty()};
    m_accountStatus->setText(tr("Mit Gmail verbunden: %1").arg(source.emailAddress));
}

// An entry made for another client id is refused, since its tokens belong to that client. One of
// the two tokens is enough: with a refresh token alone, continueDraft can ask for a new access
// token.
bool GmailShareDialog::usable(const CredentialResult& result) const
{
    const CloudCredential& credential = result.credential;
    return result.status == CredentialStatus::Success && credential.apiHost == sharehosts::gmailApi
           && credential.clientId == m_clientId && !credential.emailAddress.isEmpty()
           && (!credential.accessToken.isEmpty() || !credential.refreshToken.isEmpty());
}

// Strict comparison in epoch seconds: with margin 60 at time 1000, an expiry of 1060 counts as old
// and 1061 as fresh.
bool GmailShareDialog::tokenFresh(qint64 marginSeconds) const
{
    return !m_tokens.accessToken.isEmpty() && m_tokens.expiresAt > QDateTime::currentSecsSinceEpoch() + marginSeconds;
}

// Only finds out whether an account is stored; the tokens read are wiped again here, and
// createDraft reads them anew. Both early exits go through fail, which also lifts the busy state
// set by the constructor.
void GmailShareDialog::readAccount()
{
    if (m_clientId.isEmpty()) {
        m_accountStatus->setText(tr("Noch nicht verbunden"));
        fail(tr("Die Gmail-Anbindung ist vorbereitet. Die Google-App für Glimmora muss noch eingerichtet werden."));
        return;
    }
    if (!m_credentialStore) {
        m_accountStatus->setText(tr("Noch nicht verbunden"));
        fail(tr("Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar."));
        return;
    }
    ++m_generation;
    m_credentialStore->read(QStringLiteral("gmail"), whileCurrent(this, &GmailShareDialog::m_generation,
                                                                  [this](CredentialResult result) {
        if (usable(result)) {
            GmailTokens read = tokensOf(result.credential);
            remember(read);
            wipeTokens(read);
        } else {
            forgetAccount();
            // Success here means the entry was read but failed usable, for example because of
            // another client id. NotFound gets no message, as a first use is no error.
            if (result.status == CredentialStatus::Success)
                m_status->setText(tr("Bitte Gmail für die aktuelle Glimmora-App erneut verbinden."));
            else if (result.status != CredentialStatus::NotFound)
                m_status->setText(result.message);
        }
        wipeCredential(result.credential);
        setBusy(false);
    }));
}

// Starts the browser sign-in, whose answer arrives in storeTokens. Clearing m_refreshing makes
// that method stop after saving instead of carrying on with a draft.
void GmailShareDialog::connectAccount()
{
    if (m_busy || m_draftCreated || m_draftUncertain || !m_credentialStore || !m_auth || m_clientId.isEmpty())
        return;
    ++m_generation;
    m_refreshing = false;
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Bitte die Gmail-Anmeldung im Browser abschließen."));
    m_auth->start(m_clientId);
}

// Serves both sign-in and renewal; m_refreshing tells them apart. The write belongs to the connect
// or draft that asked for the tokens, so m_generation is not raised here. The next step waits
// until the store confirms the write, so a draft does not go on with tokens that were not saved.
void GmailShareDialog::storeTokens(const GmailTokens& received)
{
    if (!m_busy || !m_credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    m_credentialPending = true;
    setBusy(true);
    m_status->setText(tr("Anmeldung wird sicher gespeichert …"));
    CloudCredential credential;
    credential.accessToken = received.accessToken;
    credential.refreshToken = received.refreshToken;
    credential.expiresAt = received.expiresAt;
    credential.clientId = received.clientId;
    credential.emailAddress = received.emailAddress;
    credential.apiHost = sharehosts::gmailApi;
    const std::shared_ptr<GmailTokens> held = heldTokens(received);
    m_credentialStore->write(QStringLiteral("gmail"), credential,
                             whileCurrent(this, &GmailShareDialog::m_generation, [this, held](CredentialResult result) {
        wipeCredential(result.credential);
        if (result.status != CredentialStatus::Success) {
            fail(result.message);
            return;
        }
        m_credentialPending = false;
        remember(*held);
        if (!m_refreshing) {
            m_status->setText(tr("Verbunden. Du kannst jetzt ausdrücklich einen Entwurf mit Anhang erstellen."));
            setBusy(false);
            return;
        }
        // A renewal on behalf of a draft: the draft goes on with the new tokens.
        m_tokens = *held;
        m_refreshing = false;
        // An empty path means continueDraft asked for the renewal and nothing is exported yet;
        // otherwise renew kept the finished file here. exchange empties the member first, so a
        // later renewal does not pick up this path.
        if (m_pendingPath.isEmpty()) {
            beginExport();
        } else {
            const QString path = std::exchange(m_pendingPath, QString());
            upload(path);
        }
    }));
    wipeCredential(credential);
}

void GmailShareDialog::disconnectAccount()
{
    if (m_busy || !m_credentialStore)
        return;
    m_credentialPending = true;
    setBusy(true);
    showIndeterminate(m_progressBar);
    ++m_generation;
    m_credentialStore->remove(QStringLiteral("gmail"), whileCurrent(this, &GmailShareDialog::m_generation,
                                                                    [this](CredentialResult result) {
        // Statuses up to NotFound in the enum's order count as done, so removing an entry that is
        // already gone is no error. Reordering the enum would change this test.
        if (int(result.status) > int(CredentialStatus::NotFound)) {
            fail(result.message);
            return;
        }
        m_credentialPending = false;
        forgetAccount();
        m_status->setText(tr("Die Gmail-Anmeldung auf diesem Gerät wurde entfernt. Vorhandene Entwürfe bleiben erhalten."));
        setBusy(false);
    }));
}

void GmailShareDialog::createDraft()
{
    if (m_busy || m_draftCreated || m_draftUncertain || !m_draftClient || !m_auth)
        return;
    if (!takeShareFileName(m_fileName, m_content.isVideo())) {
        fail(tr("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.")
                 .arg(shareFileExtension(m_content.isVideo())));
        return;
    }
    ++m_generation;
    // Each draft may renew once at upload time, apart from the renewal in continueDraft; this
    // gives the new run that chance.
    m_renewedForUpload = false;
    setBusy(true);
    showIndeterminate(m_progressBar);
    if (!m_credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    // The tokens come from the wallet for this draft only.
    m_credentialStore->read(QStringLiteral("gmail"), whileCurrent(this, &GmailShareDialog::m_generation,
                                                                  [this](CredentialResult result) {
        // The run may have ended through fail while the store was working; the tokens are then
        // dropped unused.
        if (!m_busy) {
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
        m_tokens = tokensOf(result.credential);
        wipeCredential(result.credential);
        remember(m_tokens);
        continueDraft();
    }));
}

// Decides before the export whether the token will do. With a refresh token the run pauses here
// and resumes in storeTokens; without one the account is forgotten, since only a new sign-in can
// help.
void GmailShareDialog::continueDraft()
{
    if (tokenFresh(renewalMarginSeconds)) {
        beginExport();
        return;
    }
    if (!m_tokens.refreshToken.isEmpty()) {
        m_refreshing = true;
        m_status->setText(tr("Die Gmail-Anmeldung wird erneuert …"));
        m_auth->refresh(m_clientId, m_tokens);
        return;
    }
    forgetAccount();
    fail(tr("Die Gmail-Anmeldung ist abgelaufen. Bitte erneut verbinden."));
}

void GmailShareDialog::beginExport()
{
    m_tempDir = std::make_shared<QTemporaryDir>();
    if (!m_tempDir->isValid()) {
        fail(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
        return;
    }
    // Repeated although the dialog is already busy: after a renewal m_credentialPending has just
    // been cleared, and this call enables the cancel button again.
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    // The file on disk has a fixed name; the name typed by the user serves only for the attachment
    // and the subject.
    const QString path =
        m_tempDir->filePath(m_content.isVideo() ? QStringLiteral("attachment.mp4") : QStringLiteral("attachment.png"));
    // A video refused for its inputs has already failed with its own reason.
    if (!m_exportJob.start(m_content, path, m_tempDir) && !m_exportJob.refusalReported())
        fail(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
}

// Runs when the export is done and again after a renewal. The token is tested anew, as a long
// video export can outlast it. With 30 seconds left the first pass renews, while the pass after
// that renewal uploads.
void GmailShareDialog::upload(const QString& path)
{
    if (!m_busy || !m_draftClient)
        return;
    // A token renewed for this very upload is used as long as it is valid,
    // however short Google made it: renewing again could go on forever.
    if (tokenFresh(renewalMarginSeconds) || (m_renewedForUpload && tokenFresh(0))) {
        // Kept because the tokens are wiped below; openDrafts needs the address that was used for
        // the upload.
        m_draftAccount = m_tokens.emailAddress;
        // Must be set before createDraft, since finish ignores an answer while it is false.
        m_uploading = true;
        showIndeterminate(m_progressBar);
        m_status->setText(tr("Gmail-Entwurf mit Anhang wird erstellt …"));
        const QString name = m_fileName->text();
        const GmailDraftRequest request{path, name, tr("Glimmora: %1").arg(name), QString(), m_tokens.emailAddress};
        const bool accepted = m_draftClient->createDraft(request, m_tokens.accessToken);
        wipeTokens(m_tokens);
        if (!accepted) {
            m_uploading = false;
            fail(tr("Es läuft bereits eine Gmail-Übergabe. Bitte später erneut versuchen."));
        }
        return;
    }
    if (!m_renewedForUpload && m_auth && !m_tokens.refreshToken.isEmpty()) {
        renew(path);
        return;
    }
    fail(tr("Die Gmail-Anmeldung ist abgelaufen. Bitte erneut verbinden."));
}

// m_pendingPath makes storeTokens come back to upload, and m_renewedForUpload keeps that second
// pass from renewing again.
void GmailShareDialog::renew(const QString& path)
{
    m_pendingPath = path;
    m_refreshing = true;
    m_renewedForUpload = true;
    m_status->setText(tr("Die Gmail-Anmeldung wird erneuert …"));
    m_auth->refresh(m_clientId, m_tokens);
}

// An answer that arrives while this dialog has no upload running is ignored. The temporary
// directory is released only now, because the client still reads the exported file after
// createDraft has returned.
void GmailShareDialog::finish(const GmailDraftResult& result)
{
    if (!m_uploading)
        return;
    m_uploading = false;
    m_tempDir.reset();
    wipeTokens(m_tokens);
    if (result.status == 0 && !result.draftId.isEmpty()) {
        m_draftCreated = true;
        m_status->setText(tr("Gmail-Entwurf mit Anhang erstellt. Öffne in Gmail das verbundene Konto und den Ordner "
                             "Entwürfe. Ergänze Empfänger und Nachricht und sende erst dort."));
    } else if (result.uncertain) {
        // Locks the create button just as a confirmed draft does, because a second try could leave
        // two drafts in the account.
        m_draftUncertain = true;
        m_status->setText(tr("Gmail könnte den Entwurf bereits angelegt haben. Prüfe zuerst den Ordner Entwürfe im "
                             "verbundenen Konto. Es wird nicht automatisch erneut hochgeladen."));
    } else {
        // An empty error text is shown as a cancellation. Neither draft flag is set, so the user
        // may try again.
        m_status->setText(result.error.isEmpty() ? tr("Gmail-Übergabe abgebrochen.") : result.error);
    }
    setBusy(false);
}

void GmailShareDialog::openDrafts()
{
    const QString address = m_draftAccount.isEmpty() ? m_account.emailAddress : m_draftAccount;
    // Percent-encoding turns "+" into %2B and "@" into %40, so the address cannot break the query.
    // fromEncoded then takes the bytes as already encoded instead of encoding them twice.
    const QByteArray url = "https://" + QByteArray(sharehosts::gmailWeb.data(), sharehosts::gmailWeb.size())
                           + "/mail/?authuser=" + address.toUtf8().toPercentEncoding() + "#drafts";
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::StrictMode)))
        m_status->setText(tr("Gmail konnte nicht geöffnet werden. Öffne Gmail im Browser und wähle im verbundenen "
                             "Konto den Ordner Entwürfe."));
}

// During a run this cancels and leaves the dialog open; only an idle dialog closes.
void GmailShareDialog::reject()
{
    if (m_credentialPending)
        return;
    ++m_generation;
    if (!m_busy) {
        QDialog::reject();
        return;
    }
    // The stages run in turn, so the busy one is the one to stop. If none is busy, the run is
    // waiting elsewhere, for example for a credential read, and fail ends it at once.
    if (m_draftClient && m_draftClient->busy())
        m_draftClient->cancel(); // its answer arrives at finish
    else if (m_auth && m_auth->busy())
        m_auth->cancel();
    else if (m_exportJob.busy())
        m_exportJob.cancel();
    else
        fail(tr("Gmail-Übergabe abgebrochen."));
}

} // namespace glimmora

#include "moc_gmailsharedialog.cpp"
