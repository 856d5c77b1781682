// The window scan and the element reader's job on scripted trees: which
// nodes become regions, a Gecko browser's page and content area, and what
// survives when something moves while the tree is read.

#include "fakea11ybus.h"
#include "platform/linux/elementaccessibility_p.h"
#include "platform/linux/elementaccessibilityservice.h"
#include "scriptedatspi.h"
#include "support/testsession.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace glimmora;
using namespace glimmora::test;
using elementreader::Reader;

namespace {

using Regions = QList<CaptureRegionCandidate>;

// Children are only paths: each needs a setNode() of its own. State, interfaces and the extents
// answer keep the defaults of ScriptedNode, with which a node counts as showing.
ScriptedNode node(uint role, const QRect& rect, const QStringList& children = {})
{
    ScriptedNode n;
    n.role = role;
    n.rect = rect;
    n.children = children;
    return n;
}

// id (without the application's name), rectangle and kind of each region.
QStringList describe(const Regions& regions, const QString& application)
{
    QStringList lines;
    for (const CaptureRegionCandidate& region : regions) {
        QString id = region.id;
        // The bus name changes from run to run. Without it ":1.7/button" becomes "/button", and
        // the expected lines can be written down.
        id.replace(application, QString());
        const QRectF r = region.rect;
        lines.append(QStringLiteral("%1 %2 %3,%4 %5x%6").arg(region.kind).arg(id).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        // The reader leaves the pixel rectangle unset. If one turns up, this extra line makes the
        // comparison fail.
        if (region.pixelRect != QRect())
            lines.append(QStringLiteral("pixel rectangle set"));
    }
    return lines;
}

} // namespace

// Puts a scripted application and registry on the session bus and runs the reader on them. A test
// first builds a tree with plainWindow() or geckoWindow(), may then edit single nodes, and reads
// last. scan() drives a Reader directly. Tests that go through readRegions(),
// readBrowserSnapshots() or the service also need a FakeA11yService, which tells the job the bus
// address. Positions, order and ids are compared as text lines made by describe().
class ElementScanTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedDesktop> desktop;
    // Shared with the reader, which takes it as its cancel flag. init() makes a new one for each
    // test, and no test sets it.
    std::shared_ptr<std::atomic_bool> cancel;

    // Valid only between init() and cleanup(), as the desktop is gone outside them.
    ScriptedAccessible& app() { return *desktop->application.tree; }
    // The application's bus name, with which the region ids begin.
    QString name() const { return desktop->application.name(); }

    // All three geometries are the same, so no shadow or border shifts the result, and the pid is
    // the one the scripted desktop answers for. A test that needs an unusable window changes
    // single fields afterwards.
    WindowCandidate window(const QRectF& frame) const
    {
        WindowCandidate w;
        w.id = QStringLiteral("{6f0e3c1a-0000-4000-8000-000000000001}");
        w.frameGeometry = frame;
        w.clientGeometry = frame;
        w.bufferGeometry = frame;
        w.pid = desktop->pid();
        return w;
    }
    Regions scan(const WindowCandidate& w, bool browserOnly, bool* pending = nullptr)
    {
        // The budget is held still and one call may wait as long as the
        // whole budget: these tests are about the tree, and a busy machine
        // must not cut it short (one reply later than the cap a call gets
        // would abandon the scan).
        Reader reader(QDBusConnection::sessionBus(), cancel, [] { return qint64(0); });
        reader.callLimitMs = int(elementreader::budgetMs);
        const Regions regions = reader.scan(w, browserOnly);
        // Written only when the scan returns. If it throws Unavailable, the caller's value stays
        // as it was.
        if (pending)
            *pending = reader.documentPending;
        return regions;
    }

