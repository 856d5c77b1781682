// Keeping the user's work: recovery copies (their writes, their clearing,
// the offer after a start, and a session killed with SIGKILL), a project
// save killed half way, the recent files and the command that empties the
// editor. The killed sessions are this test program itself, started again
// in a child mode.

#include "documentfixture.h"
#include "support/combinedtests.h"
#include "support/testsession.h"

#include "document/projectreader.h"
#include "document/projectwriter.h"

#include <QAction>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QThreadPool>

#include <cstdio>
#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString unchangedMessage = u"Das aktuelle Bild hat sich geändert. Es wurde nichts gelöscht."_s;

QStringList recoveryCopies(const QString& dataDirectory)
{
    return QDir(dataDirectory + u"/recovery"_s).entryList({u"*.glimmora"_s}, QDir::Files, QDir::Name);
}

bool writeRecovery(MainWindow& window)
{
    window.recoverPeriodically();
    return QTest::qWaitFor([&window] { return !window.documentSession().recoveryWriting(); }, 60000);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

Annotation box(const QString& id)
{
    Annotation annotation;
    annotation.id = id;
    annotation.kind = AnnotationKind::Rectangle;
    annotation.bounds = QRectF(5, 5, 30, 30);
    return annotation;
}

// A picture too noisy to compress, so that writing it takes a moment.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 seed = 7;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed | 0xff000000u;
        }
    }
    return image;
}

void tell(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Child mode "edit": opens the picture, edits it, writes recovery copies
// often and waits to be killed.
int editChild(const QString& dataDirectory, const QString& picture)
{
    FakeCaptureService service;
    MainWindow window(service, nullptr, nullptr, nullptr, nullptr, nullptr, dataDirectory);
    window.loadImage(picture, false);
    if (!waitIdle(window) || !window.hasImage())
        return 2;
    for (const DocumentState kept = annotatedState(); const Annotation& annotation : kept.annotations) {
        if (!window.document().addAnnotation(annotation))
            return 3;
    }
    auto* timer = window.findChild<QTimer*>(u"recoveryTimer"_s);
    if (!timer)
        return 4;
    timer->setInterval(50);
    tell("edited");
    return QCoreApplication::exec();
}

// Child mode "save": saves a large project over `path` and reports when it
// starts and ends.
int saveChild(const QString& path)
{
    QTemporaryDir data;
    FakeCaptureService service;
    MainWindow window(service, nullptr, nullptr, nullptr, nullptr, nullptr, data.path());
    if (!window.setImage(noise(QSize(2000, 1400)), true))
        return 2;
    tell("saving");
    window.saveProjectTo(path, [](bool saved) { tell(saved ? "saved" : "failed"); });
    return QCoreApplication::exec();
}

} // namespace

class RecoveryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QImageReader::setAllocationLimit(256); }
    void init() { followFilesNotTheArchive(); }

    // A dirty document gets one copy per revision, in a folder only its
    // owner may enter; a clean one gets none.
    void oneWritePerRevision()
    {
        DocumentWindow fixture(false);
        QVERIFY(fixture.open(fixture.picture(u"picture.png"_s)));
        QVERIFY(writeRecovery(*fixture.window));
        QVERIFY(recoveryCopies(fixture.data).isEmpty());

        QVERIFY(fixture.window->document().addAnnotation(box(u"one"_s)));
        QVERIFY(writeRecovery(*fixture.window));
        const QString copy = fixture.window->recoveryPath();
        QCOMPARE(recoveryCopies(fixture.data), QStringList{QFileInfo(copy).fileName()});
        QCOMPARE(modeOf(fixture.data + u"/recovery"_s), mode_t(0700));
        QCOMPARE(modeOf(copy), mode_t(0600));
        QCOMPARE(loadProject(copy)->annotations.size(), 1);

        // Nothing new: the next tick writes nothing.
        QVERIFY(QFile::remove(copy));
        fixture.window->recoverPeriodically();
        QVERIFY(!fixture.session().recoveryWriting());
        QVERIFY(!QFileInfo::exists(copy));

        // While a question is open or a job runs, the tick waits: here the
        // question about the unsaved changes before the test card.
        QVERIFY(fixture.window->document().addAnnotation(box(u"two"_s)));
        bool asked = false;
        bool waited = false;
        answerNextModal([&](QWidget* modal) {
            asked = fixture.window->replaceConfirmationOpen();
            fixture.window->recoverPeriodically();
            waited = !fixture.session().recoveryWriting();
            static_cast<QMessageBox*>(modal)->button(QMessageBox::Cancel)->click();
        });
        fixture.window->showTestCard();
        QVERIFY(asked);
        QVERIFY(waited);
        QVERIFY(!fixture.window->replaceConfirmationOpen());
        QVERIFY(writeRecovery(*fixture.window));
        QCOMPARE(loadProject(copy)->annotations.size(), 2);
    }

    // A copy that is still being written when the document is replaced
    // belongs to no document and is deleted when it lands.
    void lateWriteAfterAReplace()
    {
        DocumentWindow fixture(false);
        QVERIFY(fixture.window->setImage(noise(QSize(1200, 800)), true));
        const QString first = fixture.window->recoveryPath();
        fixture.window->recoverPeriodically();
        QVERIFY(fixture.session().recoveryWriting());
        QVERIFY(fixture.window->setImage(quadrantPicture(), true));
        QVERIFY(fixture.window->recoveryPath() != first);
        QVERIFY(QTest::qWaitFor([&fixture] { return !fixture.session().recoveryWriting(); }, 60000));
        QVERIFY(recoveryCopies(fixture.data).isEmpty());
    }

    // A save deletes the copy, unless the save went to the copy itself.
    void saveAndTheCopy_data()
    {
        QTest::addColumn<bool>("intoTheCopy");
        QTest::newRow("save elsewhere") << false;
        QTest::newRow("save into the copy") << true;
    }
    void saveAndTheCopy()
    {
        QFETCH(bool, intoTheCopy);
        DocumentWindow fixture(false);
        QVERIFY(fixture.window->setImage(quadrantPicture(), true));
        QVERIFY(writeRecovery(*fixture.window));
        const QString copy = fixture.window->recoveryPath();
        QVERIFY(QFileInfo::exists(copy));
        const QString target = intoTheCopy ? copy : fixture.path(u"plan.glimmora"_s);
        std::optional<bool> done;
        fixture.window->saveProjectTo(target, [&done](bool saved) { done = saved; });
        QVERIFY(QTest::qWaitFor([&done] { return done.has_value(); }, 60000));
        QVERIFY(*done);
        // The copy is deleted on the pool.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        QCOMPARE(QFileInfo::exists(copy), intoTheCopy);
        QVERIFY(loadProject(target));
        QVERIFY(fixture.window->recoveryPath() != copy);
    }

    // Only the newest regular copy is offered; declining keeps them all.
    void offerTheNewestCopy_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void offerTheNewestCopy()
    {
        QFETCH(bool, accept);
        DocumentWindow fixture(false);
        const QString folder = fixture.data + u"/recovery"_s;
        QVERIFY(QDir().mkpath(folder));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int n = 0; n < 3; ++n) {
            const QString path = u"%1/%2.glimmora"_s.arg(folder).arg(QString(32, QChar(u'a' + n)));
            QString error;
            QVERIFY2(saveProject(path, annotatedState(u"copy-%1"_s.arg(n)), &error), qPrintable(error));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(-300 + n * 60), QFileDevice::FileModificationTime));
        }
        // Newer still, but neither is a copy of ours to open.
        QVERIFY(QFile::link(fixture.picture(u"elsewhere.png"_s), folder + u"/link.glimmora"_s));
        QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/pipe.glimmora"_s).constData(), 0600), 0);
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        QString question;
        answerNextMessageBox(accept ? QMessageBox::Yes : QMessageBox::No, &question);
        fixture.window->offerRecovery();
        QVERIFY(waitIdle(*fixture.window));
        QCOMPARE(question, u"Eine frühere Sitzung hat eine lokale Wiederherstellungskopie hinterlassen. Möchtest du "
                           "die neueste Kopie öffnen?"_s);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        if (!accept) {
            QVERIFY(!fixture.window->hasImage());
            return;
        }
        QCOMPARE(fixture.window->documentState().id, u"copy-2"_s);
        QVERIFY(fixture.session().unsavedChanges());
        QVERIFY(fixture.session().projectPath().isEmpty());
        QCOMPARE(fixture.session().recoverySource(), folder + u"/"_s + QString(32, u'c') + u".glimmora"_s);
    }

    void noCopyNoQuestion()
    {
        DocumentWindow fixture(false);
        fixture.window->offerRecovery();
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A session killed with SIGKILL while editing: the next window offers
    // its copy, which brings the edits back as unsaved work of no file, and
    // the next copy of the restored work replaces the old one.
    void killedWhileEditing()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data"_s);
        const QString picture = dir.filePath(u"picture.png"_s);
        QVERIFY(quadrantPicture().save(picture));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(glimmora::test::selfProgram(), glimmora::test::selfArguments({u"--edit-child"_s, data, picture}));
        QVERIFY(child.waitForStarted());
        const auto reap = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        QVERIFY(QTest::qWaitFor([&] { return child.state() != QProcess::Running || !recoveryCopies(data).isEmpty(); },
                                60000));
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList left = recoveryCopies(data);
        QCOMPARE(left.size(), 1);
        const QString copy = data + u"/recovery/"_s + left.first();

        DocumentWindow fixture(false, data);
        answerNextMessageBox(QMessageBox::Yes);
        fixture.window->offerRecovery();
        QVERIFY(waitIdle(*fixture.window));
        const DocumentState& restored = fixture.window->documentState();
        QCOMPARE(restored.annotations.size(), 2);
        QCOMPARE(restored.annotations.at(0).id, u"arrow"_s);
        QCOMPARE(restored.annotations.at(1).id, u"redaction"_s);
        QCOMPARE(restored.baseImage.convertToFormat(QImage::Format_ARGB32), quadrantPicture());
        QVERIFY(fixture.session().unsavedChanges());
        QVERIFY(fixture.window->isWindowModified());
        QVERIFY(fixture.session().projectPath().isEmpty());
        QCOMPARE(fixture.session().recoverySource(), copy);

        QVERIFY(writeRecovery(*fixture.window));
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(recoveryCopies(data), QStringList{QFileInfo(fixture.window->recoveryPath()).fileName()});
    }

    // A session killed with SIGKILL while it writes a large project over
    // an earlier one leaves the earlier one readable.
    void killedWhileSaving()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"plan.glimmora"_s);
        QString error;
        QVERIFY2(saveProject(path, annotatedState(u"previous"_s), &error), qPrintable(error));
        const QByteArray previous = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The killed child's own scratch folder goes with the test.
        QTemporaryDir scratch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, scratch.path());
        child.setProcessEnvironment(environment);
        child.start(glimmora::test::selfProgram(), glimmora::test::selfArguments({u"--save-child"_s, path}));
        QVERIFY(child.waitForStarted());
        QVERIFY(QTest::qWaitFor([&child] { return child.canReadLine() || child.state() != QProcess::Running; }, 60000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("saving"));
        // Killed as soon as the new file is open for writing in the folder
        // (the writer opens it only once everything is encoded).
        const QString fds = u"/proc/%1/fd"_s.arg(child.processId());
        const auto writing = [&fds, &dir] {
            const QFileInfoList open = QDir(fds).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
            return std::any_of(open.cbegin(), open.cend(), [&dir](const QFileInfo& fd) {
                return fd.symLinkTarget().startsWith(dir.path() + u'/');
            });
        };
        QElapsedTimer clock;
        clock.start();
        while (!writing() && !child.canReadLine() && clock.elapsed() < 60000)
            child.waitForReadyRead(1);
        const bool finished = child.canReadLine();
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        const std::optional<DocumentState> loaded = loadProject(path, &error);
        QVERIFY2(loaded, qPrintable(error));
        if (!finished) {
            QCOMPARE(loaded->id, u"previous"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), previous);
        }
    }

    void recentFiles()
    {
        DocumentWindow fixture(false);
        QVERIFY(!recentFilesMenu(*fixture.window)->isEnabled());
        const QString first = fixture.picture(u"first & last.png"_s);
        QVERIFY(fixture.open(first));
        QVERIFY(fixture.open(fixture.picture(u"second.png"_s)));
        QVERIFY(fixture.open(first));
        QStringList expected{first, fixture.path(u"second.png"_s)};
        QCOMPARE(fixture.recentFiles(), expected);
        // The menu follows the stored list.
        const auto menuEntries = [&fixture] {
            QStringList entries;
            for (const QAction* action : recentFilesMenu(*fixture.window)->actions())
                entries.append(action->text());
            return entries;
        };
        QTRY_COMPARE(menuEntries(), QStringList({QString(first).replace(u"&"_s, u"&&"_s), expected.at(1)}));
        QVERIFY(recentFilesMenu(*fixture.window)->isEnabled());

        for (int n = 0; n < 10; ++n)
            fixture.window->rememberFile(fixture.path(u"f%1.png"_s.arg(n)));
        const QStringList recent = fixture.recentFiles();
        QCOMPARE(recent.size(), 10);
        QCOMPARE(recent.first(), fixture.path(u"f9.png"_s));
        QCOMPARE(recent.last(), fixture.path(u"f0.png"_s));
        QTRY_COMPARE(menuEntries(), recent);

        // Choosing an entry opens it.
        QVERIFY(fixture.picture(u"f3.png"_s, quadrantPicture(QSize(33, 22))) == fixture.path(u"f3.png"_s));
        recentFilesMenu(*fixture.window)->actions().at(6)->trigger();
        QVERIFY(waitIdle(*fixture.window));
        QCOMPARE(fixture.window->documentState().baseImage.size(), QSize(33, 22));
    }

    // Windows closed while their changes of the recent files are still
    // being written: no change is lost, and they stay in the order asked.
    // A write that ended just as its window closed once crashed the
    // program; that moment cannot be forced from here, so the rounds close
    // each window at another point of its writes.
    void closedWhileRecentFilesAreWritten()
    {
        DocumentWindow fixture(false);
        QStringList expected;
        for (int round = 0; round < 12; ++round) {
            auto window = std::make_unique<MainWindow>(fixture.service, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       fixture.data);
            for (int n = 0; n <= round % 4; ++n) {
                const QString path = fixture.path(u"r%1-%2.png"_s.arg(round).arg(n));
                window->rememberFile(path);
                expected.prepend(path);
            }
            if (round % 3 == 1)
                QCoreApplication::processEvents();
            window.reset();
            QCoreApplication::processEvents();
        }
        while (expected.size() > 10)
            expected.removeLast();
        QCOMPARE(fixture.recentFiles(), expected);
        QCoreApplication::processEvents();
    }

    // Removing an image that is no archive entry never asks and never
    // deletes a file.
    void discardAPicture()
    {
        DocumentWindow fixture;
        QSettings().setValue(u"preferences/confirmArchiveDelete"_s, true);
        const QString picture = fixture.picture(u"picture.png"_s);
        QVERIFY(fixture.open(picture));
        fixture.window->removeCurrentImage();
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!fixture.window->hasImage());
        QVERIFY(!fixture.window->isBusy());
        QVERIFY(QFileInfo::exists(picture));
        QCOMPARE(statusText(*fixture.window), u"Bild verworfen. Gespeicherte Dateien bleiben erhalten."_s);
        QCOMPARE(fixture.recentFiles(), QStringList{picture});
    }

    // Removing an archive entry, by what happens around it.
    void removeAnEntry_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("message");
        QTest::newRow("archive idle") << u"idle"_s << true << u"Aufnahme aus dem Archiv gelöscht. Editor geleert."_s;
        QTest::newRow("confirmation declined") << u"declined"_s << false << QString();
        QTest::newRow("archive still writing") << u"busy"_s << true
                                               << u"Aufnahme aus dem Archiv gelöscht. Editor geleert."_s;
        QTest::newRow("edited while waiting") << u"edited"_s << false << unchangedMessage;
        QTest::newRow("replaced while waiting") << u"replaced"_s << false << unchangedMessage;
    }
    void removeAnEntry()
    {
        QFETCH(QString, situation);
        QFETCH(bool, deleted);
        QFETCH(QString, message);
        DocumentWindow fixture;
        const QString id = fixture.archived(annotatedState());
        const QString entryFile = fixture.archive->projectPath(id);
        QVERIFY(fixture.open(entryFile));
        QCOMPARE(fixture.session().archiveEntryId(), id);
        if (situation == u"declined"_s) {
            QSettings().setValue(u"preferences/confirmArchiveDelete"_s, true);
            answerNextMessageBox(QMessageBox::No);
        }
        if (situation != u"idle"_s && situation != u"declined"_s) {
            fixture.archive->createEntry(annotatedState(u"other"_s), 0);
            QVERIFY(fixture.archive->isBusy());
        }

        fixture.window->removeCurrentImage();
        if (fixture.archive->isBusy() && situation != u"declined"_s) {
            QCOMPARE(statusText(*fixture.window), u"Die laufende Archivspeicherung wird vor dem Löschen abgeschlossen …"_s);
            QVERIFY(fixture.window->isBusy());
            if (situation == u"edited"_s)
                QVERIFY(fixture.window->document().addAnnotation(box(u"late"_s)));
            if (situation == u"replaced"_s)
                QVERIFY(fixture.window->setImage(quadrantPicture(QSize(10, 10)), false));
        }
        QVERIFY(waitArchiveIdle(*fixture.archive));
        QVERIFY(waitIdle(*fixture.window));

        const QList<CaptureArchiveEntry> entries = fixture.archive->entries();
        QCOMPARE(std::any_of(entries.cbegin(), entries.cend(), [&id](const CaptureArchiveEntry& e) { return e.id == id; }),
                 !deleted);
        QCOMPARE(QFileInfo::exists(entryFile), !deleted);
        if (!message.isEmpty())
            QCOMPARE(statusText(*fixture.window), message);
        QCOMPARE(fixture.window->hasImage(), !deleted);
        QCOMPARE(fixture.recentFiles().contains(entryFile), !deleted);
        if (deleted) {
            QVERIFY(fixture.session().archiveEntryId().isEmpty());
            QVERIFY(fixture.session().projectPath().isEmpty());
            QCOMPARE(fixture.session().archivedRevision(), -1);
        }
    }

    // The archive refuses the deletion: the image stays, and says why.
    void entryThatCannotBeDeleted()
    {
        DocumentWindow fixture;
        const QString id = fixture.archived(annotatedState());
        QVERIFY(fixture.open(fixture.archive->projectPath(id)));
        QVERIFY(QFile::remove(fixture.archive->projectPath(id)));
        fixture.window->removeCurrentImage();
        QVERIFY(!fixture.window->isBusy());
        QVERIFY(fixture.window->hasImage());
        auto* label = fixture.window->findChild<QLabel*>(u"captureError"_s);
        QVERIFY(label && !label->isHidden());
        QVERIFY2(label->text().startsWith(u"Aufnahme konnte nicht gelöscht werden: "_s), qPrintable(label->text()));
        QVERIFY(label->text().endsWith(u"\nDas Bild bleibt im Editor."_s));
        QCOMPARE(label->property("errorSource").toString(), u"delete"_s);
    }
};

GLIMMORA_TEST_ENTRY(RecoveryTest)
{
    // The killed sessions run in the test's own profile and bus, which the
    // parent has already set up in their environment.
    const QStringList arguments = [argc, argv] {
        QStringList list;
        for (int n = 0; n < argc; ++n)
            list << QString::fromLocal8Bit(argv[n]);
        return list;
    }();
    const bool child = arguments.size() >= 3 && arguments.at(1).endsWith(u"-child"_s);
    if (!child)
        glimmora::test::prepareTestProcess();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (child) {
        QImageReader::setAllocationLimit(256);
        if (arguments.at(1) == u"--edit-child"_s && arguments.size() == 4)
            return editChild(arguments.at(2), arguments.at(3));
        if (arguments.at(1) == u"--save-child"_s)
            return saveChild(arguments.at(2));
        return 1;
    }
    RecoveryTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&test, argc, argv);
}

#include "tst_recovery.moc"
