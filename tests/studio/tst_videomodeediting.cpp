// Editing a real recording through the editor window's own commands while it
// shows the embedded video editor: images inserted as overlays of the video,
// the delete, undo and tool commands reaching the video's canvas, the
// window's strip and clip commands following the mode, and the window busy
// while the video editor is.

#include "archive/capturearchive.h"
#include "canvas/editorview.h"
#include "studio/mainwindow_video_p.h"
#include "editorfixture.h"
#include "support/testsession.h"
#include "videomodefixture.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/modaldriver.h"
#include "video/editor/videoeditor.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

class VideoModeEditingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_video;
    FakeCaptureService m_service;
    std::unique_ptr<CaptureArchive> m_archive;
    std::unique_ptr<MainWindow> m_window; // shown at its default size, holding m_video

    VideoEditor* editor() { return control<VideoEditor>(*m_window, u"embeddedVideoEditor"_s); }
    QAction* action(const QString& name) { return m_window->findChild<QAction*>(name); }

    const VideoOverlay* overlay(const QString& id)
    {
        for (const VideoOverlay& overlay : std::as_const(editor()->timeline().overlays)) {
            if (overlay.annotation.id == id)
                return &overlay;
        }
        return nullptr;
    }

    static QImage filled(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = makeRecording(m_dir.filePath(u"clip.mp4"_s), RecordingRecipe());
        QVERIFY(!m_video.isEmpty());
        m_archive = std::make_unique<CaptureArchive>(m_dir.filePath(u"archive"_s));
        m_service.current = everythingAvailable();
        m_window = makeWindow(m_service, m_archive.get());
        m_window->resize(1280, 850);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(openVideoIn(*m_window, m_video));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_archive.reset();
    }

    void init()
    {
        QVERIFY(m_window->videoMode());
        QTRY_VERIFY(!m_window->isBusy());
        editor()->timeline().undoStack->setIndex(0);
        editor()->seek(0);
        QTRY_VERIFY(editor()->canvasDocument().state().annotations.isEmpty());
        m_window->statusBar()->clearMessage();
    }

    void insertImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("playhead");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<qint64>("inMs");
        QTest::addColumn<qint64>("outMs");
        // The 64 × 48 recording is the visible area: at most 80 % of it,
        // never enlarged, centred; three seconds from the playhead, cut at
        // the end, starting no later than the last frame.
        QTest::newRow("small kept") << QSize(10, 10) << qint64(0) << QRectF(27, 19, 10, 10) << qint64(0)
                                    << qint64(1000);
        QTest::newRow("large fitted") << QSize(400, 100) << qint64(500) << QRectF(6.4, 17.6, 51.2, 12.8)
                                      << qint64(500) << qint64(1000);
        QTest::newRow("at the end") << QSize(100, 100) << qint64(1000) << QRectF(12.8, 4.8, 38.4, 38.4)
                                    << qint64(1000 - 33) << qint64(1000);
    }

    // An image inserted in video mode becomes a selected overlay of the
    // video, one step of its timeline, which the window's undo takes back;
    // the image document stays as it was.
    void insertImage()
    {
        QFETCH(QSize, size);
        QFETCH(qint64, playhead);
        QFETCH(QRectF, bounds);
        QFETCH(qint64, inMs);
        QFETCH(qint64, outMs);
        const qsizetype imageObjects = m_window->document().state().annotations.size();
        QVERIFY(action(u"insertImageFileAction"_s)->isEnabled());
        editor()->seek(playhead);
        QTRY_COMPARE(editor()->playback().playheadMs(), playhead);

        m_window->insertImage(filled(size, Qt::red));
        QCOMPARE(m_window->statusBar()->currentMessage(), u"Bild als bearbeitbares Objekt eingefügt."_s);
        const QList<Annotation> objects = editor()->canvasDocument().state().annotations;
        QCOMPARE(objects.size(), 1);
        const Annotation& inserted = objects.first();
        QCOMPARE(inserted.kind, AnnotationKind::Image);
        QVERIFY(inserted.canvasOverlay);
        QCOMPARE(inserted.image.size(), size);
        QVERIFY(qAbs(inserted.bounds.x() - bounds.x()) < 0.01 && qAbs(inserted.bounds.y() - bounds.y()) < 0.01);
        QVERIFY(qAbs(inserted.bounds.width() - bounds.width()) < 0.01
                && qAbs(inserted.bounds.height() - bounds.height()) < 0.01);
        QCOMPARE(editor()->canvasView()->selectedId(), inserted.id);
        QCOMPARE(m_window->document().state().annotations.size(), imageObjects);

        QTRY_VERIFY(overlay(inserted.id));
        QCOMPARE(overlay(inserted.id)->inMs, inMs);
        QCOMPARE(overlay(inserted.id)->outMs, outMs);

        QAction* undo = control<QAction>(*m_window, u"undoAction"_s);
        QVERIFY(undo);
        QTRY_VERIFY(undo->isEnabled());
        undo->trigger();
        QVERIFY(!overlay(inserted.id));
        QTRY_VERIFY(editor()->canvasDocument().state().annotations.isEmpty());
        QCOMPARE(m_window->document().state().annotations.size(), imageObjects);
    }

    // "Aus Zwischenablage einfügen" in video mode, as the user picks it
    // from the menu, places the clipboard's picture on the video.
    void insertFromTheClipboardMenu()
    {
        QGuiApplication::clipboard()->setImage(filled(QSize(20, 10), Qt::green));
        QAction* paste = action(u"insertClipboardImageAction"_s);
        QVERIFY(paste);
        QTRY_VERIFY(paste->isEnabled());
        paste->trigger();
        const QList<Annotation> objects = editor()->canvasDocument().state().annotations;
        QCOMPARE(objects.size(), 1);
        QCOMPARE(objects.first().image.size(), QSize(20, 10));
        QTRY_VERIFY(overlay(objects.first().id));
    }

    void insertRefusesWhatTheProjectCannotHold_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("message");
        // Noise does not compress: a 1600 px square is more than one
        // picture may take, three 605 px squares more than the project.
        QTest::newRow("picture over its budget")
            << 1600 << 0
            << u"Eingefügte Videobilder überschreiten das Speicherbudget (256 MiB Bilddaten, 2 MiB PNG je Bild)."_s;
        QTest::newRow("project over 4 MiB") << 605 << 2
                                            << u"Die eingefügten Bilder überschreiten das Speicherbudget des "
                                               u"Videoprojekts (4 MiB). Bitte kleinere Bilder verwenden."_s;
    }

    // What the video project cannot hold is refused with its message; the
    // overlays and the canvas stay as they were.
    void insertRefusesWhatTheProjectCannotHold()
    {
        QFETCH(int, side);
        QFETCH(int, accepted);
        QFETCH(QString, message);
        QRandomGenerator random(7);
        const auto noise = [&random, side] {
            QImage image(side, side, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = random.generate() | 0xff000000u;
            }
            return image;
        };
        for (int i = 0; i < accepted; ++i) {
            m_window->insertImage(noise());
            QCOMPARE(m_window->statusBar()->currentMessage(), u"Bild als bearbeitbares Objekt eingefügt."_s);
            QTRY_COMPARE(editor()->timeline().overlays.size(), i + 1);
        }
        const QList<VideoOverlay> before = editor()->timeline().overlays;
        const int steps = editor()->timeline().undoStack->index();
        m_window->insertImage(noise());
        QCOMPARE(m_window->statusBar()->currentMessage(), message);
        QCOMPARE(editor()->canvasDocument().state().annotations.size(), accepted);
        QCOMPARE(editor()->timeline().overlays, before);
        QCOMPARE(editor()->timeline().undoStack->index(), steps);
    }

    // The window's delete command removes what the video editor has
    // selected, not an object of the image underneath.
    void deleteActsOnTheVideo()
    {
        Annotation mark;
        mark.id = u"image-mark"_s;
        mark.kind = AnnotationKind::Rectangle;
        mark.bounds = QRectF(0, 0, 4, 4);
        QImage base = filled(QSize(32, 32), Qt::white);
        DocumentState state;
        state.id = u"image-doc"_s;
        state.baseImage = base;
        state.annotations = {mark};
        m_window->document().reset(state);
        imageCanvas(*m_window)->selectAnnotation(mark.id);

        m_window->insertImage(filled(QSize(8, 8), Qt::blue));
        const QString id = editor()->canvasView()->selectedId();
        QVERIFY(!id.isEmpty());
        QTRY_VERIFY(overlay(id));

        QAction* remove = action(u"deleteSelectionAction"_s);
        QVERIFY(remove->isEnabled());
        remove->trigger();
        QTRY_VERIFY(!overlay(id));
        QCOMPARE(m_window->document().state().annotations.size(), 1);

        // Busy: nothing goes.
        m_window->insertImage(filled(QSize(8, 8), Qt::blue));
        const QString second = editor()->canvasView()->selectedId();
        QTRY_VERIFY(overlay(second));
        m_window->setBusy(true);
        remove->trigger();
        m_window->setBusy(false);
        QVERIFY(overlay(second));
        m_window->document().reset(DocumentState());
    }

    // A drawing tool chosen in the window's strip in video mode draws on the
    // video's canvas; the image canvas keeps its tool.
    void toolsReachTheVideoCanvas()
    {
        const EditorView::Tool imageTool = imageCanvas(*m_window)->tool();
        QAction* rectangle = nullptr;
        for (QAction* candidate : m_window->findChildren<QAction*>()) {
            if (candidate->property("editorTool").toInt() == int(EditorView::Tool::rectangle))
                rectangle = candidate;
        }
        QVERIFY(rectangle);
        rectangle->trigger();
        QCOMPARE(editor()->canvasView()->tool(), EditorView::Tool::rectangle);
        QCOMPARE(imageCanvas(*m_window)->tool(), imageTool);
        QCOMPARE(m_window->mode().currentTool(), int(EditorView::Tool::rectangle));

        // A tool chosen on the video's canvas checks the strip's action.
        editor()->canvasView()->setTool(EditorView::Tool::select);
        QTRY_COMPARE(m_window->mode().currentTool(), int(EditorView::Tool::select));
        QVERIFY(!rectangle->isChecked());
    }

    // The strip and the clip commands follow the mode: crop and dimension
    // and the background action rest in video mode, the clip commands show
    // only there, Ctrl+S belongs to the window alone, and the frame command
    // shows with an archive.
    void commandsFollowTheMode()
    {
        auto* strip = m_window->findChild<QToolBar*>(u"toolsToolbar"_s);
        const auto imageOnly = [strip] {
            QList<QAction*> list;
            for (QAction* candidate : strip->actions()) {
                if (candidate->property("imageOnly").toBool())
                    list << candidate;
            }
            return list;
        };
        QCOMPARE(imageOnly().size(), 2);
        QVERIFY(editor()->exportAction()->shortcuts().isEmpty());
        QVERIFY(editor()->captureFrameAction()->isVisible());
        for (bool video : {true, false, true}) {
            if (!video)
                QVERIFY(m_window->setImage(filled(QSize(32, 32), Qt::white), false));
            else if (!m_window->videoMode())
                QVERIFY(openVideoIn(*m_window, m_video));
            QCOMPARE(m_window->videoMode(), video);
            for (QAction* candidate : imageOnly())
                QCOMPARE(candidate->isVisible(), !video);
            QCOMPARE(action(u"backgroundTool"_s)->isVisible(), !video);
            QCOMPARE(editor()->splitAction()->isVisible(), video);
            QCOMPARE(editor()->removeAction()->isVisible(), video);
            QCOMPARE(control<QCheckBox>(*m_window, u"autoClipboard"_s)->isVisibleTo(m_window.get()), !video);
            QCOMPARE(strip->styleSheet().isEmpty(), !video);
        }
        QCOMPARE(editor()->canvasView()->tool(), EditorView::Tool::select);
        QCOMPARE(m_window->mode().currentTool(), 0);
    }

    // At the window's default size every tool of the strip can be reached,
    // with an image and with a video: inside the strip, or behind its
    // overflow button; with a video all lie inside.
    void everyToolReachableAtDefaultSize()
    {
        QCOMPARE(m_window->size(), QSize(1280, 850));
        auto* strip = m_window->findChild<QToolBar*>(u"toolsToolbar"_s);
        for (bool video : {true, false}) {
            if (!video)
                QVERIFY(m_window->setImage(filled(QSize(320, 200), Qt::white), false));
            QTRY_VERIFY(strip->isVisible());
            QList<QAction*> tools;
            for (QAction* candidate : strip->actions()) {
                if (candidate->isVisible() && qobject_cast<QToolButton*>(strip->widgetForAction(candidate)))
                    tools << candidate;
            }
            for (QAction* section : videoToolCommands(*m_window))
                QCOMPARE(tools.contains(section), video);
            QVERIFY(tools.size() > 8);
            QApplication::processEvents();
            if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty())
                m_window->grab().save(QDir(QFile::decodeName(grabs))
                                          .filePath(u"default-size-%1.png"_s.arg(video ? "video" : "image")));
            const QRect room = strip->rect();
            const auto inside = [strip, room](const QWidget* button) {
                return button->isVisible() && room.contains(QRect(button->mapTo(strip, QPoint(0, 0)), button->size()));
            };
            // The strip's own overflow button opens what does not fit.
            auto* more = strip->findChild<QToolButton*>(u"qt_toolbar_ext_button"_s);
            int overflowing = 0;
            for (QAction* tool : std::as_const(tools)) {
                if (!inside(strip->widgetForAction(tool))) {
                    ++overflowing;
                    QVERIFY2(more && inside(more), qPrintable(tool->text()));
                }
            }
            // With a video nothing needs the overflow button.
            if (video)
                QCOMPARE(overflowing, 0);
        }
        QVERIFY(openVideoIn(*m_window, m_video));
    }

    // The export dialog and a running export make the window busy, so that
    // nothing replaces the video under them.
    void windowBusyWhileTheEditorIs()
    {
        bool busyWhileOpen = false;
        ModalDriver driver([&](QWidget* modal) {
            busyWhileOpen = m_window->isBusy() && !control<QAction>(*m_window, u"openAction"_s)->isEnabled();
            qobject_cast<QDialog*>(modal)->reject();
        });
        QVERIFY(!editor()->chooseExport(true));
        QCOMPARE(driver.handled(), 1);
        QVERIFY(busyWhileOpen);
        QVERIFY(!m_window->isBusy());
    }
};

GLIMMORA_TEST_MAIN(VideoModeEditingTest)
#include "tst_videomodeediting.moc"
