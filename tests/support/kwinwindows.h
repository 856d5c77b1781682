#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace glimmora::test {

// One window as KWin itself sees it, read by a script of the test's own.
struct KWinWindow
{
    QString caption;
    qint64 pid = 0;
    QRect frame;
    bool keepAbove = false;
    bool skipTaskbar = false;
    bool skipPager = false;
    bool skipSwitcher = false;
    bool onAllDesktops = false;
    bool fullScreen = false;
    bool active = false;
    bool dock = false;
    bool normal = false;
    // KWin's layer (desktop 0, below 1, normal 2, dock 3, above 4, ...,
    // active full screen 6), -1 where KWin does not say.
    int layer = -1;
    // Place in KWin's stacking order, 0 at the bottom.
    int stacking = -1;
    // Whether KWin leaves the window out of its screenshots and casts;
    // unset where KWin has no such setting (KWin 5).
    std::optional<bool> excludeFromCapture;
};

// Every window KWin manages now, bottom of the stacking order first; empty
// with the reason in `error` when KWin does not answer within `timeoutMs`.
QList<KWinWindow> kwinWindows(QString* error = nullptr, int timeoutMs = 10000);

// What KWin shows right now, taken through its screenshot interface at the
// outputs' own resolution (device pixels); null when KWin refuses.
QImage grabWorkspace(QString* error = nullptr);

// Loads an empty script that stays: KWin 5.27 numbers scripts by their
// count, so after a script below others went, the next one loaded would get
// the number of one still loaded (and its run would reach that one); the
// spacer moves the count past it.
bool loadKWinSpacer();

// The windows of `list` whose caption starts with `prefix`.
QList<KWinWindow> windowsTitled(const QList<KWinWindow>& list, const QString& prefix);

// The first window KWin lists for process `pid` now; a default entry when
// there is none.
KWinWindow kwinWindowOfProcess(qint64 pid);

} // namespace glimmora::test