    // A plain application window at (100, 50) whose top-level accessible
    // reports window coordinates from (0, 0).
    void plainWindow()
    {
        desktop->setApplication(QStringLiteral("Qt"), {QStringLiteral("/win")});
        // Each child stands for one rule of the walk, and some have a child that would pass by
        // itself, to show whether the walk goes below them. With the window at (100, 50), the
        // button at (10, 10) must come out at (110, 60).
        app().setNode(QStringLiteral("/win"),
                      node(22, QRect(0, 0, 400, 300),
                           {QStringLiteral("/button"), QStringLiteral("/thin"), QStringLiteral("/full"),
                            QStringLiteral("/label"), QStringLiteral("/small"), QStringLiteral("/hidden"),
                            QStringLiteral("/text"), QStringLiteral("/field")}));
        app().setNode(QStringLiteral("/button"), node(43, QRect(10, 10, 80, 30)));
        // 7 pixels wide, one below the smallest accepted size. Its child is large enough, so its
        // absence shows that the whole branch is dropped.
        app().setNode(QStringLiteral("/thin"), node(43, QRect(10, 50, 7, 100), {QStringLiteral("/thinchild")}));
        app().setNode(QStringLiteral("/thinchild"), node(43, QRect(10, 50, 20, 20)));
        // Gives no region because it fills the window, but unlike the thin node it is still walked
        // through, and /inner is found.
        app().setNode(QStringLiteral("/full"), node(39, QRect(0, 0, 400, 300), {QStringLiteral("/inner")}));
        app().setNode(QStringLiteral("/inner"), node(43, QRect(20, 100, 50, 50)));
        app().setNode(QStringLiteral("/label"), node(29, QRect(10, 200, 60, 20), {QStringLiteral("/labelchild")}));
        app().setNode(QStringLiteral("/labelchild"), node(43, QRect(12, 202, 30, 10)));
        // Exactly the smallest size that is accepted.
        app().setNode(QStringLiteral("/small"), node(43, QRect(300, 10, 8, 8)));
        ScriptedNode hidden = node(43, QRect(300, 100, 50, 50));
        // Leaves a single state bit set, which is not enough for the node to count. The menu in
        // geckoWindow() has only the other bit.
        hidden.state = {0x02000000, 0};
        app().setNode(QStringLiteral("/hidden"), hidden);
        // Same role as the field below. Only the EditableText interface there makes the difference
        // between plain text and a region.
        app().setNode(QStringLiteral("/text"), node(61, QRect(100, 200, 60, 20)));
        ScriptedNode field = node(61, QRect(200, 200, 80, 20));
        field.interfaces.append(QStringLiteral("org.a11y.atspi.EditableText"));
        app().setNode(QStringLiteral("/field"), field);
    }

