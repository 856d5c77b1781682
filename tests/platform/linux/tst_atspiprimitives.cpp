// The AT-SPI primitives of the element reader and of the scroll worker on a
// scripted application: the limits each applies to the same reply shapes,
// and the budget and cancel checks around every call.

#include "platform/linux/accessibilityworker_p.h"
#include "platform/linux/elementaccessibility_p.h"
#include "scriptedatspi.h"
#include "support/testsession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using namespace glimmora;
using namespace glimmora::test;
using atspi::Ref;
using elementreader::Reader;
using scrolljob::Stop;
using scrolljob::Worker;

// Lets a test table carry an optional rectangle, so that a row can tell "no result at all" from
// "an empty rectangle".
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

// The one path that init() plants in each new tree and that script() edits. A path other than this
// one is unknown to the peer unless a test adds it.
const QString nodePath = QStringLiteral("/node");

// Runs the work and turns a Stop into its reason, so that a test can compare outcomes as strings.
// An empty result means the work ran to its end; an exception of another type passes through and
// fails the test.
QString stopReason(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Stop& stop) {
        return stop.reason;
    }
    return {};
}

// The reader's counterpart of stopReason(): its exception is reduced to yes or no. An assignment
// inside the work does not happen when the call throws, so callers may look at the assigned result
// only after this returned false.
bool unavailable(const std::function<void()>& work)
{
    try {
        work();
    } catch (const elementreader::Unavailable&) {
        return true;
    }
    return false;
}

} // namespace

// Each row runs against its own peer with one scripted node. The reader and the worker are built
// on the same cancel flag and the same hand-set clock, so a hook on the peer can move time or
// cancel a job while a call is still out. Most tests script the node, run one or both of the two
// on it, and then compare the outcome and, where it matters, the calls the peer received.
class AtspiPrimitivesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    // Held by shared pointer because hooks keep their own copy, and atomic because a hook may
    // write it while the test is blocked in a call.
    std::shared_ptr<std::atomic_bool> cancel;
    // Milliseconds used up of the budget. It stands still at 0 until a test or a hook stores
    // another value, so the outcome of a budget check does not depend on how fast the machine is.
    std::shared_ptr<std::atomic<qint64>> clock;

    // Asks the current peer for its name on each call, since init() replaces the peer for every
    // row.
    Ref node() const { return Ref{peer->name(), nodePath}; }
    // These tests are about replies and budgets: one call may wait up to
    // what is left of the budget, so that a busy machine does not abandon
    // one that the cap per call would cut short.
    Reader reader() const
    {
        // The clock is handed over as a function and not as a number: a value stored during a call
        // is seen at the next budget check.
        Reader r(QDBusConnection::sessionBus(), cancel, [c = clock] { return c->load(); });
        r.callLimitMs = int(elementreader::budgetMs);
        return r;
    }
    // Shares the flag and the clock with reader(), so a test that runs both has to set them back
    // in between if a hook changed them.
    Worker worker() const
    {
        return Worker(QDBusConnection::sessionBus(), cancel, [c = clock] { return c->load(); });
    }
    // Edits the node in place. What an earlier edit set stays until it is overwritten or cleared,
    // which matters to tests that script the node twice.
    void script(const std::function<void(ScriptedNode&)>& change) { peer->tree->edit(nodePath, change); }

