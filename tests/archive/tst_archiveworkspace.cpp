// The archive workspace on a temporary archive: filter tree, search, cards,
// selection across refreshes, busy state, commands and their refusals.

#include "app/settingskeys.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "support/testsession.h"
#include "viewsfixture.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <ctime>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Runs the archive page against real entries in a temporary root and reads the result back from
// its widgets. Most tests build an archive, put a page on it, act through the filter tree, search
// field, card list or buttons, and compare card ids and status text. The page reacts to signals of
// the archive, partly later from the event loop, so changes that pass through it are awaited with
// QTRY checks. The four shared ids run from newest to oldest, the order in which the cards appear.
// Settings and locale are global and are reset before each test.
const QString E1 = entryId(QStringLiteral("20260315T120000000"), 1);
const QString E2 = entryId(QStringLiteral("20260302T120000000"), 2);
const QString E3 = entryId(QStringLiteral("20260120T120000000"), 3);
const QString E4 = entryId(QStringLiteral("20251224T120000000"), 4);
// Used as a web site and as an error message. Both have to appear literally; shown as rich text,
// the tags would vanish and "evil" would turn bold.
const QString Markup = QStringLiteral("<b>evil</b><img src=\"x\">");

// Four entries: three images and a video, over two years, with tags,
// applications and web sites (one of them markup from a captured page).
QString fourEntries(ArchiveScratch& scratch)
{
    const QString root = scratch.freshRoot();
    makeEntry(root, E1, library({QStringLiteral("Arbeit"), QStringLiteral("Fehler")}, QStringLiteral("Firefox"),
                                QStringLiteral("https://kde.org/")));
    // Differs from the first tag of E1 in case only, which lets the tests tell a case-sensitive
    // tag filter from the case-insensitive search.
    makeEntry(root, E2, library({QStringLiteral("arbeit")}, QStringLiteral("Konsole")));
    // The video gets a manifest but no tags, application or web site, so it is the entry behind
    // "Ohne Tags" and the single "Nicht erfasst" under the applications.
    makeVideoEntry(root, E3, manifest(QStringLiteral("media.mp4"), 12345, QStringLiteral("Bildschirm <u>Aufnahme</u>")));
    makeEntry(root, E4, library({QStringLiteral("Urlaub"), QStringLiteral("<i>tag</i>")}, QStringLiteral("Firefox"), Markup));
    return root;
}

// Reads ids in display order, so comparing the result checks the sorting along with the filter.
QStringList shownIds(const CaptureArchiveDialog& page)
{
    const auto* list = page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
    QStringList ids;
    for (int i = 0; i < list->count(); ++i)
        ids.append(list->item(i)->data(Qt::UserRole).toString());
    return ids;
}

QString statusText(const CaptureArchiveDialog& page)
{
    return page.findChild<QLabel*>(QStringLiteral("archiveWorkspaceStatus"))->text();
}

// "label count" per tree item, children indented.
QStringList treeRows(const QTreeWidget* tree)
{
    QStringList rows;
    // A std::function and not a plain lambda because it calls itself for the children; depth adds
    // two blanks per level.
    const std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        rows.append(QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char(' ') + item->text(1));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}

// Each filter row keeps its kind in UserRole and its value in UserRole + 1, both in column 0. A
// row without a value compares as the empty string: "tag" with an empty value finds "Ohne Tags",
// and a group is found by its kind. Gives null if there is no such row.
QTreeWidgetItem* findFilter(QTreeWidget* tree, const QString& kind, const QString& value)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == kind && (*it)->data(0, Qt::UserRole + 1).toString() == value)
            return *it;
    }
    return nullptr;
}

// Renders the tooltip as rich text and returns what a user would read. Properly escaped markup
// comes back as literal text, while unescaped tags would be swallowed and the comparison would
// fail.
QString plainOf(const QString& toolTip)
{
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Reports names in the fixed order of this array, so tests can compare the result with a plain
// list.
QStringList enabledButtons(const CaptureArchiveDialog& page)
{
    QStringList names;
    for (const char* name : {"captureArchiveOpen", "archiveProperties", "archiveTags", "archiveOpenWith",
                             "captureArchiveDelete"}) {
        if (page.findChild<QToolButton*>(QString::fromLatin1(name))->isEnabled())
            names.append(QString::fromLatin1(name));
    }
    return names;
}

// Replaces the selection but leaves the current card alone. Ids that are not shown under the
// present filter are passed over without an error.
void select(QListWidget* list, const QStringList& ids)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i) {
        if (ids.contains(list->item(i)->data(Qt::UserRole).toString()))
            list->item(i)->setSelected(true);
    }
}

} // namespace

