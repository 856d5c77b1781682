#pragma once

namespace glimmora {

// What the editor window shows and works with: the image, or the embedded
// video editor's video, either of them under the archive view when that is
// open; the tool the next object is drawn with; the page of the video tools
// that is open; and whether the image's background is edited instead of its
// objects. The window does each switch's work (pages, panels, commands);
// this keeps where it stands and decides which side panel that leaves in
// view.
class WindowMode
{
public:
    // The embedded video editor holds the window's page (also under the
    // archive view).
    bool videoMode() const { return m_video; }
    // The archive view covers the page.
    bool archiveMode() const { return m_archive; }
    // The video editor is in view: video mode, and no archive view over it.
    bool videoShown() const { return m_video && !m_archive; }
    // The tool the next object is drawn with: the canvas's tool numbers.
    int currentTool() const { return m_tool; }
    // The open page of the video tools; -1 for none.
    int videoToolSection() const { return m_videoToolSection; }
    // The image's background is edited in the background panel.
    bool backgroundEditing() const { return m_backgroundEditing; }

    // --- The side panels -----------------------------------------------------

    // The video editor's own sidebar: with the select tool or a video tools
    // page.
    bool videoSidebarShown() const { return videoShown() && (m_tool == 0 || m_videoToolSection >= 0); }
    // The properties dock, when the active canvas has a selected object or
    // not (`selection`): always for the image, for the video only with a
    // drawing tool or a selection and no video tools page.
    bool propertiesShown(bool selection) const;
    // The background panel, while the image's background is edited.
    bool backgroundPanelShown() const { return !m_archive && !m_video && m_backgroundEditing; }
    // The video editor's sidebar is wider.
    int sidebarWidth() const { return videoShown() ? 328 : 288; }

    // --- Transitions -------------------------------------------------------------

    // The video editor takes the page, or gives it back to the image; either
    // way no video tools page is open.
    void setVideoMode(bool on);
    void setArchiveMode(bool on);
    void setCurrentTool(int tool) { m_tool = tool; }
    void setVideoToolSection(int section) { m_videoToolSection = section; }
    // Background editing starts (never in video mode) or ends. True when it
    // ended now.
    bool setBackgroundEditing(bool on);

private:
    bool m_video = false;
    bool m_archive = false;
    int m_tool = 0;
    int m_videoToolSection = -1;
    bool m_backgroundEditing = false;
};

} // namespace glimmora
