#pragma once

// Projects and helpers shared by the timeline row tests.

#include "video/videofixtures.h"
#include "video/videotimeline.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QWheelEvent>
#include <QWidget>

namespace glimmora::test {

// Installs edited media tracks directly, as loading a project does: the
// kept segments follow the picture track.
inline void setEditedTracks(VideoTimeline& timeline, const QList<MediaTrack>& tracks, qint64 length,
                            double fps = 30.0)
{
    timeline.fps = fps;
    timeline.sourceDurationMs = length;
    timeline.recordingTracks = tracks;
    timeline.editedTracks = tracks;
    timeline.segments = segmentsForTracks(tracks, length);
    timeline.undoStack->clear();
    Q_EMIT timeline.changed();
}

inline MediaClip importedAt(const QString& id, qint64 start, qint64 end)
{
    return clip(id, start, 0, end - start, QStringLiteral("/media/") + id + QStringLiteral(".mp4"));
}

// A cut recording (A | B on the picture track), its sound C followed by an
// imported clip E, imported pictures I and J, and a switched-off track with
// imported D and recorded F. Pressing B moves B, C and F by 0 to 100 ms:
// E stops C 100 ms further on.
inline void dragProject(VideoTimeline& timeline)
{
    setEditedTracks(timeline,
                    {track(QStringLiteral("video-0"), MediaTrackKind::Video,
                           {clip(QStringLiteral("A"), 0, 0, 4000), clip(QStringLiteral("B"), 4000, 4000, 9680)}),
                     track(QStringLiteral("audio-0"), MediaTrackKind::Audio,
                           {clip(QStringLiteral("C"), 0, 0, 5000), importedAt(QStringLiteral("E"), 5100, 6000)}),
                     track(QStringLiteral("v1"), MediaTrackKind::Video,
                           {importedAt(QStringLiteral("I"), 4090, 4500), importedAt(QStringLiteral("J"), 9800, 9900)}),
                     track(QStringLiteral("off"), MediaTrackKind::Audio,
                           {importedAt(QStringLiteral("D"), 4110, 4200),
                            clip(QStringLiteral("F"), 6000, 0, 1000, QString(), 1)},
                           false)},
                    9680);
}

// The two palettes every row is looked at in.
inline QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xef, 0xf0, 0xf1));
    palette.setColor(QPalette::Base, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::AlternateBase, QColor(0xe3, 0xe5, 0xe7));
    palette.setColor(QPalette::Text, QColor(0x23, 0x26, 0x27));
    palette.setColor(QPalette::WindowText, QColor(0x23, 0x26, 0x27));
    palette.setColor(QPalette::ButtonText, QColor(0x23, 0x26, 0x27));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return palette;
}

inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x20, 0x23, 0x26));
    palette.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    palette.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return palette;
}

// Mouse input straight to a row, with the buttons and modifiers spelled out
// (a move carries the held buttons, so Alt can be held during a drag).
inline void sendMouse(QWidget* row, QEvent::Type type, QPointF position, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, position, row->mapToGlobal(position), button, buttons, modifiers);
    QApplication::sendEvent(row, &event);
}

inline void press(QWidget* row, QPointF position, Qt::KeyboardModifiers modifiers = {},
                  Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(row, QEvent::MouseButtonPress, position, button, button, modifiers);
}

inline void drag(QWidget* row, QPointF position, Qt::KeyboardModifiers modifiers = {})
{
    sendMouse(row, QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton, modifiers);
}

inline void hover(QWidget* row, QPointF position)
{
    sendMouse(row, QEvent::MouseMove, position, Qt::NoButton, Qt::NoButton);
}

inline void release(QWidget* row, QPointF position, Qt::KeyboardModifiers modifiers = {},
                    Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(row, QEvent::MouseButtonRelease, position, button, Qt::NoButton, modifiers);
}

inline void sendKey(QWidget* row, int key, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(row, &event);
}

inline void sendWheel(QWidget* row, QPoint angleDelta, QPoint pixelDelta = {})
{
    const QPointF position(200, 20);
    QWheelEvent event(position, row->mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(row, &event);
}

// The row as it paints itself, at a fixed width.
inline QImage rendered(QWidget* row, int width)
{
    row->resize(width, row->height());
    return row->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Close enough to `expected` on every channel (antialiasing and blending).
inline bool near(QColor actual, QColor expected, int tolerance = 6)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Saves a picture of a row for a person to look at, when
// GLIMMORA_CONTACT_SHEETS names a folder.
inline void keepPicture(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("GLIMMORA_CONTACT_SHEETS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace glimmora::test
