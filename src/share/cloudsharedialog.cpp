/*
 * Shares a picture or video through a cloud account, either as a visible dialog or as a quick
 * share that runs by itself and shows a small card. After construction the stored sign-in is read,
 * the content is fingerprinted, and a link kept for the same account and content is copied;
 * otherwise the content is exported, uploaded and its new link stored and copied. The steps are
 * asynchronous: answers bound to m_generation go stale once it is raised, m_busy blocks user
 * actions meanwhile, and m_credentialPending keeps the dialog open while the credential store is
 * being changed. Errors end in fail(), which also closes a quick share.
 */
#include "share/cloudsharedialog.h"

#include "app/settingsform.h"
#include "share/emailsharedialog.h"
#include "share/oauthclients.h"
#include "share/pcloudauth.h"
#include "share/pcloudprovider.h"
#include "share/secrets.h"
#include "share/sharedialogsupport.h"
#include "share/sharefingerprint.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <utility>

namespace glimmora {

namespace {

// pCloud's public web site, for users without an account.
const QUrl pcloudSite(QStringLiteral("https://www.pcloud.com/"));

void wipeCredentials(CloudCredentials& credentials)
{
    wipeSecret(credentials.accessToken);
    credentials.apiHost.clear();
}

} // namespace

// Dims the main window while the quick-share card shows.
class QuickShareBackdrop final : public QWidget
{
public:
    explicit QuickShareBackdrop(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("cloudQuickShareBackdrop"));
        // Clicks pass through the dimmed area; what blocks the owner window is the window modality
        // that open() gives the dialog.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        // No layout manages the backdrop, so it follows the owner's size by watching its resize
        // events. The parent must not be null.
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // The event is only observed; returning true would keep the owner from handling its own
        // resize.
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 105));
    }
};

// A provider or auth object made here is a child of the dialog; a given one is used but never
// deleted by it. A null client id selects the configured one, while an empty, non-null string is
// kept as it is and makes readAccount() stop before any sign-in.
CloudShareDialog::CloudShareDialog(ShareContent sharedContent, CredentialStore* store, QWidget* parent,
                                   CloudProvider* givenProvider, QString givenClientId, Mode shareMode,
                                   PCloudAuth* givenAuth)
    : QDialog(parent)
    , m_content(std::move(sharedContent))
    , m_credentialStore(store)
    , m_provider(givenProvider ? givenProvider : new PCloudProvider(nullptr, 60000, this))
    , m_auth(givenAuth ? givenAuth : new PCloudAuth(this))
    , m_clientId(givenClientId.isNull() ? configuredPCloudClientId() : std::move(givenClientId))
    , m_mode(shareMode)
    , m_exportJob(this)
    , m_cancelFlag(std::make_shared<std::atomic<bool>>(false))
{
    setUpShareDialog(this, QStringLiteral("cloudShareDialog"), tr("In der Cloud teilen"), QSize(570, 430));
    buildWidgets();

    connect(m_connectButton, &QPushButton::clicked, this, &CloudShareDialog::connectAccount);
    connect(m_disconnectButton, &QPushButton::clicked, this, &CloudShareDialog::disconnectAccount);
    connect(m_uploadButton, &QPushButton::clicked, this, &CloudShareDialog::upload);
    connect(m_cancelButton, &QPushButton::clicked, this, &CloudShareDialog::reject);
    connect(m_copyButton, &QPushButton::clicked, this, &CloudShareDialog::copyLink);
    connect(m_emailButton, &QPushButton::clicked, this, &CloudShareDialog::emailLink);
    connect(m_openButton, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl(m_shareLink->text(), QUrl::TolerantMode)); });

    connect(m_provider, &CloudProvider::completed, this, &CloudShareDialog::finish);
    showUploadOf(m_provider, this, &m_uploading, m_status, m_progressBar);

    // When no browser opens, nobody can complete the sign-in, so the attempt is ended before the
    // error is shown.
    connect(m_auth, &PCloudAuth::authorizationUrl, this, [this](const QUrl& url) {
        if (QDesktopServices::openUrl(url))
            return;
        m_auth->finish(nullptr);
        fail(tr("Der Browser konnte nicht geöffnet werden. Bitte erneut versuchen."));
    });
    connect(m_auth, &PCloudAuth::failed, this, &CloudShareDialog::fail);
    connect(m_auth, &PCloudAuth::cancelled, this, [this] { fail(tr("Anmeldung abgebrochen.")); });
    connect(m_auth, &PCloudAuth::completed, this, &CloudShareDialog::storeSignIn);

    // An export started ahead of the upload keeps its outcome until the
    // upload asks for it.
    connect(&m_exportJob, &ShareExportJob::completed, this, [this](const QString& path) {
        m_exportedPath = path;
        if (std::exchange(m_exportWanted, false))
            verifyExportAndUpload(path);
    });
    connect(&m_exportJob, &ShareExportJob::failed, this, [this](const QString& message) {
        if (std::exchange(m_exportWanted, false))
            fail(message);
        else
            m_exportFailure = message;
    });
    // releaseExport() drops m_exportWanted before it cancels the job, so its cleanup is not
    // reported here as a failed share. Only an upload still waiting for the file turns a cancel
    // into an error.
    connect(&m_exportJob, &ShareExportJob::cancelled, this, [this] {
        if (std::exchange(m_exportWanted, false))
            fail(tr("Teilen abgebrochen."));
    });
    showExportProgress(m_exportJob, m_progressBar, this);

    setBusy(true);
    // Deferred to the event loop, so the caller can still connect signals and install a text
    // copier before the first result arrives.
    QTimer::singleShot(0, this, &CloudShareDialog::readAccount);
}

