// The user's path through the editor window on a real headless KWin: this
// program is a Wayland client of that KWin, the pattern window belongs to
// another process, and the capture service is the one `main` assembles, with
// only the layer-shell backend replaced by ordinary full-screen windows.
// "Aufnehmen" hides the editor, the overlay takes the selection, and the
// editor comes back with the pattern's exact pixels; the quick tools deliver
// their clipboard results and windows.

#include "editorfixture.h"

#include "app/pinnedimagewindow.h"
#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "kwineditor.h"
#include "studio/mainwindow_p.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "support/kwincompositor.h"
#include "support/otherclipboardreader.h"
#include "support/waiting.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>


#include <memory>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The tests derive every click and drag from patternArea, which is in global coordinates. It spans
// x 600 to 919 and y 80 to 319, so it lies wholly inside the 1024 by 768 output; a changed size or
// position has to keep that true.
const QSize studioOutput(1024, 768);
const QSize patternSize(320, 240);
const QRect patternArea(QPoint(600, 80), patternSize);

// The results of mkpath and save are ignored on purpose of the checks: a picture that can't be
// written never fails a test, because no assertion reads these files.
void saveForLooking(const QImage& image, const QString& name)
{
    const QString directory = QCoreApplication::applicationDirPath() + u"/studioendtoend"_s;
    QDir().mkpath(directory);
    image.save(directory + u'/' + name + u".png"_s);
}

// Asks KWin afresh on each call through a short-lived integration object, so the answer reflects
// the windows at that moment. An empty list can mean no windows or no answer within six seconds;
// callers can't tell the two apart.
QList<WindowCandidate> catalog()
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(u"probe"_s);
    // The spy is looked at before waiting because a signal emitted during requestCatalog is
    // already recorded, and wait() would then sit through its timeout waiting for another one.
    if (ready.isEmpty() && !ready.wait(6000))
        return {};
    return ready.first().at(1).value<QList<WindowCandidate>>();
}

// Keeps the order of the catalog, and place() looks only at the first entry, so a process with
// several windows is judged by whichever KWin lists first.
QList<WindowCandidate> windowsOf(qint64 pid)
{
    QList<WindowCandidate> found;
    for (const WindowCandidate& window : catalog()) {
        if (window.pid == pid)
            found << window;
    }
    return found;
}

// Places the client area of the window of `pid`, inside whatever
// decoration KWin draws, and waits until KWin reports it there.
bool place(qint64 pid, const QRect& client)
{
    QString error;
    // The condition asks for the full catalog each time it is evaluated, so a single evaluation
    // can itself block for up to six seconds. The geometry must match exactly; a window that is a
    // pixel off doesn't count as placed.
    const bool placed = placeClientAreaUntil(
        pid, client,
        [&] {
            const QList<WindowCandidate> windows = windowsOf(pid);
            return !windows.isEmpty() && windows.first().clientGeometry == QRectF(client);
        },
        &error, 10000);
    if (!placed)
        qWarning("%s", qPrintable(error));
    return placed;
}

// Widget events need positions relative to the surface, while the tests think in global ones. For
// a surface whose screen starts at (100, 0), the global point (630, 100) becomes (530, 100).
QPoint local(const CaptureSelectionSurface* surface, const QPoint& global)
{
    return global - surface->screenGeometry().topLeft();
}

// Builds the event by hand because QTest::mouseMove takes no held buttons, and a drag has to
// report the left one. sendEvent delivers it synchronously, so the surface has handled the move
// when this returns.
void move(CaptureSelectionSurface* surface, const QPoint& global, Qt::MouseButtons buttons = {})
{
    QMouseEvent event(QEvent::MouseMove, QPointF(local(surface, global)), QPointF(global), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(surface, &event);
}

// Hovers over the start before pressing, then moves twice with the button held. From (630, 100) to
// (890, 290) the surface sees a stop at (760, 195) before the end point, so the drag isn't a
// single jump.
void drag(CaptureSelectionSurface* surface, const QPoint& from, const QPoint& to)
{
    move(surface, from);
    QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, from));
    move(surface, (from + to) / 2, Qt::LeftButton);
    move(surface, to, Qt::LeftButton);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, to));
}

} // namespace

