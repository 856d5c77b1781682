#pragma once

// What the editor window's tests share: a capture service that only records
// what it is asked, a window built around it, the window's parts they read,
// and the ways they find its widgets and commands.

#include "app/desktopintegration.h"
#include "capture/captureservice.h"
#include "canvas/editorview.h"
#include "document/document.h"
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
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

// A desktop that offers nothing; tests override what they watch.
class InertDesktop : public DesktopIntegration
{
public:
    WindowDecorationOption decorationOption() const override { return {}; }
    WindowDecorationResult prepareWindowDecoration(bool) override { return {}; }
    bool setDarkMode(bool) override { return false; }
    void refreshOriginStatus() override {}
    bool openWith(const QList<QString>&, QWidget*, QString*) override { return false; }
    void activateWindow(QWidget*, const QString&) override {}
    bool supportsPanel() const override { return false; }
    QString presentPanel(QWidget*, QScreen*, PanelEdge, double) override { return QStringLiteral("no panel"); }
    bool forward(const QString&, const QString&, const QString&) override { return false; }
    bool forwardPanelWithStartupRetry(const QString&, int) override { return false; }
    bool startActivation(const QString&) override { return false; }
    void setFileAcceptance(std::function<bool()>) override {}
};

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
        // What the test log wrote meanwhile, a failure among it, goes to
        // the log after all.
        lines();
        ::dup2(m_saved, STDOUT_FILENO);
        for (const QByteArray& line : m_read.split('\n')) {
            if (!line.isEmpty() && !line.startsWith('{')) {
                std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                std::fputc('\n', stdout);
            }
        }
        std::fflush(stdout);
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

// The image canvas.
inline EditorView* imageCanvas(const MainWindow& window)
{
    return control<EditorView>(window, QStringLiteral("editorView"));
}

// The window's commands that carry `property`, in the order they were made.
inline QList<QAction*> commandsWith(const MainWindow& window, const char* property)
{
    QList<QAction*> commands;
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->property(property).isValid())
            commands << action;
    }
    return commands;
}

// The tool commands, in the order of the tools strip and its menus.
inline QList<QAction*> toolCommands(const MainWindow& window)
{
    return commandsWith(window, "editorTool");
}

// The commands that need an image: the tools, the background, saving and
// exporting, copying, discarding, and the commands on objects.
inline QList<QAction*> imageCommands(const MainWindow& window)
{
    QList<QAction*> commands = toolCommands(window);
    for (const char* name : {"backgroundTool", "saveProjectAction", "saveProjectAsAction", "exportMediaAction",
                             "copyImageAction", "removeCurrentImageAction", "deleteSelectionAction", "objectLayerTop",
                             "objectLayerBottom", "objectLayerUp", "objectLayerDown", "removeCropAction"})
        commands << control<QAction>(window, QLatin1String(name));
    return commands;
}

// The arrow heads of the arrow tool's menu, in menu order.
inline QList<QAction*> arrowStyleCommands(const MainWindow& window)
{
    QList<QAction*> styles;
    for (const char* name : {"arrowHeadStyleClassicAction", "arrowHeadStyleOpenAction", "arrowHeadStyleStealthAction",
                             "arrowHeadStyleBlockAction"})
        styles << control<QAction>(window, QLatin1String(name));
    return styles;
}

// The pages of the video tools, as tools at the end of the strip.
inline QList<QAction*> videoToolCommands(const MainWindow& window)
{
    return commandsWith(window, "videoToolSection");
}

// The footer's hint for the chosen capture target: its one label.
inline QLabel* captureHint(const MainWindow& window)
{
    const QList<QLabel*> labels = window.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return labels.size() == 1 ? labels.first() : nullptr;
}

// The document's size and objects in the archive bar: its label without a
// name of its own.
inline QLabel* documentInfo(const MainWindow& window)
{
    QWidget* bar = control(window, QStringLiteral("archiveBar"));
    for (QLabel* label : bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->objectName().isEmpty())
            return label;
    }
    return nullptr;
}

// "Zuletzt geöffnet" in the file menu.
inline QMenu* recentFilesMenu(const MainWindow& window)
{
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        if (menu->title() == QStringLiteral("Zuletzt geöffnet"))
            return menu;
    }
    return nullptr;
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

// Runs `trigger`, which must open no dialog, and says whether one opened
// all the same (it is then rejected). A dialog runs inside the trigger, so
// the watch ends when the trigger returns and cannot close a later dialog.
inline bool dialogOpensDuring(const std::function<void()>& trigger)
{
    bool opened = false;
    QTimer guard;
    guard.setInterval(10);
    QObject::connect(&guard, &QTimer::timeout, &guard, [&opened] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            modal->reject();
        }
    });
    guard.start();
    trigger();
    return opened;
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
