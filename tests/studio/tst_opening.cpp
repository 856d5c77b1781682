// Opening files in the real window: what a successful open sets, that a
// failed one keeps the document, its project file and its archive link, the
// unsaved-changes question with each answer, the wait for an archive that is
// still writing, where a replaced picture's memory goes, and pasting.

#include "documentfixture.h"
#include "support/patternpictures.h"
#include "support/stderrcapture.h"
#include "support/testsession.h"

#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "canvas/pictureitem_p.h"
#include "studio/documentfiles_p.h"

#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QThread>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString waiting = u"Die bisherigen Bearbeitungen werden im Archiv gespeichert …"_s;
const QByteArray failedLine = "{\"event\":\"import-failed\"}\n";

QString sourceDir()
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR");
}

// The events written while `capture` lived.
QList<QByteArray> events(const StderrCapture& capture)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : capture.lines()) {
        if (line.startsWith("{\"event\""))
            lines << line;
    }
    return lines;
}

} // namespace

class OpeningTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QImageReader::setAllocationLimit(256); }
    void init() { followFilesNotTheArchive(); }

    // Every refused file leaves the document as it was: its pixels and
    // objects, its project file, its archive link and its saved state.
    void failedOpenKeepsEverything_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: the project reader's own
        QTest::newRow("truncated PNG") << u"truncated"_s << unreadable;
        QTest::newRow("GIF") << u"gif"_s << tooLarge;
        QTest::newRow("32769 x 1 PNG header") << u"wide"_s << tooLarge;
        QTest::newRow("FIFO") << u"fifo"_s << tooLarge;
        QTest::newRow("video chosen as a recovery copy") << u"video"_s << tooLarge;
        QTest::newRow("damaged project") << sourceDir() + u"/fuzz/seeds/seed-2-rich.glimmora"_s << QString();
        const QDir regressions(sourceDir() + u"/fuzz/regressions"_s);
        for (const QString& name : regressions.entryList({u"*.glimmora"_s}, QDir::Files, QDir::Name)) {
            QFile expected(regressions.filePath(QFileInfo(name).completeBaseName() + u".expected"_s));
            if (expected.open(QIODevice::ReadOnly) && !expected.readAll().trimmed().isEmpty())
                QTest::newRow(qPrintable(u"recorded finding "_s + name)) << regressions.filePath(name) << QString();
        }
    }
    void failedOpenKeepsEverything()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        DocumentWindow fixture;
        const QString id = fixture.archived(annotatedState());
        QVERIFY(!id.isEmpty());
        const QString entryFile = fixture.archive->projectPath(id);
        QVERIFY(fixture.open(entryFile));
        const int revision = fixture.session().revision();
        QCOMPARE(fixture.session().archiveEntryId(), id);
        QCOMPARE(fixture.session().projectPath(), entryFile);

        QString path = fixture.path(u"refused.png"_s);
        bool fromRecovery = false;
        if (kind == u"truncated"_s) {
            QByteArray png;
            QFile whole(fixture.picture(u"whole.png"_s));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            png = whole.readAll();
            QVERIFY(writeFile(path, png.left(png.size() / 2)));
        } else if (kind == u"gif"_s) {
            QVERIFY(writeFile(path, tinyGif()));
        } else if (kind == u"wide"_s) {
            QVERIFY(writeFile(path, greyPng(32769, 1, false)));
        } else if (kind == u"fifo"_s) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"video"_s) {
            path = fixture.path(u"Clip.MP4"_s);
            QVERIFY(writeFile(path, QByteArray::fromHex("0000001c667479706d703432") + QByteArray(64, '\0')));
            fromRecovery = true;
        } else {
            // A project the reader refuses: cut short when it is a whole one.
            QFile source(kind);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QByteArray bytes = source.readAll();
            if (!kind.contains(u"/regressions/"_s))
                bytes.truncate(bytes.size() * 2 / 3);
            path = fixture.path(u"damaged.glimmora"_s);
            QVERIFY(writeFile(path, bytes));
            QString error;
            QVERIFY(!loadProject(path, &error));
            message = error;
            QVERIFY(!message.isEmpty());
        }

        StderrCapture output(stdout);
        fixture.window->loadImage(path, fromRecovery);
        QVERIFY(waitIdle(*fixture.window));
        QCOMPARE(events(output), QList<QByteArray>{failedLine.trimmed()});
        QCOMPARE(statusText(*fixture.window), message);
        QCOMPARE(fixture.session().revision(), revision);
        QCOMPARE(fixture.window->documentState().id, u"kept-document"_s);
        QCOMPARE(fixture.window->documentState().annotations.size(), 2);
        QCOMPARE(fixture.session().projectPath(), entryFile);
        QCOMPARE(fixture.session().archiveEntryId(), id);
        QCOMPARE(fixture.session().archivedRevision(), revision);
        QVERIFY(!fixture.session().unsavedChanges());
        QVERIFY(fixture.window->document().undoStack()->isClean());
    }

    // What a successful open sets, by the kind of file.
    void openedFileState_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fromRecovery");
        QTest::addColumn<bool>("ownProject");   // the file becomes the project path
        QTest::addColumn<bool>("archived");     // linked to an archive entry
        QTest::addColumn<bool>("remembered");   // enters the recent files
        QTest::newRow("picture") << u"picture.png"_s << false << false << false << true;
        QTest::newRow("opaque picture") << u"opaque.png"_s << false << false << false << true;
        QTest::newRow("upper-case project") << u"Plan.GLIMMORA"_s << false << true << false << true;
        QTest::newRow("earlier project") << u"plan.brimlet"_s << false << false << false << true;
        QTest::newRow("archive entry") << u"entry"_s << false << true << true << true;
        QTest::newRow("recovery copy") << u"recovery"_s << true << false << false << false;
    }
    void openedFileState()
    {
        QFETCH(QString, name);
        QFETCH(bool, fromRecovery);
        QFETCH(bool, ownProject);
        QFETCH(bool, archived);
        QFETCH(bool, remembered);
        DocumentWindow fixture;
        QString path;
        QString error;
        if (name == u"entry"_s) {
            path = fixture.archive->projectPath(fixture.archived(annotatedState()));
        } else if (name == u"recovery"_s) {
            QDir().mkpath(fixture.data + u"/recovery"_s);
            path = fixture.data + u"/recovery/0123456789abcdef0123456789abcdef.glimmora"_s;
            QVERIFY2(saveProject(path, annotatedState(), &error), qPrintable(error));
        } else if (name == u"opaque.png"_s) {
            QImage opaque = quadrantPicture();
            opaque.fill(QColor(0x25, 0x93, 0x4a));
            path = fixture.picture(name, opaque);
        } else if (name.endsWith(u".png"_s)) {
            path = fixture.picture(name);
        } else {
            path = fixture.path(name);
            QVERIFY2(saveProject(path, annotatedState(), &error), qPrintable(error));
        }
        QVERIFY(!path.isEmpty());

        StderrCapture output(stdout);
        QVERIFY(fixture.open(path, fromRecovery));
        QCOMPARE(events(output), QList<QByteArray>{"{\"event\":\"import-success\",\"height\":200,\"width\":320}"});
        QCOMPARE(statusText(*fixture.window), u"Datei geöffnet."_s);
        QCOMPARE(fixture.session().projectPath(), ownProject ? path : QString());
        QCOMPARE(fixture.session().archiveEntryId().isEmpty(), !archived);
        QCOMPARE(fixture.session().archivedRevision(), archived ? fixture.session().revision() : -1);
        QCOMPARE(fixture.session().unsavedChanges(), fromRecovery);
        QCOMPARE(fixture.window->isWindowModified(), fromRecovery);
        QCOMPARE(fixture.session().recoverySource(), fromRecovery ? path : QString());
        const QStringList recent = fixture.recentFiles();
        QCOMPARE(recent, remembered ? QStringList{path} : QStringList());
        QVERIFY(fixture.session().captureApplication().isEmpty() && fixture.session().captureWebsite().isEmpty());
        // The canvas shows the opened document as it renders, whether the
        // load job rendered it or the picture is shown as it is.
        const QImage held = EditorViewTest::pixmapItem(*imageCanvas(*fixture.window))->pixmap().toImage();
        QCOMPARE(held.convertToFormat(QImage::Format_ARGB32), renderDocument(fixture.window->documentState()));
        // An opaque picture is shown from the document's own pixels, not a
        // copy of them.
        if (name == u"opaque.png"_s)
            QCOMPARE(held.constBits(), fixture.window->documentState().baseImage.constBits());
    }

    // The pictures of the document an open replaced go back to the system
    // on the thread pool, not on the GUI thread; so does the picture the
    // automatic copy put on the clipboard once the next copy replaces it.
    void replacedPicturesGoOnThePool_data()
    {
        QTest::addColumn<bool>("copiedFirst");
        QTest::newRow("opened at once") << false;
        QTest::newRow("opened after the automatic copy") << true;
    }
    void replacedPicturesGoOnThePool()
    {
        QFETCH(bool, copiedFirst);
        DocumentWindow fixture(false);
        const ReleaseThread releasedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
        const QSize size(2048, 1536);
        QVERIFY(fixture.window->setImage(watchedPicture(size, releasedOn), false));
        if (copiedFirst)
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->image().size(), size, 30000);
        QVERIFY(fixture.open(fixture.picture(u"next.png"_s)));
        QCOMPARE(fixture.window->documentState().baseImage.size(), QSize(320, 200));
        QTRY_VERIFY(releasedOn->load() != nullptr);
        QVERIFY(releasedOn->load() != QThread::currentThread());
    }

    // A video goes to the video editor alone, without a question, and never
    // touches the image document.
    void videoLeavesTheDocumentAlone()
    {
        DocumentWindow fixture;
        QVERIFY(fixture.window->setImage(quadrantPicture(), true));
        const QString id = fixture.window->documentState().id;
        const QString video = fixture.path(u"Clip.MP4"_s);
        QVERIFY(writeFile(video, QByteArray(64, '\0')));
        fixture.window->loadImage(video, false);
        QVERIFY(!QApplication::activeModalWidget());
        // Busy only while the video editor looks at the file.
        QTRY_VERIFY(!fixture.window->isBusy());
        QCOMPARE(fixture.window->documentState().id, id);
        QVERIFY(fixture.session().unsavedChanges());
    }

    // The unsaved-changes question, answered each way.
    void unsavedQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveAs"); // for Save: the name typed into the dialog, empty cancels it
        QTest::addColumn<bool>("replaced");
        QTest::newRow("discard") << int(QMessageBox::Discard) << QString() << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QString() << false;
        QTest::newRow("save, then cancel the dialog") << int(QMessageBox::Save) << QString() << false;
        QTest::newRow("save to a new project") << int(QMessageBox::Save) << u"kept"_s << true;
    }
    void unsavedQuestion()
    {
        QFETCH(int, answer);
        QFETCH(QString, saveAs);
        QFETCH(bool, replaced);
        DocumentWindow fixture;
        QVERIFY(fixture.window->setImage(quadrantPicture(QSize(64, 48)), true));
        const DocumentState before = fixture.window->documentState();
        const QString next = fixture.picture(u"next.png"_s);

        QString question;
        answerNextModal([answer, saveAs, &fixture, &question](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            question = box->windowTitle() + u'|' + box->text();
            QVERIFY(box->defaultButton() == box->button(QMessageBox::Save));
            if (answer == QMessageBox::Save)
                answerNextFileDialog(saveAs.isEmpty() ? QString() : fixture.path(saveAs));
            box->button(QMessageBox::StandardButton(answer))->click();
        });
        fixture.window->loadImage(next, false);
        QVERIFY(QTest::qWaitFor([&] { return !question.isEmpty() && !QApplication::activeModalWidget()
                                                 && !fixture.window->isBusy(); },
                                30000));
        // The load, when it goes ahead, runs after the save is written.
        QVERIFY(waitIdle(*fixture.window));
        QCOMPARE(question, u"Änderungen speichern?|Das aktuelle Bild enthält ungesicherte Änderungen. Möchtest du "
                           "es als bearbeitbares Projekt speichern?"_s);
        QCOMPARE(fixture.window->documentState().id != before.id, replaced);
        QCOMPARE(fixture.session().unsavedChanges(), !replaced);
        QVERIFY(!fixture.window->replaceConfirmationOpen());
        if (!saveAs.isEmpty()) {
            const std::optional<DocumentState> saved = loadProject(fixture.path(saveAs + u".glimmora"_s));
            QVERIFY(saved);
            QCOMPARE(saved->id, before.id);
        } else {
            QVERIFY(QDir(fixture.dir.path()).entryList({u"*.glimmora"_s}).isEmpty());
        }
    }

    // While the archive still writes the current entry's edits, a
    // replacement waits; a second open meanwhile is ignored; the first one
    // goes ahead (asking first, as the document is dirty) once it is idle.
    void replacementWaitsForTheArchive()
    {
        DocumentWindow fixture;
        const QString id = fixture.archived(annotatedState());
        QVERIFY(fixture.open(fixture.archive->projectPath(id)));
        Annotation box;
        box.id = u"box"_s;
        box.kind = AnnotationKind::Rectangle;
        box.bounds = QRectF(5, 5, 30, 30);
        QVERIFY(fixture.window->document().addAnnotation(box));
        fixture.archive->updateEntry(id, fixture.window->document().state(), fixture.session().revision());
        QVERIFY(fixture.archive->isBusy());

        const QString first = fixture.picture(u"first.png"_s, quadrantPicture(QSize(30, 20)));
        const QString second = fixture.picture(u"second.png"_s, quadrantPicture(QSize(50, 40)));
        fixture.window->loadImage(first, false);
        QCOMPARE(statusText(*fixture.window), waiting);
        QVERIFY(fixture.window->isBusy());
        QVERIFY(fixture.window->replaceConfirmationOpen());
        fixture.window->loadImage(second, false);

        answerNextMessageBox(QMessageBox::Discard);
        QVERIFY(QTest::qWaitFor([&] { return fixture.window->documentState().baseImage.size() == QSize(30, 20); },
                                60000));
        QVERIFY(waitIdle(*fixture.window));
        QVERIFY(!fixture.window->replaceConfirmationOpen());
        QVERIFY(fixture.session().archiveEntryId().isEmpty());
    }

    // An incoming archive entry waits for the archive even when the document
    // is clean, and then loads without a question.
    void archiveEntryWaitsForTheArchive()
    {
        DocumentWindow fixture;
        const QString id = fixture.archived(annotatedState());
        QVERIFY(fixture.window->setImage(quadrantPicture(QSize(10, 10)), false));
        fixture.archive->createEntry(annotatedState(u"other"_s), 0);
        QVERIFY(fixture.archive->isBusy());
        fixture.window->loadImage(fixture.archive->projectPath(id), false);
        QCOMPARE(statusText(*fixture.window), waiting);
        QVERIFY(QTest::qWaitFor([&] { return fixture.session().archiveEntryId() == id; }, 60000));
        QVERIFY(waitIdle(*fixture.window));
        QCOMPARE(fixture.window->documentState().id, u"kept-document"_s);
    }

    void paste()
    {
        DocumentWindow fixture;
        QGuiApplication::clipboard()->setText(u"no picture"_s);
        fixture.window->pasteImage();
        QCOMPARE(statusText(*fixture.window), u"Die Zwischenablage enthält kein Bild."_s);
        QVERIFY(!fixture.window->hasImage());

        QGuiApplication::clipboard()->setImage(quadrantPicture(QSize(12, 8)));
        fixture.window->pasteImage();
        QCOMPARE(fixture.window->documentState().baseImage.size(), QSize(12, 8));
        QVERIFY(fixture.session().unsavedChanges());
        QVERIFY(fixture.session().projectPath().isEmpty());
    }
};

GLIMMORA_TEST_MAIN(OpeningTest)
#include "tst_opening.moc"
