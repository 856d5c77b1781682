#pragma once

#include <QMetaType>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

namespace glimmora {

// What one replay session records. The field names are the keys of the
// recorder's "prepare" command.
struct GamingRecordingOptions
{
    QRect region;               // logical desktop rectangle; null: the service chooses the monitor
    QSize outputSize{-1, -1};   // pixel size of the picture; invalid: the service chooses
    int bufferSeconds = 300;    // length of the rolling buffer, and so of a saved clip
    bool systemAudio = true;
    int fps = 30;
    bool cursor = true;
    bool webcam = false;        // recorded as a track of its own
    bool microphone = false;
    QString webcamDevice;       // empty: the system default device
    QString systemAudioDevice;
    QString microphoneDevice;
    int maxVideoHeight = 0;     // 0: the source's own size; else 720 or 1080
    bool blackbox = false;      // true: the active window; false: a full-screen game

    friend bool operator==(const GamingRecordingOptions&, const GamingRecordingOptions&) = default;
};

// The game window that the environment found.
struct GamingWindow
{
    QString id;
    QString title;              // at most 512 characters
    QRectF geometry{0, 0, 0, 0}; // logical desktop coordinates; a full-screen game covers its output
    QSize outputSize{-1, -1};   // pixel size of the output that shows the window

    friend bool operator==(const GamingWindow&, const GamingWindow&) = default;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::GamingRecordingOptions)
Q_DECLARE_METATYPE(glimmora::GamingWindow)
