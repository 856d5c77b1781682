#pragma once

// Test hooks of the video recording panel; not shipped.

#include "capture/videocapturepanel.h"

#include <QIcon>

#include <optional>

class QSystemTrayIcon;

namespace glimmora {

enum class VideoIcon {
    Record = 0,
    Cursor = 1,
    Webcam = 2,
    SystemAudio = 3,
    Microphone = 4,
    Stop = 5,
    Cancel = 6,
    Pause = 7,
    Resume = 8,
    Restart = 9,
    Discard = 10,
};

QIcon videoIcon(VideoIcon icon);

// Replaces the system's answer to whether a notification area exists; empty
// restores it.
void setVideoPanelTrayAvailableForTesting(std::optional<bool> available);

// Shows each number of the countdown for `milliseconds` in place of a
// second; empty restores the second.
void setVideoPanelCountdownStepForTesting(std::optional<int> milliseconds);

struct VideoCapturePanelTest
{
    static QSystemTrayIcon* trayIcon(VideoCapturePanel& panel) { return panel.m_trayIcon; }
    static QList<QAction*> trayActions(VideoCapturePanel& panel);
    static QWidget* surface(VideoCapturePanel& panel);
    static QWidget* controls(VideoCapturePanel& panel) { return panel.m_controls; }
    static QList<QWidget*> corners(VideoCapturePanel& panel) { return panel.m_corners.surfaces(); }
    static void tick(VideoCapturePanel& panel) { panel.updateTick(); }
    static quint64 generation(VideoCapturePanel& panel) { return panel.m_generation; }
};

} // namespace glimmora
