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

    ShareContent m_content;
    ShareExportJob m_exportJob;
    QPointer<EmailComposer> m_composer;
    std::shared_ptr<QTemporaryDir> m_temporaryDirectory;
    QString m_preparedPath;
    QString m_attachmentPath;

    QLabel* m_status = nullptr;
    QLabel* m_fileSize = nullptr;
    QLineEdit* m_fileName = nullptr;
    QLineEdit* m_attachmentField = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_composeButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_draftButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_dragButton = nullptr;
    QPushButton* m_folderButton = nullptr;

    QPoint m_dragStart;
    bool m_busy = false;
    bool m_composing = false;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    NextAction m_nextAction = NextAction::Compose;
};

} // namespace glimmora
