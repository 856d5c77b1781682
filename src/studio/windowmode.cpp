/*
 * Decides when the properties dock shows and keeps the tool page and background editing in step
 * with the mode.
 */
#include "studio/windowmode.h"

namespace glimmora {

bool WindowMode::propertiesShown(bool selection) const
{
    const bool wanted = m_videoToolSection < 0 && (m_tool != 0 || selection);
    return !m_archive && !m_backgroundEditing && (!m_video || wanted);
}

void WindowMode::setVideoMode(bool on)
{
    m_video = on;
    m_videoToolSection = -1;
}

void WindowMode::setArchiveMode(bool on)
{
    m_archive = on;
}

bool WindowMode::setBackgroundEditing(bool on)
{
    const bool was = m_backgroundEditing;
    // Asking for it in video mode switches it off, which also reports an end if it was on.
    m_backgroundEditing = on && !m_video;
    return was && !m_backgroundEditing;
}

} // namespace glimmora
