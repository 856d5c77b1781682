#pragma once

// Small tools of the tests that record for real: running a media tool,
// reading a child's lines, and measuring a recording's sound.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace glimmora::test {

// The standard output of a program that exited with 0, else nothing.
inline QByteArray runTool(const QString& program, const QStringList& arguments, int timeoutMs = 30000,
                          const QByteArray& input = {})
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

inline bool waitForLine(QProcess& process, QByteArray* line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine()) {
        if (timer.elapsed() > timeoutMs || !process.waitForReadyRead(int(timeoutMs - timer.elapsed())))
            return false;
    }
    *line = process.readLine().trimmed();
    return true;
}

// The peak level of a recording's first sound stream in dB; far below any
// sound when there is none.
inline double peakLevel(const QString& ffmpeg, const QString& path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, {"-nostats", "-i", path, "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"});
    process.waitForFinished(30000);
    const QString output = QString::fromUtf8(process.readAll());
    const qsizetype at = output.indexOf(QLatin1String("max_volume:"));
    return at < 0 ? -1000 : output.mid(at + 11).section(QLatin1Char(' '), 1, 1).toDouble();
}

} // namespace glimmora::test