// Connections are cut before each cancel, because an answer given during the cancel would
// otherwise run slots of a dialog being destroyed. The backdrop is a child of the owner window,
// not of the dialog, and has to be deleted explicitly.
CloudShareDialog::~CloudShareDialog()
{
    delete m_quickBackdrop.data();
    m_cancelFlag->store(true);
    disconnect(m_provider, nullptr, this, nullptr);
    m_provider->cancel();
    disconnect(m_auth, nullptr, this, nullptr);
    m_auth->finish(nullptr);
    disconnect(&m_exportJob, nullptr, this, nullptr);
    m_exportJob.cancel();
    wipeCredentials(m_credentials);
}

void CloudShareDialog::buildWidgets()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The controls sit on m_page instead of the dialog itself, so showQuickProgress() can hide the
    // page as a whole and move just the progress bar, status label and cancel button to its card.
    m_page = new QWidget(this);
    outer->addWidget(m_page);
    QVBoxLayout* layout = addShareColumn(m_page);

    addWrappedLabel(layout, m_page,
                    m_content.isVideo() ? tr("Dein Video wird mit Schnitten und Einblendungen als MP4 geteilt.")
                                        : tr("Dein Bild wird mit allen sichtbaren Bearbeitungen als PNG geteilt."));
    auto* form = new QFormLayout;
    m_providerBox = new QComboBox(m_page);
    m_providerBox->setObjectName(QStringLiteral("cloudProvider"));
    m_providerBox->addItem(m_provider->displayName(), m_provider->providerId());
    m_fileName = makeShareFileNameEdit(m_page, m_content.isVideo(), QStringLiteral("cloudFileName"));
    form->addRow(tr("Cloud"), m_providerBox);
    form->addRow(tr("Dateiname"), m_fileName);
    layout->addLayout(form);
    alignSettingsForm(form);

    const ShareAccountRow account = addShareAccountRow(
        layout, m_page, QStringLiteral("cloud"),
        {tr("Verbindung wird geprüft …"), tr("pCloud verbinden …"), tr("Verbindung entfernen"),
         tr("Entfernt die gespeicherte Anmeldung auf diesem Gerät. Dateien und Freigabelinks bleiben erhalten.")});
    m_accountStatus = account.status;
    m_connectButton = account.connect;
    m_disconnectButton = account.disconnect;

    auto* siteButton = makeButton(m_page, tr("Noch keine Cloud? pCloud ansehen"));
    layout->addWidget(siteButton, 0, Qt::AlignLeft);
    connect(siteButton, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(pcloudSite); });
    addWrappedLabel(layout, m_page,
                    tr("Speicherort: Glimmora. Jeder mit dem Freigabelink kann die Datei ansehen und herunterladen."));

    m_progressBar = addHiddenProgressBar(layout, m_page, QStringLiteral("cloudProgress"));
    m_status = addStatusLabel(layout, m_page, QStringLiteral("cloudStatus"));
    m_shareLink = new QLineEdit(m_page);
    m_shareLink->setObjectName(QStringLiteral("cloudShareLink"));
    m_shareLink->setReadOnly(true);
    m_shareLink->setPlaceholderText(tr("Nach dem Hochladen erscheint hier dein Freigabelink."));
    layout->addWidget(m_shareLink);

    m_copyButton = makeButton(m_page, tr("Link kopieren"), QStringLiteral("cloudCopyLink"));
    m_openButton = makeButton(m_page, tr("Im Browser öffnen"));
    m_emailButton = makeButton(m_page, tr("Link per E-Mail …"), QStringLiteral("cloudEmailLink"));
    addButtonRow(layout, {m_copyButton, m_openButton, m_emailButton}, true);

    m_cancelButton = makeButton(m_page, tr("Schließen"), QStringLiteral("cloudCancel"));
    m_uploadButton = makeButton(m_page, tr("Hochladen und Link kopieren"), QStringLiteral("cloudUpload"));
    m_uploadButton->setDefault(true);
    addButtonRow(layout, {m_cancelButton, m_uploadButton}, false);
}

