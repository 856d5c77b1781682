// Automatic scrolling captures of real Firefox pages under a real headless
// KWin and the real AT-SPI bus, each page served from a loopback server as a
// web site's would be: coloured sections, an article, a documentation page
// with a navigation column, a feed, and a page whose header and footer
// stick to the view. The controller finds the page in the window KWin
// lists, steps it, grabs and joins it; the result must be the whole page,
// as Firefox renders it on its own, and afterwards the window shows what it
// showed before.

#include "capture/scrollcapturecontroller.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "scrollclients.h"
#include "support/fakehttp.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize scrollFirefoxCaptureOutput(1280, 960);
const QRect browserFrame(20, 20, 1000, 700);

// Text for the realistic pages: sentences of words picked by a fixed
// sequence, so no two paragraphs look alike and every run is the same.
inline QByteArray prose(int seed, int sentences)
{
    static const char* const words[] = {"Licht", "Fenster", "Abend", "Straße", "Garten", "Wolke", "Brücke", "Papier",
                                        "Stimme", "Winter", "Hafen", "Spiegel", "Kante", "Faden", "Ufer", "Lampe",
                                        "Treppe", "Karte", "Muster", "Zeile", "Farbe", "Schatten", "Rand", "Glas"};
    quint32 state = quint32(seed) * 2654435761u + 1;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    QByteArray text;
    for (int s = 0; s < sentences; ++s) {
        const int length = 6 + int(next() % 9);
        for (int w = 0; w < length; ++w) {
            QByteArray word = words[next() % std::size(words)];
            if (w > 0)
                word = word.toLower();
            text += word + (w + 1 < length ? " " : ". ");
        }
    }
    return text;
}

// The start of every page: plain text on white, without an overlay scroll
// bar that would come and go between frames (Firefox's own render of a
// whole page has none either).
QByteArray pageHead(const QByteArray& style)
{
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Seite</title><style>"
           "html{scrollbar-width:none}body{margin:0;font:17px/1.5 sans-serif;color:#222;background:#fff}"
           "h1,h2,h3{line-height:1.2}"
        + style + "</style></head><body>";
}

// A news article: the site's bar, one long text straight inside <main>
// with a heading every few paragraphs, and the site's footer.
QByteArray articlePage()
{
    QByteArray html = pageHead("header{background:#203040;color:#fff;padding:14px 24px}header nav a{color:#cde;margin-left:18px}"
                               "main{max-width:720px;margin:0 auto;padding:8px 24px 32px}.byline{color:#667}"
                               "footer{background:#e8e8ee;padding:24px;text-align:center}");
    html += "<header><strong>Abendblatt</strong><nav style=\"display:inline\"><a href=\"#\">Start</a><a href=\"#\">Stadt</a>"
            "<a href=\"#\">Kultur</a></nav></header><main><h1>Ein langer Text über Licht und Schatten</h1>"
            "<p class=\"byline\">Von Ada Beispiel · 14 Minuten Lesezeit</p>";
    for (int i = 0; i < 40; ++i) {
        if (i > 0 && i % 8 == 0)
            html += "<h2>Teil " + QByteArray::number(i / 8 + 1) + "</h2>";
        html += "<p>" + prose(i, 3) + "</p>";
    }
    return html + "</main><footer>Abendblatt · Impressum · Datenschutz</footer></body></html>";
}

// A documentation page: a top bar, a navigation column beside the text,
// code blocks between the paragraphs, and a footer.
QByteArray documentationPage()
{
    QByteArray html = pageHead(".top{background:#2d2a55;color:#fff;padding:12px 24px;font-weight:bold}"
                               ".layout{display:flex}.sidebar{width:230px;flex:none;background:#f1f0f8;padding:16px 0}"
                               ".sidebar a{display:block;padding:5px 20px;color:#3a3580;text-decoration:none}"
                               "main{flex:1;min-width:0;padding:8px 32px 32px}"
                               "pre{background:#272822;color:#f8f8f2;padding:12px;font:14px/1.4 monospace}"
                               "footer{border-top:1px solid #ccd;padding:20px 24px;color:#556}");
    html += "<div class=\"top\">Glimmora Handbuch</div><div class=\"layout\"><nav class=\"sidebar\">";
    for (int i = 1; i <= 24; ++i)
        html += "<a href=\"#k" + QByteArray::number(i) + "\">Kapitel " + QByteArray::number(i) + "</a>";
    html += "</nav><main><h1>Aufnahmen einrichten</h1>";
    for (int i = 0; i < 12; ++i) {
        html += "<h2 id=\"k" + QByteArray::number(i + 1) + "\">Abschnitt " + QByteArray::number(i + 1) + "</h2>";
        html += "<p>" + prose(100 + i, 3) + "</p>";
        if (i % 2 == 0)
            html += "<pre>glimmora --region " + QByteArray::number(10 * i) + "," + QByteArray::number(20 + i)
                + " --delay " + QByteArray::number(i) + "\\n# " + prose(200 + i, 1) + "</pre>";
    }
    return html + "</main></div><footer>Stand: Handbuch 3 · Lizenz CC BY</footer></body></html>";
}