// With the four shared entries and no filter, E1 to E4 are the cards 0 to 3; several tests rely on
// this when they use a fixed card number.
class TestArchiveWorkspace : public QObject {
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, which keeps the rows
    // independent of each other.
    void init()
    {
        // A confirmation setting left by a row of deleting() would open a question in tests that
        // delete without expecting one.
        QSettings().remove(keys::confirmArchiveDelete.name);
        // The expected month names, such as "March", come from the C locale; properties() also
        // switches to German and relies on this reset.
        QLocale::setDefault(QLocale::c());
    }

    // With no entries the fixed rows stay with a count of 0 and no year appears. "Ohne Tags"
    // remains as a child, while the "Nicht erfasst" rows are left out.
    void emptyArchive()
    {
        CaptureArchive archive(m_scratch.freshRoot());
        CaptureArchiveDialog page(archive);
        auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("archiveFilterTree"));
        QCOMPARE(treeRows(tree), (QStringList{QStringLiteral("Alle Dateien 0"), QStringLiteral("Nur Bilder 0"),
                                              QStringLiteral("Nur Videos 0"), QStringLiteral("Schrittfolgen 0"),
                                              QStringLiteral("Anwendungen 0"), QStringLiteral("Websites 0"),
                                              QStringLiteral("Tags 0"), QStringLiteral("  Ohne Tags 0")}));
        // Row 3 is "Schrittfolgen", which is disabled and explains itself in its tooltip.
        QTreeWidgetItem* step = tree->topLevelItem(3);
        QVERIFY(!(step->flags() & Qt::ItemIsEnabled));
        QCOMPARE(plainOf(step->toolTip(0)), QStringLiteral("Schrittfolgen werden derzeit nicht automatisch erfasst."));
        QVERIFY(shownIds(page).isEmpty());
        QCOMPARE(statusText(page), QStringLiteral("Noch keine Aufnahmen im Archiv."));
        QVERIFY(enabledButtons(page).isEmpty());
        QVERIFY(page.filterPanel()->isHidden());
    }

    void filterTree()
    {
        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("archiveFilterTree"));
        // Groups count files, not the sum of their children: the tag rows add up to 6 because E1
        // and E4 have two tags each, but "Tags" shows 4. Years and months run from newest to
        // oldest. The rows for missing values come first in their group, and the capital "Arbeit"
        // is kept apart from "arbeit".
        QCOMPARE(treeRows(tree),
                 (QStringList{QStringLiteral("Alle Dateien 4"), QStringLiteral("Nur Bilder 3"),
                              QStringLiteral("Nur Videos 1"), QStringLiteral("Schrittfolgen 0"),
                              QStringLiteral("2026 3"), QStringLiteral("  March 2"), QStringLiteral("  January 1"),
                              QStringLiteral("2025 1"), QStringLiteral("  December 1"),
                              QStringLiteral("Anwendungen 4"), QStringLiteral("  Nicht erfasst 1"),
                              QStringLiteral("  Firefox 2"), QStringLiteral("  Konsole 1"),
                              QStringLiteral("Websites 4"), QStringLiteral("  Nicht erfasst 2"),
                              QStringLiteral("  ") + Markup + QStringLiteral(" 1"), QStringLiteral("  https://kde.org/ 1"),
                              QStringLiteral("Tags 4"), QStringLiteral("  Ohne Tags 1"), QStringLiteral("  <i>tag</i> 1"),
                              QStringLiteral("  Arbeit 1"), QStringLiteral("  Fehler 1"), QStringLiteral("  Urlaub 1"),
                              QStringLiteral("  arbeit 1")}));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Alle Dateien"));
        QCOMPARE(statusText(page), QStringLiteral("4 von 4 Dateien · Strg/Umschalt für Mehrfachauswahl"));

        // Texts of captured windows and pages show as the text they are.
        QCOMPARE(plainOf(findFilter(tree, QStringLiteral("website"), Markup)->toolTip(0)), Markup);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
        // Card 3 is E4. The section from the third line on holds the tags, and the tag written as
        // markup has to survive as text.
        QCOMPARE(plainOf(list->item(3)->toolTip()).section(QLatin1Char('\n'), 2),
                 QStringLiteral("Urlaub, <i>tag</i>"));
        // Card 2 is the video E3; its title from the manifest contains markup and stands in the
        // first tooltip line.
        QCOMPARE(plainOf(list->item(2)->toolTip()).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Video · Bildschirm <u>Aufnahme</u>"));
        // Sends the failure signal by hand, so no real save has to fail to bring a hostile text
        // into the status line.
        Q_EMIT archive.failed(E1, 1, Markup);
        QCOMPARE(statusText(page), Markup);
        // text() returns the same string however the label draws it, so the format needs its own
        // check. With automatic detection a QLabel would render this text as rich text.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("archiveWorkspaceStatus"))->textFormat(), Qt::PlainText);
    }

    void searchAndFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("shown");

        const QString all = QStringLiteral("all");
        // Blanks alone contain no search term and therefore hide nothing.
        QTest::newRow("blanks") << QStringLiteral("   ") << all << QString() << QStringList{E1, E2, E3, E4};
        // All terms must match, each anywhere in the entry: E1 has Firefox and Arbeit, while E4
        // has only the first and E2 only the second. Extra blanks around and between the terms do
        // not matter.
        QTest::newRow("two terms in any case") << QStringLiteral(" FIREFOX   arbeit ") << all << QString()
                                               << QStringList{E1};
        // Matches a part of the date as written, so 15.03.2026 and 02.03.2026 are found and
        // 20.01.2026 is not.
        QTest::newRow("month and year") << QStringLiteral("03.2026") << all << QString() << QStringList{E1, E2};
        // "kde" alone would find E1 by its web site; the second term matches nothing and must
        // empty the list.
        QTest::newRow("a term nowhere") << QStringLiteral("kde zzz") << all << QString() << QStringList{};
        // The empty value means entries without tags, not every entry of the group.
        QTest::newRow("without tags") << QString() << QStringLiteral("tag") << QString() << QStringList{E3};
        // Unlike the search, the tag filter respects case: this row finds E1 and the next one E2.
        QTest::newRow("tag in capitals") << QString() << QStringLiteral("tag") << QStringLiteral("Arbeit")
                                         << QStringList{E1};
        QTest::newRow("tag in small letters") << QString() << QStringLiteral("tag") << QStringLiteral("arbeit")
                                              << QStringList{E2};
        QTest::newRow("videos") << QString() << QStringLiteral("video") << QString() << QStringList{E3};
        QTest::newRow("images") << QString() << QStringLiteral("image") << QString() << QStringList{E1, E2, E4};
        QTest::newRow("year") << QString() << QStringLiteral("year") << QStringLiteral("2025") << QStringList{E4};
        // Month values combine year and month, so January of another year would be a different
        // filter.
        QTest::newRow("month") << QString() << QStringLiteral("month") << QStringLiteral("2026-01") << QStringList{E3};
        QTest::newRow("no application") << QString() << QStringLiteral("application") << QString() << QStringList{E3};
        QTest::newRow("web site") << QString() << QStringLiteral("website") << Markup << QStringList{E4};
        // Choosing a group heading does not restrict the list; even E3, which has no tags, stays.
        QTest::newRow("group shows all") << QString() << QStringLiteral("tagGroup") << QString()
                                         << QStringList{E1, E2, E3, E4};
        // The filter leaves E1 and E4, and the search then keeps only E1, whose web site contains
        // the term.
        QTest::newRow("search within a filter") << QStringLiteral("kde") << QStringLiteral("application")
                                                << QStringLiteral("Firefox") << QStringList{E1};
    }

    // Sets the filter through the tree and then the search through its field, as a user would, and
    // repeats the comparison after a refresh.
    void searchAndFilter()
    {
        QFETCH(QString, search);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QStringList, shown);

        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("archiveFilterTree"));
        QTreeWidgetItem* filter = findFilter(tree, kind, value);
        // Stops here if a data row names a filter that the tree does not offer, instead of
        // selecting nothing.
        QVERIFY(filter);
        tree->setCurrentItem(filter);
        page.findChild<QLineEdit*>(QStringLiteral("archiveSearch"))->setText(search);
        QCOMPARE(shownIds(page), shown);
        // The second number stays at 4, the size of the archive; only the first follows the
        // filter.
        QCOMPARE(statusText(page), shown.isEmpty() ? QStringLiteral("Keine Dateien für diesen Filter gefunden.")
                                                   : QStringLiteral("%1 von 4 Dateien · Strg/Umschalt für "
                                                                    "Mehrfachauswahl").arg(shown.size()));
        // A refresh keeps the filter and the search.
        page.refresh();
        QCOMPARE(shownIds(page), shown);
        // The refresh may replace the tree items, so the current one is compared by its kind and
        // not by its pointer.
        QCOMPARE(tree->currentItem()->data(0, Qt::UserRole).toString(), kind);
    }

    // Dates are the user's local ones, also across the changes to and from
    // summer time (each entry lies half an hour after local midnight).
    void localDatesAcrossSummerTime()
    {
        // The time zone belongs to the whole process, so the old value is kept to be put back
        // before the test ends.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read the changed TZ; setting the variable alone need not affect
        // conversions to local time.
        tzset();
        const QString root = m_scratch.freshRoot();
        // Stamps are in UTC. 25.10. at 23:30 is 26.10. at 00:30 in Berlin with one hour of offset,
        // while 24.10. at 22:30 is 25.10. at 00:30 with two. The March pair crosses the change the
        // other way: 22:30 on the 29th still falls on the 30th, and 23:30 on the 28th on the 29th.
        // Using one fixed offset would put some of them on the wrong day.
        const QStringList stamps{QStringLiteral("20261025T233000000"), QStringLiteral("20261024T223000000"),
                                 QStringLiteral("20260329T223000000"), QStringLiteral("20260328T233000000")};
        for (int i = 0; i < stamps.size(); ++i)
            makeEntry(root, entryId(stamps.at(i), i + 1));
        CaptureArchive archive(root);
        CaptureArchiveDialog page(archive);
        auto* search = page.filterPanel()->findChild<QLineEdit*>(QStringLiteral("archiveSearch"));
        // Results are collected first and compared only after the zone is restored. A failing
        // QCOMPARE leaves the function at once and would otherwise pass Berlin time on to the
        // following tests.
        QStringList found;
        for (const QString& day : {QStringLiteral("26.10.2026"), QStringLiteral("25.10.2026"),
                                   QStringLiteral("30.03.2026"), QStringLiteral("29.03.2026")}) {
            search->setText(day);
            found.append(shownIds(page).join(QLatin1Char(',')));
        }
        auto* tree = page.filterPanel()->findChild<QTreeWidget*>();
        // Read while the zone is still set, for the same reason; both October entries must count
        // for that month.
        const QString october = findFilter(tree, QStringLiteral("month"), QStringLiteral("2026-10"))->text(1);
        // A null value means that TZ was not set at all, so it is removed again and not set to an
        // empty string.
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
        // Each day finds exactly its own entry; one shifted by an hour would be missing here or
        // turn up under the neighbouring day.
        QCOMPARE(found, (QStringList{entryId(stamps.at(0), 1), entryId(stamps.at(1), 2), entryId(stamps.at(2), 3),
                                     entryId(stamps.at(3), 4)}));
        QCOMPARE(october, QStringLiteral("2"));
    }

    // Deletes the only entry behind the active filter. The filter row disappears with it, and the
    // page has to fall back to all files instead of staying on an empty list.
    void lastEntryOfAYear()
    {
        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("archiveFilterTree"));
        tree->setCurrentItem(findFilter(tree, QStringLiteral("year"), QStringLiteral("2025")));
        QCOMPARE(shownIds(page), QStringList{E4});
        select(page.findChild<QListWidget*>(QStringLiteral("captureArchiveList")), {E4});
        // Asks no question, because init() removed the confirmation setting.
        page.removeSelected();
        QTRY_COMPARE(shownIds(page), (QStringList{E1, E2, E3}));
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Alle Dateien"));
        QVERIFY(!findFilter(tree, QStringLiteral("year"), QStringLiteral("2025")));
        // The project file must be gone from disk too, not just the card from the list.
        QVERIFY(!QFileInfo::exists(archive.root() + QLatin1Char('/') + E4 + QStringLiteral(".glimmora")));
    }

    // Selection, current card, scroll position and collapsed groups survive
    // the refresh that a tag change starts.
    void stateAcrossRefresh()
    {
        const QString root = m_scratch.freshRoot();
        QStringList ids;
        for (int i = 0; i < 40; ++i) {
            // Two entries a day, at 11 and 13 o'clock, from the 10th to the 29th: i = 0 and 1 fall
            // on the 10th, i = 39 on the 29th at 13. The stamps rise with i and no two are equal.
            const QString stamp = QStringLiteral("202603") + QString::number(10 + i / 2) + QStringLiteral("T")
                + (i % 2 ? QStringLiteral("13") : QStringLiteral("11")) + QStringLiteral("0000000");
            ids.append(entryId(stamp, i + 1));
            // Every third entry has no application, so the application group has two children to
            // collapse.
            makeEntry(root, ids.constLast(), library({}, i % 3 ? QStringLiteral("Firefox") : QString()));
        }
        // Turns the list into display order, so that ids.at(n) is the id of card n from here on.
        std::reverse(ids.begin(), ids.end());
        CaptureArchive archive(root);
        CaptureArchiveDialog page(archive);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
        auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("archiveFilterTree"));
        QCOMPARE(page.selectedEntryIds(), QStringList{ids.first()});

        select(list, {ids.at(5), ids.at(30)});
        // NoUpdate moves the current card without touching the selection of two cards made just
        // before.
        list->setCurrentItem(list->item(30), QItemSelectionModel::NoUpdate);
        QScrollBar* bar = list->verticalScrollBar();
        // Without something to scroll, the position would be 0 before and after, and the later
        // comparison would prove nothing.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int scroll = bar->value();
        findFilter(tree, QStringLiteral("applicationGroup"), QString())->setExpanded(false);

        // Created after the selection has been set up, so it sees only what the refresh sends.
        QSignalSpy selection(&page, &CaptureArchiveDialog::selectionChanged);
        QString error;
        QVERIFY(archive.setTags({ids.at(5)}, {QStringLiteral("neu")}, &error));
        // The new tag row is the sign that the refresh has run; the checks below would otherwise
        // look at the old widgets.
        QTRY_VERIFY(findFilter(tree, QStringLiteral("tag"), QStringLiteral("neu")));
        // The size is checked separately because the set comparison that follows would hide an id
        // reported twice.
        QCOMPARE(page.selectedEntryIds().size(), 2);
        QCOMPARE(asSet(page.selectedEntryIds()),
                 (QSet<QString>{ids.at(5), ids.at(30)}));
        QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), ids.at(30));
        QCOMPARE(bar->value(), scroll);
        QVERIFY(!findFilter(tree, QStringLiteral("applicationGroup"), QString())->isExpanded());
        QVERIFY(findFilter(tree, QStringLiteral("tagGroup"), QString())->isExpanded());
        // One signal carrying the final count of 2: the steps of rebuilding and reselecting 40
        // cards must not reach listeners one by one.
        QCOMPARE(selection.count(), 1);
        QCOMPARE(selection.constFirst().constFirst().toInt(), 2);
        QCOMPARE(plainOf(list->item(5)->toolTip()).section(QLatin1Char('\n'), 2), QStringLiteral("neu"));

        // The picture is always rendered, which exercises painting, but it is stored only if the
        // variable names a folder.
        const QImage shot = page.grab().toImage();
        if (qEnvironmentVariableIsSet("GLIMMORA_KEEP_SHOTS"))
            shot.save(qEnvironmentVariable("GLIMMORA_KEEP_SHOTS") + QStringLiteral("/archive-workspace.png"));
    }

    // The first card is selected automatically when the list gets its first entry. After the user
    // has cleared the selection, a later refresh must leave it empty even though a new first card
    // arrives.
    void firstCardSelectedOnce()
    {
        const QString root = m_scratch.freshRoot();
        CaptureArchive archive(root);
        CaptureArchiveDialog page(archive);
        QVERIFY(page.selectedEntryIds().isEmpty());
        makeEntry(root, E2);
        page.refresh();
        QCOMPARE(page.selectedEntryIds(), QStringList{E2});
        page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"))->clearSelection();
        makeEntry(root, E1);
        page.refresh();
        QCOMPARE(shownIds(page), (QStringList{E1, E2}));
        QVERIFY(page.selectedEntryIds().isEmpty());
    }

    void rightClickKeepsSelection()
    {
        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* list = page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
        select(list, {E1, E2, E4});
        // Card 1 is E2 and part of the selection, so pressing the right button on it must keep all
        // three cards selected.
        const QPoint onE2 = list->visualItemRect(list->item(1)).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, onE2);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, onE2);
        QCOMPARE(page.selectedEntryIds().size(), 3);

        QStringList entries;
        answerModal(
            [&] {
                // The menu event is sent explicitly after the mouse events, with the position in
                // viewport and in screen coordinates.
                QContextMenuEvent event(QContextMenuEvent::Mouse, onE2, list->viewport()->mapToGlobal(onE2));
                QApplication::sendEvent(list->viewport(), &event);
            },
            [&](QWidget* menu) {
                QCOMPARE(menu->objectName(), QStringLiteral("archiveContextMenu"));
                // Disabled entries are marked in the text, so a single comparison covers wording,
                // order and state. With three cards selected, opening in the editor is off and the
                // delete entry names the number.
                for (const QAction* action : menu->actions()) {
                    if (!action->isSeparator())
                        entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
                }
            },
            true);
        QCOMPARE(entries, (QStringList{QStringLiteral("Im Editor öffnen (off)"), QStringLiteral("Öffnen mit …"),
                                       QStringLiteral("Eigenschaften"), QStringLiteral("Tags bearbeiten …"),
                                       QStringLiteral("Ausgewählte löschen (3)")}));
        QCOMPARE(page.selectedEntryIds().size(), 3);

        // On an unselected card the right click selects it alone.
        const QPoint onE3 = list->visualItemRect(list->item(2)).center();
        // Card 2 is E3, the one card left out of the selection above. The press alone must switch
        // the selection, before any menu appears.
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, onE3);
        QCOMPARE(page.selectedEntryIds(), QStringList{E3});
    }

    // Opening works for exactly one selected card. Return or a double click with a modifier must
    // do nothing for two, and the path sent along depends on whether the card is a video or a
    // project.
    void openingAndDoubleClicks()
    {
        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        QVERIFY(showActive(page));
        auto* list = page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
        QSignalSpy opened(&page, &CaptureArchiveDialog::openRequested);

        select(list, {E1, E2});
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!page.findChild<QToolButton*>(QStringLiteral("captureArchiveOpen"))->isEnabled());
        const QPoint onE3 = list->visualItemRect(list->item(2)).center();
        // Ctrl and Shift are used to build a selection, so fast clicks with them must not count as
        // a request to open, nor change which number of cards is selected in the end.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, onE3);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, onE3);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(page.selectedEntryIds().size(), 2);

        select(list, {E3});
        QTest::keyClick(list, Qt::Key_Enter);
        QCOMPARE(opened.count(), 1);
        // A video is opened by its media file; the image E1 below gives the project file instead.
        QCOMPARE(opened.constLast().constFirst().toString(), archive.videoPath(E3));
        select(list, {E1});
        doubleClick(list->viewport(), list->visualItemRect(list->item(0)).center());
        QCOMPARE(opened.constLast().constFirst().toString(), archive.projectPath(E1));

        // Gone from disk since the last refresh: refused with its message.
        QVERIFY(QFile::remove(archive.projectPath(E1)));
        // The card is still listed and the button still enabled, so the click itself has to look
        // at the disk. The count of openings stays at 2.
        page.findChild<QToolButton*>(QStringLiteral("captureArchiveOpen"))->click();
        QCOMPARE(opened.count(), 2);
        QCOMPARE(statusText(page), QStringLiteral("Diese Aufnahme ist nicht mehr sicher verfügbar."));
    }

    // While a save is running, commands that change the archive or hand files to other programs
    // are off, and looking at entries stays possible.
    void busyArchive()
    {
        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        QSignalSpy openWith(&page, &CaptureArchiveDialog::openWithRequested);
        // All five are enabled without any click, since the first card is selected when the page
        // is built.
        QCOMPARE(enabledButtons(page), (QStringList{QStringLiteral("captureArchiveOpen"),
                                                    QStringLiteral("archiveProperties"), QStringLiteral("archiveTags"),
                                                    QStringLiteral("archiveOpenWith"),
                                                    QStringLiteral("captureArchiveDelete")}));
        // Returns the new id at once, while the entry itself is listed only when the save has
        // finished.
        const QString added = archive.createEntry(document(), 1);
        page.refresh();
        QCOMPARE(statusText(page), QStringLiteral("Aufnahme wird gespeichert …"));
        QCOMPARE(enabledButtons(page), (QStringList{QStringLiteral("captureArchiveOpen"),
                                                    QStringLiteral("archiveProperties")}));
        // Called directly, past the disabled button, so the method must refuse on its own while
        // the archive is busy.
        page.removeSelected();
        page.findChild<QToolButton*>(QStringLiteral("archiveOpenWith"))->click();
        QCOMPARE(openWith.count(), 0);
        QCOMPARE(archive.entries().size(), 4);

        QTRY_COMPARE(shownIds(page).size(), 5);
        // The newest card comes first, so this relies on the new id having a later stamp than E1.
        QCOMPARE(shownIds(page).first(), added);
        QCOMPARE(statusText(page), QStringLiteral("5 von 5 Dateien · Strg/Umschalt für Mehrfachauswahl"));
        QCOMPARE(enabledButtons(page).size(), 5);
        page.findChild<QToolButton*>(QStringLiteral("archiveOpenWith"))->click();
        QCOMPARE(openWith.count(), 1);
        // The new card took the first place but not the selection, which is still on E1.
        QCOMPARE(openWith.constFirst().constFirst().toStringList(), QStringList{E1});
    }

    // Selects two videos and reads the properties dialog: one block of text per file in card
    // order, with a summary above.
    void properties()
    {
        const QString root = m_scratch.freshRoot();
        makeVideoEntry(root, E1, manifest(QStringLiteral("media.mp4"), 12345, QStringLiteral("Lang")));
        makeVideoEntry(root, E2, manifest(QStringLiteral("media.mp4"), 0, QStringLiteral("Kurz")));
        CaptureArchive archive(root);
        CaptureArchiveDialog page(archive);
        select(page.findChild<QListWidget*>(QStringLiteral("captureArchiveList")), {E1, E2});
        // Under a German locale a number formatted by locale would read "12,3". The expected "12.3
        // s" shows that the duration does not follow it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        QString text;
        QString summary;
        answerModal([&] { page.findChild<QToolButton*>(QStringLiteral("archiveProperties"))->click(); },
                    [&](QWidget* dialog) {
                        QCOMPARE(dialog->objectName(), QStringLiteral("archivePropertiesDialog"));
                        text = dialog->findChild<QTextEdit*>()->toPlainText();
                        summary = dialog->findChild<QLabel*>()->text();
                    });
        // An empty line separates the files, so a block must not contain one itself for the count
        // of 2 to hold.
        const QStringList blocks = text.split(QStringLiteral("\n\n"));
        QCOMPARE(blocks.size(), 2);
        QVERIFY(blocks.at(0).startsWith(QStringLiteral("Lang\nTyp: Video\nErstellt: ")));
        // The manifest gives 12345 milliseconds, shown as 12.3 s; the second file with 0 gives 0.0
        // s and keeps its line. Missing tags, application and web site are spelled out too.
        QVERIFY2(blocks.at(0).endsWith(QStringLiteral("\nTags: Keine\nAnwendung: Nicht erfasst\nWebsite: Nicht "
                                                      "erfasst\nDauer: 12.3 s")),
                 qPrintable(blocks.at(0)));
        QVERIFY(blocks.at(0).contains(QStringLiteral("\nDatei: ") + archive.videoPath(E1) + QLatin1Char('\n')));
        QVERIFY(blocks.at(1).endsWith(QStringLiteral("\nDauer: 0.0 s")));
        // Only the beginning is compared; what follows the separator is left open.
        QVERIFY(summary.startsWith(QStringLiteral("2 Dateien · ")));
    }

    // The workspace and a shown strip share the listing of one pass, but a
    // change announced after a listing is never hidden by it.
    void sharedListingIsNeverStale()
    {
        const QString root = m_scratch.freshRoot();
        makeEntry(root, E3);
        CaptureArchive archive(root);
        CaptureArchiveDialog page(archive);
        CaptureArchiveStrip strip(archive);
        strip.show();
        // Starts a pass, and the strip then lists the archive while E3 is the only entry. E2 is
        // added and announced afterwards, so reusing that first listing would leave the page and
        // the strip one entry short.
        Q_EMIT archive.entriesChanged();
        strip.refresh();
        makeEntry(root, E2);
        Q_EMIT archive.entriesChanged();
        QTRY_COMPARE(shownIds(page), (QStringList{E2, E3}));
        QCOMPARE(strip.findChild<QListWidget*>()->count(), 2);

        makeEntry(root, E1);
        // Sent by hand although nothing was saved: the page has to list again on this signal and
        // find E1.
        Q_EMIT archive.idleChanged(true);
        QTRY_COMPARE(shownIds(page), (QStringList{E1, E2, E3}));
        QTRY_COMPARE(strip.findChild<QListWidget*>()->count(), 2); // the strip only follows entriesChanged
        // Now the strip catches up as well and shows all three entries.
        Q_EMIT archive.entriesChanged();
        QTRY_COMPARE(strip.findChild<QListWidget*>()->count(), 3);
    }

    void deleting_data()
    {
        // An invalid QVariant stands for a setting that was never stored, so that row tests the
        // built-in default.
        QTest::addColumn<QVariant>("confirm");
        QTest::addColumn<int>("answer"); // 0: no question expected
        QTest::addColumn<bool>("removed");

        QTest::newRow("no question by default") << QVariant() << 0 << true;
        QTest::newRow("asked, answered No") << QVariant(true) << int(QMessageBox::No) << false;
        QTest::newRow("asked, answered Yes") << QVariant(true) << int(QMessageBox::Yes) << true;
    }

    // Deletes two cards with the Delete key, with or without a question, and checks both the page
    // and the archive.
    void deleting()
    {
        QFETCH(QVariant, confirm);
        QFETCH(int, answer);
        QFETCH(bool, removed);

        // init() has already removed the key, so leaving it out here really means that it is not
        // set.
        if (confirm.isValid())
            QSettings().setValue(keys::confirmArchiveDelete.name, confirm);
        CaptureArchive archive(fourEntries(m_scratch));
        CaptureArchiveDialog page(archive);
        // The key press goes to the list, which needs an active window to take the focus.
        QVERIFY(showActive(page));
        auto* list = page.findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
        select(list, {E1, E3});
        list->setFocus();
        const auto press = [&] { QTest::keyClick(list, Qt::Key_Delete); };
        // Without an expected question the key is pressed directly; a message box opened there
        // would find nobody to answer it.
        if (answer) {
            answerModal(press, [&](QWidget* box) {
                // The text names the number of selected cards, 2 here for E1 and E3.
                QCOMPARE(qobject_cast<QMessageBox*>(box)->text(),
                         QStringLiteral("2 ausgewählte Archivdateien endgültig löschen?"));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::StandardButton(answer))->click();
            });
        } else {
            press();
        }
        const QStringList expected = removed ? QStringList{E2, E4} : QStringList{E1, E2, E3, E4};
        // After "No" the list matches at once, and after a deletion it may take some turns of the
        // event loop.
        QTRY_COMPARE(shownIds(page), expected);
        // Asks the archive itself, so that cards missing only from the view do not pass as deleted
        // files.
        QCOMPARE(archive.entries().size(), expected.size());
    }
};

GLIMMORA_TEST_MAIN(TestArchiveWorkspace)
#include "tst_archiveworkspace.moc"
