// One capture through the real archive on disk and every archive view: it is
// written, shows as the strip's first card, gets a tag in the tag dialog that
// the workspace's filter tree then lists, opens with the same pixels, and is
// deleted with all its files.

#include "archive/archivefiles.h"
#include "archive/archivepreview_p.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "document/projectreader.h"
#include "document/render.h"
#include "support/testsession.h"
#include "viewsfixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace glimmora;
using namespace glimmora::test;

class TestArchiveRoundTrip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip()
    {
        // The archive where the program keeps it, in the test's own profile.
        const QString root = CaptureArchive::defaultRoot();
        QVERIFY(root.startsWith(profileRoot()));
        CaptureArchive archive;

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* page = new CaptureArchiveDialog(archive);
        auto* strip = new CaptureArchiveStrip(archive);
        layout->addWidget(page->filterPanel());
        page->filterPanel()->show();
        layout->addWidget(page, 1);
        layout->addWidget(strip);
        window.resize(1100, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const DocumentState capture = document(QSize(320, 200), Qt::darkMagenta);
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        const QString id = archive.createEntry(capture, 1, QStringLiteral("Firefox"), QStringLiteral("https://kde.org/"));
        QTRY_COMPARE(saved.count(), 1);
        const QString project = QDir(root).filePath(id + QStringLiteral(".glimmora"));
        QVERIFY(QFileInfo(project).isFile());

        auto* thumbnails = strip->findChild<QListWidget*>(QStringLiteral("archiveThumbnails"));
        QTRY_COMPARE(thumbnails->count(), 1);
        QCOMPARE(thumbnails->item(0)->data(Qt::UserRole).toString(), id);
        QCOMPARE(page->selectedEntryIds(), QStringList{id});

        answerModal([&] { page->findChild<QToolButton*>(QStringLiteral("archiveTags"))->click(); },
                    [&](QWidget* dialog) {
                        dialog->findChild<QLineEdit*>(QStringLiteral("archiveTagsEdit"))->setText(QStringLiteral("Kunde"));
                        clickButtonText(dialog, QStringLiteral("Speichern"));
                    });
        auto* tree = page->filterPanel()->findChild<QTreeWidget*>(QStringLiteral("archiveFilterTree"));
        QTRY_VERIFY(!tree->findItems(QStringLiteral("Kunde"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        QCOMPARE(tree->findItems(QStringLiteral("Kunde"), Qt::MatchExactly | Qt::MatchRecursive).first()->text(1),
                 QStringLiteral("1"));
        QCOMPARE(readJson(QDir(root).filePath(id + QStringLiteral(".library.json"))).value(QStringLiteral("application")),
                 QJsonValue(QStringLiteral("Firefox")));

        // Wait for the previews, then keep a picture of the whole round.
        window.grab();
        QTRY_COMPARE(archive_preview::pendingCountForTesting(), 0);
        if (qEnvironmentVariableIsSet("GLIMMORA_KEEP_SHOTS"))
            window.grab().save(qEnvironmentVariable("GLIMMORA_KEEP_SHOTS") + QStringLiteral("/archive-roundtrip.png"));

        QSignalSpy opened(page, &CaptureArchiveDialog::openRequested);
        auto* cards = page->findChild<QListWidget*>(QStringLiteral("captureArchiveList"));
        doubleClick(cards->viewport(), cards->visualItemRect(cards->item(0)).center());
        QCOMPARE(opened.count(), 1);
        const std::optional<DocumentState> reopened = loadProject(opened.constFirst().constFirst().toString());
        QVERIFY(reopened);
        QCOMPARE(renderDocument(*reopened), renderDocument(capture));

        page->removeSelected();
        QTRY_COMPARE(thumbnails->count(), 0);
        QCOMPARE(cards->count(), 0);
        // Nothing is left but the lock the open store holds.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{archive::StoreLockName});
    }
};

GLIMMORA_TEST_MAIN(TestArchiveRoundTrip)
#include "tst_archiveroundtrip.moc"
