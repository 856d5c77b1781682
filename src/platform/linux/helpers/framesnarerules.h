#pragma once

// framesnare's pure decisions: which command lines it accepts, whom it
// serves, which windows its frame stream may show and where a window image
// goes in a frame. Kept free of I/O so that each rule can be checked alone.

#include "platform/linux/capturehelperprotocol.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace glimmora::framesnare {

inline QString captureSwitch() { return QStringLiteral("--capture-v1"); }
inline QString streamSwitch() { return QStringLiteral("--blackbox-v1"); }
inline QString areaSwitch() { return QStringLiteral("--area-v1"); }
inline QString screencastSwitch() { return QStringLiteral("--screencast-v1"); }

// Capture: one image for glimmora. Stream: frames of the active window for
// the replay helper. Area: frames of a screen area for the screen recorder.
// Screencast: the same frames from the compositor's screen cast, with the
// pointer's positions beside them.
enum class Mode { Capture, Stream, Area, Screencast };

// Capture mode: the program path, "--capture-v1" and "workspace" or a
// canonical window id.
inline bool isValidCaptureCommandLine(const QStringList& arguments)
{
    return arguments.size() == 3 && arguments.at(1) == captureSwitch()
        && (arguments.at(2) == QLatin1String("workspace")
            || capturehelper::isCanonicalWindowId(arguments.at(2)));
}

struct StreamArguments
{
    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
    bool includeCursor = false;
    qint64 excludedPid = 0;
};

// Frame-stream mode: the program path, "--blackbox-v1", width, height,
// frames per second, cursor ("0" or "1") and the excluded process id.
inline std::optional<StreamArguments> parseStreamArguments(const QStringList& arguments)
{
    if (arguments.size() != 7)
        return std::nullopt;
    const auto number = [&arguments](int index) {
        bool ok = false;
        const int value = arguments.at(index).toInt(&ok, 10);
        return ok ? value : 0;
    };
    bool pidOk = false;
    qint64 pid = arguments.at(6).toLongLong(&pidOk, 10);
    if (!pidOk)
        pid = 0;
    StreamArguments parsed;
    parsed.width = number(2);
    parsed.height = number(3);
    parsed.framesPerSecond = number(4);
    parsed.excludedPid = pid;
    const QString& cursor = arguments.at(5);
    if (pid <= 0 || parsed.width < 2 || parsed.width > 8192 || parsed.height < 2 || parsed.height > 8192
        || qint64(parsed.width) * parsed.height > 32000000 || parsed.framesPerSecond < 1
        || parsed.framesPerSecond > 60 || (cursor != QLatin1String("0") && cursor != QLatin1String("1")))
        return std::nullopt;
    parsed.includeCursor = cursor == QLatin1String("1");
    return parsed;
}

struct AreaArguments
{
    QRect area;      // logical workspace coordinates
    QSize frameSize; // the frames written, in pixels
    int framesPerSecond = 0;
    bool includeCursor = false;
    // Where the pointer's positions go as text lines, or -1 for none; with
    // one the pointer is left out of the frames.
    int pointerFd = -1;
};

// Area-stream and screencast modes: the program path, "--area-v1" or
// "--screencast-v1", the area's x, y, width and height, the frame width and
// height, frames per second, cursor ("0" or "1") and, optionally, the
// descriptor for the pointer's positions ("-" for none, else one above
// standard error that the caller opened for writing).
inline std::optional<AreaArguments> parseAreaArguments(const QStringList& arguments)
{
    if (arguments.size() != 10 && arguments.size() != 11)
        return std::nullopt;
    int values[7] = {};
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        values[i] = arguments.at(i + 2).toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    const QString& cursor = arguments.at(9);
    AreaArguments parsed;
    parsed.area = QRect(values[0], values[1], values[2], values[3]);
    parsed.frameSize = QSize(values[4], values[5]);
    parsed.framesPerSecond = values[6];
    const auto sideOk = [](int side) { return side >= 2 && side <= 8192; };
    if (parsed.area.x() < 0 || parsed.area.y() < 0 || !sideOk(parsed.area.width()) || !sideOk(parsed.area.height())
        || qint64(parsed.area.x()) + parsed.area.width() > 65536 || qint64(parsed.area.y()) + parsed.area.height() > 65536
        || !sideOk(parsed.frameSize.width()) || !sideOk(parsed.frameSize.height())
        || qint64(parsed.frameSize.width()) * parsed.frameSize.height() > 32000000 || parsed.framesPerSecond < 1
        || parsed.framesPerSecond > 60 || (cursor != QLatin1String("0") && cursor != QLatin1String("1")))
        return std::nullopt;
    parsed.includeCursor = cursor == QLatin1String("1");
    const QString pointer = arguments.value(10, QStringLiteral("-"));
    if (pointer != QLatin1String("-")) {
        bool ok = false;
        parsed.pointerFd = pointer.toInt(&ok, 10);
        if (!ok || parsed.pointerFd < 3 || parsed.pointerFd > 1023 || !pointer.at(0).isDigit())
            return std::nullopt;
    }
    return parsed;
}

