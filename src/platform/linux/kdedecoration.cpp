/*
 * Has KWin's Breeze decoration draw a narrow frame and shadow around the program's windows, and
 * supplies the colour scheme for that frame. One entry point checks session, KWin and decoration
 * plugin, puts an exception rule into "breezerc" under a lock, has KWin reload and checks Breeze
 * again; a step that fails ends it with a text for the user. The rule is recognised by a marker
 * and its exact values, so writing, checking and confirming it depend on the same set of values.
 * The other entry point picks or builds a colour scheme file and publishes its path as a property
 * of the application object.
 */
#include "platform/linux/kdedecoration.h"
#include "platform/linux/kdedecoration_p.h"

#include "app/settingskeys.h"
#include "platform/linux/kdeconfig.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace glimmora {
namespace {

// Pause between KWin's answer to the reload and the second look at Breeze. Not constant, because
// setDecorationSettleDelayForTesting() changes it.
int settleDelayMs = 300;
// Bounds each blocking call to KWin. A full run makes three of them, so an unresponsive KWin can
// hold the caller for up to 4.5 seconds in these calls.
constexpr int kwinCallTimeoutMs = 1500;

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString kwinPath = QStringLiteral("/KWin");
const QString kwinInterface = QStringLiteral("org.kde.KWin");
// Compared with the "library" entry of "kwinrc" and also its default there: without an entry,
// Breeze is assumed.
const QString breezeLibrary = QStringLiteral("org.kde.breeze");

// The texts of the free functions below, in the context the catalogue
// keeps them in; a class of its own lets the catalogue tools see that.
struct DecorationText {
    Q_DECLARE_TR_FUNCTIONS(glimmora::KdeWindowDecoration)
};

WindowDecorationResult inactive(const QString& message)
{
    return {false, message};
}

// Shared by the two failures that can follow a successful ensureRule(); the rule stays in
// "breezerc" in both cases.
QString kwinFallbackText()
{
    return DecorationText::tr("KDE konnte die Glimmora-Fensterregel nicht laden. Glimmora verwendet seine eigene Fensterkontur.");
}

// KWin lists the active decoration plugin in its support information.
bool breezeIsActive(const QDBusConnection& bus)
{
    // Without the multiline option "^" matches only at the start of the text, so line starts are
    // spelled out as "\n". The required line end keeps a longer plugin name that merely begins
    // with "org.kde.breeze" from matching.
    static const QRegularExpression breezeLine(QStringLiteral("(?:^|\n)Plugin: org\\.kde\\.breeze(?:\r?\n|$)"));
    const QDBusMessage call = QDBusMessage::createMethodCall(kwinService, kwinPath, kwinInterface,
                                                             QStringLiteral("supportInformation"));
    // A timeout or D-Bus error comes back as a message of another type, so a KWin that does not
    // answer counts as one without Breeze.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kwinCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && breezeLine.match(reply.arguments().constFirst().toString()).hasMatch();
}

// Stops at the first refused entry. Nothing reaches the disk before the caller's sync(), so a
// half-written rule is simply dropped with its KdeConfig. The values must stay equal to those in
// expectedException(); otherwise the confirmation after writing fails.
bool writeRule(KdeConfigGroup& group)
{
    return group.writeEntry(kdedecoration::markerKey, kdedecoration::markerValue)
        && group.writeBool(QStringLiteral("Enabled"), true)
        && group.writeEntry(QStringLiteral("ExceptionPattern"), kdedecoration::titlePattern)
        && group.writeInt(QStringLiteral("ExceptionType"), 1)
        && group.writeBool(QStringLiteral("HideTitleBar"), true)
        && group.writeInt(QStringLiteral("Mask"), 16)
        && group.writeInt(QStringLiteral("BorderSize"), 2);
}

// A foreign rule that comes before ours and would catch the editor's window
// first.
bool precedesAsConflict(const KdeConfigGroup& group)
{
    // A rule without an "Enabled" entry counts as enabled.
    if (!group.readBool(QStringLiteral("Enabled"), true))
        return false;
    const QString pattern = group.readEntry(QStringLiteral("ExceptionPattern"));
    if (pattern.isEmpty())
        return false;
    const QRegularExpression expression(pattern);
    if (!expression.isValid())
        return false;
    // A foreign rule of type 1, the type of the program's own rule, is not tried against a title:
    // whatever its pattern, it counts as a conflict unless it is exactly the earlier title
    // pattern.
    if (group.readInt(QStringLiteral("ExceptionType"), 0) == 1)
        return pattern != kdedecoration::earlierTitlePattern;
    // Other types, including a missing one read as 0, are tried against these spellings, since
    // matching is case-sensitive. The match is not anchored: "glimm" hits the first entry and
    // conflicts, while "^kate" hits none.
    static const QStringList windowClasses{
        QStringLiteral("glimmora glimmora"), QStringLiteral("Glimmora glimmora"),
        QStringLiteral("glimmora Glimmora"), QStringLiteral("Glimmora Glimmora")};
    for (const QString& windowClass : windowClasses) {
        if (expression.match(windowClass).hasMatch())
            return true;
    }
    return false;
}

// Steps that need the lock on "breezerc": find the program's rule, or append
// it. An empty text means the rule is in place.
QString ensureRule(const QString& breezercPath)
{
    // Prepared up front because it is returned from two places: a conflict ahead of an existing
    // rule, and one ahead of the place where a new rule would go.
    const QString conflictText =
        DecorationText::tr("Eine vorrangige KDE-Fensterregel verhindert die sichere Glimmora-Fensterdekoration.");
    const QString saveFailedText = DecorationText::tr("Die KDE-Fensterkonfiguration konnte nicht gespeichert werden.");

    KdeConfig breezerc(breezercPath);
    std::optional<int> managedIndex;
    bool conflict = false;
    int index = 0;
    // Rules are numbered from 0. The loop ends at the first number whose group holds no entries,
    // which leaves `index` as both the count of consecutive rules and the number for a new one.
    for (;; ++index) {
        const QString name = kdedecoration::exceptionName(index);
        if (!breezerc.hasGroup(name))
            break;
        const KdeConfigGroup group = breezerc.group(name);
        const QString marker = group.readEntry(kdedecoration::markerKey);
        const bool expected = kdedecoration::expectedException(group);
        // A rule without a marker but with exactly the expected values is taken as the program's
        // own, which avoids appending a second copy. One with another marker is treated as
        // foreign.
        if (marker == kdedecoration::markerValue || (marker.isEmpty() && expected)) {
            // A second own rule, or a marked one whose values differ, ends the search without a
            // repair, so edits made by the user are not overwritten.
            if (managedIndex || !expected)
                return DecorationText::tr("Die Glimmora-Fensterregel wurde verändert. Die vorhandene KDE-Konfiguration bleibt erhalten.");
            // Only foreign rules with a lower number matter here; those after the program's own
            // are not examined for conflicts.
            if (conflict)
                return conflictText;
            // The search goes on after the find, to notice a duplicate and to finish the count
            // compared below.
            managedIndex = index;
        } else if (!managedIndex && precedesAsConflict(group)) {
            conflict = true;
        }
    }

    static const QRegularExpression exceptionGroup(QStringLiteral("^Windeco Exception [0-9]+$"));
    const QStringList groups = breezerc.groupList();
    const auto count = std::count_if(groups.cbegin(), groups.cend(), [](const QString& name) {
        return exceptionGroup.match(name).hasMatch();
    });
    // With rules 0, 1 and 3 the loop stops at 2 while three groups match, so the numbering has a
    // gap. Appending as number 2 would slip the new rule in ahead of rule 3, which was never
    // looked at.
    if (count != index)
        return DecorationText::tr("Die KDE-Fensterregeln enthalten eine Nummerierungslücke. Die Konfiguration bleibt unverändert.");

    // Checked before the write protection, so a rule already in place is enough even in an
    // immutable file.
    if (managedIndex)
        return {};
    // A new rule would get the highest number and so stand behind the conflicting one.
    if (conflict)
        return conflictText;
    // Also catches a file that exists but could not be read: it appears empty, passes the checks
    // above with 0 groups, and counts as immutable.
    if (breezerc.isImmutable())
        return DecorationText::tr("Die KDE-Fensterkonfiguration ist schreibgeschützt.");

    KdeConfigGroup rule = breezerc.group(kdedecoration::exceptionName(index));
    if (!writeRule(rule) || !breezerc.sync())
        return saveFailedText;

    // Read afresh from disk, because `breezerc` would only show what was set in memory.
    const KdeConfig written(breezercPath);
    const KdeConfigGroup check = written.group(kdedecoration::exceptionName(index));
    if (check.readEntry(kdedecoration::markerKey) != kdedecoration::markerValue
        || !kdedecoration::expectedException(check))
        return DecorationText::tr("Die gespeicherte Glimmora-Fensterregel konnte nicht bestätigt werden.");
    return {};
}

// Follows links, so a link to a regular file passes, while a directory or FIFO does not.
bool isReadableRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

namespace kdedecoration {

// The format must keep matching the expression in ensureRule() that counts the rules, or the gap
// check fails.
QString exceptionName(int index)
{
    return QStringLiteral("Windeco Exception %1").arg(index);
}

// Leaves the marker to the caller. A missing "Enabled" passes, but the defaults for type, title
// bar, mask and border size differ from the expected values, so a rule lacking one of these is not
// accepted.
bool expectedException(const KdeConfigGroup& group)
{
    return group.readBool(QStringLiteral("Enabled"), true)
        && group.readInt(QStringLiteral("ExceptionType"), 0) == 1
        && group.readEntry(QStringLiteral("ExceptionPattern")) == titlePattern
        && group.readBool(QStringLiteral("HideTitleBar"), false)
        && group.readInt(QStringLiteral("Mask"), 0) == 16
        && group.readInt(QStringLiteral("BorderSize"), -1) == 2;
}

// The desktop variable is a colon-separated list, and one whole element must be "KDE" in any
// letter case: "ubuntu:KDE" passes, "KDE-custom" and an empty text do not.
bool isKdeSession(const QString& platformName, const QString& currentDesktop)
{
    if (platformName != QLatin1String("wayland") && platformName != QLatin1String("wayland-egl")
        && platformName != QLatin1String("xcb"))
        return false;
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    return std::any_of(desktops.cbegin(), desktops.cend(), [](const QString& desktop) {
        return desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0;
    });
}

} // namespace kdedecoration

// The checks go from local settings to D-Bus and files, and "breezerc" is touched only after they
// have passed. Needs a running QGuiApplication and may block on KWin.
WindowDecorationResult prepareKdeWindowDecoration(bool suppress)
{
    const bool wanted = settingsBool(QSettings().value(keys::kdeWindowDecoration.name), true,
                                     BoolReading::TrueUnlessFalse);
    if (suppress || !wanted)
        return inactive(QCoreApplication::translate("QObject", "KDE-Fensterdarstellung ist ausgeschaltet."));

    if (!kdedecoration::isKdeSession(QGuiApplication::platformName(),
                                     qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        return inactive(DecorationText::tr("Native Fensterkonturen sind nur in einer KDE-Desktopsitzung verfügbar."));

    const QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    // interface() is asked for only on a live connection, and the null test must come before the
    // query. A failed query reads as not registered.
    if (!daemon || !daemon->isServiceRegistered(kwinService).value())
        return inactive(DecorationText::tr("Der KDE-Fenstermanager ist nicht erreichbar. Glimmora verwendet seine eigene Fensterkontur."));

    if (!breezeIsActive(bus))
        return inactive(DecorationText::tr("Native Fensterkonturen benötigen derzeit die aktive KDE-Fensterdekoration Breeze."));

    {
        // The running KWin may not have loaded the latest "kwinrc" yet. The reload further down
        // could then switch to another decoration, so the file has to name Breeze as well.
        const KdeConfig kwinrc(KdeConfig::userConfigPath(QStringLiteral("kwinrc")));
        const KdeConfigGroup decoration = kwinrc.group(QStringLiteral("org.kde.kdecoration2"));
        if (decoration.readBool(QStringLiteral("NoPlugin"), false)
            || decoration.readEntry(QStringLiteral("library"), breezeLibrary) != breezeLibrary)
            return inactive(DecorationText::tr("Native Fensterkonturen benötigen derzeit die KDE-Fensterdekoration Breeze."));
    }

    const QString breezercPath = KdeConfig::userConfigPath(QStringLiteral("breezerc"));
    // The lock file lies in the same directory, so that has to exist before the lock is tried.
    if (breezercPath.isEmpty() || !QDir().mkpath(QFileInfo(breezercPath).absolutePath()))
        return inactive(DecorationText::tr("Die KDE-Fensterkonfiguration konnte nicht gespeichert werden."));

    {
        // Serialises read-check-append between instances; released before
        // KWin is asked to reload.
        QLockFile lock(breezercPath + QStringLiteral(".brimlet.lock"));
        if (!lock.tryLock(0))
            return inactive(DecorationText::tr("Die KDE-Fensterkonfiguration wird gerade bearbeitet. Bitte Glimmora später neu starten."));
        const QString failure = ensureRule(breezercPath);
        if (!failure.isEmpty())
            return inactive(failure);
    }

    // Sent even when the rule was already in the file, since its presence there does not show that
    // KWin has loaded it.
    const QDBusMessage reconfigure = QDBusMessage::createMethodCall(kwinService, kwinPath, kwinInterface,
                                                                    QStringLiteral("reconfigure"));
    if (bus.call(reconfigure, QDBus::Block, kwinCallTimeoutMs).type() != QDBusMessage::ReplyMessage)
        return inactive(kwinFallbackText());

    // An event loop instead of a sleep keeps timers, repaints and D-Bus messages running, so other
    // code of the program can run during this wait. User input is held back until later.
    QEventLoop settle;
    QTimer::singleShot(settleDelayMs, &settle, &QEventLoop::quit);
    settle.exec(QEventLoop::ExcludeUserInputEvents);

    // KWin's reply does not prove that Breeze is still in use after the reload, so the plugin is
    // looked up once more.
    if (!breezeIsActive(bus))
        return inactive(kwinFallbackText());
    return {true, DecorationText::tr("KDE-Fensterschatten und runde Ecken mit schmalem Breeze-Rahmen aktiviert.")};
}

// Dark mode points to the installed Breeze Dark scheme; light mode builds a scheme of its own in
// the cache directory. On a failure before the last step the property keeps its earlier value.
bool setKdeDecorationDarkMode(bool dark)
{
    // Null without an application object, and also for a plain QCoreApplication.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return false;

    QString schemePath;
    if (dark) {
        schemePath = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                            QStringLiteral("color-schemes/BreezeDark.colors"));
        if (schemePath.isEmpty() || !isReadableRegularFile(schemePath))
            return false;
        schemePath = QFileInfo(schemePath).absoluteFilePath();
    } else {
        // The user's "kdeglobals" comes first so that colours set there carry over; Breeze Light
        // serves where no such file exists.
        QString source = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
        if (source.isEmpty())
            source = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                            QStringLiteral("color-schemes/BreezeLight.colors"));
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString target = cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("decoration-light.colors"));
        if (source.isEmpty() || target.isEmpty())
            return false;
        const QFileInfo sourceInfo(source);
        const QFileInfo targetInfo(target);
        // Keeps the source from being emptied and rewritten as its own target. Canonical paths
        // reveal two names for one file, but are empty for a missing file, so they are compared
        // only when the target exists. A target that is itself a link is refused wherever it
        // leads.
        if (sourceInfo.absoluteFilePath() == targetInfo.absoluteFilePath()
            || (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
            || !isReadableRegularFile(source) || targetInfo.isSymLink())
            return false;
        if (!QDir().mkpath(targetInfo.absolutePath()))
            return false;

        const KdeConfig from(source);
        KdeConfig to(target);
        // Drops what an earlier run left, so groups since removed from the source do not linger.
        // This stays in memory until sync().
        for (const QString& name : to.groupList())
            to.deleteGroup(name);
        for (const QString& name : from.groupList()) {
            // Takes over colour groups only: "Colors:Window" is copied with its subgroups, while a
            // group such as "General" is left out.
            if (name.startsWith(QLatin1String("Colors:")) || name.startsWith(QLatin1String("ColorEffects:"))
                || name == QLatin1String("WM")) {
                KdeConfigGroup copy = to.group(name);
                from.group(name).copyTo(copy);
            }
        }

        // These fixed colours must be set after the copying, because copyTo() first deletes what
        // the target group holds.
        const QString background = QStringLiteral("237,240,245");
        const QString foreground = QStringLiteral("35,38,41");
        const QString inactiveForeground = QStringLiteral("112,125,138");
        KdeConfigGroup header = to.group(QStringLiteral("Colors:Header"));
        KdeConfigGroup headerInactive = header.group(QStringLiteral("Inactive"));
        KdeConfigGroup window = to.group(QStringLiteral("Colors:Window"));
        KdeConfigGroup windowInactive = window.group(QStringLiteral("Inactive"));
        KdeConfigGroup view = to.group(QStringLiteral("Colors:View"));
        KdeConfigGroup viewInactive = view.group(QStringLiteral("Inactive"));
        KdeConfigGroup wm = to.group(QStringLiteral("WM"));
        const QString backgroundNormal = QStringLiteral("BackgroundNormal");
        const QString foregroundNormal = QStringLiteral("ForegroundNormal");
        header.writeEntry(backgroundNormal, background);
        headerInactive.writeEntry(backgroundNormal, background);
        window.writeEntry(backgroundNormal, background);
        windowInactive.writeEntry(backgroundNormal, background);
        header.writeEntry(foregroundNormal, foreground);
        headerInactive.writeEntry(foregroundNormal, inactiveForeground);
        wm.writeEntry(QStringLiteral("activeBackground"), background);
        wm.writeEntry(QStringLiteral("inactiveBackground"), background);
        wm.writeEntry(QStringLiteral("activeForeground"), foreground);
        wm.writeEntry(QStringLiteral("inactiveForeground"), inactiveForeground);
        // Only the foreground of the view groups is replaced, with one value for active and
        // inactive; their backgrounds stay as copied.
        view.writeEntry(foregroundNormal, QStringLiteral("217,226,238"));
        viewInactive.writeEntry(foregroundNormal, QStringLiteral("217,226,238"));
        // Also true when the file needed no change. On failure the scheme file on disk is left as
        // it was.
        if (!to.sync())
            return false;
        schemePath = targetInfo.absoluteFilePath();
    }

    const QByteArray property("KDE_COLOR_SCHEME_PATH");
    application->setProperty(property.constData(), schemePath);
    // setProperty() returns false for a dynamic property even when it was stored, so success is
    // judged by reading the value back.
    const QVariant readBack = application->property(property.constData());
    return readBack.isValid() && readBack.toString() == schemePath;
}

namespace detail {

// Takes effect at the next prepareKdeWindowDecoration() and stays for the rest of the process. The
// variable is unguarded, so set it from the thread that makes that call.
void setDecorationSettleDelayForTesting(int milliseconds)
{
    settleDelayMs = milliseconds;
}

} // namespace detail

} // namespace glimmora
