// The main window's export command in video mode: it runs the video
// editor's export with the GIF format on offer and writes a real MP4, and
// the status line names the file it went to, also once the edits are filed
// in the archive.

#include "archive/capturearchive.h"
#include "editorfixture.h"
#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/modaldriver.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoexportdialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

// Drives one export from the window's action to the file on disk, once per data row. A generated
// recording is loaded and split, then the export action is triggered while a modal driver answers
// the dialogs that open on the way. Signal spies carry the test over the asynchronous parts: the
// load, the export and, in the archived row, the archive's write. The temporary directory is
// shared by both rows, so names that must not collide carry the row's flag.
class VideoExportCommandTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    FakeCaptureService m_service;

private Q_SLOTS:
    void exportCommandInVideoMode_data()
    {
        QTest::addColumn<bool>("archived");
        QTest::newRow("without archive") << false;
        QTest::newRow("edits filed in the archive") << true;
    }
    void exportCommandInVideoMode()
    {
        QFETCH(bool, archived);
        QVERIFY(m_dir.isValid());
        // A stored value would carry over into the rows; without one, both start from the same
        // state.
        QSettings().remove(QStringLiteral("preferences/autoArchiveVideos"));
        // Built in both rows, so the spy on its signal always has an object; only the archived row
        // hands it to the window.
        CaptureArchive archive(m_dir.filePath(QStringLiteral("archive-%1").arg(archived)));
        const QString video = makeRecording(m_dir.filePath(QStringLiteral("clip.mp4")),
                                            RecordingRecipe{.audioHandlers = {QStringLiteral("Glimmora System Audio")}});
        QVERIFY(!video.isEmpty());
        auto window = makeWindow(m_service, archived ? &archive : nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Opening a video makes the editor; the load itself reports later.
        window->loadImage(video, false);
        VideoEditor* editor = control<VideoEditor>(*window, u"embeddedVideoEditor"_s);
        QVERIFY(editor);
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kLoadWaitMs));
        QVERIFY(window->videoMode());
        // The split leaves an unsaved step on the undo stack, without which the clean check after
        // the export would prove nothing.
        QVERIFY(editor->timeline().split(500));

        const QString target = m_dir.filePath(QStringLiteral("clip-Schnitt-%1.mp4").arg(archived));
        bool gifOffered = false;
        QSignalSpy exported(editor, &VideoEditor::exported);
        QSignalSpy saved(&archive, &CaptureArchive::saved);
        // Must exist before the trigger, since the dialogs run inside that call. The export dialog
        // is confirmed first; the other modal then receives the target path.
        ModalDriver driver([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<VideoExportDialog*>(modal)) {
                auto* format = dialog->findChild<QComboBox*>(QStringLiteral("videoExportFormat"));
                // findData() gives -1 for a missing entry, so index 0 still counts as offered.
                gifOffered = format->isVisible() && format->findData(QStringLiteral("gif")) >= 0;
                format->setCurrentIndex(format->findData(QStringLiteral("mp4")));
                dialog->findChild<QPushButton*>(QStringLiteral("videoExportConfirm"))->click();
            } else {
                saveAs(modal, target);
            }
        });
        control<QAction>(*window, u"exportMediaAction"_s)->trigger();
        QVERIFY(gifOffered);
        // The dialogs are done by now, but the encoding may go on; it gets up to two minutes.
        QVERIFY(QTest::qWaitFor([&] { return !exported.isEmpty(); }, 120000));
        QCOMPARE(exported.first().first().toString(), target);
        QVERIFY(QFileInfo(target).size() > 0);
        QVERIFY(editor->timeline().undoStack->isClean());
        if (archived) {
            QVERIFY(QTest::qWaitFor([&] { return !saved.isEmpty(); }, kLoadWaitMs));
            QVERIFY(!archive.videoPath(saved.first().first().toString()).isEmpty());
        }
        // Read only after the archive's save, so a message that replaced the export's would be
        // noticed.
        const QString status = window->statusBar()->currentMessage();
        QVERIFY2(status.contains(target), qPrintable(status));
    }
};

GLIMMORA_TEST_MAIN(VideoExportCommandTest)
#include "tst_videoexportcommand.moc"
