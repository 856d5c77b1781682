#pragma once

#include <QByteArray>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <utility>

class QBoxLayout;
class QDialog;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace glimmora {

class ShareExportJob;

// ".mp4" for a video share, ".png" for an image.
QString shareFileExtension(bool video);

// "Glimmora-<local time as yyyyMMdd-HHmmss><extension>".
QString defaultShareFileName(bool video);

// The one file-name rule of the share dialogs: a name without path or
// control characters (no "\\", "/", ":", U+0000..U+001F, U+007F) that ends in
// `extension` in any letter case and has a base name in front of it. Takes
// the trimmed name.
bool acceptableShareFileName(const QString& name, const QString& extension);

// Whether the file-name field holds a name the rule above accepts for the
// content; if so, the field shows it trimmed, else it stays as it is.
bool takeShareFileName(QLineEdit* field, bool video);

// Upload progress: indeterminate while the total is unknown (0 or less),
// otherwise the sent share of it in percent, the sent count kept within
// 0..total.
void showTransferProgress(QProgressBar* bar, qint64 sent, qint64 total);

// Names a share dialog, titles it, makes it modal to its window and gives it
// its first size.
void setUpShareDialog(QDialog* dialog, const QString& objectName, const QString& title, QSize size);
// The column every share dialog lays its rows out in, on `widget`.
QVBoxLayout* addShareColumn(QWidget* widget);

// The widgets the share dialogs are built of. An empty object name leaves
// the widget unnamed.
QLabel* addWrappedLabel(QBoxLayout* layout, QWidget* parent, const QString& text, const QString& objectName = {});
// A word-wrapped plain-text label for the dialog's messages.
QLabel* addStatusLabel(QBoxLayout* layout, QWidget* parent, const QString& objectName);
QProgressBar* addHiddenProgressBar(QBoxLayout* layout, QWidget* parent, const QString& objectName = {});
QPushButton* makeButton(QWidget* parent, const QString& text, const QString& objectName = {});
// The file-name field, preset to the default name for the content.
QLineEdit* makeShareFileNameEdit(QWidget* parent, bool video, const QString& objectName);
// A row of buttons, pushed to the right with `trailing` false, else to the left.
void addButtonRow(QBoxLayout* layout, std::initializer_list<QWidget*> buttons, bool trailing);

// A bar that runs without a range.
void showIndeterminate(QProgressBar* bar);

// The account row of a dialog that signs in to a service: a status line
// (first: that the account is being checked) and the buttons that connect
// and disconnect it, named `prefix` + "AccountStatus", "Connect",
// "Disconnect". The texts come in the dialog's own translation.
struct ShareAccountTexts {
    QString checking;
    QString connect;
    QString disconnect;
    QString disconnectToolTip;
};
struct ShareAccountRow {
    QLabel* status = nullptr;
    QPushButton* connect = nullptr;
    QPushButton* disconnect = nullptr;
};
ShareAccountRow addShareAccountRow(QBoxLayout* layout, QWidget* parent, const QString& prefix,
                                   const ShareAccountTexts& texts);

// Shows the percent the export has done in `bar`, while `context` lives.
void showExportProgress(ShareExportJob& job, QProgressBar* bar, QObject* context);

// While `*uploading` holds, shows the stages `client` describes in `status`
// and its transfer in `bar`; `context` owns the connections.
template <typename Client>
void showUploadOf(Client* client, QObject* context, const bool* uploading, QLabel* status, QProgressBar* bar)
{
    QObject::connect(client, &Client::stageChanged, context, [uploading, status](const QString& description) {
        if (*uploading)
            status->setText(description);
    });
    QObject::connect(client, &Client::progress, context, [uploading, bar](qint64 sent, qint64 total) {
        if (*uploading)
            showTransferProgress(bar, sent, total);
    });
}

// Wraps an asynchronous answer so that it runs only while `owner` still
// lives and its request counter still holds the value it has now; answers
// of earlier requests are dropped silently.
template <typename Owner, typename Answer>
auto whileCurrent(Owner* owner, quint64 Owner::*counter, Answer answer)
{
    return [self = QPointer<Owner>(owner), counter, asked = owner->*counter,
            answer = std::move(answer)](auto&&... arguments) mutable {
        if (self && (*self).*counter == asked)
            answer(std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace glimmora
