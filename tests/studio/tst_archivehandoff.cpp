// The editor window kept in step with a real archive on disk: numbered
// writes where only the confirmation of the current revision cleans the
// document, a failed write shown and cleared again, the "Im Archiv
// speichern" command with and without automatic archiving, the storage
// text, the archive view page, videos filed with their edit project, and
// working copies opened in a stand-in application.

#include "archive/capturearchive.h"
#include "archive/capturearchive_p.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "document/projectreader.h"
#include "editorfixture.h"
#include "studio/archivehandoff_p.h"

#include "studio/mainwindow_video_p.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "support/stubexecutable.h"
#include "support/patternpictures.h"
#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videoeditor.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A bound for a hang: on two starved cores, beside other tests writing, two
// archive writes of a large picture with their flushes took over 20 s.
constexpr int kArchiveWaitMs = 90000;

// Returns the path it was given once the PNG is written and an empty string when saving failed, so
// a caller can store the result and test it later with isEmpty().
QString writePattern(const QString& path, QSize size)
{
    return finePattern(size).save(path, "PNG") ? path : QString();
}

// Gives true only when the window is idle again and holds a picture. A load that ends without a
// picture runs into the time limit and comes back as false.
bool loadInto(MainWindow& window, const QString& path)
{
    window.loadImage(path, false);
    return QTest::qWaitFor([&] { return !window.isBusy() && window.hasImage(); }, kArchiveWaitMs);
}

// Waits until `archive` confirmed the document's current revision.
bool waitUntilArchived(MainWindow& window, const CaptureArchive& archive)
{
    // All three conditions count: an entry id shows the picture was filed, equal revisions show
    // that no newer edit is waiting for its confirmation, and an idle archive shows that no other
    // write is still running.
    const DocumentSession& session = window.documentSession();
    return QTest::qWaitFor(
        [&] {
            return !session.archiveEntryId().isEmpty() && session.archivedRevision() == session.revision()
                && !archive.isBusy();
        },
        kArchiveWaitMs);
}

// The archive confirmed the newest revision of the open video's project.
bool videoArchived(const MainWindow& window)
{
    // Compares revisions alone. Unlike the wait for pictures above, it looks neither at the entry
    // id nor at whether the archive is busy, so callers check the id themselves.
    const VideoSession& video = window.videoSession();
    return video.archivedRevision() == video.archiveRevision();
}

QString stubDir()
{
    return profileRoot() + u"/stubs"_s;
}

// The script that writes the record and the reader that polls for it both take the path from here,
// so they cannot drift apart. The stub "standin" gives "standin.args" in the stub directory.
QString recordOf(const QString& stub)
{
    return stubDir() + u'/' + stub + u".args"_s;
}

// A desktop entry whose program writes its arguments, one a line, to
// "<stub>.args".
bool addApplication(const QString& id, const QString& name, const QString& mimeTypes)
{
    const QByteArray record = recordOf(id).toUtf8();
    // The shell's printf repeats its format for each argument, which gives one line per file. The
    // lines go to a ".part" file that is renamed only after printf succeeded, so a test polling
    // for the record finds either nothing or the complete list, not half of it.
    const QString stub = writeStubExecutable(
        stubDir(), id, "printf '%s\\n' \"$@\" > \"" + record + ".part\" && mv \"" + record + ".part\" \"" + record
            + "\"\n");
    // Desktop entries of the current user are looked up in the "applications" folder below the
    // generic data location, so an entry placed there can be found like an installed program.
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications"_s;
    if (stub.isEmpty() || !QDir().mkpath(applications))
        return false;
    QFile entry(applications + u'/' + id + u".desktop"_s);
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    // The field code %F stands for a list of files, so one launch receives all chosen copies
    // together. QString::arg replaces only numbered markers and therefore leaves %F alone; passing
    // the three values in one call also keeps a marker inside one value from being replaced by the
    // next.
    entry.write(u"[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %F\nMimeType=%3\n"_s.arg(name, stub, mimeTypes)
                    .toUtf8());
    return true;
}

