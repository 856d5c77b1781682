#pragma once

#include "app/emailcomposer.h"
#include "share/sharecontent.h"
#include "share/shareexportjob.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;

namespace glimmora {

// The "mailto:" draft of `subject` (line breaks become spaces) and `body`,
// both percent-encoded as UTF-8 with only the unreserved characters left.
QUrl emailDraftUrl(const QString& subject, const QString& body);

// Shares the finished capture as an e-mail attachment: renders it once,
// keeps a private copy in the attachment store and hands that copy to the
// mail program through `composer`, or opens an empty draft for dragging the
// file into webmail, or saves the file where the user wants it. Sending
// always happens in the mail program.
class EmailShareDialog : public QDialog
{
    Q_OBJECT

public:
    enum class NextAction : int { Compose = 0, Save = 1, Draft = 2 };

    EmailShareDialog(ShareContent content, QWidget* parent = nullptr, EmailComposer* composer = nullptr);
    ~EmailShareDialog() override;

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void prepare(NextAction action);
    void prepared(const QString& path);
    void continueWith();
    void compose();
    void retained(const QString& path, const QString& error);
    void save();
    void finish(const EmailComposeResult& result);
    void updateDeliveryMode();
    void setBusy(bool value);

    ShareContent content;
    ShareExportJob exportJob;
    QPointer<EmailComposer> composer;
    std::shared_ptr<QTemporaryDir> temporaryDirectory;
    QString preparedPath;
    QString attachmentPath;

    QLabel* status = nullptr;
    QLabel* fileSize = nullptr;
    QLineEdit* fileName = nullptr;
    QLineEdit* attachmentField = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* composeButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* draftButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* dragButton = nullptr;
    QPushButton* folderButton = nullptr;

    QPoint dragStart;
    bool busy = false;
    bool composing = false;
    quint64 generation = 0;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    NextAction nextAction = NextAction::Compose;
};

} // namespace glimmora
