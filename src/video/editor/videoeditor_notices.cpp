// The notice line, the painted transport icons and palette colours, the
// preferences the editor reads, and updateControls, the one place that
// decides what is enabled.

#include "app/wrappabletext.h"
#include "document/background.h"
#include "video/editor/timelinetext.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "app/settingskeys.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QAudioOutput>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QStatusBar>
#include <QToolButton>

#include <cmath>

namespace glimmora {

namespace {

// Gives the editor window its feedback: paints icons and colours from the palette, holds a single
// timed notice, and derives the state of the controls from the load, export and selection flags.
// Palette and style changes go through changeEvent to refreshAppearance, which paints the icons
// anew because their colour is fixed in the pixmap. updateControls works from current state alone,
// so it can follow any change. It uses the playback engine without a check, so the engine has to
// exist before the first call, while refreshAppearance returns early without one.
QIcon transportIcon(QStyle::StandardPixmap key, const QPalette& palette)
{
    QPixmap pixmap(72, 72);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The shapes use a 24 by 24 grid, which this scale maps onto the 72 pixels: the triangle's tip
    // at (18, 12) lands on (54, 36), and the 1.7 pen comes out about 5 pixels wide.
    painter.scale(3, 3);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::ButtonText);
    painter.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(ink);
    const QPolygonF triangle({QPointF(6, 5), QPointF(18, 12), QPointF(6, 19)});
    const QPolygonF speaker(
        {QPointF(3, 9), QPointF(7, 9), QPointF(12, 5), QPointF(12, 19), QPointF(7, 15), QPointF(3, 15)});
    switch (key) {
    case QStyle::SP_DriveFDIcon:
        // The brush still holds the solid ink set above; left on, it would fill the outline and
        // swallow the rectangles drawn inside it.
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(17, 3), QPointF(21, 7), QPointF(21, 21), QPointF(4, 21)}));
        painter.drawRect(QRectF(8, 3, 8, 6));
        painter.drawRect(QRectF(8, 14, 9, 7));
        break;
    case QStyle::SP_DialogSaveButton:
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        painter.drawPolyline(QPolygonF({QPointF(7, 7), QPointF(9, 4), QPointF(15, 4), QPointF(17, 7)}));
        painter.drawEllipse(QRectF(8, 9, 8, 8));
        break;
    case QStyle::SP_MediaVolume: {
        painter.drawPolygon(speaker);
        // The arcs are open curves, and a path drawn with a brush is filled as if it were closed,
        // so only the speaker may use the brush.
        painter.setBrush(Qt::NoBrush);
        QPainterPath arcs;
        arcs.moveTo(16, 8);
        arcs.cubicTo(19, 10, 19, 14, 16, 16);
        arcs.moveTo(19, 5);
        arcs.cubicTo(24, 9, 24, 15, 19, 19);
        painter.drawPath(arcs);
        break;
    }
    case QStyle::SP_MediaVolumeMuted:
        painter.drawPolygon(speaker);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(16, 9), QPointF(21, 15));
        painter.drawLine(QPointF(21, 9), QPointF(16, 15));
        break;
    case QStyle::SP_MediaPause:
        painter.drawRoundedRect(QRectF(6, 5, 4, 14), 1, 1);
        painter.drawRoundedRect(QRectF(14, 5, 4, 14), 1, 1);
        break;
    case QStyle::SP_MediaSkipBackward:
    case QStyle::SP_MediaSeekBackward:
    case QStyle::SP_MediaSkipForward:
    case QStyle::SP_MediaSeekForward: {
        // The backward icons are the forward ones mirrored: x becomes 24 - x, so the bar at 20 is
        // drawn at 4 and the triangle's tip moves from 18 to 6.
        if (key == QStyle::SP_MediaSkipBackward || key == QStyle::SP_MediaSeekBackward) {
            painter.translate(24, 0);
            painter.scale(-1, 1);
        }
        painter.drawPolygon(triangle);
        painter.drawLine(QPointF(20, 5), QPointF(20, 19));
        // The seek keys get a second bar behind the triangle, which tells the two boundary buttons
        // from plain previous and next.
        if (key == QStyle::SP_MediaSeekForward || key == QStyle::SP_MediaSeekBackward)
            painter.drawLine(QPointF(3, 5), QPointF(3, 19));
        break;
    }
    // SP_MediaPlay is drawn here, as is any key without a case of its own.
    default:
        painter.drawPolygon(triangle);
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

bool waveformPreference()
{
    // A settings backend that stores text, such as an INI file, hands a bool back as the string
    // "true", so both forms are accepted. Anything else, a stored number 1 included, counts as
    // off.
    const QVariant stored = QSettings().value(keys::videoAudioTrackVisible.name, false);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    return stored.toString() == QLatin1String("true");
}

QString frameRateText(double fps)
{
    // A rate within 1e-9 of a whole number loses its decimals: 30.0 gives "30", while 30000/1001
    // gives "29.97".
    const bool whole = std::abs(fps - std::round(fps)) < 1e-9;
    return QString::number(fps, 'f', whole ? 0 : 2);
}

