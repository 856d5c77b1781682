#pragma once

// Media and tool set-ups of the waveform tests: real files made with FFmpeg
// and stand-ins for FFmpeg on PATH.

#include "support/stubexecutable.h"
#include "support/testfiles.h"
#include "video/editor/videoaudiotrack.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace glimmora::test {

// How long a test waits for a child process to finish: generous, because
// other builds and tests share the machine.
constexpr int kProcessWaitMs = 30000;

// Runs the real FFmpeg quietly; true when it made its output.
inline bool makeMedia(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                             QStringLiteral("-nostdin")}
                     + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Puts a folder of stand-in programs first on PATH for as long as it lives.
class ToolFolder {
public:
    ToolFolder()
        : m_path(qgetenv("PATH"))
    {
        qputenv("PATH", QByteArray(QFile::encodeName(m_dir.path()) + ':' + m_path));
    }
    ~ToolFolder() { qputenv("PATH", m_path); }

    // An "ffmpeg" that runs `body` in sh.
    bool ffmpeg(const QByteArray& body) { return tool(QStringLiteral("ffmpeg"), body); }
    // Any stand-in program `name` that runs `body` in sh.
    bool tool(const QString& name, const QByteArray& body, bool executable = true)
    {
        return !writeStubExecutable(m_dir.path(), name, body, executable).isEmpty();
    }
    // PATH without any FFmpeg at all.
    void hideEverything()
    {
        QFile::remove(file(QStringLiteral("ffmpeg")));
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

// Analyses `path` on `row` and waits for the end: the failure message, an
// empty text after peaksReady, or "no end" when neither came.
inline QString analysisOutcome(VideoAudioTrack& row, const QString& path, qint64 durationMs, int stream = 0)
{
    QSignalSpy ready(&row, &VideoAudioTrack::peaksReady);
    QSignalSpy failed(&row, &VideoAudioTrack::analysisFailed);
    row.setMedia(path, durationMs, true, stream);
    if (!QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, kProcessWaitMs))
        return QStringLiteral("no end");
    return failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
}

} // namespace glimmora::test
