/*
 * Checks how Glimmora installs its window rule in Breeze's breezerc and how it chooses the colour
 * scheme for its title bar. A fake KWin on the session bus answers prepareKdeWindowDecoration()
 * and counts the calls, while breezerc, kwinrc and kdeglobals are written into the test profile.
 * The rule tests then compare three things: the returned result, the bytes left in breezerc and
 * the number of reloads KWin was asked for. The scheme tests call setKdeDecorationDarkMode() and
 * look at the application property KDE_COLOR_SCHEME_PATH and the file it names. init() resets the
 * rule files, the preference and the desktop variable before each row; kdeglobals is removed by
 * the tests that write it.
 */
#include "platform/linux/kdeconfig.h"
#include "platform/linux/kdedecoration.h"
#include "platform/linux/kdedecoration_p.h"
#include "support/fakedbus.h"
#include "support/testsession.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDBusContext>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

using namespace glimmora;

namespace {

// The default answer of the fake. The "Plugin:" line is what separates it from the Oxygen text
// below, so a test that changes nothing sees Breeze as active.
const QString breezeInfo = QStringLiteral("KWin Support Information\nDecoration:\nPlugin: org.kde.breeze\nTheme: \n");
const QString oxygenInfo = QStringLiteral("KWin Support Information\nDecoration:\nPlugin: org.kde.oxygen\n");

// What the fake answers and what it has counted. The test and the bus object share it through a
// shared_ptr, so it lives until the last of them is gone. The slots lock the mutex; tests set the
// fields before the call under test.
struct FakeKWinState
{
    QMutex mutex;
    QString information = breezeInfo;
    QString informationAfterReconfigure; // empty: unchanged
    bool failReconfigure = false;
    int reconfigures = 0;
    int informationCalls = 0;
};

// QDBusContext is needed for sendErrorReply(), and the class info gives the slots the interface
// name under which KWin's callers address them.
class FakeKWin : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWin")

public:
    explicit FakeKWin(std::shared_ptr<FakeKWinState> state) : m_state(std::move(state)) {}

public Q_SLOTS:
    QString supportInformation()
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->informationCalls;
        return m_state->information;
    }
    // The call is counted before the failure is decided, so refused reloads show up in the counter
    // as well. After sendErrorReply() QtDBus sends the error in place of the normal reply, and the
    // support information stays as it was.
    void reconfigure()
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->reconfigures;
        if (m_state->failReconfigure) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no"));
            return;
        }
        if (!m_state->informationAfterReconfigure.isEmpty())
            m_state->information = m_state->informationAfterReconfigure;
    }

private:
    std::shared_ptr<FakeKWinState> m_state;
};

// Puts the fake on the bus for as long as this object lives. A test that declares none therefore
// runs without a KWin.
struct KWinOnBus
{
    std::shared_ptr<FakeKWinState> state = std::make_shared<FakeKWinState>();
    test::FakeDBusService service{QStringLiteral("org.kde.KWin")};
    KWinOnBus()
    {
        // A failed QVERIFY would just return from the constructor and let the test go on without a
        // service, so the program is ended instead.
        if (!service.isValid() || !service.addObject(QStringLiteral("/KWin"), new FakeKWin(state),
                                                     QDBusConnection::ExportAllSlots))
            qFatal("cannot start the fake KWin");
    }
    int reconfigures() const
    {
        QMutexLocker lock(&state->mutex);
        return state->reconfigures;
    }
};

