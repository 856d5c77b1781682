#pragma once

#include "capture/captureerrorcode.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>

namespace glimmora {

// One webcam, audio output or microphone that the recording helper offers.
struct VideoDevice
{
    QString id;    // the helper's identifier, handed back in the options
    QString label; // shown to the user; the id when the helper names none

    friend bool operator==(const VideoDevice&, const VideoDevice&) = default;
};

// What one recording captures.
struct VideoRecordingOptions
{
    bool cursor = true;
    bool webcam = false;
    bool systemAudio = false;
    bool microphone = false;
    QString webcamDevice;      // empty leaves the choice to the helper
    QString systemAudioDevice;
    QString microphoneDevice;
    QRect region{0, 0, 0, 0};  // screen area to record
    QSize outputSize{-1, -1};  // pixel size of the encoded video
    QString outputPath;        // absolute path of a file that must not exist yet
    qint32 fps = 30;           // 1 to 60
    bool clickHighlight = false;
    bool shortcutOverlay = false;
    // Passed to the helper unchanged: what the video editor shows by default
    // (boolean keys "cursor", "webcam", "systemAudio", "microphone",
    // "clickHighlight", "shortcutOverlay").
    QJsonObject editorDefaults;

    friend bool operator==(const VideoRecordingOptions&, const VideoRecordingOptions&) = default;
};

// What the recording helper can record now.
struct VideoRecordingCapabilities
{
    bool available = false;
    bool cursor = false;
    bool webcam = false;
    bool systemAudio = false;
    bool microphone = false;
    QString detail; // translated status; the reason when recording is unavailable
    QList<VideoDevice> webcams;
    QList<VideoDevice> systemAudioDevices;
    QList<VideoDevice> microphones;
    bool editableCursor = false; // pointer as separate cursor data (the sidecar)
    bool clickHighlight = false;
    bool shortcutOverlay = false;
    // Preset choices; only the replay recorder sets them.
    bool defaultSystemAudio = false;
    bool defaultMicrophone = false;
    bool defaultWebcam = false;
    // When not empty, replace the panel's own explanation of the option.
    QString shortcutOverlayDetail;
    QString clickHighlightDetail;

    friend bool operator==(const VideoRecordingCapabilities&, const VideoRecordingCapabilities&) = default;
};

// The result of one recording.
struct VideoRecordingOutcome
{
    qint32 status = 2; // 0 completed, 1 cancelled, 2 failed
    CaptureErrorCode code = CaptureErrorCode::NoImage;
    QString message;        // translated and complete; empty when completed
    QString filePath;       // the recording; for a failure the partial file kept, if any
    QString cursorDataPath; // the cursor sidecar of a completed recording, if any

    friend bool operator==(const VideoRecordingOutcome&, const VideoRecordingOutcome&) = default;
};

enum class VideoRecordingState : qint32 {
    Idle = 0,
    Preparing = 1,
    Prepared = 2,
    Recording = 3,
    Stopping = 4,
    Paused = 5,
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::VideoDevice)
Q_DECLARE_METATYPE(glimmora::VideoRecordingOptions)
Q_DECLARE_METATYPE(glimmora::VideoRecordingCapabilities)
Q_DECLARE_METATYPE(glimmora::VideoRecordingOutcome)
Q_DECLARE_METATYPE(glimmora::VideoRecordingState)
