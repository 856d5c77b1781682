/*
 * Provokes one message after another from the timeline, overlay check, renderer, cursor reader,
 * export job and probe parser, and compares each with its English text. The catalogue is loaded
 * once before the tests; after that each test feeds input that is refused, or makes an edit, and
 * reads the resulting text.
 */
#include "support/englishtexts.h"
#include "support/testsession.h"
#include "video/mediaprobe.h"
#include "video/videocomposition.h"
#include "video/videocursortrack.h"
#include "video/videoexportjob.h"
#include "video/videooverlays.h"
#include "video/videotimeline.h"
#include "videofixtures.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

// The English catalogue reaches the model's undo texts and messages, the
// renderer's, the sidecar reader's and the export's messages, under the
// contexts the code uses.
class TestCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them if it fails, so no text is compared
    // without the catalogue.
    void initTestCase() { QVERIFY(useEnglishTexts()); }

    void englishTexts()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QVERIFY(timeline.split(5000));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Split Clip"));
        // The split at 5000 made a second clip whose id carries that position.
        QVERIFY(timeline.removeMediaClips({QStringLiteral("video-0:5000")}));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Remove Selected Sections"));

        QString error;
        // An empty overlay list is fine in itself; the length of 0 causes the refusal.
        QVERIFY(!validateVideoOverlays({}, 0, &error));
        QCOMPARE(error, QStringLiteral("Invalid video length or more than 128 video objects."));
        QVERIFY(!timeline.restoreJson(QJsonObject(), &error));
        QCOMPARE(error, QStringLiteral("Invalid edit state, or one that does not belong to this video file."));
    }

    void renderTexts()
    {
        QString error;
        QVERIFY(renderVideoComposition(QImage(), QImage(), false, {}, VideoPresentation(), 0,
                                       VideoCursorTrack(), -1, QSize(-1, -1), &error)
                    .isNull());
        QCOMPARE(error, QStringLiteral("Invalid video frame or cursor size."));
        // The frame is valid here and the flag asks for a webcam, so the null second image is what
        // fails.
        QVERIFY(renderVideoComposition(QImage(8, 8, QImage::Format_ARGB32), QImage(), true, {},
                                       VideoPresentation(), 0, VideoCursorTrack(), -1,
                                       QSize(-1, -1), &error)
                    .isNull());
        QCOMPARE(error, QStringLiteral("The webcam picture is missing or invalid."));
        failure(&error);
        QCOMPARE(error,
                 QStringLiteral(
                     "The separate cursor data is damaged or does not belong to this video."));
    }

    void exportTexts()
    {
        VideoExportJob job;
        QSignalSpy failed(&job, &VideoExportJob::failed);
        VideoExportOptions options;
        options.quality = 9;
        // All other arguments are empty too, so this message also shows that the options are
        // checked before source and target.
        QVERIFY(!job.start({}, {}, {}, {}, {}, {}, {}, options, {}));
        QCOMPARE(failed.value(0).value(0).toString(), QStringLiteral("The export options are invalid."));

        VideoMediaInfo info;
        QString error;
        QVERIFY(!parseVideoProbe("[]", &info, &error));
        QCOMPARE(error, QStringLiteral("The file does not contain a supported video (at most 24 hours, 1–240 frames/s)."));
        // Only the first audio stream carries a handler name. The second has no tags and is named
        // by its place among the audio streams, not by its index: "Audio 2".
        const QByteArray titled = QJsonDocument::fromJson(R"({"format":{"duration":"2"},"streams":[
            {"index":0,"codec_type":"video","width":64,"height":48,"avg_frame_rate":"30/1"},
            {"index":1,"codec_type":"audio","tags":{"handler_name":"Glimmora System Audio"}},
            {"index":2,"codec_type":"audio"}]})").toJson();
        QVERIFY(parseVideoProbe(titled, &info, &error));
        QCOMPARE(info.audioStreams.value(0).name, QStringLiteral("System audio"));
        QCOMPARE(info.audioStreams.value(1).name, QStringLiteral("Audio 2"));
    }
};

GLIMMORA_TEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
