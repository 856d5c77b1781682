/*
 * Sets up the fixture the replay tests share and drives it to a known state. The constructor makes
 * the archive and, unless told otherwise, the controller; a test that must write a journal or
 * connect to the archive first passes false and calls makeController() itself. runGame() and
 * runBlackbox() then walk through a start, with the fakes reporting each step in the order the
 * controller waits for it. What the controller emits meanwhile collects in plain lists that tests
 * compare afterwards.
 */
#pragma once

// One replay controller on the fake services and a real capture archive in a
// throw-away directory, with the controller's signals recorded.

#include "archive/capturearchive.h"
#include "gaming/gamingcontroller.h"
#include "gamingfakes.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace glimmora::test {

// The permission bits of a file or directory, -1 when there is none.
inline int modeOf(const QString& path)
{
    // lstat does not follow links, so a link reports its own bits and not those of its target.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

struct GamingRig
{
    // Declared first and so destroyed last: the controller goes before the fakes and the archive
    // it was given as raw pointers, and the directory is removed after them.
    QTemporaryDir dir;
    std::unique_ptr<CaptureArchive> archive;
    std::unique_ptr<FakeRecordingService> service = std::make_unique<FakeRecordingService>();
    std::unique_ptr<FakeEnvironment> environment = std::make_unique<FakeEnvironment>();
    std::unique_ptr<GamingController> controller;
    QStringList statuses;
    QStringList errors;
    QList<bool> activity;
    QList<bool> games;
    QList<bool> busy;

    // With build false the controller stays null, so runGame() and runBlackbox() must wait for
    // makeController().
    explicit GamingRig(bool build = true)
    {
        archive = std::make_unique<CaptureArchive>(dir.filePath(QStringLiteral("archive")));
        if (build)
            makeController();
    }

    // Just a path: a test that writes into it before the controller exists has to create the
    // directory.
    QString clipDirectory() const { return dir.filePath(QStringLiteral("gaming-clips")); }
    QString journalPath() const { return clipDirectory() + QStringLiteral("/pending.json"); }

    // May be called again to act as a program restart; the lists then carry on from the earlier
    // controller. The lambdas capture this, so the rig must stay where it was built.
    void makeController()
    {
        controller = std::make_unique<GamingController>(service.get(), environment.get(), archive.get(),
                                                        clipDirectory());
        QObject::connect(controller.get(), &GamingController::statusChanged,
                         [this](const QString& text) { statuses.append(text); });
        QObject::connect(controller.get(), &GamingController::errorOccurred,
                         [this](const QString& text) { errors.append(text); });
        QObject::connect(controller.get(), &GamingController::activeChanged, [this](bool on) { activity.append(on); });
        QObject::connect(controller.get(), &GamingController::gameActiveChanged, [this](bool on) { games.append(on); });
        QObject::connect(controller.get(), &GamingController::busyForQuitChanged, [this](bool on) { busy.append(on); });
    }

    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.constLast(); }

    static GamingRecordingOptions gamingOptions()
    {
        GamingRecordingOptions options;
        options.systemAudio = true;
        return options;
    }
    static GamingRecordingOptions blackboxOptions()
    {
        GamingRecordingOptions options;
        options.blackbox = true;
        return options;
    }

    // A gaming session up to the running buffer on the default monitor.
    void runGame()
    {
        controller->start(2, QStringLiteral("Ctrl+F9"), gamingOptions());
        service->becomePrepared();
        Q_EMIT environment->armed(QStringLiteral("Ctrl+F9"));
        GamingWindow window;
        window.geometry = QRectF(0, 0, 1920, 1080);
        window.outputSize = QSize(1920, 1080);
        Q_EMIT environment->gameStarted(window);
        service->becomeRecording();
    }

    // No game is reported here: the blackbox goes from the armed shortcut straight to recording.
    void runBlackbox()
    {
        controller->start(1, QStringLiteral("Meta+F10"), blackboxOptions());
        service->becomePrepared();
        Q_EMIT environment->armed(QStringLiteral("Meta+F10"));
        service->becomeRecording();
    }
};

} // namespace glimmora::test
