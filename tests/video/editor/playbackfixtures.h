#pragma once

// Recordings and frames for the playback tests: colour recordings encoded
// like the recorder's (H.264 with B-frames), synthetic decoded frames, and
// waits on the editor's player.

#include "video/editor/editorfixtures.h"
#include "video/editor/videoplaybackengine_p.h"

#include <QColor>
#include <QFile>
#include <QtEndian>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>
#include <utility>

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

// How damageVideoSample() breaks a sample of an MP4's first video track.
enum class VideoSampleDamage {
    // The sample claims 64 MiB in the sample size table. GStreamer's
    // demuxer refuses it with an error when playback reaches it, which ends
    // the player's pipeline mid-play; Qt's FFmpeg back end reads what there
    // is, the decoder hides the damage, and playing goes on.
    Refused,
    // The chunk that holds the sample lies past the end of the file, as if
    // the data broke off there: both back ends end the stream at it,
    // without an error. A seek past it plays on.
    BrokenOff,
};

// Damages sample `sample` of the first video track of an MP4; the file
// still probes and loads.
inline bool damageVideoSample(const QString& path, int sample, VideoSampleDamage damage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    const auto word = [&data](qsizetype at) { return qFromBigEndian<quint32>(data.constData() + at); };
    // The child boxes of [start, end) of one type, as (content start, end).
    const auto children = [&](qsizetype start, qsizetype end, const char* type) {
        QList<std::pair<qsizetype, qsizetype>> found;
        for (qsizetype at = start; at + 8 <= end;) {
            qsizetype size = word(at);
            qsizetype header = 8;
            if (size == 1 && at + 16 <= end) {
                size = qsizetype(qFromBigEndian<quint64>(data.constData() + at + 8));
                header = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < header || at + size > end)
                break;
            if (std::memcmp(data.constData() + at + 4, type, 4) == 0)
                found.append({at + header, at + size});
            at += size;
        }
        return found;
    };
    const auto only = [&](std::pair<qsizetype, qsizetype> box, const char* type) {
        const auto found = children(box.first, box.second, type);
        return found.isEmpty() ? std::pair<qsizetype, qsizetype>{-1, -1} : found.first();
    };
    // The chunk (counted from 1) that holds the sample, from the
    // sample-to-chunk table; 0 where there is none.
    const auto chunkOf = [&](std::pair<qsizetype, qsizetype> stsc, quint32 chunks) -> quint32 {
        if (stsc.first < 0 || stsc.first + 8 > stsc.second)
            return 0;
        const quint32 entries = word(stsc.first + 4);
        if (stsc.first + 8 + 12 * qsizetype(entries) > stsc.second)
            return 0;
        qint64 first = 0; // the first sample of the entry's first chunk
        for (quint32 e = 0; e < entries; ++e) {
            const quint32 firstChunk = word(stsc.first + 8 + 12 * e);
            const quint32 perChunk = word(stsc.first + 12 + 12 * e);
            const quint32 nextChunk = e + 1 < entries ? word(stsc.first + 8 + 12 * (e + 1)) : chunks + 1;
            if (firstChunk < 1 || nextChunk <= firstChunk || perChunk < 1)
                return 0;
            const qint64 samples = qint64(nextChunk - firstChunk) * perChunk;
            if (sample < first + samples)
                return firstChunk + quint32((sample - first) / perChunk);
            first += samples;
        }
        return 0;
    };
    for (const auto& moov : children(0, data.size(), "moov")) {
        for (const auto& trak : children(moov.first, moov.second, "trak")) {
            const auto mdia = only(trak, "mdia");
            const auto hdlr = mdia.first < 0 ? mdia : only(mdia, "hdlr");
            if (hdlr.first < 0 || hdlr.first + 12 > hdlr.second
                || std::memcmp(data.constData() + hdlr.first + 8, "vide", 4) != 0)
                continue;
            const auto stbl = only(only(mdia, "minf"), "stbl");
            const auto stsz = only(stbl, "stsz");
            if (stsz.first < 0 || stsz.first + 12 > stsz.second || word(stsz.first + 4) != 0
                || sample < 0 || quint32(sample) >= word(stsz.first + 8)
                || stsz.first + 12 + 4 * qsizetype(sample) + 4 > stsz.second)
                return false;
            if (damage == VideoSampleDamage::Refused) {
                qToBigEndian<quint32>(64u * 1024 * 1024, data.data() + stsz.first + 12 + 4 * sample);
            } else {
                const auto stco = only(stbl, "stco");
                if (stco.first < 0 || stco.first + 8 > stco.second)
                    return false;
                const quint32 chunks = word(stco.first + 4);
                const quint32 chunk = chunkOf(only(stbl, "stsc"), chunks);
                if (chunk < 1 || chunk > chunks || stco.first + 8 + 4 * qsizetype(chunk) > stco.second)
                    return false;
                qToBigEndian<quint32>(0x7fff0000u, data.data() + stco.first + 8 + 4 * (chunk - 1));
            }
            return file.seek(0) && file.write(data) == data.size();
        }
    }
    return false;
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
    const QImage& image = editor.playback().displayedFrameImage();
    if (image.isNull())
        return -1;
    return colourIndex(image.pixelColor(image.width() / 2, image.height() / 2));
}

// Waits until the editor shows a frame of its player.
inline bool waitFirstFrame(const VideoEditor& editor, int timeoutMs = kLoadWaitMs)
{
    return QTest::qWaitFor([&] { return editor.playback().hasFrame(); }, timeoutMs);
}

// Shows `editor` with the recording at `path` open and its first frame on
// screen.
inline bool showWithFirstFrame(VideoEditor& editor, const QString& path)
{
    editor.show();
    return openAndWait(editor, path) && waitFirstFrame(editor);
}

// Waits until no preview job runs or waits.
inline bool previewIdle(const VideoEditor& editor, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return !editor.preview().running() && !editor.preview().pending(); },
        timeoutMs);
}

// Whether the webcam buffer holds a frame of `sourceMs`, and where it starts.
inline bool bufferedWebcamFrameAt(const VideoPlaybackEngine& engine, qint64 sourceMs, qint64* startUs = nullptr)
{
    const VideoPlaybackEngine::WebcamFrame* frame = engine.webcamFrameAt(sourceMs);
    if (frame && startUs)
        *startUs = frame->startUs;
    return frame != nullptr;
}

// Lets only the frames the test shows reach `editor` from now on: waits for
// the player's first picture, cuts the player's sink off the editor and
// waits until no preview job runs or waits. Otherwise a picture of the
// player's own, answering a seek the editor made, can arrive after the
// test's on a loaded machine and replace it.
inline bool cutOffPlayerFrames(VideoEditor& editor)
{
    if (!waitFirstFrame(editor))
        return false;
    QObject::disconnect(editor.playback().videoSink(), nullptr, &editor.playback(), nullptr);
    return previewIdle(editor, 10000);
}

} // namespace glimmora::test
