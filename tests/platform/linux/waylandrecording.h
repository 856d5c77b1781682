#pragma once

// The screen recording helper in a Wayland session as the service speaks to
// it, for the tests that record a headless KWin for real.

#include "mediachecks.h"
#include "support/builddirectory.h"
#include "support/kwincompositor.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <initializer_list>

namespace glimmora::test::waylandrecording {

inline const QSize outputSize(640, 480);
constexpr int fps = 30;

inline QString helperScript()
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QStringLiteral("/src/platform/linux/helpers/reelwell.py");
}

inline QString framesnare()
{
    return glimmora::test::buildDirectory() + QStringLiteral("/src/platform/linux/helpers/framesnare");
}

inline QJsonObject prepareCommand(const QRect& region, const QString& target)
{
    return {{"command", "prepare"}, {"cursor", false}, {"editableCursor", true}, {"clickHighlight", false},
            {"shortcutOverlay", false}, {"webcam", false}, {"systemAudio", false}, {"microphone", false},
            {"region", QJsonArray{region.x(), region.y(), region.width(), region.height()}},
            {"outputSize", QJsonArray{region.width(), region.height()}}, {"outputPath", target}, {"fps", fps},
            {"areaWorker", framesnare()}};
}

// One --record run of the helper as a client of the compositor.
class Recorder
{
public:
    explicit Recorder(const KWinCompositor& kwin)
    {
        m_process.setProcessEnvironment(kwin.clientEnvironment());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/python3"), {helperScript(), QStringLiteral("--record")});
    }
    ~Recorder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    void send(const QJsonObject& command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    void send(const char* name) { send(QJsonObject{{"command", name}}); }
    // What the helper sees when the program that speaks to it goes away:
    // the end of its commands, or the signal the program's death sends.
    void closeInput() { m_process.closeWriteChannel(); }
    void terminate() { m_process.terminate(); }
    bool ended(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }

    // The next event line, or an empty object after `timeoutMs`.
    QJsonObject next(int timeoutMs = 20000)
    {
        QByteArray line;
        if (!waitForLine(m_process, &line, timeoutMs))
            return {};
        return QJsonDocument::fromJson(line).object();
    }

private:
    QProcess m_process;
};

// Probe of the helper in the compositor's session.
inline QJsonObject probe(const KWinCompositor& kwin)
{
    QProcess process;
    process.setProcessEnvironment(kwin.clientEnvironment());
    process.start(QStringLiteral("/usr/bin/python3"), {helperScript(), QStringLiteral("--probe")});
    if (!process.waitForFinished(20000))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The frame of `video` at `seconds`, decoded by FFmpeg.
inline QImage frameAt(const QString& video, double seconds)
{
    const QByteArray png = runTool(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", video, "-frames:v",
                                    "1", "-f", "image2pipe", "-c:v", "png", "-"});
    return QImage::fromData(png, "PNG");
}

inline QStringList leftovers(const QString& directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden);
}

// Records the whole output for 2 s and checks that `target` holds it: H.264
// at its size, 30 fps, and the moving pattern's bar moving right.
inline void recordMovingPattern(const KWinCompositor& kwin, const QString& target)
{
    Recorder recorder(kwin);
    recorder.send(prepareCommand(QRect(QPoint(0, 0), outputSize), target));
    QCOMPARE(recorder.next().value("event").toString(), QString("prepared"));
    recorder.send("start");
    QCOMPARE(recorder.next().value("event").toString(), QString("file-created"));
    QCOMPARE(recorder.next().value("event").toString(), QString("recording"));
    QTest::qWait(2000);
    recorder.send("stop");
    const QJsonObject completed = recorder.next(40000);
    QCOMPARE(completed.value("event").toString(), QString("completed"));
    QCOMPARE(completed.value("filePath").toString(), target);
    // Without an editable pointer there is no sidecar.
    QCOMPARE(completed.value("cursorDataPath").toString(), QString());
    QCOMPARE(leftovers(QFileInfo(target).path()), QStringList{QFileInfo(target).fileName()});

    const QJsonObject streams = QJsonDocument::fromJson(
        runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,r_frame_rate:format=duration", "-of", "json", target}))
                                    .object();
    const QJsonObject stream = streams.value("streams").toArray().at(0).toObject();
    QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
    QCOMPARE(stream.value("width").toInt(), outputSize.width());
    QCOMPARE(stream.value("height").toInt(), outputSize.height());
    QCOMPARE(stream.value("r_frame_rate").toString(), QString("30/1"));
    const double duration = streams.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(duration > 1.2 && duration < 4.0, qPrintable(QString::number(duration)));

    // The pattern, not a black screen, and its bar moving right. Frames
    // are timed by their arrival, which a busy machine delays unevenly:
    // the distance is checked loosely (240 pixels are due).
    // The bar wraps at the right edge; a frame that shows it split there
    // has no left edge to find, so a neighbouring moment is taken.
    const int row = outputSize.height() / 4;
    const auto barAtOneOf = [&target, row](std::initializer_list<double> moments, QImage* frame) {
        for (const double at : moments) {
            *frame = frameAt(target, at);
            if (frame->isNull())
                return -2;
            const int left = movingBarLeft(*frame, row);
            if (left >= 0)
                return left;
        }
        return -1;
    };
    QImage early;
    QImage later;
    const int first = barAtOneOf({0.2, 0.35, 0.05}, &early);
    const int second = barAtOneOf({1.4, 1.1, 1.7}, &later);
    QVERIFY2(first >= 0 && second >= 0, qPrintable(QStringLiteral("bar at %1 and %2").arg(first).arg(second)));
    const int moved = (second - first + outputSize.width()) % outputSize.width();
    QVERIFY2(moved > 40 && moved < 440, qPrintable(QStringLiteral("moved %1 pixels").arg(moved)));
    const int away = (second + outputSize.width() / 2) % outputSize.width();
    const int awayRow = away < outputSize.width() / 2 ? row : outputSize.height() * 3 / 4;
    QVERIFY(nearRecordedColour(later.pixel(away, awayRow), patternColor(away, awayRow, outputSize)));
}

} // namespace glimmora::test::waylandrecording
