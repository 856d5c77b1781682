// Saving projects and exporting pictures from the real window: where a save
// may go (its own file, a new one, an archive entry, never elsewhere in the
// archive), edits made while a file is written, failures that keep
// everything, the export's filters, suffixes and remembered format, and a
// user's whole round trip with QTest input and Qt's own file dialog.

#include "documentfixture.h"
#include "support/testsession.h"

#include "archive/archivefixture.h"
#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "document/rasterexport.h"
#include "document/render.h"

#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QStandardPaths>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The refused rows compare this with the status text character for character, so a change of
// wording in the window has to be repeated here.
const QString notAnEntry = u"Dieses Ziel ist kein verwalteter Archiveintrag. Bitte einen anderen Speicherort wählen."_s;
// Both filter strings are used in two ways: they pick the filter in the export dialog and are
// compared with the filter it showed, so they must match the dialog's entries exactly, patterns
// included.
const QString jpegFilter = u"JPEG (*.jpg *.jpeg)"_s;
const QString pngFilter = u"PNG (*.png)"_s;

// A file that can't be opened gives an empty array, the same result as an empty file.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drags on the canvas from `from` to `to` in document coordinates with
// the button held down, as a user draws.
void drag(EditorView* view, QPointF from, QPointF to)
{
    QWidget* viewport = view->viewport();
    // Two mappings are chained: the document transform gives scene coordinates, and mapFromScene
    // turns those into whole viewport pixels. Both are read again for each point, so a view that
    // scrolls or zooms during the drag still gets the right pixel.
    const auto at = [view](QPointF point) { return view->mapFromScene(view->documentTransform().map(point)); };
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(from));
    // The path is split into quarters, so the view sees movement and not just a jump. From (30,
    // 30) to (200, 150) the first stop is (72.5, 60), and the fourth is the end point itself,
    // where the button is then released.
    for (int step = 1; step <= 4; ++step) {
        const QPoint point = at(from + (to - from) * step / 4.0);
        // A move has no button as its cause, but the left one is listed as still held. Without
        // that second value the view would see a hover, not a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(viewport->mapToGlobal(point)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(to));
}

} // namespace