// Gives empty bytes for a file that cannot be opened, so comparing the result with an empty array
// also accepts an absent file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the directories above the file and replaces any earlier contents.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Our rule as KDE itself would write it (keys sorted, backslash escaped).
QByteArray rule(int index, const QByteArray& marker = "editor-native-decoration-v1", int borderSize = 2)
{
    // The four backslashes are two in the file and one after reading, which makes the star
    // literal. The pattern thus accepts "Glimmora", "Glimmora*" and "shot.png – Glimmora <2>"; the
    // three escaped bytes are the dash in UTF-8.
    QByteArray text = "[Windeco Exception " + QByteArray::number(index) + "]\nBorderSize=" + QByteArray::number(borderSize)
        + "\nEnabled=true\nExceptionPattern=^(?:Glimmora\\\\*?|.* \xe2\x80\x93 Glimmora)(?: <[0-9]+>)?$\n"
          "ExceptionType=1\n";
    // An empty marker leaves the line out, which gives a rule that is equal in all other keys but
    // does not carry our mark.
    if (!marker.isEmpty())
        text += "GlimmoraManagedException=" + marker + "\n";
    return text + "HideTitleBar=true\nMask=16\n";
}

// A rule by someone else. The rows use type 0 for patterns on the window class and type 1 for
// patterns on the title. It lacks a trailing blank line, so rows with several rules add "\n"
// between them.
QByteArray foreign(int index, int type, const QByteArray& pattern, bool enabled = true)
{
    return "[Windeco Exception " + QByteArray::number(index) + "]\nEnabled=" + (enabled ? "true" : "false")
        + "\nExceptionPattern=" + pattern + "\nExceptionType=" + QByteArray::number(type) + "\nHideTitleBar=false\n";
}

QString successText()
{
    return QStringLiteral("KDE-Fensterschatten und runde Ecken mit schmalem Breeze-Rahmen aktiviert.");
}

// These texts are compared in full with the returned message, so a change of wording in the
// program has to be made here too.
const QString changedText = QStringLiteral(
    "Die Glimmora-Fensterregel wurde verändert. Die vorhandene KDE-Konfiguration bleibt erhalten.");
const QString conflictText =
    QStringLiteral("Eine vorrangige KDE-Fensterregel verhindert die sichere Glimmora-Fensterdekoration.");
// Expected when the rule is already written but KWin does not take it over.
const QString fallbackText = QStringLiteral(
    "KDE konnte die Glimmora-Fensterregel nicht laden. Glimmora verwendet seine eigene Fensterkontur.");

} // namespace

