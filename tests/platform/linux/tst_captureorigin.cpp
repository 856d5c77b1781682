// Where a capture came from: the window of a region, the application's
// display name from its desktop entry, and the web site from a browser's
// accessibility tree (on a scripted AT-SPI tree).

#include "fakeatspi.h"

#include "platform/linux/captureoriginservice.h"
#include "platform/linux/captureoriginservice_p.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Fills in only what the choice by region needs. Tests that look into the accessibility tree start
// from browser(), which adds the process and the other rectangles.
WindowCandidate window(const QString& id, const QRectF& frame)
{
    WindowCandidate candidate;
    candidate.id = id;
    candidate.frameGeometry = frame;
    return candidate;
}

// A browser window of this process at (100, 50), 800 × 600.
WindowCandidate browser()
{
    WindowCandidate candidate = window(QStringLiteral("{b}"), QRectF(100, 50, 800, 600));
    // The fake applications are served by this process, so its id is the one a lookup has to find
    // on the bus.
    candidate.pid = QCoreApplication::applicationPid();
    // All three rectangles are the same, so no frame or shadow shifts the comparison with the
    // accessible window's extents.
    candidate.clientGeometry = candidate.frameGeometry;
    candidate.bufferGeometry = candidate.frameGeometry;
    return candidate;
}

// Same size as browser() but placed at the origin, so a match has to come from the size and not
// from the position (100, 50).
const QRect windowExtents(0, 0, 800, 600);
const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");

// The shapes of tree that build() can make. The first three give the same tree and differ only in
// the address that the test passes in.
enum class Tree {
    Page,
    OtherScheme,
    LongAddress,
    TwoDocuments,
    NoDocumentYet,
    TwoApplicationsOneProcess,
    ZeroHeightLater,
    TooManyAccessibles,
};

// Every shape starts with one application whose window fits browser(). What is added below decides
// whether the lookup finds one document, several or none.
void build(FakeAtspi& atspi, Tree tree, const QString& url)
{
    AtspiPeer& application = atspi.addApplication();
    const QString frame = QStringLiteral("/frame");
    FakeAtspi::addWindow(application, frame, windowExtents);
    switch (tree) {
    case Tree::Page:
    case Tree::OtherScheme:
    case Tree::LongAddress:
        // A node between the window and the document, so the search has to go deeper than the
        // window's own children.
        application.node(QStringLiteral("/panel")).role = 39;
        application.node(frame).children.append({QString(), QStringLiteral("/panel")});
        FakeAtspi::addDocument(application, QStringLiteral("/panel"), QStringLiteral("/document"), url);
        break;
    case Tree::TwoDocuments:
        // Both documents carry the same address, and still the lookup must give up: two candidates
        // are ambiguous whatever they say.
        FakeAtspi::addDocument(application, frame, QStringLiteral("/left"), url);
        FakeAtspi::addDocument(application, frame, QStringLiteral("/right"), url);
        break;
    case Tree::NoDocumentYet:
        break;
    case Tree::TwoApplicationsOneProcess: {
        FakeAtspi::addDocument(application, frame, QStringLiteral("/document"), url);
        // A second application with the same process id and an equal window, so neither can be
        // preferred.
        AtspiPeer& second = atspi.addApplication();
        FakeAtspi::addWindow(second, frame, windowExtents);
        FakeAtspi::addDocument(second, frame, QStringLiteral("/document"), url);
        break;
    }
    case Tree::ZeroHeightLater: {
        FakeAtspi::addDocument(application, frame, QStringLiteral("/document"), url);
        AtspiPeer& second = atspi.addApplication();
        // Has the right width but no height, so it cannot match and must not spoil the match
        // already found in the first application.
        FakeAtspi::addWindow(second, frame, QRect(0, 0, 800, 0));
        break;
    }
    case Tree::TooManyAccessibles:
        // Makes 100 children, 100 grandchildren under the first child, and the document under the
        // last child. Walked front to back, level by level or branch by branch, more than 128
        // accessibles come before the document.
        for (int i = 0; i < 100; ++i) {
            const QString child = QStringLiteral("/child%1").arg(i);
            application.node(child).role = 39;
            application.node(frame).children.append({QString(), child});
        }
        for (int i = 0; i < 100; ++i) {
            const QString grandchild = QStringLiteral("/grandchild%1").arg(i);
            application.node(grandchild).role = 39;
            application.node(QStringLiteral("/child0")).children.append({QString(), grandchild});
        }
        FakeAtspi::addDocument(application, QStringLiteral("/child99"), QStringLiteral("/document"), url);
        break;
    }
    // Published last, so that a lookup can only meet the finished tree.
    atspi.publish();
}

