#pragma once

// What the editor window's tests share: a capture service that only records
// what it is asked, and a window built around it.

#include "capture/captureservice.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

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

// Capabilities with every target and tool available.
inline CaptureCapabilities everythingAvailable()
{
    CaptureCapabilities capabilities;
    capabilities.systemSelection = CaptureAvailability::Available;
    capabilities.windowOrRegion = CaptureAvailability::Available;
    capabilities.region = CaptureAvailability::Available;
    capabilities.colorPick = CaptureAvailability::Available;
    capabilities.measure = CaptureAvailability::Available;
    return capabilities;
}

// Standard output goes into a pipe for the life of the object, so that the
// editor's event lines can be read back.
class EventLines
{
public:
    EventLines()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0)
            ::dup2(m_pipe[1], STDOUT_FILENO);
    }
    ~EventLines()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    EventLines(const EventLines&) = delete;
    EventLines& operator=(const EventLines&) = delete;

    QList<QByteArray> lines()
    {
        std::fflush(stdout);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0)
            m_read.append(buffer, n);
        // The test log shares standard output; only the event lines count.
        QList<QByteArray> result;
        for (const QByteArray& line : m_read.split('\n')) {
            if (line.startsWith('{'))
                result << line;
        }
        return result;
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
    QByteArray m_read;
};

// A widget or command of the window found by its object name; null when it
// has none of that name.
template <typename T = QWidget>
T* control(const MainWindow& window, const QString& name)
{
    return window.findChild<T*>(name);
}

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
