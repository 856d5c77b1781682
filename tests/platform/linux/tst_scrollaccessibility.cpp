// The scroll accessibility service on scripted AT-SPI trees: which areas a
// probe accepts, how a scroll bar's value and a browser page are stepped and
// proven, and the service's answers, refusals and cancels.

#include "fakea11ybus.h"
#include "platform/linux/scrollaccessibility_p.h"
#include "platform/linux/scrollaccessibilityservice.h"
#include "scriptedatspi.h"
#include "support/stderrcapture.h"
#include "support/testsession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace glimmora;
using namespace glimmora::test;
using scrolljob::BrowserState;
using scrolljob::ContentLayout;
using scrolljob::Issued;
using scrolljob::Result;
using scrolljob::ScrollWorker;
using scrolljob::Stop;
using atspi::Ref;

namespace {

const QString valueKey = QStringLiteral("org.a11y.atspi.Value.");
const QStringList valueInterfaces{QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("org.a11y.atspi.Component"),
                                  QStringLiteral("org.a11y.atspi.Value")};
const QStringList actionInterfaces{QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("org.a11y.atspi.Component"),
                                   QStringLiteral("org.a11y.atspi.Action")};

ScriptedNode node(uint role, const QRect& rect, const QStringList& children = {})
{
    ScriptedNode n;
    n.role = role;
    n.rect = rect;
    n.children = children;
    return n;
}

ScriptedNode element(uint role, const QString& tag, const QRect& rect, const QStringList& children = {})
{
    ScriptedNode n = node(role, rect, children);
    n.attributes.insert(QStringLiteral("tag"), tag);
    return n;
}

void setRange(ScriptedNode& n, double minimum, double value, double maximum, double step)
{
    n.interfaces = valueInterfaces;
    n.properties.insert(valueKey + QStringLiteral("MinimumValue"), minimum);
    n.properties.insert(valueKey + QStringLiteral("CurrentValue"), value);
    n.properties.insert(valueKey + QStringLiteral("MaximumValue"), maximum);
    n.properties.insert(valueKey + QStringLiteral("MinimumIncrement"), step);
}

void setActions(ScriptedNode& n, const QStringList& names)
{
    if (!n.interfaces.contains(QStringLiteral("org.a11y.atspi.Action")))
        n.interfaces.append(QStringLiteral("org.a11y.atspi.Action"));
    n.actions = names;
    n.properties.insert(QStringLiteral("org.a11y.atspi.Action.NActions"), int(names.size()));
}

QString reasonOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Stop& stop) {
        return stop.reason;
    }
    return QStringLiteral("none");
}

} // namespace

class ScrollAccessibilityTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedDesktop> desktop;
    std::shared_ptr<std::atomic_bool> cancel;
    qint64 clockMs = 0;
    QList<QByteArray> motionLines;

    ScriptedAccessible& app() { return *desktop->application.tree; }
    QString name() const { return desktop->application.name(); }

    // Records a node's parent as Gecko and Chromium report it.
    void setParent(const QString& path, const QString& parentPath)
    {
        app().edit(path, [&](ScriptedNode& n) {
            n.properties.insert(QStringLiteral("org.a11y.atspi.Accessible.Parent"),
                                QVariant::fromValue(AtspiChild{name(), QDBusObjectPath(parentPath)}));
        });
    }

    WindowCandidate window(const QSize& size = QSize(400, 300), double scale = 1.0) const
    {
        WindowCandidate w;
        w.id = QStringLiteral("{6f0e3c1a-0000-4000-8000-0000000000aa}");
        w.frameGeometry = QRectF(QPointF(100, 50), QSizeF(size));
        w.clientGeometry = w.frameGeometry;
        w.bufferGeometry = w.frameGeometry;
        w.pid = desktop->pid();
        w.scale = scale;
        return w;
    }

    // The worker of one job on the test's bus. Its clock only moves when
    // it waits, so a busy machine never runs a job out of time.
    std::unique_ptr<ScrollWorker> worker()
    {
        auto w = std::make_unique<ScrollWorker>(QDBusConnection::sessionBus(), cancel, [this] { return clockMs; });
        // The fake tree answers on a thread of this test, which a busy
        // machine held past the real bound of a call; the tests of an
        // unanswered call leave it unanswered for good.
        w->callBoundMs = 5000;
        w->sleep = [this](int ms) { clockMs += ms; };
        w->motionLine = [this](const QByteArray& line) { motionLines.append(line); };
        return w;
    }

    // A Qt-like window: a scroll area holding a viewport and, in a wrapper
    // of its own size, a vertical scroll bar.
    void rangeWindow()
    {
        desktop->setApplication(QStringLiteral("Qt"), {QStringLiteral("/win")});
        app().setNode(QStringLiteral("/win"), node(22, QRect(0, 0, 400, 300), {QStringLiteral("/area")}));
        app().setNode(QStringLiteral("/area"), node(51, QRect(10, 10, 380, 280),
                                                    {QStringLiteral("/viewport"), QStringLiteral("/wrap")}));
        app().setNode(QStringLiteral("/viewport"), node(68, QRect(10, 10, 364, 280)));
        app().setNode(QStringLiteral("/wrap"), node(25, QRect(374, 10, 16, 280), {QStringLiteral("/bar")}));
        ScriptedNode bar = node(48, QRect(374, 10, 16, 280));
        setRange(bar, 0, 0, 2720, 1);
        app().setNode(QStringLiteral("/bar"), bar);
    }

    // A Chromium page 1500 px tall in a 600 px document: ScrollToPoint
    // places the anchor's corner, "scrollUp" and "scrollDown" move 100 px,
    // both clamped.
    std::shared_ptr<std::atomic_int> chromiumPage(int startScroll = 300, int pageHeight = 1500)
    {
        desktop->setApplication(QStringLiteral("Chromium"), {QStringLiteral("/win")});
        app().setNode(QStringLiteral("/win"), node(22, QRect(0, 0, 800, 700), {QStringLiteral("/bar"), QStringLiteral("/doc")}));
        app().setNode(QStringLiteral("/bar"), node(63, QRect(0, 0, 800, 80)));
        ScriptedNode doc = node(95, QRect(0, 80, 800, 600), {QStringLiteral("/anchor")});
        doc.interfaces = actionInterfaces;
        setActions(doc, {QStringLiteral("click"), QStringLiteral("scrollDown"), QStringLiteral("scrollUp")});
        doc.attributes.insert(QStringLiteral("tag"), QStringLiteral("#document"));
        app().setNode(QStringLiteral("/doc"), doc);
        app().setNode(QStringLiteral("/anchor"), node(85, QRect(0, 80 - startScroll, 800, pageHeight),
                                                      {QStringLiteral("/p1"), QStringLiteral("/p2")}));
        app().setNode(QStringLiteral("/p1"), node(85, QRect(0, 80 - startScroll, 800, 700)));
        app().setNode(QStringLiteral("/p2"), node(85, QRect(0, 780 - startScroll, 800, 800)));
        setParent(QStringLiteral("/anchor"), QStringLiteral("/doc"));
        auto scroll = std::make_shared<std::atomic_int>(startScroll);
        const int maximum = pageHeight - 600;
        ScriptedAccessible* tree = &app();
        const auto place = [tree, scroll, maximum](int wanted) {
            const int value = qBound(0, wanted, maximum);
            scroll->store(value);
            tree->edit(QStringLiteral("/anchor"), [&](ScriptedNode& n) { n.rect.moveTop(80 - value); });
            tree->edit(QStringLiteral("/p1"), [&](ScriptedNode& n) { n.rect.moveTop(80 - value); });
            tree->edit(QStringLiteral("/p2"), [&](ScriptedNode& n) { n.rect.moveTop(780 - value); });
        };
        app().setHook([scroll, place](const QDBusMessage& m) {
            if (m.member() == QLatin1String("ScrollToPoint") && m.path() == QLatin1String("/anchor"))
                place(80 - m.arguments().at(2).toInt());
            else if (m.member() == QLatin1String("DoAction") && m.path() == QLatin1String("/doc"))
                place(scroll->load() + (m.arguments().at(0).toInt() == 1 ? 100 : -100));
        });
        return scroll;
    }

    // A Gecko page: a "main" content element of `pageHeight` whose first
    // section is where it scrolls, in a 620 px document below the browser's
    // bars. ScrollToPoint places the main element's corner (device pixels),
    // ScrollTo 2 and 3 take it to the top and bottom. With `topEdgeSticks`
    // it behaves as Firefox does: once ScrollTo 2 moved the page, every
    // ScrollToPoint is undone, the page back at the top, until ScrollTo 3.
    std::shared_ptr<std::atomic_int> geckoPage(int startScroll = 200, int pageHeight = 2400, double scale = 1.0,
                                               bool topEdgeSticks = false)
    {
        desktop->setApplication(QStringLiteral("Gecko"), {QStringLiteral("/win")});
        app().setNode(QStringLiteral("/win"), node(23, QRect(0, 0, 1000, 700), {QStringLiteral("/nav"), QStringLiteral("/pane")}));
        app().setNode(QStringLiteral("/nav"), node(63, QRect(0, 40, 1000, 40)));
        app().setNode(QStringLiteral("/pane"), node(49, QRect(0, 80, 1000, 620), {QStringLiteral("/doc")}));
        ScriptedNode doc = element(95, QStringLiteral("body"), QRect(0, 80, 1000, 620),
                                   {QStringLiteral("/header"), QStringLiteral("/main")});
        doc.interfaces = actionInterfaces;
        setActions(doc, {QStringLiteral("click")});
        app().setNode(QStringLiteral("/doc"), doc);
        app().setNode(QStringLiteral("/main"), element(110, QStringLiteral("main"), QRect(0, 80 - startScroll, 990, pageHeight),
                                                       {QStringLiteral("/s1"), QStringLiteral("/s2")}));
        app().setNode(QStringLiteral("/s1"), element(85, QStringLiteral("section"), QRect(0, 80 - startScroll, 990, 400)));
        app().setNode(QStringLiteral("/s2"), element(85, QStringLiteral("section"), QRect(0, 480 - startScroll, 990, 400)));
        // A page header that stays put while the content scrolls.
        app().setNode(QStringLiteral("/header"), element(85, QStringLiteral("header"), QRect(0, 80, 990, 40)));
        setParent(QStringLiteral("/header"), QStringLiteral("/doc"));
        setParent(QStringLiteral("/main"), QStringLiteral("/doc"));
        setParent(QStringLiteral("/s1"), QStringLiteral("/main"));
        setParent(QStringLiteral("/s2"), QStringLiteral("/main"));
        auto scroll = std::make_shared<std::atomic_int>(startScroll);
        const int maximum = pageHeight - 620;
        ScriptedAccessible* tree = &app();
        const auto place = [tree, scroll, maximum](int wanted) {
            const int value = qBound(0, wanted, maximum);
            scroll->store(value);
            tree->edit(QStringLiteral("/main"), [&](ScriptedNode& n) { n.rect.moveTop(80 - value); });
            tree->edit(QStringLiteral("/s1"), [&](ScriptedNode& n) { n.rect.moveTop(80 - value); });
            tree->edit(QStringLiteral("/s2"), [&](ScriptedNode& n) { n.rect.moveTop(480 - value); });
        };
        auto topPending = std::make_shared<bool>(false);
        app().setHook([place, maximum, scale, scroll, topEdgeSticks, topPending](const QDBusMessage& m) {
            if (m.path() != QLatin1String("/main"))
                return;
            if (m.member() == QLatin1String("ScrollToPoint")) {
                place(80 - int(std::lround(m.arguments().at(2).toInt() / scale)));
                if (*topPending)
                    place(0);
            } else if (m.member() == QLatin1String("ScrollTo")) {
                const bool top = m.arguments().at(0).toUInt() == 2;
                if (!top)
                    *topPending = false;
                else if (topEdgeSticks && scroll->load() != 0)
                    *topPending = true;
                place(top ? 0 : maximum);
            }
        });
        return scroll;
    }

    // A web site's page as Firefox gives it: the document holds the site's
    // bar, the main element with the text's blocks, a footer and, for
    // "documentation", a navigation column beside the main element, all of
    // which move with the page; for "sticky" the bar and the footer stick
    // to the view's top and bottom instead. The other layouts are shapes a
    // capture must refuse. Page coordinates below are those at scroll 0;
    // ScrollToPoint on the main element (device pixels) moves the page,
    // clamped to its ends, and ScrollTo 3 takes the main element's bottom
    // edge to the view's.
    std::shared_ptr<std::atomic_int> geckoSitePage(const QString& layout, int startScroll = 300, double scale = 1.0)
    {
        const bool sticky = layout == QLatin1String("sticky");
        const bool navigation = layout == QLatin1String("documentation") || layout == QLatin1String("fixed navigation");
        const int blocks = layout == QLatin1String("main of 129 blocks") ? 128 : 40;
        const int mainHeight = layout == QLatin1String("main as high as the view") ? 620 : 2400;
        const int footerHeight = sticky ? 44 : 70;
        const int pageHeight = 54 + mainHeight + footerHeight;
        const int maximum = pageHeight - 620;
        desktop->setApplication(QStringLiteral("Gecko"), {QStringLiteral("/win")});
        app().setNode(QStringLiteral("/win"), node(23, QRect(0, 0, 1000, 700), {QStringLiteral("/nav"), QStringLiteral("/pane")}));
        app().setNode(QStringLiteral("/nav"), node(63, QRect(0, 40, 1000, 40)));
        app().setNode(QStringLiteral("/pane"), node(49, QRect(0, 80, 1000, 620), {QStringLiteral("/doc")}));
        QStringList parts{QStringLiteral("/bar")};
        if (navigation)
            parts.append(QStringLiteral("/column"));
        parts << QStringLiteral("/main") << QStringLiteral("/footer");
        ScriptedNode doc = element(95, QStringLiteral("body"), QRect(0, 80, 1000, 620), parts);
        doc.interfaces = actionInterfaces;
        setActions(doc, {QStringLiteral("click")});
        app().setNode(QStringLiteral("/doc"), doc);

        // Each part's rectangle on the page and whether it stays in the view.
        struct Part
        {
            QString path;
            QRect page;
            bool fixed = false;
        };
        auto layoutParts = std::make_shared<QList<Part>>();
        const int mainX = navigation ? 230 : 116;
        const int mainWidth = navigation ? 770 : 768;
        layoutParts->append({QStringLiteral("/bar"), QRect(0, 0, 1000, 54), sticky});
        if (layout == QLatin1String("fixed navigation"))
            layoutParts->append({QStringLiteral("/column"), QRect(0, 0, 230, 620), true});
        else if (navigation)
            layoutParts->append({QStringLiteral("/column"), QRect(0, 54, 230, mainHeight), false});
        layoutParts->append({QStringLiteral("/main"), QRect(mainX, 54, mainWidth, mainHeight), false});
        layoutParts->append({QStringLiteral("/footer"), sticky ? QRect(0, 620 - footerHeight, 1000, footerHeight)
                                                               : QRect(0, 54 + mainHeight, 1000, footerHeight),
                             sticky});
        QStringList mainChildren;
        for (int i = 0; i < blocks + 1; ++i) {
            const QString path = QStringLiteral("/block%1").arg(i);
            mainChildren.append(path);
            const int height = i == 0 ? 40 : std::min(40, (mainHeight - 82) / blocks - 2);
            const int top = i == 0 ? 20 : 62 + (i - 1) * (height + 2);
            layoutParts->append({path, QRect(mainX + 24, 54 + top, mainWidth - 48, height), false});
        }
        app().setNode(QStringLiteral("/bar"), element(sticky ? 110 : 85, sticky ? QStringLiteral("header") : QStringLiteral("div"), QRect()));
        app().setNode(QStringLiteral("/column"), element(110, QStringLiteral("nav"), QRect()));
        app().setNode(QStringLiteral("/main"), element(110, QStringLiteral("main"), QRect(), mainChildren));
        app().setNode(QStringLiteral("/footer"), element(110, QStringLiteral("footer"), QRect()));
        for (const QString& path : std::as_const(parts))
            setParent(path, QStringLiteral("/doc"));
        for (int i = 0; i < mainChildren.size(); ++i) {
            app().setNode(mainChildren.at(i), element(i == 0 ? 83 : 73, i == 0 ? QStringLiteral("h1") : QStringLiteral("p"), QRect()));
            setParent(mainChildren.at(i), QStringLiteral("/main"));
        }

        // Firefox reports a sticky element where it stuck when the page
        // last moved while it stuck: back where it sits in the page's flow
        // (the bar at the top, the footer at the end), its reported place
        // lags behind by the distance moved since.
        auto scroll = std::make_shared<std::atomic_int>(-1);
        auto barStuck = std::make_shared<int>(0);
        auto footerStuck = std::make_shared<int>(maximum);
        ScriptedAccessible* tree = &app();
        const auto place = [tree, scroll, maximum, layoutParts, sticky, barStuck, footerStuck](int wanted) {
            const int value = qBound(0, wanted, maximum);
            scroll->store(value);
            if (value > 0)
                *barStuck = value;
            if (value < maximum)
                *footerStuck = value;
            for (const Part& part : std::as_const(*layoutParts)) {
                int lag = 0;
                if (sticky && part.path == QLatin1String("/bar") && value == 0)
                    lag = *barStuck;
                if (sticky && part.path == QLatin1String("/footer") && value == maximum)
                    lag = *footerStuck - maximum;
                tree->edit(part.path, [&](ScriptedNode& n) {
                    n.rect = part.page.translated(0, part.fixed ? 80 + lag : 80 - value);
                });
            }
        };
        place(startScroll);
        app().setHook([place, scale, mainHeight](const QDBusMessage& m) {
            if (m.path() != QLatin1String("/main"))
                return;
            if (m.member() == QLatin1String("ScrollToPoint"))
                place(80 + 54 - int(std::lround(m.arguments().at(2).toInt() / scale)));
            else if (m.member() == QLatin1String("ScrollTo"))
                place(m.arguments().at(0).toUInt() == 2 ? 54 : 54 + mainHeight - 620);
        });
        return scroll;
    }

    Issued probed(const WindowCandidate& w)
    {
        auto job = worker();
        return job->probe(w);
    }

    // One page command; a stop is reported with its motion line and leaves
    // the result's error set to its reason.
    Result step(ScrollWorker& job, Issued& issued, BrowserScrollCommand command)
    {
        // Each command is a job of its own, with a budget of its own.
        clockMs = 0;
        Result result;
        result.error = reasonOf([&] { job.browser(issued, command, result); });
        if (result.error != QLatin1String("none"))
            qWarning("stopped: %s", motionLines.isEmpty() ? "" : motionLines.constLast().constData());
        return result;
    }

    QJsonObject lastMotion() const
    {
        return motionLines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(motionLines.constLast()).object();
    }

    // Makes the page a busy browser's: each command that may move it (a
    // scroll, an action) takes effect only once the element at `content`
    // was read `readings` times after it.
    void answerLate(const QString& content, int readings)
    {
        const std::function<void(const QDBusMessage&)> apply = app().currentHook();
        auto pending = std::make_shared<QList<std::pair<int, QDBusMessage>>>();
        auto reads = std::make_shared<int>(0);
        app().setHook([apply, pending, reads, content, readings](const QDBusMessage& m) {
            const QString member = m.member();
            if (member == QLatin1String("ScrollToPoint") || member == QLatin1String("ScrollTo")
                || member == QLatin1String("DoAction")) {
                pending->append({*reads + readings, m});
                return;
            }
            if (member != QLatin1String("GetExtents") || m.path() != content)
                return;
            ++*reads;
            while (!pending->isEmpty() && pending->constFirst().first <= *reads)
                apply(pending->takeFirst().second);
        });
    }

    // A capture's commands on a page, each in a job of its own: Prepare,
    // Preload to the end, Rewind, Next to the end and Restore, with each
    // one's position or stop, and where the page is left.
    QStringList roundTrip(Issued& issued, const std::atomic_int& scroll)
    {
        QStringList trip;
        Result r;
        const auto run = [&](BrowserScrollCommand command) {
            auto job = worker();
            r = step(*job, issued, command);
            trip.append(scrolljob::commandWord(command) + QLatin1Char(' ')
                        + (r.error == QLatin1String("none") ? QString::number(r.current) : r.error)
                        + (r.end ? QStringLiteral(" end") : QString()));
            return r.error == QLatin1String("none");
        };
        if (run(BrowserScrollCommand::Prepare)) {
            bool held = true;
            for (int i = 0; i < 12 && held && !r.end; ++i)
                held = run(BrowserScrollCommand::Preload);
            held = held && run(BrowserScrollCommand::Rewind);
            for (int i = 0; i < 12 && held && !r.end; ++i)
                held = run(BrowserScrollCommand::Next);
        }
        run(BrowserScrollCommand::Restore);
        trip.append(QStringLiteral("left at %1").arg(scroll.load()));
        return trip;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ScrollTarget>();
        qRegisterMetaType<ScrollStatus>();
        registerAtspiTypes();
    }

    void init()
    {
        desktop = std::make_unique<ScriptedDesktop>();
        cancel = std::make_shared<std::atomic_bool>(false);
        clockMs = 0;
        motionLines.clear();
    }

    void cleanup()
    {
        if (desktop)
            app().setHook({});
        desktop.reset();
    }

    // A scroll bar in a wrapper of its own size: its grandparent holds the
    // pane; the area ends at the bar.
    void rangeTargetThroughWrapper()
    {
        rangeWindow();
        const Issued issued = probed(window());
        QVERIFY(!issued.target.browser);
        QCOMPARE(issued.target.area, QRectF(110, 60, 364, 280));
        QCOMPARE(issued.target.maximum, 2720.0);
        QCOMPARE(issued.valueRef.path, QStringLiteral("/bar"));
        QCOMPARE(issued.areaRef.path, QStringLiteral("/viewport"));
        QCOMPARE(issued.target.restoreTolerance, 0);
    }

    void probeShapes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QRectF>("area");
        QTest::newRow("bar 70 px wide") << "wide bar" << "ambiguous" << QRectF();
        QTest::newRow("bar 64 by 192") << "64 bar" << "none" << QRectF(110, 60, 300, 192);
        QTest::newRow("viewport holding its bar") << "viewport holds" << "none" << QRectF(110, 60, 364, 280);
        QTest::newRow("two panes") << "two panes" << "ambiguous" << QRectF();
        QTest::newRow("second window of the same size") << "second window" << "ambiguous" << QRectF();
        QTest::newRow("bar and a page") << "page too" << "ambiguous" << QRectF();
        QTest::newRow("value out of its range") << "bad range" << "range" << QRectF();
    }
    void probeShapes()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(QRectF, area);
        rangeWindow();
        if (change == QLatin1String("wide bar") || change == QLatin1String("64 bar")) {
            const int w = change == QLatin1String("wide bar") ? 70 : 64;
            const int h = change == QLatin1String("wide bar") ? 280 : 192;
            app().setNode(QStringLiteral("/area"), node(51, QRect(10, 10, 380, 280), {QStringLiteral("/viewport"), QStringLiteral("/bar")}));
            app().setNode(QStringLiteral("/viewport"), node(68, QRect(10, 10, 300, h)));
            app().edit(QStringLiteral("/bar"), [&](ScriptedNode& n) { n.rect = QRect(310, 10, w, h); });
        } else if (change == QLatin1String("viewport holds")) {
            app().edit(QStringLiteral("/viewport"), [](ScriptedNode& n) { n.rect = QRect(10, 10, 380, 280); });
        } else if (change == QLatin1String("two panes")) {
            app().edit(QStringLiteral("/area"), [](ScriptedNode& n) { n.children.append(QStringLiteral("/other")); });
            app().setNode(QStringLiteral("/other"), node(68, QRect(100, 10, 274, 281)));
        } else if (change == QLatin1String("second window")) {
            desktop->setApplication(QStringLiteral("Qt"), {QStringLiteral("/win"), QStringLiteral("/win2")});
            app().setNode(QStringLiteral("/win2"), node(22, QRect(0, 0, 400, 300)));
        } else if (change == QLatin1String("page too")) {
            app().edit(QStringLiteral("/win"), [](ScriptedNode& n) { n.children.append(QStringLiteral("/doc")); });
            ScriptedNode doc = node(95, QRect(0, 0, 400, 300), {QStringLiteral("/anchor")});
            doc.interfaces = actionInterfaces;
            setActions(doc, {QStringLiteral("scrollDown"), QStringLiteral("scrollUp")});
            app().setNode(QStringLiteral("/doc"), doc);
            app().setNode(QStringLiteral("/anchor"), node(85, QRect(0, 0, 400, 900)));
        } else if (change == QLatin1String("bad range")) {
            app().edit(QStringLiteral("/bar"), [](ScriptedNode& n) { n.properties.insert(valueKey + "CurrentValue", 3000.0); });
        }
        Issued issued;
        QCOMPARE(reasonOf([&] { issued = probed(window()); }), reason);
        if (area.isValid())
            QCOMPARE(issued.target.area, area);
    }

    // A Chromium page is a candidate only with both scroll actions and a
    // scale it can convert.
    void chromiumPageCandidates_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("reason");
        const QStringList both{QStringLiteral("scrollDown"), QStringLiteral("scrollUp")};
        QTest::newRow("both actions") << both << 1.0 << "none";
        QTest::newRow("scrollDown only") << QStringList{QStringLiteral("scrollDown")} << 1.0 << "ambiguous";
        QTest::newRow("scale 0") << both << 0.0 << "ambiguous";
        QTest::newRow("scale above 8") << both << 8.5 << "ambiguous";
    }
    void chromiumPageCandidates()
    {
        QFETCH(QStringList, actions);
        QFETCH(double, scale);
        QFETCH(QString, reason);
        chromiumPage();
        app().edit(QStringLiteral("/doc"), [&](ScriptedNode& n) { setActions(n, actions); });
        Issued issued;
        QCOMPARE(reasonOf([&] { issued = probed(window(QSize(800, 700), scale)); }), reason);
        if (reason == QLatin1String("none")) {
            QVERIFY(issued.target.browser);
            QVERIFY(issued.chromium);
            QCOMPARE(issued.anchorRef.path, QStringLiteral("/anchor"));
            QCOMPARE(issued.target.area, QRectF(100, 130, 800, 600));
        }
    }

    // Gecko pages: the document tag Gecko really reports is accepted, the
    // tolerance follows the scale, two "main" elements are refused.
    void geckoPageCandidates_data()
    {
        QTest::addColumn<QString>("documentTag");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("twoMains");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("body, scale 1") << "body" << 1.0 << false << "none" << 2;
        QTest::newRow("html, scale 1.5") << "html" << 1.5 << false << "none" << 4;
        QTest::newRow("body, scale 2") << "body" << 2.0 << false << "none" << 4;
        QTest::newRow("other tag") << "div" << 1.0 << false << "ambiguous" << 0;
        QTest::newRow("two main elements") << "body" << 1.0 << true << "ambiguous" << 0;
        QTest::newRow("scale 4.5") << "body" << 4.5 << false << "ambiguous" << 0;
    }
    void geckoPageCandidates()
    {
        QFETCH(QString, documentTag);
        QFETCH(double, scale);
        QFETCH(bool, twoMains);
        QFETCH(QString, reason);
        QFETCH(int, tolerance);
        geckoPage();
        app().edit(QStringLiteral("/doc"), [&](ScriptedNode& n) {
            n.attributes.insert(QStringLiteral("tag"), documentTag);
            if (twoMains)
                n.children.append(QStringLiteral("/main2"));
        });
        if (twoMains) {
            app().setNode(QStringLiteral("/main2"), element(110, QStringLiteral("main"), QRect(0, 700, 990, 900)));
            setParent(QStringLiteral("/main2"), QStringLiteral("/doc"));
        }
        Issued issued;
        QCOMPARE(reasonOf([&] { issued = probed(window(QSize(1000, 700), scale)); }), reason);
        if (reason == QLatin1String("none")) {
            QVERIFY(issued.gecko);
            QCOMPARE(issued.target.restoreTolerance, tolerance);
            QVERIFY(issued.contentIsMain);
            QCOMPARE(issued.scrollingRef.path, QStringLiteral("/s1"));
            // The content ends 10 px left of the document: the capture
            // viewport leaves out the strip a scroll bar takes.
            QCOMPARE(issued.target.area, QRectF(100, 130, 992, 620));
        }
    }

    // Web sites' pages are ordinary pages: the site's bar above the main
    // element, the footer below it, a navigation column as tall as the
    // page beside it, a main element of dozens of paragraphs, a bar and a
    // footer that stick to the view. A column as high as the view that
    // stays put beside the main element scrolls on its own, and a main
    // element no taller than the view is a scrolling area of its own: a
    // capture could not tell which one to step.
    void geckoSitePages_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("reason");
        QTest::newRow("article of 40 paragraphs between bar and footer") << "article" << "none";
        QTest::newRow("documentation with a navigation column") << "documentation" << "none";
        QTest::newRow("sticky header and footer") << "sticky" << "none";
        QTest::newRow("main of 129 blocks") << "main of 129 blocks" << "ambiguous";
        QTest::newRow("a navigation column as high as the view") << "fixed navigation" << "ambiguous";
        QTest::newRow("main as high as the view") << "main as high as the view" << "ambiguous";
    }
    void geckoSitePages()
    {
        QFETCH(QString, layout);
        QFETCH(QString, reason);
        geckoSitePage(layout, 0);
        Issued issued;
        QCOMPARE(reasonOf([&] { issued = probed(window(QSize(1000, 700))); }), reason);
        if (reason != QLatin1String("none"))
            return;
        QVERIFY(issued.gecko);
        QVERIFY(issued.contentIsMain);
        QVERIFY(!issued.target.insetContent);
        QCOMPARE(issued.anchorRef.path, QStringLiteral("/main"));
        QCOMPARE(issued.scrollingRef.path, QStringLiteral("/block0"));
        QCOMPARE(issued.target.area, QRectF(100, 130, 1000, 620));
    }

    // The page goes to its top, where the site's bar is, and on to its end,
    // where the footer is, and back to where it was; a bar and a footer
    // that stay put are proven once as the page's controls.
    void geckoSitePageSteps_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("controls");
        QTest::addColumn<int>("parts");
        QTest::newRow("article") << "article" << 1.0 << 1904 << 0 << 2;
        QTest::newRow("documentation") << "documentation" << 1.0 << 1904 << 0 << 3;
        QTest::newRow("sticky header and footer") << "sticky" << 1.0 << 1878 << 2 << 0;
        QTest::newRow("article at scale 2") << "article" << 2.0 << 1904 << 0 << 2;
    }
    void geckoSitePageSteps()
    {
        QFETCH(QString, layout);
        QFETCH(double, scale);
        QFETCH(int, end);
        QFETCH(int, controls);
        QFETCH(int, parts);
        auto scroll = geckoSitePage(layout, 300, scale);
        Issued issued = probed(window(QSize(1000, 700), scale));
        auto job = worker();
        const auto run = [&](BrowserScrollCommand command) { return step(*job, issued, command); };
        Result r = run(BrowserScrollCommand::Prepare);
        QCOMPARE(r.error, QStringLiteral("none"));
        QCOMPARE(scroll->load(), 0);
        QCOMPARE(issued.state->provenControls.size(), controls);
        QCOMPARE(issued.state->flowParts.size(), parts);
        QList<double> positions;
        for (int i = 0; i < 12 && !r.end; ++i) {
            r = run(BrowserScrollCommand::Next);
            QCOMPARE(r.error, QStringLiteral("none"));
            positions.append(r.current / scale);
        }
        QVERIFY(r.end);
        QCOMPARE(scroll->load(), end);
        QCOMPARE(positions.constLast(), double(end));
        for (qsizetype i = 1; i + 1 < positions.size(); ++i)
            QVERIFY(positions.at(i) > positions.at(i - 1));
        QCOMPARE(run(BrowserScrollCommand::Restore).error, QStringLiteral("none"));
        QCOMPARE(scroll->load(), 300);
    }

    // The shape Firefox gives a web application's page: a tall body holding
    // a header and, below it, a container with one inner element. The
    // header is the inset page's header, not a page control it would have
    // to pass as; anything else beside the container still must.
    void geckoInsetContainerPage_data()
    {
        QTest::addColumn<QRect>("extra");
        QTest::addColumn<QString>("reason");
        QTest::newRow("header and container") << QRect() << "none";
        QTest::newRow("a wide panel beside them") << QRect(0, 1200, 1000, 300) << "ambiguous";
        QTest::newRow("a small box without a click action beside them") << QRect(960, 1200, 32, 32) << "ambiguous";
    }
    void geckoInsetContainerPage()
    {
        QFETCH(QRect, extra);
        QFETCH(QString, reason);
        geckoPage();
        QStringList bodyChildren{QStringLiteral("/header"), QStringLiteral("/content")};
        if (extra.isValid())
            bodyChildren.append(QStringLiteral("/extra"));
        app().edit(QStringLiteral("/doc"), [](ScriptedNode& n) { n.children = {QStringLiteral("/body")}; });
        app().setNode(QStringLiteral("/body"), element(85, QStringLiteral("body"), QRect(0, 80, 1000, 2460), bodyChildren));
        app().setNode(QStringLiteral("/header"), element(85, QStringLiteral("div"), QRect(0, 80, 1000, 60)));
        app().setNode(QStringLiteral("/content"), element(85, QStringLiteral("div"), QRect(0, 140, 1000, 2400),
                                                           {QStringLiteral("/inner")}));
        app().setNode(QStringLiteral("/inner"), element(85, QStringLiteral("div"), QRect(0, 140, 1000, 2400)));
        if (extra.isValid())
            app().setNode(QStringLiteral("/extra"), element(85, QStringLiteral("div"), extra));
        setParent(QStringLiteral("/body"), QStringLiteral("/doc"));
        for (const QString& child : std::as_const(bodyChildren))
            setParent(child, QStringLiteral("/body"));
        setParent(QStringLiteral("/inner"), QStringLiteral("/content"));

        Issued issued;
        QCOMPARE(reasonOf([&] { issued = probed(window(QSize(1000, 700), 1.0)); }), reason);
        if (reason != QLatin1String("none"))
            return;
        QVERIFY(issued.gecko);
        QVERIFY(issued.target.insetContent);
        QVERIFY(issued.insetContainer);
        QCOMPARE(issued.anchorRef.path, QStringLiteral("/body"));
        QCOMPARE(issued.scrollingRef.path, QStringLiteral("/content"));
        QCOMPARE(issued.innerRef.path, QStringLiteral("/inner"));
        QCOMPARE(issued.controls.size(), 1);
        QCOMPARE(issued.controls.first().ref.path, QStringLiteral("/header"));
        QCOMPARE(issued.controls.first().rect, QRectF(0, 0, 1000, 60));
    }

    void rangeValueSettles_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<double>("requested");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<double>("settled");
        QTest::newRow("takes the value") << "takes" << 500.0 << "none" << 500.0;
        QTest::newRow("stops short, right side") << "short" << 500.0 << "none" << 420.0;
        QTest::newRow("keeps moving") << "drifts" << 500.0 << "unchanged" << 0.0;
        QTest::newRow("stays put") << "ignores" << 500.0 << "unchanged" << 0.0;
        QTest::newRow("beyond maximum") << "takes" << 3000.0 << "range" << 0.0;
    }
    void rangeValueSettles()
    {
        QFETCH(QString, behaviour);
        QFETCH(double, requested);
        QFETCH(QString, reason);
        QFETCH(double, settled);
        rangeWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        const Issued issued = probed(window());
        ScriptedAccessible* tree = &app();
        auto moved = std::make_shared<std::atomic_bool>(false);
        auto reads = std::make_shared<std::atomic_int>(0);
        // What the application makes of the value once it was set.
        tree->setHook([tree, behaviour, moved, reads](const QDBusMessage& m) {
            if (m.path() != QLatin1String("/bar"))
                return;
            if (m.member() == QLatin1String("Set"))
                moved->store(true);
            if (!moved->load() || behaviour == QLatin1String("takes") || m.member() != QLatin1String("Get")
                || m.arguments().value(1).toString() != QLatin1String("CurrentValue"))
                return;
            const int n = ++*reads;
            tree->edit(QStringLiteral("/bar"), [&](ScriptedNode& node) {
                const double value = behaviour == QLatin1String("short") ? 420.0
                    : behaviour == QLatin1String("drifts")               ? 100.0 + n
                                                                         : 0.0;
                node.properties.insert(valueKey + QStringLiteral("CurrentValue"), value);
            });
        });
        const Result result =
            scrolljob::execute(cancel, WindowCandidate(), issued, true, requested, std::make_shared<QMutex>(), -1);
        if (reason == QLatin1String("none")) {
            QCOMPARE(result.status, ScrollStatus::Success);
            QCOMPARE(result.current, settled);
            QCOMPARE(result.maximum, 2720.0);
        } else {
            QCOMPARE(result.status, ScrollStatus::Failed);
            ScrollStatus status;
            QString message;
            scrolljob::describeStop(reason, false, &status, &message);
            QCOMPARE(result.error, message);
        }
    }

    void stopReasonsBecomeStatusAndMessage_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("probe");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("content changed") << "content_changed" << false << 4 << "Der Webseiteninhalt hat sich während der Aufnahme verändert.";
        QTest::newRow("cancelled") << "cancelled" << true << 2 << "Scrollaufnahme abgebrochen.";
        QTest::newRow("geometry in a probe") << "geometry" << true << 1 << "Der scrollbare Bereich hat sich geändert.";
        QTest::newRow("identity") << "identity" << false << 3 << "Der scrollbare Bereich hat sich geändert.";
        QTest::newRow("restore") << "restore" << false << 3 << "Die ursprüngliche Browserposition konnte nicht wiederhergestellt werden.";
        QTest::newRow("unchanged") << "unchanged" << false << 3 << "Die Anwendung hat die Scrollposition nicht übernommen.";
        QTest::newRow("unproven") << "unproven_motion" << false << 3 << "Die Bewegung des Webseiteninhalts konnte nicht sicher gemessen werden.";
        QTest::newRow("timeout") << "timeout" << true << 1 << "Die Bedienungshilfe-Abfrage hat zu lange gedauert.";
        QTest::newRow("ambiguous") << "ambiguous" << true << 1 << "Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.";
        QTest::newRow("limit") << "limit" << false << 3 << "Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.";
    }
    void stopReasonsBecomeStatusAndMessage()
    {
        QFETCH(QString, reason);
        QFETCH(bool, probe);
        QFETCH(int, status);
        QFETCH(QString, message);
        ScrollStatus got;
        QString text;
        scrolljob::describeStop(reason, probe, &got, &text);
        QCOMPARE(int(got), status);
        QCOMPARE(text, message);
    }

    // A Chromium page from its middle: prepared to the top, preloaded to
    // its end, rewound, stepped to its end and restored, every position
    // proven by the anchor.
    void chromiumPageSteps()
    {
        auto scroll = chromiumPage(300, 1500);
        Issued issued = probed(window(QSize(800, 700)));
        auto job = worker();
        const auto run = [&](BrowserScrollCommand command) { return step(*job, issued, command); };
        Result r = run(BrowserScrollCommand::Prepare);
        QCOMPARE(scroll->load(), 0);
        QCOMPARE(r.current, 0.0);
        QVERIFY(issued.state->provenMotion);
        QJsonObject line = lastMotion();
        QCOMPARE(line.value("phase").toString(), QStringLiteral("prepare"));
        QCOMPARE(line.value("code").toString(), QStringLiteral("ready"));
        QCOMPARE(line.value("before_y").toDouble(), -220.0);
        QCOMPARE(line.value("after_y").toDouble(), 80.0);
        QCOMPARE(line.value("primary_dy").toDouble(), -300.0);
        QCOMPARE(line.value("witness_present").toBool(), false);
        QCOMPARE(QJsonDocument::fromJson(motionLines.constLast()).object().keys(),
                 (QStringList{"after_y", "before_y", "code", "elapsed_ms", "end", "event", "phase", "primary_dy",
                              "proven_motion", "witness_present"}));

        // Preload: 0.6 × 600 per step until the end, seen by "scrollDown".
        QList<double> preload;
        for (int i = 0; i < 5 && !r.end; ++i) {
            r = run(BrowserScrollCommand::Preload);
            preload.append(r.current);
        }
        QCOMPARE(preload, (QList<double>{360, 720, 900, 900}));
        QVERIFY(r.end);
        QCOMPARE(issued.state->preloadReach, 900.0);

        r = run(BrowserScrollCommand::Rewind);
        QCOMPARE(scroll->load(), 0);

        // Next on Chromium: min(300, 0.35 × h) first, then 0.3 × h, 0.35 × h…
        QList<double> next;
        for (int i = 0; i < 8 && !r.end; ++i) {
            r = run(BrowserScrollCommand::Next);
            next.append(r.current);
        }
        QCOMPARE(next, (QList<double>{210, 390, 600, 780, 900, 900}));
        QVERIFY(r.end);
        QCOMPARE(lastMotion().value("end").toBool(), true);

        r = run(BrowserScrollCommand::Restore);
        QCOMPARE(scroll->load(), 300);
        QCOMPARE(r.current, 300.0);
        QVERIFY(!issued.state->prepared);
    }

    // Edge cases of page commands on a Chromium page.
    void chromiumRefusals()
    {
        chromiumPage(0, 1500);
        Issued issued = probed(window(QSize(800, 700)));
        auto job = worker();
        Result result;
        QCOMPARE(reasonOf([&] { job->browser(issued, BrowserScrollCommand::Next, result); }), QStringLiteral("identity"));
        QCOMPARE(reasonOf([&] { job->browser(issued, BrowserScrollCommand::Rewind, result); }), QStringLiteral("identity"));
        QCOMPARE(lastMotion().value("code").toString(), QStringLiteral("identity"));
        // Started at the top: Prepare sees no motion.
        job->browser(issued, BrowserScrollCommand::Prepare, result);
        QVERIFY(!issued.state->provenMotion);
        QCOMPARE(reasonOf([&] { job->browser(issued, BrowserScrollCommand::Prepare, result); }), QStringLiteral("identity"));
        // ScrollToPoint ignored: the page never moves, nothing was proven.
        app().setHook({});
        QCOMPARE(reasonOf([&] { job->browser(issued, BrowserScrollCommand::Next, result); }),
                 QStringLiteral("unproven_motion"));
        // Restore without a move reports where it stands.
        job->browser(issued, BrowserScrollCommand::Restore, result);
        QCOMPARE(result.current, 0.0);
    }

    // A Gecko page with a "main" element: the same round trip with the
    // content element measured; positions in device pixels.
    void geckoPageSteps_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<double>>("positions");
        // 0.6 and 0.47 of the 580 px the header leaves of the 620 px view
        // in turn, placed on whole device pixels, up to the page's end.
        QTest::newRow("scale 1") << 1.0 << QList<double>{348, 621, 969, 1242, 1590, 1780, 1780};
        QTest::newRow("scale 2") << 2.0 << QList<double>{348, 621, 969, 1242, 1590, 1780, 1780};
    }
    void geckoPageSteps()
    {
        QFETCH(double, scale);
        QFETCH(QList<double>, positions);
        auto scroll = geckoPage(200, 2400, scale);
        Issued issued = probed(window(QSize(1000, 700), scale));
        auto job = worker();
        const auto run = [&](BrowserScrollCommand command) { return step(*job, issued, command); };
        Result r = run(BrowserScrollCommand::Prepare);
        QCOMPARE(scroll->load(), 0);
        QVERIFY(issued.state->provenMotion);
        QCOMPARE(lastMotion().value("witness_present").toBool(), true);
        // The header was moved for once and stayed put.
        QCOMPARE(issued.state->provenControls.size(), 1);
        QCOMPARE(issued.state->provenControls.constFirst().rect, QRectF(0, 80, 990, 40));
        QList<double> next;
        for (int i = 0; i < 10 && !r.end; ++i) {
            r = run(BrowserScrollCommand::Next);
            next.append(r.current / scale);
        }
        QCOMPARE(next, positions);
        QVERIFY(r.end);
        r = run(BrowserScrollCommand::Restore);
        QCOMPARE(scroll->load(), 200);
        QVERIFY(!issued.state->prepared);
    }

    // Firefox undoes point placements after a top-edge command that moved
    // the page: the page goes to the top by a point placement, so the steps
    // after Prepare and after Rewind move it.
    void geckoStepsAfterRewind()
    {
        auto scroll = geckoPage(200, 2400, 1.0, true);
        Issued issued = probed(window(QSize(1000, 700)));
        auto job = worker();
        const auto run = [&](BrowserScrollCommand command) { return step(*job, issued, command); };
        QCOMPARE(run(BrowserScrollCommand::Prepare).error, QStringLiteral("none"));
        QCOMPARE(scroll->load(), 0);
        Result r;
        for (int i = 0; i < 10 && !r.end; ++i) {
            r = run(BrowserScrollCommand::Preload);
            QCOMPARE(r.error, QStringLiteral("none"));
        }
        QVERIFY(r.end);
        QCOMPARE(scroll->load(), 1780);
        QCOMPARE(run(BrowserScrollCommand::Rewind).error, QStringLiteral("none"));
        QCOMPARE(scroll->load(), 0);
        r = run(BrowserScrollCommand::Preload);
        QCOMPARE(r.error, QStringLiteral("none"));
        QCOMPARE(r.current, 348.0);
        QCOMPARE(scroll->load(), 348);
        QCOMPARE(run(BrowserScrollCommand::Rewind).error, QStringLiteral("none"));
        r = run(BrowserScrollCommand::Next);
        QCOMPARE(r.error, QStringLiteral("none"));
        QVERIFY(r.current > 0);
        QCOMPARE(double(scroll->load()), r.current);
        QCOMPARE(run(BrowserScrollCommand::Restore).error, QStringLiteral("none"));
        QCOMPARE(scroll->load(), 200);
    }

    // A page whose scrolling element keeps a 3 px drift against the content
    // element settles, but not into the issued layout.
    void geckoDriftIsContentChange()
    {
        geckoPage(0);
        Issued issued = probed(window(QSize(1000, 700)));
        app().edit(QStringLiteral("/s1"), [](ScriptedNode& n) { n.rect.translate(0, 3); });
        auto job = worker();
        int readings = 0;
        app().setHook([&readings](const QDBusMessage& m) {
            if (m.member() == QLatin1String("GetExtents") && m.path() == QLatin1String("/main"))
                ++readings;
        });
        QCOMPARE(reasonOf([&] { job->settledGecko(issued, nullptr, false); }), QStringLiteral("content_changed"));
        QCOMPARE(readings, 4);
    }

    // A browser too busy to apply a command at once shows each move some
    // readings after its command. Its page is stepped as one that answers
    // at once: a move is waited for, and a command that may rightly leave
    // the page where it is (at its end, at its top) is given three times
    // the longest a move was seen to be still awaited.
    void lateAnswersAreWaitedFor_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("readings");
        QTest::newRow("gecko page, moves 5 readings late") << "gecko" << 5;
        QTest::newRow("gecko page, moves 8 readings late") << "gecko" << 8;
        QTest::newRow("article below the site's bar, 5 readings late") << "article" << 5;
        QTest::newRow("sticky header and footer, 5 readings late") << "sticky" << 5;
        QTest::newRow("chromium page, 5 readings late") << "chromium" << 5;
    }
    void lateAnswersAreWaitedFor()
    {
        QFETCH(QString, page);
        QFETCH(int, readings);
        const bool chromium = page == QLatin1String("chromium");
        const QSize size(chromium ? 800 : 1000, 700);
        const auto open = [&] {
            return page == QLatin1String("gecko") ? geckoPage(200, 2400)
                : chromium                         ? chromiumPage(300, 1500)
                                                   : geckoSitePage(page, 300);
        };
        std::shared_ptr<std::atomic_int> scroll = open();
        Issued quick = probed(window(size));
        const QStringList expected = roundTrip(quick, *scroll);
        QVERIFY2(expected.filter(QRegularExpression(QStringLiteral("^[a-z]+ [0-9]+( end)?$"))).size()
                     == expected.size() - 1,
                 qPrintable(expected.join(QStringLiteral(", "))));
        QCOMPARE(quick.state->slowestAnswerMs, 0);

        scroll = open();
        Issued late = probed(window(size));
        answerLate(chromium ? QStringLiteral("/anchor") : QStringLiteral("/main"), readings);
        QCOMPARE(roundTrip(late, *scroll), expected);
        // A move was still awaited at the reading before the one it took
        // effect at, readings 100 ms apart.
        QCOMPARE(late.state->slowestAnswerMs, (readings - 2) * scrolljob::readingPauseMs);
    }

    // How long a settle gives the page to leave the place it settled at
    // after a command that does not move it: as long as three readings
    // take while the browser answered at once, three times its longest
    // answer otherwise, but not more than a move it must make is given;
    // no time without a command.
    void answerWaits_data()
    {
        QTest::addColumn<bool>("gecko");
        QTest::addColumn<bool>("commanded");
        QTest::addColumn<int>("slowest");
        QTest::addColumn<bool>("mustMove");
        QTest::addColumn<int>("readings");
        QTest::newRow("gecko, answered at once so far") << true << true << 0 << false << 4;
        QTest::newRow("gecko, answers seen 400 ms late") << true << true << 400 << false << 13;
        QTest::newRow("gecko, answers seen a second late") << true << true << 1000 << false << 21;
        QTest::newRow("gecko, a move it must make") << true << true << 0 << true << 21;
        QTest::newRow("gecko, no command since it settled") << true << false << 1000 << true << 4;
        QTest::newRow("chromium, answered at once so far") << false << true << 0 << false << 4;
        QTest::newRow("chromium, answers seen 400 ms late") << false << true << 400 << false << 13;
        QTest::newRow("chromium, a move it must make") << false << true << 0 << true << 21;
    }
    void answerWaits()
    {
        QFETCH(bool, gecko);
        QFETCH(bool, commanded);
        QFETCH(int, slowest);
        QFETCH(bool, mustMove);
        QFETCH(int, readings);
        if (gecko)
            geckoPage(0);
        else
            chromiumPage(0);
        Issued issued = probed(window(QSize(gecko ? 1000 : 800, 700)));
        issued.state->slowestAnswerMs = slowest;
        const QString content = gecko ? QStringLiteral("/main") : QStringLiteral("/anchor");
        auto job = worker();
        const auto settle = [&](ScrollWorker::Answer answer) {
            return gecko ? job->settledGecko(issued, nullptr, false, answer)
                         : job->settledAnchor(issued, std::nullopt, answer);
        };
        const QRectF before = settle(ScrollWorker::Answer::MayStay);
        // The page stays where it is whatever it is asked.
        auto count = std::make_shared<std::atomic_int>(0);
        app().setHook([count, content](const QDBusMessage& m) {
            if (m.member() == QLatin1String("GetExtents") && m.path() == content)
                ++*count;
        });
        if (commanded)
            job->scrollPoint(Ref{name(), content}, before.topLeft() + QPointF(0, 100));
        QCOMPARE(settle(mustMove ? ScrollWorker::Answer::MustMove : ScrollWorker::Answer::MayStay), before);
        QCOMPARE(count->load(), readings);
    }

    // A job that stops before its command took effect leaves the command
    // to the next job: the restore after it waits for the late move and
    // then puts the page back where it was.
    void restoreAwaitsWhatAStoppedJobSent_data()
    {
        QTest::addColumn<bool>("gecko");
        QTest::newRow("gecko") << true;
        QTest::newRow("chromium") << false;
    }
    void restoreAwaitsWhatAStoppedJobSent()
    {
        QFETCH(bool, gecko);
        const int start = gecko ? 200 : 300;
        auto scroll = gecko ? geckoPage(start) : chromiumPage(start);
        Issued issued = probed(window(QSize(gecko ? 1000 : 800, 700)));
        QCOMPARE(step(*worker(), issued, BrowserScrollCommand::Prepare).error, QStringLiteral("none"));
        const QString content = gecko ? QStringLiteral("/main") : QStringLiteral("/anchor");
        answerLate(content, 8);
        // The reading after the step's command goes unanswered.
        auto armed = std::make_shared<std::atomic_bool>(false);
        app().setDrop([armed, content](const QDBusMessage& m) {
            if (m.member() == QLatin1String("ScrollToPoint"))
                armed->store(true);
            return m.member() == QLatin1String("GetExtents") && m.path() == content && armed->exchange(false);
        });
        auto next = worker();
        next->callBoundMs = glimmora::scrolljob::callTimeoutMs;
        QCOMPARE(step(*next, issued, BrowserScrollCommand::Next).error, QStringLiteral("dbus"));
        app().setDrop({});
        QCOMPARE(scroll->load(), 0);

        auto restore = worker();
        QCOMPARE(step(*restore, issued, BrowserScrollCommand::Restore).error, QStringLiteral("none"));
        // Nothing the restore sent is still to come either.
        for (int i = 0; i < 8; ++i)
            restore->anchorRect(issued);
        QCOMPARE(scroll->load(), start);
        QVERIFY(!issued.state->awaitingAnswer);
    }

    // A loaded browser's busy main thread can keep a call unanswered for
    // most of a second; the job waits for the answer within its own bound.
    void lateCallIsWaitedFor_data()
    {
        QTest::addColumn<bool>("gecko");
        QTest::newRow("gecko") << true;
        QTest::newRow("chromium") << false;
    }
    void lateCallIsWaitedFor()
    {
        QFETCH(bool, gecko);
        auto scroll = gecko ? geckoPage(200) : chromiumPage(300);
        Issued issued = probed(window(QSize(gecko ? 1000 : 800, 700)));
        const std::function<void(const QDBusMessage&)> page = app().currentHook();
        auto held = std::make_shared<std::atomic_bool>(false);
        app().setHook([page, held](const QDBusMessage& m) {
            if (m.member() == QLatin1String("ScrollToPoint") && !held->exchange(true))
                QThread::msleep(900);
            page(m);
        });
        auto job = worker();
        job->callBoundMs = glimmora::scrolljob::callTimeoutMs;
        QCOMPARE(step(*job, issued, BrowserScrollCommand::Prepare).error, QStringLiteral("none"));
        QVERIFY(held->load());
        QCOMPARE(scroll->load(), 0);
    }

    // Restore at scale 2 tries five places, 0, +1, −1, +2, −2 device pixels.
    void geckoRestoreTries()
    {
        auto scroll = geckoPage(200, 2400, 2.0);
        Issued issued = probed(window(QSize(1000, 700), 2.0));
        auto job = worker();
        Result result;
        job->browser(issued, BrowserScrollCommand::Prepare, result);
        issued.state->savedAnchor += QPointF(0, 7); // the page can never get back there
        QList<int> tried;
        app().setHook([&tried](const QDBusMessage& m) {
            if (m.member() == QLatin1String("ScrollToPoint"))
                tried.append(m.arguments().at(2).toInt());
        });
        QCOMPARE(reasonOf([&] { job->browser(issued, BrowserScrollCommand::Restore, result); }), QStringLiteral("restore"));
        QCOMPARE(tried, (QList<int>{-240, -239, -241, -238, -242}));
        Q_UNUSED(scroll)
    }

    // A restore whose first call a loaded browser leaves unanswered within
    // the call's time-out starts over and puts the page back; one that
    // gets no answer on any of its three tries gives up with the page
    // where it stands, and the service answers for it.
    void restoreAsksAgainAfterAnUnansweredCall_data()
    {
        QTest::addColumn<bool>("gecko");
        QTest::addColumn<int>("unanswered");
        QTest::addColumn<QString>("reason");
        QTest::newRow("gecko, one try unanswered") << true << 1 << QStringLiteral("none");
        QTest::newRow("chromium, two tries unanswered") << false << 2 << QStringLiteral("none");
        QTest::newRow("gecko, every try unanswered") << true << 3 << QStringLiteral("dbus");
    }
    void restoreAsksAgainAfterAnUnansweredCall()
    {
        QFETCH(bool, gecko);
        QFETCH(int, unanswered);
        QFETCH(QString, reason);
        const int start = gecko ? 200 : 300;
        auto scroll = gecko ? geckoPage(start) : chromiumPage(start);
        Issued issued = probed(window(QSize(gecko ? 1000 : 800, 700)));
        auto job = worker();
        QCOMPARE(step(*job, issued, BrowserScrollCommand::Prepare).error, QStringLiteral("none"));
        // What is left unanswered waits out the program's own bound.
        job->callBoundMs = glimmora::scrolljob::callTimeoutMs;
        QCOMPARE(step(*job, issued, BrowserScrollCommand::Next).error, QStringLiteral("none"));
        QVERIFY(scroll->load() > 0);

        // The first call of each try is left unanswered.
        auto dropped = std::make_shared<std::atomic_int>(0);
        auto armed = std::make_shared<std::atomic_bool>(true);
        app().setDrop([dropped, armed, unanswered](const QDBusMessage&) {
            return armed->exchange(false) && dropped->fetch_add(1) < unanswered;
        });
        motionLines.clear();
        clockMs = 0;
        Result result;
        const QString stopped = reasonOf([&] {
            // Armed again whenever a try has reported its line.
            job->motionLine = [&, armed](const QByteArray& line) {
                motionLines.append(line);
                armed->store(true);
            };
            job->browser(issued, BrowserScrollCommand::Restore, result);
        });
        app().setDrop({});
        QCOMPARE(stopped, reason);
        QCOMPARE(motionLines.size(), std::min(unanswered, 2) + 1);
        for (qsizetype i = 0; i < motionLines.size(); ++i) {
            const QJsonObject line = QJsonDocument::fromJson(motionLines.at(i)).object();
            QCOMPARE(line.value("phase").toString(), QStringLiteral("restore"));
            QCOMPARE(line.value("code").toString(),
                     i < unanswered ? QStringLiteral("dbus") : QStringLiteral("ready"));
        }
        if (reason == QLatin1String("none")) {
            QCOMPARE(scroll->load(), start);
            QVERIFY(!issued.state->prepared);
        } else {
            QVERIFY(scroll->load() != start);
            QVERIFY(issued.state->prepared);
        }
    }

    // The Gecko capture viewport loses the scroll bar's strip only when the
    // content leaves at least 9 px and the document is wide enough.
    void geckoViewport_data()
    {
        QTest::addColumn<int>("documentWidth");
        QTest::addColumn<int>("contentWidth");
        QTest::addColumn<int>("viewportWidth");
        QTest::newRow("8 px strip") << 1000 << 992 << 1000;
        QTest::newRow("9 px strip") << 1000 << 991 << 992;
        QTest::newRow("71 px document") << 71 << 40 << 71;
        QTest::newRow("72 px document") << 72 << 40 << 64;
    }
    void geckoViewport()
    {
        QFETCH(int, documentWidth);
        QFETCH(int, contentWidth);
        QFETCH(int, viewportWidth);
        geckoPage(0);
        Issued issued = probed(window(QSize(1000, 700)));
        issued.areaRect.setWidth(documentWidth);
        app().edit(QStringLiteral("/main"), [&](ScriptedNode& n) { n.rect.setWidth(contentWidth); });
        app().edit(QStringLiteral("/header"), [&](ScriptedNode& n) { n.rect.setWidth(contentWidth); });
        auto job = worker();
        QCOMPARE(job->geckoCaptureViewport(issued).width(), double(viewportWidth));
    }

    // The content viewport of other browsers: the free strip on the right
    // scales with the window, and full-width children must cover it all.
    void browserViewport_data()
    {
        QTest::addColumn<int>("strip");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("width");
        QTest::newRow("33 px at scale 1") << 33 << 1.0 << 1 << 800;
        QTest::newRow("33 px at scale 2") << 33 << 2.0 << 1 << 767;
        QTest::newRow("children 1 px apart") << 16 << 1.0 << 1 << 784;
        QTest::newRow("children 2 px apart") << 16 << 1.0 << 2 << 800;
    }
    void browserViewport()
    {
        QFETCH(int, strip);
        QFETCH(double, scale);
        QFETCH(int, gap);
        QFETCH(int, width);
        chromiumPage();
        app().edit(QStringLiteral("/doc"), [](ScriptedNode& n) { n.rect = QRect(0, 0, 800, 1000); n.children = {"/p1", "/p2"}; });
        app().edit(QStringLiteral("/p1"), [&](ScriptedNode& n) { n.rect = QRect(0, 0, 800 - strip, 500); });
        app().edit(QStringLiteral("/p2"), [&](ScriptedNode& n) { n.rect = QRect(0, 500 + gap, 800 - strip, 500 - gap); });
        auto job = worker();
        QList<Ref> controls;
        const QRectF viewport = job->browserContentViewport(Ref{name(), "/doc"}, QRectF(0, 0, 800, 1000), scale, &controls);
        QCOMPARE(viewport.width(), double(width));
        QCOMPARE(controls.size(), width == 800 ? 0 : 2);
    }

    void geckoControlShapes_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("mainLayout");
        QTest::addColumn<bool>("control");
        QTest::newRow("64 px clickable div") << "div" << QRect(10, 100, 64, 64) << false << true;
        QTest::newRow("65 px clickable div") << "div" << QRect(10, 100, 65, 64) << false << false;
        QTest::newRow("header, a third high, half wide") << "header" << QRect(0, 0, 600, 300) << true << true;
        QTest::newRow("header below the top") << "header" << QRect(0, 5, 600, 300) << true << false;
        QTest::newRow("narrow footer") << "footer" << QRect(0, 800, 599, 100) << true << false;
        QTest::newRow("aside on the right") << "aside" << QRect(900, 100, 250, 300) << true << true;
        QTest::newRow("aside in the middle") << "aside" << QRect(500, 100, 250, 300) << true << false;
        QTest::newRow("tiny in a main layout") << "div" << QRect(10, 100, 7, 7) << true << false;
    }
    void geckoControlShapes()
    {
        QFETCH(QString, tag);
        QFETCH(QRect, rect);
        QFETCH(bool, mainLayout);
        QFETCH(bool, control);
        ScriptedNode n = element(85, tag, rect);
        setActions(n, {QStringLiteral("click")});
        app().setNode(QStringLiteral("/c"), n);
        auto job = worker();
        QCOMPARE(job->geckoControl(Ref{name(), "/c"}, QRectF(rect), QRectF(0, 0, 1200, 900), mainLayout), control);
    }

    // A layout holds at most the first eight items.
    void layoutHoldsEightItems()
    {
        chromiumPage();
        QStringList kids;
        for (int i = 0; i < 12; ++i) {
            kids.append(QStringLiteral("/k%1").arg(i));
            app().setNode(kids.constLast(), node(85, QRect(0, i * 10, 100, 10)));
        }
        app().edit(QStringLiteral("/doc"), [&](ScriptedNode& n) { n.children = kids; });
        Issued issued;
        issued.areaRef = Ref{name(), "/doc"};
        auto job = worker();
        const ContentLayout layout = job->contentLayout(issued, QSizeF(100, 120));
        QCOMPARE(layout.items.size(), 8);
        QCOMPARE(layout.itemSizes.constLast(), QSizeF(100, 10));
    }

    // Refusals are answered at once, in the order of the checks.
    void serviceRefusals()
    {
        rangeWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        ScrollAccessibilityService service;
        QSignalSpy probedSpy(&service, &ScrollAccessibilityService::probed);
        QSignalSpy positionedSpy(&service, &ScrollAccessibilityService::positioned);
        QSignalSpy browserSpy(&service, &ScrollAccessibilityService::browserPositioned);

        WindowCandidate bad = window();
        for (const qint64 pid : {qint64(0), qint64(-4)}) {
            bad.pid = pid;
            service.probe(QStringLiteral("p"), bad);
        }
        bad = window();
        bad.clientGeometry.setHeight(0);
        service.probe(QStringLiteral("p"), bad);
        QCOMPARE(probedSpy.size(), 3);
        for (const QList<QVariant>& answer : std::as_const(probedSpy)) {
            QCOMPARE(answer.at(2).value<ScrollStatus>(), ScrollStatus::Unavailable);
            QCOMPARE(answer.at(3).toString(), QStringLiteral("Das Fenster besitzt keine eindeutige Prozess- und Clientgeometrie."));
        }
        probedSpy.clear();

        // Nothing issued yet.
        ScrollTarget unknown;
        unknown.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        service.setPosition(QStringLiteral("s"), unknown, 1);
        QCOMPARE(positionedSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiger Scrollauftrag."));

        service.probe(QStringLiteral("p1"), window());
        // Busy: every operation refused, the probe goes on.
        service.probe(QStringLiteral("p2"), window());
        service.setPosition(QStringLiteral("s"), unknown, 1);
        service.browserCommand(QStringLiteral("b"), unknown, BrowserScrollCommand::Next);
        QCOMPARE(probedSpy.size(), 1);
        QCOMPARE(probedSpy.first().at(0).toString(), QStringLiteral("p2"));
        QCOMPARE(probedSpy.takeFirst().at(3).toString(), QStringLiteral("Eine Scrollabfrage läuft bereits."));
        QCOMPARE(positionedSpy.takeFirst().at(4).toString(), QStringLiteral("Eine Scrollabfrage läuft bereits."));
        QCOMPARE(browserSpy.takeFirst().at(4).toString(), QStringLiteral("Eine Scrollabfrage läuft bereits."));
        QVERIFY(probedSpy.wait(8000));
        QCOMPARE(probedSpy.first().at(0).toString(), QStringLiteral("p1"));
        QCOMPARE(probedSpy.first().at(2).value<ScrollStatus>(), ScrollStatus::Success);
        const ScrollTarget target = probedSpy.first().at(1).value<ScrollTarget>();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(target.id).hasMatch());

        for (const double value : {qQNaN(), qInf()}) {
            service.setPosition(QStringLiteral("s"), target, value);
            QCOMPARE(positionedSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiger Scrollauftrag."));
        }
        ScrollTarget otherWindow = target;
        otherWindow.windowId = QStringLiteral("{other}");
        service.setPosition(QStringLiteral("s"), otherWindow, 1);
        QCOMPARE(positionedSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiges Scrollfenster."));
        service.browserCommand(QStringLiteral("b"), target, BrowserScrollCommand::Next);
        QCOMPARE(browserSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiger Browser-Scrollauftrag."));
        service.browserCommand(QStringLiteral("b"), target, BrowserScrollCommand(5));
        QCOMPARE(browserSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiger Browser-Scrollauftrag."));

        // A move that the job refuses: outside the range.
        service.setPosition(QStringLiteral("s2"), target, 5000);
        QVERIFY(positionedSpy.wait(8000));
        QCOMPARE(positionedSpy.first().at(3).value<ScrollStatus>(), ScrollStatus::Failed);
        positionedSpy.clear();
        service.setPosition(QStringLiteral("s3"), target, 800);
        QVERIFY(positionedSpy.wait(8000));
        QCOMPARE(positionedSpy.first().at(1).toDouble(), 800.0);
        QCOMPARE(positionedSpy.first().at(3).value<ScrollStatus>(), ScrollStatus::Success);
    }

    // A cancel answers for the job once; the job's late result is dropped,
    // and the next job waits for the abandoned one to let go.
    void serviceCancel_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("probe") << 0;
        QTest::newRow("set position") << 1;
        QTest::newRow("browser command") << 2;
    }
    void serviceCancel()
    {
        QFETCH(int, kind);
        if (kind == 2)
            chromiumPage();
        else
            rangeWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        ScrollAccessibilityService service;
        QSignalSpy probedSpy(&service, &ScrollAccessibilityService::probed);
        QSignalSpy positionedSpy(&service, &ScrollAccessibilityService::positioned);
        QSignalSpy browserSpy(&service, &ScrollAccessibilityService::browserPositioned);
        const WindowCandidate w = kind == 2 ? window(QSize(800, 700)) : window();
        ScrollTarget target;
        if (kind > 0) {
            service.probe(QStringLiteral("first"), w);
            QVERIFY(probedSpy.wait(8000));
            target = probedSpy.takeFirst().at(1).value<ScrollTarget>();
            QVERIFY(!target.id.isEmpty());
        }

        // Each call of the job now takes a while, so the cancel finds it
        // running; the calls after it are noted.
        std::atomic_bool slow{true};
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> lastCallOfFirst{0};
        std::atomic<qint64> firstCallOfSecond{0};
        std::atomic_bool second{false};
        ScriptedAccessible* tree = &app();
        const auto previous = kind == 2;
        Q_UNUSED(previous)
        tree->setHook([&](const QDBusMessage&) {
            if (second.load()) {
                qint64 zero = 0;
                firstCallOfSecond.compare_exchange_strong(zero, clock.elapsed());
                return;
            }
            if (slow.load())
                QThread::msleep(60);
            lastCallOfFirst.store(clock.elapsed());
        });
        const QString id = QStringLiteral("job");
        if (kind == 0)
            service.probe(id, w);
        else if (kind == 1)
            service.setPosition(id, target, 300);
        else
            service.browserCommand(id, target, BrowserScrollCommand::Prepare);
        QTest::qWait(150);
        service.cancel(QStringLiteral("another"));
        QCOMPARE(probedSpy.size() + positionedSpy.size() + browserSpy.size(), 0);
        service.cancel(id);
        QSignalSpy& spy = kind == 0 ? probedSpy : kind == 1 ? positionedSpy : browserSpy;
        QCOMPARE(spy.size(), 1);
        const QList<QVariant> answer = spy.takeFirst();
        QCOMPARE(answer.at(0).toString(), id);
        const int statusIndex = kind == 0 ? 2 : 3;
        QCOMPARE(answer.at(statusIndex).value<ScrollStatus>(), ScrollStatus::Cancelled);
        QCOMPARE(answer.constLast().toString(),
                 kind == 0 ? QStringLiteral("Scrollabfrage abgebrochen.") : QStringLiteral("Scrollaufnahme abgebrochen."));

        // Idle again at once: a new probe is accepted while the cancelled
        // job still runs, and its calls start only after that job ended.
        second.store(true);
        service.probe(QStringLiteral("next"), w);
        QTRY_COMPARE_WITH_TIMEOUT(probedSpy.size(), 1, 10000);
        QCOMPARE(probedSpy.first().at(0).toString(), QStringLiteral("next"));
        QCOMPARE(probedSpy.first().at(2).value<ScrollStatus>(), ScrollStatus::Success);
        QVERIFY(firstCallOfSecond.load() >= lastCallOfFirst.load());
        QTest::qWait(200);
        QCOMPARE(positionedSpy.size() + browserSpy.size(), 0);
        tree->setHook({});
    }

    // The 33rd target drops the 32 before it; a restored page is forgotten.
    void serviceTargetTable()
    {
        chromiumPage(0);
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        ScrollAccessibilityService service;
        QSignalSpy probedSpy(&service, &ScrollAccessibilityService::probed);
        QSignalSpy browserSpy(&service, &ScrollAccessibilityService::browserPositioned);
        QList<ScrollTarget> targets;
        for (int i = 0; i < 33; ++i) {
            service.probe(QStringLiteral("p%1").arg(i), window(QSize(800, 700)));
            QVERIFY(probedSpy.wait(8000));
            targets.append(probedSpy.takeFirst().at(1).value<ScrollTarget>());
        }
        service.browserCommand(QStringLiteral("old"), targets.at(31), BrowserScrollCommand::Restore);
        QCOMPARE(browserSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiger Browser-Scrollauftrag."));
        service.browserCommand(QStringLiteral("r"), targets.at(32), BrowserScrollCommand::Restore);
        QVERIFY(browserSpy.wait(8000));
        QCOMPARE(browserSpy.takeFirst().at(3).value<ScrollStatus>(), ScrollStatus::Success);
        service.browserCommand(QStringLiteral("again"), targets.at(32), BrowserScrollCommand::Restore);
        QCOMPARE(browserSpy.takeFirst().at(4).toString(), QStringLiteral("Ungültiger Browser-Scrollauftrag."));
    }

    // A job that cannot reach the accessibility bus.
    void serviceWithoutBus_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no answer") << QString();
        QTest::newRow("not a local address") << QStringLiteral("tcp:host=example.org,port=4000");
    }
    void serviceWithoutBus()
    {
        QFETCH(QString, address);
        rangeWindow();
        FakeA11yService launcher(A11yScript{true, false, address});
        ScrollAccessibilityService service;
        QSignalSpy probedSpy(&service, &ScrollAccessibilityService::probed);
        service.probe(QStringLiteral("p"), window());
        QVERIFY(probedSpy.wait(8000));
        QCOMPARE(probedSpy.first().at(2).value<ScrollStatus>(), ScrollStatus::Unavailable);
        QCOMPARE(probedSpy.first().at(3).toString(),
                 QStringLiteral("Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit."));
    }

    // With the switch set, a stop names its reason and line.
    void diagnosticLine()
    {
        qputenv("GLIMMORA_SCROLL_DIAGNOSTICS", "1");
        const auto guard = qScopeGuard([] { qunsetenv("GLIMMORA_SCROLL_DIAGNOSTICS"); });
        rangeWindow();
        app().edit(QStringLiteral("/win"), [](ScriptedNode& n) { n.rect = QRect(0, 0, 10, 10); });
        QString reason;
        QByteArray line;
        {
            StderrCapture capture;
            reason = reasonOf([&] { probed(window()); });
            line = capture.all().trimmed().split('\n').constLast();
        }
        QCOMPARE(reason, QStringLiteral("ambiguous"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\{\"event\":\"scroll-diagnostic\",\"reason\":\"ambiguous\",\"line\":[1-9][0-9]*\\}$"))
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
                 line.constData());
    }
};

GLIMMORA_TEST_MAIN(ScrollAccessibilityTest)
#include "tst_scrollaccessibility.moc"
