#pragma once

// Internals of the replay recording service that tests reach: how its
// helper is run and how long each wait may take, and its pure rules.

#include "capture/videorecording.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>

#include <functional>

namespace glimmora {

struct GamingRecordingSetup
{
    QString interpreter = QStringLiteral("/usr/bin/python3");
    QString script;                  // empty: the installed helper
    QString windowWorker;            // empty: framesnare beside the program (or the installed one)
    bool requireWaylandSession = true;
    int probeTimeoutMs = 10000;
    int prepareTimeoutMs = 300000;   // layout, recorder start and its preparation
    int startTimeoutMs = 20000;
    int stopTimeoutMs = 35000;
    int savingStopTimeoutMs = 660000; // while clips are still being written
    int cancelTimeoutMs = 5000;
    int exitTimeoutMs = 3000;        // from the final outcome to the recorder's exit
    int killGraceMs = 1500;          // from terminate to kill after a time-out
    // Called right after the recorder was asked to start, while it is still
    // starting; tests issue commands there.
    std::function<void()> recorderStarting;
};

namespace detail {

// The monitor list sent to the recorder: per output its logical rectangle
// and native pixel size. Empty when any output breaks a rule, or there are
// none or more than 64.
QJsonArray gamingMonitorList(const QJsonArray& outputs);

// The size of the video the recorder must announce for a source of
// `source` pixels; invalid for a maximum height other than 0, 720 or 1080.
QSize expectedGamingVideoSize(const QSize& source, int maxVideoHeight);

// An outcome of a session or a clip.
VideoRecordingOutcome gamingOutcome(qint32 status, CaptureErrorCode code, const QString& message = {});

// The capabilities named by the probe's answer.
VideoRecordingCapabilities parseGamingCapabilities(const QJsonObject& answer);

} // namespace detail
} // namespace glimmora
