// What went to the archive besides the open document and video, without a
// window: whose report an entry's answer is, which capture note goes with
// which confirmation, the close that waits for the archive, and the one
// refresh of the storage line that answers a burst of reports.

#include "studio/archivehandoff.h"
#include "support/testsession.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

class ArchiveHandOffOwnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An entry's answer is the clipboard capture's or the frame's only for
    // the entry filed as such, and only once; other entries, filed the
    // other way or not at all, are not.
    void whoseReport_data()
    {
        QTest::addColumn<QString>("filedAs");
        QTest::newRow("clipboard capture") << u"clipboard"_s;
        QTest::newRow("video frame") << u"frame"_s;
        QTest::newRow("neither") << QString();
    }
    void whoseReport()
    {
        QFETCH(QString, filedAs);
        const QString id = u"20240102T030405006-entry"_s;
        const QString other = u"20240102T030405007-other"_s;
        const bool clipboard = filedAs == "clipboard"_L1;
        const bool frame = filedAs == "frame"_L1;
        ArchiveHandOff handOff;
        handOff.clipboardCaptureFiled(u"20240102T030405008-clipboard"_s);
        handOff.frameFiled(u"20240102T030405009-frame"_s);
        if (clipboard)
            handOff.clipboardCaptureFiled(id);
        else if (frame)
            handOff.frameFiled(id);

        QCOMPARE(handOff.isClipboardCapture(id), clipboard);
        QCOMPARE(handOff.isPendingFrame(id), frame);
        QVERIFY(!handOff.clipboardCaptureReported(other));
        QVERIFY(!handOff.frameReported(other));

        QCOMPARE(handOff.clipboardCaptureReported(id), clipboard);
        QCOMPARE(handOff.frameReported(id), frame);
        QVERIFY(!handOff.clipboardCaptureReported(id));
        QVERIFY(!handOff.frameReported(id));
        QVERIFY(!handOff.isClipboardCapture(id));
        QVERIFY(!handOff.isPendingFrame(id));
        // The others still wait for their reports.
        QVERIFY(handOff.isClipboardCapture(u"20240102T030405008-clipboard"_s));
        QVERIFY(handOff.framesPending());
        QVERIFY(handOff.frameReported(u"20240102T030405009-frame"_s));
        QVERIFY(!handOff.framesPending());
    }

    // The capture's note goes with the confirmation of the entry the capture
    // was filed as, by itself or by hand later, and with no other entry's;
    // the next capture's takes its place.
    void savedNotice_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("confirmed");
        QTest::addColumn<QString>("notice");
        QTest::newRow("capture filed by itself") << u"capture e1 N"_s << u"e1"_s << u"N"_s;
        QTest::newRow("another entry") << u"capture e1 N"_s << u"e2"_s << QString();
        QTest::newRow("capture filed by hand") << u"capture - N;byhand e2"_s << u"e2"_s << u"N"_s;
        QTest::newRow("filed by hand, no capture") << u"byhand e2"_s << u"e2"_s << QString();
        QTest::newRow("next capture without a note") << u"capture e1 N;capture e3 -"_s << u"e1"_s << QString();
        QTest::newRow("next capture's note") << u"capture e1 N;capture e3 M"_s << u"e3"_s << u"M"_s;
    }
    void savedNotice()
    {
        QFETCH(QString, steps);
        QFETCH(QString, confirmed);
        QFETCH(QString, notice);
        const auto given = [](const QString& word) { return word == "-"_L1 ? QString() : word; };
        ArchiveHandOff handOff;
        for (const QString& step : steps.split(u';')) {
            const QStringList words = step.split(u' ');
            if (words.at(0) == "capture"_L1)
                handOff.captureTaken(given(words.at(1)), given(words.at(2)));
            else
                handOff.filedByHand(words.at(1));
        }
        QCOMPARE(handOff.savedNotice(confirmed), notice);
    }

    // A close that waited for the archive is due once the archive is idle,
    // once; without one nothing is.
    void deferredClose()
    {
        ArchiveHandOff handOff;
        QVERIFY(!handOff.deferredCloseDue());
        handOff.closeWaitsForArchive();
        handOff.closeWaitsForArchive();
        QVERIFY(handOff.closeDeferred());
        QVERIFY(handOff.deferredCloseDue());
        QVERIFY(!handOff.closeDeferred());
        QVERIFY(!handOff.deferredCloseDue());
    }

    // A removal asked for waits until it is taken, once.
    void removalTakenOnce()
    {
        ArchiveHandOff handOff;
        QVERIFY(!handOff.removalPending());
        handOff.removalAsked({u"entry"_s, u"document"_s, 4});
        QVERIFY(handOff.removalPending());
        QCOMPARE(handOff.removal().entryId, u"entry"_s);
        const ArchiveHandOff::Removal taken = handOff.takeRemoval();
        QVERIFY(!handOff.removalPending());
        QCOMPARE(taken.entryId, u"entry"_s);
        QCOMPARE(taken.documentId, u"document"_s);
        QCOMPARE(taken.revision, 4);
        QVERIFY(handOff.removal().documentId.isEmpty());
        QCOMPARE(handOff.removal().revision, -1);
    }

    // Reports in one turn of the event loop give one refresh of the storage
    // line; a report after it gives the next.
    void storageRefreshCoalesced_data()
    {
        QTest::addColumn<int>("reports");
        QTest::newRow("one report") << 1;
        QTest::newRow("a burst") << 4;
    }
    void storageRefreshCoalesced()
    {
        QFETCH(int, reports);
        ArchiveHandOff handOff;
        QSignalSpy due(&handOff, &ArchiveHandOff::storageRefreshDue);
        for (int i = 0; i < reports; ++i)
            handOff.storageChanged();
        QVERIFY(handOff.storageRefreshPending());
        QVERIFY(due.isEmpty()); // not before the event loop's turn
        QVERIFY(due.wait(5000));
        QVERIFY(!handOff.storageRefreshPending());
        // Whatever the burst queued has run by the time a call queued after
        // it does.
        bool later = false;
        QTimer::singleShot(0, &handOff, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(due.size(), 1);

        handOff.storageChanged();
        QVERIFY(due.wait(5000));
        QCOMPARE(due.size(), 2);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(ArchiveHandOffOwnerTest)
#include "tst_archivehandoffowner.moc"
