// The editor window while it shows a real recording in its embedded video
// editor: the video tools at the end of the tools strip, the commands and
// texts that speak of the video, Save and the discard command acting on the
// video, and the video page coming to rest for a capture that leaves the
// window on screen.

#include "archive/capturearchive.h"
#include "document/background.h"
#include "studio/mainwindow_video_p.h"
#include "studio/videosession_p.h"
#include "editorfixture.h"
#include "support/testsession.h"
#include "videomodefixture.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/modaldriver.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/editor/videoexportdialog.h"
#include "video/editor/videotoolspanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

class VideoModeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_video;
    FakeCaptureService m_service;
    std::unique_ptr<MainWindow> m_window; // shown, holding m_video in video mode

    VideoEditor* editor() { return control<VideoEditor>(*m_window, u"embeddedVideoEditor"_s); }

    QString shownSaveStatus()
    {
        // The label shows rich text with a coloured dot; its accessible name
        // is the plain status.
        return m_window->findChild<QLabel*>(u"saveStatus"_s)->accessibleName();
    }

    QAction* sectionAction(const QString& name) { return m_window->findChild<QAction*>(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        RecordingRecipe recipe;
        recipe.audioHandlers = {u"Glimmora System Audio"_s};
        m_video = makeRecording(m_dir.filePath(u"clip.mp4"_s), recipe);
        QVERIFY(!m_video.isEmpty());
        m_service.current = everythingAvailable();
        m_window = makeWindow(m_service);
        // Tall enough for the whole tools strip: the video tools follow the
        // fifteen drawing tools.
        m_window->resize(1400, 1200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(openVideoIn(*m_window, m_video));
    }

    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        QVERIFY(m_window->videoMode());
        editor()->showVideoToolSection(-1);
        editor()->timeline().undoStack->setIndex(0);
        editor()->timeline().undoStack->setClean();
        videoSessionForTesting(*m_window).opened(QString(), QString());
        m_window->refreshDocument();
    }

    // A failure notice that ends in a tool's output without a space (a
    // path, a long token) wraps within the window: the window keeps its
    // width and the sidebar stays in it.
    void longNoticeWrapsWithinTheWindow()
    {
        const QRect before = m_window->geometry();
        QWidget* sidebar = control(*m_window, u"videoSidebar"_s);
        QVERIFY(sidebar && sidebar->isVisible());
        QString tail;
        for (int i = 0; tail.size() < 1200; ++i)
            tail += u"/tmp/glimmora-preview-%1/preview.mkv:Invalid_data_found_when_processing_input;"_s.arg(i);
        const QString message = u"Die Medienspuren konnten nicht verarbeitet werden: "_s + tail.left(1200);
        editor()->setErrorNotice(message, VideoEditor::PreviewAudio);
        auto* label = editor()->findChild<QLabel*>(u"videoNotice"_s);
        QVERIFY(label && label->isVisible());
        QTRY_VERIFY(label->height() > label->fontMetrics().height() * 3);
        QCOMPARE(m_window->geometry().size(), before.size());
        QVERIFY2(m_window->minimumSizeHint().width() <= before.width(),
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
        QVERIFY2(m_window->minimumSize().width() <= before.width(), qPrintable(QString::number(m_window->minimumSize().width())));
        const QRect shownSidebar(sidebar->mapTo(m_window.get(), QPoint(0, 0)), sidebar->size());
        QVERIFY2(m_window->rect().contains(shownSidebar), qPrintable(u"%1,%2 %3x%4"_s.arg(shownSidebar.x())
                                                                         .arg(shownSidebar.y())
                                                                         .arg(shownSidebar.width())
                                                                         .arg(shownSidebar.height())));
        const QRect shownLabel(label->mapTo(m_window.get(), QPoint(0, 0)), label->size());
        QVERIFY(m_window->rect().contains(shownLabel));
        if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty())
            m_window->grab().save(QDir(QFile::decodeName(grabs)).filePath(u"long-notice.png"_s));
        // The notice is the message as given, for whoever clears it.
        QSignalSpy cleared(editor(), &VideoEditor::errorNoticeCleared);
        editor()->dismissErrorNotice();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cleared.first().first().toString(), message);
        QVERIFY(!label->isVisible());
    }

    void videoTools_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("help");
        QTest::newRow("cursor") << u"videoCursorTool"_s << u"Cursor"_s << int(VideoToolsPanel::Cursor) << QString();
        QTest::newRow("background") << u"videoBackgroundTool"_s << u"Hintergrund"_s << int(VideoToolsPanel::Background)
                                    << u"Hintergrund, Abstand, Schatten und Rundungen des Videos einstellen."_s;
        QTest::newRow("zoom") << u"videoZoomTool"_s << u"Zoom"_s << int(VideoToolsPanel::Zoom)
                              << u"Zoomabschnitte, Zoomstufe und Fokus des Videos einstellen."_s;
        QTest::newRow("webcam") << u"videoWebcamTool"_s << u"Webcam"_s << int(VideoToolsPanel::Webcam) << QString();
    }

    // Each tool opens its page of the video tools sidebar; while the window
    // is busy it opens nothing.
    void videoTools()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(int, section);
        QFETCH(QString, help);
        QAction* action = sectionAction(name);
        QVERIFY(action);
        QCOMPARE(action->text(), title);
        QVERIFY(action->isCheckable());
        QCOMPARE(action->property("toolHelp").isValid(), !help.isEmpty());
        QCOMPARE(action->property("toolHelp").toString(), help);
        QVERIFY(!action->icon().isNull());
        QVERIFY(videoToolCommands(*m_window).contains(action));
        auto* toolsBar = m_window->findChild<QToolBar*>(u"toolsToolbar"_s);
        auto* button = toolsBar->findChild<QToolButton*>(name + u"Button"_s);
        QVERIFY(button);
        QCOMPARE(button->defaultAction(), action);

        QVERIFY(action->isVisible());
        QVERIFY(action->isEnabled());
        // The strip lays out its buttons once the event loop runs.
        QTRY_VERIFY(button->isVisible());
        if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty())
            m_window->grab().save(QDir(QFile::decodeName(grabs)).filePath(u"video-mode-%1.png"_s.arg(name)));
        button->click();
        QCOMPARE(editor()->currentSection(), section);
        QCOMPARE(m_window->mode().videoToolSection(), section);
        QCOMPARE(editor()->toolsPanel()->pageStack()->currentIndex(), section);
        QVERIFY(action->isChecked());
        for (QAction* other : videoToolCommands(*m_window))
            QCOMPARE(other->isChecked(), other == action);
        QVERIFY(control(*m_window, u"videoSidebar"_s)->isVisible());

        // Busy: the click changes no page and the checks stay as they were.
        QAction* next = videoToolCommands(*m_window).at((videoToolCommands(*m_window).indexOf(action) + 1) % 4);
        m_window->setBusy(true);
        QVERIFY(!next->isEnabled());
        next->trigger();
        m_window->setBusy(false);
        QCOMPARE(editor()->currentSection(), section);
        QVERIFY(action->isChecked());
    }

    // The commands speak of the video: export, discard, the status line and
    // the title; the image-only commands rest.
    void videoCommands()
    {
        QCOMPARE(control<QAction>(*m_window, u"exportMediaAction"_s)->text(), u"Video speichern …"_s);
        QVERIFY(control<QAction>(*m_window, u"exportMediaAction"_s)->isEnabled());
        QCOMPARE(control<QAction>(*m_window, u"removeCurrentImageAction"_s)->text(), u"Aktuelles Video verwerfen"_s);
        QCOMPARE(control<QAction>(*m_window, u"removeCurrentImageAction"_s)->property("toolHelp").toString(),
                 u"Video aus dem Editor entfernen. Die Originaldatei bleibt erhalten."_s);
        QVERIFY(control<QAction>(*m_window, u"removeCurrentImageAction"_s)->isEnabled());
        for (QAction* resting :
             {control<QAction>(*m_window, u"saveProjectAction"_s),
              control<QAction>(*m_window, u"saveProjectAsAction"_s), control<QAction>(*m_window, u"copyImageAction"_s),
              control<QAction>(*m_window, u"recognizeTextAction"_s)})
            QVERIFY2(!resting->isEnabled(), qPrintable(resting->objectName()));
        // No image is open, yet the drawing tools work on the video; crop
        // and dimension stay image tools.
        QVERIFY(!m_window->hasImage());
        bool sawImageTool = false;
        for (QAction* tool : toolCommands(*m_window)) {
            const bool onlyImages = tool->property("imageOnly").toBool();
            sawImageTool = sawImageTool || onlyImages;
            QCOMPARE(tool->isEnabled(), !onlyImages);
        }
        QVERIFY(sawImageTool);

        QCOMPARE(documentInfo(*m_window)->text(), u"Video · 64 × 48 Pixel"_s);
        QCOMPARE(m_window->windowTitle(), u"clip.mp4[*] – Glimmora"_s);
        QVERIFY(!m_window->isWindowModified());

        // A background grows the output; the status line follows at once.
        VideoPresentation styled = editor()->timeline().presentation;
        styled.background.enabled = true;
        styled.background.padding = 40;
        QVERIFY(editor()->timeline().setPresentation(styled));
        const QSize grown = backgroundLayout(QSize(64, 48), styled.background).canvasSize;
        QVERIFY(grown.width() > 64);
        QCOMPARE(documentInfo(*m_window)->text(), u"Video · %1 × %2 Pixel"_s.arg(grown.width()).arg(grown.height()));
        QVERIFY(m_window->isWindowModified());
    }

    void saveStatus_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("storedCopy");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("clean") << false << false << false << u"Nicht im Archiv"_s;
        QTest::newRow("cut") << true << false << false << u"Schnitt ungespeichert"_s;
        QTest::newRow("archived copy unlinked") << true << true << false << u"Archivstand konnte nicht geladen werden"_s;
        QTest::newRow("archive write failed") << false << true << true << u"Archivspeicherung fehlgeschlagen"_s;
    }

    // Without an archive entry the save state tells the cuts apart from a
    // stored copy that could not be linked again.
    void saveStatus()
    {
        QFETCH(bool, edited);
        QFETCH(bool, storedCopy);
        QFETCH(bool, failed);
        QFETCH(QString, expected);
        // The archive held a copy that was not linked again; its write
        // failed: states only an archive with such a copy produces.
        VideoSession& session = videoSessionForTesting(*m_window);
        if (storedCopy)
            session.foundInArchive();
        if (failed)
            session.fileRefused();
        if (edited)
            QVERIFY(editor()->timeline().split(400));
        else
            m_window->refreshDocument();
        QCOMPARE(shownSaveStatus(), expected);
        QCOMPARE(m_window->isWindowModified(), edited);
        if (edited) {
            // Undone, the cut leaves nothing unsaved.
            editor()->timeline().undoStack->undo();
            QVERIFY(!m_window->isWindowModified());
        }
    }

    // Save in video mode is the video's export; inside the unsaved-changes
    // guard it stays the image's project save.
    void saveExportsTheVideo()
    {
        {
            QSignalSpy busy(editor(), &VideoEditor::editingBusyChanged);
            QStringList seen;
            ModalDriver driver([&seen](QWidget* modal) {
                seen << QString::fromLatin1(modal->metaObject()->className());
                qobject_cast<QDialog*>(modal)->reject();
            });
            QList<bool> answers;
            m_window->chooseSave([&answers](bool saved) { answers << saved; });
            QCOMPARE(seen, QStringList{u"glimmora::VideoExportDialog"_s});
            QCOMPARE(answers, QList<bool>{false});
            QCOMPARE(busy.size(), 2);
        }

        // A window whose unsaved image lies under the video: the question
        // before the test card replaces it asks about the image, and its
        // Save writes the image's project (whose file dialog is declined).
        auto guarded = makeWindow(m_service);
        guarded->show();
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(guarded->setImage(image, true));
        QVERIFY(openVideoIn(*guarded, m_video));
        QStringList seen;
        ModalDriver driver([&seen](QWidget* modal) {
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto* question = qobject_cast<QMessageBox*>(modal))
                question->button(QMessageBox::Save)->click();
            else
                qobject_cast<QDialog*>(modal)->reject();
        });
        guarded->showTestCard();
        QCOMPARE(seen, (QStringList{u"QMessageBox"_s, u"QFileDialog"_s}));
        QVERIFY(guarded->documentDirty());
        QVERIFY(guarded->videoMode());
    }

    void prepareForCapture_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("at rest") << u"rest"_s << true;
        QTest::newRow("scrubbing") << u"scrubbing"_s << true;
        QTest::newRow("export dialog open") << u"dialog"_s << false;
        QTest::newRow("no video") << u"none"_s << false;
    }

    // Before a capture that leaves it on screen the video page stops
    // moving and shows the frame at its playhead, or refuses.
    void prepareForCapture()
    {
        QFETCH(QString, state);
        QFETCH(bool, prepared);
        VideoEditor* video = editor();
        std::unique_ptr<VideoEditor> empty;
        bool result = !prepared;
        if (state == "none"_L1) {
            empty = std::make_unique<VideoEditor>();
            result = empty->prepareEditorCapture();
        } else if (state == "dialog"_L1) {
            ModalDriver driver([&](QWidget* modal) {
                result = video->prepareEditorCapture();
                qobject_cast<QDialog*>(modal)->reject();
            });
            QVERIFY(!video->chooseExport(true));
            QCOMPARE(driver.handled(), 1);
        } else {
            video->seek(600);
            if (state == "scrubbing"_L1) {
                scrubMainRow(*video, true);
                QVERIFY(video->playback().scrubActive());
            }
            result = video->prepareEditorCapture();
            QVERIFY(!video->playback().scrubActive());
            QCOMPARE(video->playback().playheadMs(), qint64(600));
            QVERIFY(QTest::qWaitFor([&] { return video->editorCaptureReady(); }, kLoadWaitMs));
        }
        QCOMPARE(result, prepared);
    }

    // A capture started from the window while it shows the video keeps the
    // window on screen; the capture is asked for once the preview shows the
    // playhead's frame.
    void captureWaitsForTheVideoFrame()
    {
        control<QCheckBox>(*m_window, u"hideDuringCapture"_s)->setChecked(false);
        auto* delay = control<QComboBox>(*m_window, u"captureDelay"_s);
        delay->setCurrentIndex(delay->findData(0));
        editor()->seek(300);
        m_service.requests.clear();
        m_window->startCapture();
        QVERIFY(m_window->capture().onScreen());
        QCOMPARE(m_window->capture().frozenVideoEditor(), editor());
        QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, kLoadWaitMs));
        QCOMPARE(m_service.requests.size(), 1);
        QVERIFY(editor()->editorCaptureReady());
        QVERIFY(m_window->isVisible());
        QVERIFY(editor()->isVisible());
        // The user cancels in the selection; the service reports it.
        CaptureOutcome cancelled;
        cancelled.status = CaptureStatus::Cancelled;
        Q_EMIT m_service.completed(m_service.requests.last().id, cancelled);
        QVERIFY(!m_window->isBusy());
        QVERIFY(!m_window->capture().frozenVideoEditor());
        QVERIFY(editor()->isVisible());
    }

    // Discarding the video closes it and leaves video mode; the recording
    // itself stays on disk. Archived, the entry goes with it.
    void discardVideo_data()
    {
        QTest::addColumn<bool>("archived");
        QTest::newRow("opened file") << false;
        QTest::newRow("archived video") << true;
    }

    void discardVideo()
    {
        QFETCH(bool, archived);
        const QString copy = m_dir.filePath(archived ? u"archived.mp4"_s : u"discarded.mp4"_s);
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_video, copy));
        QTemporaryDir root;
        std::unique_ptr<CaptureArchive> archive;
        if (archived)
            archive = std::make_unique<CaptureArchive>(root.path());
        auto window = makeWindow(m_service, archive.get());
        const VideoSession& video = window->videoSession();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(openVideoIn(*window, copy));
        QString id;
        if (archived) {
            window->saveVideoToArchive();
            id = video.archiveEntryId();
            QVERIFY(!id.isEmpty());
            QVERIFY(QTest::qWaitFor([&] { return video.archivedRevision() == video.archiveRevision(); },
                                    kLoadWaitMs));
            QCOMPARE(window->findChild<QLabel*>(u"saveStatus"_s)->accessibleName(), u"Im Archiv"_s);
            QCOMPARE(control<QAction>(*window, u"removeCurrentImageAction"_s)->text(),
                     u"Aktuelles Video aus dem Archiv löschen"_s);
            QCOMPARE(control<QAction>(*window, u"removeCurrentImageAction"_s)->property("toolHelp").toString(),
                     u"Aktuelles Video einschließlich Bearbeitungen aus dem Archiv löschen. Externe "
                     "Originaldateien bleiben erhalten."_s);
        }
        QVERIFY(control<QAction>(*window, u"removeCurrentImageAction"_s)->isEnabled());
        control<QAction>(*window, u"removeCurrentImageAction"_s)->trigger();
        QVERIFY(!window->videoMode());
        QVERIFY(!control<VideoEditor>(*window, u"embeddedVideoEditor"_s)->videoOpen());
        QVERIFY(video.archiveEntryId().isEmpty());
        QVERIFY(QFileInfo::exists(copy));
        if (archived) {
            for (const CaptureArchiveEntry& entry : archive->entries())
                QVERIFY(entry.id != id);
        }
        QCOMPARE(control<QAction>(*window, u"removeCurrentImageAction"_s)->text(), u"Aktuelles Bild verwerfen"_s);
        // Out of video mode the video tools leave the strip.
        for (QAction* action : videoToolCommands(*window)) {
            QVERIFY(!action->isVisible());
            QVERIFY(!action->isChecked());
            QVERIFY(!action->isEnabled());
        }
        window.reset();
    }
};

GLIMMORA_TEST_MAIN(VideoModeTest)
#include "tst_videomode.moc"
