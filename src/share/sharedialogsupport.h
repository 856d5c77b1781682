#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <utility>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace glimmora {

// ".mp4" for a video share, ".png" for an image.
QString shareFileExtension(bool video);

// "Glimmora-<local time as yyyyMMdd-HHmmss><extension>".
QString defaultShareFileName(bool video);

// The one file-name rule of the share dialogs: a name without path or
// control characters (no "\\", "/", ":", U+0000..U+001F, U+007F) that ends in
// `extension` in any letter case and has a base name in front of it. Takes
// the trimmed name.
bool acceptableShareFileName(const QString& name, const QString& extension);

// Upload progress: indeterminate while the total is unknown (0 or less),
// otherwise the sent share of it in percent, the sent count kept within
// 0..total.
void showTransferProgress(QProgressBar* bar, qint64 sent, qint64 total);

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
