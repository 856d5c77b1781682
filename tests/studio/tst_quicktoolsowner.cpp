// Who may still write the clipboard, without a window: what becomes of a
// quick-tool capture, an automatic copy and a recognition that are on their
// way when the window or another program writes the clipboard or the
// document changes, and which recognition answers still count.

#include "studio/quicktools.h"
#include "support/testsession.h"

#include <QAction>
#include <QTest>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(glimmora::QuickTools::Recognition)
Q_DECLARE_METATYPE(glimmora::QuickTools::AutomaticCopy)

namespace {

// The steps that can come between a result's start and its arrival; all
// start at document revision 3.
enum class Meanwhile {
    Nothing,
    WindowCopied,       // an explicit copy of revision 3 (a measure, a colour, a shared link)
    ImageCopied,        // the finished image was copied
    DocumentChanged,    // an edit: the revision goes to 4
    OtherProgramCopied, // while a quick-tool capture's request is out
    ClipboardAnnounced, // while no quick-tool capture's request is out
    RecognitionStarted, // the document's recognition of revision 3
};

// Applies `step` to `tools`; answers the document revision open afterwards.
int applyMeanwhile(QuickTools& tools, Meanwhile step)
{
    switch (step) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::WindowCopied:
        tools.clipboardWritten(3);
        break;
    case Meanwhile::ImageCopied:
        tools.imageCopied();
        break;
    case Meanwhile::DocumentChanged:
        tools.documentChanged();
        return 4;
    case Meanwhile::OtherProgramCopied:
        tools.clipboardChanged(true);
        break;
    case Meanwhile::ClipboardAnnounced:
        tools.clipboardChanged(false);
        break;
    case Meanwhile::RecognitionStarted:
        tools.recognitionStarted(3);
        break;
    }
    return 3;
}

} // namespace

Q_DECLARE_METATYPE(Meanwhile)

class QuickToolsOwnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A quick-tool capture's result goes to the clipboard only when nobody
    // wrote it since the capture started; the automatic copy's render
    // only when neither the document nor the clipboard moved on, and not at
    // all once the revision it rendered is on the clipboard anyway.
    void resultOnItsWay_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<bool>("captureCurrent");
        QTest::addColumn<QuickTools::AutomaticCopy>("automaticCopy");
        using Copy = QuickTools::AutomaticCopy;
        QTest::newRow("nothing") << Meanwhile::Nothing << true << Copy::Write;
        QTest::newRow("window copied") << Meanwhile::WindowCopied << false << Copy::Dropped;
        QTest::newRow("finished image copied") << Meanwhile::ImageCopied << false << Copy::Again;
        QTest::newRow("document changed") << Meanwhile::DocumentChanged << false << Copy::Again;
        QTest::newRow("other program copied during a quick capture")
            << Meanwhile::OtherProgramCopied << false << Copy::Again;
        QTest::newRow("clipboard announced, no quick tool waiting")
            << Meanwhile::ClipboardAnnounced << true << Copy::Write;
        QTest::newRow("recognition claimed the clipboard") << Meanwhile::RecognitionStarted << false << Copy::Dropped;
    }
    void resultOnItsWay()
    {
        QFETCH(Meanwhile, meanwhile);
        QFETCH(bool, captureCurrent);
        QFETCH(QuickTools::AutomaticCopy, automaticCopy);

        QuickTools capture;
        capture.quickCaptureStarted(u"before"_s, 3);
        QVERIFY(capture.quickCaptureCurrent());
        QVERIFY(capture.isCopied(3)); // the automatic copy must not replace what the tool brings
        applyMeanwhile(capture, meanwhile);
        QCOMPARE(capture.quickCaptureCurrent(), captureCurrent);

        QuickTools automatic;
        QVERIFY(automatic.automaticCopyDue(3));
        automatic.automaticCopyStarted(3);
        QVERIFY(automatic.automaticCopyRendering());
        QVERIFY(!automatic.automaticCopyDue(3)); // one render at a time
        const int revision = applyMeanwhile(automatic, meanwhile);
        QCOMPARE(automatic.automaticCopyFinished(revision), automaticCopy);
        QVERIFY(!automatic.automaticCopyRendering());
        QCOMPARE(automatic.automaticCopyDue(revision), automaticCopy != QuickTools::AutomaticCopy::Dropped);
    }

    // A recognition's answer counts only for the request that runs and the
    // revision it read; a region read straight from the screen also only
    // while nobody wrote the clipboard since. Each request is answered once.
    void recognitionAnswer_data()
    {
        QTest::addColumn<bool>("region");
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<QuickTools::Recognition>("answer");
        using Answer = QuickTools::Recognition;
        QTest::newRow("document") << false << Meanwhile::Nothing << Answer::Document;
        QTest::newRow("document, window copied") << false << Meanwhile::WindowCopied << Answer::Document;
        QTest::newRow("document, other program copied")
            << false << Meanwhile::OtherProgramCopied << Answer::Document;
        QTest::newRow("document, announced") << false << Meanwhile::ClipboardAnnounced << Answer::Document;
        QTest::newRow("document, changed") << false << Meanwhile::DocumentChanged << Answer::Dropped;
        QTest::newRow("region") << true << Meanwhile::Nothing << Answer::Region;
        QTest::newRow("region, window copied") << true << Meanwhile::WindowCopied << Answer::Dropped;
        QTest::newRow("region, finished image copied") << true << Meanwhile::ImageCopied << Answer::Dropped;
        QTest::newRow("region, other program copied") << true << Meanwhile::OtherProgramCopied << Answer::Dropped;
        QTest::newRow("region, announced") << true << Meanwhile::ClipboardAnnounced << Answer::Dropped;
        QTest::newRow("region, document changed") << true << Meanwhile::DocumentChanged << Answer::Dropped;
    }
    void recognitionAnswer()
    {
        QFETCH(bool, region);
        QFETCH(Meanwhile, meanwhile);
        QFETCH(QuickTools::Recognition, answer);
        QuickTools tools;
        QString id;
        if (region) {
            tools.quickCaptureStarted(u"before"_s, 3);
            id = tools.regionRecognitionStarted(3);
        } else {
            id = tools.recognitionStarted(3);
        }
        QVERIFY(!id.isEmpty());
        QCOMPARE(tools.recognitionId(), id);
        QVERIFY(tools.recognising());
        QCOMPARE(tools.readingRegion(), region);

        const int revision = applyMeanwhile(tools, meanwhile);
        QCOMPARE(tools.recognitionFinished(u"another"_s, revision), QuickTools::Recognition::Ignored);
        QVERIFY(tools.recognising());
        QCOMPARE(tools.recognitionFinished(id, revision), answer);
        QVERIFY(!tools.recognising());
        QVERIFY(!tools.readingRegion());
        QCOMPARE(tools.recognitionFinished(id, revision), QuickTools::Recognition::Ignored);
    }

    // A cancelled recognition hands its request over once; its late answer,
    // or that of an earlier request, is ignored, also while another runs.
    void cancelledRecognition_data()
    {
        QTest::addColumn<bool>("region");
        QTest::addColumn<bool>("startedAgain");
        QTest::newRow("document") << false << false;
        QTest::newRow("region") << true << false;
        QTest::newRow("document, started again") << false << true;
        QTest::newRow("region, started again") << true << true;
    }
    void cancelledRecognition()
    {
        QFETCH(bool, region);
        QFETCH(bool, startedAgain);
        QuickTools tools;
        QCOMPARE(tools.recognitionCancelled(), QString()); // none ran
        QCOMPARE(tools.recognitionFinished(QString(), 3), QuickTools::Recognition::Ignored);

        const QString first = region ? tools.regionRecognitionStarted(3) : tools.recognitionStarted(3);
        QCOMPARE(tools.recognitionCancelled(), first);
        QVERIFY(!tools.recognising());
        QVERIFY(!tools.readingRegion());
        QCOMPARE(tools.recognitionCancelled(), QString());

        QString second;
        if (startedAgain) {
            second = region ? tools.regionRecognitionStarted(3) : tools.recognitionStarted(3);
            QVERIFY(second != first);
        }
        QCOMPARE(tools.recognitionFinished(first, 3), QuickTools::Recognition::Ignored);
        QCOMPARE(tools.recognising(), startedAgain);
        if (startedAgain) {
            QCOMPARE(tools.recognitionFinished(second, 3),
                     region ? QuickTools::Recognition::Region : QuickTools::Recognition::Document);
        }
    }

    // A compositor announces the selection again whenever the keyboard
    // focus moves: only a fingerprint other than the last one seen is a
    // change, starting from what the quick-tool capture found.
    void clipboardAnnouncedAgain()
    {
        QuickTools tools;
        tools.quickCaptureStarted(u"theirs"_s, 3);
        QVERIFY(!tools.clipboardSeen(u"theirs"_s));
        QVERIFY(tools.clipboardSeen(u"new"_s));
        QVERIFY(!tools.clipboardSeen(u"new"_s));
        QVERIFY(tools.clipboardSeen(u"theirs"_s));
        QVERIFY(tools.quickCaptureCurrent()); // seeing alone decides nothing
    }
    // "Text erkennen (OCR)" is enabled while the document can be read and
    // no recognition runs; while one runs it says so, and once it ended or
    // was cancelled the command is offered again.
    void recognizeTextCommand_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("cancelled"); // else the recognition answers
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        const QString offered = u"Text erkennen (OCR)"_s;
        const QString busy = u"Texterkennung läuft …"_s;
        QTest::newRow("readable") << true << false << false << true << offered;
        QTest::newRow("nothing to read") << false << false << false << false << offered;
        QTest::newRow("running") << true << true << false << false << busy;
        QTest::newRow("running, nothing to read") << false << true << false << false << busy;
        QTest::newRow("running, then cancelled") << true << true << true << false << busy;
    }
    void recognizeTextCommand()
    {
        QFETCH(bool, readable);
        QFETCH(bool, running);
        QFETCH(bool, cancelled);
        QuickTools tools;
        QAction* recognize = tools.recognizeTextAction();
        QCOMPARE(recognize->objectName(), u"recognizeTextAction"_s);
        QString id;
        if (running)
            id = tools.recognitionStarted(3);
        tools.updateRecognizeText(readable);
        QTEST(recognize->isEnabled(), "enabled");
        QTEST(recognize->text(), "text");
        QVERIFY(!recognize->property("toolHelp").toString().isEmpty());

        if (cancelled)
            QCOMPARE(tools.recognitionCancelled(), id);
        else if (running)
            QCOMPARE(tools.recognitionFinished(id, 3), QuickTools::Recognition::Document);
        tools.updateRecognizeText(readable);
        QCOMPARE(recognize->isEnabled(), readable);
        QCOMPARE(recognize->text(), u"Text erkennen (OCR)"_s);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(QuickToolsOwnerTest)
#include "tst_quicktoolsowner.moc"
