// The editor window's visible state: what the document refresh shows for a
// document, the busy lock and its input filter, the window modes, the
// frameless header and the status bar's messages.

#include "editorfixture.h"
#include "studio/capturecontroller_p.h"
#include "studio/documentsession_p.h"
#include "support/testsession.h"

#include "archive/archivefixture.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivedialog.h"
#include "document/projectwriter.h"
#include "ocr/ocrservice.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

#include <ctime>
#include <optional>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The tests look at sizes and states, so one flat colour does for every picture; only the size
// varies.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, and the fill gives them a defined value.
    image.fill(Qt::darkCyan);
    return image;
}

// The header widgets the studio layout places above the canvas.
struct Header {
    // The labels become children of the window, which therefore deletes them; Header keeps plain
    // pointers that must not be used once the window is gone. The window is not handed these
    // pointers: the object names are the link, so a renamed label would simply stay unfilled.
    // Create a Header after the window and before the refreshDocument() whose result it should
    // show.
    explicit Header(QWidget* window)
        : title(new QLabel(window))
        , archiveStatus(new QLabel(window))
        , saveStatus(new QLabel(window))
        , emptyState(new QWidget(window))
    {
        title->setObjectName(u"imageTitle"_s);
        archiveStatus->setObjectName(u"imageArchiveStatus"_s);
        saveStatus->setObjectName(u"saveStatus"_s);
        emptyState->setObjectName(u"editorEmptyState"_s);
    }
    QLabel* title;
    QLabel* archiveStatus;
    QLabel* saveStatus;
    QWidget* emptyState;
};

// A window on a real archive that holds one image entry, taken on 3 April
// 2026 at 12:05 UTC, with `library` as its metadata when given.
struct ArchivedWindow {
    // Builds from the disk upwards: the entry, its project and its metadata are written first,
    // then the archive is opened on that root, then the window is made on the archive, and the
    // header last because it needs the window as parent.
    ArchivedWindow(ArchiveScratch& scratch, const QJsonObject& library = {})
        : root(scratch.freshRoot())
        , id(entryId(u"20260403T120500000"_s))
    {
        makeImageEntry(root, id);
        // A project the window can open.
        QString error;
        QVERIFY2(saveProject(QDir(root).filePath(id + u".glimmora"_s), document(), &error), qPrintable(error));
        if (!library.isEmpty())
            writeLibrary(root, id, library);
        archive = std::make_unique<CaptureArchive>(root);
        window = makeWindow(service, archive.get());
        header = std::make_unique<Header>(window.get());
        // The second argument says whether the image counts as changed. The window thus starts
        // with an unchanged picture that does not belong to the entry; a test that wants the
        // entry's own document calls openEntry().
        window->setImage(picture(QSize(40, 30)), false);
    }
    // Opens the entry's project, as the archive's strip does.
    bool openEntry()
    {
        // Loading finishes later, so the wait asks for two things. An idle window alone proves
        // nothing, as it may also be idle before the load takes effect, so the session must name
        // the entry as well. The result is false when that does not happen within 60 seconds.
        window->loadImage(archive->projectPath(id), false);
        return QTest::qWaitFor([this] { return !window->isBusy() && window->documentSession().archiveEntryId() == id; },
                               60000);
    }

    QString root;
    QString id;
    // Members are destroyed in reverse order, so the window goes before the service and the
    // archive it was built on. Keep both declared above the window.
    std::unique_ptr<CaptureArchive> archive;
    FakeCaptureService service;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Header> header;
};

// Counts the events a widget receives itself.
class EventCounter : public QObject
{
public:
    // Counts mouse presses and key presses only; moves, paints and focus changes that arrive along
    // the way do not disturb the number.
    int count = 0;
    // Qt runs filters installed on the application before those on the widget itself. A press that
    // an application-wide filter stops therefore never gets here, which lets a count of 0 prove
    // that the input was held back.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
            ++count;
        // False passes the event on, so the counter watches a widget without changing how it
        // behaves.
        return false;
    }
};