int evenUp(int value)
{
    // The lowest bit is set for odd values only, so 1079 becomes 1080 and 1080 stays. An invalid
    // side of -1 becomes 0.
    return value + (value & 1);
}

} // namespace

QString sourceDetailsText(QSize displaySize, double fps, QSize canvasSize)
{
    return VideoEditor::tr("Original: %1 × %2 px · %3 Bilder/s\nMP4: %4 × %5 px")
        .arg(displaySize.width())
        .arg(displaySize.height())
        .arg(frameRateText(fps))
        .arg(evenUp(canvasSize.width()))
        .arg(evenUp(canvasSize.height()));
}

// --- the notice line ---------------------------------------------------------

void VideoEditor::setErrorNotice(const QString& text, NoticeKind kind)
{
    // A notice replaced by a different text is reported as cleared while its text is still at
    // hand. Showing the same text again emits nothing and just restarts the timer.
    if (m_noticeKind != None && m_noticeText != text)
        Q_EMIT errorNoticeCleared(m_noticeText);
    m_noticeKind = kind;
    m_noticeText = text;
    // A tool's output may hold a long run without spaces: it wraps within
    // the window instead of widening it.
    m_noticeLabel->setText(wrappableText(text));
    m_noticeLabel->show();
    m_noticeTimer.start(6000);
}

void VideoEditor::showError(const QString& text, NoticeKind kind)
{
    // The notice is in place before the signal goes out, so a listener to operationFailed already
    // finds the new state.
    setErrorNotice(text, kind);
    Q_EMIT operationFailed(text);
}

void VideoEditor::dismissErrorNotice()
{
    // A second call, or one with no notice showing, emits no signal.
    if (m_noticeKind == None)
        return;
    m_noticeKind = None;
    m_noticeTimer.stop();
    // The signal needs the text after the member is emptied. Label, timer and kind are reset
    // before it is sent, so a listener that raises a new notice does not have it wiped again.
    const QString text = std::exchange(m_noticeText, QString());
    m_noticeLabel->hide();
    m_noticeLabel->clear();
    Q_EMIT errorNoticeCleared(text);
}

// --- appearance ------------------------------------------------------------------

void VideoEditor::refreshAppearance()
{
    // changeEvent calls this for a palette or style event even when the canvas view or the engine
    // does not exist yet, and the code below uses both.
    if (!m_canvasView || !m_playback)
        return;
    const QPalette colors = palette();
    m_captureFrameAction->setIcon(transportIcon(QStyle::SP_DialogSaveButton, colors));
    m_saveToArchiveAction->setIcon(transportIcon(QStyle::SP_DriveFDIcon, colors));

    QPixmap wave(72, 72);
    wave.fill(Qt::transparent);
    {
        QPainter painter(&wave);
        painter.scale(3, 3);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.color(QPalette::ButtonText), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        const double heights[] = {2, 5, 8, 4, 9, 6, 2.5};
        // The bars stand at x = 3, 6 and so on up to 21 and reach equally far above and below y =
        // 12. The tallest, 9, spans 3 to 21 and so stays inside the grid. The loop bound has to
        // match the length of the array.
        for (int i = 0; i < 7; ++i) {
            const double x = 3 + 3 * i;
            painter.drawLine(QPointF(x, 12 - heights[i]), QPointF(x, 12 + heights[i]));
        }
    }
    m_audioTrackToggle->setIcon(QIcon(wave));

    const bool dark = colors.color(QPalette::Window).lightnessF() < 0.5;
    QColor canvasColor = colors.color(QPalette::AlternateBase);
    if (dark) {
        // The darkness test reads the palette's current colour group, this one the Active group.
        // Where the groups differ and Active is light, the window colour is kept; otherwise the
        // fixed dark tone is used.
        canvasColor = colors.color(QPalette::Active, QPalette::Window).lightness() > 127
            ? colors.color(QPalette::Window)
            : QColor(QStringLiteral("#11161e"));
    }
    m_canvasView->setBackgroundBrush(canvasColor);
    m_noticeLabel->setStyleSheet(dark ? QStringLiteral("QLabel { background: #582e24; color: #fff0e8; padding: 9px; "
                                                     "border-radius: 5px; }")
                                    : QStringLiteral("QLabel { background: #fff0e8; color: #803d20; padding: 9px; "
                                                     "border-radius: 5px; }"));

    // Play and mute picture the present state, which is why playingChanged and the mute button's
    // handler call this method too.
    const bool playing = m_playback->isPlaying();
    const bool muted = m_playback->audioOutput()->isMuted();
    const QList<QPair<const char*, QStyle::StandardPixmap>> icons{
        {"videoPreviousBoundary", QStyle::SP_MediaSeekBackward},
        {"videoNextBoundary", QStyle::SP_MediaSeekForward},
        {"videoPrevious", QStyle::SP_MediaSkipBackward},
        {"videoNext", QStyle::SP_MediaSkipForward},
        {"videoPlay", playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay},
        {"videoMute", muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume},
    };
    // Buttons are found by object name, and a name without a match is skipped, so these strings
    // must stay in step with the names given to the buttons.
    for (const auto& [name, key] : icons) {
        if (auto* button = findChild<QPushButton*>(QLatin1String(name)))
            button->setIcon(transportIcon(key, colors));
    }
    m_mainFilmstrip->update();
    m_overlayTrack->update();
}

