// The editor's quick tools and the clipboard they share: copying, pinning,
// text recognition and the automatic copy after an edit, with the counters
// that keep a newer clipboard from being overwritten.

#include "editorfixture.h"
#include "support/testsession.h"

#include "app/pinnedimagewindow.h"
#include "document/render.h"
#include "ocr/ocrservice.h"

#include <QCheckBox>
#include <QClipboard>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QImage quadrants(QSize size = QSize(200, 120))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

// A recognizer that reads its picture, waits a little and always finds the
// same text.
std::unique_ptr<OcrService> slowRecognizer()
{
    return std::make_unique<OcrService>(u"/bin/sh"_s,
                                        QList<QString>{u"-c"_s, u"cat >/dev/null; sleep 0.4; echo Hallo Welt"_s,
                                                       u"recognizer"_s},
                                        10000);
}

QList<PinnedImageWindow*> pinnedWindows()
{
    QList<PinnedImageWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* pinned = qobject_cast<PinnedImageWindow*>(widget); pinned && !pinned->testAttribute(Qt::WA_WState_Hidden))
            found << pinned;
    }
    return found;
}

// The desktop's own clipboard, which takes a program's write whichever
// window has the keyboard; it keeps the pictures it was given.
class ClipboardDesktop : public InertDesktop
{
public:
    void copyQuickToolImage(const QImage& image) override { images.append(image); }
    QList<QImage> images;
};

} // namespace

class QuickToolsTest : public QObject
{
    Q_OBJECT

private:
    FakeCaptureService m_service;
    std::unique_ptr<OcrService> m_ocr;
    std::unique_ptr<MainWindow> m_window;