// One line for the pointer descriptor: the wall-clock time `wallClockNs`
// (nanoseconds since the epoch) in seconds, the pointer's logical `position`
// in frame pixels, and whether it is on the area (never when the compositor
// says it is not `shown` there).
inline QByteArray pointerLine(qint64 wallClockNs, const QPointF& position, const AreaArguments& arguments,
                              bool shown = true)
{
    const QRect& area = arguments.area;
    const double x = (position.x() - area.x()) * arguments.frameSize.width() / area.width();
    const double y = (position.y() - area.y()) * arguments.frameSize.height() / area.height();
    const bool onArea =
        shown && x >= 0 && y >= 0 && x < arguments.frameSize.width() && y < arguments.frameSize.height();
    return QByteArray::number(wallClockNs / 1000000000LL) + '.'
        + QByteArray::number(wallClockNs % 1000000000LL / 1000).rightJustified(6, '0') + ' '
        + QByteArray::number(x, 'f', 2) + ' ' + QByteArray::number(y, 'f', 2) + (onArea ? " 1\n" : " 0\n");
}

// One process above the helper: its executable (the target of
// /proc/<pid>/exe) and its command line.
struct Ancestor
{
    QString executable;
    QStringList arguments;
};

// Whom the helper serves. A build-tree helper serves anyone: the compositor
// does not authorise it, so it hands on no right. The installed helper holds
// the compositor's grant and serves only the installed glimmora: captures
// for glimmora as its direct parent, the frame stream for exactly the chain
// glimmora → the installed replay helper script (run by `interpreter`, the
// executable "/usr/bin/python3" resolves to) → the helper, and the area
// stream and the screen cast for the same chain through the installed screen
// recording script. Any other program
// glimmora starts (an application opened with a file, a browser, FFmpeg,
// tesseract) and whatever those start are refused. `ancestors` are the
// parent, its parent and so on.
inline bool callerAllowed(bool installedHelper, Mode mode, const QList<Ancestor>& ancestors,
                          const QString& interpreter)
{
    if (!installedHelper)
        return true;
    if (mode == Mode::Capture)
        return !ancestors.isEmpty() && ancestors.constFirst().executable == capturehelper::installedProgramPath();
    if (ancestors.size() < 2 || interpreter.isEmpty())
        return false;
    const Ancestor& script = ancestors.at(0);
    // The script itself is the interpreter's first argument: no option before
    // it can run other code in its place.
    const QString expected = mode == Mode::Stream ? capturehelper::installedReplayHelperPath()
                                                  : capturehelper::installedRecorderHelperPath();
    return script.executable == interpreter && script.arguments.size() >= 2 && script.arguments.at(1) == expected
        && ancestors.at(1).executable == capturehelper::installedProgramPath();
}

// The parent's process id in the text of /proc/<pid>/stat, "pid (comm)
// state ppid ...", where the command may hold spaces and brackets; 0 when
// the text does not have that shape.
inline qint64 parentPidFromStat(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 > stat.size())
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    bool ok = false;
    const qint64 parent = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
    return ok && parent >= 0 ? parent : 0;
}

// What the compositor tells about the active window.
struct WindowInfo
{
    int type = -1;
    qint64 pid = 0;
    QString desktopFile;
    QString resourceClass;
    bool minimized = false;
    bool excludeFromCapture = false;

    static WindowInfo fromMap(const QVariantMap& map)
    {
        WindowInfo info;
        info.type = map.value(QStringLiteral("type"), -1).toInt();
        info.pid = map.value(QStringLiteral("pid"), 0).toLongLong();
        info.desktopFile = map.value(QStringLiteral("desktopFile")).toString();
        info.resourceClass = map.value(QStringLiteral("resourceClass")).toString();
        info.minimized = map.value(QStringLiteral("minimized"), false).toBool();
        info.excludeFromCapture = map.value(QStringLiteral("excludeFromCapture"), false).toBool();
        return info;
    }
};

// Whether the frame stream may show this window. It never shows the excluded
// process, glimmora itself, the lock screen, panels, menus and other windows
// that are not normal windows or dialogs, nor minimised or capture-excluded
// windows, nor a window it cannot attribute to anyone.
inline bool windowMayBeShown(const WindowInfo& window, qint64 excludedPid)
{
    if (window.pid >= 1 && window.pid == excludedPid)
        return false;
    if (window.pid < 1 && window.desktopFile.isEmpty() && window.resourceClass.isEmpty())
        return false;
    if (window.resourceClass.compare(QLatin1String("glimmora"), Qt::CaseInsensitive) == 0)
        return false;
    if (window.desktopFile == QLatin1String("com.glimmora.Glimmora") || window.desktopFile == QLatin1String("glimmora"))
        return false;
    if (window.resourceClass == QLatin1String("kscreenlocker_greet"))
        return false;
    if (window.type != 0 && window.type != 5) // normal and dialog windows
        return false;
    return !window.minimized && !window.excludeFromCapture;
}

// Where a window image goes in a frame: shrunk to fit with its aspect ratio
// kept (never enlarged), then centred.
inline QRect fittedFrameRect(const QSize& window, const QSize& frame)
{
    QSize fitted = window;
    if (window.width() > frame.width() || window.height() > frame.height())
        fitted = window.scaled(frame, Qt::KeepAspectRatio);
    return QRect((frame.width() - fitted.width()) / 2, (frame.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

} // namespace glimmora::framesnare
