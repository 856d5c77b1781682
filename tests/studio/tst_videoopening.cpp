// The real main window opening recordings in its embedded video editor: a
// plain file through the open path, an archived recording whose stored cuts
// come back, and a tampered stored project that is refused and left alone.

#include "archive/capturearchive.h"
#include "editorfixture.h"

#include "studio/mainwindow_video_p.h"
#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/videoeditor.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// True only if videoOpened arrived. An open that fails ends the wait early: busy has then fired
// twice, on and off, and the editor no longer loads, so the caller need not sit out kLoadWaitMs.
// Both spies must exist before the events they are to count.
bool waitForOpen(VideoEditor& editor, QSignalSpy& opened, QSignalSpy& busy)
{
    // The second check separates the two ways the wait can end. After a failed open busy.size() is
    // 2 and loading() is false, so qWaitFor returns true, but opened is still empty and the result
    // is false.
    return QTest::qWaitFor([&] { return !opened.isEmpty() || (busy.size() >= 2 && !editor.loading()); },
                           kLoadWaitMs)
        && !opened.isEmpty();
}

// Opens `path` through the window's one open road and waits for the editor.
bool openInWindow(MainWindow& window, VideoEditor& editor, const QString& path)
{
    // The spies are set up before loadImage so that signals sent during that call are counted too.
    QSignalSpy opened(&editor, &VideoEditor::videoOpened);
    QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
    window.loadImage(path, false);
    return waitForOpen(editor, opened, busy);
}

} // namespace

// The tests share one temporary folder, one generated recording and one fake capture service.
// Tests that file something use an archive folder of their own, so entries of one test never show
// up in the counts of another.
class VideoOpeningTest : public QObject {
    Q_OBJECT

private:
    // Deleted with its contents when the test object goes. File names in it must differ between
    // tests and data rows, because QFile::copy refuses to overwrite an existing file.
    QTemporaryDir m_dir;
    QString m_video;
    // Shared by the tests, so its request list keeps growing. A test that waits for a new request
    // compares with the size noted beforehand instead of expecting a fixed count.
    FakeCaptureService m_service;

