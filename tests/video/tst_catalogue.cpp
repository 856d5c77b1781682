#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/translations.h"
#include "support/testsession.h"
#include "video/videocomposition.h"
#include "video/videocursortrack.h"
#include "video/videooverlays.h"
#include "video/videotimeline.h"
#include "videofixtures.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

// The English catalogue reaches the model's undo texts and messages, and the
// renderer's and the sidecar reader's messages, under the contexts the code
// uses.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applySettingsIdentity();
        QSettings().setValue(keys::language.name, QStringLiteral("en"));
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), QStringLiteral("en"));
    }

    void englishTexts()
    {
        VideoTimeline timeline;
        openRecording(timeline, 10000);
        QVERIFY(timeline.split(5000));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Split Clip"));
        QVERIFY(timeline.removeMediaClips({QStringLiteral("video-0:5000")}));
        QCOMPARE(timeline.undoStack->undoText(), QStringLiteral("Remove Selected Sections"));

        QString error;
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
};

GLIMMORA_TEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