// The copier replaces the clipboard write in copyLink(); an empty function brings the clipboard
// back.
void CloudShareDialog::setTextCopier(std::function<void(const QString&)> copier)
{
    m_textCopier = std::move(copier);
}

// Derives the widget states from m_busy, the account and the link text, so callers must update
// account and link first. With an account and a link, setBusy(false) offers a repeated upload and
// enables the three link buttons; setBusy(true) disables these and turns the close button into a
// cancel button.
void CloudShareDialog::setBusy(bool value)
{
    m_busy = value;
    m_providerBox->setEnabled(!m_busy);
    m_fileName->setEnabled(!m_busy);
    m_connectButton->setVisible(!connected());
    m_connectButton->setEnabled(!m_busy && m_credentialStore && !m_clientId.isEmpty());
    m_disconnectButton->setVisible(connected());
    m_disconnectButton->setEnabled(!m_busy);
    m_uploadButton->setEnabled(connected() && !m_busy);
    const bool hasLink = !m_shareLink->text().isEmpty();
    m_uploadButton->setText(hasLink ? tr("Erneut hochladen und Link ersetzen") : tr("Hochladen und Link kopieren"));
    for (QPushButton* button : {m_copyButton, m_openButton, m_emailButton})
        button->setEnabled(!m_busy && hasLink);
    m_progressBar->setVisible(m_busy);
    m_cancelButton->setText(m_busy ? tr("Abbrechen") : tr("Schließen"));
    // Closing stays locked during a store write or removal, in line with the early return in
    // reject().
    m_cancelButton->setEnabled(!m_credentialPending);
}

// Common end of a failed or cancelled step; the stored sign-in is left alone. Clearing m_uploading
// makes finish() ignore a late answer from the provider. A quick share sends its message and then
// closes through QDialog::reject(), as the override in this class is for cancelling a running
// step.
void CloudShareDialog::fail(const QString& message)
{
    m_uploading = false;
    m_credentialPending = false;
    wipeCredentials(m_credentials);
    m_status->setText(message);
    setBusy(false);
    releaseExport();
    if (m_mode == Mode::QuickShare) {
        Q_EMIT quickShareFailed(message);
        QDialog::reject();
    }
}

