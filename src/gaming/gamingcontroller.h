#pragma once

#include "capture/videorecording.h"
#include "gaming/gamingtypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace glimmora {

class CaptureArchive;
class GamingEnvironment;
class GamingRecordingService;

// Runs one replay session at a time, in gaming mode (a full-screen game on
// the monitor approved during prepare) or in blackbox mode (the active
// window), and takes every clip it saves through the clip store: written
// into the clip directory, listed in its journal, copied into the capture
// archive, compared with the archived copy and only then deleted.
//
// It holds the services through guarded pointers: a service deleted while
// a session runs ends that session. Every error is reported with
// `errorOccurred`, followed at once by `statusChanged` with the same text.
class GamingController : public QObject
{
    Q_OBJECT

public:
    struct Clip
    {
        QString path;       // the clip id plus ".mp4" in the clip directory
        QString archiveId;  // empty until the archive accepted the clip
        bool saving = false;
        bool archiving = false;
        bool verifying = false;
        bool feedbackStarted = false;
        bool blackbox = false;
    };

    GamingController(GamingRecordingService* service, GamingEnvironment* environment, CaptureArchive* archive,
                     QString clipDirectory, QObject* parent = nullptr);
    ~GamingController() override;

    void start(int minutes, const QString& shortcut, const GamingRecordingOptions& options);
    void stop();
    void refresh();
    VideoRecordingCapabilities capabilities() const;
    bool active() const;
    bool available() const;
    QString mediaOptionsError(const GamingRecordingOptions& options) const;
    QString detail() const;
    // Archives again every clip whose file is still there.
    void retryArchive();

    // Read by the application (still captures) and the panel.
    QPointer<GamingEnvironment> environment;
    QHash<QString, Clip> clips;
    bool blackbox = false;
    bool gameActive = false;
    // Written by the application: another capture or screen recording runs.
    bool otherRecordingBusy = false;

Q_SIGNALS:
    void activeChanged(bool active);
    void busyForQuitChanged(bool busy);
    void gameActiveChanged(bool active);
    void statusChanged(const QString& message);
    void errorOccurred(const QString& message);
    void clipFeedbackStarted(bool blackbox);
    void clipFeedbackCompleted(bool blackbox);
    void clipSaveStarted(const QString& requestId);
    void clipArchived(const QString& archiveId);

private:
    enum Phase : int { NoPhase = 0, Pausing = 1, Paused = 2, Resuming = 3 };

    void connectServices();
    void reportError(const QString& message);
    void setGameActive(bool value);
    void onPrepared();
    void onArmed(const QString& actualTrigger);
    void onGameStarted(const GamingWindow& window);
    void onRecordingStarted();
    void onCompleted(const VideoRecordingOutcome& outcome);
    void onInterrupted();
    void onRestored(const GamingWindow& window);
    void onServiceDestroyed();
    void onEnvironmentDestroyed();
    void beginGame(const GamingWindow& window);
    void updateActive();
    bool sessionBusy() const;

    // The clip store.
    void loadJournal();
    bool saveJournal();
    void saveClip();
    void onClipSaveStarted(const QString& requestId);
    void onClipSaved(const QString& requestId, const VideoRecordingOutcome& outcome);
    void archiveClip(const QString& id);
    void onArchiveSaved(const QString& archiveId, int revision);
    void onArchiveFailed(const QString& archiveId, int revision, const QString& error);
    void verifyClip(const QString& id);
    void failUnfinishedSaves();

    QPointer<GamingRecordingService> m_service;
    QPointer<CaptureArchive> m_archive;
    QString m_clipDirectory;
    QString m_trigger;
    GamingRecordingOptions m_options;
    int m_phase = NoPhase;
    GamingWindow m_window;
    bool m_sessionRequested = false;
    bool m_stopping = false;
    bool m_lastActive = false;
    bool m_lastBusyForQuit = false;
};

} // namespace glimmora
