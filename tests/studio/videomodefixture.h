#pragma once

// A recording opened in the main window's embedded video editor, the way a
// user opens a file.

#include "studio/mainwindow.h"
#include "studio/mainwindow_video_p.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videoeditor.h"

#include <QSignalSpy>
#include <QString>
#include <QTest>

namespace glimmora::test {

// Opens `path` in `window` and waits until the video editor has read it
// and the window is in video mode.
inline bool openVideoIn(MainWindow& window, const QString& path)
{
    VideoEditor* editor = ensureVideoEditor(window);
    QSignalSpy opened(editor, &VideoEditor::videoOpened);
    window.loadImage(path, false);
    return QTest::qWaitFor([&] { return !opened.isEmpty() && !editor->loading(); }, kLoadWaitMs) && window.videoMode();
}

} // namespace glimmora::test
