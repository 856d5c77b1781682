#pragma once

#include "share/cloudprovider.h"
#include "share/credentialstore.h"
#include "share/sharecontent.h"
#include "share/shareexportjob.h"
#include "share/sharelinkhistory.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QHideEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;

namespace glimmora {

class PCloudAuth;
class QuickShareBackdrop;

// Turns the finished image or edited video into a public pCloud link: it
// connects the account, reuses a link made earlier for the same content and
// sign-in, renders the file, checks that a video did not change meanwhile,
// uploads it and copies the link. As a quick share it stays hidden and shows
// at most a small progress card over its parent; without a usable account
// it turns into the ordinary dialog.
//
// The access token is held only between a wallet answer (or a sign-in) and
// the moment it is handed to the provider or found not to be needed; the
// dialog reads it again for every upload.
class CloudShareDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode : int { Dialog = 0, QuickShare = 1 };

    // A null `provider` or `auth` makes the dialog create its own. A null
    // `clientId` means the configured pCloud client; an empty one means none.
    CloudShareDialog(ShareContent content, CredentialStore* credentialStore, QWidget* parent = nullptr,
                     CloudProvider* provider = nullptr, QString clientId = QString(), Mode mode = Mode::Dialog,
                     PCloudAuth* auth = nullptr);
    ~CloudShareDialog() override;

    // Links are copied through `copier` instead of the application clipboard.
    void setTextCopier(std::function<void(const QString&)> copier);
    Mode shareMode() const { return mode; }

    void reject() override;

Q_SIGNALS:
    void linkReady(const QUrl& link);
    void quickShareFailed(const QString& message);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildWidgets();
    void readAccount();
    void becomeDialog();
    void connectAccount();
    void storeSignIn(const CloudCredentials& received);
    void disconnectAccount();
    void setBusy(bool value);
    void fail(const QString& message);
    void upload();
    void startExport();
    void releaseExport();
    void verifyExportAndUpload(const QString& path);
    void beginUpload(const QString& path);
    void finish(const CloudShareResult& result);
    void copyLink();
    void emailLink();
    void showQuickProgress();
    void checkReusableLink();
    void reusableLinkChecked(const QByteArray& hash);
    void cancelSignIn();
    void forgetAccount();
    bool connected() const { return !accountKey.isEmpty(); }

    ShareContent content;
    QPointer<CredentialStore> credentialStore;
    CloudProvider* provider = nullptr;
    PCloudAuth* auth = nullptr;
    CloudCredentials credentials;
    QString clientId;
    Mode mode = Mode::Dialog;
    std::function<void(const QString&)> textCopier;

    QWidget* page = nullptr;
    QComboBox* providerBox = nullptr;
    QLineEdit* fileName = nullptr;
    QLabel* accountStatus = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* disconnectButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* status = nullptr;
    QLineEdit* shareLink = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* emailButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* uploadButton = nullptr;
    QWidget* quickCard = nullptr;
    QPointer<QuickShareBackdrop> quickBackdrop;

    ShareExportJob exportJob;
    ShareLinkHistory history;
    QByteArray contentHash;
    QString accountKey;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    std::shared_ptr<QTemporaryDir> tempDir;
    QString exportedPath;  // the rendered file, once the export completed
    QString exportFailure; // an export's failure no upload asked for yet
    bool exportWanted = false; // the upload waits for the running export
    bool linkReused = false;
    bool busy = false;
    bool uploading = false;
    bool credentialPending = false;
    bool quickDone = false;
    quint64 generation = 0;
};

} // namespace glimmora
