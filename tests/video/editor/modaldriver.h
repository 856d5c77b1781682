#pragma once

// Answers the modal dialogs that a test's action opens, as a user would:
// every new active modal widget is handed once to the test's handler while
// the dialog's own event loop runs.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace glimmora::test {

class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> handler)
        : m_handler(std::move(handler))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last)
                return;
            m_last = modal;
            ++m_handled;
            // The handler may open or close dialogs; it runs outside this slot.
            QTimer::singleShot(0, modal, [this, modal] { m_handler(modal); });
        });
        m_timer.start();
    }

    int handled() const { return m_handled; }

private:
    std::function<void(QWidget*)> m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_handled = 0;
};

// Types `path` into a save dialog and accepts it.
inline void saveAs(QWidget* modal, const QString& path)
{
    auto* files = qobject_cast<QFileDialog*>(modal);
    if (!files)
        return;
    files->selectFile(path);
    if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    static_cast<QDialog*>(files)->accept(); // QFileDialog::accept, as the Save button runs it
}

// Clicks the button of a message box whose text is `text`.
inline bool clickButton(QWidget* modal, const QString& text)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return false;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace glimmora::test
