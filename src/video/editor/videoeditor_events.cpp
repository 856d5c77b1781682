// The editor's application-wide event filter: Delete and Backspace for the
// whole editor window, drag gestures on the timeline rows, clearing the
// clip selection on a press on empty space, and the preview click that
// plays or pauses.

#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

namespace glimmora {

namespace {

// Looks at events before their targets do and turns some of them into editor-wide actions.
// eventFilter goes through keys, left presses, the end of a timeline gesture, layout upkeep and
// the preview in that order, and one event may concern several of these; only a delete key that is
// put to use is swallowed here. A gesture opens by setting m_timelineGesturePending and its target
// and closes through endTimelineGesture. On the preview, the press records what the release needs
// to recognise a click. The two helpers place a press by walking up the widget's parents.
bool isInputWidget(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w)
            || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)
            || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QComboBox*>(w))
            return true;
    }
    return false;
}

// isAncestorOf is false for the widget itself, so equality is tested separately. A null on either
// side gives false.
bool within(QWidget* widget, const QWidget* ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

bool VideoEditor::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* widget = qobject_cast<QWidget*>(watched);
    QWidget* viewport = m_canvasView ? m_canvasView->viewport() : nullptr;
    const QEvent::Type type = event->type();
    // Null for other event types, so the type has to be tested before mouse is used.
    const auto* mouse = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
        ? static_cast<QMouseEvent*>(event)
        : nullptr;
    const bool leftPress = type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton;

    // Keeps keys and presses in other windows, such as an open dialog, from acting on the
    // timeline.
    const bool inside = widget && isVisible() && widget->window() == window();

    if (inside && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyPress && key->key() == Qt::Key_Escape && m_timelineGesturePending) {
            const QPointer<QWidget> target = m_timelineGestureTarget;
            // Deferred so that the pressed key reaches its widget first. The target is compared
            // again because a gesture on another widget may have begun by then, and that one must
            // go on.
            QTimer::singleShot(0, this, [this, target] {
                if (m_timelineGesturePending && m_timelineGestureTarget == target)
                    endTimelineGesture();
            });
        }
        const bool deleteKey = key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
        // The keypad flag is masked out, so Delete on the number pad counts, while Ctrl+Backspace
        // does not.
        if (deleteKey && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && canDeleteSelectedContent()) {
            // Accepting the override claims the key: Qt then delivers it as a KeyPress, handled
            // below, instead of triggering a shortcut.
            if (type == QEvent::ShortcutOverride) {
                key->accept();
                return true;
            }
            if (deleteSelectedContent()) {
                key->accept();
                return true;
            }
        }
    }

    if (inside && leftPress) {
        const bool row = within(widget, m_mainFilmstrip) || widget->property("mediaTrackId").isValid();
        const bool lane = widget == m_zoomTrack || widget == m_overlayTrack;
        if (row && !busy()) {
            finishPresentationGesture();
            m_timelineGesturePending = true;
            m_timelineGestureTarget = widget;
            m_canvasView->setTool(EditorView::Tool::select);
            m_canvasView->selectAnnotation(QString());
            m_toolsPanel->selectZoom(QString());
            showVideoToolSection(-1);
        } else {
            // A press on the zoom or overlay lane opens a gesture too, but leaves the tool and the
            // selection alone.
            if (lane && !busy()) {
                finishPresentationGesture();
                m_timelineGesturePending = true;
                m_timelineGestureTarget = widget;
            }
            // A press that a control let pass on reaches its parents too:
            // judge it by the innermost widget under the pointer.
            QWidget* pressed = widget->childAt(mouse->position().toPoint());
            if (!pressed)
                pressed = widget;
            if (!row && !lane && !within(pressed, m_sidebar) && !isInputWidget(pressed) && !busy()) {
                // The focus moves while the clip is still selected, so a sidebar field gets its
                // focus-out before the selection goes.
                if (within(QApplication::focusWidget(), m_sidebar))
                    m_canvasView->setFocus(Qt::MouseFocusReason);
                clearMediaSelection();
            }
        }
    }

    if (m_timelineGesturePending) {
        // This needs no test of the widget: a left release ends the gesture wherever the pointer
        // is by then.
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            // The gesture may end without a release. An event on the target or on one of its
            // parents counts, since hiding or disabling a parent takes the target with it; an
            // EnabledChange that leaves the target enabled does not.
            endTimelineGesture();
        } else if (widget && m_timelineGestureTarget && within(m_timelineGestureTarget, widget)) {
            const bool ends = type == QEvent::Hide || type == QEvent::UngrabMouse
                || (type == QEvent::EnabledChange && !m_timelineGestureTarget->isEnabled())
                || (type == QEvent::WindowDeactivate && inside);
            if (ends) {
                // The flag is tested again because a release may end the gesture before the timer
                // fires.
                QTimer::singleShot(0, this, [this] {
                    if (m_timelineGesturePending)
                        endTimelineGesture();
                });
            }
        } else if (inside && type == QEvent::WindowDeactivate) {
            QTimer::singleShot(0, this, [this] {
                if (m_timelineGesturePending)
                    endTimelineGesture();
            });
        }
    }

    if (m_timelineScroll && watched == m_timelineScroll->viewport() && (type == QEvent::Show || type == QEvent::Resize))
        queueFilmstripLayout();
    // The filter sees the request before the layout has acted on it; the timer waits for the new
    // geometry.
    if (watched == m_timelineContents && (type == QEvent::LayoutRequest || type == QEvent::Resize))
        QTimer::singleShot(0, this, [this] { syncPinnedFilmstrip(); });

    if (watched == viewport) {
        switch (type) {
        case QEvent::MouseButtonPress:
            m_pendingCanvasClick = leftPress && plainVideoAt(mouse->position().toPoint());
            // Has to be read before pause() below, or each click would look like one on a paused
            // preview and start playback.
            m_pressWasPlaying = m_playback->isPlaying();
            m_pressGeneration = m_loadGeneration;
            m_pressPos = mouse->position().toPoint();
            m_canvasPressHeld = leftPress && !m_canvasView->colorPickActive();
            pause();
            refreshPlaybackHover();
            break;
        case QEvent::MouseButtonRelease: {
            // The distance is the sum of both axes: with a drag distance of 10, moving 6 right and
            // 5 down gives 11 and is no click.
            const bool click = m_pendingCanvasClick && mouse->button() == Qt::LeftButton
                && (mouse->position().toPoint() - m_pressPos).manhattanLength() <= QApplication::startDragDistance();
            m_pendingCanvasClick = false;
            m_canvasPressHeld = false;
            if (click) {
                // A click on plain video starts a paused preview; its press
                // already paused a playing one.
                QTimer::singleShot(0, this, [this, wasPlaying = m_pressWasPlaying, generation = m_pressGeneration] {
                    // By now the canvas has handled the release. If it selected something, or
                    // another recording was loaded meanwhile, the click must not start playback.
                    if (m_loadGeneration != generation || busy() || m_currentTool != EditorView::Tool::select
                        || !m_canvasView->selectedId().isEmpty())
                        return;
                    if (!wasPlaying)
                        togglePlayback();
                    refreshPlaybackHover();
                });
            }
            refreshPlaybackHover();
            break;
        }
        case QEvent::MouseMove:
        case QEvent::Enter:
            m_pointerInCanvas = true;
            m_hoverPos = type == QEvent::Enter ? viewport->mapFromGlobal(QCursor::pos())
                                             : static_cast<QMouseEvent*>(event)->position().toPoint();
            // Once the pointer has gone too far the click is lost, even if it returns to where it
            // was pressed.
            if (m_pendingCanvasClick && (m_hoverPos - m_pressPos).manhattanLength() > QApplication::startDragDistance())
                m_pendingCanvasClick = false;
            refreshPlaybackHover();
            break;
        case QEvent::Leave:
            m_pointerInCanvas = false;
            refreshPlaybackHover();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace glimmora
