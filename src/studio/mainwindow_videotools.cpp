// The four pages of the video tools sidebar as checkable tools at the end of
// the tools strip: shown only in video mode, each opens its page of the
// embedded video editor's tools panel.

#include "app/actionicon.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videotoolspanel.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QActionGroup>
#include <QToolBar>
#include <QWidget>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

void MainWindow::buildVideoToolActions()
{
    struct Row {
        QString title;
        QString objectName;
        int section;
        ActionIcon icon;
        QString help;
    };
    const QList<Row> rows{
        {tr("Cursor"), u"videoCursorTool"_s, VideoToolsPanel::Cursor, ActionIcon::CursorSettings, {}},
        {tr("Hintergrund"), u"videoBackgroundTool"_s, VideoToolsPanel::Background, ActionIcon::Background,
         tr("Hintergrund, Abstand, Schatten und Rundungen des Videos einstellen.")},
        {tr("Zoom"), u"videoZoomTool"_s, VideoToolsPanel::Zoom, ActionIcon::ZoomIn,
         tr("Zoomabschnitte, Zoomstufe und Fokus des Videos einstellen.")},
        {tr("Webcam"), u"videoWebcamTool"_s, VideoToolsPanel::Webcam, ActionIcon::Webcam, {}},
    };

    auto* toolsBar = findChild<QToolBar*>(u"toolsToolbar"_s);
    for (const Row& row : rows) {
        auto* action = new QAction(row.title, this);
        action->setObjectName(row.objectName);
        action->setCheckable(true);
        action->setProperty("videoToolSection", row.section);
        if (!row.help.isEmpty())
            action->setProperty("toolHelp", row.help);
        decorateAction(action, row.icon);
        if (m_toolGroup)
            m_toolGroup->addAction(action);
        if (toolsBar) {
            toolsBar->addAction(action);
            if (QWidget* button = toolsBar->widgetForAction(action))
                button->setObjectName(row.objectName + u"Button"_s);
        }
        action->setVisible(false);
        // Not an image command: refreshVideoToolActions alone decides its
        // state, also in the archive view.
        m_videoSectionActions.append(action);

        const int section = row.section;
        connect(action, &QAction::triggered, this, [this, section] {
            if (m_busy || !m_mode->videoMode() || m_mode->archiveMode() || !m_videoEditor) {
                refreshVideoToolActions();
                return;
            }
            m_videoEditor->showVideoToolSection(section);
            refreshProperties();
        });
    }
}

} // namespace glimmora
