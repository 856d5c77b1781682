// The English catalogue reaches the archive views, the tag dialog, the
// store's tag messages and the preview badge, under the contexts the code
// uses.

#include "archive/archivetags.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "support/englishtexts.h"
#include "support/testsession.h"
#include "viewsfixture.h"

#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace glimmora;
using namespace glimmora::test;

class TestArchiveCatalogue : public QObject {
    Q_OBJECT

private:
    // Holds the temporary directory for the archive roots, which is removed together with the test
    // object.
    ArchiveScratch m_scratch;

private Q_SLOTS:
    // Qt Test runs this before the test functions and skips them if it fails, so a catalogue that
    // does not load is reported once, here.
    void initTestCase() { QVERIFY(useEnglishTexts()); }

    void englishTexts()
    {
        const QString root = m_scratch.freshRoot();
        // The root is still empty, which is what makes both views show their "no captures" text.
        CaptureArchive archive(root);
        CaptureArchiveDialog page(archive);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("archiveWorkspaceStatus"))->text(),
                 QStringLiteral("No captures in the archive yet."));
        QCOMPARE(page.findChild<QToolButton*>(QStringLiteral("archiveOpenWith"))->text(), QStringLiteral("Open with …"));
        QCOMPARE(page.filterPanel()->findChild<QTreeWidget*>()->topLevelItem(0)->text(0), QStringLiteral("All files"));
        CaptureArchiveStrip strip(archive);
        QCOMPARE(strip.findChild<QLabel*>()->text(), QStringLiteral("No captures in the archive yet."));
        QCOMPARE(strip.findChild<QListWidget*>()->accessibleName(), QStringLiteral("Recently saved images and videos"));

        QString error;
        // No entry has the id "nope", so the call must fail and leave its reason in the error
        // string.
        QVERIFY(!archive.setTags({QStringLiteral("nope")}, {QStringLiteral("a")}, &error));
        QCOMPARE(error, QStringLiteral("The selection contains an archive file that is not available."));

        const QString id = entryId(QStringLiteral("20260310T100000000"));
        makeEntry(root, id);
        // The dialog is modal and blocks the first function until it is closed, so the second one
        // checks the title and then cancels it. Without the cancel the call would not return.
        answerModal([&] { editArchiveTags(archive, {id}, nullptr); }, [&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit tags"));
            clickButtonText(dialog, QStringLiteral("Cancel"));
        });

        // The preview badge's word, in the context of the previews' free code.
        QCOMPARE(QObject::tr("Bild"), QStringLiteral("Image"));
    }
};

GLIMMORA_TEST_MAIN(TestArchiveCatalogue)
#include "tst_archivecatalogue.moc"
