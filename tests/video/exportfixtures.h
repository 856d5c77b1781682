/*
 * Generates short test recordings with FFmpeg and reads them back through ffprobe into a
 * VideoMediaInfo. Both steps go through runTool, which looks the program up, gives it 60 seconds
 * and reports success only for a normal exit with code 0. A test calls makeRecording first and
 * then hands the same path to probe.
 */
#pragma once

// Small real media for the export tests, made with the installed FFmpeg.

#include "app/runtimetools.h"
#include "video/mediaprobe.h"
#include "video/videoproject.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace glimmora::test {

// Runs a tool found by the product's own lookup; true on exit code 0.
inline bool runTool(const QString& tool, const QStringList& arguments, QByteArray* output = nullptr)
{
    const QString program = findRuntimeTool(tool);
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    // The output is handed over before the exit code is judged, so a caller can receive text even
    // when the result is false.
    if (output)
        *output = process.readAllStandardOutput();
    else
        process.readAllStandardOutput();
    if (process.exitCode() != 0)
        qWarning().noquote() << QString::fromUtf8(process.readAllStandardError());
    return process.exitCode() == 0;
}

// A 320x240 recording of `seconds` at `fps` with a tone, no B-frames.
inline bool makeRecording(const QString& path, int seconds, int fps = 30, bool sound = true)
{
    // FFmpeg applies options to the next file named, so the inputs come first, the codec options
    // after them and the path last. For 2 seconds at 30 fps the source reads rate=30:duration=2.
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=320x240:rate=%1:duration=%2").arg(fps).arg(seconds)};
    if (sound)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds);
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("ultrafast") << QStringLiteral("-bf") << QStringLiteral("0")
              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (sound)
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac");
    arguments << path;
    return runTool(QStringLiteral("ffmpeg"), arguments);
}

inline bool probe(const QString& path, VideoMediaInfo* info, QString* error)
{
    QByteArray output;
    // On this path the parser never runs, so the error text has to be set here.
    if (!runTool(QStringLiteral("ffprobe"), videoProbeArguments(path), &output)) {
        *error = QStringLiteral("ffprobe failed");
        return false;
    }
    return parseVideoProbe(output, info, error);
}

} // namespace glimmora::test
