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
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 105));
    }
};

CloudShareDialog::CloudShareDialog(ShareContent sharedContent, CredentialStore* store, QWidget* parent,
                                   CloudProvider* givenProvider, QString givenClientId, Mode shareMode,
                                   PCloudAuth* givenAuth)
    : QDialog(parent)
    , content(std::move(sharedContent))
    , credentialStore(store)
    , provider(givenProvider ? givenProvider : new PCloudProvider(nullptr, 60000, this))
    , auth(givenAuth ? givenAuth : new PCloudAuth(this))
    , clientId(givenClientId.isNull() ? configuredPCloudClientId() : std::move(givenClientId))
    , mode(shareMode)
    , exportJob(this)
    , cancelFlag(std::make_shared<std::atomic<bool>>(false))
{
    setUpShareDialog(this, QStringLiteral("cloudShareDialog"), tr("In der Cloud teilen"), QSize(570, 430));
    buildWidgets();

    connect(connectButton, &QPushButton::clicked, this, &CloudShareDialog::connectAccount);
    connect(disconnectButton, &QPushButton::clicked, this, &CloudShareDialog::disconnectAccount);
    connect(uploadButton, &QPushButton::clicked, this, &CloudShareDialog::upload);
    connect(cancelButton, &QPushButton::clicked, this, &CloudShareDialog::reject);
    connect(copyButton, &QPushButton::clicked, this, &CloudShareDialog::copyLink);
    connect(emailButton, &QPushButton::clicked, this, &CloudShareDialog::emailLink);
    connect(openButton, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl(shareLink->text(), QUrl::TolerantMode)); });

    connect(provider, &CloudProvider::completed, this, &CloudShareDialog::finish);
    showUploadOf(provider, this, &uploading, status, progressBar);

    connect(auth, &PCloudAuth::authorizationUrl, this, [this](const QUrl& url) {
        if (QDesktopServices::openUrl(url))
            return;
        auth->finish(nullptr);
        fail(tr("Der Browser konnte nicht geöffnet werden. Bitte erneut versuchen."));
    });
    connect(auth, &PCloudAuth::failed, this, &CloudShareDialog::fail);
    connect(auth, &PCloudAuth::cancelled, this, [this] { fail(tr("Anmeldung abgebrochen.")); });
    connect(auth, &PCloudAuth::completed, this, &CloudShareDialog::storeSignIn);

    // An export started ahead of the upload keeps its outcome until the
    // upload asks for it.
    connect(&exportJob, &ShareExportJob::completed, this, [this](const QString& path) {
        exportedPath = path;
        if (std::exchange(exportWanted, false))
            verifyExportAndUpload(path);
    });
    connect(&exportJob, &ShareExportJob::failed, this, [this](const QString& message) {
        if (std::exchange(exportWanted, false))
            fail(message);
        else
            exportFailure = message;
    });
    connect(&exportJob, &ShareExportJob::cancelled, this, [this] {
        if (std::exchange(exportWanted, false))
            fail(tr("Teilen abgebrochen."));
    });
    showExportProgress(exportJob, progressBar, this);

    setBusy(true);
    QTimer::singleShot(0, this, &CloudShareDialog::readAccount);
}

CloudShareDialog::~CloudShareDialog()
{
    delete quickBackdrop.data();
    cancelFlag->store(true);
    disconnect(provider, nullptr, this, nullptr);
    provider->cancel();
    disconnect(auth, nullptr, this, nullptr);
    auth->finish(nullptr);
    disconnect(&exportJob, nullptr, this, nullptr);
    exportJob.cancel();
    wipeCredentials(credentials);
}

