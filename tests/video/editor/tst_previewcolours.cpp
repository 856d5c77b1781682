// The canvas shows the colours the export renders. Recordings of FFmpeg's
// test picture, SD and HD, untagged (as the recorder and FFmpeg's own test
// sources write them: FFmpeg reads them as BT.601 at every size), tagged
// BT.709 and in full range, plain and with a background (the composed
// export): the composed preview frame, brought up to the export's size,
// against the exported frame of the same time, paused (the whole frame
// converted) and while playing (the frame's planes sampled down to the
// preview's size).

#include "support/testsession.h"
#include "support/kwincompositor.h"
#include "video/editor/playbackfixtures.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videoexportjob.h"
#include "video/videotimeline.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace glimmora;
using namespace glimmora::test;

namespace {

constexpr int kExportWaitMs = 180000;
constexpr int kFps = 30;

// The peak signal-to-noise ratio of two pictures of one size over their
// colour channels, in dB (99 for equal pictures).
double psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int r = qRed(p[column]) - qRed(q[column]);
            const int g = qGreen(p[column]) - qGreen(q[column]);
            const int c = qBlue(p[column]) - qBlue(q[column]);
            sum += double(r * r + g * g + c * c);
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

struct Source {
    QSize size;
    // FFmpeg's conversion into the file's samples and the tags it writes.
    QStringList encoding;
};

const QHash<QString, Source>& sources()
{
    static const QHash<QString, Source> table{
        {QStringLiteral("SD untagged"), {QSize(640, 480), {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}}},
        {QStringLiteral("HD untagged"), {QSize(1920, 1080), {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}}},
        {QStringLiteral("SD BT.709"),
         {QSize(640, 480),
          {QStringLiteral("-vf"), QStringLiteral("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"),
           QStringLiteral("-colorspace"), QStringLiteral("bt709"), QStringLiteral("-color_primaries"),
           QStringLiteral("bt709"), QStringLiteral("-color_trc"), QStringLiteral("bt709")}}},
        {QStringLiteral("HD BT.709"),
         {QSize(1920, 1080),
          {QStringLiteral("-vf"), QStringLiteral("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"),
           QStringLiteral("-colorspace"), QStringLiteral("bt709"), QStringLiteral("-color_primaries"),
           QStringLiteral("bt709"), QStringLiteral("-color_trc"), QStringLiteral("bt709")}}},
        {QStringLiteral("HD full range"), {QSize(1920, 1080), {QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p")}}},
    };
    return table;
}

} // namespace

class PreviewColoursTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty());
    }

    void pausedPlainPreviewMatchesTheExport_data() { previewRows(); }
    void pausedPlainPreviewMatchesTheExport() { previewMatchesTheExport(false, false); }
    void pausedFramedPreviewMatchesTheExport_data() { previewRows(); }
    void pausedFramedPreviewMatchesTheExport() { previewMatchesTheExport(false, true); }
    void playingPlainPreviewMatchesTheExport_data() { previewRows(); }
    void playingPlainPreviewMatchesTheExport() { previewMatchesTheExport(true, false); }
    void playingFramedPreviewMatchesTheExport_data() { previewRows(); }
    void playingFramedPreviewMatchesTheExport() { previewMatchesTheExport(true, true); }

private:
    // Plain: the export re-encodes with FFmpeg's filters; with a background
    // frames are decoded, composed and encoded by the program.
    void previewRows()
    {
        QTest::addColumn<QString>("source");
        for (const char* source : {"SD untagged", "HD untagged", "SD BT.709", "HD BT.709", "HD full range"})
            QTest::newRow(source) << QString::fromLatin1(source);
    }

