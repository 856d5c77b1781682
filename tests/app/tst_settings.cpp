/*
 * Pins down how stored settings become usable values, and what is written back. The first tests
 * hand single variants to the settingsBool, settingsInt, settingsReal, settingsColor and
 * settingsText converters; the later ones go through a real QSettings store with readSetting and
 * writeSetting. The store's location follows from the application identity, so initTestCase sets
 * that before any test touches a file. All tests share that one store, and cleanup empties it
 * after each row. The test that moves the store elsewhere has to stay at the end.
 */
#include "app/settings.h"
#include "app/settingskeys.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

// Test data columns carry their values as meta types, which is how the two enums get from the
// _data methods to QFETCH.
Q_DECLARE_METATYPE(glimmora::BoolReading)
Q_DECLARE_METATYPE(glimmora::OutOfRange)

namespace {

// A store file written by hand, as a user editing it would; the readers get
// texts, never typed values, from it.
void writeStoreFile(const QByteArray& contents)
{
    // Asking QSettings for the path makes sure that the file written is the one the readers open.
    // Its directory need not exist yet, hence the mkpath.
    const QString path = QSettings().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(contents) == contents.size());
}

void clearStore()
{
    QSettings settings;
    settings.clear();
    // Brings the file itself up to date now, so that the next test starts from an empty store on
    // disk as well as in memory.
    settings.sync();
}

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        applySettingsIdentity();
    }

    void cleanup()
    {
        clearStore();
    }

    void identityPointsAtTheUsersConfiguration()
    {
        QCOMPARE(QCoreApplication::applicationName(), u"Glimmora"_s);
        QVERIFY(QCoreApplication::organizationName().isEmpty());
        QVERIFY(QCoreApplication::organizationDomain().isEmpty());
        const QSettings settings;
        QCOMPARE(settings.format(), QSettings::NativeFormat);
        // The trailing slash keeps a sibling directory whose name merely begins the same way from
        // matching. This check and the next fix the start and the end of the path, not the folders
        // in between.
        QVERIFY2(settings.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + u'/'),
                 qPrintable(settings.fileName()));
        QVERIFY(settings.fileName().endsWith(u"/Glimmora.conf"_s));
    }

    void booleans_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<BoolReading>("reading");
        QTest::addColumn<bool>("expected");

        // An invalid variant is what QSettings::value returns for a key that is not there.
        const QVariant none;
        const QVariant yes = u"true"_s, no = u"false"_s, one = u"1"_s, zero = u"0"_s;
        const QVariant upperNo = u"FALSE"_s, upperYes = u"True"_s, other = u"yes"_s;

        using R = BoolReading;
        // The fallback is chosen so that a wrong rule shows. Where the text decides, it is the
        // opposite of the expected value: "0" read leniently has the fallback true and must give
        // false. Where the text is not recognised, the expected value is the fallback itself.
        QTest::newRow("missing key gives the default") << none << true << R::Exact << true;
        // A typed boolean skips the text rules, so the reading makes no difference to it.
        QTest::newRow("stored boolean is taken as it is") << QVariant(false) << true << R::TrueUnlessFalse << false;
        QTest::newRow("exact: true") << yes << false << R::Exact << true;
        QTest::newRow("exact: false") << no << true << R::Exact << false;
        // "FALSE" would give false if letter case were ignored; true can only be the fallback.
        QTest::newRow("exact: letter case matters") << upperNo << true << R::Exact << true;
        QTest::newRow("exact: 1 is no boolean") << one << false << R::Exact << false;
        QTest::newRow("exact: 0 is no boolean") << zero << true << R::Exact << true;
        QTest::newRow("lenient: 1") << one << false << R::Lenient << true;
        QTest::newRow("lenient: 0") << zero << true << R::Lenient << false;
        QTest::newRow("lenient: any case") << upperYes << false << R::Lenient << true;
        QTest::newRow("lenient: FALSE") << upperNo << true << R::Lenient << false;
        QTest::newRow("lenient: other text") << other << false << R::Lenient << false;
        // This reading does not use the fallback for unknown text: "yes" gives true although the
        // fallback is false. Only the exact text "false" turns it off, so "FALSE" in the next row
        // still counts as true.
        QTest::newRow("true unless false: other text") << other << false << R::TrueUnlessFalse << true;
        QTest::newRow("true unless false: FALSE is not false") << upperNo << false << R::TrueUnlessFalse << true;
        QTest::newRow("true unless false: false") << no << true << R::TrueUnlessFalse << false;
        // The mirror image of the rows above: only the exact text "true" turns it on, so "True"
        // gives false even with the fallback true.
        QTest::newRow("false unless true: True") << upperYes << true << R::FalseUnlessTrue << false;
        QTest::newRow("false unless true: true") << yes << false << R::FalseUnlessTrue << true;
        QTest::newRow("any-case false: FALSE") << upperNo << true << R::TrueUnlessFalseAnyCase << false;
        // Ignoring letter case does not make digits count: "0" is not the word false, so it is
        // true here, while the lenient and variant readings take it as false.
        QTest::newRow("any-case false: 0 is true") << zero << false << R::TrueUnlessFalseAnyCase << true;
        QTest::newRow("variant: 0") << zero << true << R::Variant << false;
        QTest::newRow("variant: other text") << other << false << R::Variant << true;
    }

    void booleans()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, fallback);
        QFETCH(BoolReading, reading);
        QFETCH(bool, expected);
        QCOMPARE(settingsBool(stored, fallback, reading), expected);
    }

    // The bounds belong to the range. Outside it, the OutOfRange argument chooses between the
    // default and the nearest bound: 500 becomes 25 with UseDefault and 200 with Clamp.
    void wholeNumbers_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<OutOfRange>("outOfRange");
        QTest::addColumn<int>("expected");

        // Range 1..200, default 25 (the archive strip limit).
        QTest::newRow("missing") << QVariant() << OutOfRange::Clamp << 25;
        QTest::newRow("text in range") << QVariant(u"80"_s) << OutOfRange::UseDefault << 80;
        QTest::newRow("lower bound") << QVariant(1) << OutOfRange::UseDefault << 1;
        QTest::newRow("upper bound") << QVariant(200) << OutOfRange::UseDefault << 200;
        QTest::newRow("above, default") << QVariant(u"500"_s) << OutOfRange::UseDefault << 25;
        QTest::newRow("above, clamped") << QVariant(u"500"_s) << OutOfRange::Clamp << 200;
        QTest::newRow("below, clamped") << QVariant(-4) << OutOfRange::Clamp << 1;
        // The number does not fit a 32-bit int, yet it must count as too large and not as
        // unreadable: clamping gives 200, whereas a failed conversion would give 25.
        QTest::newRow("beyond int, clamped") << QVariant(u"99999999999"_s) << OutOfRange::Clamp << 200;
        // Clamp applies to numbers only. Text that is no whole number gives the default, and 2.5
        // is neither rounded nor cut to 2.
        QTest::newRow("no number") << QVariant(u"many"_s) << OutOfRange::Clamp << 25;
        QTest::newRow("fraction") << QVariant(u"2.5"_s) << OutOfRange::Clamp << 25;
    }

    void wholeNumbers()
    {
        QFETCH(QVariant, stored);
        QFETCH(OutOfRange, outOfRange);
        QFETCH(int, expected);
        QCOMPARE(settingsInt(stored, 25, 1, 200, outOfRange), expected);
    }

    // Real numbers have no clamping choice: 1.5 gives the default 0.5 and not the bound 1.0.
    void realNumbers_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");

        // Range 0..1, default 0.5 (the capture panel offset).
        QTest::newRow("missing") << QVariant() << 0.5;
        QTest::newRow("text") << QVariant(u"0.25"_s) << 0.25;
        QTest::newRow("bounds are inside") << QVariant(u"1"_s) << 1.0;
        QTest::newRow("above") << QVariant(u"1.5"_s) << 0.5;
        QTest::newRow("below") << QVariant(-0.1) << 0.5;
        // Qt parses "nan" as a number, so a successful conversion is not enough. Comparisons with
        // NaN are false, and a check that only asks whether the value is below or above the range
        // would let it through.
        QTest::newRow("not a number") << QVariant(u"nan"_s) << 0.5;
        QTest::newRow("infinite") << QVariant(qInf()) << 0.5;
        QTest::newRow("no number") << QVariant(u"half"_s) << 0.5;
    }

    void realNumbers()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        QCOMPARE(settingsReal(stored, 0.5, 0.0, 1.0), expected);
    }

    void colours_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QColor>("expected");

        const QColor fallback(0xdc, 0x35, 0x45);
        QTest::newRow("missing") << QVariant() << fallback;
        // Eight digits are read as alpha, red, green, blue: 0x80 is the alpha of 128 and ff0000
        // the red. With alpha last, the same text would be a different colour.
        QTest::newRow("alpha first") << QVariant(u"#80ff0000"_s) << QColor(255, 0, 0, 128);
        QTest::newRow("six digits") << QVariant(u"#00ff00"_s) << QColor(0, 255, 0);
        QTest::newRow("colour name") << QVariant(u"transparent"_s) << QColor(Qt::transparent);
        QTest::newRow("no colour") << QVariant(u"reddish"_s) << fallback;
        QTest::newRow("empty") << QVariant(QString()) << fallback;
        // Seven digits fit none of the hexadecimal lengths that QColor knows, so the text is
        // refused as a whole and not read in part.
        QTest::newRow("seven digits") << QVariant(u"#1234567"_s) << fallback;
        QTest::newRow("typed colour") << QVariant(QColor(Qt::blue)) << QColor(Qt::blue);
    }

    void colours()
    {
        QFETCH(QVariant, stored);
        QFETCH(QColor, expected);
        const QColor color = settingsColor(stored, QColor(0xdc, 0x35, 0x45));
        // Comparing the 8-bit channels leaves out how each QColor came about; QColor's own
        // equality also looks at its colour model and 16-bit components.
        QCOMPARE(color.rgba(), expected.rgba());
    }

    void coloursAreStoredAsArgbText()
    {
        const QColor translucent(0x12, 0x34, 0x56, 0x78);
        // The constructor takes alpha last and the text puts it first, so 0x78 moves from the end
        // to the front.
        QCOMPARE(settingsColorText(translucent), u"#78123456"_s);
        writeSetting(keys::fill, translucent);
        const QVariant stored = QSettings().value(keys::fill.name);
        // A QColor stored as such would end up as an encoded variant in the file. Text stays
        // readable and can be edited by hand.
        QCOMPARE(stored.typeId(), int(QMetaType::QString));
        QCOMPARE(stored.toString(), u"#78123456"_s);
        QCOMPARE(readSetting(keys::fill).rgba(), translucent.rgba());
    }

    // Text that breaks a rule is replaced by the fallback as a whole, never shortened: 200
    // characters pass, 201 give "Sans Serif". A limit of 0 means no limit.
    void texts_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qsizetype>("maxLength");
        QTest::addColumn<bool>("trimmed");
        QTest::addColumn<QString>("expected");

        const QString fallback = u"Sans Serif"_s;
        QTest::newRow("missing") << QVariant() << qsizetype(200) << true << fallback;
        QTest::newRow("trimmed") << QVariant(u"  Noto Sans "_s) << qsizetype(200) << true << u"Noto Sans"_s;
        QTest::newRow("blank after trimming") << QVariant(u"   "_s) << qsizetype(200) << true << fallback;
        QTest::newRow("at the length limit") << QVariant(QString(200, u'x')) << qsizetype(200) << true
                                              << QString(200, u'x');
        QTest::newRow("over the length limit") << QVariant(QString(201, u'x')) << qsizetype(200) << true
                                                << fallback;
        // The _s literal takes its length from the compiler, so the NUL and the text after it do
        // reach the reader.
        QTest::newRow("NUL character") << QVariant(u"Noto\0Sans"_s) << qsizetype(200) << true << fallback;
        // An empty string is still a valid variant, which sets it apart from a missing key. Only
        // with trimming does blank text fall back.
        QTest::newRow("empty is a value when not trimmed") << QVariant(QString()) << qsizetype(256) << false
                                                           << QString();
        QTest::newRow("unbounded keeps everything") << QVariant(QString(5000, u'y')) << qsizetype(0) << false
                                                    << QString(5000, u'y');
    }

    void texts()
    {
        QFETCH(QVariant, stored);
        QFETCH(qsizetype, maxLength);
        QFETCH(bool, trimmed);
        QFETCH(QString, expected);
        QCOMPARE(settingsText(stored, u"Sans Serif"_s, maxLength, trimmed), expected);
    }

    // What a user's hand-edited file means to the readers of the keys.
    void handEditedStore()
    {
        // QSettings maps the General section to keys without a group, and a slash in a section or
        // key name to a deeper group, so gif/fps becomes preferences/videoExport/gif/fps.
        writeStoreFile("[General]\n"
                       "hideDuringCapture=1\n"
                       "captureDelayIndex=9\n"
                       "[capturePanel]\n"
                       "edge=7\n"
                       "offset=1.5\n"
                       "screen=DP-1\n"
                       "enabled=no\n"
                       "[preferences]\n"
                       "archiveStripLimit=500\n"
                       "theme=Dark\n"
                       "exportFormat=png\n"
                       "stroke=#ff112233\n"
                       "fill=nonsense\n"
                       "fontFamily=\"  Noto Serif  \"\n"
                       "textAlignment=4\n"
                       "zoomFactor=0.01\n"
                       "kdeWindowDecoration=no\n"
                       "videoTimelineHeight=100\n"
                       "[preferences/videoExport]\n"
                       "gif/fps=45\n"
                       "gif/loop=FALSE\n"
                       "[gaming]\n"
                       "fps=60\n"
                       "maxVideoHeight=480\n"
                       "minutes=90\n");

        // The same stored "1" is true for the lenient reading and no boolean for the exact one, so
        // the result depends on the caller's choice as much as on the file.
        QCOMPARE(readSetting(keys::hideDuringCapture, BoolReading::Lenient), true);
        QCOMPARE(readSetting(keys::hideDuringCapture, BoolReading::Exact), keys::hideDuringCapture.fallback);
        // With Clamp the stored 9 ends at the highest index, 3. Without a second argument,
        // readSetting treats it as UseDefault does and gives 0.
        QCOMPARE(readSetting(keys::captureDelayIndex, OutOfRange::Clamp), 3);
        QCOMPARE(readSetting(keys::captureDelayIndex), 0);
        QCOMPARE(readSetting(keys::capturePanelEdge), 0);
        QCOMPARE(readSetting(keys::capturePanelOffset), 0.5);
        QCOMPARE(readSetting(keys::capturePanelScreen), u"DP-1"_s);
        QCOMPARE(readSetting(keys::capturePanelEnabled, BoolReading::Exact), true);
        QCOMPARE(readSetting(keys::archiveStripLimit, OutOfRange::Clamp), 200);
        QCOMPARE(readSetting(keys::archiveStripLimit), 25);
        // Fixed choices are matched with their letter case: "Dark" is not "dark", and "png" is not
        // accepted as a format either.
        QCOMPARE(readSetting(keys::theme), u"light"_s);
        QCOMPARE(readSetting(keys::exportFormat), u"JPEG"_s);
        QCOMPARE(readSetting(keys::stroke).rgba(), 0xff112233u);
        QCOMPARE(readSetting(keys::fill).rgba(), 0x00000000u);
        // The quotes in the file keep the blanks through QSettings' own parsing, so it is the
        // reader that trims them.
        QCOMPARE(readSetting(keys::fontFamily), u"Noto Serif"_s);
        QCOMPARE(readSetting(keys::textAlignment), 4);
        QCOMPARE(readSetting(keys::zoomFactor), 1.0);
        // "no" is not the word false, so this reading gives true. For capturePanelEnabled above,
        // the exact reading also gives true, but there because it falls back to the default.
        QCOMPARE(readSetting(keys::kdeWindowDecoration, BoolReading::TrueUnlessFalse), true);
        QCOMPARE(readSetting(keys::videoTimelineHeight), 0);
        QCOMPARE(readSetting(keys::gifFps), 15);
        // The default is true, so false also shows that the nested videoExport section was found.
        QCOMPARE(readSetting(keys::gifLoop, BoolReading::TrueUnlessFalseAnyCase), false);
        QCOMPARE(readSetting(keys::gaming.fps), 60);
        QCOMPARE(readSetting(keys::gaming.maxVideoHeight), 0);
        QCOMPARE(readSetting(keys::gaming.minutes, OutOfRange::Clamp), 30);
        // The file sets fps for gaming only. The blackbox group has keys of its own and keeps its
        // default of 20.
        QCOMPARE(readSetting(keys::blackbox.fps), 20);
    }

    void emptyStoreGivesTheDefaults()
    {
        // Relies on cleanup having emptied the store after the previous test, and gives the check
        // at the end its starting point.
        QVERIFY(QSettings().allKeys().isEmpty());
        QCOMPARE(readSetting(keys::language), u"de"_s);
        QCOMPARE(readSetting(keys::capturePanelEnabled, BoolReading::Exact), true);
        QCOMPARE(readSetting(keys::videoAudioTrackVisible, BoolReading::FalseUnlessTrue), false);
        QCOMPARE(readSetting(keys::gifLoop, BoolReading::TrueUnlessFalseAnyCase), true);
        QCOMPARE(readSetting(keys::captureDelayIndex), 0);
        QCOMPARE(readSetting(keys::colorFormat), u"hex"_s);
        QCOMPARE(readSetting(keys::zoomMode), u"fit"_s);
        QCOMPARE(readSetting(keys::stroke).name(QColor::HexArgb), u"#ffdc3545"_s);
        QCOMPARE(readSetting(keys::fill).alpha(), 0);
        QCOMPARE(readSetting(keys::fontFamily), u"Sans Serif"_s);
        QCOMPARE(readSetting(keys::blackbox.shortcut), u"Shift+F8"_s);
        QCOMPARE(readSetting(keys::gaming.shortcut), u"F8"_s);
        QCOMPARE(readSetting(keys::blackbox.maxVideoHeight), 720);
        QCOMPARE(readBaseStrokeWidth(), 3.0);
        // Reading writes nothing.
        QVERIFY(QSettings().allKeys().isEmpty());
    }

    void valuesAreWrittenTyped()
    {
        writeSetting(keys::archiveExpanded, true);
        writeSetting(keys::archiveStripLimit, 40);
        writeSetting(keys::zoomFactor, 2.5);
        writeSetting(keys::zoomMode, u"custom"_s);
        // The file is read as raw bytes further down, so the values must have reached the disk by
        // then.
        QSettings().sync();
        const QSettings settings;
        // The types are still there because QSettings objects in one process share their values in
        // memory. The file holds plain text, such as archiveExpanded=true.
        QCOMPARE(settings.value(keys::archiveExpanded.name).typeId(), int(QMetaType::Bool));
        QCOMPARE(settings.value(keys::archiveStripLimit.name).typeId(), int(QMetaType::Int));
        QCOMPARE(settings.value(keys::zoomFactor.name).typeId(), int(QMetaType::Double));

        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY2(contents.contains("archiveExpanded=true"), contents.constData());
        QVERIFY(contents.contains("zoomMode=custom"));
        QCOMPARE(readSetting(keys::zoomFactor), 2.5);
    }

    void baseStrokeWidth_data()
    {
        QTest::addColumn<QVariant>("older");
        QTest::addColumn<QVariant>("base");
        QTest::addColumn<double>("expected");

        QTest::newRow("neither") << QVariant() << QVariant() << 3.0;
        QTest::newRow("only the older key") << QVariant(7.0) << QVariant() << 7.0;
        QTest::newRow("the newer key wins") << QVariant(7.0) << QVariant(12) << 12.0;
        // The range check comes before the choice of key: 2000 is refused and the older 7 is used,
        // as if the newer key were missing. Only when neither key gives a usable width does 3.0
        // apply.
        QTest::newRow("newer out of range falls back to the older")
            << QVariant(7.0) << QVariant(2000) << 7.0;
        QTest::newRow("older out of range") << QVariant(u"-1"_s) << QVariant() << 3.0;
        // Guards against taking 0 for "not set".
        QTest::newRow("zero is a width") << QVariant() << QVariant(0) << 0.0;
    }

    void baseStrokeWidth()
    {
        QFETCH(QVariant, older);
        QFETCH(QVariant, base);
        QFETCH(double, expected);
        {
            QSettings settings;
            // Invalid means that the key is left out. Passing an invalid variant to setValue would
            // still create the key, and the contains check below would then find it.
            if (older.isValid())
                settings.setValue(keys::strokeWidth.name, older);
            if (base.isValid())
                settings.setValue(keys::baseStrokeWidth.name, base);
        }
        QCOMPARE(readBaseStrokeWidth(), expected);
        // The older key is never removed.
        QCOMPARE(QSettings().contains(keys::strokeWidth.name), older.isValid());
    }

    void toolKeys_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("name");

        // The position is the tool's number, so the order matters as much as the names:
        // "blurSmooth" is 12. The names are part of the stored keys, and changing one would cut
        // users off from what they saved under it.
        const QStringList names{u"select"_s,    u"arrow"_s,    u"line"_s,      u"rectangle"_s, u"ellipse"_s,
                                u"text"_s,      u"highlight"_s, u"redaction"_s, u"pixelate"_s,  u"crop"_s,
                                u"step"_s,      u"blur"_s,     u"blurSmooth"_s, u"spotlight"_s, u"dimension"_s};
        for (int tool = 0; tool < names.size(); ++tool)
            QTest::addRow("%d", tool) << tool << names.at(tool);
        QTest::newRow("below the tools") << -1 << u"select"_s;
        // Fifteen names take the numbers 0 to 14, so 15 is the first one past the end. Numbers on
        // either side are answered with "select".
        QTest::newRow("above the tools") << 15 << u"select"_s;
    }

    void toolKeys()
    {
        QFETCH(int, tool);
        QFETCH(QString, name);
        QCOMPARE(toolSettingsName(tool), name);
        // For the two rows outside the range this means that their key is the one of the select
        // tool, preferences/tools/select/opacity.
        QCOMPARE(toolSettingsKey(tool, keys::toolProperty::opacity), u"preferences/tools/"_s + name + u"/opacity"_s);
    }

    void toolKeyHelpers()
    {
        QCOMPARE(toolSettingsKey(SettingsTool::BlurSmooth, keys::toolProperty::blockSize),
                 u"preferences/tools/blurSmooth/blockSize"_s);
        // The image entry has no number among the tools above, which is why it has a helper of its
        // own.
        QCOMPARE(imageToolSettingsKey(keys::toolProperty::opacity), u"preferences/tools/image/opacity"_s);
    }

    // Last: switches the process's default format.
    void isolatedProfile()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        // Takes effect for QSettings objects created from here on, so the store used by the
        // earlier tests is left alone.
        isolateSettings(profile.path());
        {
            QSettings settings;
            QCOMPARE(settings.format(), QSettings::IniFormat);
            QVERIFY2(settings.fileName().startsWith(profile.filePath(u"config"_s) + u'/'),
                     qPrintable(settings.fileName()));
            settings.setValue(keys::theme.name, u"dark"_s);
        }
        QCOMPARE(readSetting(keys::theme), u"dark"_s);
        // The system scope would otherwise point at a directory shared by the whole machine. The
        // names x and y are arbitrary, as only the start of the path is checked.
        const QSettings system(QSettings::IniFormat, QSettings::SystemScope, u"x"_s, u"y"_s);
        QVERIFY(system.fileName().startsWith(profile.filePath(u"system-config"_s) + u'/'));
        // cleanup still runs after this test and opens a default QSettings; with the native format
        // back, it clears the same store as before.
        QSettings::setDefaultFormat(QSettings::NativeFormat);
    }
};

GLIMMORA_TEST_MAIN(SettingsTest)
#include "tst_settings.moc"