void CloudShareDialog::buildWidgets()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    page = new QWidget(this);
    outer->addWidget(page);
    QVBoxLayout* layout = addShareColumn(page);

    addWrappedLabel(layout, page,
                    content.isVideo() ? tr("Dein Video wird mit Schnitten und Einblendungen als MP4 geteilt.")
                                      : tr("Dein Bild wird mit allen sichtbaren Bearbeitungen als PNG geteilt."));
    auto* form = new QFormLayout;
    providerBox = new QComboBox(page);
    providerBox->setObjectName(QStringLiteral("cloudProvider"));
    providerBox->addItem(provider->displayName(), provider->providerId());
    fileName = makeShareFileNameEdit(page, content.isVideo(), QStringLiteral("cloudFileName"));
    form->addRow(tr("Cloud"), providerBox);
    form->addRow(tr("Dateiname"), fileName);
    layout->addLayout(form);
    alignSettingsForm(form);

    const ShareAccountRow account = addShareAccountRow(
        layout, page, QStringLiteral("cloud"),
        {tr("Verbindung wird geprüft …"), tr("pCloud verbinden …"), tr("Verbindung entfernen"),
         tr("Entfernt die gespeicherte Anmeldung auf diesem Gerät. Dateien und Freigabelinks bleiben erhalten.")});
    accountStatus = account.status;
    connectButton = account.connect;
    disconnectButton = account.disconnect;

    auto* siteButton = makeButton(page, tr("Noch keine Cloud? pCloud ansehen"));
    layout->addWidget(siteButton, 0, Qt::AlignLeft);
    connect(siteButton, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(pcloudSite); });
    addWrappedLabel(layout, page,
                    tr("Speicherort: Glimmora. Jeder mit dem Freigabelink kann die Datei ansehen und herunterladen."));

    progressBar = addHiddenProgressBar(layout, page, QStringLiteral("cloudProgress"));
    status = addStatusLabel(layout, page, QStringLiteral("cloudStatus"));
    shareLink = new QLineEdit(page);
    shareLink->setObjectName(QStringLiteral("cloudShareLink"));
    shareLink->setReadOnly(true);
    shareLink->setPlaceholderText(tr("Nach dem Hochladen erscheint hier dein Freigabelink."));
    layout->addWidget(shareLink);

    copyButton = makeButton(page, tr("Link kopieren"), QStringLiteral("cloudCopyLink"));
    openButton = makeButton(page, tr("Im Browser öffnen"));
    emailButton = makeButton(page, tr("Link per E-Mail …"), QStringLiteral("cloudEmailLink"));
    addButtonRow(layout, {copyButton, openButton, emailButton}, true);

    cancelButton = makeButton(page, tr("Schließen"), QStringLiteral("cloudCancel"));
    uploadButton = makeButton(page, tr("Hochladen und Link kopieren"), QStringLiteral("cloudUpload"));
    uploadButton->setDefault(true);
    addButtonRow(layout, {cancelButton, uploadButton}, false);
}

void CloudShareDialog::setTextCopier(std::function<void(const QString&)> copier)
{
    textCopier = std::move(copier);
}

void CloudShareDialog::setBusy(bool value)
{
    busy = value;
    providerBox->setEnabled(!busy);
    fileName->setEnabled(!busy);
    connectButton->setVisible(!connected());
    connectButton->setEnabled(!busy && credentialStore && !clientId.isEmpty());
    disconnectButton->setVisible(connected());
    disconnectButton->setEnabled(!busy);
    uploadButton->setEnabled(connected() && !busy);
    const bool hasLink = !shareLink->text().isEmpty();
    uploadButton->setText(hasLink ? tr("Erneut hochladen und Link ersetzen") : tr("Hochladen und Link kopieren"));
    for (QPushButton* button : {copyButton, openButton, emailButton})
        button->setEnabled(!busy && hasLink);
    progressBar->setVisible(busy);
    cancelButton->setText(busy ? tr("Abbrechen") : tr("Schließen"));
    cancelButton->setEnabled(!credentialPending);
}

void CloudShareDialog::fail(const QString& message)
{
    uploading = false;
    credentialPending = false;
    wipeCredentials(credentials);
    status->setText(message);
    setBusy(false);
    releaseExport();
    if (mode == Mode::QuickShare) {
        Q_EMIT quickShareFailed(message);
        QDialog::reject();
    }
}

void CloudShareDialog::becomeDialog()
{
    if (mode != Mode::QuickShare)
        return;
    mode = Mode::Dialog;
    open();
}

void CloudShareDialog::forgetAccount()
{
    wipeCredentials(credentials);
    accountKey.clear();
    accountStatus->setText(tr("Noch nicht verbunden"));
}