    void previewMatchesTheExport(bool playing, bool framed)
    {
        QFETCH(QString, source);
        const QString recording = recordingFor(source);
        QVERIFY(!recording.isEmpty());

        VideoEditor editor;
        editor.resize(1400, 900);
        editor.show();
        QVERIFY(openAndWait(editor, recording));
        QVERIFY(waitFirstFrame(editor));
        if (framed) {
            VideoPresentation look = editor.timeline().presentation;
            look.background.enabled = true;
            look.background.padding = 48;
            editor.timeline().setPresentation(look, QStringLiteral("look"));
        }

        QImage preview;
        qint64 frameIndex = -1;
        if (!playing) {
            // The paused frame at 1 s, composed exactly.
            editor.seek(1000);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return editor.preview().exact()
                        && editor.preview().displayedTimeMs() == 1000;
                },
                kLoadWaitMs));
            preview = editor.preview().image();
            frameIndex = kFps;
        } else {
            // A picture composed while playing (from the frame's planes),
            // taken as it reaches the canvas. A loaded machine may compose
            // few while playing: the recording is played again until one is
            // shown.
            bool startedPlaying = false;
            connect(&editor, &VideoEditor::presentationPreviewStarted, this, [&] {
                startedPlaying = editor.playback().player()->playbackState() == QMediaPlayer::PlayingState;
            });
            int shown = 0;
            connect(&editor, &VideoEditor::presentationPreviewFrameDisplayed, this, [&](qint64, qint64 sourceMs) {
                ++shown;
                if (!preview.isNull() || !startedPlaying)
                    return;
                preview = editor.preview().image();
                frameIndex = std::lround(double(sourceMs) * kFps / 1000.0);
            });
            for (int play = 0; play < 5 && preview.isNull(); ++play) {
                editor.togglePlayback();
                QVERIFY(QTest::qWaitFor(
                    [&] { return editor.playback().player()->playbackState() == QMediaPlayer::PlayingState; },
                    kLoadWaitMs));
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return !preview.isNull()
                            || editor.playback().player()->playbackState() != QMediaPlayer::PlayingState;
                    },
                    kLoadWaitMs));
                if (editor.playback().player()->playbackState() == QMediaPlayer::PlayingState)
                    editor.togglePlayback();
            }
            QVERIFY2(!preview.isNull(), qPrintable(QStringLiteral("%1 pictures shown in five plays").arg(shown)));
        }

        const QImage exported = exportedFrame(editor, recording, framed, frameIndex);
        QVERIFY(!exported.isNull());
        const QImage upscaled = preview.scaled(exported.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double figure = psnr(upscaled, exported);
        const QString name = QString(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                                     + QString::fromLatin1(QTest::currentDataTag()))
                                 .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        upscaled.save(m_dir.filePath(name + QStringLiteral("-preview.png")));
        exported.save(m_dir.filePath(name + QStringLiteral("-export.png")));
        qInfo("%s: frame %lld, PSNR %.1f dB", QTest::currentDataTag(), frameIndex, figure);
        QVERIFY2(figure >= 30.0,
                 qPrintable(QStringLiteral("PSNR %1 dB (pictures in %2)").arg(figure).arg(m_dir.path())));
    }

    QString recordingFor(const QString& name)
    {
        const QString path = m_dir.filePath(
            QString(name).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char('.')) + QStringLiteral(".mp4"));
        if (QFile::exists(path))
            return path;
        const Source& source = sources().value(name);
        QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=2,scale=%4:%5:flags=bicubic")
                             .arg(source.size.width() / 4)
                             .arg(source.size.height() / 4)
                             .arg(kFps)
                             .arg(source.size.width())
                             .arg(source.size.height())};
        args << source.encoding << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("16") << path;
        return makeMedia(args) ? path : QString();
    }

    // Frame `index` of the export of the whole recording as the editor's
    // project stands, decoded by FFmpeg.
    QImage exportedFrame(VideoEditor& editor, const QString& recording, bool framed, qint64 index)
    {
        const QString target = m_dir.filePath(QFileInfo(recording).completeBaseName()
                                              + (framed ? QStringLiteral("-framed.mp4") : QStringLiteral("-plain.mp4")));
        if (!QFile::exists(target)) {
            VideoExportJob job;
            QSignalSpy completed(&job, &VideoExportJob::completed);
            QSignalSpy failed(&job, &VideoExportJob::failed);
            if (!job.start(recording, target, editor.timeline().segments, editor.mediaInfo(), {},
                           editor.timeline().presentation, editor.timeline().cursorTrack, VideoExportOptions(), {}))
                return {};
            if (!QTest::qWaitFor([&] { return !completed.isEmpty() || !failed.isEmpty(); }, kExportWaitMs)
                || completed.isEmpty()) {
                qWarning() << "export failed:" << failed;
                return {};
            }
        }
        const QString png = m_dir.filePath(QFileInfo(target).completeBaseName() + QStringLiteral("-%1.png").arg(index));
        if (!makeMedia({QStringLiteral("-i"), target, QStringLiteral("-vf"),
                        QStringLiteral("select=eq(n\\,%1)").arg(index), QStringLiteral("-frames:v"),
                        QStringLiteral("1"), png}))
            return {};
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir m_dir;
};

// A Wayland client of a real KWin, as the program runs: there Qt's own
// conversion of a player's frame has a graphics backend and reads the
// player's guess of the colours, which it does not offscreen.
GLIMMORA_KWIN_CLIENT_TEST_MAIN(PreviewColoursTest, QSize(1600, 1000))
#include "tst_previewcolours.moc"