// Turns a quick share that needs the user, for example to sign in, into the ordinary dialog. From
// then on fail() leaves the window open.
void CloudShareDialog::becomeDialog()
{
    if (m_mode != Mode::QuickShare)
        return;
    m_mode = Mode::Dialog;
    open();
}

// Changes only what the dialog knows, not the credential store. The buttons follow with the next
// setBusy(), which callers reach directly or through fail().
void CloudShareDialog::forgetAccount()
{
    wipeCredentials(m_credentials);
    m_accountKey.clear();
    m_accountStatus->setText(tr("Noch nicht verbunden"));
}

void CloudShareDialog::readAccount()
{
    if (m_clientId.isEmpty()) {
        m_accountStatus->setText(tr("Noch nicht verbunden"));
        m_status->setText(tr("Die pCloud-Anmeldung wartet noch auf die Freischaltung für Glimmora."));
        setBusy(false);
        becomeDialog();
        return;
    }
    if (!m_credentialStore) {
        m_accountStatus->setText(tr("Noch nicht verbunden"));
        // Must come before fail(): in quick-share mode fail() would close the dialog instead of
        // leaving the message on screen.
        becomeDialog();
        fail(tr("Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar."));
        return;
    }
    ++m_generation;
    m_credentialStore->read(m_provider->providerId(), whileCurrent(this, &CloudShareDialog::m_generation,
                                                                   [this](CredentialResult result) {
        if (result.status == CredentialStatus::Success && !result.credential.accessToken.isEmpty()) {
            QByteArray token = result.credential.accessToken.toUtf8();
            // Only the derived key is kept, as it is enough to look up links; the token is wiped
            // here.
            m_accountKey = shareAccountKey(m_provider->providerId(), result.credential.apiHost, token);
            wipeSecret(token);
            wipeCredential(result.credential);
            m_accountStatus->setText(tr("Mit pCloud verbunden"));
            checkReusableLink();
            return;
        }
        wipeCredential(result.credential);
        forgetAccount();
        // Having no stored sign-in is the normal state before the first connection and shows no
        // message.
        if (result.status != CredentialStatus::NotFound)
            m_status->setText(result.message);
        setBusy(false);
        becomeDialog();
    }));
}

// Starts the browser sign-in. Its outcome arrives through the m_auth signals connected in the
// constructor: success goes to storeSignIn(), failure and cancelling to fail().
void CloudShareDialog::connectAccount()
{
    if (m_busy || !m_credentialStore)
        return;
    ++m_generation;
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Bitte die Anmeldung im Browser abschließen."));
    m_auth->start(m_clientId);
}

