/*
 * Paints a full set of timeline rows into one widget, once per palette, and checks chosen pixels
 * of the resulting image. A tone file made once in initTestCase feeds the two sound rows, whose
 * peaks are not ready at once, so the test waits for both before it grabs the widget. The layout
 * is settled after that wait, since the pixel checks map row coordinates and times onto the
 * grabbed sheet. The expected colours come from the same palette that the rows inherit.
 */
#include "rowfixtures.h"
#include "support/testsession.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/trackgutter_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "waveformfixtures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace glimmora;
using namespace glimmora::test;

namespace {

constexpr int kWidth = 900;

// A two-hue gradient with a white frame makes each thumbnail distinguishable. The second hue wraps
// at 360, so a hue of 320 ends in 0; the first is used as passed and must stay below 360.
QImage picture(int hue)
{
    QImage image(160, 90, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 160, 90);
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawRect(20, 20, 60, 30);
    return image;
}

VideoOverlay textOverlay(const QString& id, const QString& text, qint64 in, qint64 out)
{
    VideoOverlay overlay = rectangleOverlay(id, in, out);
    overlay.annotation.kind = AnnotationKind::Text;
    overlay.annotation.text = text;
    overlay.fadeInMs = 400;
    overlay.fadeOutMs = 800;
    return overlay;
}

} // namespace

// Every row painted in a light and a dark palette: the pictures are kept for
// a look (GLIMMORA_CONTACT_SHEETS), and the colours that carry meaning are
// checked where they must show.
class TestRowPictures : public QObject {
    Q_OBJECT