private Q_SLOTS:
    // Runs once, ahead of the first init(): Qt D-Bus can marshal a custom structure only after its
    // type was registered.
    void initTestCase() { registerAtspiTypes(); }
    // QTest calls this before each data row, not just before each test function. The new peer
    // starts with an empty list of received calls, which the tests that count calls rely on.
    void init()
    {
        peer = std::make_unique<ScriptedPeer>();
        peer->tree->setNode(nodePath, ScriptedNode{});
        cancel = std::make_shared<std::atomic_bool>(false);
        clock = std::make_shared<std::atomic<qint64>>(0);
    }
    // Ends the old peer before init() makes the next one. Assigning over it there would leave both
    // alive for a moment.
    void cleanup() { peer.reset(); }

    void rectangles_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("allowMissing");
        QTest::addColumn<std::optional<QRectF>>("reader"); // none: abandons
        QTest::addColumn<QRectF>("worker");                // empty: refused
        const QRectF empty(0, 0, 0, 0);
        const auto box = [](int x, int y, int w, int h) { return boxAnswer(x, y, w, h); };
        const auto r = [](double x, double y, double w, double h) { return std::optional<QRectF>(QRectF(x, y, w, h)); };
        // Left without a value on purpose: in the reader's column that stands for an expected
        // Unavailable.
        const std::optional<QRectF> abandon;
        QTest::newRow("plain") << box(10, 20, 30, 40) << false << r(10, 20, 30, 40) << QRectF(10, 20, 30, 40);
        // Four times -1 is the answer for "no rectangle". The flag decides whether the reader
        // hands it on as it is or abandons; the worker has no such flag and gives an empty
        // rectangle in both rows.
        QTest::newRow("missing, not allowed") << box(-1, -1, -1, -1) << false << abandon << empty;
        QTest::newRow("missing, allowed") << box(-1, -1, -1, -1) << true << r(-1, -1, -1, -1) << empty;
        // A height of 5 breaks the pattern of four times -1, so this is just a rectangle with a
        // negative width, and allowMissing does not help it.
        QTest::newRow("half missing") << box(-1, -1, -1, 5) << true << abandon << empty;
        // The reader's bound for a position is inclusive: 100000 passes and 100001 abandons. The
        // worker still takes 100001, as its own bound lies further out.
        QTest::newRow("x at the reader's bound") << box(100000, 0, 10, 10) << false << r(100000, 0, 10, 10)
                                                 << QRectF(100000, 0, 10, 10);
        QTest::newRow("x past the reader's bound") << box(100001, 0, 10, 10) << false << abandon
                                                   << QRectF(100001, 0, 10, 10);
        QTest::newRow("y past the worker's bound") << box(0, -1000001, 10, 10) << false << abandon << empty;
        // The two differ on a size of zero: the reader returns it with its position, the worker
        // refuses it like a missing one.
        QTest::newRow("zero width") << box(10, 20, 0, 50) << false << r(10, 20, 0, 50) << empty;
        QTest::newRow("zero height") << box(10, 20, 5, 0) << false << r(10, 20, 5, 0) << empty;
        // This row and the next lie on either side of the worker's width limit: 32769 is refused
        // and 32768 is taken.
        QTest::newRow("wider than the worker takes") << box(10, 20, 32769, 50) << false << r(10, 20, 32769, 50) << empty;
        QTest::newRow("worker's widest") << box(0, 0, 32768, 1) << false << r(0, 0, 32768, 1) << QRectF(0, 0, 32768, 1);
        // The worker allows far more height than width, so a page 1000000 high passes. For the
        // reader that is past its 100000.
        QTest::newRow("tall page") << box(10, 20, 800, 1000000) << false << abandon << QRectF(10, 20, 800, 1000000);
        // Both sizes are exactly at the reader's limit, but the width of 100000 is over the
        // worker's 32768.
        QTest::newRow("reader's largest") << box(0, 0, 100000, 100000) << false << r(0, 0, 100000, 100000) << empty;
        QTest::newRow("negative width") << box(0, 0, -5, 10) << false << abandon << empty;
        // Four numbers of the wrong type: doubles are not converted to integers, even where the
        // values would fit.
        QTest::newRow("doubles") << QVariant::fromValue(AtspiDoubleBox{1, 2, 3, 4}) << false << abandon << empty;
        QTest::newRow("no structure") << QVariant(42) << false << abandon << empty;
    }
    void rectangles()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, allowMissing);
        QFETCH(std::optional<QRectF>, reader);
        QFETCH(QRectF, worker);
        script([&](ScriptedNode& n) { n.extents = answer; });

        Reader r = this->reader();
        std::optional<QRectF> got;
        const bool abandoned = unavailable([&] { got = r.extents(node(), allowMissing); });
        QCOMPARE(abandoned, !reader.has_value());
        // QCOMPARE leaves the function when it fails, so at this point an expected rectangle means
        // that got was assigned and may be read.
        if (reader)
            QCOMPARE(*got, *reader);

        Worker w = this->worker();
        const QRectF rect = w.extents(node());
        QCOMPARE(rect, worker);
        // QRectF compares with a tolerance, so emptiness is compared on its own.
        QCOMPARE(rect.isEmpty(), worker.isEmpty());
    }

    void children_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<int>("readerTakes"); // -1: abandons
        QTest::addColumn<int>("workerTakes");
        const auto many = [](int n) {
            QStringList list;
            for (int i = 0; i < n; ++i)
                list.append(QStringLiteral("/c/%1").arg(i));
            return list;
        };
        // The rows step over both limits. The worker cuts a list after 257 entries and carries on,
        // the reader takes up to 512 and abandons the whole list at 513 instead of cutting it.
        QTest::newRow("256") << many(256) << 256 << 256;
        QTest::newRow("257") << many(257) << 257 << 257;
        QTest::newRow("300") << many(300) << 300 << 257;
        QTest::newRow("512") << many(512) << 512 << 257;
        QTest::newRow("513") << many(513) << -1 << 257;
        // Skipped entries still count towards the worker's 257.
        QStringList skipped = many(300);
        // An entry with a bar names its own bus name before the path. This one uses a well-known
        // name where the usable entries have the peer's unique one; the next has a unique name but
        // the null path.
        skipped[0] = QStringLiteral("org.example.Named|/c/0");
        skipped[1] = QStringLiteral(":1.999|/org/a11y/atspi/null");
        // Two of the 300 entries are unusable. The reader goes through them all and keeps 298; the
        // worker looks at the first 257 and keeps 255.
        QTest::newRow("skipped first") << skipped << 298 << 255;
    }
    void children()
    {
        QFETCH(QStringList, answer);
        QFETCH(int, readerTakes);
        QFETCH(int, workerTakes);
        script([&](ScriptedNode& n) { n.children = answer; });

        // Builds the expected list from the first entries of the answer. The cut is made on the
        // raw array and the unusable entries, marked by their bar, are dropped afterwards, so the
        // result can be shorter than the number asked for.
        const auto expectedPrefix = [&](int arrayEntries) {
            QList<Ref> refs;
            for (int i = 0; i < arrayEntries; ++i) {
                const QString& entry = answer.at(i);
                if (!entry.contains(QLatin1Char('|')))
                    refs.append(Ref{peer->name(), entry});
            }
            return refs;
        };
        Reader r = reader();
        QList<Ref> got;
        const bool abandoned = unavailable([&] { got = r.children(node()); });
        QCOMPARE(abandoned, readerTakes < 0);
        if (readerTakes >= 0) {
            QCOMPARE(got.size(), readerTakes);
            QVERIFY(got == expectedPrefix(answer.size()));
        }
        Worker w = worker();
        const QList<Ref> taken = w.children(node());
        QCOMPARE(taken.size(), workerTakes);
        // The cap applies to array entries, not to usable children: with "skipped first" this
        // compares 255 references taken from 257 entries.
        QVERIFY(taken == expectedPrefix(qMin<int>(answer.size(), 257)));
    }

    // Of five entries the second and the fourth are unusable. The others must come back in their
    // order, with no gap and without failing the whole list.
    void childrenKeepOrderAndSkipUnusable()
    {
        script([&](ScriptedNode& n) {
            n.children = {QStringLiteral("/a"), QStringLiteral("org.a11y.atspi.Registry|/b"), QStringLiteral("/c"),
                          QStringLiteral("/org/a11y/atspi/null"), QStringLiteral("/e")};
        });
        const QList<Ref> expected{Ref{peer->name(), QStringLiteral("/a")}, Ref{peer->name(), QStringLiteral("/c")},
                                  Ref{peer->name(), QStringLiteral("/e")}};
        Reader r = reader();
        QVERIFY(r.children(node()) == expected);
        Worker w = worker();
        QVERIFY(w.children(node()) == expected);
    }

    void showing_data()
    {
        QTest::addColumn<QList<uint>>("state");
        QTest::addColumn<bool>("showing");
        QTest::newRow("showing and visible") << QList<uint>{showingVisible, 0} << true;
        // Bit 25 alone, and in the next row bit 30 alone, is not enough: both have to be set in
        // the first word.
        QTest::newRow("showing only") << QList<uint>{0x02000000, 0} << false;
        QTest::newRow("visible only") << QList<uint>{0x40000000, 0} << false;
        // The second word holds the states from 32 upwards, so the same bits mean something else
        // there.
        QTest::newRow("in the second word") << QList<uint>{0, showingVisible} << false;
        // A list without a first word counts as "not showing" and must not end in an exception,
        // which would fail the test.
        QTest::newRow("empty") << QList<uint>{} << false;
    }
    void showing()
    {
        QFETCH(QList<uint>, state);
        QFETCH(bool, showing);
        script([&](ScriptedNode& n) { n.state = state; });
        Reader r = reader();
        QCOMPARE(r.showing(node()), showing);
        Worker w = worker();
        QCOMPARE(w.showing(node()), showing);
    }

    void callTimeouts_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("timeout");
        QTest::newRow("start") << qint64(0) << 1500;
        // At 2500 exactly 1500 ms are left of the 4000, so the cap per call and the remaining
        // budget meet here. Later rows get what remains: 4000 - 3900 = 100.
        QTest::newRow("2500 ms") << qint64(2500) << 1500;
        QTest::newRow("3900 ms") << qint64(3900) << 100;
        QTest::newRow("3999 ms") << qint64(3999) << 1;
        // Nothing is left, yet the timeout stays at 1 ms and does not drop to 0.
        QTest::newRow("used up") << qint64(4000) << 1;
    }
    void callTimeouts()
    {
        QFETCH(qint64, elapsed);
        QFETCH(int, timeout);
        QCOMPARE(elementreader::callTimeoutMs(elapsed), timeout);
    }

    // Each budget is tested before the call and again after the reply, with
    // the reader's ">= 4000" and the worker's "> 15000".
    void budgets_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("afterReply"); // the clock once the call was answered
        QTest::addColumn<bool>("readerAbandons");
        QTest::addColumn<bool>("readerSent");
        QTest::addColumn<QString>("workerStop");
        QTest::addColumn<bool>("workerSent");
        QTest::newRow("reader: answered at 3999") << qint64(3850) << qint64(3999) << false << true << QString() << true;
        // The call goes out at 3900, but the clock stands at 4000 when the reply is in, so the
        // reply is dropped. The worker, with its larger budget, is not affected.
        QTest::newRow("reader: used up during the call") << qint64(3900) << qint64(4000) << true << true << QString()
                                                         << true;
        QTest::newRow("reader: used up before") << qint64(4000) << qint64(4000) << true << false << QString() << true;
        QTest::newRow("worker: 15000 passes") << qint64(15000) << qint64(15000) << true << false << QString() << true;
        // At 14900 the worker may still send, and the reply at 15200 comes too late. The last row
        // starts at 15001, where nothing is sent at all. The reader abandons before sending in
        // both.
        QTest::newRow("worker: over during the call") << qint64(14900) << qint64(15200) << true << false
                                                      << QStringLiteral("timeout") << true;
        QTest::newRow("worker: over before") << qint64(15001) << qint64(15001) << true << false
                                             << QStringLiteral("timeout") << false;
    }
    void budgets()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, afterReply);
        QFETCH(bool, readerAbandons);
        QFETCH(bool, readerSent);
        QFETCH(QString, workerStop);
        QFETCH(bool, workerSent);
        // Runs while the peer handles the call, which puts the jump in time between the check
        // before the call and the one after the reply.
        peer->tree->setHook([c = clock, afterReply](const QDBusMessage&) { c->store(afterReply); });

        clock->store(start);
        Reader r = reader();
        QCOMPARE(unavailable([&] { r.showing(node()); }), readerAbandons);
        QCOMPARE(!peer->tree->received().isEmpty(), readerSent);

        // The reader's call may have run the hook and left the clock at afterReply, so the worker
        // needs the start time set again.
        clock->store(start);
        // The peer's list still holds the reader's call. Counting from here keeps it out of the
        // worker's result.
        const qsizetype before = peer->tree->received().size();
        Worker w = worker();
        QCOMPARE(stopReason([&] { w.showing(node()); }), workerStop);
        QCOMPARE(peer->tree->received().size() > before, workerSent);
    }

    // An application that a loaded machine keeps from answering for a
    // while is still read, on the real clock and the reader's own cap per
    // call; one that does not answer within that cap counts as hung.
    void slowApplication_data()
    {
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("answers after 400 ms, as a busy one does") << 400 << false;
        // Tied to the cap constant, so the row keeps lying past the limit if the cap is changed.
        QTest::newRow("answers only after the cap") << elementreader::callCapMs + 500 << true;
    }
    void slowApplication()
    {
        QFETCH(int, answerMs);
        QFETCH(bool, abandoned);
        peer->tree->setHook([answerMs](const QDBusMessage&) { QThread::msleep(answerMs); });
        QElapsedTimer budget;
        budget.start();
        // Unlike reader(), this leaves the cap per call as the reader sets it. The timer has to be
        // started before it is handed over, because an unstarted one has no valid elapsed time.
        Reader r(QDBusConnection::sessionBus(), cancel, budget);
        bool showing = false;
        QCOMPARE(unavailable([&] { showing = r.showing(node()); }), abandoned);
        // The default node counts as showing, so an answer in time gives true. After an abandoned
        // call the variable keeps its initial false.
        QCOMPARE(showing, !abandoned);
        // One call in both rows: a call that timed out is not sent a second time.
        QCOMPARE(peer->tree->received().size(), 1);
    }

    void cancelWhileBlocked()
    {
        // The application answers only after the job was cancelled: the
        // answer is thrown away.
        peer->tree->setHook([c = cancel](const QDBusMessage&) {
            // The flag goes up while the caller is waiting, and the pause lets the reply arrive
            // clearly after it.
            c->store(true);
            QThread::msleep(50);
        });
        Reader r = reader();
        QVERIFY(unavailable([&] { r.showing(node()); }));
        // The hook left the flag set. Without this the worker would stop before sending, and the
        // count of two calls below would fail.
        cancel->store(false);
        Worker w = worker();
        QCOMPARE(stopReason([&] { w.showing(node()); }), QStringLiteral("cancelled"));
        QCOMPARE(peer->tree->received().size(), 2);
        // Cancelled before: nothing is sent at all.
        peer->tree->setHook({});
        // The flag is still set from the worker's first call. With the hook gone, the count
        // staying at 2 shows that the check before sending did the work.
        QCOMPARE(stopReason([&] { w.showing(node()); }), QStringLiteral("cancelled"));
        QVERIFY(unavailable([&] { r.check(); }));
        QCOMPARE(peer->tree->received().size(), 2);
    }

    void errorReplies()
    {
        // The bus name exists and only the path does not, so the peer itself answers with an
        // error. The worker reports that as "dbus", apart from "timeout" and "cancelled".
        const Ref missing{peer->name(), QStringLiteral("/nowhere")};
        Reader r = reader();
        QVERIFY(unavailable([&] { r.showing(missing); }));
        Worker w = worker();
        QCOMPARE(stopReason([&] { w.showing(missing); }), QStringLiteral("dbus"));
    }

    void ranges_data()
    {
        QTest::addColumn<QVariantList>("values"); // minimum, maximum, current, step
        QTest::addColumn<QString>("stop");
        QTest::newRow("usable") << QVariantList{0.0, 100.0, 40.0, 1.0} << QString();
        // The maximum has to lie above the minimum: 5 to 5 is refused although the current value
        // fits it.
        QTest::newRow("empty range") << QVariantList{5.0, 5.0, 5.0, 1.0} << QStringLiteral("range");
        // The largest span is inclusive, and a step of 0 is accepted. One more in the next row is
        // too much.
        QTest::newRow("span of 10,000,000") << QVariantList{0.0, 10000000.0, 0.0, 0.0} << QString();
        QTest::newRow("span of 10,000,001") << QVariantList{0.0, 10000001.0, 0.0, 0.0} << QStringLiteral("range");
        QTest::newRow("negative step") << QVariantList{0.0, 10.0, 5.0, -1.0} << QStringLiteral("range");
        QTest::newRow("current below") << QVariantList{0.0, 10.0, -1.0, 1.0} << QStringLiteral("range");
        QTest::newRow("current above") << QVariantList{0.0, 10.0, 11.0, 1.0} << QStringLiteral("range");
        // The minimum is an integer 0 here. The type is checked, not converted, so a value that is
        // right as a number is still refused.
        QTest::newRow("not a double") << QVariantList{0, 10.0, 5.0, 1.0} << QStringLiteral("range");
        QTest::newRow("infinite") << QVariantList{0.0, qInf(), 5.0, 1.0} << QStringLiteral("range");
    }
    void ranges()
    {
        QFETCH(QVariantList, values);
        QFETCH(QString, stop);
        script([&](ScriptedNode& n) {
            const QString value = QStringLiteral("org.a11y.atspi.Value.");
            n.properties.insert(value + QLatin1String("MinimumValue"), values.at(0));
            n.properties.insert(value + QLatin1String("MaximumValue"), values.at(1));
            n.properties.insert(value + QLatin1String("CurrentValue"), values.at(2));
            n.properties.insert(value + QLatin1String("MinimumIncrement"), values.at(3));
        });
        // No row uses -7, so a variable the worker never wrote can be told from one it did.
        double minimum = -7, current = -7, maximum = -7, step = -7;
        Worker w = worker();
        // The arguments go minimum, current, maximum, step, while the table lists the maximum
        // before the current value.
        QCOMPARE(stopReason([&] { w.range(node(), minimum, current, maximum, step); }), stop);
        // The minimum is written even when a later check stops the job, so a caller must not take
        // a filled variable as a sign of success. The row with the integer has no double to
        // compare.
        if (values.at(0).metaType() == QMetaType::fromType<double>())
            QCOMPARE(minimum, values.at(0).toDouble()); // read before any failure
        if (stop.isEmpty()) {
            QCOMPARE(maximum, values.at(1).toDouble());
            QCOMPARE(current, values.at(2).toDouble());
            QCOMPARE(step, values.at(3).toDouble());
        }
    }

    void actions_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("doneIndex"); // -1: DoAction not sent
        // Wants the last of 64, which shows that the whole list is searched. With 65 the count
        // alone stops the job, although "a1" would be near the front.
        QTest::newRow("64 read fully") << 64 << QStringLiteral("a63") << true << QString() << 63;
        QTest::newRow("65 refused") << 65 << QStringLiteral("a1") << true << QStringLiteral("limit") << -1;
        QTest::newRow("not offered") << 3 << QStringLiteral("scrollDown") << true << QStringLiteral("unchanged") << -1;
        // The action is found and sent, and the application answers false. The reason is the same
        // as for an action not offered; only the sent call tells the two apart.
        QTest::newRow("refused by the application") << 3 << QStringLiteral("a2") << false << QStringLiteral("unchanged")
                                                    << 2;
    }
    void actions()
    {
        QFETCH(int, count);
        QFETCH(QString, wanted);
        QFETCH(bool, answer);
        QFETCH(QString, stop);
        QFETCH(int, doneIndex);
        script([&](ScriptedNode& n) {
            // Names carry their own index, so "a63" has to arrive as DoAction with 63.
            for (int i = 0; i < count; ++i)
                n.actions.append(QStringLiteral("a%1").arg(i));
            n.properties.insert(QStringLiteral("org.a11y.atspi.Action.NActions"), count);
            n.actionResult = answer;
        });
        Worker w = worker();
        QCOMPARE(stopReason([&] { w.action(node(), wanted); }), stop);
        const QList<QVariantList> done = peer->tree->argumentsOf(QStringLiteral("DoAction"));
        if (doneIndex < 0) {
            QVERIFY(done.isEmpty());
        } else {
            QCOMPARE(done.size(), 1);
            QCOMPARE(done.constFirst().constFirst(), QVariant(doneIndex));
        }
    }

    void scrollPoints_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QVariantList>("sent"); // empty: no call
        // 10.5 becomes 11 and -10.5 becomes -11. The list is compared with the arguments as sent,
        // where the first is unsigned and the coordinates are signed.
        QTest::newRow("halves away from zero") << QPointF(10.5, -10.5) << true << QString()
                                               << QVariantList{1u, 11, -11};
        QTest::newRow("out of bounds") << QPointF(2000000.4, 0) << true << QStringLiteral("unchanged") << QVariantList{};
        // NaN has to be caught before rounding, since converting it to an integer is undefined.
        QTest::newRow("not finite") << QPointF(qQNaN(), 0) << true << QStringLiteral("unchanged") << QVariantList{};
        QTest::newRow("refused") << QPointF(3, 4) << false << QStringLiteral("unchanged") << QVariantList{1u, 3, 4};
    }
    void scrollPoints()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, answer);
        QFETCH(QString, stop);
        QFETCH(QVariantList, sent);
        script([&](ScriptedNode& n) { n.scrollResult = answer; });
        Worker w = worker();
        QCOMPARE(stopReason([&] { w.scrollPoint(node(), point); }), stop);
        const QList<QVariantList> calls = peer->tree->argumentsOf(QStringLiteral("ScrollToPoint"));
        // Checks that a call was made exactly when one is expected, before the first call is read
        // below.
        QCOMPARE(calls.isEmpty(), sent.isEmpty());
        if (!sent.isEmpty())
            QCOMPARE(calls.constFirst(), sent);
    }

    void identities()
    {
        script([&](ScriptedNode& n) {
            n.attributes.insert(QStringLiteral("tag"), QStringLiteral("body"));
            // The parent lives under a bus name other than the peer's, and the worker must return
            // that name unchanged.
            n.properties.insert(QStringLiteral("org.a11y.atspi.Accessible.Parent"),
                                QVariant::fromValue(AtspiChild{QStringLiteral(":1.42"), QDBusObjectPath("/parent")}));
            n.scrollResult = false;
        });
        Worker w = worker();
        QCOMPARE(w.tag(node()), QStringLiteral("body"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QVERIFY(w.parent(node()) == (Ref{QStringLiteral(":1.42"), QStringLiteral("/parent")}));
        // The peer is served by the test process itself, so the bus reports this process id for
        // it.
        QCOMPARE(w.process(node()), quint32(QCoreApplication::applicationPid()));
        QCOMPARE(stopReason([&] { w.scrollEdge(node(), 2); }), QStringLiteral("unchanged"));

        // Same node, now without attributes and with a plain string where the parent structure
        // belongs. A missing tag is just an empty string, but a parent of the wrong type stops the
        // job.
        script([&](ScriptedNode& n) {
            n.attributes.clear();
            n.properties.insert(QStringLiteral("org.a11y.atspi.Accessible.Parent"), QStringLiteral("/parent"));
        });
        QCOMPARE(w.tag(node()), QString());
        QCOMPARE(stopReason([&] { w.parent(node()); }), QStringLiteral("identity"));
    }

    void nearRectangles_data()
    {
        QTest::addColumn<QRectF>("other");
        QTest::addColumn<bool>("near");
        // A difference of exactly 1.0 still counts as near and 1.5 does not. The rows below show
        // that sizes are compared as well as positions.
        QTest::newRow("x by 1.0") << QRectF(11, 20, 30, 40) << true;
        QTest::newRow("x by 1.5") << QRectF(11.5, 20, 30, 40) << false;
        QTest::newRow("height by 1.0") << QRectF(10, 20, 30, 41) << true;
        QTest::newRow("width by 2") << QRectF(10, 20, 32, 40) << false;
    }
    void nearRectangles()
    {
        QFETCH(QRectF, other);
        QFETCH(bool, near);
        QCOMPARE(scrolljob::near(QRectF(10, 20, 30, 40), other), near);
    }
};

GLIMMORA_TEST_MAIN(AtspiPrimitivesTest)
#include "tst_atspiprimitives.moc"