void CloudShareDialog::readAccount()
{
    if (clientId.isEmpty()) {
        accountStatus->setText(tr("Noch nicht verbunden"));
        status->setText(tr("Die pCloud-Anmeldung wartet noch auf die Freischaltung für Glimmora."));
        setBusy(false);
        becomeDialog();
        return;
    }
    if (!credentialStore) {
        accountStatus->setText(tr("Noch nicht verbunden"));
        becomeDialog();
        fail(tr("Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar."));
        return;
    }
    ++generation;
    credentialStore->read(provider->providerId(), whileCurrent(this, &CloudShareDialog::generation,
                                                               [this](CredentialResult result) {
        if (result.status == CredentialStatus::Success && !result.credential.accessToken.isEmpty()) {
            QByteArray token = result.credential.accessToken.toUtf8();
            accountKey = shareAccountKey(provider->providerId(), result.credential.apiHost, token);
            wipeSecret(token);
            wipeCredential(result.credential);
            accountStatus->setText(tr("Mit pCloud verbunden"));
            checkReusableLink();
            return;
        }
        wipeCredential(result.credential);
        forgetAccount();
        if (result.status != CredentialStatus::NotFound)
            status->setText(result.message);
        setBusy(false);
        becomeDialog();
    }));
}

void CloudShareDialog::connectAccount()
{
    if (busy || !credentialStore)
        return;
    ++generation;
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Bitte die Anmeldung im Browser abschließen."));
    auth->start(clientId);
}

void CloudShareDialog::storeSignIn(const CloudCredentials& received)
{
    if (!credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    credentialPending = true;
    cancelButton->setEnabled(false);
    status->setText(tr("Anmeldung wird sicher gespeichert …"));
    CloudCredential credential;
    credential.accessToken = QString::fromUtf8(received.accessToken);
    credential.apiHost = received.apiHost;
    // The account key is all the dialog keeps of the new sign-in.
    const QString newKey = shareAccountKey(provider->providerId(), received.apiHost, received.accessToken);
    credentialStore->write(provider->providerId(), credential,
                           whileCurrent(this, &CloudShareDialog::generation, [this, newKey](CredentialResult result) {
        wipeCredential(result.credential);
        if (result.status != CredentialStatus::Success) {
            fail(result.message);
            return;
        }
        credentialPending = false;
        accountKey = newKey;
        accountStatus->setText(tr("Mit pCloud verbunden"));
        status->setText(tr("Verbunden. Du kannst die Datei jetzt hochladen."));
        checkReusableLink();
    }));
    wipeCredential(credential);
}

void CloudShareDialog::disconnectAccount()
{
    if (busy || !credentialStore)
        return;
    credentialPending = true;
    setBusy(true);
    ++generation;
    credentialStore->remove(provider->providerId(), whileCurrent(this, &CloudShareDialog::generation,
                                                                 [this](CredentialResult result) {
        if (int(result.status) > int(CredentialStatus::NotFound)) {
            fail(result.message);
            return;
        }
        credentialPending = false;
        forgetAccount();
        contentHash.clear();
        shareLink->clear();
        linkReused = false;
        status->setText(tr("Die Anmeldung auf diesem Gerät wurde entfernt."));
        setBusy(false);
    }));
}

void CloudShareDialog::checkReusableLink()
{
    contentHash.clear();
    shareLink->clear();
    linkReused = false;
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Vorhandener Freigabelink wird gesucht …"));
    const quint64 check = ++generation;
    if (mode == Mode::QuickShare && content.isVideo()) {
        QTimer::singleShot(150, this, [this, check] {
            if (generation == check && busy)
                showQuickProgress();
        });
    }
    // A quick share of an image most likely uploads: its file is rendered
    // while the fingerprint is taken, instead of after it.
    if (mode == Mode::QuickShare && !content.isVideo() && !exportJob.busy() && exportedPath.isEmpty())
        startExport();
    cancelFlag = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this,
            whileCurrent(this, &CloudShareDialog::generation, [this, watcher] {
        const QByteArray hash = watcher->result();
        watcher->deleteLater();
        reusableLinkChecked(hash);
    }));
    // A stale check still frees its watcher.
    connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), shareContentFingerprint, content, cancelFlag));
}

void CloudShareDialog::reusableLinkChecked(const QByteArray& hash)
{
    if (!busy)
        return;
    contentHash = hash;
    const SharedLink link = history.read(accountKey, contentHash);
    if (link.url.isEmpty()) {
        status->clear();
        setBusy(false);
        if (mode == Mode::QuickShare)
            upload();
        return;
    }
    releaseExport(); // not needed: nothing is uploaded
    linkReused = true;
    shareLink->setText(QString::fromLatin1(link.url.toEncoded(QUrl::FullyEncoded)));
    if (!link.name.isEmpty())
        fileName->setText(link.name);
    if (mode == Mode::Dialog)
        setBusy(false);
    copyLink();
}