void CloudShareDialog::storeSignIn(const CloudCredentials& received)
{
    if (!m_credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    // While this is set reject() returns at once, so it cannot raise m_generation and make the
    // store's answer stale. Both the success path and fail() clear it.
    m_credentialPending = true;
    m_cancelButton->setEnabled(false);
    m_status->setText(tr("Anmeldung wird sicher gespeichert …"));
    CloudCredential credential;
    credential.accessToken = QString::fromUtf8(received.accessToken);
    credential.apiHost = received.apiHost;
    // The account key is all the dialog keeps of the new sign-in.
    const QString newKey = shareAccountKey(m_provider->providerId(), received.apiHost, received.accessToken);
    m_credentialStore->write(m_provider->providerId(), credential,
                             whileCurrent(this, &CloudShareDialog::m_generation, [this, newKey](CredentialResult result) {
        wipeCredential(result.credential);
        if (result.status != CredentialStatus::Success) {
            fail(result.message);
            return;
        }
        m_credentialPending = false;
        m_accountKey = newKey;
        m_accountStatus->setText(tr("Mit pCloud verbunden"));
        m_status->setText(tr("Verbunden. Du kannst die Datei jetzt hochladen."));
        // The history is looked up by account, so a newly connected one may already have a link
        // for this content.
        checkReusableLink();
    }));
    wipeCredential(credential);
}

void CloudShareDialog::disconnectAccount()
{
    if (m_busy || !m_credentialStore)
        return;
    // Set before setBusy(), whose last line then disables the close button. storeSignIn() is
    // already busy and has to disable it by hand.
    m_credentialPending = true;
    setBusy(true);
    ++m_generation;
    m_credentialStore->remove(m_provider->providerId(), whileCurrent(this, &CloudShareDialog::m_generation,
                                                                     [this](CredentialResult result) {
        // Relies on the order of the enum: results up to and including NotFound count as removed,
        // so a sign-in that is already gone is no error.
        if (int(result.status) > int(CredentialStatus::NotFound)) {
            fail(result.message);
            return;
        }
        m_credentialPending = false;
        forgetAccount();
        // Fingerprint and link belong to the removed account's session; the next sign-in starts
        // again in checkReusableLink().
        m_contentHash.clear();
        m_shareLink->clear();
        m_linkReused = false;
        m_status->setText(tr("Die Anmeldung auf diesem Gerät wurde entfernt."));
        setBusy(false);
    }));
}

// Drops the previous link and fingerprints the content on a worker thread; reusableLinkChecked()
// goes on with the result. Raising m_generation here makes answers to earlier steps stale.
void CloudShareDialog::checkReusableLink()
{
    m_contentHash.clear();
    m_shareLink->clear();
    m_linkReused = false;
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Vorhandener Freigabelink wird gesucht …"));
    const quint64 check = ++m_generation;
    if (m_mode == Mode::QuickShare && m_content.isVideo()) {
        // The card appears early only if the check is still running after 150 ms. If a new check
        // or a cancel raised m_generation at 100 ms, the numbers differ and the timer does
        // nothing.
        QTimer::singleShot(150, this, [this, check] {
            if (m_generation == check && m_busy)
                showQuickProgress();
        });
    }
    // A quick share of an image most likely uploads: its file is rendered
    // while the fingerprint is taken, instead of after it.
    if (m_mode == Mode::QuickShare && !m_content.isVideo() && !m_exportJob.busy() && m_exportedPath.isEmpty())
        startExport();
    // Each run gets a fresh flag. The old one may have been raised by reject(), and reusing it
    // would hand the new worker a cancel that was not meant for it.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this,
            whileCurrent(this, &CloudShareDialog::m_generation, [this, watcher] {
        const QByteArray hash = watcher->result();
        watcher->deleteLater();
        reusableLinkChecked(hash);
    }));
    // A stale check still frees its watcher.
    connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher, &QObject::deleteLater);
    // The task gets its own copies of the content and the flag pointer, so it can outlive the
    // dialog; the destructor raises the flag but does not wait. The future is set after the
    // signals are connected, so that its finish is not missed.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), shareContentFingerprint, m_content, m_cancelFlag));
}

void CloudShareDialog::reusableLinkChecked(const QByteArray& hash)
{
    if (!m_busy)
        return;
    m_contentHash = hash;
    const SharedLink link = m_history.read(m_accountKey, m_contentHash);
    if (link.url.isEmpty()) {
        m_status->clear();
        // Has to precede upload(), which returns at once while m_busy is set.
        setBusy(false);
        if (m_mode == Mode::QuickShare)
            upload();
        return;
    }
    releaseExport(); // not needed: nothing is uploaded
    m_linkReused = true;
    m_shareLink->setText(QString::fromLatin1(link.url.toEncoded(QUrl::FullyEncoded)));
    if (!link.name.isEmpty())
        m_fileName->setText(link.name);
    // The link text is already in place, so its buttons become usable. A quick share stays busy,
    // because setBusy(false) would hide the progress bar that copyLink() is about to show as full.
    if (m_mode == Mode::Dialog)
        setBusy(false);
    copyLink();
}