// A feed: a bar with the feed's name and a column of posts, each with its
// author's coloured picture, straight inside <main>.
QByteArray feedPage()
{
    QByteArray html = pageHead(".bar{background:#0b6e4f;color:#fff;padding:12px 24px;font-size:20px}"
                               "main{max-width:620px;margin:0 auto;padding:12px}"
                               "article{display:flex;gap:12px;border:1px solid #dde;border-radius:8px;padding:12px;margin:12px 0}"
                               ".pic{width:48px;height:48px;border-radius:24px;flex:none}article h3{margin:0 0 4px}"
                               "article p{margin:0}");
    html += "<div class=\"bar\">Neuigkeiten</div><main>";
    for (int i = 0; i < 24; ++i) {
        html += "<article><div class=\"pic\" style=\"background:hsl(" + QByteArray::number(i * 47 % 360)
            + ",55%,55%)\"></div><div><h3>Person " + QByteArray::number(i + 1) + "</h3><p>" + prose(300 + i, 1 + i % 3)
            + "</p></div></article>";
    }
    return html + "</main></body></html>";
}

// A page whose header sticks to the top and whose footer sticks to the
// bottom of the view while the text between them scrolls.
QByteArray stickyPage()
{
    QByteArray html = pageHead("header{position:sticky;top:0;background:#1d3557;color:#fff;padding:14px 24px}"
                               "main{max-width:760px;margin:0 auto;padding:8px 24px 24px}"
                               "footer{position:sticky;bottom:0;background:#e9c46a;padding:10px 24px}");
    html += "<header><strong>Kopfzeile, die stehen bleibt</strong></header><main><h1>Ein Bericht</h1>";
    for (int i = 0; i < 14; ++i) {
        html += "<section><h2>Kapitel " + QByteArray::number(i + 1) + "</h2><p>" + prose(400 + i, 3) + "</p></section>";
    }
    return html + "</main><footer>Fußzeile, die stehen bleibt</footer></body></html>";
}

// One page of the loopback server, by the name of its row.
QByteArray pageNamed(const QString& name)
{
    if (name == QLatin1String("article"))
        return articlePage();
    if (name == QLatin1String("documentation"))
        return documentationPage();
    if (name == QLatin1String("feed"))
        return feedPage();
    if (name == QLatin1String("sticky"))
        return stickyPage();
    return capturePage();
}

} // namespace

class ScrollCaptureFirefoxTest : public QObject
{
    Q_OBJECT

