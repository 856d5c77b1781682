#pragma once

#include "share/credentialstore.h"
#include "share/gmailauth.h"
#include "share/gmaildraftclient.h"
#include "share/sharecontent.h"
#include "share/shareexportjob.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;

namespace glimmora {

// Hands the finished image or edited video to Gmail as the attachment of a
// new draft; it never sends mail. It connects and disconnects the Google
// account, renews an expiring access token on its own, renders the file and
// uploads the draft. After a draft was (or may have been) created it offers
// the account's drafts folder and makes no further draft.
//
// The tokens are read from the wallet for each draft and held only until
// the draft client has taken the access token (or the draft failed); while
// idle the dialog knows just the account's address and whether it can sign
// in again.
class GmailShareDialog : public QDialog
{
    Q_OBJECT

public:
    // Null `draftClient` or `auth` make the dialog create its own; an empty
    // `clientId` means that no Google client is set up.
    GmailShareDialog(ShareContent content, CredentialStore* credentialStore, QWidget* parent = nullptr,
                     GmailDraftClient* draftClient = nullptr, GmailAuth* auth = nullptr,
                     QString clientId = QString());
    ~GmailShareDialog() override;

    void reject() override;

private:
    // What the dialog keeps of the account between operations.
    struct Account
    {
        QString emailAddress;
        bool hasAccessToken = false;
        bool hasRefreshToken = false;
    };

    void buildWidgets();
    void readAccount();
    bool usable(const CredentialResult& result) const;
    void connectAccount();
    void disconnectAccount();
    void storeTokens(const GmailTokens& received);
    void createDraft();
    void continueDraft();
    void renew(const QString& path);
    void beginExport();
    void upload(const QString& path);
    void finish(const GmailDraftResult& result);
    void openDrafts();
    void setBusy(bool value);
    void fail(const QString& message);
    void forgetAccount();
    void remember(const GmailTokens& source);
    bool connected() const { return m_account.hasAccessToken; }
    bool known() const { return m_account.hasAccessToken || m_account.hasRefreshToken; }
    bool tokenFresh(qint64 marginSeconds) const;

    ShareContent m_content;
    QPointer<CredentialStore> m_credentialStore;
    QPointer<GmailDraftClient> m_draftClient;
    QPointer<GmailAuth> m_auth;
    GmailTokens m_tokens; // only during a draft
    Account m_account;
    QString m_clientId;
    QString m_pendingPath;
    QString m_draftAccount;

    QLineEdit* m_fileName = nullptr;
    QLabel* m_accountStatus = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_disconnectButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_openDraftsButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_createButton = nullptr;

    ShareExportJob m_exportJob;
    std::shared_ptr<QTemporaryDir> m_tempDir;
    bool m_busy = false;
    bool m_credentialPending = false;
    bool m_uploading = false;
    bool m_refreshing = false;
    bool m_renewedForUpload = false;
    bool m_draftCreated = false;
    bool m_draftUncertain = false;
    quint64 m_generation = 0;
};

} // namespace glimmora
