#include "support/testsession.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Every settings key is named once, in src/app/settingskeys.h, and read and
// written through that name: a key spelled out again elsewhere drifts from
// it unnoticed (a typo reads the default for ever). This test reads the key
// names from that header and lists every line of src/ that spells one out.

namespace {

struct KeyNames {
    QSet<QString> keys;
    // The first path element of the grouped keys, with its slash.
    QSet<QString> groups;
};

// The key names of settingskeys.h: the first text of each key's braces,
// leaving out the lists of values (std::array) and the per-tool properties,
// which are the last part of a per-tool key, not a key of their own.
KeyNames keyNames(const QString& header)
{
    QString text = header;
    text.remove(QRegularExpression(u"namespace toolProperty \\{.*\\} // namespace toolProperty"_s,
                                   QRegularExpression::DotMatchesEverythingOption));
    static const QRegularExpression firstText(u"\\{\"([^\"]+)\"(_L1)?\\s*[,}]"_s);
    KeyNames names;
    for (const QString& line : text.split(u'\n')) {
        if (line.contains("std::array"_L1) || line.trimmed().startsWith("//"_L1))
            continue;
        const QRegularExpressionMatch match = firstText.match(line);
        if (!match.hasMatch())
            continue;
        const QString key = match.captured(1);
        names.keys.insert(key);
        const qsizetype slash = key.indexOf(u'/');
        if (slash > 0)
            names.groups.insert(key.left(slash + 1));
    }
    return names;
}

// The line without its comment, strings kept.
QString codeOf(const QString& line)
{
    QString code;
    bool inString = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (inString) {
            if (c == u'\\' && i + 1 < line.size()) {
                code += c;
                code += line.at(++i);
                continue;
            }
            if (c == u'"')
                inString = false;
        } else if (c == u'/' && i + 1 < line.size() && line.at(i + 1) == u'/') {
            break;
        } else if (c == u'"') {
            inString = true;
        }
        code += c;
    }
    return code;
}

// Whether the line spells out a key: a string that is a key's name, a
// group of keys, or anything under "preferences/". Include lines name files
// and object names name widgets, whatever they look like.
bool spellsOutKey(const QString& line, const KeyNames& names)
{
    const QString code = codeOf(line);
    static const QRegularExpression include(u"^\\s*#\\s*include"_s);
    if (include.match(code).hasMatch() || code.contains("setObjectName("_L1))
        return false;
    static const QRegularExpression literal(u"\"((?:[^\"\\\\]|\\\\.)*)\""_s);
    for (auto it = literal.globalMatch(code); it.hasNext();) {
        const QString text = it.next().captured(1);
        if (names.keys.contains(text) || names.groups.contains(text) || text.startsWith("preferences/"_L1))
            return true;
    }
    return false;
}

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class SettingsKeyUseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesThatSpellOutAKey_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("spellsOut");
        QTest::newRow("grouped key") << u"    settings.value(u\"videoCapture/cursor\"_s, true);"_s << true;
        QTest::newRow("key without group") << u"QSettings().setValue(QStringLiteral(\"hideDuringCapture\"), on);"_s
                                           << true;
        QTest::newRow("unknown preference") << u"const QString key = \"preferences/somethingNew\"_L1;"_s << true;
        QTest::newRow("group put together") << u"    (blackbox ? QStringLiteral(\"blackbox/\") : x)"_s << true;
        QTest::newRow("second string") << u"f(u\"x\"_s, u\"recentFiles\"_s);"_s << true;
        QTest::newRow("typed key") << u"    settings.value(keys::videoCaptureCursor.name, true);"_s << false;
        QTest::newRow("in a comment") << u"    x = 1; // stored as \"preferences/tool\""_s << false;
        QTest::newRow("comment marks in a string") << u"    open(\"https://example.org\"); // \"recentFiles\""_s
                                                   << false;
        QTest::newRow("escaped quote") << u"    s = \"say \\\"hi\\\" preferences/x\";"_s << false;
        QTest::newRow("include") << u"#include \"capture/captureflow.h\""_s << false;
        QTest::newRow("object name") << u"box->setObjectName(u\"hideDuringCapture\"_s);"_s << false;
        QTest::newRow("json field") << u"object.value(\"strokeWidth\"_L1);"_s << false;
    }

    void linesThatSpellOutAKey()
    {
        QFETCH(QString, line);
        QFETCH(bool, spellsOut);
        KeyNames names;
        names.keys = {u"videoCapture/cursor"_s, u"hideDuringCapture"_s, u"recentFiles"_s, u"blackbox/minutes"_s};
        names.groups = {u"videoCapture/"_s, u"blackbox/"_s};
        QCOMPARE(spellsOutKey(line, names), spellsOut);
    }

    void sourcesNameKeysThroughSettingsKeys()
    {
        const QString root = qEnvironmentVariable("GLIMMORA_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "GLIMMORA_SOURCE_DIR names the source tree");
        const QString headerPath = root + u"/src/app/settingskeys.h"_s;
        const KeyNames names = keyNames(readAll(headerPath));
        // Far fewer would mean the header's form changed under this reader.
        QVERIFY2(names.keys.size() > 60, qPrintable(u"only %1 keys read from "_s.arg(names.keys.size()) + headerPath));
        QVERIFY(names.keys.contains(u"preferences/language"_s));
        QVERIFY(names.keys.contains(u"recentFiles"_s));
        QVERIFY(names.keys.contains(u"gaming/shortcut"_s));
        QVERIFY(!names.keys.contains(u"light"_s));
        QVERIFY(!names.keys.contains(u"strokeWidth"_s));

        QStringList offending;
        int files = 0;
        QDirIterator it(root + u"/src"_s, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == headerPath)
                continue;
            ++files;
            const QStringList lines = readAll(path).split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (spellsOutKey(lines.at(i), names))
                    offending.append(u"%1:%2: %3"_s.arg(path.mid(root.size() + 1)).arg(i + 1).arg(lines.at(i).trimmed()));
            }
        }
        QVERIFY2(files > 100, "the sources were found");
        QVERIFY2(offending.isEmpty(),
                 qPrintable(u"settings keys spelled out instead of named through src/app/settingskeys.h:\n"_s
                            + offending.join(u'\n')));
    }
};

GLIMMORA_PLAIN_TEST_MAIN(SettingsKeyUseTest)
#include "tst_settingskeyuse.moc"
