// The accessibility bus address and the recovery of a vanished bus socket,
// with Debian's real bus launcher and a fake systemd manager that restarts
// it. The tests run as root in CI, which the public entry never recovers
// for, so the recovery is driven through the inner overload.

#include "fakea11ybus.h"
#include "fakesystemd.h"
#include "platform/linux/accessibilitybus_p.h"
#include "platform/linux/accessibilitystatus.h"
#include "support/atspibus.h"
#include "support/combinedtests.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Read from the environment on each call, because runtimeDirectories() points the variable at
// other directories for a while.
QString runtimeDir()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}
QString statePath()
{
    return runtimeDir() + QStringLiteral("/glimmora-at-spi-recovery.state");
}
// A file that cannot be opened reads as "(none)", so a missing state file can be told apart from
// an empty one.
QByteArray stateFile()
{
    QFile file(statePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}
void writeStateFile(const QByteArray& content, qint64 ageMs)
{
    QFile file(statePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closing flushes the content before the time is set; data written out later would move the
    // modification time back to now.
    file.close();
    // ReadWrite does not truncate, unlike WriteOnly, so the content survives while the file is
    // open again for setFileTime.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The age is subtracted from now: 30000 gives a file last modified 30 seconds ago.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
}

// Runs the inner overload on the session bus and waits for its result. An empty string means that
// no usable address was found; restored, when given, tells whether a repair brought the bus back.
QString lookUp(bool* restored = nullptr, std::shared_ptr<std::atomic_bool> cancel = {})
{
    // Callers that do not test cancelling get a fresh flag that nobody sets, so the recovery has a
    // flag to read in either case.
    if (!cancel)
        cancel = std::make_shared<std::atomic_bool>(false);
    return detail::captureAccessibilityBusAddress(QDBusConnection::sessionBus(), runtimeDir(), cancel, restored);
}

// Exactly 32 hexadecimal digits in both cases of letters. Rows that need a malformed guid cut it
// to 31 digits.
const QString guid32 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
// The recovery's whole locked phase, as the program bounds it.
constexpr qint64 lockedPhaseMs = 1800;
// Printed before a repair is tried again from the start.
constexpr char repairTriedAgain[] = "the repair is tried again, attempt";

} // namespace

// Tests that need a bus call startLauncher() themselves, as the address and directory checks work
// without one. QtTest runs cleanup() after each test function and each data row, so no launcher,
// fake manager or state file passes from one to the next.
class AccessibilityBusTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AtSpiLauncher> launcher;
    // Built on the launcher above, so it must go first. Being declared after it gives that order
    // on implicit destruction too.
    std::unique_ptr<FakeSystemd> systemd;

    void startLauncher()
    {
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        launcher = std::make_unique<AtSpiLauncher>();
        QString error;
        QVERIFY2(launcher->start(&error), qPrintable(error));
        // The fake manager is handed the launcher it has to restart, so the launcher must exist by
        // now.
        systemd = std::make_unique<FakeSystemd>(*launcher);
    }

private Q_SLOTS:
    // A state file left behind would decide the next test: a fresh "ready" or an "attempted" of
    // any age tested here makes the recovery refuse. vanishedSocketIsRepairedOnce() also calls
    // this by hand between its attempts.
    void cleanup()
    {
        systemd.reset();
        launcher.reset();
        QFile::remove(statePath());
    }

    // The addresses are checked against the fixed directory /run/user/1000. The test creates none
    // of these sockets, so each verdict has to come from the text of the address.
    void localSockets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        const QString dir = QStringLiteral("/run/user/1000");
        QTest::newRow("path only") << QStringLiteral("unix:path=/run/user/1000/at-spi/bus") << true;
        QTest::newRow("with guid") << QStringLiteral("unix:path=/run/user/1000/at-spi/bus,guid=") + guid32 << true;
        QTest::newRow("guid of 31 digits") << QStringLiteral("unix:path=/run/user/1000/at-spi/bus,guid=") + guid32.left(31)
                                           << false;
        // 31 good digits and a "g" make 32 characters, so the length is right and only the digit
        // check can refuse it.
        QTest::newRow("guid not hexadecimal") << QStringLiteral("unix:path=/run/user/1000/bus,guid=") + guid32.left(31)
                + QLatin1Char('g') << false;
        QTest::newRow("another key") << QStringLiteral("unix:path=/run/user/1000/bus,uuid=") + guid32 << false;
        QTest::newRow("three parts") << QStringLiteral("unix:path=/run/user/1000/bus,guid=%1,x=1").arg(guid32) << false;
        QTest::newRow("abstract") << QStringLiteral("unix:abstract=/tmp/dbus-x") << false;
        // A semicolon separates alternative addresses in D-Bus. The first one would be accepted
        // alone, but a list has no single socket to look for.
        QTest::newRow("two addresses") << QStringLiteral("unix:path=/run/user/1000/bus;unix:path=/run/user/1000/b")
                                       << false;
        // "%2f" is an escaped slash in a D-Bus address. Escapes are refused, not decoded.
        QTest::newRow("escaped") << QStringLiteral("unix:path=/run/user/1000/a%2fb") << false;
        QTest::newRow("outside") << QStringLiteral("unix:path=/tmp/bus") << false;
        QTest::newRow("the directory itself") << QStringLiteral("unix:path=/run/user/1000") << false;
        // "/run/user/10000" begins with "/run/user/1000", so a bare prefix comparison would let it
        // in; the slash after the directory has to be part of the check.
        QTest::newRow("prefix of another directory") << QStringLiteral("unix:path=/run/user/10000/bus") << false;
        // This starts with the directory and a slash but resolves to /run/user/0/bus, outside it.
        QTest::newRow("dot dot") << QStringLiteral("unix:path=/run/user/1000/../0/bus") << false;
        QTest::newRow("doubled slash") << QStringLiteral("unix:path=/run/user/1000//bus") << false;
        QTest::newRow("trailing slash") << QStringLiteral("unix:path=/run/user/1000/at-spi/") << false;
        QTest::newRow("upper case scheme") << QStringLiteral("UNIX:path=/run/user/1000/bus") << false;
        QTest::newRow("tcp") << QStringLiteral("tcp:host=localhost,port=4000") << false;
        // A QString can carry a NUL inside, while a C path ends at it, so the checked text and the
        // opened path could differ.
        QTest::newRow("nul") << QStringLiteral("unix:path=/run/user/1000/bus") + QChar(0) << false;
        Q_UNUSED(dir)
    }
    void localSockets()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        const QString socket = detail::localSocket(address, QStringLiteral("/run/user/1000"));
        // localSocket() answers with an empty string for an address it does not accept, so
        // emptiness is the verdict.
        QCOMPARE(!socket.isEmpty(), local);
        // The result is the bare path. It is compared as a prefix because a guid may follow it in
        // the address.
        if (local)
            QVERIFY(address.startsWith(QStringLiteral("unix:path=") + socket));
    }

    // The shape is a keyword that runtimeDirectories() turns into a directory; "private" matches
    // no branch there and keeps the plain 0700 one.
    void runtimeDirectories_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("usable");
        QTest::newRow("private") << QStringLiteral("private") << true;
        QTest::newRow("mode 0750") << QStringLiteral("0750") << false;
        QTest::newRow("another owner") << QStringLiteral("owner") << false;
        QTest::newRow("symbolic link") << QStringLiteral("link") << false;
        QTest::newRow("relative") << QStringLiteral("relative") << false;
        QTest::newRow("trailing slash") << QStringLiteral("slash") << false;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("a file") << QStringLiteral("file") << false;
    }
    void runtimeDirectories()
    {
        QFETCH(QString, shape);
        QFETCH(bool, usable);
        QTemporaryDir base;
        // A directory below the temporary one can change its mode and owner without affecting the
        // parent, which also holds the link and the plain file.
        const QString dir = base.path() + QStringLiteral("/rt");
        QVERIFY(QDir().mkdir(dir));
        // The mode that mkdir gives depends on the umask, so 0700 is set explicitly as the
        // starting point that each shape then departs from.
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
        QString value = dir;
        if (shape == QLatin1String("0750")) {
            ::chmod(QFile::encodeName(dir).constData(), 0750);
        } else if (shape == QLatin1String("owner")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give the directory away");
            // The test runs with effective user 0 here, so 65534 is another owner while the mode
            // stays at 0700.
            QVERIFY(::chown(QFile::encodeName(dir).constData(), 65534, 65534) == 0);
        } else if (shape == QLatin1String("link")) {
            value = base.path() + QStringLiteral("/link");
            // The target has the right mode and owner, so only the link itself can be the reason
            // for the refusal.
            QVERIFY(QFile::link(dir, value));
        } else if (shape == QLatin1String("relative")) {
            value = QStringLiteral("rt");
        } else if (shape == QLatin1String("slash")) {
            // The same acceptable directory, refused for its spelling alone.
            value = dir + QLatin1Char('/');
        } else if (shape == QLatin1String("missing")) {
            value = dir + QStringLiteral("/gone");
        } else if (shape == QLatin1String("file")) {
            value = base.path() + QStringLiteral("/plain");
            QFile file(value);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(value));
        const QString found = detail::privateRuntimeDirectory();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the odd value for the tests that follow.
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(found, usable ? value : QString());
    }

    // Whatever the launcher answers is used only when it is a local socket;
    // anything odd is passed on without any attempt at recovery.
    void reportedAddresses_data()
    {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("passed");
        QTest::newRow("network") << QStringLiteral("tcp:host=192.0.2.1,port=4000") << false;
        // One network address spoils the whole list, even behind a local one, since a client could
        // fall back to it.
        QTest::newRow("network fallback") << QStringLiteral("unix:path=/x/bus;tcp:host=192.0.2.1,port=4000") << false;
        // localSocket() refuses abstract addresses too, but that only rules out a recovery; the
        // address itself is still local and is passed on.
        QTest::newRow("abstract") << QStringLiteral("unix:abstract=/tmp/dbus-test") << true;
        QTest::newRow("two local addresses") << QStringLiteral("unix:path=/x/bus;unix:path=/x/other") << true;
        // With 31 digits the guid is malformed, so this does not count as a socket to recover and
        // comes back unchanged.
        QTest::newRow("short guid") << QStringLiteral("unix:path=%1/at-spi/bus,guid=%2").arg(runtimeDir(), guid32.left(31))
                                    << true;
        QTest::newRow("socket missing, no recovery on the session bus")
            << QStringLiteral("unix:path=%1/at-spi/none,guid=%2").arg(runtimeDir(), guid32) << false;
    }
    void reportedAddresses()
    {
        QFETCH(QString, reported);
        QFETCH(bool, passed);
        // The fake stays alive to the end of the function, so it answers both the inner overload
        // and the public entry.
        FakeA11yService fake(A11yScript{true, false, reported});
        QCOMPARE(lookUp(), passed ? reported : QString());
        // The public entry, as root or on a test bus, never recovers and never
        // touches the runtime directory.
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        const QString plain = captureAccessibilityBusAddress(QString(), cancel);
        // The expectation comes from isLocalBusAddress() and not from the "passed" column, because
        // the inner overload also drops an address whose socket is missing, as in the last row.
        QCOMPARE(plain, isLocalBusAddress(reported) ? reported : QString());
        // Looked at after both lookups, so it also shows that the inner overload wrote no state
        // for these addresses.
        QVERIFY(!QFileInfo::exists(statePath()));
        QVERIFY(!QFileInfo::exists(runtimeDir() + QStringLiteral("/glimmora-at-spi-recovery.lock")));
        // An address handed in by the caller is held to the same rule as a reported one. The flag
        // is still unset here, so the refusal is due to the address.
        QCOMPARE(captureAccessibilityBusAddress(QStringLiteral("tcp:host=192.0.2.1,port=1"), cancel), QString());
        // With the flag set, even a local address handed in gives an empty result.
        cancel->store(true);
        QCOMPARE(captureAccessibilityBusAddress(QStringLiteral("unix:path=/x"), cancel), QString());
    }

    void presentSocketCostsNothing()
    {
        startLauncher();
        // Starts as true so that the check below proves the lookup itself wrote false.
        bool restored = true;
        const QString address = launcher->address();
        QCOMPARE(lookUp(&restored), address);
        QVERIFY(!restored);
        // A bus that works does not create a state file. An existing one is updated, which
        // workingBusMarksTheStateReady() covers.
        QVERIFY(!QFileInfo::exists(statePath()));
        QVERIFY(systemd->manager->restarts().isEmpty());
    }

    void vanishedSocketIsRepairedOnce()
    {
        // The recovery gives the restarted service its own deadline and
        // leaves it alone once that has passed. A host that holds the
        // launcher up for that long makes a run that says nothing about the
        // repair: it is tried again from the start, with a new launcher.
        QString before;
        pid_t oldPid = -1;
        QString socket;
        QString after;
        bool restored = false;
        for (int attempt = 1; attempt <= 3 && !restored; ++attempt) {
            if (attempt > 1) {
                // recoveryLinesUseTheirCategory() searches a child's output for this text and
                // ignores what was logged before it.
                std::printf("%s %d\n", repairTriedAgain, attempt);
                // Without the flush the line could stay buffered and reach the pipe after the log
                // lines of the new attempt, which would then be discarded with the old ones.
                std::fflush(stdout);
                // The state file has to go as well: the failed attempt leaves "attempted" in it,
                // and that would make the recovery refuse the next one.
                cleanup();
            }
            startLauncher();
            before = launcher->address();
            oldPid = launcher->pid();
            socket = AtSpiLauncher::socketPath();
            QVERIFY(QFile::remove(socket));
            QCOMPARE(launcher->address(), before); // still answers, nothing connects

            // Times the lookup alone. Giving up after 300 ms fails the test, while giving up after
            // 1800 ms or more allows another attempt.
            QElapsedTimer took;
            took.start();
            after = lookUp(&restored);
            // Only the deadline may end a repair that did not come back.
            QVERIFY2(restored || took.elapsed() >= lockedPhaseMs,
                     qPrintable(QStringLiteral("given up after %1 ms").arg(took.elapsed())));
        }
        QVERIFY(restored);
        // Each attempt gets a new fake manager, so this list holds only the requests of the last
        // one: a single restart, with the job mode "fail".
        QCOMPARE(systemd->manager->restarts(), QStringList{QStringLiteral("at-spi-dbus-bus.service fail")});
        QVERIFY(launcher->pid() != oldPid);
        QCOMPARE(after, launcher->address());
        QVERIFY(after != before);
        // The new bus listens on the same path, so the addresses compared above differ in what
        // follows the path, the guid.
        QCOMPARE(detail::localSocket(after, runtimeDir()), socket);
        QCOMPARE(stateFile(), QByteArray("ready\n"));

        // Gone again within the minute: no second attempt.
        QVERIFY(QFile::remove(AtSpiLauncher::socketPath()));
        // The repair has just written "ready", and a state that young blocks another restart
        // although the socket is missing again.
        QCOMPARE(lookUp(&restored), QString());
        QVERIFY(!restored);
        QCOMPARE(systemd->manager->restarts().size(), 1);
    }

    // Each row gives one reason for a missing socket not to be repaired, either through the state
    // file or through the refusal keyword that refusedAttempts() acts on.
    void refusedAttempts_data()
    {
        QTest::addColumn<QByteArray>("state");   // empty: no state file
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("state written 30 s ago") << QByteArray("ready\n") << qint64(30000) << QString();
        // Unlike "ready", which is tested at 30 seconds, "attempted" still blocks after 3600000
        // ms, an hour. It marks a restart that never led to a working bus.
        QTest::newRow("attempted an hour ago") << QByteArray("attempted\n") << qint64(3600000) << QString();
        QTest::newRow("screen reader running") << QByteArray() << qint64(0) << QStringLiteral("screen reader");
        QTest::newRow("accessibility off") << QByteArray() << qint64(0) << QStringLiteral("disabled");
        QTest::newRow("unit not active") << QByteArray() << qint64(0) << QStringLiteral("inactive");
        QTest::newRow("cancelled") << QByteArray() << qint64(0) << QStringLiteral("cancel");
        QTest::newRow("restart not confirmed") << QByteArray() << qint64(0) << QStringLiteral("unconfirmed");
        QTest::newRow("service never returns") << QByteArray() << qint64(0) << QStringLiteral("gone");
    }
    void refusedAttempts()
    {
        QFETCH(QByteArray, state);
        QFETCH(qint64, ageMs);
        QFETCH(QString, refusal);
        startLauncher();
        if (!state.isEmpty())
            writeStateFile(state, ageMs);
        const auto cancel = std::make_shared<std::atomic_bool>(refusal == QLatin1String("cancel"));
        if (refusal == QLatin1String("screen reader"))
            QVERIFY(AtSpiLauncher::setStatus(QStringLiteral("ScreenReaderEnabled"), true));
        if (refusal == QLatin1String("disabled"))
            QVERIFY(AtSpiLauncher::setStatus(QStringLiteral("IsEnabled"), false));
        if (refusal == QLatin1String("inactive"))
            systemd->service.run([&] { systemd->manager->activeState = QStringLiteral("activating"); });
        if (refusal == QLatin1String("unconfirmed"))
            systemd->service.run([&] { systemd->manager->confirmRestart = false; });
        if (refusal == QLatin1String("gone"))
            systemd->service.run([&] { systemd->manager->relaunch = false; });
        // The socket is removed last, when the row's condition is already in place, so the lookup
        // meets both together.
        QVERIFY(QFile::remove(AtSpiLauncher::socketPath()));

        bool restored = true;
        QCOMPARE(lookUp(&restored, cancel), QString());
        QVERIFY(!restored);
        // Only these two rows get as far as sending the restart; the others are refused before it.
        const bool restartAsked = refusal == QLatin1String("unconfirmed") || refusal == QLatin1String("gone");
        // A restart asked for is on its way to systemd when the recovery
        // gives up waiting for its answer; a busy bus may hand it over later.
        if (restartAsked)
            QTRY_COMPARE_WITH_TIMEOUT(systemd->manager->restarts().size(), 1, 20000);
        QCOMPARE(systemd->manager->restarts().size(), restartAsked ? 1 : 0);
        // A refusal leaves the state file as it was, absent or with the row's content. A restart
        // that was sent without bringing the bus back leaves "attempted", which holds off later
        // tries.
        QCOMPARE(stateFile(), restartAsked ? QByteArray("attempted\n") : state.isEmpty() ? QByteArray("(none)") : state);
    }

    // The recovery reports under its own category, so logging rules switch
    // it off or down to warnings. Each row runs recovery cases of this
    // program in a child and reads the category, level and text of what the
    // child printed.
    void recoveryLinesUseTheirCategory_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("rules"); // empty: none
        QTest::addColumn<QStringList>("lines");
        // The expected lines have the form "type: message", which is what remains of a logged line
        // once the marker and the category are cut off.
        const QString restarting = QStringLiteral("info: Restarting the user AT-SPI service after its socket disappeared");
        const QString repaired = QStringLiteral("info: AT-SPI service is reachable again");
        const QString unconfirmed
            = QStringLiteral("warning: AT-SPI restart was not confirmed; automatic attempts are paused");
        const QString unreachable
            = QStringLiteral("warning: AT-SPI did not become reachable; automatic attempts are paused");
        const QString repair = QStringLiteral("vanishedSocketIsRepairedOnce");
        QTest::newRow("repaired") << repair << QString() << QStringList{restarting, repaired};
        // "function:row" is how QtTest selects a single data row on the command line.
        QTest::newRow("not confirmed") << QStringLiteral("refusedAttempts:restart not confirmed") << QString()
                                       << QStringList{restarting, unconfirmed};
        QTest::newRow("never reachable") << QStringLiteral("refusedAttempts:service never returns") << QString()
                                         << QStringList{restarting, unreachable};
        QTest::newRow("category off") << repair << QStringLiteral("glimmora.accessibility.recovery=false")
                                      << QStringList();
        QTest::newRow("warnings only") << QStringLiteral("refusedAttempts:restart not confirmed")
                                       << QStringLiteral("glimmora.accessibility.recovery.info=false")
                                       << QStringList{unconfirmed};
        // Later rules win over earlier ones, so the category must be switched on after "*=false".
        QTest::newRow("other categories off") << repair << QStringLiteral("*=false;glimmora.accessibility.recovery=true")
                                              << QStringList{restarting, repaired};
    }
    void recoveryLinesUseTheirCategory()
    {
        QFETCH(QString, function);
        QFETCH(QString, rules);
        QFETCH(QStringList, lines);
        if (AtSpiLauncher::executable().isEmpty())
            QSKIP("at-spi-bus-launcher is not installed");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Rules inherited from the caller's environment would change the rows that expect the
        // default output.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (!rules.isEmpty())
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        // Tells log lines apart from the test framework's own output, which shares the stream.
        const QString marker = QStringLiteral("<logged>");
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), marker + QStringLiteral("%{category} %{type}: %{message}"));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The log lines and the printed retry text must arrive in one stream, since their order
        // decides which attempt a line belongs to.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(glimmora::test::selfProgram(), glimmora::test::selfArguments({function}));
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));

        QStringList logged;
        // The trailing space ends the name, so a category that merely begins with it does not
        // match.
        const QString category = marker + QStringLiteral("glimmora.accessibility.recovery ");
        // What the last attempt of a repair tried again logged.
        const qsizetype lastAttempt = output.lastIndexOf(QLatin1String(repairTriedAgain));
        // Without a retry text lastIndexOf() gives -1 and the whole output counts.
        const QString logOfLastAttempt = lastAttempt < 0 ? output : output.mid(lastAttempt);
        for (const QString& line : logOfLastAttempt.split(QLatin1Char('\n'))) {
            // The marker is searched for anywhere in the line, as other text may be printed in
            // front of it.
            const qsizetype at = line.indexOf(marker);
            if (at < 0)
                continue;
            // A marked line from another category fails the test instead of being skipped.
            QVERIFY2(line.mid(at).startsWith(category), qPrintable(line));
            // "<logged>glimmora.accessibility.recovery info: AT-SPI service is reachable again"
            // becomes "info: AT-SPI service is reachable again".
            logged.append(line.mid(at + category.size()).trimmed());
        }
        // Compares order and number too, so a message logged twice fails.
        QCOMPARE(logged, lines);
    }

    void workingBusMarksTheStateReady()
    {
        startLauncher();
        // Left as it is, "attempted" would block later repairs; finding the socket in place is
        // what lifts that.
        writeStateFile("attempted\n", 10);
        QCOMPARE(lookUp(), launcher->address());
        QCOMPARE(stateFile(), QByteArray("ready\n"));
    }

    // Another process holds the lock for longer than the locked phase may
    // take: a missing socket gets no address, a working bus keeps its own.
    void lockHeldElsewhere()
    {
        startLauncher();
        QProcess holder;
        holder.setProgram(glimmora::test::selfProgram());
        holder.setArguments(glimmora::test::selfArguments(
            {QStringLiteral("--hold-lock"), runtimeDir() + QStringLiteral("/glimmora-at-spi-recovery.lock")}));
        holder.start();
        // The holder prints only once it has the lock, so waiting for its line makes sure that the
        // lookups below find the lock taken.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        writeStateFile("attempted\n", 10);
        QElapsedTimer timer;
        // Runs across both lookups, so the lower bound checked below applies to their sum.
        timer.start();
        QCOMPARE(lookUp(), launcher->address());
        QCOMPARE(stateFile(), QByteArray("attempted\n")); // not rewritten without the lock

        QVERIFY(QFile::remove(AtSpiLauncher::socketPath()));
        // Without this the "attempted" state would be reason enough to refuse, and the second
        // lookup would not show the effect of the lock.
        QFile::remove(statePath());
        QCOMPARE(lookUp(), QString());
        QVERIFY(timer.elapsed() >= lockedPhaseMs);
        QVERIFY(systemd->manager->restarts().isEmpty());

        // End of input ends the holder's read loop, and it then leaves normally and releases the
        // lock.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
};

// Started with "--hold-lock <path>", the program holds that lock file until
// its standard input closes.
GLIMMORA_TEST_ENTRY(AccessibilityBusTest)
{
    // Handled before any test setup, so QtTest never sees this argument and the process does
    // nothing but hold the lock.
    if (argc == 3 && std::string(argv[1]) == "--hold-lock") {
        QCoreApplication app(argc, argv);
        QLockFile lock(QString::fromLocal8Bit(argv[2]));
        // Gives up after 5 seconds, within the 10 that the parent waits. The parent then gets no
        // "locked" line and its test fails.
        if (!lock.tryLock(5000))
            return 1;
        std::printf("locked\n");
        // Standard output is a pipe here and therefore buffered; without the flush the parent
        // would wait in vain for the line.
        std::fflush(stdout);
        std::string line;
        // Input is read and dropped; only its end matters. Returning then destroys the QLockFile,
        // which unlocks it.
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    glimmora::test::prepareTestProcess();
    QApplication app(argc, argv);
    AccessibilityBusTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&tc, argc, argv);
}

#include "tst_accessibilitybus.moc"
