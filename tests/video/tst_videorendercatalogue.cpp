/*
 * Stores English as the language, loads the translations and then provokes three errors, comparing
 * each message with its exact English text. The checks depend on initTestCase, which Qt Test runs
 * before the other slots.
 */
#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/translations.h"
#include "support/testsession.h"
#include "video/videocomposition.h"
#include "video/videocursortrack.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

using namespace glimmora;

// The English catalogue reaches the renderer's and the sidecar reader's
// messages under the context the code uses.
class TestVideoRenderCatalogue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applySettingsIdentity();
        // A QSettings built without arguments takes its location from the application's identity,
        // so applySettingsIdentity has to come first.
        QSettings().setValue(keys::language.name, QStringLiteral("en"));
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), QStringLiteral("en"));
    }

    void englishTexts()
    {
        QString error;
        QVERIFY(renderVideoComposition(QImage(), QImage(), false, {}, VideoPresentation(), 0,
                                       VideoCursorTrack(), -1, QSize(-1, -1), &error)
                    .isNull());
        QCOMPARE(error, QStringLiteral("Invalid video frame or cursor size."));
        // The 8 by 8 frame gets past the size check that the null image failed above, so the null
        // second image is what gets reported.
        QVERIFY(renderVideoComposition(QImage(8, 8, QImage::Format_ARGB32), QImage(), true, {},
                                       VideoPresentation(), 0, VideoCursorTrack(), -1,
                                       QSize(-1, -1), &error)
                    .isNull());
        QCOMPARE(error, QStringLiteral("The webcam picture is missing or invalid."));
        // The string still holds the webcam message, so the next comparison passes only if this
        // call replaces it.
        failure(&error);
        QCOMPARE(error,
                 QStringLiteral(
                     "The separate cursor data is damaged or does not belong to this video."));
    }
};

GLIMMORA_TEST_MAIN(TestVideoRenderCatalogue)
#include "tst_videorendercatalogue.moc"