    // Firefox's shape: tab strip and navigation tool bar above a scroll pane
    // holding an internal frame with the page.
    void geckoWindow()
    {
        desktop->setApplication(QStringLiteral("Gecko"), {QStringLiteral("/win")});
        // The window sits at (0, 0), so positions in the window and on the screen are the same
        // numbers.
        app().setNode(QStringLiteral("/win"), node(23, QRect(0, 0, 1000, 700),
                                                   {QStringLiteral("/menubar"), QStringLiteral("/tabs"), QStringLiteral("/nav"),
                                                    QStringLiteral("/pane")}));
        // Firefox's collapsed menu bar: showing, but nowhere.
        ScriptedNode menubar = node(63, QRect(), {QStringLiteral("/menu")});
        // An answer without a usable rectangle must neither give a region nor end the scan.
        menubar.extents = boxAnswer(-1, -1, -1, -1);
        app().setNode(QStringLiteral("/menubar"), menubar);
        ScriptedNode menu = node(34, QRect(0, 0, 358, 24));
        menu.state = {0x40000000, 0};
        app().setNode(QStringLiteral("/menu"), menu);
        // Has the same role as the navigation bar, so the role alone does not pick the right bar.
        // What sets /nav apart is the child with role 79.
        app().setNode(QStringLiteral("/tabs"), node(63, QRect(0, 0, 1000, 40), {QStringLiteral("/tablist")}));
        app().setNode(QStringLiteral("/tablist"), node(38, QRect(0, 0, 800, 40)));
        app().setNode(QStringLiteral("/nav"), node(63, QRect(0, 40, 1000, 40), {QStringLiteral("/url")}));
        app().setNode(QStringLiteral("/url"), node(79, QRect(100, 45, 600, 30)));
        // Pane, frame and page share one rectangle that ends at 80 + 620 = 700, the window's
        // bottom edge. The browser content region depends on that edge, as the short page in
        // geckoVariants() shows.
        app().setNode(QStringLiteral("/pane"), node(49, QRect(0, 80, 1000, 620), {QStringLiteral("/iframe")}));
        app().setNode(QStringLiteral("/iframe"), node(28, QRect(0, 80, 1000, 620), {QStringLiteral("/doc")}));
        app().setNode(QStringLiteral("/doc"), node(95, QRect(0, 80, 1000, 620), {QStringLiteral("/para"), QStringLiteral("/link")}));
        app().setNode(QStringLiteral("/para"), node(61, QRect(10, 90, 500, 50)));
        app().setNode(QStringLiteral("/link"), node(88, QRect(10, 150, 100, 20)));
    }
    // The content area begins at the navigation bar's top, 40, and runs to 700, which makes it 660
    // high. The page begins below the bar at 80 and is 620 high.
    const QStringList geckoBrowserRegions{
        QStringLiteral("1 web-viewport:/doc:/iframe 0,80 1000x620"),
        QStringLiteral("2 browser-content:/nav:web-viewport:/doc:/iframe 0,40 1000x660"),
    };

private Q_SLOTS:
    void initTestCase()
    {
        registerAtspiTypes();
        qRegisterMetaType<QList<CaptureRegionCandidate>>();
    }
    void init()
    {
        // A new desktop for each test, so edited nodes, hooks and the list of received calls do
        // not carry over.
        desktop = std::make_unique<ScriptedDesktop>();
        cancel = std::make_shared<std::atomic_bool>(false);
    }
    void cleanup() { desktop.reset(); }

    void plainElements()
    {
        plainWindow();
        // Starts as true so that the check for false proves scan() wrote it.
        bool pending = true;
        // The order is level by level: /inner lies one level deeper and therefore comes after
        // /field, although its parent stands before it in the tree.
        const Regions regions = scan(window(QRectF(100, 50, 400, 300)), false, &pending);
        // Too thin, hidden, labels and plain text give nothing and hide what
        // lies below them; a node as large as the window gives nothing itself.
        QCOMPARE(describe(regions, name()), (QStringList{QStringLiteral("0 /button 110,60 80x30"),
                                                         QStringLiteral("0 /small 400,60 8x8"),
                                                         QStringLiteral("0 /field 300,250 80x20"),
                                                         QStringLiteral("0 /inner 120,150 50x50")}));
        QVERIFY(!pending);
        // Limited to browser targets, a window that is not a browser's gives nothing at all.
        QVERIFY(scan(window(QRectF(100, 50, 400, 300)), true).isEmpty());
    }

    void findsTheOneTopLevel_data()
    {
        QTest::addColumn<QStringList>("tops");
        QTest::addColumn<QRect>("second");
        QTest::addColumn<bool>("found");
        // Both match in size and place, so neither is taken.
        QTest::newRow("two of the window's size") << QStringList{QStringLiteral("/win"), QStringLiteral("/other")}
                                                  << QRect(0, 0, 400, 300) << false;
        // The size settles it: only /win is 400 by 300.
        QTest::newRow("a second one of another size") << QStringList{QStringLiteral("/win"), QStringLiteral("/other")}
                                                      << QRect(0, 0, 200, 100) << true;
        // A top-level may report its place from its own corner or from the screen's. (3, 0) is
        // near neither (0, 0) nor (100, 50).
        QTest::newRow("placed 3 px off") << QStringList{QStringLiteral("/other")} << QRect(3, 0, 400, 300) << false;
        QTest::newRow("at the window's own position") << QStringList{QStringLiteral("/other")} << QRect(100, 50, 400, 300)
                                                      << true;
        // (101, 49) is one pixel from (100, 50) in both directions, and that much is tolerated.
        QTest::newRow("one pixel off") << QStringList{QStringLiteral("/other")} << QRect(101, 49, 400, 300) << true;
    }
    void findsTheOneTopLevel()
    {
        QFETCH(QStringList, tops);
        QFETCH(QRect, second);
        QFETCH(bool, found);
        plainWindow();
        // Replaces the list plainWindow() set. Where a row names only /other, /win still has its
        // node but is no longer a top-level.
        desktop->setApplication(QStringLiteral("Qt"), tops);
        // Its content reports positions the way the top-level does.
        app().setNode(QStringLiteral("/other"), node(22, second, {QStringLiteral("/deep")}));
        // Gives /other something to find; without a child the scan would be empty even when the
        // top-level is accepted.
        app().setNode(QStringLiteral("/deep"), node(43, QRect(second.topLeft() + QPoint(10, 10), QSize(50, 50))));
        QCOMPARE(!scan(window(QRectF(100, 50, 400, 300)), false).isEmpty(), found);
    }

