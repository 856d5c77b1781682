#pragma once

// Recordings and frames for the playback tests: colour recordings encoded
// like the recorder's (H.264 with B-frames), synthetic decoded frames, and
// waits on the editor's player.

#include "video/editor/editorfixtures.h"
#include "video/editor/videoeditor_playback_p.h"

#include <QColor>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>

namespace glimmora::test {

// One colour per second of the recording, in order.
inline const QList<QColor>& secondColours()
{
    static const QList<QColor> colours{QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),
                                       QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255),
                                       QColor(255, 255, 255), QColor(128, 128, 128)};
    return colours;
}

// A recording of `seconds` s at 30 fps whose frames show one colour per
// second, encoded like the recorder does (libx264 with its B-frames, GOP
// 60), with a tone of 440 Hz except 880 Hz during [highFrom, highTo) s. With
// `webcam`, a second video stream of 160 x 120 tagged as the webcam whose
// frames show the same colours, and the recorder's comment.
inline QString makeColourRecording(const QString& path, int seconds, int highFrom = -1, int highTo = -1,
                                   bool webcam = false, QSize size = QSize(320, 240), bool secondAudio = false)
{
    QStringList args;
    QString screenChain;
    QString webcamChain;
    for (int i = 0; i < seconds; ++i) {
        const QColor colour = secondColours().at(i % secondColours().size());
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("color=c=%1:s=%2x%3:r=30:d=1").arg(colour.name()).arg(size.width()).arg(size.height());
        screenChain += QStringLiteral("[%1:v]").arg(i);
    }
    int input = seconds;
    QString filter = screenChain + QStringLiteral("concat=n=%1:v=1:a=0,format=yuv420p[v]").arg(seconds);
    if (webcam) {
        for (int i = 0; i < seconds; ++i) {
            const QColor colour = secondColours().at(i % secondColours().size());
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("color=c=%1:s=160x120:r=30:d=1").arg(colour.name());
            webcamChain += QStringLiteral("[%1:v]").arg(input++);
        }
        filter += QStringLiteral(";") + webcamChain + QStringLiteral("concat=n=%1:v=1:a=0,format=yuv420p[w]").arg(seconds);
    }
    const int tone = input++;
    QString expression = QStringLiteral("sin(2*PI*440*t)");
    if (highFrom >= 0)
        expression = QStringLiteral("if(between(t\\,%1\\,%2)\\,sin(2*PI*880*t)\\,sin(2*PI*440*t))")
                         .arg(highFrom)
                         .arg(highTo - 0.0001, 0, 'f', 4);
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("aevalsrc=0.5*%1:s=48000:d=%2").arg(expression).arg(seconds);
    int secondTone = -1;
    if (secondAudio) {
        secondTone = input++;
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=660:sample_rate=48000:duration=%1").arg(seconds);
    }
    args << QStringLiteral("-filter_complex") << filter << QStringLiteral("-map") << QStringLiteral("[v]");
    if (webcam)
        args << QStringLiteral("-map") << QStringLiteral("[w]");
    args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(tone);
    if (secondTone >= 0)
        args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(secondTone);
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
         << QStringLiteral("-crf") << QStringLiteral("20") << QStringLiteral("-g") << QStringLiteral("60")
         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("160k");
    if (webcam) {
        args << QStringLiteral("-metadata:s:v:1") << QStringLiteral("handler_name=Glimmora Webcam")
             << QStringLiteral("-metadata")
             << QStringLiteral("comment=Glimmora recording options {\"cursor\":true,\"webcam\":true,"
                               "\"systemAudio\":true,\"microphone\":false,\"clickHighlight\":true,"
                               "\"shortcutOverlay\":true}");
    }
    if (secondAudio)
        args << QStringLiteral("-metadata:s:a:0") << QStringLiteral("handler_name=Glimmora System Audio")
             << QStringLiteral("-metadata:s:a:1") << QStringLiteral("handler_name=Glimmora Microphone");
    args << QStringLiteral("-t") << QString::number(seconds) << path;
    return makeMedia(args) ? path : QString();
}

// A decoded frame of one colour with the given times.
inline QVideoFrame syntheticFrame(QSize size, qint64 startUs, qint64 endUs, QColor colour = Qt::red,
                                  QVideoFrame::RotationAngle rotation = QVideoFrame::Rotation0)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRX8888));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int y = 0; y < size.height(); ++y) {
            uchar* line = frame.bits(0) + y * frame.bytesPerLine(0);
            for (int x = 0; x < size.width(); ++x) {
                line[4 * x] = uchar(colour.blue());
                line[4 * x + 1] = uchar(colour.green());
                line[4 * x + 2] = uchar(colour.red());
                line[4 * x + 3] = 255;
            }
        }
        frame.unmap();
    }
    frame.setStartTime(startUs);
    frame.setEndTime(endUs);
    frame.setRotationAngle(rotation);
    return frame;
}

// The colour of `secondColours` nearest to a pixel, or -1 for none close.
inline int colourIndex(QColor pixel)
{
    const QList<QColor>& colours = secondColours();
    for (int i = 0; i < colours.size(); ++i) {
        const QColor& c = colours.at(i);
        if (std::abs(c.red() - pixel.red()) < 60 && std::abs(c.green() - pixel.green()) < 60
            && std::abs(c.blue() - pixel.blue()) < 60)
            return i;
    }
    return -1;
}

inline int shownSecond(const VideoEditor& editor)
{
    const QImage& image = VideoPlaybackProbe::frameImage(editor);
    if (image.isNull())
        return -1;
    return colourIndex(image.pixelColor(image.width() / 2, image.height() / 2));
}

// Waits until the editor shows a frame of its player.
inline bool waitFirstFrame(const VideoEditor& editor, int timeoutMs = kLoadWaitMs)
{
    return QTest::qWaitFor([&] { return VideoPlaybackProbe::hasFrame(editor); }, timeoutMs);
}

} // namespace glimmora::test