// The tests share one editor and one pattern window and run in the order they are declared.
// captureLandsInTheEditor leaves the document that the Escape, copy and pin tests then work on, so
// moving it or running a later test alone changes what those compare. The colour and measurement
// tests need only the pattern on screen and a working clipboard.
class StudioEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here, in initTestCase, skips every test of the class, so a KWin without
        // screenshots gives no failures.
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        QVERIFY2(QGuiApplication::platformName().startsWith("wayland"_L1), qPrintable(QGuiApplication::platformName()));
        // Leftover preferences would change the outcome: the first capture expects hiding to be on
        // and the "hex" row expects no stored colour format.
        QSettings().clear();
        QString error;
        m_patternPid = m_patterns.show(patternSize, &error);
        QVERIFY2(m_patternPid > 0, qPrintable(error));
        QVERIFY(place(m_patternPid, patternArea));

        // colourPick and measurement read the clipboard through another process, so a missing tool
        // is reported here once instead of as a clipboard mismatch later.
        QVERIFY2(!wlPasteExecutable().isEmpty(), "wl-clipboard is not installed");
        // The program's desktop integration: the quick tools' results go to
        // the clipboard the way they do there.
        QVERIFY2(m_editor.open(QSize(560, 420), true, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_editor.close();
    }

    // "Aufnehmen" with hiding on: the editor hides, the overlay shows, and
    // a confirmed drag over the pattern comes back as an unsaved document
    // with exactly its pixels.
    void captureLandsInTheEditor()
    {
        QVERIFY(control<QCheckBox>(*m_editor.window, u"hideDuringCapture"_s)->isChecked());
        // Created before the action is triggered, so that the capture-requested line is among
        // those it collects.
        EventLines events;
        auto* primary = m_editor.window->findChild<QToolButton*>(u"primaryCaptureButton"_s);
        QVERIFY(primary);
        primary->defaultAction()->trigger();
        QVERIFY(waitFor([&] { return liveSurface() != nullptr; }, 15000));
        QVERIFY(!m_editor.window->isVisible());
        CaptureSelectionSurface* surface = liveSurface();

        // The drag runs from (630, 100) to (890, 290) on the screen, which is (30, 20) to (290,
        // 210) inside the pattern and well clear of its edges.
        const QPoint from = patternArea.topLeft() + QPoint(30, 20);
        const QPoint to = patternArea.topLeft() + QPoint(290, 210);
        drag(surface, from, to);
        // Return must not arrive before there is a selection to confirm. The second condition ends
        // the wait as well when the overlay has stopped being active, instead of running into the
        // timeout.
        QVERIFY(waitFor([&] { return surface->overlay().selectionPending() || !surface->overlay().active(); }));
        QTest::keyClick(surface, Qt::Key_Return);

        // Both conditions are needed: the image and the reappearing window are separate results,
        // and the grab further down needs the window shown.
        QVERIFY(waitFor([&] { return m_editor.window->hasImage() && m_editor.window->isVisible(); }, 15000));
        const QImage image = m_editor.window->documentState().baseImage;
        saveForLooking(image, u"captured"_s);
        // The end point itself isn't part of the selection, so the size is the plain difference:
        // 890 - 630 = 260 wide and 290 - 100 = 190 high.
        QCOMPARE(image.size(), QSize(to.x() - from.x(), to.y() - from.y()));
        QCOMPARE(partMismatches(image, QPoint(30, 20), patternSize), qint64(0));
        QVERIFY(m_editor.window->isWindowModified());
        // The lines are compared byte for byte, including key order and the absence of spaces. For
        // this drag the second one reads {"event":"capture-success","height":190,"width":260}.
        QCOMPARE(events.lines(), (QList<QByteArray>{R"({"event":"capture-requested"})",
                                                    QByteArray(R"({"event":"capture-success","height":)")
                                                        + QByteArray::number(image.height()) + R"(,"width":)"
                                                        + QByteArray::number(image.width()) + "}"}));
        QImage shown = m_editor.window->grab().toImage();
        saveForLooking(shown, u"editor-with-capture"_s);
    }

    void escapeKeepsThePreviousDocument()
    {
        const QImage before = m_editor.window->documentState().baseImage;
        EventLines events;
        m_editor.window->startCapture();
        QVERIFY(waitFor([&] { return liveSurface() != nullptr; }, 15000));
        QTest::keyClick(liveSurface(), Qt::Key_Escape);
        // Waits for the end of the capture and for the window, since the comparison should see the
        // state the user returns to.
        QVERIFY(waitFor([&] { return !m_editor.window->captureInProgress() && m_editor.window->isVisible(); }, 15000));
        QCOMPARE(m_editor.window->documentState().baseImage, before);
        QCOMPARE(events.lines(),
                 (QList<QByteArray>{R"({"event":"capture-requested"})", R"({"event":"capture-cancelled"})"}));
    }

    void copyImageGivesTheRenderedImage()
    {
        m_editor.window->copyImage();
        const QImage rendered = renderDocument(m_editor.window->documentState());
        QVERIFY(waitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }, 5000));
        // Both sides are converted to RGB32 because QImage's comparison also looks at the format,
        // and the trip through the clipboard may change it.
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 rendered.convertToFormat(QImage::Format_RGB32));
    }

    void pinShowsTheRenderedImage()
    {
        m_editor.window->pinImage();
        PinnedImageWindow* pinned = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<PinnedImageWindow*>(widget))
                pinned = candidate;
        }
        QVERIFY(pinned);
        QCOMPARE(pinned->windowTitle(), u"Angehefteter Screenshot · 1"_s);
        // The size and the grabbed pixels are compared only after the window has really been
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(pinned));
        const QImage rendered = renderDocument(m_editor.window->documentState());
        // The widget size is in logical pixels and the image size in real ones, so this equality
        // presumes a scale factor of 1.
        QCOMPARE(pinned->size(), rendered.size());
        const QImage shown = pinned->grab().toImage().convertToFormat(QImage::Format_RGB32);
        saveForLooking(shown, u"pinned"_s);
        QCOMPARE(shown, rendered.convertToFormat(QImage::Format_RGB32));
        pinned->close();
    }

    void colourPick_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        // The empty format means that nothing is stored, so this row checks the default notation.
        QTest::newRow("hex") << QString() << u"#FF0000"_s;
        QTest::newRow("rgb") << u"rgb"_s << u"rgb(255, 0, 0)"_s;
    }
    void colourPick()
    {
        QFETCH(QString, format);
        QFETCH(QString, text);
        if (!format.isEmpty())
            QSettings().setValue(u"capture/colorFormat"_s, format);
        QSignalSpy notices(m_editor.window.get(), &MainWindow::quickToolMessage);
        m_editor.window->startColorPick();
        QVERIFY(waitFor([&] { return liveSurface() != nullptr; }, 15000));
        CaptureSelectionSurface* surface = liveSurface();
        const QPoint red = patternArea.topLeft() + QPoint(40, 40);
        move(surface, red);
        // The click waits until a window is recognised under the pointer, the preview belongs to
        // that same window, and input is accepted. Clicking as soon as the surface exists would
        // race with these steps.
        QVERIFY(waitFor([&] {
            return !surface->overlay().hoveredWindowId().isEmpty()
                && surface->overlay().previewWindowId() == surface->overlay().hoveredWindowId()
                && !surface->overlay().inputBlocked();
        }));
        QTest::mousePress(surface, Qt::LeftButton, {}, local(surface, red));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, local(surface, red));
        QVERIFY(waitFor([&] { return !m_editor.window->captureInProgress(); }, 15000));
        // Another program pastes the colour, though the selection that had
        // the keyboard has gone.
        QString error;
        // Without --no-newline wl-paste would append a line break and the exact comparison would
        // fail.
        QCOMPARE(QString::fromUtf8(awaitOtherProgramsClipboard(QProcessEnvironment::systemEnvironment(),
                                                               {u"--no-newline"_s}, text.toUtf8(), &error)),
                 text);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(notices.last().first().toString(), u"Farbe %1 in die Zwischenablage kopiert."_s.arg(text));
        // Removes the format so that later rows and tests start from the default again.
        QSettings().remove(u"capture/colorFormat"_s);
        m_editor.window->cancelOrShowEditor();
    }

    void measurement()
    {
        // The compositor's answer to the previous copy must not count as
        // another program's clipboard change during the selection.
        QTest::qWait(500);
        QSignalSpy notices(m_editor.window.get(), &MainWindow::quickToolMessage);
        QSignalSpy outcomes(m_editor.service.get(), &CaptureService::completed);
        m_editor.window->startMeasure();
        QVERIFY(waitFor([&] { return liveSurface() != nullptr; }, 15000));
        // The drag goes from (610, 90) to (730, 160), so the expected measurement is 120 by 70.
        const QPoint from = patternArea.topLeft() + QPoint(10, 10);
        drag(liveSurface(), from, from + QPoint(120, 70));
        QVERIFY(waitFor([&] { return !m_editor.window->captureInProgress(); }, 15000));
        QVERIFY(!outcomes.isEmpty());
        const CaptureOutcome measured = outcomes.last().at(1).value<CaptureOutcome>();
        // The status is checked before the notice, so a failed capture shows its own message
        // instead of a missing text.
        QVERIFY2(measured.status == CaptureStatus::Captured, qPrintable(measured.message));
        QVERIFY2(waitFor([&] { return !notices.isEmpty(); }, 5000),
                 qPrintable(u"%1x%2 generation %3/%4"_s.arg(measured.measuredSize.width()).arg(measured.measuredSize.height())
                                .arg(m_editor.window->quickTools().generation()).arg(m_editor.window->quickTools().quickCaptureGeneration())));
        QCOMPARE(notices.last().first().toString(), u"Maße 120 × 70 px in die Zwischenablage kopiert."_s);
        // Another program pastes the measurement, though the selection that
        // had the keyboard has gone.
        QString error;
        QCOMPARE(QString::fromUtf8(awaitOtherProgramsClipboard(QProcessEnvironment::systemEnvironment(),
                                                               {u"--no-newline"_s}, u"120 × 70 px"_s.toUtf8(), &error)),
                 u"120 × 70 px"_s);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_editor.window->cancelOrShowEditor();
    }

private:
    // Members are destroyed in reverse order, so the editor goes before the pattern windows.
    PatternWindows m_patterns;
    qint64 m_patternPid = 0;
    KWinEditor m_editor;
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(StudioEndToEndTest, studioOutput)
#include "tst_studioendtoend.moc"
