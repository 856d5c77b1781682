/*
 * Checks the English wording at three places that look texts up: a plain function for kind labels,
 * the accessible names and tooltips of row widgets, and the error text a signal carries.
 */
#include "support/englishtexts.h"
#include "support/testsession.h"
#include "video/editor/timelinetext.h"
#include "video/editor/trackgutter_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"

#include <QSignalSpy>
#include <QTest>

using namespace glimmora;

// The English catalogue reaches the rows' texts under the contexts the code
// uses.
class TestRowCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Loads the catalogue before the widgets below are built; when this fails, Qt Test skips the
    // remaining functions.
    void initTestCase() { QVERIFY(test::useEnglishTexts()); }

    void englishTexts()
    {
        QCOMPARE(videoAnnotationLabel(AnnotationKind::Arrow), QStringLiteral("Arrow"));
        QCOMPARE(videoAnnotationLabel(AnnotationKind::Dimension), QStringLiteral("Overlay"));

        VideoFilmstrip strip(nullptr);
        QCOMPARE(strip.accessibleName(), QStringLiteral("Video filmstrip with cut marks"));
        // Only the closing line is compared, so the tooltip may say more above it.
        QVERIFY(strip.toolTip().endsWith(QStringLiteral("\nMouse wheel: change the track zoom.")));
        VideoOverlayTrack overlays(nullptr);
        QCOMPARE(overlays.accessibleName(), QStringLiteral("Overlay lanes"));
        TrackHandle handle([](int) {});
        QCOMPARE(handle.toolTip(), QStringLiteral("Drag the track up or down"));

        VideoAudioTrack audio(nullptr);
        QCOMPARE(audio.accessibleName(), QStringLiteral("Audio track"));
        QSignalSpy failed(&audio, &VideoAudioTrack::analysisFailed);
        // The signal is read straight after the call without waiting, so a missing file has to be
        // reported from inside setMedia().
        audio.setMedia(QStringLiteral("/nonexistent/sound.wav"), 1000, true, 0);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("The audio source is not available."));
    }
};

GLIMMORA_TEST_MAIN(TestRowCatalogue)
#include "tst_rowcatalogue.moc"
