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
    Mode shareMode() const { return m_mode; }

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
    bool connected() const { return !m_accountKey.isEmpty(); }

    ShareContent m_content;
    QPointer<CredentialStore> m_credentialStore;
    CloudProvider* m_provider = nullptr;
    PCloudAuth* m_auth = nullptr;
    CloudCredentials m_credentials;
    QString m_clientId;
    Mode m_mode = Mode::Dialog;
    std::function<void(const QString&)> m_textCopier;

    QWidget* m_page = nullptr;
    QComboBox* m_providerBox = nullptr;
    QLineEdit* m_fileName = nullptr;
    QLabel* m_accountStatus = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_disconnectButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_shareLink = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_emailButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_uploadButton = nullptr;
    QWidget* m_quickCard = nullptr;
    QPointer<QuickShareBackdrop> m_quickBackdrop;

    ShareExportJob m_exportJob;
    ShareLinkHistory m_history;
    QByteArray m_contentHash;
    QString m_accountKey;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    std::shared_ptr<QTemporaryDir> m_tempDir;
    QString m_exportedPath;  // the rendered file, once the export completed
    QString m_exportFailure; // an export's failure no upload asked for yet
    bool m_exportWanted = false; // the upload waits for the running export
    bool m_linkReused = false;
    bool m_busy = false;
    bool m_uploading = false;
    bool m_credentialPending = false;
    bool m_quickDone = false;
    quint64 m_generation = 0;
};

} // namespace glimmora