    void otherProcessesAreNotAsked()
    {
        plainWindow();
        WindowCandidate w = window(QRectF(100, 50, 400, 300));
        // Any other pid will do. The application is then left out before its windows are asked for
        // their extents, which the list of received calls proves.
        w.pid = desktop->pid() + 1;
        QVERIFY(scan(w, false).isEmpty());
        QVERIFY(!app().received().contains(QStringLiteral("/win GetExtents")));
    }

    // Calls of the next nodes go out before their replies are needed; a
    // reply the walk would not have asked for must not abandon the scan,
    // one it reads still does.
    void unreadRepliesAreDropped_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("abandons");
        QTest::newRow("hidden node with 513 children") << QStringLiteral("hidden") << false;
        QTest::newRow("label with 513 children") << QStringLiteral("label") << false;
        QTest::newRow("no geometry, broken extents") << QStringLiteral("no component") << false;
        QTest::newRow("hidden node, broken extents") << QStringLiteral("hidden extents") << false;
        // The same long child list, but on a node whose children the walk does use, is more than
        // the reader accepts and ends the scan.
        QTest::newRow("expanded node with 513 children") << QStringLiteral("expanded") << true;
        QTest::newRow("showing node, broken extents") << QStringLiteral("showing extents") << true;
    }
    void unreadRepliesAreDropped()
    {
        QFETCH(QString, variant);
        QFETCH(bool, abandons);
        plainWindow();
        QStringList many;
        for (int i = 0; i < 513; ++i)
            many.append(QStringLiteral("/many%1").arg(i));
        // Picks the node that is in the state the row describes: /label for a label, /hidden for
        // the hidden ones, /button for one that is expanded. What is then broken is set in the
        // edit below.
        const QString path = variant == QLatin1String("label")      ? QStringLiteral("/label")
            : variant == QLatin1String("expanded")                  ? QStringLiteral("/button")
            : variant == QLatin1String("no component")              ? QStringLiteral("/field")
            : variant == QLatin1String("showing extents")           ? QStringLiteral("/small")
                                                                    : QStringLiteral("/hidden");
        app().edit(path, [&](ScriptedNode& n) {
            if (variant.endsWith(QLatin1String("extents"))) {
                // A number where a rectangle is expected, so the reply has the wrong type.
                n.extents = QVariant(42);
            } else if (variant == QLatin1String("no component")) {
                // Without the component interface the node has no geometry to ask for, so its
                // broken extents must not matter.
                n.role = 0;
                n.interfaces = {QStringLiteral("org.a11y.atspi.Accessible")};
                n.extents = QVariant(42);
            } else {
                n.children = many;
            }
        });
        bool abandoned = false;
        Regions regions;
        try {
            regions = scan(window(QRectF(100, 50, 400, 300)), false);
        } catch (const elementreader::Unavailable&) {
            // Unavailable is how the reader gives up on a scan. Caught here, it becomes a value to
            // compare; escaping, it would end the test program.
            abandoned = true;
        }
        QCOMPARE(abandoned, abandons);
        // Dropping the reply must cost only that node: the button beside it is still found.
        if (!abandons)
            QVERIFY(describe(regions, name()).contains(QStringLiteral("0 /button 110,60 80x30")));
    }

    void elementLimit()
    {
        desktop->setApplication(QStringLiteral("Qt"), {QStringLiteral("/win")});
        ScriptedNode top = node(22, QRect(0, 0, 400, 400));
        // 300 elements in rows of 20, each 10 by 10 and 20 apart. The last one is at (380, 280),
        // so all of them fit in the window and only the limit can leave some out.
        for (int i = 0; i < 300; ++i) {
            const QString path = QStringLiteral("/e%1").arg(i);
            top.children.append(path);
            app().setNode(path, node(43, QRect((i % 20) * 20, (i / 20) * 20, 10, 10)));
        }
        top.children.append(QStringLiteral("/e0")); // seen already: skipped
        app().setNode(QStringLiteral("/win"), top);
        const Regions regions = scan(window(QRectF(0, 0, 400, 400)), false);
        // The first 256 in the order of the walk are kept, /e0 to /e255, and the other 44 are left
        // out.
        QCOMPARE(regions.size(), 256);
        QCOMPARE(regions.constLast().id, name() + QStringLiteral("/e255"));
    }

    void geckoPageAndContent()
    {
        geckoWindow();
        bool pending = true;
        // Elements come level by level, then the page, then the content area. /para is missing
        // because it is plain text that cannot be edited, while the link beside it is offered.
        const WindowCandidate w = window(QRectF(0, 0, 1000, 700));
        // The scroll pane has the page's rectangle and gives way to it.
        QCOMPARE(describe(scan(w, false, &pending), name()),
                 QStringList({QStringLiteral("0 /tabs 0,0 1000x40"), QStringLiteral("0 /nav 0,40 1000x40"),
                              QStringLiteral("0 /tablist 0,0 800x40"), QStringLiteral("0 /url 100,45 600x30"),
                              QStringLiteral("0 /link 10,150 100x20")})
                     + geckoBrowserRegions);
        QVERIFY(!pending);
        // The browser-only scan gives the same two regions that end the full list.
        QCOMPARE(describe(scan(w, true), name()), geckoBrowserRegions);
    }

    void geckoVariants_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QStringList>("expected");
        // The page's own rectangle is unusable, so the frame around it supplies the same one.
        QTest::newRow("page extents missing") << QStringLiteral("missing") << geckoBrowserRegions;
        // With two candidates the bar above the content is not certain. The content area is left
        // out, and the page, which does not depend on it, stays.
        QTest::newRow("two tool bars qualify") << QStringLiteral("two toolbars")
                                               << QStringList{geckoBrowserRegions.constFirst()};
        // The page now ends at 80 + 600 = 680, short of the window's 700, so there is no content
        // area.
        QTest::newRow("page short of the window's bottom") << QStringLiteral("short page")
                                                           << QStringList{QStringLiteral("1 web-viewport:/doc:/iframe 0,80 1000x600")};
        QTest::newRow("no page yet") << QStringLiteral("no page") << QStringList{};
    }
    void geckoVariants()
    {
        QFETCH(QString, variant);
        QFETCH(QStringList, expected);
        geckoWindow();
        if (variant == QLatin1String("missing")) {
            app().edit(QStringLiteral("/doc"), [](ScriptedNode& n) { n.extents = boxAnswer(-1, -1, -1, -1); });
        } else if (variant == QLatin1String("two toolbars")) {
            // Gives the tab strip a child with the same role as /url, so that /tabs qualifies just
            // as /nav does.
            app().edit(QStringLiteral("/tablist"), [](ScriptedNode& n) { n.role = 79; });
        } else if (variant == QLatin1String("short page")) {
            for (const char* path : {"/pane", "/iframe", "/doc"})
                app().edit(QLatin1String(path), [](ScriptedNode& n) { n.rect.setHeight(600); });
        } else {
            app().edit(QStringLiteral("/iframe"), [](ScriptedNode& n) { n.children.clear(); });
        }
        bool pending = false;
        QCOMPARE(describe(scan(window(QRectF(0, 0, 1000, 700)), true, &pending), name()), expected);
        // Pending means a browser without its page. The variants that only lack a usable rectangle
        // or a content area have found it and are settled.
        QCOMPARE(pending, variant == QLatin1String("no page"));
    }

    void lateDocumentIsScannedAgain()
    {
        geckoWindow();
        app().edit(QStringLiteral("/iframe"), [](ScriptedNode& n) { n.children.clear(); });
        // The page appears once the first scan is over.
        ScriptedAccessible* tree = &app();
        // Each scan asks the registry for its children once at the start, so the second such call
        // marks the second scan, and the page appears just before it. The counter is on the heap
        // because the lambda is copied into the hook and changes it.
        desktop->registry.tree->setHook([tree, scans = std::make_shared<int>(0)](const QDBusMessage& message) {
            if (message.member() == QLatin1String("GetChildren") && ++*scans == 2)
                tree->edit(QStringLiteral("/iframe"), [](ScriptedNode& n) { n.children = {QStringLiteral("/doc")}; });
        });
        // The budget is held still, as in scan(): a busy machine must not
        // cut the scan short before the page appears.
        Reader reader(QDBusConnection::sessionBus(), cancel, [] { return qint64(0); });
        reader.callLimitMs = int(elementreader::budgetMs);
        // A single scan() would stop at the pending page. scanBrowserTargets() scans again by
        // itself, and the flag must be clear once the page was found.
        QCOMPARE(describe(reader.scanBrowserTargets(window(QRectF(0, 0, 1000, 700))), name()), geckoBrowserRegions);
        QVERIFY(!reader.documentPending);
    }

    // What the job keeps when something moves between the walk and the
    // final check (the job reads the bus address from a fake launcher).
    void movedDuringTheScan_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        // One element that moved drops all elements, as their list can no longer be relied on. The
        // page and the content area have not moved and stay.
        QTest::newRow("element moved: the page regions stay") << QStringLiteral("/link") << geckoBrowserRegions;
        // The content area is measured from this bar. If it moved, the layout of the whole window
        // is in doubt, and not even the elements are kept.
        QTest::newRow("tool bar moved: nothing") << QStringLiteral("/nav") << QStringList{};
        // The tool bar is checked before the elements and decides.
        QTest::newRow("tool bar and element moved: nothing") << QStringLiteral("/nav /link") << QStringList{};
        QTest::newRow("nothing moved") << QString()
                                       << QStringList({QStringLiteral("0 /tabs 0,0 1000x40"), QStringLiteral("0 /nav 0,40 1000x40"),
                                                       QStringLiteral("0 /tablist 0,0 800x40"),
                                                       QStringLiteral("0 /url 100,45 600x30"),
                                                       QStringLiteral("0 /link 10,150 100x20")})
                                              + geckoBrowserRegions;
    }
    void movedDuringTheScan()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        geckoWindow();
        // An empty path leaves nothing to loop over, which is the row where nothing moves.
        for (const QString& moving : path.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            app().edit(moving, [](ScriptedNode& n) {
                const QRect moved = n.rect.translated(0, 3);
                // The walk gets the old rectangle and the final check one 3 pixels lower: the link
                // answers (10, 150) first and (10, 153) after that. The rectangle is changed too,
                // so later answers agree with the second.
                n.nextExtents = {boxAnswer(n.rect.x(), n.rect.y(), n.rect.width(), n.rect.height()),
                                 boxAnswer(moved.x(), moved.y(), moved.width(), moved.height())};
                n.rect = moved;
            });
        }
        // The job asks this launcher for the bus address and gets that of the session bus, where
        // the scripted desktop answers. It has to stay alive until the read is over.
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        QCOMPARE(describe(elementreader::readRegions(QString(), window(QRectF(0, 0, 1000, 700)), cancel), name()),
                 expected);
    }

    // Snapshots: every distinct window once, at most 64 of them; only
    // browsers give one.
    void browserSnapshotsReadEachWindowOnce()
    {
        plainWindow();
        QList<WindowCandidate> windows;
        // 70 is more than the 64 windows that are read, so the count below shows the limit at
        // work.
        for (int i = 0; i < 70; ++i) {
            // Of a process without accessible application: each window
            // costs only the lookup.
            WindowCandidate w = window(QRectF(100, 50, 400, 300));
            w.pid = 0x7ffffff0;
            // Pads the number to twelve digits, so window 7 ends in 000000000007. The ids must
            // differ, as a repeated window would be read once and the limit would not be reached.
            w.id = QStringLiteral("{6f0e3c1a-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0'));
            windows.append(w);
        }
        // Each window that is looked up lists the registry's applications once, so these calls
        // count the windows.
        const auto listings = [&] {
            return desktop->registry.tree->received().count(QStringLiteral("/org/a11y/atspi/accessible/root GetChildren"));
        };
        // The budget is held still: the limit is the window count, and a
        // busy machine must not reach the budget first.
        Reader reader(QDBusConnection::sessionBus(), cancel, [] { return qint64(0); });
        reader.callLimitMs = int(elementreader::budgetMs);
        // Only the difference counts, in case the registry was asked before.
        const qsizetype before = listings();
        QVERIFY(elementreader::browserSnapshots(reader, windows, false).isEmpty());
        QCOMPARE(listings() - before, 64);
    }

    void browserSnapshotOfADuplicatedWindow()
    {
        geckoWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        const WindowCandidate w = window(QRectF(0, 0, 1000, 700));
        // Same process and geometry as the browser window under an id of its own, so only the
        // overlay flag can keep it out.
        WindowCandidate overlay = w;
        overlay.id = QStringLiteral("{6f0e3c1a-0000-4000-8000-0000000000ff}");
        overlay.transientOverlay = true;
        // The window is given twice and the overlay between the two; a single snapshot must
        // remain.
        const BrowserRegionSnapshots snapshots = elementreader::readBrowserSnapshots(QString(), {w, overlay, w}, cancel);
        QCOMPARE(snapshots.size(), 1);
        QCOMPARE(snapshots.first().window.id, w.id);
        QCOMPARE(describe(snapshots.first().regions, name()), geckoBrowserRegions);
        // Nothing to read, nothing asked.
        QVERIFY(elementreader::readBrowserSnapshots(QString(), {}, cancel).isEmpty());
        QVERIFY(elementreader::readBrowserSnapshots(QString(), {overlay}, cancel).isEmpty());
    }

    // The service answers a snapshot request once, with what the job read;
    // a newer request supersedes it.
    void serviceDeliversBrowserSnapshots()
    {
        geckoWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        qRegisterMetaType<BrowserRegionSnapshots>();
        ElementAccessibilityService service;
        QSignalSpy resolved(&service, &ElementAccessibilityService::browserSnapshotResolved);
        const WindowCandidate w = window(QRectF(0, 0, 1000, 700));
        // Both requests go out before the event loop runs again, so the first one is replaced
        // before its answer could be delivered.
        service.probeBrowserSnapshot(QStringLiteral("old"), {w});
        service.probeBrowserSnapshot(QStringLiteral("new"), {w});
        QVERIFY(resolved.wait(8000));
        // Gives an answer to the old request time to arrive, so that the count of one means
        // something.
        QTest::qWait(200);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.first().at(0).toString(), QStringLiteral("new"));
        QCOMPARE(resolved.first().at(1).value<BrowserRegionSnapshots>().size(), 1);
    }

    void serviceDeliversOnlyTheNewestProbe()
    {
        plainWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        ElementAccessibilityService service;
        QSignalSpy resolved(&service, &ElementAccessibilityService::resolved);
        const WindowCandidate w = window(QRectF(100, 50, 400, 300));
        // Same order as with the snapshots: the second probe takes the place of the first before
        // any answer is delivered.
        service.probe(QStringLiteral("first"), w);
        service.probe(QStringLiteral("second"), w);
        QVERIFY(resolved.wait(10000));
        QTest::qWait(200);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.constFirst().at(0).toString(), QStringLiteral("second"));
        QCOMPARE(resolved.constFirst().at(1).toString(), w.id);
        // The four elements plainElements() lists, so the newest probe brings a full result and
        // not an empty one.
        QCOMPARE(resolved.constFirst().at(2).value<Regions>().size(), 4);
    }

    void unusableWindowsCostNoBusTraffic_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("buffer");
        QTest::addColumn<bool>("overlay");
        // 0.4 and 8.5 lie below and above the scales that are accepted.
        QTest::newRow("scale 0.4") << 0.4 << QRectF(100, 50, 400, 300) << false;
        QTest::newRow("scale 8.5") << 8.5 << QRectF(100, 50, 400, 300) << false;
        // Every comparison with NaN is false, so a range check that only looks for values too
        // small or too large would let it through.
        QTest::newRow("scale NaN") << qQNaN() << QRectF(100, 50, 400, 300) << false;
        QTest::newRow("no buffer") << 1.0 << QRectF() << false;
        QTest::newRow("menu") << 1.0 << QRectF(100, 50, 400, 300) << true;
    }
    void unusableWindowsCostNoBusTraffic()
    {
        QFETCH(double, scale);
        QFETCH(QRectF, buffer);
        QFETCH(bool, overlay);
        plainWindow();
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        WindowCandidate w = window(QRectF(100, 50, 400, 300));
        w.scale = scale;
        w.bufferGeometry = buffer;
        w.transientOverlay = overlay;
        ElementAccessibilityService service;
        QSignalSpy resolved(&service, &ElementAccessibilityService::resolved);
        service.probe(QStringLiteral("id"), w);
        // The signal comes even for a window that is refused, with an empty list, so the caller is
        // not left waiting.
        QVERIFY(resolved.wait(10000));
        QVERIFY(resolved.constFirst().at(2).value<Regions>().isEmpty());
        // The window is refused before the job asks for the bus address. With no address asked for
        // and nothing received by the registry, it cost no call at all.
        QCOMPARE(launcher.object->calls(), 0);
        QVERIFY(desktop->registry.tree->received().isEmpty());
    }

    void destroyedServiceStaysSilent()
    {
        plainWindow();
        // The application holds its first answer until the service is gone.
        const auto held = std::make_shared<QSemaphore>();
        const auto first = std::make_shared<std::atomic_bool>(true);
        // exchange() is true for the first call only, so later ones pass without waiting. The hook
        // owns both objects through shared pointers and may outlive this function.
        app().setHook([held, first](const QDBusMessage&) {
            if (first->exchange(false))
                held->acquire();
        });
        // If a check fails before the release below, this lets the held answer go, and cleanup()
        // does not meet an application that is still blocked. In a passing run it is a second
        // release that nobody waits for.
        const auto release = qScopeGuard([&] { held->release(); });
        FakeA11yService launcher(A11yScript{true, false, sessionBusAddress()});
        auto service = std::make_unique<ElementAccessibilityService>();
        QSignalSpy resolved(service.get(), &ElementAccessibilityService::resolved);
        service->probe(QStringLiteral("id"), window(QRectF(100, 50, 400, 300)));
        // The service may go only once the job is inside a call. Before that there would be
        // nothing under way to cancel.
        QTRY_VERIFY(!app().received().isEmpty());
        // The answer is released on the next line, so a destructor that waited for the job would
        // hang here.
        service.reset();
        held->release();
        // The job stops at the answer it waits for.
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 10000);
        // Runs the event loop once more, so that a signal still queued would reach the spy before
        // the count.
        QTest::qWait(100);
        QCOMPARE(resolved.size(), 0);
        // What was on its way before the cancel still arrives; nothing is
        // sent after it, so the walk of the window never began.
        const QStringList received = app().received();
        // Received calls are listed as path and method, so the prefix finds every call made on the
        // window's node.
        QVERIFY2(std::none_of(received.cbegin(), received.cend(),
                              [](const QString& call) { return call.startsWith(QLatin1String("/win")); }),
                 qPrintable(received.join(QStringLiteral(", "))));
    }
};

GLIMMORA_TEST_MAIN(ElementScanTest)
#include "tst_elementscan.moc"
