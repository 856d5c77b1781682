/*
 * Drives the export's failure paths and its audio stream naming with the language fixed to
 * English, and compares the texts that come out. The setup selects the language once; the test
 * slot then takes one message from the job's signal and the other texts from the free probe
 * parser.
 */
#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/translations.h"
#include "support/testsession.h"
#include "video/mediaprobe.h"
#include "video/videoexportjob.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;

// The English catalogue reaches the export's messages under the contexts
// the code uses: the job's own and the free functions' "QObject".
class ExportCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before the test slot, and a failed comparison here skips that slot. The
    // language must be stored before initializeTranslations picks the catalogue.
    void initTestCase()
    {
        applySettingsIdentity();
        QSettings().setValue(keys::language.name, QStringLiteral("en"));
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), QStringLiteral("en"));
    }

    void englishTexts()
    {
        VideoExportJob job;
        // The message is read straight after start() returns, so the spy must be attached before
        // the call.
        QSignalSpy failed(&job, &VideoExportJob::failed);
        VideoExportOptions options;
        options.quality = 9;
        QVERIFY(!job.start({}, {}, {}, {}, {}, {}, {}, options, {}));
        QCOMPARE(failed.value(0).value(0).toString(), QStringLiteral("The export options are invalid."));

        VideoMediaInfo info;
        QString error;
        QVERIFY(!parseVideoProbe("[]", &info, &error));
        QCOMPARE(error, QStringLiteral("The file does not contain a supported video (at most 24 hours, 1–240 frames/s)."));
        const QByteArray titled = QJsonDocument::fromJson(R"({"format":{"duration":"2"},"streams":[
            {"index":0,"codec_type":"video","width":64,"height":48,"avg_frame_rate":"30/1"},
            {"index":1,"codec_type":"audio","tags":{"handler_name":"Glimmora System Audio"}},
            {"index":2,"codec_type":"audio"}]})").toJson();
        QVERIFY(parseVideoProbe(titled, &info, &error));
        QCOMPARE(info.audioStreams.value(0).name, QStringLiteral("System audio"));
        QCOMPARE(info.audioStreams.value(1).name, QStringLiteral("Audio 2"));
    }
};

GLIMMORA_TEST_MAIN(ExportCatalogueTest)
#include "tst_exportcatalogue.moc"