    // Files the recording in the archive with `project` and answers its
    // entry id once the archive wrote it.
    QString archiveVideo(CaptureArchive& archive, const QJsonObject& project)
    {
        // Listening starts before addVideo, so the signal counts even if it comes during the call.
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        const QString id = archive.addVideo(m_video, QImage(), 1000, project, 1, QStringLiteral("Aufnahme"));
        // An empty id skips the wait. Refusal and timeout both come back as an empty string, which
        // the callers check, since QVERIFY returns without a value and cannot be used in a
        // function that returns a QString.
        if (id.isEmpty() || !QTest::qWaitFor([&] { return !saved.isEmpty(); }, kLoadWaitMs))
            return {};
        return id;
    }

private Q_SLOTS:
    // Qt Test runs this once before the tests; if a check fails here, none of them runs.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // One audio track with a known handler name; openThroughTheOpenPath expects that track to
        // be shown as "Systemton".
        m_video = makeRecording(m_dir.filePath(QStringLiteral("recording.mp4")),
                                RecordingRecipe{.audioHandlers = {QStringLiteral("Glimmora System Audio")}});
        QVERIFY(!m_video.isEmpty());
    }

    void openThroughTheOpenPath()
    {
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive-open")));
        // Declared after the archive, so it is destroyed first and the archive outlives the window
        // that was given its address.
        auto window = makeWindow(m_service, &archive);
        // Made on first use, once.
        QVERIFY(!window->findChild<VideoEditor*>());
        // The first call makes the editor. The checks below find that same object by type, by name
        // and through a second call, and count exactly one, so a second editor would be noticed.
        VideoEditor* editor = ensureVideoEditor(*window);
        QVERIFY(editor);
        QCOMPARE(window->findChild<VideoEditor*>(QStringLiteral("embeddedVideoEditor")), editor);
        QCOMPARE(control<VideoEditor>(*window, u"embeddedVideoEditor"_s), editor);
        QCOMPARE(ensureVideoEditor(*window), editor);
        QCOMPARE(window->findChildren<VideoEditor*>().size(), 1);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        QSignalSpy busy(editor, &VideoEditor::editingBusyChanged);
        // The upper-case suffix checks that the window recognises a video whatever the case of its
        // extension.
        const QString upper = m_dir.filePath(QStringLiteral("Clip.MP4"));
        QVERIFY(QFile::copy(m_video, upper));
        window->loadImage(upper, false);
        // Checked before the event loop runs again: the opening state must already be set when
        // loadImage returns, while the reading itself ends later.
        QVERIFY(window->videoSession().opening());
        QVERIFY(waitForOpen(*editor, opened, busy));
        QVERIFY(window->videoMode());
        QVERIFY(!window->videoSession().opening());
        QCOMPARE(control<QStackedWidget>(*window, u"mediaWorkspace"_s)->currentWidget(), editor);
        QVERIFY(window->videoSession().archiveEntryId().isEmpty());
        // Id and name are joined into one string per track, such as "video-0=Video", so a single
        // comparison covers the number of tracks, their order, ids and names.
        QStringList ids;
        for (const MediaTrack& track : editor->timeline().recordingTracks)
            ids << track.id + QLatin1Char('=') + track.name;
        QCOMPARE(ids, (QStringList{QStringLiteral("video-0=Video"), QStringLiteral("audio-0=Systemton")}));
        QCOMPARE(shownSourceDetails(*editor),
                 QStringLiteral("Original: 64 × 48 px · 30 Bilder/s\nMP4: 64 × 48 px"));
        // The lookup comes first so that a missing sidebar fails the check instead of
        // dereferencing null.
        QVERIFY(control(*window, u"videoSidebar"_s) && control(*window, u"videoSidebar"_s)->isVisibleTo(window.get()));

        // Saves a picture of the window only if the variable names a folder; the test's result
        // does not depend on it.
        if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty())
            window->grab().save(QDir(QFile::decodeName(grabs)).filePath(QStringLiteral("video-mode.png")));
    }

    void archivedCutsComeBack()
    {
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive-cuts")));
        auto window = makeWindow(m_service, &archive);
        VideoEditor* editor = ensureVideoEditor(*window);

        // The stored project: the recording cut twice.
        QVERIFY(openInWindow(*window, *editor, m_video));
        // Both cuts lie inside the recording, which archiveVideo files with a length of 1000 ms.
        QVERIFY(editor->timeline().split(300));
        QVERIFY(editor->timeline().split(700));
        // Segments and JSON are copied out before clearVideo empties the editor. The cuts found
        // after the second open can then only come from the stored project.
        const QList<VideoSegment> cuts = editor->timeline().segments;
        const QJsonObject project = editor->timeline().toJson();
        editor->clearVideo();

        const QString id = archiveVideo(archive, project);
        QVERIFY(!id.isEmpty());
        const QString stored = archive.videoPath(id);
        QVERIFY(!stored.isEmpty());
        QVERIFY(openInWindow(*window, *editor, stored));
        QCOMPARE(editor->timeline().segments, cuts);
        // Restoring is not an edit: the user must not be able to undo the cuts that came with the
        // project.
        QCOMPARE(editor->timeline().undoStack->count(), 0);
        QCOMPARE(window->videoSession().archiveEntryId(), id);
        QCOMPARE(editor->noticeKind(), VideoEditor::None);
        QVERIFY(window->videoMode());
    }

    void tamperedProjectIsLeftAlone()
    {
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive-tampered")));
        auto window = makeWindow(m_service, &archive);
        VideoEditor* editor = ensureVideoEditor(*window);

        // The project claims 999999 ms for a recording filed with 1000 ms. Its single segment ends
        // at 500, which makes it easy to tell from an uncut timeline later.
        QJsonObject project{{QStringLiteral("version"), 1},
                            {QStringLiteral("sourceDurationMs"), 999999},
                            {QStringLiteral("fps"), 30},
                            {QStringLiteral("segments"), QJsonArray{QJsonArray{0, 500}}},
                            {QStringLiteral("overlays"), QJsonArray()}};
        const QString id = archiveVideo(archive, project);
        QVERIFY(!id.isEmpty());
        // The baseline is read back from the archive rather than taken from the object above, so
        // the last comparison is between two reads of the same store.
        const QJsonObject before = archive.videoProject(id);
        QVERIFY(!before.isEmpty());

        QVERIFY(openInWindow(*window, *editor, archive.videoPath(id)));
        QCOMPARE(editor->noticeKind(), VideoEditor::ProjectRestore);
        // Without a link to the entry, later edits have no entry to be written to, which keeps the
        // stored project as it was.
        QVERIFY(window->videoSession().archiveEntryId().isEmpty());
        QCOMPARE(editor->timeline().segments.size(), 1);
        // One segment running to the end of the source is the uncut recording; had the stored
        // project been used, the segment would end at 500.
        QCOMPARE(editor->timeline().segments.first().endMs, editor->timeline().sourceDurationMs);
        QVERIFY(window->videoMode());

        // A real edit, followed by 100 ms of running event loop, gives an automatic save the
        // chance to happen before the stored project is compared.
        QVERIFY(editor->timeline().split(400));
        QTest::qWait(100);
        QCOMPARE(archive.videoProject(id), before);
    }

    // A finished screen recording coming back from the capture service opens
    // in the embedded editor, made for it, carrying where it was recorded;
    // with automatic archiving the editor stays linked to the new entry.
    void recordingOpensInTheEditor_data()
    {
        // Qt Test runs the test once per row. The flag sets the preference and also decides
        // whether an entry id is expected.
        QTest::addColumn<bool>("autoArchive");
        QTest::newRow("archived at once") << true;
        QTest::newRow("kept as a file") << false;
    }
    void recordingOpensInTheEditor()
    {
        QFETCH(bool, autoArchive);
        // Set before the window is made, so the preference is in place whenever the window reads
        // it.
        QSettings().setValue(QStringLiteral("preferences/autoArchiveVideos"), autoArchive);
        // The flag turns into 1 or 0 in the name, giving the two rows separate archive folders.
        const QString root = m_dir.filePath(QStringLiteral("archive-recorded-%1").arg(autoArchive));
        CaptureArchive archive(root);
        m_service.current.windowOrRegion = CaptureAvailability::Available;
        auto window = makeWindow(m_service, &archive);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // No editor yet, so the one found after the recording arrives was made for it.
        QVERIFY(!control<VideoEditor>(*window, u"embeddedVideoEditor"_s));

        const QString recording = m_dir.filePath(QStringLiteral("recorded-%1.mp4").arg(autoArchive));
        QVERIFY(QFile::copy(m_video, recording));
        const qsizetype before = m_service.requests.size();
        window->startCaptureTarget(CaptureTarget::WindowOrRegion, MainWindow::CaptureOrigin::FromEditor);
        // The request may go out some time after startCaptureTarget returns, so the test waits for
        // the list to grow before it uses the last id.
        QVERIFY(QTest::qWaitFor([&] { return m_service.requests.size() > before; }, 30000));
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.videoPath = recording;
        outcome.application = QStringLiteral("Firefox");
        outcome.website = QStringLiteral("example.org");
        // Answers under the id of the waiting request. The checks that follow run without the
        // event loop in between, so the window has to react within the signal itself.
        Q_EMIT m_service.completed(m_service.requests.last().id, outcome);

        VideoEditor* editor = control<VideoEditor>(*window, u"embeddedVideoEditor"_s);
        QVERIFY(editor);
        QVERIFY(window->videoSession().opening());
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("Video aufgenommen; der Filmstreifen-Editor wird geöffnet …"));
        // Read while the open is still running, because the pending recording is gone once the
        // editor has it. The id is empty exactly when automatic archiving is off.
        const QString entryId = window->videoSession().pendingRecording().entryId;
        QCOMPARE(entryId.isEmpty(), !autoArchive);

        // The editor did not exist before the recording arrived, so the spies can only start here;
        // videoOpened has to come later, out of the event loop.
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        QSignalSpy busy(editor, &VideoEditor::editingBusyChanged);
        QVERIFY(waitForOpen(*editor, opened, busy));
        QCOMPARE(opened.first().first().toString(), recording);
        QVERIFY(window->videoMode());
        QVERIFY(!window->videoSession().opening());
        QCOMPARE(control<QStackedWidget>(*window, u"mediaWorkspace"_s)->currentWidget(), editor);
        QCOMPARE(window->videoSession().application(), QStringLiteral("Firefox"));
        QCOMPARE(window->videoSession().website(), QStringLiteral("example.org"));
        // Holds for both rows: with archiving the session is linked to the new entry, without it
        // both ids are empty.
        QCOMPARE(window->videoSession().archiveEntryId(), entryId);
        QVERIFY(window->videoSession().pendingRecording().path.isEmpty());
        QCOMPARE(window->findChildren<VideoEditor*>().size(), 1);
        QSettings().remove(QStringLiteral("preferences/autoArchiveVideos"));
    }

    // The recording a quit (or the session's end) stopped arrives while the
    // window is going: it is filed in the archive, the editor is not set up
    // for it, and the window closes without waiting for an editor.
    void recordingStoppedByAQuitIsFiled_data()
    {
        QTest::addColumn<bool>("sessionEnd");
        QTest::newRow("quit command") << false;
        QTest::newRow("end of the session") << true;
    }
    void recordingStoppedByAQuitIsFiled()
    {
        QFETCH(bool, sessionEnd);
        QSettings().setValue(QStringLiteral("preferences/autoArchiveVideos"), true);
        // A failing QVERIFY returns from the test at once; the guard removes the preference on
        // that way out as well.
        const auto restore = qScopeGuard([] { QSettings().remove(QStringLiteral("preferences/autoArchiveVideos")); });
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive-quit-%1").arg(sessionEnd)));
        m_service.current.windowOrRegion = CaptureAvailability::Available;
        auto window = makeWindow(m_service, &archive);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        const QString recording = m_dir.filePath(QStringLiteral("stopped-%1.mp4").arg(sessionEnd));
        QVERIFY(QFile::copy(m_video, recording));
        const qsizetype before = m_service.requests.size();
        window->startCaptureTarget(CaptureTarget::WindowOrRegion, MainWindow::CaptureOrigin::FromEditor);
        QVERIFY(QTest::qWaitFor([&] { return m_service.requests.size() > before; }, 30000));
        const QString id = m_service.requests.last().id;
        // The fake must report a running recording before the quit is asked for, otherwise the
        // window would have nothing to wait for.
        m_service.recording = true;
        QSignalSpy accepted(window.get(), &MainWindow::shutdownAccepted);
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        if (sessionEnd)
            window->endSession();
        else
            window->requestQuit();
        // The quit cancels the request by its id but is not accepted yet: the stopped recording
        // still has to be delivered and filed.
        QVERIFY(m_service.cancelled.contains(id));
        QVERIFY(accepted.isEmpty()); // the recording is still on its way

        // Cleared before the outcome is sent, so the window no longer sees a running recording
        // when it handles the result.
        m_service.recording = false;
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.videoPath = recording;
        Q_EMIT m_service.completed(id, outcome);
        QVERIFY(!control<VideoEditor>(*window, u"embeddedVideoEditor"_s));
        QVERIFY(!window->videoSession().opening());
        QVERIFY(QTest::qWaitFor([&] { return !accepted.isEmpty(); }, kLoadWaitMs));
        // Checked without a wait of its own: by the time the shutdown is accepted the archive must
        // already have written the recording.
        QVERIFY(!saved.isEmpty());
        QCOMPARE(archive.entries().size(), 1);
        QVERIFY(window->findChildren<VideoEditor*>().isEmpty());
    }

    // A video that cannot be opened leaves the window out of its opening
    // state, with the image canvas in place.
    // "Video öffnen …" asks in the user's movies folder for every video
    // kind the window opens, only while the window is idle, and the open
    // it starts is the window's own (marked until the editor has read it).
    void openVideoCommandAsksInTheMoviesFolder()
    {
        const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        QVERIFY(!movies.isEmpty() && QDir().mkpath(movies));
        const QString clip = QDir(movies).filePath(QStringLiteral("Clip.m4v"));
        // Removes a leftover of an earlier run, since the copy below fails if the target exists.
        // The movies folder lies outside m_dir and is not cleaned up with it.
        QFile::remove(clip);
        QVERIFY(QFile::copy(m_video, clip));
        auto window = makeWindow(m_service);
        window->show();
        QAction* command = window->findChild<QAction*>(QStringLiteral("openVideoAction"));
        QVERIFY(command);

        // Busy: no dialog at all.
        window->setBusy(true);
        QVERIFY(!dialogOpensDuring([&] { command->trigger(); }));
        window->setBusy(false);

        // The dialog's details are only collected in the handler and compared after the command
        // returns, because a failing QVERIFY inside a lambda would leave the lambda, not the test.
        QString title, directory;
        QStringList filters;
        bool openingWhileLoading = false;
        VideoEditor* editor = ensureVideoEditor(*window);
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        QSignalSpy busy(editor, &VideoEditor::editingBusyChanged);
        // Notes the opening state at the moment the editor turns busy; after the load has ended it
        // could no longer be seen.
        connect(editor, &VideoEditor::editingBusyChanged, this, [&](bool on) {
            if (on)
                openingWhileLoading = window->videoSession().opening();
        });
        bool asked = false;
        // Set up before the command is triggered, since the modal dialog holds up trigger() until
        // something answers it.
        answerNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                // Some other dialog is dismissed so that the command can return; asked stays false
                // and the test fails instead of hanging.
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            asked = true;
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            // This is the object name of the name field in Qt's own file dialog. Without that
            // field the dialog is closed, and the test fails later because no video opens.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                return;
            }
            // Typing the full path and pressing Return accepts the dialog as a user would.
            name->setText(clip);
            QTest::keyClick(name, Qt::Key_Return);
        });
        command->trigger();
        QVERIFY(asked);
        QCOMPARE(title, QStringLiteral("Video öffnen"));
        QCOMPARE(directory, QDir(movies).absolutePath());
        QCOMPARE(filters, (QStringList{QStringLiteral("Videos (*.mp4 *.mkv *.webm *.mov *.avi *.m4v)"),
                                       QStringLiteral("Alle Dateien (*)")}));
        QVERIFY(waitForOpen(*editor, opened, busy));
        QVERIFY(openingWhileLoading);
        QCOMPARE(opened.first().first().toString(), QFileInfo(clip).absoluteFilePath());
        QVERIFY(!window->videoSession().opening());
        QVERIFY(window->videoMode());
        QFile::remove(clip);
    }

    // A quit, or the session's end, while a video is still being read (its
    // cursor data is checked against a hash of the whole file, which takes
    // minutes for this one) ends that reading at once instead of waiting
    // for it; the video does not open.
    void quitCancelsAVideoLoad_data()
    {
        QTest::addColumn<bool>("sessionEnd");
        QTest::newRow("quit command") << false;
        QTest::newRow("end of the session") << true;
    }
    void quitCancelsAVideoLoad()
    {
        QFETCH(bool, sessionEnd);
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString plain = makeRecording(directory.filePath(QStringLiteral("plain.mp4")), {});
        QVERIFY(!plain.isEmpty());
        // The probe answer of a small real recording is kept, to be given out later for the huge
        // file, which contains no video data.
        const QByteArray probed = probeJson(plain);
        QVERIFY(!probed.isEmpty());
        const QString path = directory.filePath(QStringLiteral("huge.mp4"));
        {
            // The block closes the file before anything reads it. The cast comes before the shift
            // because 64 << 30 does not fit an int; the result is 68,719,476,736 bytes.
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(64) << 30)); // sparse: no disk space used
        }
        // The sidecar sits next to the video under its full name plus a suffix. Its digest has the
        // 64 hex digits of a SHA-256, so its form gives no reason to turn it down and the file has
        // to be hashed.
        QFile sidecar(path + QStringLiteral(".cursor.json"));
        QVERIFY(sidecar.open(QIODevice::WriteOnly));
        sidecar.write("{\"version\":1,\"sourceWidth\":64,\"sourceHeight\":48,\"durationMs\":1000,\"sourceSha256\":\""
                      + QByteArray(64, 'a')
                      + "\",\"defaultVisible\":true,\"samples\":[{\"timeMs\":0,\"x\":1,\"y\":1,\"visible\":true}]}");
        // Closing flushes the text to disk before the window looks for it.
        sidecar.close();
        ProbeStubs stubs;
        QFile answer(stubs.file(QStringLiteral("ffprobe.json")));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write(probed);
        answer.close();
        // In the script $0 is its own path, so a stub called ffprobe prints the ffprobe.json
        // written beside it, whichever file it is asked about.
        QVERIFY(stubs.ffprobe("cat \"$0.json\"\n"));

        auto window = makeWindow(m_service);
        window->show();
        VideoEditor* editor = ensureVideoEditor(*window);
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        window->loadImage(path, false);
        // Kept as a reference, so the checks below look at the editor's own future and not at a
        // copy taken now.
        QFuture<void>& job = cursorSidecarJob(*editor);
        QVERIFY(QTest::qWaitFor([&] { return job.isStarted(); }, kLoadWaitMs));
        // The quit must meet a load in progress; if reading had already ended, the rest of the
        // test would prove nothing.
        QVERIFY(editor->loading());
        QVERIFY(window->isBusy());

        QSignalSpy accepted(window.get(), &MainWindow::shutdownAccepted);
        QElapsedTimer clock;
        clock.start();
        if (sessionEnd)
            window->endSession();
        else
            window->requestQuit();
        // The wait is far longer than the allowed second, so a slow shutdown is reported with its
        // measured time instead of a bare timeout.
        QVERIFY(QTest::qWaitFor([&] { return !accepted.isEmpty(); }, 20000));
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QVERIFY(!editor->loading());
        QVERIFY(!window->videoSession().opening());
        QVERIFY(opened.isEmpty());
        QVERIFY(editor->videoPath().isEmpty());
        // The hash ends with its cancel flag, not with the file.
        clock.restart();
        // The job may still be winding down when the shutdown is accepted. Ending within five
        // seconds shows that it stopped early, as hashing 64 GiB would take much longer.
        job.waitForFinished();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void unreadableVideoEndsTheOpen()
    {
        auto window = makeWindow(m_service);
        const QString missing = m_dir.filePath(QStringLiteral("missing.mp4"));
        window->loadImage(missing, false);
        // The editor is made when the open starts, before it is known whether the file can be
        // read.
        QVERIFY(control<VideoEditor>(*window, u"embeddedVideoEditor"_s));
        // No videoOpened is expected here, so the test polls until the session has left its
        // opening state and the editor has stopped loading.
        QTRY_VERIFY_WITH_TIMEOUT(!window->videoSession().opening()
                                     && !control<VideoEditor>(*window, u"embeddedVideoEditor"_s)->loading(),
                                 kLoadWaitMs);
        QVERIFY(!window->videoMode());
    }

    void frameBecomesAnImageEntry()
    {
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive-frame")));
        auto window = makeWindow(m_service, &archive);
        VideoEditor* editor = ensureVideoEditor(*window);
        QVERIFY(openInWindow(*window, *editor, m_video));

        QSignalSpy saved(&archive, &CaptureArchive::saved);
        QImage frame(64, 48, QImage::Format_ARGB32);
        frame.fill(Qt::red);
        // The signal is sent by hand with a plain red image, so the test covers what the window
        // does with a frame and not how the editor obtains one.
        Q_EMIT editor->frameCaptured(frame);
        QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty(); }, kLoadWaitMs));
        // Once the archive has reported the write, the hand-off must not still count the frame as
        // pending.
        QVERIFY(!window->archiveHandOff().framesPending());
        int images = 0;
        // The comparison adds 1 for an image and 0 for anything else, so other kinds of entry do
        // not disturb the count.
        for (const CaptureArchiveEntry& entry : archive.entries())
            images += entry.kind == CaptureArchiveEntry::Image;
        QCOMPARE(images, 1);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Frame als neue Bildaufnahme im Archiv gespeichert."));
    }
};

GLIMMORA_TEST_MAIN(VideoOpeningTest)
#include "tst_videoopening.moc"