// Saves and exports finish later than the call that starts them, so the tests wait for the
// callback's result or for the window to become idle before they look at files, settings or the
// status text. Answers to modal dialogs are armed before the command that opens the dialog. Each
// row builds its own DocumentWindow and reads expected paths from it.
class SavingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The limit is in megabytes and static in QImageReader, so setting it once covers the images
    // read through Qt for the whole run.
    void initTestCase() { QImageReader::setAllocationLimit(256); }
    // Qt Test calls init before each data row, not just once per test method, so each row starts
    // from this setting.
    void init() { followFilesNotTheArchive(); }

    // Save targets, each from a document opened as the row says.
    void saveTargets_data()
    {
        QTest::addColumn<QString>("origin");  // "project", "brimlet", "entry" or "picture"
        QTest::addColumn<QString>("target");  // where the save is sent
        QTest::addColumn<QString>("outcome"); // "file", "entry", "dialog" or "refused"
        QTest::newRow("own project again, no dialog") << u"project"_s << u"own"_s << u"file"_s;
        // Here the session has no project path after opening, so "own" resolves to an empty string
        // and the save has to ask for a name.
        QTest::newRow("earlier project asks for a name") << u"brimlet"_s << u"own"_s << u"dialog"_s;
        QTest::newRow("archive root") << u"picture"_s << u"root"_s << u"refused"_s;
        QTest::newRow("video entry folder") << u"picture"_s << u"video folder"_s << u"refused"_s;
        QTest::newRow("video entry's own file") << u"picture"_s << u"video file"_s << u"refused"_s;
        QTest::newRow("through a link into the archive") << u"picture"_s << u"link"_s << u"refused"_s;
        QTest::newRow("entry's own project file") << u"entry"_s << u"own"_s << u"entry"_s;
        // The link and the entry's real path name the same file. The save must recognise this and
        // go through the archive instead of refusing, as it does for a stray name behind the same
        // link.
        QTest::newRow("entry's file through a link") << u"entry"_s << u"entry link"_s << u"entry"_s;
    }
    void saveTargets()
    {
        QFETCH(QString, origin);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        DocumentWindow fixture;
        const QString root = fixture.archive->root();
        QString error;

        QString opened;
        if (origin == u"entry"_s) {
            opened = fixture.archive->projectPath(fixture.archived(annotatedState()));
        } else if (origin == u"picture"_s) {
            opened = fixture.picture(u"picture.png"_s);
        } else {
            // Both names are written by the same saveProject call with the same state, so the
            // suffix is what separates the row that saves straight away from the one that opens a
            // dialog.
            opened = fixture.path(origin == u"project"_s ? u"plan.glimmora"_s : u"plan.brimlet"_s);
            QVERIFY2(saveProject(opened, annotatedState(), &error), qPrintable(error));
        }
        QVERIFY(fixture.open(opened));
        // The extra box makes the document dirty and gives it content that was not in the opened
        // file. Without it, a save that wrote nothing could pass the later checks.
        Annotation box;
        box.id = u"box"_s;
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(5, 5, 30, 30);
        QVERIFY(fixture.window->document().addAnnotation(box));
        // Counted after the box was added, so the saved file must contain it. The annotated state
        // has two annotations, so the project rows expect three.
        const int annotations = int(fixture.window->document().state().annotations.size());
        // Kept from before the save, so that the later comparison shows the document still belongs
        // to the same entry.
        const QString entry = fixture.session().archiveEntryId();

        const QString videoId = entryId(u"20260403T120500000"_s, 7);
        makeVideoEntry(root, videoId);
        // The link lives outside the archive and points to its root, so shortcut/stray.glimmora
        // would land at the root as stray.glimmora. That is why the refused checks need no
        // separate path for the link row.
        QVERIFY(QFile::link(root, fixture.path(u"shortcut"_s)));
        QString path;
        if (target == u"own"_s)
            path = fixture.session().projectPath();
        else if (target == u"root"_s)
            path = root + u"/stray.glimmora"_s;
        else if (target == u"video folder"_s)
            path = root + u"/"_s + videoId + u".video/stray.glimmora"_s;
        else if (target == u"video file"_s)
            path = fixture.archive->videoPath(videoId);
        else if (target == u"link"_s)
            path = fixture.path(u"shortcut/stray.glimmora"_s);
        else if (target == u"entry link"_s)
            path = fixture.path(u"shortcut/"_s) + entry + u".glimmora"_s;
        // Taken before the save, so a refused save that still touched the recording would show up
        // as a difference.
        const QByteArray videoBefore = bytesOf(fixture.archive->videoPath(videoId));

        // The empty optional means that the callback has not run yet. A plain bool could not tell
        // a pending save from one that ended with false.
        std::optional<bool> done;
        if (outcome == u"dialog"_s) {
            // An empty project path is what makes chooseSave ask, so the row would prove nothing
            // if the session already had one.
            QVERIFY(path.isEmpty());
            answerNextFileDialog(fixture.path(u"renamed"_s));
            fixture.window->chooseSave([&done](bool saved) { done = saved; });
            // The name was typed without a suffix and the save must add it. From here on, path
            // holds the file expected on disk, so the checks below work for all accepted rows.
            path = fixture.path(u"renamed.glimmora"_s);
        } else if (target == u"own"_s) {
            // No dialog answer is armed for these rows, because a document with its own project
            // path must be saved without a question.
            fixture.window->chooseSave([&done](bool saved) { done = saved; });
        } else {
            // The remaining targets are passed in directly, so it is the save itself that has to
            // judge the path, not the dialog.
            fixture.window->saveProjectTo(path, [&done](bool saved) { done = saved; });
        }
        QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));
        QVERIFY(!fixture.window->isBusy());

        if (outcome == u"refused"_s) {
            QVERIFY(!*done);
            QCOMPARE(statusText(*fixture.window), notAnEntry);
            QVERIFY(!QFileInfo::exists(root + u"/stray.glimmora"_s));
            QVERIFY(!QFileInfo::exists(root + u"/"_s + videoId + u".video/stray.glimmora"_s));
            QCOMPARE(bytesOf(fixture.archive->videoPath(videoId)), videoBefore);
            // A picture has no project path, and a refused target must not become one.
            QCOMPARE(fixture.session().projectPath(), origin == u"picture"_s ? QString() : opened);
            // The undo stack stays dirty, otherwise the user could close the window and lose the
            // box without being asked.
            QVERIFY(!fixture.window->document().undoStack()->isClean());
            return;
        }
        QVERIFY(*done);
        // The message says where the project went.
        QCOMPARE(statusText(*fixture.window), outcome == u"entry"_s
                     ? u"Aufnahme und Bearbeitungen im Archiv gespeichert."_s
                     : u"Projekt gespeichert: %1"_s.arg(path));
        QVERIFY(fixture.window->document().undoStack()->isClean());
        QVERIFY(!fixture.session().unsavedChanges());
        // For an entry the file is looked up through the archive, not through the path given to
        // the save. In the link row the two differ in spelling, and reading the archive's own file
        // shows that the save really arrived there.
        const QString written = outcome == u"entry"_s ? fixture.archive->projectPath(entry) : path;
        const std::optional<DocumentState> saved = loadProject(written, &error);
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(int(saved->annotations.size()), annotations);
        // Recent files and the session keep the path as it was given, so the link row expects the
        // link's spelling and not the resolved one. value(0) gives an empty string for an empty
        // list, so a missing entry fails the comparison instead of crashing.
        QCOMPARE(fixture.recentFiles().value(0), path);
        QCOMPARE(fixture.session().projectPath(), path);
        // Equal revisions mean that the archive holds the current edits. A save to an ordinary
        // file is instead remembered as the folder for later project dialogs.
        if (outcome == u"entry"_s) {
            QCOMPARE(fixture.session().archiveEntryId(), entry);
            QCOMPARE(fixture.session().archivedRevision(), fixture.session().revision());
        } else {
            QCOMPARE(QSettings().value(u"preferences/projectDirectory"_s).toString(), QFileInfo(path).absolutePath());
        }
    }

    // An edit made while the file is written is not in it: the save says
    // so, the document stays dirty and the edit still gets its recovery
    // copy.
    void editDuringTheSave()
    {
        DocumentWindow fixture;
        QVERIFY(fixture.window->setImage(quadrantPicture(), true));
        const QString path = fixture.path(u"large.glimmora"_s);
        std::optional<bool> done;
        fixture.window->saveProjectTo(path, [&done](bool saved) { done = saved; });
        // The save is still running when the call returns, and no events are processed before the
        // box is added below. That order puts the edit inside the save without any timing tricks.
        QVERIFY(fixture.window->isBusy());
        Annotation box;
        box.id = u"late"_s;
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(5, 5, 30, 30);
        QVERIFY(fixture.window->document().addAnnotation(box));
        QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));

        // The callback's value answers whether the document is now fully saved, not whether the
        // file was written. Here the file is complete and the status says so, yet the result is
        // false because the late box exists only in memory.
        QVERIFY(!*done);
        QCOMPARE(statusText(*fixture.window), u"Projekt gespeichert: %1"_s.arg(path));
        QCOMPARE(fixture.session().projectPath(), path);
        QVERIFY(fixture.session().unsavedChanges());
        QVERIFY(fixture.window->isWindowModified());
        // The file holds the state from the moment the save began, so it has no annotation, while
        // the recovery copy below has one.
        QVERIFY(loadProject(path)->annotations.isEmpty());

        // Called directly so that the test need not wait for a periodic trigger. The copy is
        // written in the background, so recoveryWriting must turn false before the file is read.
        fixture.window->recoverPeriodically();
        QVERIFY(QTest::qWaitFor([&fixture] { return !fixture.session().recoveryWriting(); }, 60000));
        const std::optional<DocumentState> copy = loadProject(fixture.window->recoveryPath());
        QVERIFY(copy);
        QCOMPARE(copy->annotations.size(), 1);
    }

    // Failures give their message and change nothing.
    void failuresKeepEverything_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("save where the folder is a regular file") << u"save"_s;
        QTest::newRow("export into a missing folder") << u"export"_s;
        QTest::newRow("save while a recovery copy is written") << u"recovery"_s;
    }
    void failuresKeepEverything()
    {
        QFETCH(QString, kind);
        DocumentWindow fixture;
        const QString project = fixture.path(u"plan.glimmora"_s);
        QString error;
        QVERIFY(saveProject(project, annotatedState(), &error));
        QVERIFY(fixture.open(project));
        Annotation box;
        box.id = u"box"_s;
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(5, 5, 30, 30);
        QVERIFY(fixture.window->document().addAnnotation(box));
        // Taken after the box was added, so any later change by the failed command would show as a
        // different revision.
        const int revision = fixture.session().revision();
        // A regular file stands where the target path needs a folder, so the save fails on any
        // platform without changing permissions.
        QVERIFY(writeFile(fixture.path(u"plain-file"_s), "not a folder"));

        QString expected;
        if (kind == u"save"_s) {
            const QString target = fixture.path(u"plain-file/plan.glimmora"_s);
            // The writer is called directly first to obtain its error text, which the window must
            // then show unchanged. This keeps the test independent of how the system words the
            // failure.
            QVERIFY(!saveProject(target, fixture.window->document().state(), &expected));
            std::optional<bool> done;
            fixture.window->saveProjectTo(target, [&done](bool saved) { done = saved; });
            QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));
            QVERIFY(!*done);
        } else if (kind == u"export"_s) {
            const QString target = fixture.path(u"missing/shot.png"_s);
            // As with the save, the direct call supplies the expected message. It also shows that
            // the export itself creates no folder.
            QVERIFY(!exportRaster(target, fixture.window->document().state(), "PNG", Qt::white, &expected));
            answerNextFileDialog(target, nullptr, pngFilter);
            fixture.window->chooseExport();
            QVERIFY(waitIdle(*fixture.window));
        } else {
            // The document's recovery copy is on its way to the disk.
            fixture.window->recoverPeriodically();
            // The refusal depends on the copy still being written at this moment, so this is
            // checked before the save is tried.
            QVERIFY(fixture.session().recoveryWriting());
            std::optional<bool> done;
            fixture.window->saveProjectTo(project, [&done](bool saved) { done = saved; });
            // There is no wait here: the save must turn the request down at once and run its
            // callback before saveProjectTo returns.
            QVERIFY(done.has_value() && !*done);
            // The status text is compared after the copy has finished, so the end of the recovery
            // must not replace the message either.
            QVERIFY(QTest::qWaitFor([&fixture] { return !fixture.session().recoveryWriting(); }, 60000));
            expected = u"Die Wiederherstellungskopie wird gerade geschrieben. Bitte danach erneut speichern."_s;
        }
        QVERIFY(!expected.isEmpty());
        QCOMPARE(statusText(*fixture.window), expected);
        QCOMPARE(fixture.session().revision(), revision);
        QCOMPARE(fixture.session().projectPath(), project);
        QVERIFY(!fixture.window->document().undoStack()->isClean());
        // The project was written with two annotations before the box was added. Two in the file
        // means that the failed command did not write the third.
        QVERIFY(loadProject(project)->annotations.size() == 2);
        QVERIFY(!QFileInfo::exists(fixture.path(u"missing"_s)));
    }

    // The export dialog's filter decides format and suffix; the choice is
    // remembered, even when the replace question is then declined.
    void exportChoices_data()
    {
        QTest::addColumn<QString>("stored");   // "preferences/exportFormat" before
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QString>("chosen");   // the filter the user picks
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("declineReplace");
        QTest::addColumn<QString>("written");  // empty: nothing
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("nothing stored: JPEG, suffix appended")
            << QString() << jpegFilter << jpegFilter << u"shot"_s << false << u"shot.jpg"_s << QByteArray("jpeg");
        QTest::newRow("PNG remembered") << u"PNG"_s << pngFilter << pngFilter << u"shot"_s << false << u"shot.png"_s
                                        << QByteArray("png");
        QTest::newRow("second JPEG suffix kept")
            << u"JPEG"_s << jpegFilter << jpegFilter << u"shot.jpeg"_s << false << u"shot.jpeg"_s << QByteArray("jpeg");
        // A suffix the dialog offers, typed in any case, chooses the format
        // whatever filter is shown; any other name gets the filter's suffix.
        QTest::newRow("JPEG filter, PNG name") << QString() << jpegFilter << jpegFilter << u"name.png"_s << false
                                               << u"name.png"_s << QByteArray("png");
        QTest::newRow("JPEG filter, upper-case PNG name")
            << u"JPEG"_s << jpegFilter << jpegFilter << u"name.PNG"_s << false << u"name.PNG"_s << QByteArray("png");
        QTest::newRow("PNG filter, JPEG name") << QString() << jpegFilter << pngFilter << u"shot.jpg"_s << false
                                               << u"shot.jpg"_s << QByteArray("jpeg");
        QTest::newRow("PNG filter, upper-case JPEG name") << u"PNG"_s << pngFilter << pngFilter << u"shot.JPEG"_s
                                                          << false << u"shot.JPEG"_s << QByteArray("jpeg");
        // An unknown suffix counts as part of the name and is not replaced: "shot.webp" becomes
        // "shot.webp.jpg".
        QTest::newRow("other suffix gets the filter's") << QString() << jpegFilter << jpegFilter << u"shot.webp"_s
                                                        << false << u"shot.webp.jpg"_s << QByteArray("jpeg");
        // The typed name "taken" becomes "taken.png" through the chosen filter, which is the file
        // that already exists, so the replace question appears only if the suffix is added before
        // that check.
        QTest::newRow("replace declined after choosing PNG")
            << QString() << jpegFilter << pngFilter << u"taken"_s << true << QString() << QByteArray();
    }
    void exportChoices()
    {
        QFETCH(QString, stored);
        QFETCH(QString, preselected);
        QFETCH(QString, chosen);
        QFETCH(QString, typed);
        QFETCH(bool, declineReplace);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        DocumentWindow fixture;
        // Rows with an empty value leave the key unset, so they test the default and not a stored
        // empty string.
        if (!stored.isEmpty())
            QSettings().setValue(u"preferences/exportFormat"_s, stored);
        QVERIFY(fixture.open(fixture.picture(u"picture.png"_s)));
        // Read after the picture was opened, since opening may change the list and only the export
        // must leave it alone.
        const QStringList recent = fixture.recentFiles();
        const QString folder = fixture.path(u"exports"_s);
        QVERIFY(QDir().mkpath(folder));
        if (declineReplace)
            QVERIFY(writeFile(folder + u"/taken.png"_s, "keep me"));

        QString shownFilter;
        // The answer to the replace question is armed from within the file dialog's answer,
        // because that question belongs to the same export. Other rows arm nothing, as they expect
        // no question.
        answerNextFileDialog(folder + u'/' + typed, &shownFilter, chosen, [declineReplace] {
            if (declineReplace)
                answerNextMessageBox(QMessageBox::No);
        });
        fixture.window->chooseExport();
        QVERIFY(waitIdle(*fixture.window));

        QCOMPARE(shownFilter, preselected);
        // The remembered format follows the chosen filter, not the file that was written. With the
        // JPEG filter and the name "name.png", a PNG file is written but "JPEG" is stored.
        QCOMPARE(QSettings().value(u"preferences/exportFormat"_s).toString(),
                 chosen == pngFilter ? u"PNG"_s : u"JPEG"_s);
        QCOMPARE(QSettings().value(u"preferences/exportDirectory"_s).toString(), folder);
        QDir exports(folder);
        if (written.isEmpty()) {
            // Declining must leave the old content in place and add no second file, while the
            // settings checked above have already changed.
            QCOMPARE(bytesOf(folder + u"/taken.png"_s), QByteArray("keep me"));
            QCOMPARE(exports.entryList(QDir::Files), QStringList{u"taken.png"_s});
            return;
        }
        // The whole folder is compared, so a leftover temporary file or a second copy under
        // another suffix fails the test too.
        QCOMPARE(exports.entryList(QDir::Files), QStringList{written});
        // imageFormat looks at the file's content, so a JPEG written under a PNG name would be
        // found out.
        QCOMPARE(QImageReader::imageFormat(exports.filePath(written)), format);
        // The message says where the picture went.
        QCOMPARE(statusText(*fixture.window), u"Bild gespeichert: %1"_s.arg(exports.filePath(written)));
        // The export is no save.
        QVERIFY(fixture.session().projectPath().isEmpty());
        QCOMPARE(fixture.recentFiles(), recent);
    }

    // The header's save state tells the truth along a user's way: a file
    // as opened is kept, an edit is not, the test card was never saved, and
    // a saved project is.
    void saveStateAlongTheWay()
    {
        DocumentWindow fixture;
        auto* status = fixture.window->findChild<QLabel*>(u"saveStatus"_s);
        QVERIFY(status);
        QVERIFY(fixture.open(fixture.picture(u"picture.png"_s)));
        QCOMPARE(status->text(), u"✓ Gespeichert"_s);
        Annotation box;
        box.id = u"box"_s;
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(5, 5, 30, 30);
        QVERIFY(fixture.window->document().addAnnotation(box));
        QCOMPARE(status->text(), u"Ungespeichert"_s);

        // The box is unsaved, so showing the test card asks first. Discard lets the replacement go
        // on.
        answerNextMessageBox(QMessageBox::Discard);
        fixture.window->showTestCard();
        // The box stays in the document until the card has replaced it, so an empty annotation
        // list marks the moment of the change.
        QVERIFY(QTest::qWaitFor([&] { return fixture.window->document().state().annotations.isEmpty(); }, 10000));
        QCOMPARE(status->text(), u"Noch nicht gespeichert"_s);

        const QString project = fixture.path(u"card.glimmora"_s);
        std::optional<bool> done;
        fixture.window->saveProjectTo(project, [&done](bool saved) { done = saved; });
        QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));
        QVERIFY(*done);
        QCOMPARE(status->text(), u"✓ Gespeichert"_s);
    }

    // The program's own folders are never where a save or export dialog
    // starts, nor is an archive entry's file name offered: the dialog starts
    // in the stored folder when that is the user's, else in the user's
    // pictures, and proposes the opened file's name or the capture time.
    void dialogsStayOutOfTheProgramsFolders_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("stored"); // "", "archive", "data" or "own"
        QTest::addColumn<QString>("name");   // the proposed name's start
        // Export and save as share the same four situations, which gives eight rows. Plain save is
        // added below just for documents without a project file, where it has to ask as well.
        for (const QString& command : {u"export"_s, u"save as"_s}) {
            QTest::addRow("%s, archived, nothing stored", qPrintable(command))
                << command << u"archived"_s << QString() << u"Aufnahme 20"_s;
            QTest::addRow("%s, archived, archive stored", qPrintable(command))
                << command << u"archived"_s << u"archive"_s << u"Aufnahme 20"_s;
            QTest::addRow("%s, opened file, data folder stored", qPrintable(command))
                << command << u"opened"_s << u"data"_s << u"holiday"_s;
            QTest::addRow("%s, capture, own folder stored", qPrintable(command))
                << command << u"capture"_s << u"own"_s << u"Aufnahme 20"_s;
        }
        QTest::newRow("save, capture, nothing stored") << u"save"_s << u"capture"_s << QString() << u"Aufnahme 20"_s;
        QTest::newRow("save, archived capture saved once") << u"save"_s << u"archived, saved"_s << QString()
                                                           << u"Aufnahme 20"_s;
    }
    void dialogsStayOutOfTheProgramsFolders()
    {
        QFETCH(QString, command);
        QFETCH(QString, document);
        QFETCH(QString, stored);
        QFETCH(QString, name);
        DocumentWindow fixture;
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // The folder is created first, because a fallback to a folder that does not exist could
        // not be told from a wrong choice.
        QVERIFY(QDir().mkpath(pictures));
        const QString own = fixture.path(u"mine"_s);
        QVERIFY(QDir().mkpath(own));

        QString entry;
        // The prefix covers both "archived" and "archived, saved". The second form goes on to save
        // the entry and then replaces it with a new capture, to show that the archive folder is
        // not carried over from that save.
        if (document.startsWith("archived"_L1)) {
            entry = fixture.archived(annotatedState());
            QVERIFY(!entry.isEmpty());
            QVERIFY(fixture.open(fixture.archive->projectPath(entry)));
            QCOMPARE(fixture.session().archiveEntryId(), entry);
            if (document.endsWith("saved"_L1)) {
                // Saving the entry's own project goes through the archive.
                Annotation box;
                box.id = u"box"_s;
                box.kind = AnnotationKind::Rectangle;
                box.bounds = QRectF(5, 5, 30, 30);
                QVERIFY(fixture.window->document().addAnnotation(box));
                std::optional<bool> done;
                fixture.window->chooseSave([&done](bool saved) { done = saved; });
                QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));
                QVERIFY(*done);
                // A new capture then has no project file yet.
                QVERIFY(fixture.window->setImage(quadrantPicture(), true));
            }
        } else if (document == "opened"_L1) {
            QVERIFY(fixture.open(fixture.picture(u"holiday.png"_s)));
        } else {
            QVERIFY(fixture.window->setImage(quadrantPicture(), true));
        }
        const QString folder = stored == "archive"_L1 ? fixture.archive->root()
            : stored == "data"_L1                  ? fixture.data
            : stored == "own"_L1                   ? own
                                                   : QString();
        // Stored after the document was opened and saved, so those steps cannot overwrite the
        // value under test. Both keys get the same folder, which lets one row serve export and
        // save alike.
        if (!stored.isEmpty()) {
            QSettings().setValue(u"preferences/exportDirectory"_s, folder);
            QSettings().setValue(u"preferences/projectDirectory"_s, folder);
        }

        QString shownFolder;
        QString shownName;
        // The dialog is read while it is open and then rejected, so no file is written. If another
        // kind of modal appears, both strings stay empty and the comparison below fails.
        answerNextModal([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                shownFolder = dialog->directory().absolutePath();
                // This is the object name of the name field in Qt's own dialog, so a native file
                // dialog could not be read this way.
                if (auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
                    shownName = edit->text();
            }
            static_cast<QDialog*>(modal)->reject();
        });
        if (command == "export"_L1)
            fixture.window->chooseExport();
        else if (command == "save as"_L1)
            control<QAction>(*fixture.window, u"saveProjectAsAction"_s)->trigger();
        else
            fixture.window->chooseSave({});
        QVERIFY(waitIdle(*fixture.window));

        // Only the user's own folder is honoured. Nothing stored, the archive root and the data
        // folder all lead to the pictures folder.
        QCOMPARE(shownFolder, stored == "own"_L1 ? own : QDir(pictures).absolutePath());
        QVERIFY2(shownName.startsWith(name), qPrintable(shownName));
        // The first eight characters of the entry's id are enough to notice its file name in the
        // proposal. The check also applies to the capture that follows a saved entry.
        if (!entry.isEmpty())
            QVERIFY2(!shownName.contains(entry.left(8)), qPrintable(shownName));
        // The program's folders were not stored on the way.
        for (const char* key : {"preferences/exportDirectory", "preferences/projectDirectory"}) {
            // In the archive and data rows the test itself put a program folder into the settings,
            // so finding it there says nothing. The condition does not depend on the key, so the
            // loop ends on its first pass.
            if (!stored.isEmpty() && stored != "own"_L1)
                break;
            const QString value = QSettings().value(QLatin1String(key)).toString();
            QVERIFY2(!value.startsWith(fixture.data), qPrintable(value));
        }
    }

    // A user's round trip: open a picture, draw an arrow and a redaction,
    // save through the dialog, reopen it in a fresh window, export it.
    void roundTrip()
    {
        DocumentWindow fixture;
        fixture.window->resize(1100, 800);
        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
        QVERIFY(fixture.open(fixture.picture(u"picture.png"_s)));
        // Gives the shown window time to process its pending events before document points are
        // mapped to pixels.
        QTest::qWait(50);

        imageCanvas(*fixture.window)->setTool(EditorView::Tool::arrow);
        drag(imageCanvas(*fixture.window), QPointF(30, 30), QPointF(200, 150));
        imageCanvas(*fixture.window)->setTool(EditorView::Tool::redaction);
        drag(imageCanvas(*fixture.window), QPointF(180, 20), QPointF(300, 70));
        // Copied before saving and exporting, so this state is the reference for the reopened
        // document's id and for the rendered picture.
        const DocumentState drawn = fixture.window->document().state();
        QCOMPARE(drawn.annotations.size(), 2);
        QCOMPARE(drawn.annotations.at(0).kind, AnnotationKind::Arrow);
        QCOMPARE(drawn.annotations.at(1).kind, AnnotationKind::Redaction);
        // The screenshot is optional: without the variable nothing is grabbed, and its result does
        // not affect the test.
        const QString shots = qEnvironmentVariable("GLIMMORA_TEST_SCREENSHOTS");
        if (!shots.isEmpty())
            fixture.window->grab().save(QDir(shots).filePath(u"document-round-trip.png"_s));

        // Save: the window has no project file yet, so Qt's dialog asks.
        answerNextFileDialog(fixture.path(u"drawn"_s));
        std::optional<bool> done;
        fixture.window->chooseSave([&done](bool saved) { done = saved; });
        QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));
        QVERIFY(*done);
        const QString project = fixture.path(u"drawn.glimmora"_s);
        QCOMPARE(fixture.session().projectPath(), project);
        QVERIFY(!fixture.window->isWindowModified());

        // A fresh window opens the same document: written again, it is the
        // same file byte for byte.
        DocumentWindow fresh(false);
        QVERIFY(fresh.open(project));
        QString error;
        const QString again = fresh.path(u"again.glimmora"_s);
        // Equal bytes require that loading loses nothing and that the writer gives the same output
        // for the same state, with no time stamp or new id on each save.
        QVERIFY2(saveProject(again, fresh.window->documentState(), &error), qPrintable(error));
        QCOMPARE(bytesOf(again), bytesOf(project));
        QCOMPARE(fresh.window->documentState().id, drawn.id);

        // The exported PNG is the rendered document, transparency and all;
        // the JPEG is white where the picture is transparent.
        const QImage rendered = renderDocument(drawn, &error).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!rendered.isNull(), qPrintable(error));
        const QString png = fixture.path(u"drawn.png"_s);
        answerNextFileDialog(fixture.path(u"drawn"_s), nullptr, pngFilter);
        fixture.window->chooseExport();
        QVERIFY(waitIdle(*fixture.window));
        const QImage exported = QImage(png).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(exported, rendered);
        const QPoint clear(10, 100); // in the transparent band
        // Confirms that the point is transparent in the rendering. Otherwise white in the JPEG
        // could simply be the picture's own colour.
        QCOMPARE(qAlpha(rendered.pixel(clear)), 0);

        const QString jpeg = fixture.path(u"drawn.jpg"_s);
        answerNextFileDialog(fixture.path(u"drawn"_s), nullptr, jpegFilter);
        fixture.window->chooseExport();
        QVERIFY(waitIdle(*fixture.window));
        const QImage flat(jpeg);
        QCOMPARE(flat.size(), rendered.size());
        const QColor white = flat.pixelColor(clear);
        // JPEG is lossy, so pure 255 is not required. Each channel must be at least 246, which
        // still rules out the black that dropped transparency often leaves.
        QVERIFY2(white.red() > 245 && white.green() > 245 && white.blue() > 245, qPrintable(white.name()));
        // The window was unmodified after the save, and two exports must not change that.
        QVERIFY(!fixture.window->isWindowModified());
    }
};

GLIMMORA_TEST_MAIN(SavingTest)
#include "tst_saving.moc"
