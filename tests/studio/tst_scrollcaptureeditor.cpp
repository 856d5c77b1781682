// The user's path of a scrolling capture through the editor window on a real
// headless KWin with the real AT-SPI bus and a real Firefox: "Aufnehmen"
// hides the editor, the overlay offers the scroll button on the Firefox
// window, and the editor comes back with one tall image of the whole page,
// the one Firefox itself renders; the page is back where it was.

#include "editorfixture.h"

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"
#include "studio/mainwindow.h"
#include "kwineditor.h"
#include "studio/mainwindow_p.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/scrollclients.h"
#include "support/kwincompositor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QSize scrollEditorOutput(1280, 960);
const QRect browserFrame(20, 20, 1000, 700);

QPoint local(const CaptureSelectionSurface* surface, const QPointF& global)
{
    return (global - QPointF(surface->screenGeometry().topLeft())).toPoint();
}

} // namespace

class ScrollCaptureEditorTest : public QObject
{
    Q_OBJECT

    BrowserSession m_session;
    QTemporaryDir m_files;
    KWinEditor m_editor;

    // The browser as it is, grabbed with the editor out of the way; the
    // editor is shown again afterwards. Null when either failed.
    QImage browserAlone()
    {
        m_editor.window->hide();
        const QImage grab = m_session.grabActiveWindow();
        m_editor.window->show();
        if (!QTest::qWaitForWindowExposed(m_editor.window.get())) {
            qWarning("the editor did not show again");
            return {};
        }
        return grab;
    }

    // Starts a capture from the editor's button, takes the browser window's
    // scroll button in the overlay and waits for the outcome.
    bool scrollCapture(QToolButton* primary, CaptureOutcome& outcome)
    {
        primary->defaultAction()->trigger();
        if (!waitFor([&] { return liveSurface() != nullptr; }, 15000) || m_editor.window->isVisible()) {
            qWarning("no overlay, or the editor stayed visible");
            return false;
        }
        CaptureSelectionSurface* surface = liveSurface();
        CaptureSelectionOverlay& overlay = surface->overlay();

        // Over the page the overlay probes the window and offers its button.
        const QPointF inside = m_session.window.clientGeometry.center();
        QMouseEvent hover(QEvent::MouseMove, local(surface, inside), inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &hover);
        if (!waitFor([&] { return overlay.hoveredWindowId() == m_session.window.id; })
            || !waitFor(
                [&] { return CaptureSelectionOverlayTest::scrollTargetWindowId(overlay) == m_session.window.id; },
                45000)
            || !waitFor([&] { return !overlay.scrollButtonRect().isEmpty(); }, 5000)) {
            qWarning("no scroll button: %s", qPrintable(overlay.scrollProbeStatus()));
            return false;
        }
        const QPoint button = local(surface, overlay.scrollButtonRect().center());
        QSignalSpy completed(m_editor.service.get(), &CaptureService::completed);
        QTest::mousePress(surface, Qt::LeftButton, {}, button);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, button);
        if (!waitFor([&] { return !completed.isEmpty(); }, 180000))
            return false;
        outcome = completed.first().at(1).value<CaptureOutcome>();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        qRegisterMetaType<CaptureOutcome>();
        QVERIFY2(QGuiApplication::platformName().startsWith("wayland"_L1), qPrintable(QGuiApplication::platformName()));
        QSettings().clear();
        QString error;
        bool missing = false;
        if (!m_session.open(true, capturePage(), browserFrame, &error, &missing)) {
            if (missing)
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
        // The page is known to the bus some seconds after the window showed.
        ScrollDriver driver;
        const ScrollAnswer probed = driver.probeUntilIssued(m_session.window, 60000);
        QVERIFY2(probed.status == ScrollStatus::Success, qPrintable(probed.error));

        QVERIFY2(m_editor.open(QSize(560, 420), false, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_editor.close();
        m_session.close();
    }

    void scrollButtonGivesTheEditorTheWholePage()
    {
        QImage before = browserAlone();
        QVERIFY(!before.isNull());
        QVERIFY(control<QCheckBox>(*m_editor.window, u"hideDuringCapture"_s)->isChecked());
        auto* primary = m_editor.window->findChild<QToolButton*>(u"primaryCaptureButton"_s);
        QVERIFY(primary);
        CaptureOutcome outcome;
        QVERIFY(scrollCapture(primary, outcome));
        // The overlay covers the browser while the capture steps it. On a
        // loaded machine Firefox can take its covered window for a hidden
        // one and mark its page as not shown until the overlay goes; the
        // capture then rightly stops, as it cannot tell that the page is
        // still on screen, and may leave the page where it stopped. A user
        // starts it again, and so does the test, once; that capture puts
        // the page back where it started.
        if (outcome.status == CaptureStatus::Failed && outcome.message == u"Der scrollbare Bereich hat sich geändert."_s) {
            qInfo("the capture stopped (%s); starting it again", qPrintable(outcome.message));
            QVERIFY(waitFor([&] { return m_editor.window->isVisible(); }, 15000));
            before = browserAlone();
            QVERIFY(!before.isNull());
            QVERIFY(scrollCapture(primary, outcome));
        }
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        QVERIFY(waitFor([&] { return m_editor.window->hasImage() && m_editor.window->isVisible(); }, 15000));
        const QImage image = m_editor.window->documentState().baseImage;
        saveForLooking(image, u"scrollcaptureeditor"_s, u"document"_s);
        saveForLooking(m_editor.window->grab().toImage(), u"scrollcaptureeditor"_s, u"editor"_s);
        QVERIFY(m_editor.window->isWindowModified());

        // The document is the whole page as Firefox renders it.
        const QString pageFile = m_files.filePath(u"page.html"_s);
        QFile file(pageFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(capturePage());
        file.close();
        const QImage rendered = firefoxRendering(m_files.path(), pageFile, image.width());
        saveForLooking(rendered, u"scrollcaptureeditor"_s, u"reference"_s);
        QVERIFY(!rendered.isNull());
        QCOMPARE(image.size(), rendered.size());
        QVERIFY(image.height() > 2 * m_session.window.clientGeometry.height());
        const PageLikeness like = pageLikeness(image, rendered);
        QVERIFY2(like.mean <= 1.0 && like.close >= 0.999,
                 qPrintable(u"mean %1, close %2"_s.arg(like.mean).arg(like.close)));

        // The page is back where it was, seen once the editor, which came
        // back over part of the browser, is out of the way.
        m_editor.window->hide();
        QImage after;
        const bool same = waitFor([&] {
            after = m_session.grabActiveWindow();
            return sameWindowContent(after, before);
        });
        saveForLooking(before, u"scrollcaptureeditor"_s, u"before"_s);
        saveForLooking(after, u"scrollcaptureeditor"_s, u"after"_s);
        QVERIFY(same);
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollCaptureEditorTest, scrollEditorOutput)
#include "tst_scrollcaptureeditor.moc"
