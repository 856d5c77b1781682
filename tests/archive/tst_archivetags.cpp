// Editing the tags of archive entries: the dialog's per-file diff and the
// store's all-or-nothing metadata write.

#include "archive/archivetags.h"
#include "archive/capturearchive.h"
#include "support/testsession.h"
#include "viewsfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Drives the tag editor on small archives of three entries and then compares the metadata files on
// disk byte for byte or tag by tag. dialogDiff feeds scripted user steps to the modal dialog;
// startingStates and refusedWithoutDialog check what it shows and when it does not open; setTags
// calls the store directly. The tests address entries by their index in this list, which runs from
// oldest to newest. The metadata files have to be laid out before the CaptureArchive is built, and
// results from inside the dialog are carried out through captured variables.
const QStringList Ids{entryId(QStringLiteral("20260310T100000000"), 1),
                      entryId(QStringLiteral("20260311T100000000"), 2),
                      entryId(QStringLiteral("20260312T100000000"), 3)};

// The metadata file lies directly in the archive root and is named after the entry id, so a test
// can prepare, replace or link it without asking the archive.
QString libraryPath(const QString& root, int index)
{
    return QDir(root).filePath(Ids.at(index) + QStringLiteral(".library.json"));
}

// Keeps the order of the JSON array, so comparisons against it also prove where a new tag was
// inserted, not just that it exists.
QStringList tagsOnDisk(const QString& root, int index)
{
    QStringList tags;
    const QJsonArray array = readJson(libraryPath(root, index)).value(QStringLiteral("tags")).toArray();
    for (const QJsonValue& tag : array)
        tags.append(tag.toString());
    return tags;
}

// Gives t0 to t63, all different, so that removing repeats cannot shorten the list. It sits
// exactly at the accepted maximum, and one more tag goes over it.
QStringList sixtyFour()
{
    QStringList tags;
    for (int i = 0; i < 64; ++i)
        tags.append(QStringLiteral("t%1").arg(i));
    return tags;
}