class TestKdeDecoration : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase(); breezerc() and kwinrc() are meaningful from then on.
    QString m_config;
    QString breezerc() const { return m_config + QStringLiteral("/breezerc"); }
    QString kwinrc() const { return m_config + QStringLiteral("/kwinrc"); }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // init() deletes breezerc and kwinrc in this directory before each row. If the path were
        // not inside the test profile, that would hit the user's own files; a failure here keeps
        // Qt Test from running any test function.
        QVERIFY(m_config.startsWith(test::profileRoot()));
        detail::setDecorationSettleDelayForTesting(5);
    }

    // Runs before each test function and each data row. The desktop variable belongs here because
    // choiceAndSessionChecks() changes it and does not put it back.
    void init()
    {
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        QSettings().remove(QStringLiteral("preferences/kdeWindowDecoration"));
        QFile::remove(breezerc());
        QFile::remove(kwinrc());
        QFile::remove(breezerc() + QStringLiteral(".brimlet.lock"));
    }

    void recognisesKdeSessions_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("kde");
        QTest::newRow("wayland") << "wayland" << "KDE" << true;
        QTest::newRow("wayland-egl") << "wayland-egl" << "KDE" << true;
        QTest::newRow("xcb") << "xcb" << "KDE" << true;
        // The variable is a list separated by colons. Empty parts are skipped and case does not
        // matter, so "kde" is found between them.
        QTest::newRow("several desktops, lower case") << "wayland" << "ubuntu::kde:" << true;
        QTest::newRow("no KDE") << "wayland" << "GNOME:Unity" << false;
        // Whole list items are compared, so a name that merely begins with KDE does not count.
        QTest::newRow("KDE only as part of a name") << "wayland" << "KDE-like" << false;
        QTest::newRow("unset") << "wayland" << "" << false;
        QTest::newRow("offscreen") << "offscreen" << "KDE" << false;
        // Unlike the desktop name, the platform name is compared with its case.
        QTest::newRow("platform with another case") << "Wayland" << "KDE" << false;
    }
    void recognisesKdeSessions()
    {
        QFETCH(QString, platform);
        QFETCH(QString, desktop);
        QFETCH(bool, kde);
        QCOMPARE(kdedecoration::isKdeSession(platform, desktop), kde);
    }

    void appendsOrAdoptsTheRule_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("message");
        // The index of the exception group that must hold our rule afterwards. It is the first
        // free number: 0 in a file without rules, 1 after one foreign rule.
        QTest::addColumn<int>("writtenAt"); // -1: the file stays as it was

        // A null array means that no file is created at all, which differs from writing an empty
        // one.
        QTest::newRow("missing file") << QByteArray() << true << successText() << 0;
        QTest::newRow("other groups only") << QByteArray("[Common]\nShadowSize=3\n") << true << successText() << 0;
        QTest::newRow("marked rule present") << rule(0) << true << successText() << -1;
        // The rule is accepted as it stands. The marker is not added, since that would be a write
        // without any effect on the window.
        QTest::newRow("identical unmarked rule adopted") << rule(0, QByteArray()) << true << successText() << -1;
        QTest::newRow("marked rule changed") << rule(0, "editor-native-decoration-v1", 3) << false << changedText
                                             << -1;
        QTest::newRow("two marked rules") << rule(0) + "\n" + rule(1) << false << changedText << -1;
        // The marker key alone does not make a rule ours. With another value it is judged like any
        // foreign title rule, hence the text about a conflict and not the one about a changed
        // rule.
        QTest::newRow("marked rule with a foreign marker value")
            << foreign(0, 1, "^Other$") + "GlimmoraManagedException=something-else\n" << false << conflictText << -1;
        QTest::newRow("class rule before") << foreign(0, 0, "glimmora") << false << conflictText << -1;
        // Position decides. A matching class rule at 0 takes precedence over ours at 1, while in
        // the next row ours comes first and the same kind of rule does no harm.
        QTest::newRow("class rule before our rule") << foreign(0, 0, "Glimmora") + "\n" + rule(1) << false
                                                    << conflictText << -1;
        QTest::newRow("class rule after our rule") << rule(0) + "\n" + foreign(1, 0, "glimmora") << true
                                                   << successText() << -1;
        // From here to the earlier product's rule, a foreign rule at 0 does not stand in the way,
        // so ours goes to 1. The reasons differ: another class, switched off, a pattern that is no
        // valid expression, and an empty pattern.
        QTest::newRow("unrelated class rule") << foreign(0, 0, "^konsole") << true << successText() << 1;
        QTest::newRow("disabled class rule") << foreign(0, 0, "glimmora", false) << true << successText() << 1;
        QTest::newRow("invalid pattern") << foreign(0, 0, "glimmora(") << true << successText() << 1;
        QTest::newRow("empty pattern") << foreign(0, 1, "") << true << successText() << 1;
        QTest::newRow("earlier product's title rule")
            << foreign(0, 1, "^(?:Brimlet\\\\*?|.* \xe2\x80\x93 Brimlet)(?: <[0-9]+>)?$") << true << successText() << 1;
        // Refused although ^Firefox$ does not name Glimmora: this enabled title rule ahead of ours
        // is treated as a conflict, in contrast to the earlier product's rule above.
        QTest::newRow("other title rule") << foreign(0, 1, "^Firefox$") << false << conflictText << -1;
        // The rules are numbered 0, 1 and 3. Filling the hole at 2 would change which rules are in
        // effect, so nothing is written.
        QTest::newRow("numbering gap") << foreign(0, 0, "^a$") + "\n" + foreign(1, 0, "^b$") + "\n"
                + foreign(3, 0, "^c$")
                                       << false
                                       << QStringLiteral("Die KDE-Fensterregeln enthalten eine Nummerierungslücke. "
                                                         "Die Konfiguration bleibt unverändert.")
                                       << -1;
        // A header without entries counts as absent, so 0, 1 (empty) and 2 is a gap at 1, just as
        // if the header were not there.
        QTest::newRow("empty group counts as a gap")
            << foreign(0, 0, "^a$") + "\n[Windeco Exception 1]\n\n" + foreign(2, 0, "^c$") << false
            << QStringLiteral("Die KDE-Fensterregeln enthalten eine Nummerierungslücke. "
                              "Die Konfiguration bleibt unverändert.")
            << -1;
        QTest::newRow("immutable file") << QByteArray("[$i]\n[Common]\nShadowSize=3\n") << false
                                        << QStringLiteral("Die KDE-Fensterkonfiguration ist schreibgeschützt.") << -1;
        // A locked file is a problem just when something has to be written. With the rule already
        // present the call succeeds.
        QTest::newRow("immutable file with our rule") << "[$i]\n" + rule(0) << true << successText() << -1;
    }
    void appendsOrAdoptsTheRule()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, active);
        QFETCH(QString, message);
        QFETCH(int, writtenAt);

        KWinOnBus kwin;
        if (!file.isNull())
            writeFile(breezerc(), file);
        const WindowDecorationResult result = prepareKdeWindowDecoration(false);
        QCOMPARE(result.message, message);
        QCOMPARE(result.active, active);
        // KWin is asked to reload exactly once on success, even where the rule was already there
        // and nothing was written. A refusal must not disturb it.
        QCOMPARE(kwin.reconfigures(), active ? 1 : 0);
        // The lock taken for editing has to be released on each path, refusals included.
        QVERIFY(!QFile::exists(breezerc() + QStringLiteral(".brimlet.lock")));

        const QByteArray after = readFile(breezerc());
        if (writtenAt < 0) {
            QCOMPARE(after, file);
            return;
        }
        // Everything that was there stays; our group follows it.
        QVERIFY2(after.startsWith(file), after.constData());
        // Read back through KdeConfig because the layout of the new group depends on whether
        // KConfig wrote it.
        const KdeConfig written(breezerc());
        const KdeConfigGroup group = written.group(kdedecoration::exceptionName(writtenAt));
        QCOMPARE(group.readEntry(QStringLiteral("GlimmoraManagedException")),
                 QStringLiteral("editor-native-decoration-v1"));
        QVERIFY(kdedecoration::expectedException(group));
        // Exactly these keys (KConfig keeps them in an order of its own).
        QStringList keys = group.keyList();
        keys.sort();
        QCOMPARE(keys, (QStringList{"BorderSize", "Enabled", "ExceptionPattern", "ExceptionType",
                                    "GlimmoraManagedException", "HideTitleBar", "Mask"}));
        // After reading, a single backslash is left before the star. One lost or doubled by the
        // escaping would change which titles match.
        QCOMPARE(group.readEntry(QStringLiteral("ExceptionPattern")),
                 QStringLiteral(u"^(?:Glimmora\\*?|.* \u2013 Glimmora)(?: <[0-9]+>)?$"));
        // Just one group may be added; a second one behind it would mean the rule was appended
        // twice.
        QVERIFY(!written.hasGroup(kdedecoration::exceptionName(writtenAt + 1)));
    }

    // The file is compared as bytes with what the first call left, so rewriting the same rule in
    // another layout would fail too. The reload happens both times, which makes two.
    void secondStartWritesNothingButReloadsKWin()
    {
        KWinOnBus kwin;
        QVERIFY(prepareKdeWindowDecoration(false).active);
        const QByteArray first = readFile(breezerc());
        const WindowDecorationResult again = prepareKdeWindowDecoration(false);
        QVERIFY(again.active);
        QCOMPARE(again.message, successText());
        QCOMPARE(readFile(breezerc()), first);
        QCOMPARE(kwin.reconfigures(), 2);
    }

    void choiceAndSessionChecks_data()
    {
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QString>("message");
        const QString off = QStringLiteral("KDE-Fensterdarstellung ist ausgeschaltet.");
        const QString session = QStringLiteral("Native Fensterkonturen sind nur in einer KDE-Desktopsitzung verfügbar.");
        // The first three rows run in a KDE session, so the refusal can come just from the
        // argument or the preference.
        QTest::newRow("smoke test") << true << QVariant() << QByteArray("KDE") << off;
        QTest::newRow("switched off") << false << QVariant(false) << QByteArray("KDE") << off;
        QTest::newRow("text false") << false << QVariant(QStringLiteral("false")) << QByteArray("KDE") << off;
        // The text "0" does not switch the feature off. The row uses GNOME to show this: the call
        // gets past the preference and stops at the session check, whose message differs.
        QTest::newRow("text 0 is on") << false << QVariant(QStringLiteral("0")) << QByteArray("GNOME") << session;
        // An invalid QVariant means the preference is not stored at all. Reaching the session
        // message shows that it is on by default.
        QTest::newRow("not KDE") << false << QVariant() << QByteArray("GNOME") << session;
        QTest::newRow("no desktop") << false << QVariant() << QByteArray() << session;
    }
    void choiceAndSessionChecks()
    {
        QFETCH(bool, suppress);
        QFETCH(QVariant, setting);
        QFETCH(QByteArray, desktop);
        QFETCH(QString, message);
        KWinOnBus kwin;
        if (setting.isValid())
            QSettings().setValue(QStringLiteral("preferences/kdeWindowDecoration"), setting);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        const WindowDecorationResult result = prepareKdeWindowDecoration(suppress);
        QVERIFY(!result.active);
        QCOMPARE(result.message, message);
        QVERIFY(!QFile::exists(breezerc()));
        QCOMPARE(kwin.reconfigures(), 0);
        // Both checks come before any contact with KWin: it is neither reloaded nor even asked for
        // its support information.
        QCOMPARE(kwin.state->informationCalls, 0);
    }

    // No KWinOnBus is created here, so nobody answers for org.kde.KWin. The refusal has to come
    // before breezerc is written.
    void refusesWithoutKWin()
    {
        const WindowDecorationResult result = prepareKdeWindowDecoration(false);
        QVERIFY(!result.active);
        QCOMPARE(result.message, QStringLiteral("Der KDE-Fenstermanager ist nicht erreichbar. Glimmora verwendet "
                                                "seine eigene Fensterkontur."));
        QVERIFY(!QFile::exists(breezerc()));
    }

    void refusesWithoutBreeze_data()
    {
        QTest::addColumn<QString>("information");
        QTest::addColumn<QByteArray>("kwinrcText");
        QTest::addColumn<QString>("message");
        const QString inactive =
            QStringLiteral("Native Fensterkonturen benötigen derzeit die aktive KDE-Fensterdekoration Breeze.");
        const QString configured =
            QStringLiteral("Native Fensterkonturen benötigen derzeit die KDE-Fensterdekoration Breeze.");
        QTest::newRow("other plugin active") << oxygenInfo << QByteArray() << inactive;
        // The plugin name must match as a whole, so a longer name that starts the same way is
        // refused.
        QTest::newRow("breeze only as a prefix") << QStringLiteral("Plugin: org.kde.breezeish\n") << QByteArray()
                                                 << inactive;
        // The expected message is the one about the configuration, not about the active plugin. So
        // the line ending in \r\n was recognised as Breeze, and it was NoPlugin in kwinrc that
        // stopped the call.
        QTest::newRow("breeze with crlf at the end") << QStringLiteral("x\r\nPlugin: org.kde.breeze\r\n")
                                                     << QByteArray("[org.kde.kdecoration2]\nNoPlugin=true\n")
                                                     << configured;
        QTest::newRow("no plugin") << breezeInfo << QByteArray("[org.kde.kdecoration2]\nNoPlugin=true\n")
                                   << configured;
        // KWin still reports Breeze while kwinrc names another library. Both have to agree, or the
        // rule would be written for a decoration that is not the configured one.
        QTest::newRow("other library") << breezeInfo
                                       << QByteArray("[org.kde.kdecoration2]\nlibrary=org.kde.oxygen\n")
                                       << configured;
    }
    void refusesWithoutBreeze()
    {
        QFETCH(QString, information);
        QFETCH(QByteArray, kwinrcText);
        QFETCH(QString, message);
        KWinOnBus kwin;
        kwin.state->information = information;
        if (!kwinrcText.isEmpty())
            writeFile(kwinrc(), kwinrcText);
        const WindowDecorationResult result = prepareKdeWindowDecoration(false);
        QVERIFY(!result.active);
        QCOMPARE(result.message, message);
        QVERIFY(!QFile::exists(breezerc()));
    }

    void refusesWhileAnotherInstanceEdits()
    {
        KWinOnBus kwin;
        // QLockFile does not create directories, and the configuration directory may not exist
        // yet.
        QDir().mkpath(m_config);
        // The same lock name that prepareKdeWindowDecoration() uses, held here in the place of
        // another instance until the test returns.
        QLockFile other(breezerc() + QStringLiteral(".brimlet.lock"));
        QVERIFY(other.tryLock(0));
        const WindowDecorationResult result = prepareKdeWindowDecoration(false);
        QVERIFY(!result.active);
        QCOMPARE(result.message, QStringLiteral("Die KDE-Fensterkonfiguration wird gerade bearbeitet. Bitte "
                                                "Glimmora später neu starten."));
        QVERIFY(!QFile::exists(breezerc()));
    }

    void keepsTheRuleWhenKWinFailsAfterwards_data()
    {
        QTest::addColumn<bool>("failReconfigure");
        QTest::addColumn<QString>("informationAfter");
        // The two ways to fail after the write: the reload itself returns an error, or it succeeds
        // and KWin then reports Oxygen instead of Breeze. The empty text in the first row leaves
        // the report unchanged.
        QTest::newRow("reconfigure fails") << true << QString();
        QTest::newRow("breeze gone afterwards") << false << oxygenInfo;
    }
    void keepsTheRuleWhenKWinFailsAfterwards()
    {
        QFETCH(bool, failReconfigure);
        QFETCH(QString, informationAfter);
        KWinOnBus kwin;
        kwin.state->failReconfigure = failReconfigure;
        kwin.state->informationAfterReconfigure = informationAfter;
        const WindowDecorationResult result = prepareKdeWindowDecoration(false);
        QVERIFY(!result.active);
        QCOMPARE(result.message, fallbackText);
        // The result is inactive, yet the rule stays in the file at index 0. A later start can
        // then adopt it without writing again.
        const KdeConfig written(breezerc());
        QVERIFY(kdedecoration::expectedException(written.group(kdedecoration::exceptionName(0))));
    }

    // The dark scheme is Breeze's own, wherever the data directories hold
    // it (the user's before the system's); without it the scheme stays.
    // The system's directories are the test's, so the rows hold whether or
    // not this machine has Breeze installed.
    void darkSchemeUsesTheInstalledBreezeDark_data()
    {
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("system");
        QTest::newRow("nowhere") << false << false;
        QTest::newRow("the system's") << false << true;
        QTest::newRow("the user's") << true << false;
        QTest::newRow("the user's before the system's") << true << true;
    }
    void darkSchemeUsesTheInstalledBreezeDark()
    {
        QFETCH(bool, user);
        QFETCH(bool, system);
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString systemData = test::profileRoot() + QStringLiteral("/system-data");
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(systemData));
        // A failed comparison returns from the test early; the guard puts the variable back in
        // that case too, so later tests do not see the replaced directories.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", dataDirs); });
        const QString userDark = dataHome + QStringLiteral("/color-schemes/BreezeDark.colors");
        const QString systemDark = systemData + QStringLiteral("/color-schemes/BreezeDark.colors");
        // Files from an earlier row that ended early would make "nowhere" find a scheme.
        QFile::remove(userDark);
        QFile::remove(systemDark);
        if (user)
            writeFile(userDark, "[Colors:Window]\nBackgroundNormal=32,35,38\n");
        if (system)
            writeFile(systemDark, "[Colors:Window]\nBackgroundNormal=42,46,50\n");
        // A value the program would not set itself, so the row without any scheme can show that
        // the property was left alone.
        qApp->setProperty("KDE_COLOR_SCHEME_PATH", QStringLiteral("/previous"));

        QCOMPARE(setKdeDecorationDarkMode(true), user || system);
        QCOMPARE(qApp->property("KDE_COLOR_SCHEME_PATH").toString(),
                 user ? userDark : system ? systemDark : QStringLiteral("/previous"));
        QFile::remove(userDark);
        QFile::remove(systemDark);
    }

    // The light scheme is built in two steps that the input makes visible: colour groups are taken
    // over from kdeglobals, then fixed title bar colours are laid over them. Values with small
    // numbers such as 4,5,6 come from the input.
    void lightSchemeCopiesColoursAndOverridesTheTitleBar()
    {
        writeFile(m_config + QStringLiteral("/kdeglobals"),
                  "[General]\nColorScheme=BreezeLight\n\n[Colors:Header]\nBackgroundNormal=1,2,3\nDecorationFocus=4,5,6\n"
                  "\n[Colors:Header][Inactive]\nBackgroundAlternate=7,8,9\n\n[ColorEffects:Disabled]\nColor=56,56,56\n"
                  "\n[WM]\nactiveBlend=1,1,1\n\n[KDE]\nwidgetStyle=Breeze\n");
        const QString target = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
            + QStringLiteral("/decoration-light.colors");
        // Left-overs of an earlier scheme go.
        writeFile(target, "[Colors:Stale]\nA=1\n");
        QVERIFY(setKdeDecorationDarkMode(false));
        QCOMPARE(qApp->property("KDE_COLOR_SCHEME_PATH").toString(), target);

        const KdeConfig scheme(target);
        QStringList groups = scheme.groupList();
        groups.sort();
        // General and KDE are not colour groups and stay out, and Stale is gone. View and Window
        // are not in the input; they exist because of the overrides.
        QCOMPARE(groups, (QStringList{"ColorEffects:Disabled", "Colors:Header", "Colors:View", "Colors:Window", "WM"}));
        const KdeConfigGroup header = scheme.group(QStringLiteral("Colors:Header"));
        // The input said 1,2,3 and is overridden, whereas DecorationFocus is not a title bar
        // colour and keeps 4,5,6. ForegroundNormal was absent and is added.
        QCOMPARE(header.readEntry(QStringLiteral("BackgroundNormal")), QStringLiteral("237,240,245"));
        QCOMPARE(header.readEntry(QStringLiteral("DecorationFocus")), QStringLiteral("4,5,6"));
        QCOMPARE(header.readEntry(QStringLiteral("ForegroundNormal")), QStringLiteral("35,38,41"));
        // The subgroup is handled like its parent: the copied BackgroundAlternate stays, and the
        // inactive title bar gets the same background but a paler text colour.
        const KdeConfigGroup inactive = header.group(QStringLiteral("Inactive"));
        QCOMPARE(inactive.readEntry(QStringLiteral("BackgroundAlternate")), QStringLiteral("7,8,9"));
        QCOMPARE(inactive.readEntry(QStringLiteral("BackgroundNormal")), QStringLiteral("237,240,245"));
        QCOMPARE(inactive.readEntry(QStringLiteral("ForegroundNormal")), QStringLiteral("112,125,138"));
        QCOMPARE(scheme.group(QStringLiteral("ColorEffects:Disabled")).readEntry(QStringLiteral("Color")),
                 QStringLiteral("56,56,56"));
        // WM holds the same title bar colours under other key names, next to the copied
        // activeBlend.
        const KdeConfigGroup wm = scheme.group(QStringLiteral("WM"));
        QCOMPARE(wm.readEntry(QStringLiteral("activeBlend")), QStringLiteral("1,1,1"));
        QCOMPARE(wm.readEntry(QStringLiteral("activeBackground")), QStringLiteral("237,240,245"));
        QCOMPARE(wm.readEntry(QStringLiteral("inactiveForeground")), QStringLiteral("112,125,138"));
        QCOMPARE(scheme.group(QStringLiteral("Colors:Window")).group(QStringLiteral("Inactive"))
                     .readEntry(QStringLiteral("BackgroundNormal")),
                 QStringLiteral("237,240,245"));
        // The view's text colour is a different one from the title bar's and, unlike there, is the
        // same for active and inactive windows.
        QCOMPARE(scheme.group(QStringLiteral("Colors:View")).readEntry(QStringLiteral("ForegroundNormal")),
                 QStringLiteral("217,226,238"));
        QCOMPARE(scheme.group(QStringLiteral("Colors:View")).group(QStringLiteral("Inactive"))
                     .readEntry(QStringLiteral("ForegroundNormal")),
                 QStringLiteral("217,226,238"));
        // init() does not remove this file, so without this line its colours would leak into later
        // tests.
        QFile::remove(m_config + QStringLiteral("/kdeglobals"));
    }

    // With no colour group to copy, the call still succeeds and the scheme consists of the
    // overrides alone. General holds just a font and must not be taken over.
    void lightSchemeWithoutColourGroupsStillOverrides()
    {
        writeFile(m_config + QStringLiteral("/kdeglobals"), "[General]\nfont=Noto Sans\n");
        QVERIFY(setKdeDecorationDarkMode(false));
        const KdeConfig scheme(qApp->property("KDE_COLOR_SCHEME_PATH").toString());
        QVERIFY(!scheme.hasGroup(QStringLiteral("General")));
        QCOMPARE(scheme.group(QStringLiteral("WM")).readEntry(QStringLiteral("activeForeground")),
                 QStringLiteral("35,38,41"));
        QFile::remove(m_config + QStringLiteral("/kdeglobals"));
    }

    // Unlike a user's configuration, which KdeConfig follows through a link, the generated scheme
    // must not be written through one. The call fails, the linked file keeps its contents and the
    // property still names the earlier scheme.
    void lightSchemeRefusesASymlinkedTarget()
    {
        writeFile(m_config + QStringLiteral("/kdeglobals"), "[WM]\nactiveBlend=1,1,1\n");
        const QString target = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
            + QStringLiteral("/decoration-light.colors");
        const QString elsewhere = test::profileRoot() + QStringLiteral("/elsewhere.colors");
        writeFile(elsewhere, "[Keep]\nA=1\n");
        // QFile::link() fails when the name already exists, and the tests before this one leave a
        // regular scheme file there.
        QFile::remove(target);
        QVERIFY(QFile::link(elsewhere, target));
        qApp->setProperty("KDE_COLOR_SCHEME_PATH", QStringLiteral("/previous"));
        QVERIFY(!setKdeDecorationDarkMode(false));
        QCOMPARE(readFile(elsewhere), QByteArray("[Keep]\nA=1\n"));
        QCOMPARE(qApp->property("KDE_COLOR_SCHEME_PATH").toString(), QStringLiteral("/previous"));
        // Removes the link and not the file behind it, so the next light scheme can be written
        // again.
        QFile::remove(target);
        QFile::remove(m_config + QStringLiteral("/kdeglobals"));
    }
};

// These tests need the xcb platform, which initTestCase() checks: under "offscreen" isKdeSession()
// returns false and the calls would stop at the session check.
GLIMMORA_XCB_TEST_MAIN(TestKdeDecoration)
#include "tst_kdedecoration.moc"
