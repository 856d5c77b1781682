// A capture's round trip through the real archive on disk, driven through
// the editor window as the user meets it: an image opened with automatic
// archiving becomes an entry and the strip's first card, tags given in the
// tag dialog appear in the archive view's filter tree, the card opened from
// the archive view brings the same pixels back into the editor, and deleting
// it there removes its files.

#include "archive/capturearchive.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "editorfixture.h"
#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 20000;

// Every file below `root` whose path names `id`.
QStringList filesOf(const QString& root, const QString& id)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(id))
            found << path;
    }
    return found;
}

QTreeWidgetItem* findFilter(QTreeWidget* tree, const QString& text)
{
    const QList<QTreeWidgetItem*> items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}

void saveForLooking(QWidget* widget, const QString& name)
{
    const QString directory = QCoreApplication::applicationDirPath() + u"/archivejourney"_s;
    QDir().mkpath(directory);
    widget->grab().save(directory + u'/' + name + u".png"_s);
}

} // namespace

class ArchiveJourneyTest : public QObject
{
    Q_OBJECT

private:
    FakeCaptureService m_service;

private Q_SLOTS:
    void captureRoundTripsThroughTheArchive()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QSettings settings;
        settings.setValue(u"preferences/autoArchiveImages"_s, true);
        settings.setValue(u"preferences/archiveExpanded"_s, false);
        settings.setValue(u"preferences/confirmArchiveDelete"_s, false);

        const QString root = QDir(data.path()).filePath(u"archive"_s);
        CaptureArchive archive(root);
        MainWindow window(m_service, nullptr, &archive, nullptr, nullptr, nullptr, data.path());
        const DocumentSession& session = window.documentSession();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Opened with automatic archiving: an entry on disk.
        const QImage picture = finePattern(QSize(320, 200));
        const QString source = QDir(data.path()).filePath(u"Ausflug.png"_s);
        QVERIFY(picture.save(source));
        window.loadImage(source, false);
        QVERIFY(QTest::qWaitFor([&] { return !session.archiveEntryId().isEmpty() && session.archivedRevision() == session.revision()
                                             && !archive.isBusy(); },
                                kWaitMs));
        const QString id = session.archiveEntryId();
        const QString project = archive.projectPath(id);
        QVERIFY(QFileInfo(project).isFile());
        QVERIFY(project.startsWith(QFileInfo(root).canonicalFilePath() + u'/'));
        QCOMPARE(window.windowTitle(), u"Aufnahme im Archiv[*] – Glimmora"_s);
        QVERIFY(!window.isWindowModified());

        // ... and the strip's first card once the strip is unfolded.
        auto* archiveButton = window.findChild<QToolButton*>(u"archiveButton"_s);
        QVERIFY(archiveButton && archiveButton->isEnabled());
        archiveButton->click();
        auto* strip = window.findChild<CaptureArchiveStrip*>();
        QVERIFY(strip && strip->isVisible());
        auto* cards = strip->findChild<QListWidget*>(u"archiveThumbnails"_s);
        QTRY_VERIFY(cards->count() >= 1);
        cards->clearSelection();
        cards->item(0)->setSelected(true);
        QCOMPARE(strip->selectedEntryIds(), QStringList{id});
        QTRY_VERIFY_WITH_TIMEOUT(!cards->item(0)->icon().isNull(), kWaitMs);
        saveForLooking(&window, u"editor-with-strip"_s);

        // Tags given in the window's tag dialog.
        answerNextModal([](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>(u"archiveTagsEdit"_s);
            QVERIFY(edit);
            edit->setText(u"Urlaub, Kunde A"_s);
            QTest::keyClick(edit, Qt::Key_Return);
            for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                if (button->text().remove(u'&') == "Speichern"_L1)
                    button->click();
            }
        });
        QVERIFY(control<QAction>(window, u"editCaptureTagsAction"_s)->isEnabled());
        control<QAction>(window, u"editCaptureTagsAction"_s)->trigger();
        QStringList tags = archive.entries().value(0).tags;
        tags.sort();
        QCOMPARE(tags, (QStringList{u"Kunde A"_s, u"Urlaub"_s}));

        // The archive view lists them in its filter tree.
        window.showArchive();
        auto* view = window.findChild<CaptureArchiveDialog*>();
        QVERIFY(view && window.mode().archiveMode());
        QCOMPARE(control<QStackedWidget>(window, u"mediaWorkspace"_s)->currentWidget(), view);
        auto* tree = view->filterPanel()->findChild<QTreeWidget*>(u"archiveFilterTree"_s);
        QVERIFY(tree && tree->isVisible());
        QTRY_VERIFY(findFilter(tree, u"Urlaub"_s));
        QVERIFY(findFilter(tree, u"Kunde A"_s));
        QCOMPARE(findFilter(tree, u"Urlaub"_s)->text(1), u"1"_s);
        saveForLooking(&window, u"archive-view"_s);

        // Another picture in the editor, then the card opened from the view.
        window.showTestCard();
        QVERIFY(session.archiveEntryId().isEmpty());
        QVERIFY(!window.mode().archiveMode());
        window.showArchive();
        auto* list = view->findChild<QListWidget*>(u"captureArchiveList"_s);
        QTRY_VERIFY(list->count() >= 1);
        list->clearSelection();
        list->item(0)->setSelected(true);
        QCOMPARE(view->selectedEntryIds(), QStringList{id});
        view->findChild<QToolButton*>(u"captureArchiveOpen"_s)->click();
        QVERIFY(QTest::qWaitFor([&] { return session.archiveEntryId() == id && !window.isBusy(); }, kWaitMs));
        QVERIFY(!window.mode().archiveMode());
        QCOMPARE(control<QStackedWidget>(window, u"mediaWorkspace"_s)->currentWidget(),
                 control(window, u"editorCanvas"_s));
        QCOMPARE(window.document().state().baseImage.convertToFormat(QImage::Format_RGB32), picture);
        QVERIFY(!window.isWindowModified());
        saveForLooking(&window, u"opened-from-archive"_s);

        // Deleted from the view: its files are gone, the editor lets go of it.
        window.showArchive();
        QTRY_VERIFY(list->count() >= 1);
        list->clearSelection();
        list->item(0)->setSelected(true);
        QVERIFY(!filesOf(root, id).isEmpty());
        view->findChild<QToolButton*>(u"captureArchiveDelete"_s)->click();
        QTRY_VERIFY(filesOf(root, id).isEmpty());
        QVERIFY(archive.entries().isEmpty());
        QVERIFY(session.archiveEntryId().isEmpty());
        QTRY_COMPARE(list->count(), 0);
        QVERIFY(window.hasImage());
    }
};

GLIMMORA_TEST_MAIN(ArchiveJourneyTest)
#include "tst_archivejourney.moc"
