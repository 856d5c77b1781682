#pragma once

// Test access to the replay panel's sound check, which otherwise sits behind
// the file dialog.

#include "gaming/gamingpanel.h"

class QPushButton;

namespace glimmora {

// How long the sound check waits for ffprobe (2000 ms unless a test says).
void setSoundProbeWait(int ms);

class GamingPanelProbe
{
public:
    static void acceptSound(GamingPanel& panel, const QString& key, const QString& path)
    {
        QPushButton* button = key == QLatin1String("soundStarted") ? panel.m_soundStartedButton
                                                                   : panel.m_soundCompletedButton;
        panel.acceptSound(key, button, path);
    }
    static QPushButton* soundButton(GamingPanel& panel, const QString& key)
    {
        return key == QLatin1String("soundStarted") ? panel.m_soundStartedButton : panel.m_soundCompletedButton;
    }
};

} // namespace glimmora