// Runs from the upload button or, in a quick share, from reusableLinkChecked(). It checks the
// name, then uses whatever state an export started ahead has reached.
void CloudShareDialog::upload()
{
    if (m_busy || !connected())
        return;
    if (!takeShareFileName(m_fileName, m_content.isVideo())) {
        fail(tr("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.")
                 .arg(shareFileExtension(m_content.isVideo())));
        return;
    }
    m_shareLink->clear();
    m_linkReused = false;
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    if (m_mode == Mode::QuickShare)
        showQuickProgress();
    // An early export may be finished, failed or still running. A finished file is used at once, a
    // failure is reported now, and a running job is awaited through m_exportWanted.
    if (!m_exportedPath.isEmpty()) {
        verifyExportAndUpload(m_exportedPath);
        return;
    }
    if (!m_exportFailure.isEmpty()) {
        // The text is moved out of the member because fail() holds its argument by reference:
        // releaseExport() clears m_exportFailure before quickShareFailed passes the message on.
        fail(std::exchange(m_exportFailure, QString()));
        return;
    }
    // Set before startExport(), which reads it to decide whether a refused start must be reported.
    m_exportWanted = true;
    if (!m_exportJob.busy())
        startExport();
}

void CloudShareDialog::startExport()
{
    m_exportedPath.clear();
    m_exportFailure.clear();
    // Shared with the job, so resetting m_tempDir in releaseExport() need not remove the directory
    // while the job still holds it.
    m_tempDir = std::make_shared<QTemporaryDir>();
    const QString path = m_tempDir->filePath(m_content.isVideo() ? QStringLiteral("share.mp4") : QStringLiteral("share.png"));
    const bool valid = m_tempDir->isValid();
    if (valid && m_exportJob.start(m_content, path, m_tempDir))
        return;
    // A video refused for its inputs has already given its own reason.
    if (valid && m_exportJob.refusalReported())
        return;
    // A start refused ahead of the upload stays silent. It leaves no path, no failure text and no
    // running job, so upload() simply tries once more.
    if (std::exchange(m_exportWanted, false))
        fail(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
    else
        releaseExport();
}

// Gives up the export in whatever state it is. The flag goes first so that the job's cancelled
// signal finds no upload waiting; the temporary directory is deleted with its last reference.
void CloudShareDialog::releaseExport()
{
    m_exportWanted = false;
    m_exportJob.cancel();
    m_exportedPath.clear();
    m_exportFailure.clear();
    m_tempDir.reset();
}

// Fingerprints a video a second time after the export and compares it with the value taken before.
// Without this, a source changed in between would have its link stored under the fingerprint of
// the old content. Images, and videos without a first fingerprint, go straight to the upload.
void CloudShareDialog::verifyExportAndUpload(const QString& path)
{
    if (!m_content.isVideo() || m_contentHash.isEmpty()) {
        beginUpload(path);
        return;
    }
    m_status->setText(tr("Die unveränderte Videodatei wird geprüft …"));
    if (m_mode == Mode::QuickShare)
        showIndeterminate(m_progressBar);
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher, &QObject::deleteLater);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this,
            whileCurrent(this, &CloudShareDialog::m_generation, [this, watcher, path] {
        if (!m_busy)
            return;
        // An empty result means there is no fingerprint to compare and is treated like a changed
        // video.
        if (!watcher->result().isEmpty() && watcher->result() == m_contentHash) {
            beginUpload(path);
            return;
        }
        m_contentHash.clear();
        fail(tr("Die Videodatei wurde während der Vorbereitung geändert. Bitte den Teilen-Dialog erneut öffnen."));
    }));
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), shareContentFingerprint, m_content, m_cancelFlag));
}