    // The pages come from a server on the loopback interface, as a web
    // site's would; it answers "/page" with the page of the row that runs
    // and "/reference" with the page Firefox renders to compare with.
    FakeHttpServer m_server;
    QByteArray m_page;
    QByteArray m_reference;

private Q_SLOTS:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        qRegisterMetaType<CaptureOutcome>();
        m_server.setHandler([this](const HttpRequest& request) {
            if (request.target != "/page" && request.target != "/reference")
                return HttpResponse(404);
            HttpResponse response(200, request.target == "/page" ? m_page : m_reference);
            response.contentType = "text/html; charset=utf-8";
            return response;
        });
    }

    // Pages as web sites build them; each is captured whole and must match
    // Firefox's own rendering of the whole page.
    void pageCaptureMatchesFirefoxsRendering_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("coloured sections") << "sections";
        QTest::newRow("article of 40 paragraphs") << "article";
        QTest::newRow("documentation with a navigation column") << "documentation";
        QTest::newRow("feed of posts") << "feed";
        QTest::newRow("sticky header and footer") << "sticky";
    }
    void pageCaptureMatchesFirefoxsRendering()
    {
        QFETCH(QString, page);
        m_page = pageNamed(page);
        // Firefox renders a whole page as seen from its top, where a footer
        // that sticks to the view's bottom covers the text in the middle; a
        // capture takes it where the page ends, as the page reads with the
        // header and footer in its flow.
        m_reference = QByteArray(m_page).replace("position:sticky", "position:static");
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/page").arg(m_server.port()));
        const QUrl reference(QStringLiteral("http://127.0.0.1:%1/reference").arg(m_server.port()));
        BrowserSession session;
        QString error;
        bool missing = false;
        if (!session.open(true, url, browserFrame, &error, &missing)) {
            if (missing)
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
        const auto closeSession = qScopeGuard([&] { session.close(); });

        // The window as KWin lists it; the page becomes usable some seconds
        // after the window showed.
        ScrollCaptureController controller(ScrollCaptureController::Components{
            std::make_unique<ScrollAccessibilityService>(), std::make_unique<KWinIntegrationBridge>(true),
            std::make_unique<KWinBackendBridge>(std::make_unique<KWinCaptureBackend>(
                QDBusConnection::sessionBus(), capturehelper::screenshotService()))});
        QSignalSpy offered(&controller, &ScrollCaptureController::availableArea);
        QSignalSpy completed(&controller, &ScrollCaptureController::completed);
        // A busy KWin can leave one window list unanswered.
        WindowCandidate window;
        QVERIFY(waitFor([&] { return !(window = windowOf(session.window.pid)).id.isEmpty(); }, 60000));
        QSignalSpy status(&controller, &ScrollCaptureController::probeStatus);
        QRectF area;
        const auto issued = [&] {
            for (const QList<QVariant>& arguments : std::as_const(offered)) {
                if (!arguments.at(1).toRectF().isNull())
                    area = arguments.at(1).toRectF();
            }
            return !area.isNull();
        };
        const auto probed = [&] {
            area = QRectF();
            return waitFor(
                [&] {
                    offered.clear();
                    status.clear();
                    controller.probe(window);
                    waitFor([&] {
                        return issued()
                            || (!status.isEmpty()
                                && status.last().at(1).toString()
                                    == QStringLiteral("Scrollaufnahme hier nicht verfügbar"));
                    }, 30000);
                    return issued();
                },
                90000);
        };
        // On a loaded machine Firefox may leave one accessibility call
        // unanswered within the service's time-out, or take a move too late
        // to be seen; the user would try again, and so does the test, twice
        // at most.
        CaptureOutcome outcome;
        QImage before;
        QElapsedTimer clock;
        QRect pageRect;
        const auto pageOf = [&](const QImage& window) { return window.isNull() ? window : window.copy(pageRect); };
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY2(probed(), "no page offered");
            // What the window shows once the probe finds the page, which is
            // what it must show again afterwards; earlier, a loaded machine
            // can still show the empty tab that the page then replaces.
            if (before.isNull()) {
                const QImage window = session.grabActiveWindow();
                QVERIFY(!window.isNull());
                pageRect = pageInWindow(area, session.window);
                QVERIFY2(window.rect().contains(pageRect) && pageRect.height() > window.height() / 2,
                         qPrintable(QStringLiteral("the page at %1,%2 %3x%4")
                                        .arg(pageRect.x())
                                        .arg(pageRect.y())
                                        .arg(pageRect.width())
                                        .arg(pageRect.height())));
                before = pageOf(window);
                saveForLooking(before, QStringLiteral("scrollcapturefirefox-") + page, QStringLiteral("before"));
            }
            completed.clear();
            clock.start();
            controller.start(window.id, area);
            QVERIFY(waitFor([&] { return !completed.isEmpty(); }, 180000));
            outcome = completed.first().at(0).value<CaptureOutcome>();
            if (!slowAnswerText(outcome.message))
                break;
            // Before the next try the page is back at its top. Firefox may
            // draw its running text a pixel apart here and there from one
            // moment to the next, so where the window never equals the
            // earlier picture exactly, nearly every pixel must still match:
            // a page left scrolled by even one line differs in every line.
            QImage now;
            if (!waitFor([&] { return sameWindowContent(now = pageOf(session.grabActiveWindow()), before); }, 30000)) {
                saveForLooking(now, QStringLiteral("scrollcapturefirefox-") + page,
                               QStringLiteral("retry-%1").arg(attempt));
                const PageLikeness back = pageLikeness(now, before);
                QVERIFY2(back.close >= 0.995, qPrintable(QStringLiteral("not back before the next try: mean %1, close %2")
                                                            .arg(back.mean)
                                                            .arg(back.close)));
            }
        }
        const QString folder = QStringLiteral("scrollcapturefirefox-") + page;
        QFile html(QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder + QStringLiteral("/page.html"));
        if (QDir().mkpath(QFileInfo(html).path()) && html.open(QIODevice::WriteOnly))
            html.write(m_page);
        saveForLooking(outcome.image, folder, QStringLiteral("capture"));
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        QVERIFY2(!outcome.message.startsWith(QStringLiteral("Unvollständige")), qPrintable(outcome.message));
        std::fprintf(stderr, "%s capture: %lld ms, %d x %d\n", qPrintable(page), clock.elapsed(),
                     outcome.image.width(), outcome.image.height());

        // The whole page, as tall as Firefox renders it, and like it.
        QTemporaryDir profile;
        const QImage rendered = firefoxRendering(profile.path(), reference, outcome.image.width());
        saveForLooking(rendered, folder, QStringLiteral("reference"));
        QVERIFY(!rendered.isNull());
        QCOMPARE(outcome.image.size(), rendered.size());
        const PageLikeness exact = pageLikeness(outcome.image, rendered);
        const PageLikeness like = likenessWithinAPixel(outcome.image, rendered);
        std::fprintf(stderr, "%s likeness: mean %g, close %g; within a pixel: mean %g, close %g\n", qPrintable(page),
                     exact.mean, exact.close, like.mean, like.close);
        // Firefox places running text at fractions of a pixel and rounds
        // them otherwise headless than in a window scrolled step by step, so
        // lines of glyphs may come a pixel higher or lower; everything else
        // is the same, and every pixel has its match within a pixel.
        const auto alike = [](const PageLikeness& l) { return l.mean <= 1.0 && l.close >= 0.999; };
        QVERIFY2(alike(like), qPrintable(QStringLiteral("mean %1, close %2").arg(like.mean).arg(like.close)));
        // That check sees a join two pixels off: Firefox's own page with its
        // lower half moved down by two rows does not pass it.
        QImage misjoined = rendered.convertToFormat(QImage::Format_RGB32);
        for (int row = misjoined.height() - 1; row >= misjoined.height() / 2; --row)
            std::memcpy(misjoined.scanLine(row), misjoined.constScanLine(row - 2), size_t(misjoined.bytesPerLine()));
        const PageLikeness offJoin = likenessWithinAPixel(misjoined, rendered);
        QVERIFY2(!alike(offJoin), qPrintable(QStringLiteral("a join two rows off passes: mean %1, close %2")
                                                 .arg(offJoin.mean)
                                                 .arg(offJoin.close)));

        // Back where it was. On a loaded machine the earlier picture can
        // hold Firefox's status panel ("Waiting for 127.0.0.1…") along the
        // page's bottom edge, which Firefox had not yet taken away. It is
        // the browser's, drawn over the page, so that band is left out; a
        // page left scrolled by even one line differs in every line.
        const auto withoutStatusBand = [](QImage image) {
            constexpr int band = 32;
            if (image.height() > band) {
                QPainter painter(&image);
                painter.fillRect(0, image.height() - band, image.width(), band, Qt::black);
            }
            return image;
        };
        QImage after;
        const bool same = waitFor(
            [&] {
                after = pageOf(session.grabActiveWindow());
                return sameWindowContent(withoutStatusBand(after), withoutStatusBand(before));
            },
            10000);
        saveForLooking(after, folder, QStringLiteral("after"));
        const QRect differing = differingPixels(withoutStatusBand(before), withoutStatusBand(after));
        QVERIFY2(same, qPrintable(QStringLiteral("differ in %1,%2 %3x%4")
                                      .arg(differing.x())
                                      .arg(differing.y())
                                      .arg(differing.width())
                                      .arg(differing.height())));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollCaptureFirefoxTest, scrollFirefoxCaptureOutput)
#include "tst_scrollcapturefirefox.moc"