// Returns the path written, or an empty string on failure, which callers check. The files are not
// removed, so a later row can find what an earlier one wrote.
QString writeDesktopFile(const QString& name, const QByteArray& body)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(directory);
    QFile file(directory + QLatin1Char('/') + name);
    // Truncates, so a longer entry of the same name leaves no tail behind. The file is closed on
    // return, which flushes it before a lookup reads it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
        return {};
    return file.fileName();
}

} // namespace

Q_DECLARE_METATYPE(Tree)

class CaptureOriginTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // These tests check what a lookup reads of the fake accessibility
        // bus, not how soon: a loaded machine answers the fake's calls late.
        detail::setWebsiteLookupBoundsForTesting(5000, 30000);
    }

    void windowForRegion_data()
    {
        QTest::addColumn<QList<WindowCandidate>>("windows");
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<QString>("expected");

        const WindowCandidate top = window(QStringLiteral("{top}"), QRectF(100, 100, 200, 200));
        const WindowCandidate below = window(QStringLiteral("{below}"), QRectF(0, 0, 1000, 1000));
        // The order is the stacking order, topmost first.
        const QList<WindowCandidate> stack{top, below};
        QTest::newRow("inside the topmost") << stack << QRectF(120, 120, 50, 50) << QStringLiteral("{top}");
        QTest::newRow("only the lower one") << stack << QRectF(500, 500, 50, 50) << QStringLiteral("{below}");
        // The region spans 250 to 350 on both axes and sticks out of the top window, which ends at
        // 300. The lower window contains it whole but is covered there, so the answer is no window
        // rather than the lower one.
        QTest::newRow("topmost meets it partly") << stack << QRectF(250, 250, 100, 100) << QString();
        // The position lies inside the top window, but a region without an area belongs to no
        // window.
        QTest::newRow("zero width") << stack << QRectF(120, 120, 0, 50) << QString();
        QTest::newRow("no window there") << stack << QRectF(2000, 2000, 5, 5) << QString();
        QTest::newRow("exactly the frame") << stack << QRectF(100, 100, 200, 200) << QStringLiteral("{top}");
    }
    void windowForRegion()
    {
        QFETCH(QList<WindowCandidate>, windows);
        QFETCH(QRectF, region);
        QFETCH(QString, expected);
        // No match comes back as a candidate with an empty id, not as an error.
        QCOMPARE(CaptureOriginService::windowForRegion(windows, region).id, expected);
    }

    void desktopNames_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QByteArray>("entry"); // written as <identifier>.desktop unless empty
        QTest::addColumn<QString>("expected");

        const QString longName(300, QLatin1Char('n'));
        // The full locale wins over the language, and the language over the plain name; the next
        // two rows take away one step each.
        QTest::newRow("name for de_DE") << QStringLiteral("org.example.one")
                                        << QByteArray("[Desktop Entry]\nName=One\nName[de]=Eins\nName[de_DE]=Eins (DE)\n")
                                        << QStringLiteral("Eins (DE)");
        QTest::newRow("name for de") << QStringLiteral("org.example.two")
                                     << QByteArray("[Desktop Entry]\nName=Two\nName[de]=Zwei\nName[fr]=Deux\n")
                                     << QStringLiteral("Zwei");
        QTest::newRow("plain name") << QStringLiteral("org.example.three") << QByteArray("[Desktop Entry]\nName=Three\n")
                                    << QStringLiteral("Three");
        // A name that is too long is not cut. The lookup falls back to the identifier, as it does
        // when there is no entry.
        QTest::newRow("name of 300 characters") << QStringLiteral("org.example.four")
                                                << ("[Desktop Entry]\nName=" + longName.toUtf8() + "\n")
                                                << QStringLiteral("org.example.four");
        QTest::newRow("no entry") << QStringLiteral("org.example.none") << QByteArray() << QStringLiteral("org.example.none");
        // Joined to the directory, this path would lead to the entry written by the "plain name"
        // row. The result must be the identifier and not "Three", so an identifier with a slash is
        // not looked up.
        QTest::newRow("holds a slash") << QStringLiteral("../applications/org.example.three") << QByteArray()
                                       << QStringLiteral("../applications/org.example.three");
        // The identifier is shown for want of a name, cut from 300 to 256 characters.
        QTest::newRow("identifier of 300 characters") << QString(300, QLatin1Char('x')) << QByteArray()
                                                      << QString(256, QLatin1Char('x'));
        QTest::newRow("empty") << QString() << QByteArray() << QString();
    }
    void desktopNames()
    {
        QFETCH(QString, identifier);
        QFETCH(QByteArray, entry);
        QFETCH(QString, expected);
        if (!entry.isEmpty())
            QVERIFY(!writeDesktopFile(identifier + QStringLiteral(".desktop"), entry).isEmpty());
        // The lookup picks among the Name keys by the default locale, so each row sets it and does
        // not depend on the machine's own.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(detail::applicationDisplayName(identifier), expected);
        QLocale::setDefault(QLocale::c());
    }

    // An identifier that already ends in ".desktop" must not get the suffix a second time, or the
    // entry would be missed.
    void identifierWithSuffixIsLookedUpUnchanged()
    {
        QVERIFY(!writeDesktopFile(QStringLiteral("org.example.suffix.desktop"), "[Desktop Entry]\nName=Suffix\n").isEmpty());
        QCOMPARE(detail::applicationDisplayName(QStringLiteral("org.example.suffix.desktop")), QStringLiteral("Suffix"));
        // The name itself is fine; the comment line takes the file past 70000 bytes. An entry that
        // large is not used, and the identifier comes back.
        const QString large = writeDesktopFile(QStringLiteral("org.example.large.desktop"),
                                               "[Desktop Entry]\nName=Large\n#" + QByteArray(70000, 'x') + "\n");
        QVERIFY(!large.isEmpty());
        QCOMPARE(detail::applicationDisplayName(QStringLiteral("org.example.large")), QStringLiteral("org.example.large"));
    }

    // Without the web site the answer still comes on the next turn of the
    // event loop, and only the last probe answers.
    void answersComeLaterAndOnlyForTheLastProbe()
    {
        CaptureOriginService service;
        // Attached before the first probe, so that an answer sent from within probe() would be
        // seen by the check for 0 below.
        QSignalSpy resolved(&service, &CaptureOriginService::resolved);
        WindowCandidate first = window(QStringLiteral("{a}"), QRectF(0, 0, 10, 10));
        first.application = QStringLiteral("org.example.first");
        service.probe(QStringLiteral("one"), first, true, false);
        // Replaces the first probe without a call to cancel(): a new probe is enough to drop the
        // pending one.
        service.probe(QStringLiteral("two"), first, true, false);
        QCOMPARE(resolved.size(), 0);
        QVERIFY(resolved.wait(1000));
        // Leaves time for a stray answer to the first probe; without it the count of 1 could be
        // read too early.
        QTest::qWait(20);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.first().at(0).toString(), QStringLiteral("two"));
        // No entry was written for this identifier, so it stands in for the display name.
        QCOMPARE(resolved.first().at(1).toString(), QStringLiteral("org.example.first"));
        QCOMPARE(resolved.first().at(2).toString(), QString());

        service.probe(QStringLiteral("three"), first, false, false);
        // Called before the event loop turns, while the answer is still pending. The count must
        // stay at 1.
        service.cancel();
        QTest::qWait(50);
        QCOMPARE(resolved.size(), 1);
    }

    void readWebsite_data()
    {
        QTest::addColumn<Tree>("tree");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("listings"); // how often the applications were listed

        const QString page = QStringLiteral("https://Example.ORG./path/to?q=1#top");
        // Only the host is kept, in lower case and without the trailing dot: "Example.ORG." gives
        // "example.org", and path, query and fragment are gone.
        QTest::newRow("secure page, mixed case, trailing dot") << Tree::Page << page << QStringLiteral("example.org") << 1;
        // Plain http is accepted like https, and the port is dropped.
        QTest::newRow("plain http") << Tree::Page << QStringLiteral("http://localhost:8080/") << QStringLiteral("localhost") << 1;
        QTest::newRow("other scheme") << Tree::OtherScheme << QStringLiteral("file:///etc/passwd") << QString() << 1;
        QTest::newRow("address of 8193 characters")
            << Tree::LongAddress << (QStringLiteral("https://example.org/") + QString(8193 - 20, QLatin1Char('a')))
            << QString() << 1;
        QTest::newRow("two documents give up at once") << Tree::TwoDocuments << page << QString() << 1;
        // A missing document is the one case here that is retried, as the page may still be
        // loading. An ambiguous or refused result is final after one listing.
        QTest::newRow("a document not yet there is asked for three times") << Tree::NoDocumentYet << page << QString() << 3;
        QTest::newRow("two applications of one process") << Tree::TwoApplicationsOneProcess << page << QString() << 1;
        QTest::newRow("a broken later application keeps the match")
            << Tree::ZeroHeightLater << page << QStringLiteral("example.org") << 1;
        QTest::newRow("more than 128 accessibles") << Tree::TooManyAccessibles << page << QString() << 1;
    }
    void readWebsite()
    {
        QFETCH(Tree, tree);
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, listings);

        FakeAtspi atspi;
        build(atspi, tree, url);
        const QString result =
            detail::readWebsite(sessionBusAddress(), browser(), std::make_shared<std::atomic_bool>(false));
        QCOMPARE(result, host);
        // An empty host alone does not show why the lookup ended. The count tells giving up at
        // once from trying again.
        QCOMPARE(atspi.registryListings(), listings);
    }

    // Nothing is asked where nothing can match, and only a local bus is
    // asked at all: whoever answers learns what the user looks at.
    void readWebsiteAsksNoOneNeedlessly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QRectF>("client");

        const QString local = sessionBusAddress();
        const qint64 own = QCoreApplication::applicationPid();
        // The window matches in each row except for the one value under test, so an empty result
        // comes from that value.
        QTest::newRow("process id 0") << local << qint64(0) << QRectF(100, 50, 800, 600);
        QTest::newRow("empty client rectangle") << local << own << QRectF();
        QTest::newRow("network address") << QStringLiteral("tcp:host=127.0.0.1,port=9") << own << QRectF(100, 50, 800, 600);
        // A D-Bus address may list several alternatives, separated by semicolons and tried in
        // turn. One network entry rules out the whole list, even behind a local one.
        QTest::newRow("local address with a network fallback")
            << (local + QStringLiteral(";tcp:host=127.0.0.1,port=9")) << own << QRectF(100, 50, 800, 600);
    }
    void readWebsiteAsksNoOneNeedlessly()
    {
        QFETCH(QString, address);
        QFETCH(qint64, pid);
        QFETCH(QRectF, client);

        FakeAtspi atspi;
        build(atspi, Tree::Page, QStringLiteral("https://example.org/"));
        WindowCandidate candidate = browser();
        candidate.pid = pid;
        candidate.clientGeometry = client;
        QCOMPARE(detail::readWebsite(address, candidate, std::make_shared<std::atomic_bool>(false)), QString());
        // The real check: the fake registry was never asked. The empty host above would also come
        // from a lookup that asked and found nothing.
        QCOMPARE(atspi.registryListings(), 0);
    }

    void cancelledLookupEndsEmpty()
    {
        FakeAtspi atspi;
        build(atspi, Tree::Page, QStringLiteral("https://example.org/"));
        // Set before the lookup starts. The same tree gives "example.org" when the flag is down.
        auto cancel = std::make_shared<std::atomic_bool>(true);
        QCOMPARE(detail::readWebsite(sessionBusAddress(), browser(), cancel), QString());
    }

    void extentsMatch_data()
    {
        QTest::addColumn<QRectF>("extents");
        QTest::addColumn<QRectF>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("match");
        const QRectF client(100, 50, 800, 600);
        // Extents at the origin say nothing about the place on the screen, so only the size is
        // compared, and one unit of difference is allowed on each side.
        QTest::newRow("at the origin, same size") << QRectF(0, 0, 801, 599) << client << 1.0 << true;
        // 800 × 600 at scale 2 is 1600 × 1200, so extents in device pixels match too.
        QTest::newRow("at the origin, scaled") << QRectF(0, 0, 1600, 1200) << client << 2.0 << true;
        // The numbers would fit, as 800 × 9 = 7200 and 600 × 9 = 5400. The scale itself is what
        // rules it out.
        QTest::newRow("at the origin, scale out of range") << QRectF(0, 0, 7200, 5400) << client << 9.0 << false;
        // Away from the origin the position counts as well: 1 off in x passes, and 3 off in the
        // next row does not.
        QTest::newRow("placed, same rectangle") << QRectF(101, 50, 800, 600) << client << 1.0 << true;
        QTest::newRow("placed elsewhere") << QRectF(103, 50, 800, 600) << client << 1.0 << false;
        // This is the client rectangle times 2 in all four values, and still no match: the scale
        // is applied only to extents at the origin.
        QTest::newRow("placed, scale ignored") << QRectF(200, 100, 1600, 1200) << client << 2.0 << false;
        QTest::newRow("empty window") << QRectF(0, 0, 10, 10) << QRectF() << 1.0 << false;
    }
    void extentsMatch()
    {
        QFETCH(QRectF, extents);
        QFETCH(QRectF, window);
        QFETCH(double, scale);
        QFETCH(bool, match);
        QCOMPARE(detail::extentsMatch(extents, window, scale), match);
    }
};

GLIMMORA_TEST_MAIN(CaptureOriginTest)
#include "tst_captureorigin.moc"
