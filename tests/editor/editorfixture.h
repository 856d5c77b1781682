#pragma once

// What the editor window's tests share: a capture service that only records
// what it is asked, and a window built around it.

#include "capture/captureservice.h"
#include "editor/canvas/editorview.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace glimmora::test {

class FakeCaptureService : public CaptureService
{
public:
    CaptureCapabilities capabilities() const override { return current; }
    void refreshCapabilities() override { ++refreshes; }
    void requestCapture(const CaptureRequest& request) override { requests.append(request); }
    void cancel(const QString& requestId) override { cancelled.append(requestId); }
    bool videoCaptureActive() const override { return recording; }

    CaptureCapabilities current;
    QList<CaptureRequest> requests;
    QStringList cancelled;
    int refreshes = 0;
    bool recording = false;
};

inline std::unique_ptr<MainWindow> makeWindow(CaptureService& service, CaptureArchive* archive = nullptr)
{
    return std::make_unique<MainWindow>(service, nullptr, archive, nullptr, nullptr, nullptr, QString());
}

// Answers the next modal dialog that opens: `answer` gets it once it is up.
inline void answerNextModal(std::function<void(QWidget* modal)> answer)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        }
    });
    poll->start();
}

// The text of the next message box, which is then closed with `button`.
inline void answerNextMessageBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    answerNextModal([button, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        if (text)
            *text = box->text();
        if (QAbstractButton* chosen = box->button(button))
            chosen->click();
        else
            box->reject();
    });
}

} // namespace glimmora::test
