// Direct text recognition on a real headless KWin: another process shows
// known German text, the user starts "Text direkt erkennen" in the editor,
// drags over the text with the overlay, and the real tesseract's reading of
// the captured pixels lands on the clipboard. The capture service is the one
// `main` assembles, with only the layer-shell backend replaced by ordinary
// full-screen windows.

#include "studio/mainwindow.h"
#include "kwineditor.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "app/systemclipboard.h"
#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "app/runtimetools.h"
#include "support/combinedtests.h"
#include "support/kwincompositor.h"
#include "support/textwindow.h"
#include "support/otherclipboardreader.h"
#include "support/waiting.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFont>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QSize directOcrOutput(1024, 768);
const QRect textArea(QPoint(120, 160), QSize(720, 200));
constexpr const char* textWindowSwitch = "--ocr-text-window";

QList<WindowCandidate> windowsOf(qint64 pid)
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(u"probe"_s);
    if (ready.isEmpty() && !ready.wait(6000))
        return {};
    QList<WindowCandidate> found;
    for (const WindowCandidate& window : ready.first().at(1).value<QList<WindowCandidate>>()) {
        if (window.pid == pid)
            found << window;
    }
    return found;
}

void move(CaptureSelectionSurface* surface, const QPoint& global, Qt::MouseButtons buttons = {})
{
    const QPointF local(global - surface->screenGeometry().topLeft());
    QMouseEvent event(QEvent::MouseMove, local, QPointF(global), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(surface, &event);
}

void drag(CaptureSelectionSurface* surface, const QPoint& from, const QPoint& to)
{
    const QPoint origin = surface->screenGeometry().topLeft();
    move(surface, from);
    QTest::mousePress(surface, Qt::LeftButton, {}, from - origin);
    move(surface, (from + to) / 2, Qt::LeftButton);
    move(surface, to, Qt::LeftButton);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, to - origin);
}

} // namespace

class DirectOcrEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        QVERIFY2(QGuiApplication::platformName().startsWith("wayland"_L1), qPrintable(QGuiApplication::platformName()));
        QVERIFY2(!findRuntimeTool(u"tesseract"_s).isEmpty(), "tesseract is not installed");
        QSettings().clear();

        m_text.start(glimmora::test::selfProgram(), glimmora::test::selfArguments({QLatin1String(textWindowSwitch)}));
        QVERIFY(m_text.waitForStarted());
        QVERIFY2(waitFor([&] { return m_text.canReadLine(); }, 15000), "the text window did not show");
        QString error;
        // The text shows in the window's client area, inside KWin's
        // decoration.
        QVERIFY2(placeClientAreaUntil(
                     m_text.processId(), textArea,
                     [&] {
                         const QList<WindowCandidate> windows = windowsOf(m_text.processId());
                         return !windows.isEmpty() && windows.first().clientGeometry == QRectF(textArea);
                     },
                     &error, 10000),
                 qPrintable(error));

        QVERIFY2(!wlPasteExecutable().isEmpty(), "wl-clipboard is not installed");
        // The editor's own recogniser: the installed tesseract. The desktop
        // integration is the program's, so the text goes to the clipboard
        // as it does there.
        QVERIFY2(m_editor.open(QSize(480, 360), true, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_editor.close();
        m_text.closeWriteChannel();
        if (!m_text.waitForFinished(3000)) {
            m_text.kill();
            m_text.waitForFinished();
        }
    }

    void recognisedTextOnTheClipboard()
    {
        SystemClipboard* clipboard = SystemClipboard::instance();
        QVERIFY(clipboard->usesClipboardControl());
        // Something else on the clipboard first; its report is in before the
        // selection starts, so it is no other program's write meanwhile.
        QSignalSpy changed(clipboard, &SystemClipboard::changed);
        auto* before = new QMimeData;
        before->setText(u"vorher"_s);
        clipboard->setMimeData(before, QClipboard::Clipboard);
        QVERIFY(changed.wait(5000));

        QSignalSpy notices(m_editor.window.get(), &MainWindow::quickToolMessage);
        m_editor.window->startDirectOcr();
        QVERIFY(waitFor([&] { return liveSurface() != nullptr; }, 15000));
        drag(liveSurface(), textArea.topLeft() + QPoint(10, 10), textArea.bottomRight() - QPoint(10, 10));
        // Above the recognition's own 30 s limit, so that a recognition
        // that ran out of time shows its notice here.
        QVERIFY(waitFor([&] { return !notices.isEmpty(); }, 60000));
        QCOMPARE(notices.last().first().toString(), u"Text in die Zwischenablage kopiert."_s);
        // Another program pastes what was recognised, though no window of
        // this one has the keyboard focus any more. The compositor hands the
        // new selection to the others a moment after the program took it:
        // on a busy machine a paste right after the notice still had the
        // text from before.
        QString error;
        QString pasted;
        QVERIFY2(waitFor(
                     [&] {
                         pasted = QString::fromUtf8(readOtherProgramsClipboard(
                             QProcessEnvironment::systemEnvironment(), {u"--no-newline"_s}, &error));
                         return !error.isEmpty() || pasted != u"vorher"_s;
                     },
                     15000),
                 "the other program still pastes the text from before");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList lines;
        for (const QString& line : pasted.split(u'\n', Qt::SkipEmptyParts))
            lines << line.simplified();
        QVERIFY2(lines == textWindowLines, qPrintable(u"pasted: "_s + pasted));
        QVERIFY(!m_editor.window->hasImage()); // the quick tool leaves the document alone
    }

private:
    QProcess m_text;
    KWinEditor m_editor;
};

GLIMMORA_TEST_ENTRY(DirectOcrEndToEndTest)
{
    if (argc == 2 && std::strcmp(argv[1], textWindowSwitch) == 0)
        return runTextWindow(argc, argv, u"Glimmora OCR text"_s, textArea.size());
    const int launcher = runAsKWinClient(argc, argv, directOcrOutput);
    if (launcher >= 0)
        return launcher;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    DirectOcrEndToEndTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&test, argc, argv);
}

#include "tst_directocrendtoend.moc"
