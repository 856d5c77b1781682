// The archive strip under the editor's canvas: how many entries it lists,
// what it keeps across refreshes, when it listens, and how tall it is.

#include "app/settingskeys.h"
#include "archive/archivepreview_p.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivestrip.h"
#include "support/testsession.h"
#include "viewsfixture.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// `count` image entries, one a minute; newest first.
QStringList makeEntries(const QString& root, int count)
{
    QStringList ids;
    const QDateTime start(QDate(2026, 4, 1), QTime(9, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        // Prepending puts the latest time first. For i = 0 the stamp is 20260401T090000000 with
        // number 1; for i = 2 it is 20260401T090200000 with number 3, at the front. The start is
        // fixed, so a second call on the same root yields the same ids again.
        ids.prepend(entryId(start.addSecs(60 * i).toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")), i + 1));
        makeEntry(root, ids.constFirst());
    }
    return ids;
}

QListWidget* row(const CaptureArchiveStrip& strip)
{
    return strip.findChild<QListWidget*>(QStringLiteral("archiveThumbnails"));
}

QStringList rowIds(const CaptureArchiveStrip& strip)
{
    QStringList ids;
    // Each item carries its entry id in UserRole, so the result is the order on screen from left
    // to right.
    for (int i = 0; i < row(strip)->count(); ++i)
        ids.append(row(strip)->item(i)->data(Qt::UserRole).toString());
    return ids;
}

void settle()
{
    // The height update waits for the event loop, like the user does.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestArchiveStrip : public QObject {
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

private Q_SLOTS:
    void init()
    {
        // QTest calls init before each data row as well, so a limit stored by one row cannot reach
        // the next one or another test.
        QSettings().remove(keys::archiveStripLimit.name);
        // openAndDelete presses Delete and answers no dialog, so it depends on this setting being
        // at its default.
        QSettings().remove(keys::confirmArchiveDelete.name);
    }

    // The previews a test's strip asked for end with it. One still running
    // when the last test is over logs into QTest's loggers as they go (the
    // broken projects here are refused with a warning): under load such a
    // line reached a logger already freed and crashed the program.
    void cleanup() { archive_preview::haltPreviews(); }

    void limit_data()
    {
        // A QVariant column can hold a number, a text or nothing at all, which are the forms the
        // stored setting takes here.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("items");

        QTest::newRow("default") << QVariant() << 25;
        QTest::newRow("0") << QVariant(0) << 1;
        QTest::newRow("-1") << QVariant(-1) << 1;
        // Text that is no number ends at the lower bound of 1, not at the default of 25, while
        // "10" as text counts as 10.
        QTest::newRow("text") << QVariant(QStringLiteral("viele")) << 1;
        QTest::newRow("10 as text") << QVariant(QStringLiteral("10")) << 10;
        QTest::newRow("1000") << QVariant(1000) << 200;
    }

    void limit()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, items);
        // Static, so the 205 entries are written once and shared by all rows. There must be more
        // than 200 of them, or the upper bound in the last row would not show.
        static const QString root = m_scratch.freshRoot();
        static const QStringList ids = makeEntries(root, 205);
        if (stored.isValid())
            QSettings().setValue(keys::archiveStripLimit.name, stored);

        CaptureArchive archive(root);
        CaptureArchiveStrip strip(archive);
        QVERIFY(rowIds(strip).isEmpty()); // filled when first shown
        strip.show();
        QCOMPARE(rowIds(strip), ids.mid(0, items));
        QCOMPARE(strip.selectedEntryIds(), QStringList{ids.first()});
        QVERIFY(strip.findChild<QLabel*>(QStringLiteral("archiveStripStatus"))->isHidden());
    }

    // A new capture arrives while two entries are selected: they stay
    // selected one place further right, the new one comes in unselected.
    void newCaptureKeepsSelection()
    {
        const QString root = m_scratch.freshRoot();
        const QStringList ids = makeEntries(root, 3);
        CaptureArchive archive(root);
        CaptureArchiveStrip strip(archive);
        strip.show();
        // The first show selected item 0 by itself. Selecting items 0 and 2 leaves a gap, so a
        // selection kept by position instead of by id would be noticed.
        row(strip)->clearSelection();
        row(strip)->item(0)->setSelected(true);
        row(strip)->item(2)->setSelected(true);
        QSignalSpy selection(&strip, &CaptureArchiveStrip::selectionChanged);

        const QString added = archive.createEntry(document(), 1);
        QTRY_COMPARE(rowIds(strip).size(), 4);
        QCOMPARE(rowIds(strip), (QStringList{added} + ids));
        // Compared as sets, since the order in which selected ids are returned does not matter
        // here.
        QCOMPARE(asSet(strip.selectedEntryIds()),
                 (QSet<QString>{ids.at(0), ids.at(2)}));
        QVERIFY(!row(strip)->item(0)->isSelected());
        QCOMPARE(selection.constLast().constFirst().toInt(), 2);

        // A row that was empty gets its first item selected.
        CaptureArchive empty(m_scratch.freshRoot());
        // The counterpart to the case above: with no items there was no selection to keep, so the
        // first arrival becomes selected and the status label gives way to it.
        CaptureArchiveStrip first(empty);
        first.show();
        QVERIFY(!first.findChild<QLabel*>(QStringLiteral("archiveStripStatus"))->isHidden());
        const QString only = empty.createEntry(document(), 1);
        QTRY_COMPARE(first.selectedEntryIds(), QStringList{only});
        QTRY_VERIFY(first.findChild<QLabel*>(QStringLiteral("archiveStripStatus"))->isHidden());
    }

    // Hidden, the strip ignores the archive; a direct refresh (after a
    // settings change) still applies the new limit at once.
    void hiddenStrip()
    {
        const QString root = m_scratch.freshRoot();
        // More than the default of 25, so both the default and the later limit of 10 cut the list.
        const QStringList ids = makeEntries(root, 30);
        CaptureArchive archive(root);
        CaptureArchiveStrip strip(archive);
        strip.show();
        QCOMPARE(rowIds(strip).size(), 25);
        strip.hide();

        QSettings().setValue(keys::archiveStripLimit.name, 10);
        strip.refresh();
        QCOMPARE(rowIds(strip), ids.mid(0, 10));

        auto* status = strip.findChild<QLabel*>(QStringLiteral("archiveStripStatus"));
        // Raises the archive's signal directly, so no write has to fail. The hidden strip must
        // leave its label empty.
        Q_EMIT archive.failed(ids.first(), 1, QStringLiteral("kaputt"));
        archive.createEntry(document(), 1);
        // Waits for the write to end, then lets deferred updates run; checking earlier would pass
        // even if the strip were still listening.
        QTRY_VERIFY(!archive.isBusy());
        settle();
        QCOMPARE(rowIds(strip), ids.mid(0, 10));
        QVERIFY(status->text().isEmpty());

        strip.show();
        QCOMPARE(rowIds(strip).size(), 10);
        // Showing the strip catches up with the archive: still ten items, but the entry written
        // meanwhile now comes first.
        QVERIFY(rowIds(strip).first() != ids.first());
        // Shown, a failure appears as plain text.
        Q_EMIT archive.failed(ids.first(), 1, QStringLiteral("<b>kaputt</b>"));
        QVERIFY(!status->isHidden());
        QCOMPARE(status->text(), QStringLiteral("<b>kaputt</b>"));
        QCOMPARE(status->textFormat(), Qt::PlainText);
    }

    void height()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        const QString root = m_scratch.freshRoot();
        CaptureArchive archive(root);
        auto* strip = new CaptureArchiveStrip(archive);
        layout->addWidget(strip);
        window.resize(1200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
        const int font = QFontMetrics(row(*strip)->font()).height();
        auto* status = strip->findChild<QLabel*>(QStringLiteral("archiveStripStatus"));
        // Font height and label size depend on the system, so the sum is built from measured
        // values. With 16 pixels for each, an empty strip is 16 + 78 + 12 + 16 + 4 = 126 high.
        // With entries the label and its 4 pixels drop out, leaving 106.
        QCOMPARE(strip->height(), font + 78 + 12 + status->sizeHint().height() + 4);

        makeEntries(root, 3);
        strip->refresh();
        settle();
        QCOMPARE(strip->height(), font + 78 + 12);
        QCOMPARE(row(*strip)->gridSize(), QSize(128, 64 + font + 6));

        // The first three ids repeat those made above, so there are 20 entries now and not 23. At
        // 128 pixels each they need 2560, more than the 1200 of the window, so the scroll bar
        // appears and adds its height.
        makeEntries(root, 20);
        strip->refresh();
        settle();
        const int bar = row(*strip)->horizontalScrollBar()->sizeHint().height();
        // A scroll bar of no height would make the next comparison prove nothing.
        QVERIFY(bar > 0);
        QCOMPARE(strip->height(), font + 78 + 12 + bar);
        const QImage shot = window.grab().toImage();
        if (qEnvironmentVariableIsSet("GLIMMORA_KEEP_SHOTS"))
            shot.save(qEnvironmentVariable("GLIMMORA_KEEP_SHOTS") + QStringLiteral("/archive-strip.png"));

        // 4000 pixels hold all 20 items, so the bar and its extra height must go again.
        window.resize(4000, 300);
        settle();
        QCOMPARE(strip->height(), font + 78 + 12);
    }

    void openAndDelete()
    {
        const QString root = m_scratch.freshRoot();
        const QStringList ids = makeEntries(root, 3);
        // Stamped in May, after the April entries, so the video is item 0 and ids.at(0) moves to
        // item 1.
        makeVideoEntry(root, entryId(QStringLiteral("20260501T100000000"), 9),
                       manifest(QStringLiteral("media.mp4"), 100, QStringLiteral("<b>Clip</b>")));
        CaptureArchive archive(root);
        CaptureArchiveStrip strip(archive);
        QVERIFY(showActive(strip));
        QListWidget* list = row(strip);
        // Tooltips are read as rich text here. Converting one back to plain text shows whether the
        // title was escaped; otherwise its <b> would vanish as markup.
        QTextDocument tip;
        tip.setHtml(list->item(0)->toolTip());
        QVERIFY(tip.toPlainText().startsWith(QStringLiteral("Video · <b>Clip</b>\nDoppelklick")));

        QSignalSpy opened(&strip, &CaptureArchiveStrip::openRequested);
        const QPoint second = list->visualItemRect(list->item(1)).center();
        list->clearSelection();
        list->item(1)->setSelected(true);
        // With Ctrl held a double click belongs to selecting: it must neither open the entry nor
        // change the selection.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(strip.selectedEntryIds(), QStringList{ids.at(0)});
        doubleClick(list->viewport(), second);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.constFirst().constFirst().toString(), archive.projectPath(ids.at(0)));

        // Item 1 is still selected from the double click, so Delete acts on ids.at(0) and
        // ids.at(1) and leaves two of the four entries.
        list->item(2)->setSelected(true);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(rowIds(strip).size(), 2);
        QCOMPARE(rowIds(strip), (QStringList{rowIds(strip).first(), ids.at(2)}));
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(ids.at(0) + QStringLiteral(".glimmora"))));
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(ids.at(1) + QStringLiteral(".glimmora"))));
    }
};

GLIMMORA_TEST_MAIN(TestArchiveStrip)
#include "tst_archivestrip.moc"