void CloudShareDialog::upload()
{
    if (busy || !connected())
        return;
    if (!takeShareFileName(fileName, content.isVideo())) {
        fail(tr("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.")
                 .arg(shareFileExtension(content.isVideo())));
        return;
    }
    shareLink->clear();
    linkReused = false;
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    if (mode == Mode::QuickShare)
        showQuickProgress();
    if (!exportedPath.isEmpty()) {
        verifyExportAndUpload(exportedPath);
        return;
    }
    if (!exportFailure.isEmpty()) {
        fail(std::exchange(exportFailure, QString()));
        return;
    }
    exportWanted = true;
    if (!exportJob.busy())
        startExport();
}

void CloudShareDialog::startExport()
{
    exportedPath.clear();
    exportFailure.clear();
    tempDir = std::make_shared<QTemporaryDir>();
    const QString path = tempDir->filePath(content.isVideo() ? QStringLiteral("share.mp4") : QStringLiteral("share.png"));
    const bool valid = tempDir->isValid();
    if (valid && exportJob.start(content, path, tempDir))
        return;
    // A video refused for its inputs has already given its own reason.
    if (valid && exportJob.refusalReported())
        return;
    if (std::exchange(exportWanted, false))
        fail(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
    else
        releaseExport();
}

void CloudShareDialog::releaseExport()
{
    exportWanted = false;
    exportJob.cancel();
    exportedPath.clear();
    exportFailure.clear();
    tempDir.reset();
}

void CloudShareDialog::verifyExportAndUpload(const QString& path)
{
    if (!content.isVideo() || contentHash.isEmpty()) {
        beginUpload(path);
        return;
    }
    status->setText(tr("Die unveränderte Videodatei wird geprüft …"));
    if (mode == Mode::QuickShare)
        showIndeterminate(progressBar);
    cancelFlag = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher, &QObject::deleteLater);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this,
            whileCurrent(this, &CloudShareDialog::generation, [this, watcher, path] {
        if (!busy)
            return;
        if (!watcher->result().isEmpty() && watcher->result() == contentHash) {
            beginUpload(path);
            return;
        }
        contentHash.clear();
        fail(tr("Die Videodatei wurde während der Vorbereitung geändert. Bitte den Teilen-Dialog erneut öffnen."));
    }));
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), shareContentFingerprint, content, cancelFlag));
}

void CloudShareDialog::beginUpload(const QString& path)
{
    showIndeterminate(progressBar);
    if (!credentialStore) {
        fail(tr("Der sichere Anmeldespeicher ist nicht verfügbar."));
        return;
    }
    // The token is read again for this upload and held only until the
    // provider has taken its own copy.
    credentialStore->read(provider->providerId(), whileCurrent(this, &CloudShareDialog::generation,
                                                               [this, path](CredentialResult result) {
        if (!busy)
            return;
        if (result.status != CredentialStatus::Success || result.credential.accessToken.isEmpty()) {
            wipeCredential(result.credential);
            forgetAccount();
            fail(result.message.isEmpty()
                     ? tr("Die pCloud-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. Bitte erneut verbinden.")
                     : result.message);
            return;
        }
        credentials.accessToken = result.credential.accessToken.toUtf8();
        credentials.apiHost = result.credential.apiHost;
        wipeCredential(result.credential);
        accountKey = shareAccountKey(provider->providerId(), credentials.apiHost, credentials.accessToken);
        uploading = true;
        const bool accepted = provider->share(CloudShareRequest{path, fileName->text()}, credentials);
        wipeCredentials(credentials);
        if (!accepted)
            fail(tr("Es läuft bereits ein Upload. Bitte später erneut versuchen."));
    }));
}

void CloudShareDialog::finish(const CloudShareResult& result)
{
    if (!uploading)
        return;
    uploading = false;
    releaseExport();
    if (result.status != CloudShareStatus::Shared || !result.link.isValid()
        || result.link.scheme() != QLatin1String("https")) {
        fail(result.message.isEmpty() ? tr("Der Freigabelink konnte nicht erstellt werden. Bitte erneut teilen.")
                                      : result.message);
        return;
    }
    const bool saved = history.store(accountKey, contentHash, result.link, fileName->text(), result.fileId);
    shareLink->setText(QString::fromLatin1(result.link.toEncoded(QUrl::FullyEncoded)));
    if (mode == Mode::Dialog) {
        setBusy(false);
        copyLink();
        if (!saved)
            status->setText(tr("Freigabelink kopiert. Er konnte auf diesem Gerät nicht für die spätere "
                               "Wiederverwendung gespeichert werden."));
        return;
    }
    copyLink();
}