// Changes the zone for the whole process. The C library takes up a new TZ reliably only through
// tzset(), so the variable is set first. A caller has to put the former value back, or later tests
// would format times in this zone.
void setTimeZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// Qt Test runs each private slot as a test, and once per row where a slot of the same name ending
// in _data supplies rows. Each test builds its own window, brings it into one state, calls
// refreshDocument() where the display has to catch up, and then reads the widgets by their object
// names.
class ShellStateTest : public QObject
{
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

private Q_SLOTS:
    void init()
    {
        // Runs before every test and every data row, so a setting stored by one window, such as a
        // capture option, cannot decide how the next one starts.
        QSettings().clear();
    }

    void emptyDocument()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        const Header header(window.get());
        window->refreshDocument();

        QCOMPARE(documentInfo(*window)->text(), u"Kein Bild"_s);
        QCOMPARE(window->windowTitle(), u"Unbenannt[*] – Glimmora"_s);
        QCOMPARE(header.title->text(), u"Dein nächster Screenshot"_s);
        // This window is never shown, so isVisible() would be false for all its children.
        // isHidden() tells whether a widget was itself hidden, which is the decision under test
        // here.
        QVERIFY(!header.emptyState->isHidden());
        QVERIFY(imageCanvas(*window)->isHidden());
        QVERIFY(header.archiveStatus->isHidden());
        QCOMPARE(header.saveStatus->text(), QString());
        for (QAction* action : imageCommands(*window))
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        QVERIFY(!control<QAction>(*window, u"recognizeTextAction"_s)->isEnabled());
        QVERIFY(!control<QAction>(*window, u"pinImageAction"_s)->isEnabled());
        QVERIFY(!control<QAction>(*window, u"insertImageAction"_s)->isEnabled());
    }

    void statusLine_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole image") << QSize(640, 480) << QRect() << false << u"640 × 480 Pixel · 0 Objekte"_s;
        // The rectangle is x, y, width and height: the text takes the 300 × 200 of the crop, and
        // its offset of 10, 20 plays no part.
        QTest::newRow("cropped") << QSize(640, 480) << QRect(10, 20, 300, 200) << false
                                 << u"300 × 200 Pixel · 0 Objekte"_s;
        // The null rectangle ends left of where it starts: the whole image.
        QTest::newRow("null crop") << QSize(200, 100) << QRect(QPoint(0, 0), QPoint(-1, -1)) << false
                                   << u"200 × 100 Pixel · 0 Objekte"_s;
        // The row switches the background on and leaves its other values at their defaults. These
        // add 128 pixels in each direction: 200 + 128 = 328 and 100 + 128 = 228. A change to those
        // defaults changes this row.
        QTest::newRow("styled background") << QSize(200, 100) << QRect() << true << u"328 × 228 Pixel · 0 Objekte"_s;
    }
    void statusLine()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, crop);
        QFETCH(bool, background);
        QFETCH(QString, text);
        FakeCaptureService service;
        auto window = makeWindow(service);
        DocumentState state;
        state.id = u"doc"_s;
        state.baseImage = picture(size);
        state.crop = crop;
        state.background.enabled = background;
        // Replaces the whole document state at once, which lets a row set crop and background
        // directly instead of going through the editing commands.
        QVERIFY(window->document().reset(state));
        window->refreshDocument();
        QCOMPARE(documentInfo(*window)->text(), text);
        // The layer commands also need a selected object.
        for (QAction* action : imageCommands(*window))
            QVERIFY2(action->isEnabled() || action->objectName().startsWith("objectLayer"_L1),
                     qPrintable(action->text()));
    }

    void titleAndSaveState_data()
    {
        QTest::addColumn<QString>("projectPath");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("saveStatus");
        QTest::newRow("new capture") << QString() << true << u"Unbenannt[*] – Glimmora"_s << u"Ungespeichert"_s;
        // Never saved anywhere: nothing claims it was.
        QTest::newRow("never saved, unchanged")
            << QString() << false << u"Unbenannt[*] – Glimmora"_s << u"Noch nicht gespeichert"_s;
        // The only row with a path, and so the only one that really writes a file. The file name
        // becomes the title, and the tick appears only here.
        QTest::newRow("saved project") << u"Fenster.glimmora"_s << false << u"Fenster.glimmora[*] – Glimmora"_s
                                       << u"✓ Gespeichert"_s;
    }
    void titleAndSaveState()
    {
        QFETCH(QString, projectPath);
        QFETCH(bool, dirty);
        QFETCH(QString, title);
        QFETCH(QString, saveStatus);
        FakeCaptureService service;
        auto window = makeWindow(service);
        const Header header(window.get());
        QVERIFY(window->setImage(picture(QSize(40, 30)), dirty));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!projectPath.isEmpty()) {
            // Saved as the user's project of that name.
            std::optional<bool> saved;
            // Saving reports through the callback. The optional separates no answer yet from a
            // failed save: the wait ends on either answer, and the check after it accepts only
            // true.
            window->saveProjectTo(folder.filePath(projectPath), [&saved](bool done) { saved = done; });
            QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 60000);
            QVERIFY(*saved);
        }
        window->refreshDocument();
        // windowTitle() returns the text with its [*] placeholder still in it; Qt swaps that for a
        // modified mark only on display. Whether the mark shows is the separate isWindowModified()
        // flag.
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->isWindowModified(), dirty);
        // The header shows the part before the placeholder: "Fenster.glimmora[*] – Glimmora" gives
        // "Fenster.glimmora".
        QCOMPARE(header.title->text(), title.section(u"[*]"_s, 0, 0));
        QCOMPARE(header.saveStatus->text(), saveStatus);
        QVERIFY(header.emptyState->isHidden());
        QVERIFY(!imageCanvas(*window)->isHidden());
    }

    // The header and title of a document that belongs to an archive entry,
    // and the archive's state of it, with a real archive on disk.
    void archivedDocument_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        // Chooses the colour of the dot beside the status: green for the one state in which the
        // archive holds the current revision, grey for all others.
        QTest::addColumn<bool>("positive");
        QTest::newRow("not in the archive") << u"outside"_s << u"Nicht im Archiv"_s << false;
        QTest::newRow("current revision") << u"current"_s << u"Im Archiv"_s << true;
        QTest::newRow("write failed") << u"failed"_s << u"Archivspeicherung fehlgeschlagen"_s << false;
        QTest::newRow("newer edits, archive idle") << u"edited"_s << u"Änderungen ungespeichert"_s << false;
        QTest::newRow("newer edits, archive writing") << u"writing"_s << u"Wird gespeichert …"_s << false;
    }
    void archivedDocument()
    {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(bool, positive);
        ArchivedWindow fixture(m_scratch);
        CaptureArchive& archive = *fixture.archive;
        const Header& header = *fixture.header;
        MainWindow* window = fixture.window.get();
        const QString id = fixture.id;

        if (state != u"outside"_s) {
            // The entry holds the document; its project is not the entry's
            // own file. The archive passes through these states quickly, or
            // only when it fails.
            DocumentSession& session = documentSessionForTesting(*window);
            // The calls build on each other: the session first belongs to the entry, then its
            // present revision counts as archived. From there a failure reported for that same
            // revision has to win over the success, while edited() makes the document newer than
            // what the archive holds.
            session.adopted(id, QString(), QString(), QString());
            session.archived(id, session.revision(), QString());
            if (state == u"failed"_s)
                session.archiveFailed(id, session.revision(), QString());
            else if (state != u"current"_s)
                session.edited();
        }
        // The session is the same for "edited" and "writing"; only a busy archive tells them
        // apart. Creating an entry gives it real work to do.
        if (state == u"writing"_s)
            archive.createEntry(window->documentState(), 1);
        // Pins down that the archive is still writing, or idle, just before the refresh reads it.
        // Anything that waits between here and the refresh could let the write finish and turn the
        // last row into the one before it.
        QCOMPARE(archive.isBusy(), state == u"writing"_s);
        window->refreshDocument();

        // The accessible name carries the plain status, while the label's text is markup with the
        // coloured dot, so there the status is looked for in its escaped form.
        QCOMPARE(header.archiveStatus->accessibleName(), status);
        QVERIFY(header.archiveStatus->text().contains(status.toHtmlEscaped()));
        const QString dot = positive ? u"#197b41"_s : u"#6f7378"_s;
        QVERIFY2(header.archiveStatus->text().contains(dot), qPrintable(header.archiveStatus->text()));
        if (state != u"outside"_s) {
            QCOMPARE(control<QAction>(*window, u"removeCurrentImageAction"_s)->text(), u"Aktuelle Aufnahme löschen"_s);
            // The project is not the archive's own file: named as unsaved.
            QCOMPARE(window->windowTitle(), u"Unbenannt[*] – Glimmora"_s);
        } else {
            QCOMPARE(control<QAction>(*window, u"removeCurrentImageAction"_s)->text(), u"Aktuelles Bild verwerfen"_s);
        }
        // Lets the write of the last row finish before the fixture takes the archive down.
        QTRY_VERIFY(!archive.isBusy());
    }

    void archiveProjectAndTimeStampTitle()
    {
        // Kept so that the end of the test can restore it. A null array means that TZ was not set
        // at all, which differs from set but empty.
        const QByteArray zone = qgetenv("TZ");
        setTimeZone("Etc/GMT-2"); // two hours ahead of UTC
        // The entry's id reads 3 April 2026, 12:05 in UTC. With the zone two hours ahead the
        // header must show 14:05, so a title that used the UTC time unconverted would fail. The
        // zone has to be in place before the title is made.
        ArchivedWindow fixture(m_scratch);
        const Header& header = *fixture.header;
        MainWindow* window = fixture.window.get();
        QVERIFY(fixture.openEntry());
        window->refreshDocument();
        QCOMPARE(window->windowTitle(), u"Aufnahme im Archiv[*] – Glimmora"_s);
        QCOMPARE(header.title->text(), u"Aufnahme 03.04. · 14:05"_s);

        // An id that does not begin with a readable time stamp keeps the name.
        DocumentSession& session = documentSessionForTesting(*window);
        session.started(false, QDateTime::currentDateTime());
        // This id has the shape of a time stamp but names month 13, day 99 and hour 25. Such a
        // value must be refused as a date rather than rolled over into some other day.
        session.adopted(u"20261399T250000000-rest"_s, QString(), QString(), QString());
        window->refreshDocument();
        QCOMPARE(header.title->text(), u"Unbenannt"_s);
        // A variable that was not set is removed again instead of being left behind as an empty
        // one. The tzset() after it makes either case take effect.
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    }

    // Tags are the user's text: they show as written, never as markup.
    void tagsInTheHelp()
    {
        // One tag looks like markup and the other holds an ampersand, the two ways in which
        // unescaped text would change when shown as HTML.
        ArchivedWindow fixture(m_scratch, {{u"version"_s, 1}, {u"tags"_s, QJsonArray{u"<b>wichtig</b>"_s, u"a&b"_s}}});
        MainWindow* window = fixture.window.get();
        QAction* tags = control<QAction>(*window, u"editCaptureTagsAction"_s);

        // The entry is in the archive but not open yet, so its tags must not appear: the help is
        // the general one and the command is off.
        QCOMPARE(tags->property("toolHelp").toString(),
                 u"Bestehende Tags wählen oder neue erstellen (Strg+Umschalt+T)"_s);
        QVERIFY(!tags->isEnabled());

        QVERIFY(fixture.openEntry());
        window->refreshDocument();
        QVERIFY(tags->isEnabled());
        const QString help = u"Tags: <b>wichtig</b>, a&b — bearbeiten mit Strg+Umschalt+T"_s;
        // The property holds the plain text unescaped. Escaping belongs only where the text may be
        // read as markup, as in the tool tip below.
        QCOMPARE(tags->property("toolHelp").toString(), help);
        QVERIFY(tags->statusTip().endsWith(help));
        // What a tool tip shows: rich text when it looks like it, else plain.
        const QString tip = tags->toolTip();
        // Follows the choice Qt makes for a tool tip. Were the tags put unescaped into a rich
        // text, fromHtml() would take <b> as formatting and leave "Tags: wichtig, a&b", and the
        // search for the written form would fail.
        const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        QVERIFY2(shown.contains(u"Tags: <b>wichtig</b>, a&b"_s), qPrintable(tip));
    }

    void cancelAction_data()
    {
        QTest::addColumn<bool>("recognising");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<bool>("visible");
        // Whether there is something to cancel, not what the action reports. For "request, editor
        // on screen" this is true and visible is false, so the action itself is expected to be
        // disabled.
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle") << false << false << QString() << false << false << false;
        QTest::newRow("busy without capture") << false << true << QString() << false << false << false;
        QTest::newRow("request out") << false << true << u"request"_s << false << true << true;
        QTest::newRow("count-down") << false << true << u"countdown"_s << false << true << true;
        QTest::newRow("hand-off") << false << true << u"handoff"_s << false << true << true;
        QTest::newRow("request, editor on screen") << false << true << u"request"_s << true << false << true;
        // Recognition alone offers the cancel command but does not make the window busy.
        QTest::newRow("recognition") << true << false << QString() << false << true << true;
        QTest::newRow("recognition, capture on screen") << true << true << u"request"_s << true << false << true;
    }
    void cancelAction()
    {
        QFETCH(bool, recognising);
        QFETCH(bool, busy);
        QFETCH(QString, running);
        QFETCH(bool, onScreen);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        FakeCaptureService service;
        service.current = everythingAvailable();
        // A recognizer that answers long after the test is over.
        OcrService slowRecognizer(u"/bin/sh"_s, {u"-c"_s, u"cat >/dev/null; sleep 60"_s, u"recognizer"_s}, 120000);
        auto window
            = std::make_unique<MainWindow>(service, nullptr, nullptr, &slowRecognizer, nullptr, nullptr, QString());
        if (onScreen) {
            // The editor stays on screen for the capture.
            control<QCheckBox>(*window, u"hideDuringCapture"_s)->setChecked(false);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
        if (recognising) {
            // Recognition needs an image; in an empty document its command is disabled.
            QVERIFY(window->setImage(picture(QSize(40, 30)), false));
            window->recognizeText();
            QVERIFY(window->quickTools().recognising());
        }
        const bool planted = recognising && !running.isEmpty();
        if (planted) {
            // A capture start ends a running recognition, and a busy window
            // starts none: only planted does a request meet a recognition.
            CaptureController& capture = captureControllerForTesting(*window);
            // Moves the controller through its stages by hand, without the service. The capture
            // stands at Requested although no request ever went out, and nothing will complete it,
            // so the test has to end it itself.
            capture.started({}, onScreen);
            capture.requested(u"request"_s);
        } else if (!running.isEmpty()) {
            // The second delay choice makes the capture count down first; the other rows keep the
            // preset one.
            if (running == u"countdown"_s)
                control<QComboBox>(*window, u"captureDelay"_s)->setCurrentIndex(1);
            window->startCapture();
            // Only this row waits for the service to be asked. The hand-off row must look at the
            // stage straight after startCapture(), since a turn of the event loop could already
            // carry it on to the request.
            if (running == u"request"_s)
                QTRY_VERIFY(!service.requests.isEmpty());
            const CaptureController::Stage stage = running == u"request"_s ? CaptureController::Stage::Requested
                : running == u"countdown"_s                                ? CaptureController::Stage::CountingDown
                                                                           : CaptureController::Stage::HandingOff;
            QCOMPARE(window->capture().stage(), stage);
            QCOMPARE(window->capture().onScreen(), onScreen);
        }
        if (busy)
            window->setBusy(true);
        QCOMPARE(window->isBusy(), busy);
        window->refreshDocument();
        QAction* cancel = control<QAction>(*window, u"cancelCaptureAction"_s);
        QCOMPARE(cancel->isVisible(), visible);
        // A hidden action cannot be triggered; Escape still cancels then.
        QCOMPARE(cancel->isEnabled(), enabled && visible);
        QCOMPARE(control<QAction>(*window, u"recognizeTextAction"_s)->text(),
                 recognising ? u"Texterkennung läuft …"_s : u"Text erkennen (OCR)"_s);
        // Takes back the planted capture before the window is destroyed.
        if (planted)
            captureControllerForTesting(*window).abandoned();
    }

    // The busy lock has two holders: setBusy() and a capture under way. Releasing the first must
    // not unlock the window while the second still holds.
    void runningCaptureKeepsTheWindowBusy()
    {
        FakeCaptureService service;
        service.current = everythingAvailable();
        auto window = makeWindow(service);
        QSignalSpy busy(window.get(), &MainWindow::busyChanged);
        // A capture counting down.
        control<QComboBox>(*window, u"captureDelay"_s)->setCurrentIndex(1);
        window->startCapture();
        QCOMPARE(window->capture().stage(), CaptureController::Stage::CountingDown);
        window->setBusy(true);
        // The capture's start and the call to setBusy(true) together give one signal: busyChanged
        // stands for a real change, not for each call.
        QCOMPARE(busy.size(), 1);
        window->setBusy(false);
        QVERIFY(window->isBusy());
        QCOMPARE(busy.size(), 1);
        QVERIFY(!control<QComboBox>(*window, u"captureTarget"_s)->isEnabled());
        QVERIFY(!control<QAction>(*window, u"undoAction"_s)->isEnabled());
        window->cancelCapture();
        QVERIFY(!window->captureInProgress());
        // The same call as before the cancel, but now no capture holds the lock, so it takes
        // effect and brings the second signal.
        window->setBusy(false);
        QVERIFY(!window->isBusy());
        QCOMPARE(busy.size(), 2);
        QVERIFY(control<QComboBox>(*window, u"captureTarget"_s)->isEnabled());
    }

    // A capture that leaves the editor on screen: commands stay enabled, the
    // window takes no input but the cancel command and Escape.
    void inputFilterDuringOnScreenCapture()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        QVERIFY(window->setImage(picture(QSize(40, 30)), true));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The editor stays on screen for the capture, whose request is out.
        service.current = everythingAvailable();
        control<QCheckBox>(*window, u"hideDuringCapture"_s)->setChecked(false);
        window->startCapture();
        // With the editor staying on screen the request is already out when startCapture()
        // returns, so no wait is needed here.
        QCOMPARE(service.requests.size(), 1);
        QVERIFY(window->capture().onScreen());
        const QString onScreenRequest = service.requests.last().id;
        QVERIFY(window->isBusy());
        QVERIFY(!control<QAction>(*window, u"cancelCaptureAction"_s)->isVisible());
        // The layer commands also need a selected object.
        for (QAction* action : imageCommands(*window))
            QVERIFY2(action->isEnabled() || action->objectName().startsWith("objectLayer"_L1),
                     qPrintable(action->text()));

        EventCounter canvas;
        imageCanvas(*window)->viewport()->installEventFilter(&canvas);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                          imageCanvas(*window)->viewport()->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // sendEvent() returns true although the canvas never saw the press: the filter consumed
        // it. Its count stays at 0 for the press and the letter alike, and neither of them cancels
        // the capture.
        QVERIFY(QApplication::sendEvent(imageCanvas(*window)->viewport(), &press));
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(imageCanvas(*window)->viewport(), &letter);
        QCOMPARE(canvas.count, 0);
        QVERIFY(service.cancelled.isEmpty());

        // The cancel command's own button is not filtered.
        auto* cancelButton
            = qobject_cast<QToolButton*>(control<QToolBar>(*window, u"captureToolbar"_s)
                                             ->widgetForAction(control<QAction>(*window, u"cancelCaptureAction"_s)));
        QVERIFY(cancelButton);
        EventCounter button;
        cancelButton->installEventFilter(&button);
        QMouseEvent buttonPress(QEvent::MouseButtonPress, QPointF(2, 2), cancelButton->mapToGlobal(QPointF(2, 2)),
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // A press without a release is not a click, so the capture goes on and the Escape that
        // follows still has one to cancel.
        QApplication::sendEvent(cancelButton, &buttonPress);
        QCOMPARE(button.count, 1);

        // Escape cancels the capture at the service.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the canvas like the letter before it. The filter acts on it and keeps it, so the
        // canvas count does not rise here either.
        QApplication::sendEvent(imageCanvas(*window)->viewport(), &escape);
        QCOMPARE(service.cancelled, QStringList{onScreenRequest});

        // Widgets outside the window are left alone.
        QWidget outside;
        EventCounter other;
        outside.installEventFilter(&other);
        QMouseEvent outsidePress(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                                 Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&outside, &outsidePress);
        QCOMPARE(other.count, 1);

        // With the editor hidden for a capture, the window is locked instead.
        CaptureOutcome cancelled;
        cancelled.status = CaptureStatus::Cancelled;
        // The test answers in the service's place. The answer must carry the id of the request
        // that is out; it ends the capture, and a second one can start.
        Q_EMIT service.completed(onScreenRequest, cancelled);
        QVERIFY(!window->captureInProgress());
        control<QCheckBox>(*window, u"hideDuringCapture"_s)->setChecked(true);
        window->startCapture();
        QVERIFY(window->captureInProgress());
        QVERIFY(!window->capture().onScreen());
        QVERIFY(!imageCanvas(*window)->isEnabled());
        QVERIFY(!control<QAction>(*window, u"undoAction"_s)->isEnabled());
        QApplication::sendEvent(imageCanvas(*window)->viewport(), &letter);
        // The count goes from 0 to 1: the filter no longer holds input back once the editor is
        // hidden. The key reaches the viewport's own filters, but the canvas is disabled, and that
        // is the lock in this case.
        QCOMPARE(canvas.count, 1);
    }

    void archiveView()
    {
        FakeCaptureService service;
        CaptureArchive archive(m_scratch.freshRoot());
        auto window = makeWindow(service, &archive);
        QVERIFY(window->setImage(picture(QSize(40, 30)), false));
        // The checks below use isVisible(), which is true only for widgets inside a window that is
        // itself shown.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* stack = control<QStackedWidget>(*window, u"mediaWorkspace"_s);
        auto* manage = control<QAbstractButton>(*window, u"manageArchiveButton"_s);
        auto* archiveButton = control<QAbstractButton>(*window, u"archiveButton"_s);

        window->setArchiveMode(true);
        auto* archivePage = window->findChild<CaptureArchiveDialog*>();
        QVERIFY(archivePage);
        QCOMPARE(stack->currentWidget(), archivePage);
        QVERIFY(!control<QToolBar>(*window, u"toolsToolbar"_s)->isVisible());
        QVERIFY(!documentInfo(*window)->isVisible());
        // In the archive the button that leads there is off, and the manage button serves as the
        // way back.
        QVERIFY(!archiveButton->isEnabled());
        QCOMPARE(manage->text(), u"Zurück zum Editor"_s);
        QCOMPARE(control<QDockWidget>(*window, u"propertiesDock"_s)->width(), 288);
        QVERIFY(!control<QAction>(*window, u"undoAction"_s)->isEnabled());
        for (QAction* action : imageCommands(*window))
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));

        window->setArchiveMode(false);
        QCOMPARE(stack->currentWidget(), control(*window, u"editorCanvas"_s));
        QVERIFY(control<QToolBar>(*window, u"toolsToolbar"_s)->isVisible());
        QVERIFY(archiveButton->isEnabled());
        QCOMPARE(manage->text(), u"Alle Aufnahmen …"_s);
        // The image set at the start outlives the change of mode, so its commands come back with
        // the editor.
        QVERIFY(control<QAction>(*window, u"exportMediaAction"_s)->isEnabled());
    }

    void headerGeometryRule_data()
    {
        QTest::addColumn<int>("menu");
        QTest::addColumn<int>("brand");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        // In each row the paddings and the menu text add up to the height: 11 + 10 + 11 = 32. The
        // heights fit the largest of 32, brand + 8 and menu + 16. Here that is 32, against 28 and
        // 26.
        QTest::newRow("menu 10, brand 20") << 10 << 20 << 32 << 11 << 11;
        // The brand decides: 30 + 8 = 38, and (38 - 10) / 2 = 14 above and below.
        QTest::newRow("menu 10, brand 30") << 10 << 30 << 38 << 14 << 14;
        // An odd remainder: 32 - 11 = 21 splits into 10 above and 11 below, so the spare pixel
        // goes to the bottom.
        QTest::newRow("menu 11, brand 20") << 11 << 20 << 32 << 10 << 11;
        // The menu decides: 20 + 16 = 36, which leaves 8 on either side.
        QTest::newRow("menu 20, brand 20") << 20 << 20 << 36 << 8 << 8;
    }
    void headerGeometryRule()
    {
        QFETCH(int, menu);
        QFETCH(int, brand);
        QFETCH(int, height);
        QFETCH(int, top);
        QFETCH(int, bottom);
        const HeaderGeometry geometry = headerGeometry(menu, brand);
        QCOMPARE(geometry.height, height);
        QCOMPARE(geometry.topPadding, top);
        QCOMPARE(geometry.bottomPadding, bottom);
    }

    void headerFollowsItsFonts()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        QMenuBar* bar = window->menuBar();
        const QString before = bar->styleSheet();
        window->updateEditorHeaderGeometry(); // no corner widgets yet: untouched
        QCOMPARE(bar->styleSheet(), before);

        auto* left = new QWidget(bar);
        auto* brand = new QLabel(u"Glimmora"_s, left);
        brand->setObjectName(u"editorBrand"_s);
        QFont large = brand->font();
        // Large enough to set the brand's font well apart from the menu's, so a geometry that
        // looked only at the menu font would come out too low.
        large.setPixelSize(40);
        brand->setFont(large);
        bar->setCornerWidget(left, Qt::TopLeftCorner);
        bar->setCornerWidget(new QWidget(bar), Qt::TopRightCorner);
        window->updateEditorHeaderGeometry();
        // Font metrics differ between machines, so the expected numbers come from the rule itself,
        // which the test before this one checks with fixed values.
        const HeaderGeometry expected =
            headerGeometry(QFontMetrics(bar->font()).height(), QFontMetrics(brand->font()).height());
        QCOMPARE(bar->height(), expected.height);
        QCOMPARE(bar->maximumHeight(), expected.height);
        QCOMPARE(left->maximumHeight(), expected.height);
        // Three padding values in a style sheet mean top, both sides, bottom, so the uneven case
        // needs its own value at each end.
        QCOMPARE(bar->styleSheet(), u"QMenuBar#editorMenuBar::item { padding: %1px 9px %2px; }"_s
                                        .arg(expected.topPadding)
                                        .arg(expected.bottomPadding));
    }

    void clusterPerToolbar()
    {
        // Declared first and so destroyed last. The toolbars are its children but live on the
        // stack, and they must be gone before their parent deletes what children it still has.
        QWidget window;
        int made = 0;
        ToolbarButtonCluster cluster(
            [&made](QWidget* parent) {
                ++made;
                return new QToolButton(parent);
            },
            &window);
        QToolBar first(&window);
        QToolBar second(&window);
        first.addAction(&cluster);
        second.addAction(&cluster);
        // A widget has a single parent and cannot sit in two toolbars, so the factory runs once
        // for each toolbar the action is added to.
        QCOMPARE(made, 2);
        QVERIFY(first.widgetForAction(&cluster) != second.widgetForAction(&cluster));
        // The factory receives the toolbar as parent, which ties the button's life to that
        // toolbar.
        QCOMPARE(first.widgetForAction(&cluster)->parentWidget(), &first);
    }

    void statusMessageEndsBeforeTheBound()
    {
        FakeCaptureService service;
        auto window = makeWindow(service);
        // The cast is unchecked: it relies on the window's status bar being an EditorStatusBar.
        auto* bar = static_cast<EditorStatusBar*>(window->statusBar());
        // The studio footer bounds its messages by the automatic-copy box.
        QWidget* bound = bar->messageBound;
        QCOMPARE(bound, static_cast<QWidget*>(control<QCheckBox>(*window, u"autoClipboard"_s)));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Far wider than the footer, so the text has to be cut off somewhere, and the test can see
        // where.
        bar->showMessage(QString(400, u'W'));
        QCoreApplication::processEvents();

        const QImage shot = bar->grab().toImage();
        // The message has to stop 12 pixels short of the bounding widget.
        const int end = bound->geometry().left() - 12;
        // The reference colour is taken from inside that gap, which must be empty. Every other
        // pixel is compared with it.
        const QColor background = shot.pixelColor(end + 4, 2);
        // True as soon as one pixel in the columns from `from` up to but not including `to`
        // differs from the background.
        const auto inked = [&](int from, int to) {
            // The footer's frame lines are not the message's ink.
            const QRect inner = bar->contentsRect();
            for (int x = from; x < to; ++x)
                for (int y = inner.top(); y <= inner.bottom(); ++y)
                    if (shot.pixelColor(x, y) != background)
                        return true;
            return false;
        };
        // Guards the check that follows: without any message painted, an empty gap would prove
        // nothing.
        QVERIFY(inked(0, end));
        QVERIFY(!inked(end, bound->geometry().left()));
    }
};

GLIMMORA_TEST_MAIN(ShellStateTest)
#include "tst_shellstate.moc"