void CloudShareDialog::beginUpload(const QString& path)
{
    showIndeterminate(m_progressBar);
    if (!m_credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    // The token is read again for this upload and held only until the
    // provider has taken its own copy.
    m_credentialStore->read(m_provider->providerId(), whileCurrent(this, &CloudShareDialog::m_generation,
                                                                   [this, path](CredentialResult result) {
        if (!m_busy)
            return;
        if (result.status != CredentialStatus::Success || result.credential.accessToken.isEmpty()) {
            wipeCredential(result.credential);
            // Comes before fail(), whose setBusy(false) then offers the connect button again.
            forgetAccount();
            fail(result.message.isEmpty()
                     ? tr("Die pCloud-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. Bitte erneut verbinden.")
                     : result.message);
            return;
        }
        m_credentials.accessToken = result.credential.accessToken.toUtf8();
        m_credentials.apiHost = result.credential.apiHost;
        wipeCredential(result.credential);
        // Derived again from the credentials just read, so finish() files the link under the
        // account that receives the upload even if the stored sign-in has changed. It needs the
        // token and so must run before the wipe.
        m_accountKey = shareAccountKey(m_provider->providerId(), m_credentials.apiHost, m_credentials.accessToken);
        // Set before share(), since finish() ignores results while it is false and the provider
        // could answer during the call. If the share is refused, fail() clears it again, and the
        // end of the share already running is not taken for this one.
        m_uploading = true;
        const bool accepted = m_provider->share(CloudShareRequest{path, m_fileName->text()}, m_credentials);
        wipeCredentials(m_credentials);
        if (!accepted)
            fail(tr("Es läuft bereits ein Upload. Bitte später erneut versuchen."));
    }));
}

// Accepts a result only while this dialog has an upload of its own; answers after a cancel or from
// another share on the same provider are dropped.
void CloudShareDialog::finish(const CloudShareResult& result)
{
    if (!m_uploading)
        return;
    m_uploading = false;
    releaseExport();
    // The Shared status alone is not enough: a missing, malformed or non-https link counts as a
    // failure too.
    if (result.status != CloudShareStatus::Shared || !result.link.isValid()
        || result.link.scheme() != QLatin1String("https")) {
        fail(result.message.isEmpty() ? tr("Der Freigabelink konnte nicht erstellt werden. Bitte erneut teilen.")
                                      : result.message);
        return;
    }
    const bool saved = m_history.store(m_accountKey, m_contentHash, result.link, m_fileName->text(), result.fileId);
    m_shareLink->setText(QString::fromLatin1(result.link.toEncoded(QUrl::FullyEncoded)));
    if (m_mode == Mode::Dialog) {
        setBusy(false);
        copyLink();
        // Must follow copyLink(), which writes its own success text into the same label.
        if (!saved)
            m_status->setText(tr("Freigabelink kopiert. Er konnte auf diesem Gerät nicht für die spätere "
                                 "Wiederverwendung gespeichert werden."));
        return;
    }
    copyLink();
}

// Last step for new and reused links alike, and also the action of the copy button. In a quick
// share it starts the closing countdown.
void CloudShareDialog::copyLink()
{
    const QString link = m_shareLink->text();
    if (link.isEmpty())
        return;
    if (m_textCopier)
        m_textCopier(link);
    else
        QApplication::clipboard()->setText(link);
    if (m_mode == Mode::QuickShare) {
        // From here reject() does nothing, so the card stays until the timer accepts the dialog
        // after 4000 ms.
        m_quickDone = true;
        m_progressBar->setRange(0, 100);
        m_progressBar->setValue(100);
        m_status->setText(tr("Die URL wurde in die Zwischenablage kopiert"));
        m_cancelButton->setEnabled(false);
        // Creates the card if the link was found before one was needed; an existing card is kept.
        showQuickProgress();
        QTimer::singleShot(4000, this, &QDialog::accept);
    }
    Q_EMIT linkReady(QUrl(link, QUrl::TolerantMode));
    if (m_mode == Mode::Dialog) {
        m_shareLink->selectAll();
        m_status->setText(m_linkReused ? tr("Vorhandener Freigabelink kopiert – kein neuer Upload. Falls du die Datei "
                                            "oder Freigabe in pCloud gelöscht hast, kannst du sie ausdrücklich erneut "
                                            "hochladen.")
                                       : tr("Freigabelink erstellt und in die Zwischenablage kopiert."));
    }
}

// Sends nothing itself: it hands the desktop a draft built from the file name and the link, and
// the status tells whether a program took it.
void CloudShareDialog::emailLink()
{
    if (m_busy || m_shareLink->text().isEmpty())
        return;
    const QUrl draft = emailDraftUrl(tr("Glimmora: %1").arg(m_fileName->text()), m_shareLink->text());
    m_status->setText(QDesktopServices::openUrl(draft)
                          ? tr("E-Mail-Entwurf geöffnet. Empfänger und Nachricht kannst du im E-Mail-Programm ergänzen.")
                          : tr("Das E-Mail-Programm konnte nicht geöffnet werden. Kopiere den Link in deine E-Mail "
                               "oder dein Webmail."));
}

// Builds the quick-share card once, with widgets borrowed from the page, and opens the dialog
// around it. Later calls return at once, so callers need not know whether it is already showing.
void CloudShareDialog::showQuickProgress()
{
    if (m_quickCard)
        return;
    m_quickCard = new QWidget(this);
    m_quickCard->setObjectName(QStringLiteral("cloudQuickShareCard"));
    m_quickCard->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(m_quickCard);
    layout->setContentsMargins(26, 22, 26, 20);
    layout->setSpacing(12);
    auto* heading = new QLabel(windowTitle(), m_quickCard);
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    auto* note = new QLabel(tr("Der Freigabelink wird in die Zwischenablage kopiert."), m_quickCard);
    note->setObjectName(QStringLiteral("cloudQuickShareNote"));
    note->setProperty("role", QStringLiteral("muted"));
    note->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(note);
    // Adding a widget to this layout also changes its parent, which takes it off m_page before the
    // page is hidden.
    layout->addWidget(m_progressBar);
    layout->addWidget(m_status);
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    // A widget that changes its parent becomes hidden, so the three are shown explicitly.
    m_progressBar->show();
    m_status->show();
    m_cancelButton->show();
    // Reserves two text lines, for example 36 pixels at a line spacing of 18, so the card keeps
    // its height when a message wraps.
    m_status->setMinimumHeight(2 * m_status->fontMetrics().lineSpacing());

    m_page->hide();
    this->layout()->addWidget(m_quickCard);
    // Changing window flags hides a visible window, so this comes before open().
    setWindowFlag(Qt::FramelessWindowHint, true);
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        auto* backdrop = new QuickShareBackdrop(owner);
        backdrop->show();
        backdrop->raise();
        m_quickBackdrop = backdrop;
    }
    open();
}

