#pragma once

// Hiding windows at a moment their Wayland surface awaits no frame from the
// compositor.
//
// Qt 6.4's Wayland client destroys a window's outstanding frame callback on
// the GUI thread as the window hides, while its own frame thread may be
// handling the compositor's answer to that very callback; the callback is
// then destroyed twice and libwayland aborts the program (or the window is
// destroyed while that thread still holds its lock). A capture start hides
// windows right after the click that started it was painted, and the
// selection closes its surfaces right after the last drag or click was
// painted, which is when such a callback is outstanding. Qt delivers a
// window's update request on the GUI thread once the callback was answered,
// before the repaint that asks for the next one: the window is hidden there,
// in place of that repaint. A window whose update request does not come
// (the compositor shows it nowhere and answers nothing) is hidden after a
// short bound. On other platforms the windows are hidden at once.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

namespace glimmora {

class BetweenFramesHider final : public QObject
{
    Q_OBJECT

public:
    // Hides the visible ones of `windows`; `hidden` runs once all are
    // hidden. Returns the hider while some still wait for their moment
    // (destroying it leaves those as they are, and `hidden` then never
    // runs), or null when all were hidden at once and `hidden` has run.
    static BetweenFramesHider* hide(const QList<QWidget*>& windows, QObject* parent, std::function<void()> hidden);

    ~BetweenFramesHider() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BetweenFramesHider(std::function<void()> hidden, QObject* parent);

    void hideNow(QWidget* window);
    void finishIfDone();

    QList<QPointer<QWidget>> m_waiting;
    std::function<void()> m_hidden;
    QTimer m_bound;
};

} // namespace glimmora
