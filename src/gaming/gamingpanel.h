#pragma once

#include "capture/videorecording.h"
#include "gaming/gamingtypes.h"

#include <QDialog>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QKeySequenceEdit;
class QLabel;
class QProcess;
class QPushButton;
class QSpinBox;

namespace glimmora {

class GamingController;
class ReplaySession;

// The replay recorder's form, in one of two profiles. The gaming profile is
// a window of its own that writes each changed field straight to the
// "gaming/" settings. The blackbox profile is a plain child widget for the
// settings dialog's Blackbox page: it edits a draft of the "blackbox/" keys
// (`preferences`) that the dialog stores with its other settings, and
// announces every change of the draft.
class GamingPanel : public QDialog
{
    Q_OBJECT

public:
    struct MediaControl
    {
        QCheckBox* checkBox = nullptr;
        QComboBox* deviceBox = nullptr; // none for the mouse pointer
        QString key;                    // "systemAudio", "microphone", "webcam" or "cursor"
        QString device;                 // empty: the system default device
        bool enabled = false;           // the user's wish to record the source
        bool explicitChoice = false;    // the wish is the user's own, not a default
    };

    GamingPanel(GamingController& controller, QWidget* parent, ReplaySession* session, bool blackbox);
    ~GamingPanel() override;

    // The thirteen "blackbox/" keys with their defaults.
    static QMap<QString, QVariant> blackboxDefaults();
    // The recording options of the stored blackbox profile.
    static GamingRecordingOptions savedBlackboxMedia(const VideoRecordingCapabilities& capabilities);
    // Starts the blackbox from the stored settings.
    static void startSavedBlackbox(ReplaySession& session);

    // Replaces the draft and the fields with `values` (full keys); missing
    // keys take their defaults, other keys are ignored.
    void loadPreferences(const QMap<QString, QVariant>& values);
    GamingRecordingOptions mediaOptions() const;
    QString preferenceKey(const QString& name) const;
    void setPreference(const QString& name, const QVariant& value);
    void startProfile();
    void updateControls();

    // The blackbox profile's draft, full key to value; empty for gaming.
    QMap<QString, QVariant> preferences;
    // Called first by Start when set; Start gives up when it returns false.
    std::function<bool()> beforeStart;

Q_SIGNALS:
    void preferencesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class GamingPanelProbe;

    void updateMediaControl(MediaControl& control, bool available, bool systemDefault,
                            const QList<VideoDevice>& devices);
    void addMediaControl(QFormLayout* form, MediaControl& control, const QString& key, const QString& objectSuffix,
                         const QString& label, const QString& help, bool defaultEnabled, bool hasDevice);
    void addSound(QFormLayout* form, const QString& key, const QString& label, QPushButton*& button);
    void showSoundName(QPushButton* button, const QString& path);
    void chooseSound(const QString& key, QPushButton* button);
    // Takes `path` for the cue `key` once it passes the file check and
    // ffprobe's, which runs in the background.
    void acceptSound(const QString& key, QPushButton* button, const QString& path);
    void refuseSound();
    void stopProfile();
    bool running() const;
    void toggled(MediaControl& control, bool checked);
    void deviceChosen(MediaControl& control, int index);
    void showStatus(const QString& text);
    void showError(const QString& text);

    GamingController& m_controller;
    ReplaySession* m_session = nullptr;
    bool m_blackbox = false;
    QString m_prefix;
    bool m_loading = false;
    QPushButton* m_soundStartedButton = nullptr;
    QPushButton* m_soundCompletedButton = nullptr;
    QSpinBox* m_minutesBox = nullptr;
    QComboBox* m_fpsBox = nullptr;
    QComboBox* m_resolutionBox = nullptr;
    QKeySequenceEdit* m_shortcutEdit = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_mediaHintLabel = nullptr;
    QLabel* m_soundErrorLabel = nullptr;
    struct SoundCheck
    {
        QProcess* process = nullptr;
        quint64 generation = 0;
    };
    QHash<QString, SoundCheck> m_soundChecks; // by cue key
    MediaControl m_systemAudioControl;
    MediaControl m_microphoneControl;
    MediaControl m_webcamControl;
    MediaControl m_cursorControl;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_retryButton = nullptr;
};

} // namespace glimmora