void VideoEditor::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The style sheet set in refreshAppearance belongs to the notice label, so the StyleChange it
    // causes goes to the label and does not lead back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshAppearance();
}

void VideoEditor::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    queueFilmstripLayout();
}

void VideoEditor::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    queueFilmstripLayout();
}

// --- preferences -------------------------------------------------------------

void VideoEditor::applyPreferences()
{
    m_audioTrackVisible = waveformPreference();
    bool converted = false;
    const int height = QSettings().value(keys::videoTimelineHeight.name).toInt(&converted);
    // Zero stands for no usable preference: a missing or non-numeric value fails the conversion,
    // and 159 or 5001 fails the range, while 160 is kept.
    m_preferredTimelineHeight = converted && height >= 160 && height <= 5000 ? height : 0;
    updateAudioTrackVisibility();
    if (m_playback)
        m_playback->applyAudioOutputPreference();
}

// --- enabling ----------------------------------------------------------------------

void VideoEditor::updateControls()
{
    const bool editorReady = ready();
    // A ready editor is not enough to play: the engine must also have a file to play from.
    m_playButton->setEnabled(editorReady && !m_playback->playbackPath().isEmpty());
    m_toolsPanel->setEnabled(editorReady);
    m_toolsPanel->setPosition(m_playback->playheadMs());
    updateAudioTrackVisibility();

    // Without an open recording, or while its size is unset and therefore negative, the label
    // keeps its last text.
    if (videoOpen() && m_mediaInfo.displaySize.width() >= 0 && m_mediaInfo.displaySize.height() >= 0)
        m_sourceDetailsLabel->setText(sourceDetailsText(m_mediaInfo.displaySize, m_mediaInfo.fps, canvasSize()));

    m_splitAction->setEnabled(editorReady);
    // Opening depends on these flags alone and not on editorReady, so it does not need a ready
    // editor.
    const bool openable = !m_loading && !m_exportDialogOpen && !exportRunning();
    if (editorReady) {
        m_removeAction->setEnabled(!m_selectedClipIds.isEmpty() && !m_hostBusy);
        m_exportAction->setEnabled(true);
        refreshCaptureCommand(); // only while a frame of the playhead is shown
        m_undoAction->setEnabled(m_timeline.undoStack->canUndo());
        m_redoAction->setEnabled(m_timeline.undoStack->canRedo());
    } else {
        // The undo stack and the capture conditions are not consulted here; an editor that is not
        // ready switches these actions off outright.
        for (QAction* action : {m_removeAction, m_exportAction, m_captureFrameAction, m_undoAction, m_redoAction})
            action->setEnabled(false);
    }
    m_openAction->setEnabled(openable);

    // The casts give the braced list one element type, which could not be deduced from pointers to
    // different widget classes.
    for (QWidget* widget : {static_cast<QWidget*>(m_mainFilmstrip), static_cast<QWidget*>(m_overlayTrack),
                            static_cast<QWidget*>(m_zoomTrack), static_cast<QWidget*>(m_canvasView)})
        widget->setEnabled(editorReady);
    refreshOverlayFields();
    m_clipInField->setEnabled(editorReady);
    m_clipOutField->setEnabled(editorReady);
    m_exportProgress->setVisible(exportRunning());
    m_cancelExportButton->setVisible(exportRunning());
    // followPlayhead writes the same label during playback, so a change of format has to be made
    // in both places.
    m_timeLabel->setText(videoTimeText(m_playback->playheadMs(), true) + QStringLiteral(" / ")
                       + videoTimeText(m_timeline.durationMs(), true));
    if (m_loading)
        statusBar()->showMessage(tr("Video wird geprüft …"));
    if (!editorReady) {
        // A press or click begun while the editor was ready must not carry on once it is not. A
        // press left marked as held would also keep canDeleteSelectedContent refusing.
        m_pendingCanvasClick = false;
        m_canvasPressHeld = false;
        if (m_timelineGesturePending)
            endTimelineGesture();
    }
    refreshPlaybackHover();
    lockTimelineHandle();
}

// --- the size of the export ----------------------------------------------------------

QSize VideoEditor::canvasSize() const
{
    const QSize display = m_mediaInfo.displaySize;
    // An invalid size means there is no picture to measure. If the display size is 0 by 0,
    // updateControls still fills the details label, and evenUp turns this -1 into 0.
    if (!videoOpen() || display.width() < 1 || display.height() < 1)
        return QSize(-1, -1);
    const QSize canvas = backgroundLayout(display, m_timeline.presentation.background).canvasSize;
    // A background layout without a usable canvas falls back on the bare display size, so past the
    // first check the result is at least 1 by 1.
    return canvas.width() < 1 || canvas.height() < 1 ? display : canvas;
}

} // namespace glimmora