    QTemporaryDir media;
    // Path inside the temporary directory, so the file lives only as long as media does.
    QString tone;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(media.isValid());
        tone = media.filePath(QStringLiteral("tone.wav"));
        // The tone ramps up to full volume over three seconds, so at 1.5 s its factor is 0.5.
        // eval=frame makes ffmpeg work the expression out again as time passes instead of once at
        // the start.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=f=220:d=6,volume='if(lt(t,3),t/3,1)':eval=frame", "-c:a",
                           "pcm_s16le", tone}));
    }

    void rows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void rows()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        const VideoTimelineColors colors = detail::videoTimelineColors(palette);

        VideoTimeline timeline;
        openRecording(timeline, 12000, 30.0, false);
        // The gaps drop 4000 to 5000 and 9000 to 9500 ms of the source, leaving 10500 of 12000 ms.
        timeline.segments = {{0, 4000}, {5000, 9000}, {9500, 12000}};
        timeline.overlays = {textOverlay(QStringLiteral("t"), QStringLiteral("Klicken Sie hier, um die Einstellungen des Programms zu öffnen"), 500, 4500),
                             rectangleOverlay(QStringLiteral("r"), 3000, 6000),
                             rectangleOverlay(QStringLiteral("s"), 7000, 9500)};
        timeline.overlays[2].annotation.kind = AnnotationKind::Spotlight;

        QWidget contents;
        // Rows get their colours by inheriting this palette once the layout makes them children of
        // contents.
        contents.setPalette(palette);
        auto* layout = new QVBoxLayout(&contents);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);

        auto* segments = new VideoFilmstrip(&timeline);
        segments->setTrack(MediaTrack{QString(), QString(), MediaTrackKind::Video, true, {}}, true, true);
        // Seventeen thumbnails, 750 ms apart from 0 to 12000, with hues from 0 to 320.
        for (int i = 0; i <= 16; ++i)
            segments->addThumbnail(i * 12000 / 16, picture(i * 20));
        segments->setSelectedSegment(1);
        segments->setPlayhead(6200);

        MediaTrack pictures{QStringLiteral("v1"), QStringLiteral("Video 2"), MediaTrackKind::Video, true,
                            {importedAt(QStringLiteral("c1"), 800, 3800), importedAt(QStringLiteral("c2"), 5200, 8000)}};
        pictures.clips[1].displayName = QStringLiteral("Bildschirmaufnahme Teil 2");
        auto* clips = new VideoFilmstrip(&timeline);
        clips->setTrack(pictures, false, false);
        clips->setClipThumbnail(pictures.clips.at(0).path, picture(200));
        clips->setSelectedClipIds({QStringLiteral("c2")});
        clips->setPlayhead(6200);

        auto* emptyTrack = new VideoFilmstrip(&timeline);
        emptyTrack->setTrack(MediaTrack{QStringLiteral("v2"), QStringLiteral("Video 3"), MediaTrackKind::Video, true, {}},
                             false, false);

        auto* waveform = new VideoAudioTrack(&timeline);
        auto* sound = new VideoAudioTrack(&timeline);
        MediaTrack soundTrack{QStringLiteral("a1"), QStringLiteral("Musik"), MediaTrackKind::Audio, true,
                              {clip(QStringLiteral("m1"), 0, 0, 2500, tone), clip(QStringLiteral("m2"), 2500, 2500, 6000, tone),
                               clip(QStringLiteral("m3"), 7000, 0, 1500, tone)}};
        soundTrack.clips[2].gain = 0.4;
        // Both spies must exist before setMedia and setTrack start the work, or an early signal
        // would go unseen.
        QSignalSpy waveformReady(waveform, &VideoAudioTrack::peaksReady);
        QSignalSpy soundReady(sound, &VideoAudioTrack::peaksReady);
        waveform->setMedia(tone, 6000, true, 0);
        timeline.sourceDurationMs = 12000;
        sound->setTrack(soundTrack, tone, 6000);
        sound->setSelectedClipIds({QStringLiteral("m3")});
        waveform->setPlayhead(6200);
        sound->setPlayhead(6200);

        auto* overlays = new VideoOverlayTrack(&timeline);
        // Entry r is index 1 of the overlays, the bar that overlayRect(1) measures below.
        overlays->setSelectedId(QStringLiteral("r"));
        overlays->setPlayhead(6200);

        // The casts give the braced list one element type, and its order is the order of the rows
        // from top to bottom.
        for (QWidget* row : {static_cast<QWidget*>(segments), static_cast<QWidget*>(clips),
                             static_cast<QWidget*>(emptyTrack), static_cast<QWidget*>(waveform),
                             static_cast<QWidget*>(sound), static_cast<QWidget*>(overlays)}) {
            row->setProperty("videoTrackWithGutter", true);
            layout->addWidget(row);
        }
        auto* gutter = new TrackGutter(&contents);
        QTRY_VERIFY_WITH_TIMEOUT(!waveformReady.isEmpty() && !soundReady.isEmpty(), kProcessWaitMs);
        waveform->show();
        sound->show();

        // Widening by the 12 px that the left margin takes keeps each row at 900 px. The layout
        // has to be active before the gutter takes its height and before any row position is
        // mapped.
        contents.setFixedWidth(kWidth + 12);
        layout->setContentsMargins(12, 0, 0, 0);
        contents.adjustSize();
        layout->activate();
        gutter->setGeometry(0, 0, 12, contents.height());
        gutter->raise();
        const QImage sheet = contents.grab().toImage().convertToFormat(QImage::Format_RGB32);
        keepPicture(sheet, QStringLiteral("timeline-rows-%1").arg(dark ? "dark" : "light"));

        const auto at = [&](QWidget* row, int x, int y) { return sheet.pixelColor(row->mapTo(&contents, QPoint(x, y))); };
        // The time axis leaves 16 px free at each end: in a 900 px row the duration spans 868 px,
        // time 0 falls on x 16 and the end on x 884.
        const auto xOf = [&](QWidget* row, qint64 t) {
            return int(std::lround(16 + double(t) * (row->width() - 32) / timeline.durationMs()));
        };
        // Row bodies in the lane colour, the gutter tab beside them.
        QVERIFY(near(at(sound, sound->width() - 8, 4), colors.laneBackground, 2));
        QVERIFY(near(sheet.pixelColor(6, segments->y() + 50), colors.laneBackground, 2));
        // The playhead in its colour on the filmstrip, the waveform in the
        // highlight colour over the tone and nothing past the sound's end.
        QVERIFY(near(at(segments, xOf(segments, 6200), 27), colors.playhead, 2)); // the grip
        // At 3500 ms the ramp is over and the tone is at full volume; 8000 ms, checked next, lies
        // past its 6000 ms.
        QVERIFY(near(at(waveform, xOf(waveform, 3500), 30 - 6), palette.color(QPalette::Highlight), 10));
        QVERIFY(near(at(waveform, xOf(waveform, 8000), 30 - 6), colors.laneBackground, 2));
        // 4000 ms falls in m2, whose gain is left alone; the reduced 0.4 applies to m3.
        QVERIFY(near(at(sound, xOf(sound, 4000), 30 - 6), palette.color(QPalette::Highlight), 10));
        // The selected overlay bar's frame is the accent colour.
        const QRectF selected = overlays->overlayRect(1);
        QVERIFY(near(at(overlays, int(selected.center().x()), int(selected.top())), colors.selectionAccent, 60));
        QVERIFY(near(at(overlays, int(selected.center().x()), int(selected.center().y()) + 10), colors.overlayFill, 30));
    }
};

GLIMMORA_TEST_MAIN(TestRowPictures)
#include "tst_rowpictures.moc"