// Returns an empty list while the record does not exist yet, which lets a test poll it until the
// program has run. Blank lines are dropped, so the newline at the end adds no extra argument.
QStringList readRecord(const QString& stub)
{
    QFile file(recordOf(stub));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Lists bare names in the directory's default name order, so a list taken before an action can be
// compared directly with one taken after it.
QStringList workingCopyDirectories()
{
    return QDir(QDir::tempPath()).entryList({u"glimmora-open-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QString dataSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

} // namespace

// Every test makes its own archive in a new directory and its own window, and shares only the fake
// capture service, the sample files and the settings that init() resets. The archive is declared
// before the window that points to it, so that at the end of a test the window is destroyed first.
class ArchiveHandOffTest : public QObject
{
    Q_OBJECT

private:
    // Holds the sample files and every archive root, and deletes them together with the test
    // object.
    QTemporaryDir m_dir;
    FakeCaptureService m_service;
    QString m_small;
    QString m_large;
    QString m_video;
    // Counts up over the whole run and is not reset between tests or data rows, so no archive sees
    // the entries of an earlier one.
    int m_roots = 0;

    // Only names the directory, "archive-1" for the first call and "archive-2" for the next; it
    // does not create it.
    QString freshRoot() { return m_dir.filePath(u"archive-%1"_s.arg(++m_roots)); }

private Q_SLOTS:
    // Runs once before all tests. If a check fails here, Qt Test does not run the test functions,
    // so they can rely on the files without checking them again.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_small = writePattern(m_dir.filePath(u"small.png"_s), QSize(96, 64));
        // Large enough that writing its project takes a while.
        m_large = writePattern(m_dir.filePath(u"large.png"_s), QSize(2400, 1800));
        QVERIFY(!m_small.isEmpty() && !m_large.isEmpty());
        m_video = makeRecording(m_dir.filePath(u"recording.mp4"_s), RecordingRecipe{});
        QVERIFY(!m_video.isEmpty());
        // The entry claims both types because the working copy test opens a PNG and an MP4 in one
        // go and looks for this application in the list offered for the pair.
        QVERIFY(addApplication(u"standin"_s, u"Stellvertreter"_s, u"image/png;video/mp4;"_s));
    }

    // Runs before each test and each data row. Settings outlive a test, so without the removal the
    // expanded strip or the switched-off archiving of one test would reach the next.
    void init()
    {
        QSettings settings;
        settings.remove(u"preferences"_s);
        // Tests that load a picture and then expect an entry id depend on this; the one that
        // covers the manual command overwrites the value before it makes its window.
        settings.setValue(u"preferences/autoArchiveImages"_s, true);
    }

    // Makes a second edit while the first is still being written. The confirmation of the first
    // must then leave the document dirty, and only that of the second may clean it.
    void onlyTheCurrentRevisionCleans()
    {
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        const DocumentSession& session = window->documentSession();
        QVERIFY(loadInto(*window, m_large));
        // Checked before waiting for the write: the id is given when the entry is queued, not when
        // its file has been confirmed.
        QVERIFY(!session.archiveEntryId().isEmpty());
        QVERIFY(waitUntilArchived(*window, archive));
        const QString id = session.archiveEntryId();
        QCOMPARE(session.projectPath(), archive.projectPath(id));
        QVERIFY(!window->isWindowModified());

        // What the window holds when each confirmation has been handled.
        struct Seen {
            int revision;
            int archived;
            bool dirty;
        };
        // The state has to be recorded inside the signal. Read after the waiting, the window would
        // show only the final, clean state, and the moment between the two confirmations would be
        // lost.
        QList<Seen> seen;
        // Qt calls slots in the order they were connected, so this one, added after the window was
        // made, sees the result of any handler the window connected while it was built. The window
        // is also the context object, so the connection ends with it.
        connect(&archive, &CaptureArchive::saved, window.get(), [&](const QString& savedId, int revision) {
            if (savedId == id)
                seen.append({revision, session.archivedRevision(), window->isWindowModified()});
        });

        QVERIFY(window->document().setCrop(QRect(0, 0, 1200, 900)));
        const int first = session.revision();
        // The first edit is being written when the second one comes. (The
        // pool does other work too, such as letting go of a replaced
        // picture, so a busy pool does not tell.)
        QVERIFY(QTest::qWaitFor([&] { return CaptureArchiveProbe::writing(archive); }, 30000));
        // Has to arrive while the write of the first crop is running, so that the confirmation of
        // that write meets a document that has already moved on.
        QVERIFY(window->document().setCrop(QRect(0, 0, 600, 450)));
        const int second = session.revision();
        // The numbers must differ, or the confirmation of the first write would count for the
        // second edit as well.
        QVERIFY(second > first);
        QVERIFY(window->isWindowModified());

        QVERIFY(QTest::qWaitFor([&] { return seen.size() == 2; }, kArchiveWaitMs));
        QCOMPARE(seen.at(0).revision, first);
        QCOMPARE(seen.at(0).archived, first);
        // At this point the archive holds the first crop, 1200 by 900, while the window already
        // shows 600 by 450, so the document still has something unsaved.
        QVERIFY(seen.at(0).dirty);
        QCOMPARE(seen.at(1).revision, second);
        QCOMPARE(seen.at(1).archived, second);
        QVERIFY(!seen.at(1).dirty);
        QVERIFY(window->document().undoStack()->isClean());
        QCOMPARE(window->statusBar()->currentMessage(), u"Aufnahme und Bearbeitungen im Archiv gespeichert."_s);
        // Reads the file back from disk, which shows that the confirmed content is the second crop
        // and not merely that a signal carried the right number.
        const std::optional<DocumentState> stored = loadProject(archive.projectPath(id));
        QVERIFY(stored);
        QCOMPARE(stored->crop, QRect(0, 0, 600, 450));
    }

    // Makes one write fail by blocking the project file, then unblocks it and edits again,
    // following the failure through the session, the inline label, the status bar and the archive
    // status until all of them recover.
    void failureShownAndClearedByLaterSuccess()
    {
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        const DocumentSession& session = window->documentSession();
        QVERIFY(loadInto(*window, m_small));
        QVERIFY(waitUntilArchived(*window, archive));
        const QString id = session.archiveEntryId();
        const QString project = archive.projectPath(id);

        // A directory where the entry's project file belongs: the next write
        // cannot replace it.
        QVERIFY(QFile::remove(project));
        // Works only after the file is gone, since a directory cannot be made where a file of that
        // name exists.
        QVERIFY(QDir().mkpath(project));
        // Set up before the edit, so that a failure reported straight away would be counted too.
        // The signal carries the entry id, the revision and the error text, in that order.
        QSignalSpy failed(&archive, &CaptureArchive::failed);
        QVERIFY(window->document().setCrop(QRect(0, 0, 50, 40)));
        QVERIFY(failed.wait(kArchiveWaitMs));
        QCOMPARE(failed.at(0).at(0).toString(), id);
        const int failedRevision = failed.at(0).at(1).toInt();
        QCOMPARE(failedRevision, session.revision());
        const QString error = failed.at(0).at(2).toString();
        QVERIFY(!error.isEmpty());

        QVERIFY(session.archiveSaveFailed());
        // The edit exists only in memory after the failed write, so the window must go on showing
        // unsaved changes.
        QVERIFY(window->isWindowModified());
        QLabel* label = control<QLabel>(*window, u"captureError"_s);
        QVERIFY(!label->isHidden());
        // The properties record where the shown error came from and which entry and revision it
        // concerns, so that a later success can tell whether the message is its own to remove.
        QCOMPARE(label->property("errorSource").toString(), u"archive"_s);
        QCOMPARE(label->property("archiveErrorId").toString(), id);
        QCOMPARE(label->property("archiveErrorRevision").toInt(), failedRevision);
        QCOMPARE(label->text(), u"Archivspeicherung fehlgeschlagen: %1\nBitte das Bild bei Bedarf über ‚Projekt "
                                u"speichern unter‘ sichern."_s.arg(error));
        QCOMPARE(window->statusBar()->currentMessage(), u"Archivspeicherung fehlgeschlagen: %1"_s.arg(error));
        auto* status = window->findChild<QLabel*>(u"imageArchiveStatus"_s);
        QVERIFY(status);
        QCOMPARE(status->accessibleName(), u"Archivspeicherung fehlgeschlagen"_s);

        // The next change queues the next write and clears the failure; its
        // success takes the failure out of the inline label.
        QVERIFY(QDir().rmdir(project));
        QVERIFY(window->document().setCrop(QRect(0, 0, 40, 30)));
        // Read straight after the edit, before the event loop has run: queueing the new write
        // already clears the flag, without waiting for its success.
        QVERIFY(!session.archiveSaveFailed());
        QVERIFY(waitUntilArchived(*window, archive));
        QVERIFY(label->isHidden());
        QVERIFY(!label->property("errorSource").isValid());
        QVERIFY(!window->isWindowModified());
        QCOMPARE(status->accessibleName(), u"Im Archiv"_s);
    }

    // The first row expects the picture to be filed while loading, the second expects nothing to
    // happen until the command is triggered.
    void archiveCommandFollowsAutomaticArchiving_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("automatic") << true;
        QTest::newRow("by command") << false;
    }
    void archiveCommandFollowsAutomaticArchiving()
    {
        QFETCH(bool, automatic);
        // Replaces the value set by init() and must come before the picture is loaded, because
        // that is when the picture is or is not filed.
        QSettings().setValue(u"preferences/autoArchiveImages"_s, automatic);
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        const DocumentSession& session = window->documentSession();
        QVERIFY(loadInto(*window, m_small));
        // The command is offered only where it is needed: a picture already filed on its own has
        // no use for it.
        QCOMPARE(control<QAction>(*window, u"saveImageToArchiveAction"_s)->isVisible(), !automatic);
        QCOMPARE(session.archiveEntryId().isEmpty(), !automatic);

        if (!automatic) {
            QVERIFY(control<QAction>(*window, u"saveImageToArchiveAction"_s)->isEnabled());
            control<QAction>(*window, u"saveImageToArchiveAction"_s)->trigger();
            // The id and the project path exist as soon as the command returns, but the window
            // stays modified until the write is confirmed.
            QVERIFY(!session.archiveEntryId().isEmpty());
            QCOMPARE(window->statusBar()->currentMessage(), u"Aufnahme wird im Archiv gespeichert …"_s);
            QCOMPARE(session.projectPath(), QDir(archive.root()).filePath(session.archiveEntryId() + u".glimmora"_s));
            QVERIFY(window->isWindowModified());
        }
        QVERIFY(waitUntilArchived(*window, archive));
        const QString id = session.archiveEntryId();
        QVERIFY(!control<QAction>(*window, u"saveImageToArchiveAction"_s)->isVisible());

        // Once filed the command does nothing; changes follow on their own.
        window->saveImageToArchive();
        QCOMPARE(session.archiveEntryId(), id);
        QVERIFY(!archive.isBusy());
        QVERIFY(window->document().setCrop(QRect(2, 2, 40, 30)));
        // The edit hands its write to the archive within the call, so this holds without waiting,
        // also for an entry that was first filed by command.
        QVERIFY(archive.isBusy());
        QVERIFY(waitUntilArchived(*window, archive));
        const QList<CaptureArchiveEntry> entries = archive.entries();
        // The load, the command, its repetition and the edit together leave a single entry,
        // updated in place.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).id, id);
        QCOMPARE(loadProject(archive.projectPath(id))->crop, QRect(2, 2, 40, 30));
        QVERIFY(!window->isWindowModified());
    }

    // A failure of an entry the window does not show goes where that entry
    // came from: a clipboard capture tells the panel, a frame taken from the
    // video has its own report, anything else lands in the inline line.
    void failuresOfOtherEntries_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::newRow("other image") << u"other"_s;
        QTest::newRow("clipboard capture") << u"clipboard"_s;
        QTest::newRow("video frame") << u"frame"_s;
    }
    // No picture is loaded here, so the failing entry cannot be the document's, and the only thing
    // that decides where the message goes is how the id was filed beforehand.
    void failuresOfOtherEntries()
    {
        QFETCH(QString, origin);
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        const DocumentSession& session = window->documentSession();
        const QString id = u"20240102T030405006-12345678-1234-4234-9234-123456789abc"_s;
        // Filed under an id whose report the test controls.
        if (origin == "clipboard"_L1)
            archiveHandOffForTesting(*window).clipboardCaptureFiled(id);
        else if (origin == "frame"_L1)
            archiveHandOffForTesting(*window).frameFiled(id);
        QSignalSpy panel(window.get(), &MainWindow::quickToolMessage);
        QSignalSpy failed(&archive, &CaptureArchive::failed);

        // The archive refuses a write of an entry it never made, at once.
        DocumentState state;
        state.baseImage = finePattern(QSize(8, 8));
        // The failure is emitted within this call, which is why the spy is read next without any
        // waiting.
        archive.updateEntry(id, state, 3);
        QCOMPARE(failed.size(), 1);
        const QString message = u"Archivspeicherung fehlgeschlagen: %1"_s.arg(failed.at(0).at(2).toString());

        // Carries an underscore because "inline" is a C++ keyword.
        const bool inline_ = origin == "other"_L1;
        QCOMPARE(!control<QLabel>(*window, u"captureError"_s)->isHidden(), inline_);
        // A property that was never set reads as an empty string, which is what the clipboard and
        // frame rows expect.
        QCOMPARE(control<QLabel>(*window, u"captureError"_s)->property("archiveErrorId").toString(),
                 inline_ ? id : QString());
        QCOMPARE(panel.size(), origin == "clipboard"_L1 ? 1 : 0);
        // A report uses up the mark of its entry, so a second answer under the same id would no
        // longer count as the capture's or the frame's.
        QVERIFY(!window->archiveHandOff().isClipboardCapture(id));
        QVERIFY(!window->archiveHandOff().isPendingFrame(id));
        if (origin == "frame"_L1)
            QVERIFY(window->statusBar()->currentMessage().startsWith(u"Frame konnte nicht im Archiv gespeichert"_s));
        else
            QCOMPARE(window->statusBar()->currentMessage(), message);
        // A failure of another entry must not make the open document look unsaved.
        QVERIFY(!session.archiveSaveFailed());
    }

    void archiveViewIsTheThirdPageAndToggles()
    {
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        auto* pages = control<QStackedWidget>(*window, u"mediaWorkspace"_s);
        QWidget* canvasPage = control(*window, u"editorCanvas"_s);
        // The archive view is made when the archive is first shown.
        QVERIFY(!window->findChild<CaptureArchiveDialog*>());
        // The window has to be on screen, because isVisible() on the filter panel is true only
        // when all its parents are shown too.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        control<QAction>(*window, u"captureArchiveAction"_s)->trigger();
        QVERIFY(window->mode().archiveMode());
        auto* view = window->findChild<CaptureArchiveDialog*>();
        QVERIFY(view);
        QCOMPARE(pages->currentWidget(), view);
        QWidget* filters = view->filterPanel();
        QVERIFY(filters);
        // The filters belong to the view but sit in the window's sidebar, so switching the stacked
        // page does not hide them; leaving the archive has to do that separately.
        QCOMPARE(filters->parentWidget(), window->findChild<QWidget*>(u"mediaSidebar"_s));
        QVERIFY(filters->isVisible());
        // The same call that opens the archive closes it when it is already showing.
        window->showArchive();
        QVERIFY(!window->mode().archiveMode());
        QCOMPARE(pages->currentWidget(), canvasPage);
        QVERIFY(!filters->isVisible());

        // The view's own way back, and a refusal while the window is busy.
        window->showArchive();
        view->findChild<QToolButton*>(u"archiveBack"_s)->click();
        QVERIFY(!window->mode().archiveMode());
        window->setBusy(true);
        window->showArchive();
        QVERIFY(!window->mode().archiveMode());
        // Must be cleared again, or the calls to showArchive() further down would be refused as
        // well.
        window->setBusy(false);

        // The video editor, made after the archive view, still takes the
        // page between the canvas and the archive; the view is made once.
        QVERIFY(!control<VideoEditor>(*window, u"embeddedVideoEditor"_s));
        VideoEditor* editor = ensureVideoEditor(*window);
        QVERIFY(editor);
        // The editor is created last and still ends up at index 1, so it is inserted before the
        // archive view rather than added at the end: canvas 0, editor 1, archive 2.
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->widget(0), canvasPage);
        QCOMPARE(pages->widget(1), editor);
        QCOMPARE(pages->widget(2), view);
        window->showArchive();
        QVERIFY(window->mode().archiveMode());
        QCOMPARE(pages->currentWidget(), view);
        QCOMPARE(window->findChildren<CaptureArchiveDialog*>().size(), 1);
    }

    // Made before the video editor or after it, the archive view is the page
    // after the video editor.
    void archiveViewAfterTheVideoEditor()
    {
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        // The opposite order to the previous test: here the editor exists first and the archive
        // view joins the pages later, with the same three positions as the result.
        VideoEditor* editor = ensureVideoEditor(*window);
        QVERIFY(editor);
        window->showArchive();
        auto* view = window->findChild<CaptureArchiveDialog*>();
        QVERIFY(window->mode().archiveMode() && view);
        auto* pages = control<QStackedWidget>(*window, u"mediaWorkspace"_s);
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->widget(1), editor);
        QCOMPARE(pages->widget(2), view);
        QCOMPARE(pages->currentWidget(), view);
    }

    // Compares the storage line with sums worked out from the archive's entries, first for a
    // selection in the strip, then for one in the archive view, and last after a deletion.
    void storageTextCountsTheSelection()
    {
        CaptureArchive archive(freshRoot());
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        for (int i = 0; i < 3; ++i) {
            DocumentState state;
            state.id = u"state-%1"_s.arg(i);
            // The pictures are 40, 70 and 100 pixels wide, so that the three entries do not hold
            // the same content.
            state.baseImage = finePattern(QSize(40 + 30 * i, 30));
            QVERIFY(!archive.createEntry(state, 0).isEmpty());
        }
        // The sizes are read further down, so all three files must be finished before the totals
        // are taken.
        QVERIFY(QTest::qWaitFor([&] { return saved.size() == 3 && !archive.isBusy(); }, kArchiveWaitMs));
        // Set before the window is made, so that it starts with the strip open; the test needs its
        // cards visible.
        QSettings().setValue(u"preferences/archiveExpanded"_s, true);
        auto window = makeWindow(m_service, &archive);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        qint64 total = 0;
        // Keyed by id, because the order of the cards need not match the order in which the
        // archive lists its entries.
        QHash<QString, qint64> bytes;
        for (const CaptureArchiveEntry& entry : archive.entries()) {
            total += entry.storageBytes;
            bytes.insert(entry.id, entry.storageBytes);
        }
        auto* usage = window->findChild<QLabel*>(u"archiveStorageUsage"_s);
        QVERIFY(usage);
        QCOMPARE(usage->textFormat(), Qt::PlainText);

        auto* strip = window->findChild<CaptureArchiveStrip*>();
        QVERIFY(strip && strip->isVisible());
        auto* cards = strip->findChild<QListWidget*>(u"archiveThumbnails"_s);
        QVERIFY(cards);
        QTRY_COMPARE(cards->count(), 3);
        // The texts below expect exact counts, so anything selected on filling the list is cleared
        // first.
        cards->clearSelection();
        QCOMPARE(usage->text(), u"Archiv: "_s + dataSize(total));
        cards->item(0)->setSelected(true);
        cards->item(2)->setSelected(true);
        const QStringList chosen = strip->selectedEntryIds();
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(usage->text(), u"Archiv: %1 · 2 ausgewählt · %2"_s.arg(dataSize(total),
                                                                       dataSize(bytes[chosen[0]] + bytes[chosen[1]])));
        auto* remove = window->findChild<QToolButton*>(u"deleteArchiveSelection"_s);
        QVERIFY(remove->isEnabled());
        QCOMPARE(remove->toolTip(), u"Ausgewählte Archivdateien löschen (2)"_s);
        cards->clearSelection();
        QCOMPARE(usage->text(), u"Archiv: "_s + dataSize(total));
        QVERIFY(!remove->isEnabled());

        // In the archive view its own selection counts, and the delete
        // button acts on it.
        window->showArchive();
        // Searched inside the view, since the strip has a list of its own with a separate
        // selection.
        auto* list = window->findChild<CaptureArchiveDialog*>()->findChild<QListWidget*>(u"captureArchiveList"_s);
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 3);
        list->clearSelection();
        list->item(1)->setSelected(true);
        const QStringList viewChosen = window->findChild<CaptureArchiveDialog*>()->selectedEntryIds();
        QCOMPARE(viewChosen.size(), 1);
        QCOMPARE(usage->text(),
                 u"Archiv: %1 · 1 ausgewählt · %2"_s.arg(dataSize(total), dataSize(bytes[viewChosen[0]])));
        QVERIFY(remove->isEnabled());
        remove->click();
        QTRY_COMPARE(archive.entries().size(), 2);
        for (const CaptureArchiveEntry& entry : archive.entries())
            QVERIFY(entry.id != viewChosen[0]);
        // The new total is the old one less the size noted for the deleted entry, so no fresh
        // reading of the archive is involved in the expected value.
        const QString left = u"Archiv: "_s + dataSize(total - bytes[viewChosen[0]]);
        // Accepts the bare total or the total followed by a selection part, because the view may
        // or may not have another entry selected after the deletion.
        QTRY_VERIFY(usage->text() == left || usage->text().startsWith(left + u" · "_s));
    }

    void workingCopiesOpenInAnotherApplication()
    {
        CaptureArchive archive(freshRoot());
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        DocumentState state;
        state.id = u"copy-state"_s;
        state.baseImage = finePattern(QSize(64, 40));
        const QString imageId = archive.createEntry(state, 0);
        const QString videoId = archive.addVideo(m_video, QImage(), 1000, QJsonObject(), 1, u"Clip"_s);
        QVERIFY(!imageId.isEmpty() && !videoId.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return saved.size() == 2 && !archive.isBusy(); }, kArchiveWaitMs));
        // Keeps the bytes of the project as they are before anything is opened, for the comparison
        // at the end.
        const QByteArray imageProject = [&] {
            QFile file(archive.projectPath(imageId));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // Without this, two failed reads would compare as equal and the later check would prove
        // nothing.
        QVERIFY(!imageProject.isEmpty());

        LinuxDesktopIntegration desktop;
        auto window =
            std::make_unique<MainWindow>(m_service, nullptr, &archive, nullptr, &desktop, nullptr, QString());
        // Directories that already lie in the temporary folder are part of this list, so the later
        // checks ask only whether this window added or left any.
        const QStringList before = workingCopyDirectories();

        // A missing entry stops before anything is opened and leaves no
        // working copies behind.
        window->openArchiveWith({imageId, u"20990101T000000000-12345678-1234-4234-9234-123456789abc"_s});
        QCOMPARE(window->statusBar()->currentMessage(), u"Eine ausgewählte Datei ist nicht mehr verfügbar."_s);
        QCOMPARE(workingCopyDirectories(), before);

        // A record from an earlier launch would end the polling below at once and be taken for
        // this one.
        QFile::remove(recordOf(u"standin"_s));
        // Arranged before the call, since the modal dialog holds the caller until someone has
        // answered it.
        answerNextModal([](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>(u"archiveOpenWithApplications"_s);
            auto* buttons = modal->findChild<QDialogButtonBox*>();
            QVERIFY(list && buttons);
            const QList<QListWidgetItem*> found = list->findItems(u"Stellvertreter"_s, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            list->setCurrentItem(found.at(0));
            buttons->button(QDialogButtonBox::Open)->click();
        });
        window->openArchiveWith({imageId, videoId});
        QCOMPARE(window->statusBar()->currentMessage(), u"Arbeitskopien geöffnet; Archivoriginale bleiben erhalten."_s);
        // The application is a separate process and may write its record after openArchiveWith()
        // has returned, so the test polls instead of reading once.
        QTRY_VERIFY_WITH_TIMEOUT(!readRecord(u"standin"_s).isEmpty(), 10000);
        const QStringList files = readRecord(u"standin"_s);
        QCOMPARE(files.size(), 2);
        // The files arrive in the order in which the ids were passed, picture first and video
        // second.
        const QFileInfo image(files.at(0));
        const QFileInfo video(files.at(1));
        QCOMPARE(image.fileName(), imageId + u".png"_s);
        QCOMPARE(video.fileName(), videoId + u".mp4"_s);
        QCOMPARE(image.absolutePath(), video.absolutePath());
        // Both copies share one directory, and that directory lies directly in the temporary
        // folder.
        QCOMPARE(QFileInfo(image.absolutePath()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(image.dir().dirName().startsWith(u"glimmora-open-"_s));
        // Two QImages are equal only if their formats match as well, so the decoded PNG is
        // converted before it is compared with the picture that was filed.
        QCOMPARE(QImage(image.filePath()).convertToFormat(QImage::Format_RGB32), state.baseImage);
        QFile copy(video.filePath());
        QFile original(archive.videoPath(videoId));
        QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());

        // The originals stay; the copies last as long as the window.
        QFile project(archive.projectPath(imageId));
        QVERIFY(project.open(QIODevice::ReadOnly));
        QCOMPARE(project.readAll(), imageProject);
        // Taken before the window goes, because the path is needed afterwards to see that the
        // directory is gone.
        const QString copies = image.absolutePath();
        QVERIFY(QFileInfo::exists(copies));
        // Destroying the window is what deletes the copies; nothing else in the test removes them.
        window.reset();
        QVERIFY(!QFileInfo::exists(copies));
        QCOMPARE(workingCopyDirectories(), before);
    }

    // Follows one video from opening through filing, a later edit and a repeated command to the
    // deletion of its entry while the archive view is showing.
    void videoFiledWithItsEdits()
    {
        CaptureArchive archive(freshRoot());
        auto window = makeWindow(m_service, &archive);
        // Made ahead of loading, so that the spy on videoOpened is in place before the signal can
        // come.
        VideoEditor* editor = ensureVideoEditor(*window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        window->loadImage(m_video, false);
        QVERIFY(opened.wait(kLoadWaitMs));
        QVERIFY(window->videoMode());
        // Automatic archiving is switched on by init(), yet the video is not filed: that setting
        // covers pictures, and a video waits for its command.
        QVERIFY(window->videoSession().archiveEntryId().isEmpty());
        QVERIFY(editor->saveToArchiveAction()->isVisible());
        QVERIFY(editor->saveToArchiveAction()->isEnabled());
        QCOMPARE(editor->saveToArchiveAction()->text(), u"Bearbeitbares Video im Archiv speichern"_s);

        // Split before the first filing, so the new entry has to carry the edit along with the
        // recording.
        QVERIFY(editor->timeline().split(400));
        editor->saveToArchiveAction()->trigger();
        const QString id = window->videoSession().archiveEntryId();
        QVERIFY(!id.isEmpty());
        QCOMPARE(window->statusBar()->currentMessage(), u"Video wird im Archiv gespeichert …"_s);
        QVERIFY(QTest::qWaitFor([&] { return videoArchived(*window); }, kArchiveWaitMs));
        QCOMPARE(window->statusBar()->currentMessage(), u"Video im Archiv gespeichert."_s);
        QVERIFY(editor->timeline().undoStack->isClean());
        QCOMPARE(archive.videoProject(id), editor->timeline().toJson());

        // A later edit is handed on by itself; the command then only updates
        // the entry's project.
        QVERIFY(editor->timeline().split(700));
        // As with pictures, the edit reaches the archive within the call, without the command.
        QVERIFY(archive.isBusy());
        QVERIFY(QTest::qWaitFor([&] { return videoArchived(*window); }, kArchiveWaitMs));
        // No edit lies between this call and the last confirmation. The message differs from the
        // first filing because the entry now exists and only its project is written.
        window->saveVideoToArchive();
        QCOMPARE(window->statusBar()->currentMessage(), u"Videobearbeitungen werden im Archiv gespeichert …"_s);
        QVERIFY(QTest::qWaitFor([&] { return videoArchived(*window); }, kArchiveWaitMs));
        QCOMPARE(window->videoSession().archiveEntryId(), id);
        QCOMPARE(archive.entries().size(), 1);
        QCOMPARE(archive.videoProject(id), editor->timeline().toJson());
        // One segment at first, two after the split at 400 and three after the split at 700.
        QCOMPARE(editor->timeline().toJson().value(u"segments"_s).toArray().size(), 3);

        // Deleted from the archive view, the video leaves the editor and the
        // view stays.
        window->showArchive();
        QVERIFY(window->mode().archiveMode());
        QString error;
        // The window reacts to the removal within this call, so the checks after it need no
        // waiting.
        QVERIFY2(archive.removeEntry(id, &error), qPrintable(error));
        QVERIFY(window->videoSession().archiveEntryId().isEmpty());
        QVERIFY(!editor->videoOpen());
        QVERIFY(!window->videoMode());
        // Closing the video must not send the user back to the canvas, since the deletion was made
        // from the archive view.
        QVERIFY(window->mode().archiveMode());
        QCOMPARE(control<QStackedWidget>(*window, u"mediaWorkspace"_s)->currentWidget(),
                 window->findChild<CaptureArchiveDialog*>());
    }

    void refusedVideoEntryIsReportedAsTheVideos()
    {
        // A second store of one root refuses every write, at once and under
        // an id the window never got.
        const QString root = freshRoot();
        // Made first so that it holds the root, and kept alive to the end of the test so that the
        // second store stays refused.
        CaptureArchive holder(root);
        CaptureArchive refusing(root);
        QVERIFY(!refusing.lastError().isEmpty());
        auto window = makeWindow(m_service, &refusing);
        VideoEditor* editor = ensureVideoEditor(*window);
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        window->loadImage(m_video, false);
        QVERIFY(opened.wait(kLoadWaitMs));

        QSignalSpy failed(&refusing, &CaptureArchive::failed);
        window->saveVideoToArchive();
        // The refusal comes back while saveVideoToArchive() is still running, before the window
        // has an id to match it with; the window must still take it for the video's failure.
        QCOMPARE(failed.size(), 1);
        const QString error = failed.at(0).at(2).toString();
        QVERIFY(window->videoSession().archiveEntryId().isEmpty());
        QVERIFY(window->videoSession().archiveSaveFailed());
        QCOMPARE(window->statusBar()->currentMessage(), u"Archivspeicherung fehlgeschlagen: %1"_s.arg(error));
        // The message appears in the editor's own notice, and the inline label used for pictures
        // stays hidden and unmarked.
        QCOMPARE(editor->noticeKind(), VideoEditor::Archive);
        QVERIFY(control<QLabel>(*window, u"captureError"_s)->isHidden());
        QVERIFY(!control<QLabel>(*window, u"captureError"_s)->property("errorSource").isValid());
    }
};

// The include of the .moc file below is needed because a class with Q_OBJECT is declared in this
// source file and not in a header.
GLIMMORA_TEST_MAIN(ArchiveHandOffTest)
#include "tst_archivehandoff.moc"