// Matches the whole text and respects case, so "Arbeit" and "arbeit" are separate rows. Gives null
// when the dialog has no such row.
QListWidgetItem* tagItem(QWidget* dialog, const QString& tag)
{
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("archiveTagsList"));
    const QList<QListWidgetItem*> found = list->findItems(tag, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class TestArchiveTags : public QObject {
    Q_OBJECT

private:
    // Shared by all test functions; each takes a new root from it before making entries, so
    // nothing carries over between data rows.
    ArchiveScratch m_scratch;

private Q_SLOTS:
    // Each row prepares three entries' "library.json" ("-" none, "dir" a
    // directory in its place, else the JSON text), runs the dialog on the
    // chosen entries with a script, and compares what is on disk.
    void dialogDiff_data()
    {
        // One string for each entry in Ids, also for entries that are not chosen; those must come
        // through unchanged.
        QTest::addColumn<QStringList>("libraries");
        // Indexes into Ids, in the order in which the ids are passed to the dialog.
        QTest::addColumn<QList<int>>("chosen");
        // Steps run in order: "type:" fills the line edit, "return" presses Return in it, "check:"
        // and "uncheck:" set a row of the list, and "save" clicks the button. A step spelled
        // otherwise matches no branch in dialogDiff and does nothing.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected"); // per entry: tags joined by "|", or "=" unchanged bytes
        // What editArchiveTags returns. False with an empty error means the dialog closed on save
        // but there was nothing to change.
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("error");        // left in the open dialog; empty: it closed

        // Wraps the tags into a complete metadata object, so the rows spell out JSON by hand only
        // where it has to be invalid.
        const auto tags = [](const QStringList& list) { return QString::fromUtf8(json(library(list))); };
        const QString xOnly = tags({QStringLiteral("x")});
        const QString bAndX = tags({QStringLiteral("b1"), QStringLiteral("x")});

        // Entry 0 has x and entry 1 has no metadata, so x starts as a dash. Saving must neither
        // give x to entry 1 nor take it from entry 0, and the call returns false.
        QTest::newRow("untouched dash writes nothing")
            << QStringList{xOnly, QStringLiteral("-"), QStringLiteral("-")} << QList<int>{0, 1}
            << QStringList{QStringLiteral("save")} << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")}
            << false << QString();
        // Entry 0 already has x, so its bytes must stay the same. Entry 1 goes from c, b1 to c,
        // b1, x: the old order is kept and the new tag comes last.
        QTest::newRow("checking a dash appends it where it was missing")
            << QStringList{bAndX, tags({QStringLiteral("c"), QStringLiteral("b1")}), QStringLiteral("-")}
            << QList<int>{0, 1} << QStringList{QStringLiteral("check:x"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("c|b1|x"), QStringLiteral("=")} << true << QString();
        // x is last in one file and first in the other; what remains is b1 in entry 0 and c in
        // entry 1, so removal does not depend on the position.
        QTest::newRow("unchecking a dash removes it everywhere")
            << QStringList{bAndX, tags({QStringLiteral("x"), QStringLiteral("c")}), QStringLiteral("-")}
            << QList<int>{0, 1} << QStringList{QStringLiteral("uncheck:x"), QStringLiteral("save")}
            << QStringList{QStringLiteral("b1"), QStringLiteral("c"), QStringLiteral("=")} << true << QString();
        // "a, b,, a" yields a and b once each, placed after the existing z. The second Return
        // meets a line edit whose tags were already taken over, and the dialog still has to stay
        // open.
        QTest::newRow("repeats and empty parts, Return never saves")
            << QStringList{tags({QStringLiteral("z")}), QStringLiteral("-"), QStringLiteral("-")} << QList<int>{0}
            << QStringList{QStringLiteral("type:a, b,, a"), QStringLiteral("return"), QStringLiteral("return"),
                           QStringLiteral("save")}
            << QStringList{QStringLiteral("z|a|b"), QStringLiteral("="), QStringLiteral("=")} << true << QString();
        // The chosen entry has "Arbeit". Of the typed pair only "arbeit" is new, so the file ends
        // with both spellings. Entry 0 holds the same tag but is not chosen and keeps its bytes.
        QTest::newRow("the same text in another case is another tag")
            << QStringList{tags({QStringLiteral("Arbeit")}), tags({QStringLiteral("Arbeit")}), QStringLiteral("-")}
            << QList<int>{1} << QStringList{QStringLiteral("type:arbeit, Arbeit"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("Arbeit|arbeit"), QStringLiteral("=")} << true << QString();
        // One character over the limit of 128 named in the message. The refusal comes from the
        // typed text, before any file is considered.
        QTest::newRow("129 characters are refused")
            << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")} << QList<int>{0}
            << QStringList{QStringLiteral("type:") + QString(129, QLatin1Char('a')), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Ein Tag darf höchstens 128 Zeichen enthalten.");
        // The tab stands between two letters, where trimming cannot remove it. There is no "save"
        // step: Return alone has to bring up the message.
        QTest::newRow("a tab is refused")
            << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")} << QList<int>{0}
            << QStringList{QStringLiteral("type:a\tb"), QStringLiteral("return")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Tags dürfen keine Steuerzeichen enthalten.");
        // Entry 1 comes first and could take the tag, while entry 0 already has 64. Were entry 1
        // written before the count of entry 0 was checked, its "=" would fail.
        QTest::newRow("a 65th tag is refused before anything is written")
            << QStringList{tags(sixtyFour()), QStringLiteral("-"), QStringLiteral("-")} << QList<int>{1, 0}
            << QStringList{QStringLiteral("type:new"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Pro Datei sind höchstens 64 Tags möglich. Bitte die Auswahl reduzieren.");
        // The JSON is well formed and its tags are readable; the version number alone causes the
        // refusal. The placeholder {0} stands for the label of entry 0, which is known only once
        // the archive has listed it.
        QTest::newRow("version 2 is not overwritten")
            << QStringList{QStringLiteral("{\"version\":2,\"tags\":[\"x\"]}"), QStringLiteral("-"), QStringLiteral("-")}
            << QList<int>{0} << QStringList{QStringLiteral("type:y"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Es wurden keine Tags geändert. {0} wurde abgelehnt: Vorhandene Archivmetadaten "
                              "sind beschädigt oder haben eine unbekannte Version.");
        // The object is cut off after the version member. The file must keep its bytes instead of
        // being replaced by a new object holding just the typed tag.
        QTest::newRow("broken JSON is not overwritten")
            << QStringList{QStringLiteral("{\"version\":1,"), QStringLiteral("-"), QStringLiteral("-")} << QList<int>{0}
            << QStringList{QStringLiteral("type:y"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Es wurden keine Tags geändert. {0} wurde abgelehnt: Vorhandene Archivmetadaten "
                              "sind beschädigt oder haben eine unbekannte Version.");
        // Every file is checked before the first is written: one that must
        // be refused leaves all of them as they were, and is named.
        QTest::newRow("the second of three is refused: none is written")
            << QStringList{QStringLiteral("-"), QStringLiteral("dir"), QStringLiteral("-")} << QList<int>{2, 1, 0}
            << QStringList{QStringLiteral("type:y"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Es wurden keine Tags geändert. {1} wurde abgelehnt: Verknüpfte oder ungültige "
                              "Archivmetadaten werden nicht überschrieben.");
        // Two entries that could take the tag come before the one that is refused. Checking and
        // writing file by file would leave entries 0 and 1 with new metadata files.
        QTest::newRow("the last of three is refused: none is written")
            << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("{\"version\":7}")}
            << QList<int>{0, 1, 2} << QStringList{QStringLiteral("type:y"), QStringLiteral("save")}
            << QStringList{QStringLiteral("="), QStringLiteral("="), QStringLiteral("=")} << false
            << QStringLiteral("Es wurden keine Tags geändert. {2} wurde abgelehnt: Vorhandene Archivmetadaten "
                              "sind beschädigt oder haben eine unbekannte Version.");
    }

    // Records the bytes of all three metadata files, plays the script in the open dialog, and
    // compares afterwards. A failing check inside the dialog callback only leaves that callback,
    // so the outcome is stored in locals and judged once the dialog has ended.
    void dialogDiff()
    {
        QFETCH(QStringList, libraries);
        QFETCH(QList<int>, chosen);
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        QFETCH(bool, result);
        QFETCH(QString, error);

        const QString root = m_scratch.freshRoot();
        QList<QByteArray> before;
        // Makes all three entries even if just one is chosen, so that a write to the wrong entry
        // shows up in the final comparison.
        for (int i = 0; i < Ids.size(); ++i) {
            makeEntry(root, Ids.at(i));
            // A directory under the metadata name makes a regular file impossible there; the store
            // has to refuse it and leave it in place.
            if (libraries.at(i) == QLatin1String("dir"))
                QVERIFY(QDir().mkpath(libraryPath(root, i)));
            else if (libraries.at(i) != QLatin1String("-"))
                QVERIFY(writeFileAndFolders(libraryPath(root, i), libraries.at(i).toUtf8()));
            // Taken with the same readFile call that is used after the dialog, so an absent file
            // or a directory is compared like with like.
            before.append(readFile(libraryPath(root, i)));
        }
        CaptureArchive archive(root);
        QStringList ids;
        for (int index : chosen)
            ids.append(Ids.at(index));
        // A refused file is named as the archive lists it.
        for (const CaptureArchiveEntry& entry : archive.entries()) {
            // An id that is not in Ids gives -1, and "{-1}" occurs in no expected message, so such
            // an entry would change nothing here.
            const qsizetype index = Ids.indexOf(entry.id);
            // An empty label would turn the expected message into one that names no file, and the
            // comparison would then prove little.
            QVERIFY(!entry.label.isEmpty());
            // Changes only the local copy from QFETCH: with entry 1 refused, "{1}" becomes the
            // label of Ids.at(1).
            error.replace(QStringLiteral("{%1}").arg(index), entry.label);
        }

        QString shownError;
        bool closedBySave = false;
        bool returned = false;
        // The first function blocks inside the modal dialog until it ends; the second works on the
        // open dialog meanwhile.
        answerModal([&] { returned = editArchiveTags(archive, ids, nullptr); },
                    [&](QWidget* dialog) {
                        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("archiveTagsEdit"));
                        for (const QString& step : script) {
                            if (step.startsWith(QLatin1String("type:"))) {
                                // Skips the five characters of "type:" and passes on the rest
                                // untouched, since splitting and trimming belong to the dialog.
                                edit->setText(step.mid(5));
                            } else if (step == QLatin1String("return")) {
                                // In a dialog, Return can trigger the default button. It must be
                                // used up by the line edit here, so the dialog is still visible
                                // after it.
                                QTest::keyClick(edit, Qt::Key_Return);
                                QVERIFY(dialog->isVisible());
                            } else if (step.startsWith(QLatin1String("check:"))
                                       || step.startsWith(QLatin1String("uncheck:"))) {
                                // Takes everything behind the first colon, so "uncheck:x" gives
                                // "x". The row must already exist, either from the archive or from
                                // an earlier typed step.
                                QListWidgetItem* item = tagItem(dialog, step.section(QLatin1Char(':'), 1));
                                QVERIFY(item);
                                // Sets a definite state, which is how a row leaves the dash.
                                // "uncheck:" does not begin with "check:", so the test for the
                                // prefix is unambiguous.
                                item->setCheckState(step.startsWith(QLatin1String("check:")) ? Qt::Checked
                                                                                             : Qt::Unchecked);
                            } else if (step == QLatin1String("save")) {
                                clickButtonText(dialog, QStringLiteral("Speichern"));
                                // Read directly after the click, before the dialog can be closed
                                // by other means once the script is over.
                                closedBySave = !dialog->isVisible();
                            }
                        }
                        auto* label = dialog->findChild<QLabel*>(QStringLiteral("archiveTagsError"));
                        // isHidden() reports whether the label itself was hidden; text left in a
                        // hidden label does not count as a shown error.
                        if (dialog->isVisible() && !label->isHidden())
                            shownError = label->text();
                        // Text refused for its length or a control character stays in the line
                        // edit for correction. With other errors, such as the 65th tag, the text
                        // was accepted as a tag before saving failed, so the line edit must be
                        // empty.
                        if (!error.isEmpty())
                            QCOMPARE(edit->text().isEmpty(), !error.startsWith(QLatin1String("Ein Tag"))
                                                                 && !error.startsWith(QStringLiteral("Tags dürfen")));
                    });
        QCOMPARE(shownError, error);
        // An expected error has to keep the dialog open even after a save.
        QCOMPARE(closedBySave, error.isEmpty() && script.contains(QStringLiteral("save")));
        QCOMPARE(returned, result);
        for (int i = 0; i < Ids.size(); ++i) {
            // Comparing bytes is stricter than comparing tags: it also catches a file that was
            // rewritten with the same tags in another layout.
            if (expected.at(i) == QLatin1String("="))
                QCOMPARE(readFile(libraryPath(root, i)), before.at(i));
            else
                QCOMPARE(tagsOnDisk(root, i), expected.at(i).split(QLatin1Char('|')));
        }
    }

    // Checks how rows start out for a selection of several files and for a single file, without
    // saving anything.
    void startingStates()
    {
        const QString root = m_scratch.freshRoot();
        makeEntry(root, Ids.at(0), library({QStringLiteral("beta"), QStringLiteral("Alpha")}));
        makeEntry(root, Ids.at(1), library({QStringLiteral("beta")}));
        makeEntry(root, Ids.at(2), library({QStringLiteral("gamma")}));
        CaptureArchive archive(root);

        // Entry 0 is passed twice. Counted twice, it would make the heading speak of three files.
        answerModal([&] { editArchiveTags(archive, {Ids.at(0), Ids.at(1), Ids.at(0)}, nullptr); },
                    [&](QWidget* dialog) {
                        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("archiveTagsList"));
                        QStringList rows;
                        // The number is the Qt::CheckState: 0 unchecked, 1 partially checked, 2
                        // checked. Alpha is on one of the two files and gives 1, beta is on both
                        // and gives 2, gamma belongs to the entry left out and gives 0.
                        for (int i = 0; i < list->count(); ++i)
                            rows.append(list->item(i)->text() + QLatin1Char('=')
                                        + QString::number(list->item(i)->checkState()));
                        // Every tag of the archive, in locale order; the
                        // repeated id counts once.
                        QCOMPARE(rows, (QStringList{QStringLiteral("Alpha=1"), QStringLiteral("beta=2"),
                                                    QStringLiteral("gamma=0")}));
                        // Only a row that began as a dash lets the user click back to the dash,
                        // meaning "leave as it is". For beta that state would have no starting
                        // point to return to.
                        QVERIFY(tagItem(dialog, QStringLiteral("Alpha"))->flags() & Qt::ItemIsUserTristate);
                        QVERIFY(!(tagItem(dialog, QStringLiteral("beta"))->flags() & Qt::ItemIsUserTristate));
                        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("archiveTagsEmpty"))->isHidden());
                        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
                        // The heading is found by its text among all labels of the dialog.
                        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel* label) {
                            return label->text() == QStringLiteral("Tags für 2 Dateien");
                        }));
                    });

        // One file: its own heading, no dash hint; an empty archive shows the
        // empty note.
        const QString empty = m_scratch.freshRoot();
        makeEntry(empty, Ids.at(0));
        CaptureArchive plain(empty);
        answerModal([&] { editArchiveTags(plain, {Ids.at(0)}, nullptr); }, [&](QWidget* dialog) {
            QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("archiveTagsEmpty"))->isHidden());
            QStringList visible;
            // Collects only labels that are not hidden, since the dash hint may exist in the
            // dialog as long as it is not shown for a single file.
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (!label->isHidden())
                    visible.append(label->text());
            }
            QVERIFY(visible.contains(QStringLiteral("Tags für diese Datei")));
            QVERIFY(!visible.join(QLatin1Char(' ')).contains(QStringLiteral("Ein Strich")));
        });
    }

    // Runs without answerModal: nobody would answer a dialog opened here, so both refusals must
    // return directly.
    void refusedWithoutDialog()
    {
        const QString root = m_scratch.freshRoot();
        makeEntry(root, Ids.at(0));
        CaptureArchive archive(root);
        QVERIFY(!editArchiveTags(archive, {}, nullptr));
        // The save continues in the background after this call, which makes the archive busy for
        // the next check.
        archive.createEntry(document(), 1);
        QVERIFY(archive.isBusy());
        QVERIFY(!editArchiveTags(archive, {Ids.at(0)}, nullptr));
        QVERIFY(!QApplication::activeModalWidget());
        // Lets the save finish before the archive goes out of scope at the end of the function.
        QTRY_VERIFY(!archive.isBusy());
    }

    void setTags_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("error");

        QStringList tooMany = sixtyFour();
        tooMany.append(QStringLiteral("one more"));
        // " a " becomes "a" by trimming, the second "a" is then a repeat, and the empty string is
        // dropped, leaving one tag. The id list repeats entry 0 as well.
        QTest::newRow("written, trimmed and without repeats")
            << QStringList{Ids.at(0), Ids.at(1), Ids.at(0)} << QStringList{QStringLiteral(" a "), QStringLiteral("a"), QString()}
            << QString();
        QTest::newRow("65 tags") << QStringList{Ids.at(0)} << tooMany
                                 << QStringLiteral("Bitte höchstens 64 Tags mit jeweils maximal 128 Zeichen ohne "
                                                   "Steuerzeichen verwenden.");
        // The valid id is first and the unknown one second, so writing while still walking through
        // the ids would already have changed entry 0.
        QTest::newRow("an unknown id before a good one")
            << QStringList{Ids.at(0), entryId(QStringLiteral("20260313T100000000"), 9)} << QStringList{QStringLiteral("a")}
            << QStringLiteral("Die Auswahl enthält eine nicht verfügbare Archivdatei.");
        // Joined to the root, this text would lead to a path outside it. It gets the same message
        // as a well-formed id that is not in the archive.
        QTest::newRow("not an id") << QStringList{QStringLiteral("../x")} << QStringList{QStringLiteral("a")}
                                   << QStringLiteral("Die Auswahl enthält eine nicht verfügbare Archivdatei.");
        // Entry 2 is a symbolic link set up in setTags. Entry 0 before it is writable and must
        // still keep its old tag.
        QTest::newRow("linked metadata") << QStringList{Ids.at(0), Ids.at(2)} << QStringList{QStringLiteral("a")}
                                         << QStringLiteral("Verknüpfte oder ungültige Archivmetadaten werden nicht "
                                                           "überschrieben.");
        // The row name matters: setTags compares it to decide whether to write the large file for
        // entry 1, so both have to change together.
        QTest::newRow("too large") << QStringList{Ids.at(1)} << QStringList{QStringLiteral("a")}
                                   << QStringLiteral("Die Archivmetadaten sind zu groß.");
    }

    // Calls the store without the dialog and checks the return value, the message, the files and
    // the change signal together. Entry 0 has full metadata, entry 1 has none, and entry 2 has a
    // link.
    void setTags()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, tags);
        QFETCH(QString, error);

        const QString root = m_scratch.freshRoot();
        makeEntry(root, Ids.at(0), library({QStringLiteral("old")}, QStringLiteral("Firefox"),
                                           QStringLiteral("https://kde.org/")));
        makeEntry(root, Ids.at(1));
        makeEntry(root, Ids.at(2));
        // The link target exists and holds valid metadata, so the refusal is due to the link and
        // not to unreadable content.
        const QString target = m_scratch.source(QStringLiteral("elsewhere.json"), json(library({})));
        QVERIFY(QFile::link(target, libraryPath(root, 2)));
        if (QTest::currentDataTag() == QLatin1String("too large")) {
            QJsonObject big = library({});
            // The bulk sits in a member other than the tags, so replacing the tags does not make
            // the file smaller.
            big.insert(QStringLiteral("note"), QString(65502, QLatin1Char('n')));
            writeLibrary(root, Ids.at(1), big);
        }
        const QByteArray firstBefore = readFile(libraryPath(root, 0));
        const QByteArray secondBefore = readFile(libraryPath(root, 1));

        CaptureArchive archive(root);
        // Created right before the call, so it counts only signals sent by setTags.
        QSignalSpy changed(&archive, &CaptureArchive::entriesChanged);
        QString message;
        // Success and message belong together: true leaves the message empty, false fills it.
        QCOMPARE(archive.setTags(ids, tags, &message), error.isEmpty());
        QCOMPARE(message, error);
        if (!error.isEmpty()) {
            QCOMPARE(readFile(libraryPath(root, 0)), firstBefore);
            QCOMPARE(readFile(libraryPath(root, 1)), secondBefore);
            // A write that followed the link would change this file while the link itself still
            // looked the same.
            QCOMPARE(readFile(target), json(library({})));
            QCOMPARE(changed.count(), 0);
            return;
        }
        // One signal for the whole call, although two entries were written.
        QCOMPARE(changed.count(), 1);
        // Other members stay; a missing file gets only version and tags.
        QCOMPARE(readJson(libraryPath(root, 0)),
                 library({QStringLiteral("a")}, QStringLiteral("Firefox"), QStringLiteral("https://kde.org/")));
        QCOMPARE(readJson(libraryPath(root, 1)), library({QStringLiteral("a")}));
        // The newly created file must be readable and writable by its owner and have no other
        // permission bits.
        QCOMPARE(mode(libraryPath(root, 1)), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Entries are listed newest first, so the last one is Ids.at(0). This proves that the
        // archive itself reports the new tags, not just the file.
        QCOMPARE(archive.entries().constLast().tags, QStringList{QStringLiteral("a")});
    }
};

GLIMMORA_TEST_MAIN(TestArchiveTags)
#include "tst_archivetags.moc"