void CloudShareDialog::hideEvent(QHideEvent* event)
{
    // Spontaneous hides come from the window system, such as minimising, and leave the share and
    // its backdrop in place. Only a hide by the program removes the dimming.
    if (!event->spontaneous() && m_quickBackdrop)
        delete m_quickBackdrop.data();
    QDialog::hideEvent(event);
}

void CloudShareDialog::cancelSignIn()
{
    m_auth->finish(nullptr);
    fail(tr("Anmeldung abgebrochen."));
}

// Handles the cancel button, Escape and closing the window. While a step is running it cancels
// that step, and in dialog mode the window stays open; when idle it closes.
void CloudShareDialog::reject()
{
    if (m_credentialPending || m_quickDone)
        return;
    // Raised before the cancelling below, so pending store and fingerprint answers are already
    // stale.
    ++m_generation;
    m_cancelFlag->store(true);
    if (!m_busy) {
        QDialog::reject();
        return;
    }
    if (m_provider->busy()) {
        m_provider->cancel(); // its answer ends the upload with the provider's own words
        m_uploading = false;
        // If the provider answered during cancel(), finish() has already reported it and cleared
        // m_busy. Otherwise the share ends here, and with m_uploading cleared a later answer is
        // ignored.
        if (m_busy)
            fail(tr("Teilen abgebrochen."));
    } else if (m_auth->isActive()) {
        cancelSignIn();
    } else if (m_exportJob.busy()) {
        m_exportJob.cancel(); // an awaited export ends the share through its signal
        // An export started ahead of the upload is cancelled without a report, so the running
        // check is ended here.
        if (m_busy)
            fail(tr("Teilen abgebrochen."));
    } else {
        // What remains is a store read or a fingerprint run; the raised generation and cancel flag
        // have already dealt with those.
        fail(tr("Teilen abgebrochen."));
    }
}

} // namespace glimmora

#include "moc_cloudsharedialog.cpp"