void CloudShareDialog::copyLink()
{
    const QString link = shareLink->text();
    if (link.isEmpty())
        return;
    if (textCopier)
        textCopier(link);
    else
        QApplication::clipboard()->setText(link);
    if (mode == Mode::QuickShare) {
        quickDone = true;
        progressBar->setRange(0, 100);
        progressBar->setValue(100);
        status->setText(tr("Die URL wurde in die Zwischenablage kopiert"));
        cancelButton->setEnabled(false);
        showQuickProgress();
        QTimer::singleShot(4000, this, &QDialog::accept);
    }
    Q_EMIT linkReady(QUrl(link, QUrl::TolerantMode));
    if (mode == Mode::Dialog) {
        shareLink->selectAll();
        status->setText(linkReused ? tr("Vorhandener Freigabelink kopiert – kein neuer Upload. Falls du die Datei "
                                        "oder Freigabe in pCloud gelöscht hast, kannst du sie ausdrücklich erneut "
                                        "hochladen.")
                                   : tr("Freigabelink erstellt und in die Zwischenablage kopiert."));
    }
}

void CloudShareDialog::emailLink()
{
    if (busy || shareLink->text().isEmpty())
        return;
    const QUrl draft = emailDraftUrl(tr("Glimmora: %1").arg(fileName->text()), shareLink->text());
    status->setText(QDesktopServices::openUrl(draft)
                        ? tr("E-Mail-Entwurf geöffnet. Empfänger und Nachricht kannst du im E-Mail-Programm ergänzen.")
                        : tr("Das E-Mail-Programm konnte nicht geöffnet werden. Kopiere den Link in deine E-Mail "
                             "oder dein Webmail."));
}

void CloudShareDialog::showQuickProgress()
{
    if (quickCard)
        return;
    quickCard = new QWidget(this);
    quickCard->setObjectName(QStringLiteral("cloudQuickShareCard"));
    quickCard->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(quickCard);
    layout->setContentsMargins(26, 22, 26, 20);
    layout->setSpacing(12);
    auto* heading = new QLabel(windowTitle(), quickCard);
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    auto* note = new QLabel(tr("Der Freigabelink wird in die Zwischenablage kopiert."), quickCard);
    note->setObjectName(QStringLiteral("cloudQuickShareNote"));
    note->setProperty("role", QStringLiteral("muted"));
    note->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addWidget(progressBar);
    layout->addWidget(status);
    layout->addWidget(cancelButton, 0, Qt::AlignRight);
    progressBar->show();
    status->show();
    cancelButton->show();
    status->setMinimumHeight(2 * status->fontMetrics().lineSpacing());

    page->hide();
    this->layout()->addWidget(quickCard);
    setWindowFlag(Qt::FramelessWindowHint, true);
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        auto* backdrop = new QuickShareBackdrop(owner);
        backdrop->show();
        backdrop->raise();
        quickBackdrop = backdrop;
    }
    open();
}

void CloudShareDialog::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && quickBackdrop)
        delete quickBackdrop.data();
    QDialog::hideEvent(event);
}

void CloudShareDialog::cancelSignIn()
{
    auth->finish(nullptr);
    fail(tr("Anmeldung abgebrochen."));
}

void CloudShareDialog::reject()
{
    if (credentialPending || quickDone)
        return;
    ++generation;
    cancelFlag->store(true);
    if (!busy) {
        QDialog::reject();
        return;
    }
    if (provider->busy()) {
        provider->cancel(); // its answer ends the upload with the provider's own words
        uploading = false;
        if (busy)
            fail(tr("Teilen abgebrochen."));
    } else if (auth->isActive()) {
        cancelSignIn();
    } else if (exportJob.busy()) {
        exportJob.cancel(); // an awaited export ends the share through its signal
        if (busy)
            fail(tr("Teilen abgebrochen."));
    } else {
        fail(tr("Teilen abgebrochen."));
    }
}

} // namespace glimmora