    void makeWindow()
    {
        m_window = std::make_unique<MainWindow>(m_service, nullptr, nullptr, m_ocr.get(), nullptr, nullptr, QString());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_window->setImage(quadrants(), true));
    }

    // A direct document change, as an edit makes it.
    void edit(int step) { m_window->document().setCrop(QRect(0, 0, 200 - step, 120)); }

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        m_service.current = everythingAvailable();
        m_service.requests.clear();
        m_ocr = slowRecognizer();
        makeWindow();
        QGuiApplication::clipboard()->clear();
    }

    void cleanup()
    {
        m_window.reset();
        m_ocr.reset();
        for (PinnedImageWindow* pinned : pinnedWindows())
            delete pinned;
    }

    void copyImagePutsTheRenderedImage()
    {
        edit(40);
        m_window->copyImage();
        const QImage rendered = renderDocument(m_window->document().state());
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 rendered.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(m_window->statusBar()->currentMessage(), u"Fertiges Bild in die Zwischenablage kopiert."_s);
    }

    // The automatic copy follows an edit after 180 ms, but a colour copied
    // since then stays until the document changes again.
    void automaticCopyLeavesACopiedColour()
    {
        QVERIFY(control<QCheckBox>(*m_window, u"autoClipboard"_s)->isChecked());
        edit(10);
        QVERIFY(control<QTimer>(*m_window, u"automaticClipboardTimer"_s)->isActive());
        QCOMPARE(control<QTimer>(*m_window, u"automaticClipboardTimer"_s)->interval(), 180);
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->image().isNull(), 30000);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(190, 120));

        edit(20);
        m_window->startColorPick();
        QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, 30000));
        CaptureOutcome picked;
        picked.status = CaptureStatus::Captured;
        picked.color = Qt::red;
        Q_EMIT m_service.completed(m_service.requests.last().id, picked);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"#FF0000"_s);
        QTest::qWait(600);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"#FF0000"_s);
        QVERIFY(QGuiApplication::clipboard()->image().isNull());

        edit(30);
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->image().size() == QSize(170, 120), 30000);
    }

    // The automatic copy follows the document while the user may already be
    // in another window, where the application clipboard of a Wayland
    // program takes no write: it goes to the desktop's clipboard.
    void automaticCopyGoesToTheDesktopsClipboard()
    {
        ClipboardDesktop desktop;
        // The window goes before the desktop it uses, also after a failure.
        const auto windowFirst = qScopeGuard([this] { m_window.reset(); });
        m_window = std::make_unique<MainWindow>(m_service, nullptr, nullptr, m_ocr.get(), &desktop, nullptr, QString());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_window->setImage(quadrants(), true));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.images.size(), 1, 30000);
        QCOMPARE(desktop.images.constLast().convertToFormat(QImage::Format_RGB32), quadrants());
        edit(10);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.images.size(), 2, 30000);
        QCOMPARE(desktop.images.constLast().convertToFormat(QImage::Format_RGB32),
                 renderDocument(m_window->document().state()).convertToFormat(QImage::Format_RGB32));
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
    }

    void automaticCopyOffCopiesNothing()
    {
        control<QCheckBox>(*m_window, u"autoClipboard"_s)->setChecked(false);
        QCOMPARE(QSettings().value(u"preferences/autoClipboard"_s).toBool(), false);
        edit(10);
        QTest::qWait(500);
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
    }

    void toggleWhileBusySnapsBack()
    {
        QSettings().setValue(u"preferences/autoClipboard"_s, u"1"_s);
        m_window->setBusy(true);
        control<QCheckBox>(*m_window, u"autoClipboard"_s)->setChecked(false);
        QVERIFY(control<QCheckBox>(*m_window, u"autoClipboard"_s)->isChecked());
        QCOMPARE(QSettings().value(u"preferences/autoClipboard"_s).toString(), u"1"_s);
        m_window->setBusy(false);
    }

    // Titles count across windows; a small image keeps its size, a large one
    // fits into 65 % of the screen.
    void pinnedWindowsCountAndFit()
    {
        m_window->pinImage();
        QList<PinnedImageWindow*> pinned = pinnedWindows();
        QCOMPARE(pinned.size(), 1);
        const QString first = pinned.first()->windowTitle();
        QVERIFY2(first.startsWith(u"Angehefteter Screenshot · "_s), qPrintable(first));
        const int number = first.section(u" · "_s, 1).toInt();
        QVERIFY(number >= 1);
        QCOMPARE(pinned.first()->size(), QSize(200, 120));

        const QSize available = m_window->screen()->availableGeometry().size();
        QVERIFY(m_window->setImage(quadrants(available * 2), true));
        m_window->pinImage();
        pinned = pinnedWindows();
        QCOMPARE(pinned.size(), 2);
        PinnedImageWindow* second = pinned.first()->windowTitle() == first ? pinned.last() : pinned.first();
        QCOMPARE(second->windowTitle(), u"Angehefteter Screenshot · %1"_s.arg(number + 1));
        const QSize box(qRound(available.width() * 0.65), qRound(available.height() * 0.65));
        QVERIFY(second->width() <= box.width() && second->height() <= box.height());
        QVERIFY(second->width() == box.width() || second->height() == box.height());
        QVERIFY(second->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(second->windowFlags() & Qt::WindowStaysOnTopHint);
    }

    void recognitionCopiesItsText()
    {
        m_window->recognizeText();
        QVERIFY(m_window->quickTools().recognising());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->quickTools().recognising(), 30000);
        QCOMPARE(QGuiApplication::clipboard()->text().trimmed(), u"Hallo Welt"_s);
    }

    // An edit while the recognition runs cancels it; its text never arrives.
    void recognitionDroppedAfterAnEdit()
    {
        control<QCheckBox>(*m_window, u"autoClipboard"_s)->setChecked(false);
        m_window->recognizeText();
        QVERIFY(m_window->quickTools().recognising());
        edit(10);
        QVERIFY(!m_window->quickTools().recognising());
        QTest::qWait(900);
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    // A direct recognition whose clipboard changed during the selection
    // delivers nothing.
    void directRecognitionAfterAnOutsideCopy()
    {
        m_window->startDirectOcr();
        QVERIFY(QTest::qWaitFor([&] { return !m_service.requests.isEmpty(); }, 30000));
        QGuiApplication::clipboard()->setText(u"von außen"_s);
        CaptureOutcome region;
        region.status = CaptureStatus::Captured;
        region.image = quadrants();
        Q_EMIT m_service.completed(m_service.requests.last().id, region);
        QTest::qWait(900);
        QVERIFY(!m_window->quickTools().recognising());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"von außen"_s);
    }
};

GLIMMORA_TEST_MAIN(QuickToolsTest)
#include "tst_quicktools.moc"
