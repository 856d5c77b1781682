/*
 * Tests the scripts that are sent into KWin and the functions that read their JSON replies. The
 * reading side is fed handwritten JSON, one table of good and bad values per reader. The script
 * side builds the real script text, runs it in a harness against a mocked workspace and passes the
 * delivered payload through readPayload and the reader for that mode. An error string travels
 * along this path: once it is set, later stages keep it, so each check starts from an empty one.
 * After a run the harness still holds the mocked workspace, and tests query it for what the script
 * changed.
 */
#include "platform/linux/kwinscripts.h"
#include "support/testsession.h"
#include "tst_kwinharness.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

using namespace glimmora;
using namespace glimmora::kwinscript;

namespace {

// These three values go into each script built here, and scriptDeliversToUs expects to get them
// back unchanged in the script's closing call.
const QString ownBus = QStringLiteral(":1.77");
const QString ownPath = QStringLiteral("/org/glimmora/KWinIntegration/0123456789abcdef0123456789abcdef");
const QString ownToken = QStringLiteral("fedcba9876543210fedcba9876543210");

// Fills in the fixed identity fields so that a test names only what its mode needs. The default
// for ownEditors is an empty list, which means no window of this process may be listed or raised.
QString script(KWinIntegration::JobMode mode, const QString& argument = {}, const QRect& rect = {},
               const QJsonArray& ownEditors = {})
{
    ScriptParameters p;
    p.mode = mode;
    p.argument = argument;
    p.rect = rect;
    // The script tells its own windows from foreign ones by process id, so this has to be the
    // number that the fixtures write as OWN.
    p.processId = QCoreApplication::applicationPid();
    p.busName = ownBus;
    p.objectPath = ownPath;
    p.token = ownToken;
    p.ownEditors = ownEditors;
    return buildScript(p);
}

// readPayload leaves an error that is already set alone, so a string passed in here must be empty
// if the outcome of this one payload is what counts.
QJsonObject parse(const QByteArray& json, QString& error)
{
    return readPayload(QString::fromUtf8(json), error);
}

// Chains the two reading steps with one error string. The object is passed on even if the first
// step has set an error, because readCatalog carries that error into its result.
CatalogResult catalog(const QByteArray& json)
{
    QString error;
    const QJsonObject object = parse(json, error);
    return readCatalog(object, error);
}

// Runs `mode`'s script on the fixture and reads the result as finish does.
struct Run
{
    // The raw call is kept next to the parsed object so that a test can first assert that the
    // script delivered at all. Pass object and error together to the reader; without the error a
    // failed script would look like merely incomplete data.
    test::KWinScriptCall call;
    QJsonObject object;
    QString error;
};
// The harness belongs to the caller and outlives the run, which lets a test evaluate expressions
// on the workspace afterwards. Tests for KWin 5 have to name the API, since V6 is the default.
Run runScript(test::KWinScriptHarness& harness, const QString& fixture, const QString& text,
              test::KWinApi api = test::KWinApi::V6)
{
    Run run;
    run.call = harness.run(fixture, text, api);
    // run.error is still empty here, so readPayload is free to set it.
    run.object = readPayload(run.call.payload, run.error);
    return run;
}

// These ids carry braces and are 38 characters long. Where a test needs the bare form it takes
// mid(1, 36), which drops the first and the last character.
const QString idA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
const QString idB = QStringLiteral("{22222222-2222-4222-8222-222222222222}");
const QString idC = QStringLiteral("{33333333-3333-4333-8333-333333333333}");
const QString idD = QStringLiteral("{44444444-4444-4444-8444-444444444444}");

// The default cursor lies inside the default workspace, so a row that changes only the windows
// can't fail on the cursor check.
QByteArray catalogJson(const QByteArray& windows, const QByteArray& cursor = "[10,10]",
                       const QByteArray& workspace = "[0,0,1920,1080]")
{
    return "{\"workspace\":" + workspace + ",\"cursor\":" + cursor + ",\"windows\":" + windows + "}";
}

// The frame is fixed at x 100 to 900 and y 100 to 700, and the offsets in candidateFields_data are
// counted from these edges. A non-empty extra must begin with a comma, because it is pasted in
// directly behind the rect.
QByteArray windowJson(const QString& id, const QByteArray& extra = {})
{
    return "{\"id\":\"" + id.toUtf8() + "\",\"rect\":[100,100,800,600]" + extra + "}";
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The script tests create their own harness, so no workspace state passes from one
// test or row to the next.
class KWinScriptsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void literalRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Glimmora");
        QTest::newRow("quote") << QStringLiteral("say \"hi\"");
        QTest::newRow("backslash") << QStringLiteral("C:\\path\\");
        QTest::newRow("line feed") << QStringLiteral("one\ntwo");
        // Without escaping, the round trip would evaluate ("");workspace.activeWindow=null;(""),
        // which is valid syntax. The bare engine has no workspace object, so that statement would
        // end in a ReferenceError and the row would fail.
        QTest::newRow("ends string, injects") << QStringLiteral("\");workspace.activeWindow=null;(\"");
        QTest::newRow("control characters") << (QStringLiteral("a\tb\rc") + QChar(0) + QChar(0x1f));
        // Before ECMAScript 2019, U+2028 and U+2029 counted as line breaks and ended a string
        // literal with a syntax error. They must therefore appear as escapes.
        QTest::newRow("line separator") << (QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"));
        QTest::newRow("paragraph separator") << (QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b"));
        QTest::newRow("umlauts and emoji") << QStringLiteral("Größe \U0001F600");
        // Text that looks like a placeholder has to come back as it is. Quoting that ran a
        // substitution over the finished text would change it.
        QTest::newRow("placeholder names") << QStringLiteral("OWN_PID TARGET_TITLE %1");
    }
    void literalRoundTrip()
    {
        QFETCH(QString, text);
        const QString quoted = literal(text);
        QVERIFY(quoted.startsWith(QLatin1Char('"')) && quoted.endsWith(QLatin1Char('"')));
        // Looks at the quoted form itself, because an engine that tolerates raw separators would
        // let the round trip below pass without any escaping.
        for (const QChar c : quoted)
            QVERIFY2(c.unicode() >= 0x20 && c != QChar(0x2028) && c != QChar(0x2029), qPrintable(quoted));
        QJSEngine engine;
        // The parentheses make the literal an expression, so evaluate returns its value.
        const QJSValue back = engine.evaluate(QStringLiteral("(") + quoted + QStringLiteral(")"));
        // Comes before the comparison so that a script error is reported as such, not as a wrong
        // text.
        QVERIFY2(!back.isError(), qPrintable(back.toString()));
        QCOMPARE(back.toString(), text);
    }

    void literalForm()
    {
        QCOMPARE(literal(QStringLiteral("a\"b\\c\nd")), QStringLiteral("\"a\\\"b\\\\c\\nd\""));
        QCOMPARE(literal(QString(QChar(0x2028))), QStringLiteral("\"\\u2028\""));
        QCOMPARE(literal(QStringLiteral("é")), QStringLiteral("\"é\""));
    }

    void rectTable_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray("[0,0,10,10]") << true;
        // Both limits are inclusive. A position may be up to 1000000 from the origin and a side up
        // to 32768 long; the rows below with 32769 and 1000001 are one step too far.
        QTest::newRow("limits") << QByteArray("[-1000000,0,32768,32768]") << true;
        // Fractions are kept, and a width of 0.25 is enough. The rule is greater than zero, not at
        // least one.
        QTest::newRow("fractional") << QByteArray("[0.5,-0.5,0.25,1.5]") << true;
        QTest::newRow("zero width") << QByteArray("[0,0,0,10]") << false;
        QTest::newRow("negative height") << QByteArray("[0,0,10,-1]") << false;
        QTest::newRow("too wide") << QByteArray("[0,0,32769,10]") << false;
        QTest::newRow("too far") << QByteArray("[1000001,0,10,10]") << false;
        QTest::newRow("three") << QByteArray("[0,0,10]") << false;
        QTest::newRow("five") << QByteArray("[0,0,10,10,1]") << false;
        QTest::newRow("string element") << QByteArray("[0,\"0\",10,10]") << false;
        QTest::newRow("null element") << QByteArray("[0,null,10,10]") << false;
        QTest::newRow("object") << QByteArray("{\"x\":0}") << false;
    }
    void rectTable()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        // The extra array around the value lets the test take it out as a QJsonValue, whether it
        // is an array or an object.
        const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
        QVERIFY(!document.isNull());
        // A recognisable starting value: a rejected rect must leave the output untouched, and 1,
        // 2, 3, 4 shows whether anything was written.
        QRectF out(1, 2, 3, 4);
        QCOMPARE(rect(document.array().at(0), out), accepted);
        if (accepted) {
            const QJsonArray a = document.array().at(0).toArray();
            QCOMPARE(out, QRectF(a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble()));
        } else {
            QCOMPARE(out, QRectF(1, 2, 3, 4));
        }
    }

    void payloadErrors_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("error");
        // The messages are compared letter for letter here and in the tests below, so a change of
        // wording in the code has to be made here as well.
        const QString invalid = QStringLiteral("KDE lieferte keine gültigen Fensterdaten.");
        QTest::newRow("empty") << QString() << invalid;
        QTest::newRow("unparsable") << QStringLiteral("{\"windows\":") << invalid;
        QTest::newRow("script threw") << QStringLiteral("{\"error\":true}") << invalid;
        // The mere presence of the error key fails the payload; its value is not looked at, and
        // the valid data beside it does not help.
        QTest::newRow("error key with data") << QStringLiteral("{\"error\":false,\"activated\":true}") << invalid;
        // Reading the payload accepts an array without complaint. The refusal comes one step
        // later: readCatalog reports a missing workspace for the same kind of input.
        QTest::newRow("array is no error here") << QStringLiteral("[1]") << QString();
        // Spaces after a JSON document are allowed, so padding changes the length and nothing
        // else.
        const QString padding(int(maxPayloadLength), QLatin1Char(' '));
        // Two characters of {} plus maxPayloadLength minus two spaces give exactly
        // maxPayloadLength, which is still accepted. The next row is two characters over.
        QTest::newRow("longest readable") << (QStringLiteral("{}") + padding.left(padding.size() - 2)) << QString();
        QTest::newRow("too long") << (QStringLiteral("{}") + padding) << invalid;
    }
    void payloadErrors()
    {
        QFETCH(QString, payload);
        QFETCH(QString, error);
        QString actual;
        readPayload(payload, actual);
        QCOMPARE(actual, error);
        // An error from the job itself is kept.
        QString given = QStringLiteral("Abgebrochen.");
        readPayload(payload, given);
        QCOMPARE(given, QStringLiteral("Abgebrochen."));
    }

    // Each failing row expects a count of 0, since an error leaves no partial catalogue behind.
    void catalogValidation_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("count");

        const QByteArray two = "[" + windowJson(idA) + "," + windowJson(idB) + "]";
        QTest::newRow("two windows") << catalogJson(two) << QString() << 2;
        QTest::newRow("no windows") << catalogJson("[]") << QString() << 0;
        // The right and bottom edges count as inside: 1920 is accepted for a workspace that is
        // 1920 wide, while 1920.5 is refused further down.
        QTest::newRow("cursor on right bottom edge") << catalogJson(two, "[1920,1080]") << QString() << 2;
        QTest::newRow("cursor on left top edge") << catalogJson(two, "[0,0]") << QString() << 2;
        // An id is accepted with or without braces, as QUuid reads both forms.
        QTest::newRow("ids without braces") << catalogJson("[" + windowJson(idA.mid(1, 36)) + "]") << QString() << 1;

        const QString workspace = QStringLiteral("KDE lieferte keine gültige Arbeitsfläche.");
        QTest::newRow("workspace missing") << QByteArray("{\"cursor\":[1,1],\"windows\":[]}") << workspace << 0;
        QTest::newRow("workspace zero height") << catalogJson("[]", "[1,1]", "[0,0,1920,0]") << workspace << 0;
        // A windows value of the wrong type is reported with the workspace message, not the
        // geometry one, because it concerns the catalogue as a whole and not a single window.
        QTest::newRow("windows not an array") << catalogJson("{}") << workspace << 0;
        QTest::newRow("top level array") << QByteArray("[]") << workspace << 0;

        const QString cursor = QStringLiteral("KDE lieferte keine gültige Mausposition.");
        QTest::newRow("cursor missing") << QByteArray("{\"workspace\":[0,0,10,10],\"windows\":[]}") << cursor << 0;
        QTest::newRow("cursor three numbers") << catalogJson("[]", "[1,1,1]") << cursor << 0;
        QTest::newRow("cursor string") << catalogJson("[]", "[\"1\",1]") << cursor << 0;
        QTest::newRow("cursor too far") << catalogJson("[]", "[1,1000001]") << cursor << 0;
        // A cursor that is well formed but lies outside the workspace has its own message. The
        // four rows above it fail earlier, on shape, type or range.
        const QString outside = QStringLiteral("Die Mausposition liegt außerhalb der KDE-Arbeitsfläche.");
        QTest::newRow("cursor right of workspace") << catalogJson(two, "[1920.5,10]") << outside << 0;
        QTest::newRow("cursor above workspace") << catalogJson(two, "[10,-1]") << outside << 0;

        const QString geometry = QStringLiteral("KDE lieferte ungültige Fenstergeometrien.");
        // The repeated id stands first and third with another between them, so comparing
        // neighbours would not find it.
        QTest::newRow("duplicate ids")
            << catalogJson("[" + windowJson(idA) + "," + windowJson(idB) + "," + windowJson(idA) + "]") << geometry << 0;
        QTest::newRow("id not a uuid") << catalogJson("[" + windowJson(QStringLiteral("window-7")) + "]") << geometry << 0;
        // This text has the form of a UUID, but it reads as the null QUuid, the same value a
        // failed parse gives, and is refused with it.
        QTest::newRow("null uuid")
            << catalogJson("[" + windowJson(QStringLiteral("{00000000-0000-0000-0000-000000000000}")) + "]")
            << geometry << 0;
        QTest::newRow("id a number") << catalogJson("[{\"id\":7,\"rect\":[0,0,10,10]}]") << geometry << 0;
        // A bad id or rect in one window fails the whole catalogue, even though idA is fine. Only
        // the optional fields are dropped one by one.
        QTest::newRow("rect rejected")
            << catalogJson("[" + windowJson(idA) + ",{\"id\":\"" + idB.toUtf8() + "\",\"rect\":[0,0,0,10]}]")
            << geometry << 0;
        QTest::newRow("window not an object") << catalogJson("[" + windowJson(idA) + ",5]") << geometry << 0;

        QByteArray many = "[";
        // The objects are empty and would each fail the geometry check too. Getting the count
        // message shows that the limit is applied before the windows are read.
        for (int i = 0; i < 4097; ++i)
            many += (i ? ",{}" : "{}");
        many += "]";
        const QString tooMany = QStringLiteral("KDE lieferte zu viele Fenster.");
        QTest::newRow("more than 4096 windows") << catalogJson(many) << tooMany << 0;
        // Fixes the order of the checks: the window count is judged before the cursor and, in the
        // next row, even before the script's own error flag.
        QTest::newRow("too many beats a bad cursor") << catalogJson(many, "[\"x\"]") << tooMany << 0;
        QTest::newRow("too many beats a script error")
            << QByteArray("{\"error\":true,\"windows\":" + many + "}") << tooMany << 0;
    }
    void catalogValidation()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QFETCH(int, count);
        const CatalogResult result = catalog(json);
        QCOMPARE(result.error, error);
        QCOMPARE(result.windows.size(), count);
        // On failure workspace and cursor are reset as well. A null QPointF equals the valid
        // position 0,0, so callers have to look at the error first and not at the cursor.
        if (!error.isEmpty()) {
            QVERIFY(result.workspace.isNull());
            QVERIFY(result.cursor.isNull());
        }
    }

    void catalogExactly4096Windows()
    {
        QByteArray windows = "[";
        for (int i = 0; i < 4096; ++i) {
            // The ids must differ, as a duplicate would fail the catalogue for another reason. A
            // version 5 UUID is derived from its input, so the index gives distinct ids that are
            // the same in each run.
            const QString id = QUuid::createUuidV5(QUuid(), QString::number(i)).toString();
            windows += (i ? "," : "") + windowJson(id);
        }
        windows += "]";
        const CatalogResult result = catalog(catalogJson(windows));
        QCOMPARE(result.error, QString());
        // 4096 is the largest accepted number of windows; catalogValidation covers 4097.
        QCOMPARE(result.windows.size(), 4096);
    }

    void catalogResult()
    {
        // The first window carries every optional field and the second almost none, so one run
        // shows both the values taken over and the defaults. The idB window comes first to show
        // that the order of the array is kept.
        const QByteArray json = catalogJson(
            "[" + windowJson(idB, ",\"pid\":77,\"client\":[101,130,798,570],\"buffer\":[100,100,800,600],"
                                  "\"scale\":1.5,\"application\":\" org.kde.dolphin \",\"transientOverlay\":false")
                + "," + windowJson(idA, ",\"transientOverlay\":true") + "]",
            "[300.5,400.25]", "[-0.5,0,1920.75,1080]");
        const CatalogResult result = catalog(json);
        QCOMPARE(result.error, QString());
        // The workspace is widened to whole pixels, never narrowed. It runs from -0.5 to -0.5 +
        // 1920.75 = 1920.25, so the left edge becomes -1, the right edge 1921 and the width 1922.
        QCOMPARE(result.workspace, QRect(-1, 0, 1922, 1080));
        QCOMPARE(result.cursor, QPointF(300.5, 400.25));
        QCOMPARE(result.windows.size(), 2);
        const WindowCandidate& top = result.windows.at(0);
        QCOMPARE(top.id, idB);
        QCOMPARE(top.frameGeometry, QRectF(100, 100, 800, 600));
        QCOMPARE(top.pid, qint64(77));
        QCOMPARE(top.clientGeometry, QRectF(101, 130, 798, 570));
        QCOMPARE(top.bufferGeometry, QRectF(100, 100, 800, 600));
        QCOMPARE(top.scale, 1.5);
        // The JSON value has a blank on both sides, which the reader trims.
        QCOMPARE(top.application, QStringLiteral("org.kde.dolphin"));
        QVERIFY(!top.transientOverlay);
        const WindowCandidate& second = result.windows.at(1);
        QCOMPARE(second.id, idA);
        QVERIFY(second.transientOverlay);
        // Fields that are absent give pid 0, a null rectangle and scale 1.0, not an error.
        QCOMPARE(second.pid, qint64(0));
        QVERIFY(second.clientGeometry.isNull());
        QCOMPARE(second.scale, 1.0);
    }

    // Optional fields are dropped one by one; they never fail the catalogue.
    void candidateFields_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("hasBuffer");
        QTest::addColumn<QString>("application");
        // This client is identical to the frame of windowJson, so it is accepted and the pid alone
        // decides the rows that use it.
        const QByteArray client = ",\"client\":[100,100,800,600]";
        const QByteArray buffer = ",\"buffer\":[100,100,800,600],\"scale\":2";
        QTest::newRow("pid and client") << QByteArray(",\"pid\":12" + client) << qint64(12) << false << QString();
        // The pid counts only together with a usable client rectangle. Alone it is dropped.
        QTest::newRow("pid without client") << QByteArray(",\"pid\":12") << qint64(0) << false << QString();
        QTest::newRow("fractional pid") << QByteArray(",\"pid\":3.5" + client) << qint64(0) << false << QString();
        QTest::newRow("zero pid") << QByteArray(",\"pid\":0" + client) << qint64(0) << false << QString();
        QTest::newRow("pid as string") << QByteArray(",\"pid\":\"12\"" + client) << qint64(0) << false << QString();
        // 2147483647 is the largest value of a signed 32-bit integer; one more, in the next row,
        // drops both pid and client.
        QTest::newRow("largest pid") << QByteArray(",\"pid\":2147483647" + client) << qint64(2147483647) << false << QString();
        QTest::newRow("pid too large") << QByteArray(",\"pid\":2147483648" + client) << qint64(0) << false << QString();
        // The client may reach one pixel beyond the frame on each side. Here it runs from 99 to
        // 901 across and from 100 to 701 down, against a frame of 100 to 900 and 100 to 700.
        QTest::newRow("client out by 1") << QByteArray(",\"pid\":12,\"client\":[99,100,802,601]") << qint64(12) << false << QString();
        // The left edge is at 98, two pixels outside. The client is refused, and the pid goes with
        // it.
        QTest::newRow("client out by 2") << QByteArray(",\"pid\":12,\"client\":[98,100,800,600]") << qint64(0) << false << QString();
        QTest::newRow("buffer") << buffer << qint64(0) << true << QString();
        // A buffer that covers the frame may reach up to 256 beyond it, as room for shadows: 100 -
        // 256 = -156. The right edge stays at -156 + 1056 = 900, so only the left side is being
        // tested.
        QTest::newRow("buffer 256 beyond") << QByteArray(",\"buffer\":[-156,100,1056,600],\"scale\":1") << qint64(0) << true << QString();
        QTest::newRow("buffer 257 beyond") << QByteArray(",\"buffer\":[-157,100,1057,600],\"scale\":1") << qint64(0) << false << QString();
        // The left edge is at 101 and the right still at 900, so one pixel of the frame is left
        // uncovered, which is tolerated. Two pixels, in the next row, are not.
        QTest::newRow("buffer short by 1") << QByteArray(",\"buffer\":[101,100,799,600],\"scale\":1") << qint64(0) << true << QString();
        QTest::newRow("buffer short by 2") << QByteArray(",\"buffer\":[102,100,798,600],\"scale\":1") << qint64(0) << false << QString();
        // Inside KWin's decoration (a title bar of 37, borders of 4): the
        // buffer is the client's, inside the frame.
        const QByteArray decorated = ",\"pid\":12,\"client\":[104,137,792,559]";
        // The buffer does not cover the frame but does cover the client, and that is enough when a
        // valid client is known.
        QTest::newRow("buffer of a decorated client") << QByteArray(decorated + ",\"buffer\":[104,137,792,559],\"scale\":1")
                                                      << qint64(12) << true << QString();
        QTest::newRow("buffer short of the client by 1") << QByteArray(decorated + ",\"buffer\":[105,137,791,559],\"scale\":1")
                                                         << qint64(12) << true << QString();
        // Starts at 106 where the client starts at 104. Only the buffer is dropped; pid and client
        // stay, since they were valid without it.
        QTest::newRow("buffer short of the client by 2") << QByteArray(decorated + ",\"buffer\":[106,137,790,559],\"scale\":1")
                                                         << qint64(12) << false << QString();
        // The same buffer as in the decorated row, but with no client to compare it with. It is
        // measured against the frame, falls 4 pixels short at the left and is refused.
        QTest::newRow("buffer inside the frame without a client") << QByteArray(",\"buffer\":[104,137,792,559],\"scale\":1")
                                                                  << qint64(0) << false << QString();
        // The buffer covers the client but starts at 98, two pixels left of the frame. The
        // allowance of 256 belongs to buffers that cover the frame, not to those accepted through
        // the client.
        QTest::newRow("client's buffer out of the frame by 2") << QByteArray(",\"pid\":12,\"client\":[100,137,800,563],\"buffer\":[98,137,802,563],\"scale\":1")
                                                               << qint64(12) << false << QString();
        QTest::newRow("scale 0.4") << QByteArray(",\"buffer\":[100,100,800,600],\"scale\":0.4") << qint64(0) << false << QString();
        QTest::newRow("scale 9") << QByteArray(",\"buffer\":[100,100,800,600],\"scale\":9") << qint64(0) << false << QString();
        QTest::newRow("scale as string") << QByteArray(",\"buffer\":[100,100,800,600],\"scale\":\"2\"") << qint64(0) << false << QString();
        // A buffer without a usable scale is dropped, as its pixel size can't be worked out from
        // the rectangle alone.
        QTest::newRow("buffer without scale") << QByteArray(",\"buffer\":[100,100,800,600]") << qint64(0) << false << QString();
        QTest::newRow("application trimmed") << QByteArray(",\"application\":\"  firefox\\n\"") << qint64(0) << false << QStringLiteral("firefox");
        // 256 characters are the limit. A longer name is dropped whole and not cut, as the next
        // row shows.
        QTest::newRow("application 256") << QByteArray(",\"application\":\"" + QByteArray(256, 'a') + "\"") << qint64(0) << false << QString(256, QLatin1Char('a'));
        QTest::newRow("application 257") << QByteArray(",\"application\":\"" + QByteArray(257, 'a') + "\"") << qint64(0) << false << QString();
        QTest::newRow("application with NUL") << QByteArray(",\"application\":\"a\\u0000b\"") << qint64(0) << false << QString();
        QTest::newRow("application a number") << QByteArray(",\"application\":5") << qint64(0) << false << QString();
    }
    void candidateFields()
    {
        QFETCH(QByteArray, extra);
        QFETCH(qint64, pid);
        QFETCH(bool, hasBuffer);
        QFETCH(QString, application);
        const CatalogResult result = catalog(catalogJson("[" + windowJson(idA, extra) + "]"));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.windows.size(), 1);
        const WindowCandidate& w = result.windows.first();
        QCOMPARE(w.pid, pid);
        // Pid and client rectangle stand or fall together, so code that sees a pid may rely on the
        // rectangle.
        QCOMPARE(w.clientGeometry.isNull(), pid == 0);
        QCOMPARE(!w.bufferGeometry.isNull(), hasBuffer);
        // A scale that came with a refused buffer must not survive it.
        if (!hasBuffer)
            QCOMPARE(w.scale, 1.0);
        QCOMPARE(w.application, application);
    }

    void layoutSortedAndFingerprinted()
    {
        // The two texts describe the same screens but differ in the order of outputs, the order of
        // keys and one unknown key. None of this may reach the fingerprint.
        const QByteArray hdmiFirst =
            "{\"outputs\":[{\"name\":\"HDMI-A-1\",\"rect\":[1920,0,2560,1440],\"scale\":1.25,\"extra\":1},"
            "{\"name\":\"DP-1\",\"rect\":[0,0,1920,1080],\"scale\":1}]}";
        const QByteArray dpFirst =
            "{\"outputs\":[{\"scale\":1,\"rect\":[0,0,1920,1080],\"name\":\"DP-1\"},"
            "{\"name\":\"HDMI-A-1\",\"scale\":1.25,\"rect\":[1920,0,2560,1440]}]}";
        QString error;
        const LayoutResult one = readLayout(parse(hdmiFirst, error), error);
        const LayoutResult two = readLayout(parse(dpFirst, error), error);
        QCOMPARE(one.error, QString());
        QCOMPARE(one.outputs.size(), 2);
        QCOMPARE(one.outputs.at(0).toObject().value("name").toString(), QStringLiteral("DP-1"));
        QCOMPARE(one.outputs.at(1).toObject().value("name").toString(), QStringLiteral("HDMI-A-1"));
        // The unknown key is gone: an output is rebuilt from these three fields, so whatever else
        // a script sends can't change the digest.
        QCOMPARE(one.outputs.at(1).toObject().keys(), (QStringList{"name", "rect", "scale"}));
        QCOMPARE(one.fingerprint, two.fingerprint);
        QCOMPARE(one.outputs, two.outputs);

        // The digest is over this exact text.
        const QByteArray canonical = "[{\"name\":\"DP-1\",\"rect\":[0,0,1920,1080],\"scale\":1},"
                                     "{\"name\":\"HDMI-A-1\",\"rect\":[1920,0,2560,1440],\"scale\":1.25}]";
        QCOMPARE(one.fingerprint,
                 QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex()));
        // SHA-256 has 32 bytes, written as two hex digits each.
        QCOMPARE(one.fingerprint.size(), 64);

        // Another layout gives another fingerprint.
        const LayoutResult moved = readLayout(
            parse("{\"outputs\":[{\"name\":\"DP-1\",\"rect\":[0,0,1920,1080],\"scale\":1},"
                  "{\"name\":\"HDMI-A-1\",\"rect\":[1920,0,2560,1440],\"scale\":1.5}]}", error), error);
        // Only the scale of one output differs, 1.5 instead of 1.25, so scale is part of what the
        // fingerprint covers.
        QVERIFY(moved.fingerprint != one.fingerprint);
    }

    // The order has to be the same under every locale, or the same screens would give different
    // fingerprints. Comparing code units puts capitals before small letters, so eDP-1 comes last,
    // and 1 before 2, so DP-10 precedes DP-2.
    void layoutSortsByCodeUnits()
    {
        QString error;
        const LayoutResult result = readLayout(
            parse("{\"outputs\":[{\"name\":\"eDP-1\",\"rect\":[0,0,10,10],\"scale\":1},"
                  "{\"name\":\"Virtual-1\",\"rect\":[10,0,10,10],\"scale\":1},"
                  "{\"name\":\"DP-10\",\"rect\":[20,0,10,10],\"scale\":1},"
                  "{\"name\":\"DP-2\",\"rect\":[30,0,10,10],\"scale\":1}]}", error), error);
        QStringList names;
        for (const QJsonValue& output : result.outputs)
            names.append(output.toObject().value("name").toString());
        QCOMPARE(names, (QStringList{"DP-10", "DP-2", "Virtual-1", "eDP-1"}));
    }

    void layoutValidation_data()
    {
        QTest::addColumn<QByteArray>("outputs");
        QTest::addColumn<QString>("error");
        const QString arrangement = QStringLiteral("KDE lieferte keine gültige Monitoranordnung.");
        const QString invalid = QStringLiteral("KDE lieferte ungültige Monitorgeometrien oder Skalierungen.");
        const QByteArray good = "{\"name\":\"DP-1\",\"rect\":[0,0,1920,1080],\"scale\":1}";
        QTest::newRow("one output") << QByteArray("[" + good + "]") << QString();
        // A layout needs at least one output, unlike the catalogue, where an empty window list is
        // valid.
        QTest::newRow("none") << QByteArray("[]") << arrangement;
        QTest::newRow("not an array") << QByteArray("{}") << arrangement;
        QByteArray many = "[";
        // The 65 outputs have distinct names and valid values, so nothing but their number can
        // fail the row.
        for (int i = 0; i < 65; ++i)
            many += (i ? "," : "") + QByteArray("{\"name\":\"O") + QByteArray::number(i) + "\",\"rect\":[0,0,10,10],\"scale\":1}";
        many += "]";
        QTest::newRow("65 outputs") << many << arrangement;
        QTest::newRow("same name twice") << QByteArray("[" + good + "," + good + "]") << invalid;
        QTest::newRow("scale as string") << QByteArray("[{\"name\":\"DP-1\",\"rect\":[0,0,10,10],\"scale\":\"1\"}]") << invalid;
        QTest::newRow("scale too small") << QByteArray("[{\"name\":\"DP-1\",\"rect\":[0,0,10,10],\"scale\":0.2}]") << invalid;
        // Outputs have wider scale limits than window buffers: 16 is accepted here, while a buffer
        // with scale 9 is dropped.
        QTest::newRow("scale 16") << QByteArray("[{\"name\":\"DP-1\",\"rect\":[0,0,10,10],\"scale\":16}]") << QString();
        QTest::newRow("scale missing") << QByteArray("[{\"name\":\"DP-1\",\"rect\":[0,0,10,10]}]") << invalid;
        QTest::newRow("empty name") << QByteArray("[{\"name\":\"\",\"rect\":[0,0,10,10],\"scale\":1}]") << invalid;
        QTest::newRow("long name") << QByteArray("[{\"name\":\"" + QByteArray(257, 'x') + "\",\"rect\":[0,0,10,10],\"scale\":1}]") << invalid;
        // One bad output fails the whole layout. A fingerprint over the remaining ones would stand
        // for an arrangement that does not exist.
        QTest::newRow("bad rect") << QByteArray("[" + good + ",{\"name\":\"DP-2\",\"rect\":[0,0,10],\"scale\":1}]") << invalid;
    }
    void layoutValidation()
    {
        QFETCH(QByteArray, outputs);
        QFETCH(QString, error);
        QString given;
        const LayoutResult result = readLayout(parse("{\"outputs\":" + outputs + "}", given), given);
        QCOMPARE(result.error, error);
        // Fingerprint and outputs are both filled or both empty, so an empty fingerprint is a
        // reliable sign of failure.
        QCOMPARE(result.fingerprint.isEmpty(), !error.isEmpty());
        QCOMPARE(result.outputs.isEmpty(), !error.isEmpty());
    }

    void smallResults()
    {
        const QString target = QStringLiteral("11111111-1111-4111-8111-111111111111");
        QString none;
        // Each call gets its own error string. With a shared one, the first failure would stick
        // and decide all later results.
        const auto raise = [&](const QByteArray& json) {
            QString error;
            const QJsonObject object = parse(json, error);
            return readRaise(object, target, error);
        };
        const RaiseResult raised = raise("{\"raised\":true,\"id\":\"" + target.toUtf8() + "\",\"rect\":[5,6,70,80]}");
        QCOMPARE(raised.error, QString());
        QCOMPARE(raised.frame, QRectF(5, 6, 70, 80));
        const QString unsafe = QStringLiteral("Das Zielfenster konnte nicht sicher angehoben werden.");
        // The reply must name the window that was asked for; raised alone is not enough. Otherwise
        // a reply about another window would supply the wrong frame.
        QCOMPARE(raise("{\"raised\":true,\"id\":\"other\",\"rect\":[5,6,70,80]}").error, unsafe);
        QCOMPARE(raise("{\"raised\":false,\"id\":\"" + target.toUtf8() + "\",\"rect\":[5,6,70,80]}").error, unsafe);
        QCOMPARE(raise("{\"raised\":true,\"id\":\"" + target.toUtf8() + "\",\"rect\":[5,6,0,80]}").error, unsafe);
        QVERIFY(raise("{\"raised\":true,\"id\":\"other\"}").frame.isNull());
        // The message from readPayload is passed on and not replaced by the one about raising.
        QCOMPARE(raise("{\"error\":true}").error, QStringLiteral("KDE lieferte keine gültigen Fensterdaten."));

        QCOMPARE(readActivation(QJsonObject{{"activated", true}}, none), QString());
        QCOMPARE(readActivation(QJsonObject{{"activated", false}}, none),
                 QStringLiteral("Kein sichtbares Glimmora-Fenster konnte aktiviert werden."));
        QCOMPARE(readActivation(QJsonObject{}, none),
                 QStringLiteral("Kein sichtbares Glimmora-Fenster konnte aktiviert werden."));
        // An error from the job outweighs a positive reply.
        QCOMPARE(readActivation(QJsonObject{{"activated", true}}, QStringLiteral("Abgebrochen.")),
                 QStringLiteral("Abgebrochen."));

        const QString title = QStringLiteral("Vergleich");
        QCOMPARE(readPin(QJsonObject{{"pinned", true}, {"title", title}}, title, none), QString());
        const QString notPinned = QStringLiteral("Das Vergleichsfenster konnte nicht sicher angeheftet werden.");
        QCOMPARE(readPin(QJsonObject{{"pinned", false}, {"title", title}}, title, none), notPinned);
        // As with raising, the reply has to repeat the requested title.
        QCOMPARE(readPin(QJsonObject{{"pinned", true}, {"title", "Andere"}}, title, none), notPinned);

        QVERIFY(readExclusion(QJsonObject{{"excluded", true}}, none));
        // Only a real boolean counts; a string is not taken as true. readExclusion returns no
        // message, so an earlier error shows up simply as false.
        QVERIFY(!readExclusion(QJsonObject{{"excluded", "yes"}}, none));
        QVERIFY(!readExclusion(QJsonObject{{"excluded", true}}, QStringLiteral("KWin-Verbindung verloren.")));
    }

    // The script's closing call: our bus name, path, interface, method, token.
    void scriptDeliversToUs()
    {
        // The modes are run by number from 0 to 5. A mode with a higher number is not covered
        // until this bound is raised.
        for (int mode = 0; mode <= 5; ++mode) {
            test::KWinScriptHarness harness;
            // The fixture provides a screen but no windows. A mode that looks for a window must
            // still deliver a JSON object, or the waiting side would get no answer.
            const test::KWinScriptCall call = harness.run(
                QStringLiteral("workspace.screens=[screen('DP-1',[0,0,100,100],1)];"),
                script(KWinIntegration::JobMode(mode), QStringLiteral("x"), QRect(0, 0, 10, 10)));
            QVERIFY2(call.called, qPrintable(call.error));
            QCOMPARE(call.target, (QStringList{ownBus, ownPath, "org.glimmora.KWinIntegration", "deliver", ownToken}));
            QVERIFY(QJsonDocument::fromJson(call.payload.toUtf8()).isObject());
        }
    }

    void catalogScript()
    {
        test::KWinScriptHarness harness;
        // The stack runs from bottom to top. Six of its nine windows have to be dropped:
        // minimized, on another desktop, in another activity, owned by this process, a tooltip,
        // and one of zero width. Only %1, %2 and %3 remain, and the popup %3 stays although it is
        // no normal window.
        const Run run = runScript(harness, QStringLiteral(R"JS(
            workspace.screens = [screen("DP-1", [0, 0, 1920, 1080], 1), screen("HDMI-A-1", [1920, -200, 2560, 1440], 1.5)];
            workspace.cursorPos = {x: 2000, y: 50};
            var out = screen("HDMI-A-1", [1920, -200, 2560, 1440], 1.5);
            workspace.stackingOrder = [
                win({id: "%1", frame: [10, 10, 500, 400], client: [12, 40, 496, 368], pid: 501, desktopFileName: "org.kde.kate"}),
                win({id: "{55555555-5555-4555-8555-555555555555}", minimized: true}),
                win({id: "{66666666-6666-4666-8666-666666666666}", onAllDesktops: false, desktops: [desktopTwo]}),
                win({id: "{77777777-7777-4777-8777-777777777777}", activities: ["activity-2"]}),
                win({id: "{88888888-8888-4888-8888-888888888888}", pid: OWN, caption: "Glimmora"}),
                win({id: "{99999999-9999-4999-8999-999999999999}", normalWindow: false, tooltip: true}),
                win({id: "{aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}", frame: [0, 0, 0, 10]}),
                win({id: "%2", frame: [2000, 0, 300, 200], onAllDesktops: false, desktops: [desktopOne],
                     activities: ["activity-1"], resourceClass: "firefox", bufferGeometry: {x: 2000, y: 0, width: 300, height: 200}, output: out}),
                win({id: "%3", frame: [30, 30, 200, 100], normalWindow: false, popupMenu: true})
            ];
            workspace.activeWindow = workspace.stackingOrder[7];
        )JS").arg(idA, idB, idC), script(KWinIntegration::Catalog));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        const CatalogResult result = readCatalog(run.object, run.error);
        QCOMPARE(result.error, QString());
        // The workspace is the rectangle around both screens. Its top is -200, the bottom is the
        // larger of 1080 and -200 + 1440 = 1240, so the height is 1440; the width is 1920 + 2560 =
        // 4480.
        QCOMPARE(result.workspace, QRect(0, -200, 4480, 1440));
        QCOMPARE(result.cursor, QPointF(2000, 50));
        QStringList ids;
        for (const WindowCandidate& w : result.windows)
            ids.append(w.id);
        QCOMPARE(ids, (QStringList{idC, idB, idA})); // topmost first, filtered
        QVERIFY(result.windows.at(0).transientOverlay);
        // The one with the keyboard, and only that one.
        QCOMPARE((QList<bool>{result.windows.at(0).active, result.windows.at(1).active, result.windows.at(2).active}),
                 (QList<bool>{false, true, false}));
        // The name comes from resourceClass here and from desktopFileName for the window of pid
        // 501 below, so either property can supply it.
        QCOMPARE(result.windows.at(1).application, QStringLiteral("firefox"));
        QCOMPARE(result.windows.at(1).bufferGeometry, QRectF(2000, 0, 300, 200));
        // The scale is that of the output the window is on, not of the first screen.
        QCOMPARE(result.windows.at(1).scale, 1.5);
        QCOMPARE(result.windows.at(2).pid, qint64(501));
        QCOMPARE(result.windows.at(2).clientGeometry, QRectF(12, 40, 496, 368));
        QCOMPARE(result.windows.at(2).application, QStringLiteral("org.kde.kate"));
    }

    void catalogScriptWithoutScreens()
    {
        test::KWinScriptHarness harness;
        // An empty fixture leaves the workspace without screens, so there is no rectangle to
        // report.
        const Run run = runScript(harness, QString(), script(KWinIntegration::Catalog));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        // The script reports its own failure as a fixed object. It still delivers, and the reading
        // side turns the flag into the message for the user.
        QCOMPARE(run.call.payload, QStringLiteral("{\"error\":true}"));
        QCOMPARE(readCatalog(run.object, run.error).error, QStringLiteral("KDE lieferte keine gültigen Fensterdaten."));
    }

    // Own windows stay out unless they are a visible editor window that can
    // be identified unambiguously.
    void ownEditorFilter_data()
    {
        // The column withEntries says whether the script is given the editor's title and size, and
        // listed whether the window with idA may then be used.
        QTest::addColumn<QString>("windows");
        QTest::addColumn<bool>("withEntries");
        QTest::addColumn<bool>("listed");
        // Title and client size match the entry of 1280 by 850 exactly. The frame is larger by a
        // border of 1 and a title bar of 30, so comparing the frame instead of the client would
        // fail.
        const QString editor = QStringLiteral("win({id: '%1', pid: OWN, caption: TITLE, frame: [0, 0, 1282, 880], client: [1, 30, 1280, 850]})").arg(idA);
        QTest::newRow("not allowed") << editor << false << false;
        QTest::newRow("visible editor") << editor << true << true;
        // Width and height may each differ by one pixel: 1281 by 849 still matches 1280 by 850.
        // The next row is 2 too wide.
        QTest::newRow("client one pixel off")
            << QStringLiteral("win({id: '%1', pid: OWN, caption: TITLE, client: [0, 0, 1281, 849]})").arg(idA) << true << true;
        QTest::newRow("client two pixels off")
            << QStringLiteral("win({id: '%1', pid: OWN, caption: TITLE, client: [0, 0, 1282, 850]})").arg(idA) << true << false;
        QTest::newRow("other title")
            << QStringLiteral("win({id: '%1', pid: OWN, caption: 'Glimmora', client: [0, 0, 1280, 850]})").arg(idA) << true << false;
        // The twin is within the tolerance too, so the entry fits two windows. It can't be told
        // which one is meant, so neither is listed.
        QTest::newRow("twin with same title and size")
            << editor + QStringLiteral(", win({id: '%1', pid: OWN, caption: TITLE, client: [5, 5, 1281, 850]})").arg(idB) << true << false;
        // Only windows of this process compete for an entry, so the same title and size in another
        // program cause no doubt.
        QTest::newRow("foreign twin does not count")
            << editor + QStringLiteral(", win({id: '%1', pid: FOREIGN, caption: TITLE, client: [5, 5, 1280, 850]})").arg(idB) << true << true;
        QTest::newRow("skips taskbar")
            << QStringLiteral("win({id: '%1', pid: OWN, caption: TITLE, client: [0, 0, 1280, 850], skipTaskbar: true})").arg(idA) << true << false;
        QTest::newRow("other desktop")
            << QStringLiteral("win({id: '%1', pid: OWN, caption: TITLE, client: [0, 0, 1280, 850], onAllDesktops: false, desktops: [desktopTwo]})").arg(idA) << true << false;
        QTest::newRow("dialog of ours")
            << QStringLiteral("win({id: '%1', pid: OWN, caption: TITLE, client: [0, 0, 1280, 850], normalWindow: false, dialog: true})").arg(idA) << true << false;
    }
    void ownEditorFilter()
    {
        QFETCH(QString, windows);
        QFETCH(bool, withEntries);
        QFETCH(bool, listed);
        // A title that would break a careless script.
        const QString title = QStringLiteral("Bild \"1\" \\ neu") + QChar(0x2028) + QStringLiteral("OWN_PID – Glimmora");
        // Left empty for the row that is not allowed, so the same editor window is then filtered
        // like any other own window.
        QJsonArray entries;
        if (withEntries)
            entries.append(QJsonObject{{"title", title}, {"width", 1280}, {"height", 850}});
        // The title is written into the fixture with literal, because its quotes, backslash and
        // U+2028 would otherwise break the fixture before the script under test runs.
        const QString fixture = QStringLiteral("var TITLE=") + literal(title)
            + QStringLiteral(";workspace.screens=[screen('DP-1',[0,0,1920,1080],1)];workspace.stackingOrder=[")
            + windows + QStringLiteral("];");
        // Both modes must judge a window alike. If the catalogue offered a window that raising
        // refused, the user could pick a target that never comes to the front.
        for (const auto mode : {KWinIntegration::Catalog, KWinIntegration::RaiseWindow}) {
            test::KWinScriptHarness harness;
            const Run run = runScript(harness, fixture, script(mode, idA.mid(1, 36), {}, entries));
            QVERIFY2(run.call.called, qPrintable(run.call.error));
            if (mode == KWinIntegration::Catalog) {
                const CatalogResult result = readCatalog(run.object, run.error);
                QCOMPARE(result.error, QString());
                // Looks for idA and not at the count, since the foreign twin is rightly listed as
                // well.
                const bool found = std::any_of(result.windows.cbegin(), result.windows.cend(),
                                               [](const WindowCandidate& w) { return w.id == idA; });
                QCOMPARE(found, listed);
            } else {
                QCOMPARE(readRaise(run.object, idA.mid(1, 36), run.error).error.isEmpty(), listed);
            }
        }
    }

    void raiseScript()
    {
        test::KWinScriptHarness harness;
        const QString target = idB.mid(1, 36);
        // The window's id is written without braces here, while ownEditorFilter raises one whose
        // id has them. The bare target must match both forms.
        const Run run = runScript(harness, QStringLiteral(R"JS(
            workspace.stackingOrder = [
                win({id: "%1", frame: [0, 0, 10, 10]}),
                win({id: "%2", frame: [40, 50, 600, 400]}),
                win({id: "%3", frame: [0, 0, 20, 20]})
            ];
        )JS").arg(idA, idB.toUpper().replace(QLatin1String("{"), QString()).replace(QLatin1String("}"), QString()), idC),
                                  script(KWinIntegration::RaiseWindow, target));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        const RaiseResult result = readRaise(run.object, target, run.error);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.frame, QRectF(40, 50, 600, 400));
        // Exactly one raise, and the target has moved from the middle to the top: the last entry
        // is now the window whose frame starts at 40.
        QCOMPARE(harness.eval(QStringLiteral("workspace.raised.length")).toInt(), 1);
        QCOMPARE(harness.eval(QStringLiteral("workspace.stackingOrder[2].frameGeometry.x")).toInt(), 40);
    }

    void raiseScriptRefuses_data()
    {
        QTest::addColumn<QString>("window");
        // All rows but the last have the right id and differ from a usable window in one property,
        // so each shows one reason to refuse.
        QTest::newRow("hidden") << QStringLiteral("win({id: ID, hidden: true})");
        QTest::newRow("minimized") << QStringLiteral("win({id: ID, minimized: true})");
        QTest::newRow("tooltip") << QStringLiteral("win({id: ID, normalWindow: false, tooltip: true})");
        QTest::newRow("other activity") << QStringLiteral("win({id: ID, activities: ['activity-9']})");
        QTest::newRow("our own") << QStringLiteral("win({id: ID, pid: OWN})");
        QTest::newRow("other id") << QStringLiteral("win({id: '%1'})").arg(idC);
    }
    void raiseScriptRefuses()
    {
        QFETCH(QString, window);
        test::KWinScriptHarness harness;
        const Run run = runScript(harness, QStringLiteral("var ID='%1';workspace.stackingOrder=[%2];").arg(idB, window),
                                  script(KWinIntegration::RaiseWindow, idB.mid(1, 36)));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        // The script finds no usable window and delivers its error flag, so the general message
        // appears and not the one about raising.
        QCOMPARE(readRaise(run.object, idB.mid(1, 36), run.error).error,
                 QStringLiteral("KDE lieferte keine gültigen Fensterdaten."));
        // The refusal has to come before any change, so nothing may have been raised.
        QCOMPARE(harness.eval(QStringLiteral("workspace.raised.length")).toInt(), 0);
    }

    void activateScript_data()
    {
        // The column active is the index in the stack of the window that should have the focus
        // afterwards; -1 skips that check.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<int>("active");
        // The foreign window is on top, but the search is for the topmost own one, which is the
        // dialog at index 1. Dialogs count here, unlike in the own editor filter.
        QTest::newRow("topmost own") << QStringLiteral(
            "workspace.stackingOrder=[win({pid: OWN, caption: 'a'}), win({pid: OWN, dialog: true, normalWindow: false, caption: 'b'}), win({caption: 'c'})];")
                                     << true << 1;
        QTest::newRow("skips minimized own") << QStringLiteral(
            "workspace.stackingOrder=[win({pid: OWN, caption: 'a'}), win({pid: OWN, minimized: true, caption: 'b'})];")
                                             << true << 0;
        QTest::newRow("no own window") << QStringLiteral("workspace.stackingOrder=[win({caption: 'c'})];") << false << -1;
        // The docked capture panel stays above the editor; the editor is
        // what the user means.
        QTest::newRow("skips capture surfaces") << QStringLiteral(
            "workspace.stackingOrder=[win({pid: OWN, caption: 'Editor'}), win({pid: OWN, caption: 'Aufnahmepanel glimmora-surface/1 {}'})];")
                                                << true << 0;
        // The property accepts the assignment and keeps returning null. The script may report
        // success only after reading the value back.
        QTest::newRow("kwin refuses") << QStringLiteral(
            "workspace.stackingOrder=[win({pid: OWN})];"
            "Object.defineProperty(workspace, 'activeWindow', {get: function(){return null;}, set: function(w){}});")
                                      << false << -1;
    }
    void activateScript()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, activated);
        QFETCH(int, active);
        test::KWinScriptHarness harness;
        const Run run = runScript(harness, fixture, script(KWinIntegration::ActivateOwnWindow));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        QCOMPARE(readActivation(run.object, run.error).isEmpty(), activated);
        if (active >= 0)
            QVERIFY(harness.eval(QStringLiteral("workspace.activeWindow===workspace.stackingOrder[%1]").arg(active)).toBool());
    }

    void layoutScript()
    {
        test::KWinScriptHarness harness;
        // The screens are given in the wrong order on purpose. The sorting happens when the reply
        // is read, so the script may list them as KWin does.
        const Run run = runScript(harness, QStringLiteral(
            "workspace.screens=[screen('HDMI-A-1',[1920,0,2560,1440],1.25),screen('DP-1',[0,0,1920,1080],1)];"),
                                  script(KWinIntegration::LayoutFingerprint));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        const LayoutResult result = readLayout(run.object, run.error);
        QCOMPARE(result.error, QString());
        const QByteArray canonical = "[{\"name\":\"DP-1\",\"rect\":[0,0,1920,1080],\"scale\":1},"
                                     "{\"name\":\"HDMI-A-1\",\"rect\":[1920,0,2560,1440],\"scale\":1.25}]";
        QCOMPARE(result.fingerprint,
                 QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex()));
    }

    void pinScript()
    {
        // Quotes, a backslash, U+2029, a line feed and a placeholder name all have to survive the
        // way into the script and back out in the reply.
        const QString title = QStringLiteral("Vergleich \"A\" \\ ") + QChar(0x2029) + QStringLiteral("TARGET_TITLE\n");
        test::KWinScriptHarness harness;
        // Four windows, only one of them right: index 0 has another title, index 2 another
        // process, and index 3 is minimized. The minimized one has the same title but does not
        // make the match ambiguous.
        const Run run = runScript(harness, QStringLiteral(
            "var T=%1;workspace.stackingOrder=[win({pid: OWN, caption: 'Glimmora'}), win({pid: OWN, caption: T}),"
            "win({pid: FOREIGN, caption: T}), win({pid: OWN, caption: T, minimized: true})];").arg(literal(title)),
                                  script(KWinIntegration::PinOwnWindow, title));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        QCOMPARE(readPin(run.object, title, run.error), QString());
        QCOMPARE(run.object.value("title").toString(), title);
        QVERIFY(harness.eval(QStringLiteral("workspace.stackingOrder[1].keepAbove")).toBool());
        // The title alone must not be enough to pin a window, or one from another program could be
        // kept above.
        QVERIFY(!harness.eval(QStringLiteral("workspace.stackingOrder[2].keepAbove")).toBool());
    }

    void pinScriptNeedsOneWindow()
    {
        test::KWinScriptHarness harness;
        // Two visible own windows with the same title can't be told apart, so the script gives up.
        const Run run = runScript(harness, QStringLiteral(
            "workspace.stackingOrder=[win({pid: OWN, caption: 'Zwei'}), win({pid: OWN, caption: 'Zwei'})];"),
                                  script(KWinIntegration::PinOwnWindow, QStringLiteral("Zwei")));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        QCOMPARE(readPin(run.object, QStringLiteral("Zwei"), run.error),
                 QStringLiteral("KDE lieferte keine gültigen Fensterdaten."));
        // The count has to be settled before anything is set, so neither window may have been
        // pinned on the way.
        QVERIFY(!harness.eval(QStringLiteral("workspace.stackingOrder[0].keepAbove||workspace.stackingOrder[1].keepAbove")).toBool());
    }

    void excludeScript_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<bool>("excluded");
        // The frame is one pixel off the requested rectangle in x and in height, -101 for -100 and
        // 41 for 40, which is tolerated. The row with -102 is two off and is refused.
        const QString osd = QStringLiteral("win({pid: OWN, onScreenDisplay: true, frame: [-101, 20, 300, 41], excludeFromCapture: false})");
        QTest::newRow("one match") << osd << true;
        // A KWin without this property can't exclude the window. Assigning to a missing property
        // raises no error in plain JavaScript, so the script must not take the assignment itself
        // as success.
        QTest::newRow("no such property")
            << QStringLiteral("win({pid: OWN, onScreenDisplay: true, frame: [-100, 20, 300, 40]})") << false;
        // With two candidates it is unclear which is meant, so neither is changed.
        QTest::newRow("two matches") << osd + QStringLiteral(",") + osd << false;
        QTest::newRow("off by two")
            << QStringLiteral("win({pid: OWN, onScreenDisplay: true, frame: [-102, 20, 300, 40], excludeFromCapture: false})") << false;
        QTest::newRow("not ours")
            << QStringLiteral("win({pid: FOREIGN, onScreenDisplay: true, frame: [-100, 20, 300, 40], excludeFromCapture: false})") << false;
        QTest::newRow("no osd")
            << QStringLiteral("win({pid: OWN, frame: [-100, 20, 300, 40], excludeFromCapture: false})") << false;
    }
    void excludeScript()
    {
        QFETCH(QString, windows);
        QFETCH(bool, excluded);
        test::KWinScriptHarness harness;
        const Run run = runScript(harness, QStringLiteral("workspace.stackingOrder=[%1];").arg(windows),
                                  script(KWinIntegration::ExcludeFromCapture, {}, QRect(QPoint(-100, 20), QSize(300, 40))));
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        QCOMPARE(readExclusion(run.object, run.error), excluded);
        // Compared strictly with true, because the property may be missing altogether in one of
        // the rows.
        QCOMPARE(harness.eval(QStringLiteral("workspace.stackingOrder[0].excludeFromCapture===true")).toBool(), excluded);
        // The close animation is switched off together with the exclusion and left alone when the
        // exclusion fails.
        QCOMPARE(harness.eval(QStringLiteral("workspace.stackingOrder[0].skipsCloseAnimation")).toBool(), excluded);
    }

    // KWin 5: the same catalogue from its own properties.
    void catalogScriptOnKWin5()
    {
        // The window on desktop 2 and the one of this process must be dropped. The buffers differ
        // on purpose: that of %1 starts 20 below its frame, while that of %2 reaches 10 beyond its
        // frame on each side.
        test::KWinScriptHarness harness;
        const Run run = runScript(harness, QStringLiteral(R"JS(
            screen5("DP-1", [0, 0, 1920, 1080], 1);
            screen5("HDMI-A-1", [1920, -200, 2560, 1440], 1.5);
            workspace.cursorPos = {x: 2000, y: 50};
            stack([
                win5({id: "%1", frame: [10, 10, 500, 400], buffer: [10, 30, 500, 380], pid: 501, desktopFileName: "org.kde.kate"}),
                win5({id: "{55555555-5555-4555-8555-555555555555}", desktop: 2}),
                win5({id: "{66666666-6666-4666-8666-666666666666}", pid: OWN}),
                win5({id: "%2", frame: [2000, 0, 300, 200], buffer: [1990, -10, 320, 220], screen: 1, onAllDesktops: true,
                      resourceClass: "firefox"}),
                win5({id: "%3", frame: [30, 30, 200, 100], normalWindow: false, popupMenu: true})
            ]);
            __active = workspace.clientList()[workspace.clientList().length - 1]; // without the raise an activation makes
        )JS").arg(idA, idB, idC), script(KWinIntegration::Catalog), test::KWinApi::V5);
        QVERIFY2(run.call.called, qPrintable(run.call.error));
        const CatalogResult result = readCatalog(run.object, run.error);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.workspace, QRect(0, -200, 4480, 1440));
        QCOMPARE(result.cursor, QPointF(2000, 50));
        QStringList ids;
        for (const WindowCandidate& w : result.windows)
            ids.append(w.id);
        QCOMPARE(ids, (QStringList{idC, idB, idA})); // topmost first, other desktop and own window left out
        QVERIFY(result.windows.at(0).transientOverlay);
        // Here the active window is idA, the lowest of the three, so the flag can't have been
        // derived from the stacking order.
        QCOMPARE((QList<bool>{result.windows.at(0).active, result.windows.at(1).active, result.windows.at(2).active}),
                 (QList<bool>{false, false, true}));
        // No client rectangle on KWin 5: the frame where the buffer covers it.
        QCOMPARE(result.windows.at(2).pid, qint64(501));
        // Frame and buffer overlap in this area: the frame covers y 10 to 410, the buffer y 30 to
        // 410, which leaves a height of 380.
        QCOMPARE(result.windows.at(2).clientGeometry, QRectF(10, 30, 500, 380));
        QCOMPARE(result.windows.at(2).scale, 1.0);
        // The buffer covers the whole frame, so the client is the frame itself and the 10 extra
        // pixels on each side are left out.
        QCOMPARE(result.windows.at(1).clientGeometry, QRectF(2000, 0, 300, 200));
        QCOMPARE(result.windows.at(1).bufferGeometry, QRectF(1990, -10, 320, 220));
        QCOMPARE(result.windows.at(1).scale, 1.5); // the scale of its screen
    }

    // The same outputs give the same fingerprint whichever API told them.
    void layoutScriptOnBothApis()
    {
        // One harness per API, so that the screens set up for one can't show up in the other.
        test::KWinScriptHarness six;
        const Run fromSix = runScript(six, QStringLiteral(
            "workspace.screens=[screen('HDMI-A-1',[1920,0,2560,1440],1.25),screen('DP-1',[0,0,1920,1080],1)];"),
                                      script(KWinIntegration::LayoutFingerprint));
        test::KWinScriptHarness five;
        const Run fromFive = runScript(five, QStringLiteral(
            "screen5('HDMI-A-1',[1920,0,2560,1440],1.25);screen5('DP-1',[0,0,1920,1080],1);"),
                                       script(KWinIntegration::LayoutFingerprint), test::KWinApi::V5);
        const LayoutResult six6 = readLayout(fromSix.object, fromSix.error);
        const LayoutResult five5 = readLayout(fromFive.object, fromFive.error);
        // With this checked, the comparisons below can't pass merely because both sides failed and
        // are empty.
        QCOMPARE(five5.error, QString());
        QCOMPARE(five5.outputs, six6.outputs);
        QCOMPARE(five5.fingerprint, six6.fingerprint);
    }

    // KWin 5 raises a window by activating it.
    void raiseAndActivateOnKWin5()
    {
        // The stack from bottom to top is idA, idB and our own idC. Both runs use the same
        // fixture, but only the first has to change the order.
        test::KWinScriptHarness harness;
        const QString target = idB.mid(1, 36);
        const QString fixture = QStringLiteral(R"JS(
            screen5("DP-1", [0, 0, 1920, 1080], 1);
            stack([win5({id: "%1"}), win5({id: "%2", frame: [40, 50, 600, 400]}), win5({id: "%3", pid: OWN})]);
        )JS").arg(idA, idB, idC);
        const Run raised = runScript(harness, fixture, script(KWinIntegration::RaiseWindow, target), test::KWinApi::V5);
        QVERIFY2(raised.call.called, qPrintable(raised.call.error));
        const RaiseResult result = readRaise(raised.object, target, raised.error);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.frame, QRectF(40, 50, 600, 400));
        // Above the two that were above it.
        QVERIFY(harness.eval(QStringLiteral("__clients[1].internalId === '%1' && __clients[1].stackingOrder === 3").arg(idB))
                    .toBool());

        // A new harness, because the first one has already activated idB and changed the stacking
        // order.
        test::KWinScriptHarness own;
        const Run activated = runScript(own, fixture, script(KWinIntegration::ActivateOwnWindow), test::KWinApi::V5);
        QCOMPARE(readActivation(activated.object, activated.error), QString());
        QVERIFY(own.eval(QStringLiteral("workspace.activeClient.internalId === '%1'").arg(idC)).toBool());
    }

    void ownEditorEntriesFromWidgets()
    {
        // The common starting point is a valid editor. Each window below departs from it in one
        // point, so a wrong entry shows which condition is not applied.
        const auto makeEditor = [](const QString& title, const QSize& size) {
            auto* window = new QMainWindow;
            window->setObjectName(QStringLiteral("GlimmoraEditor"));
            window->setWindowTitle(title);
            window->resize(size);
            return window;
        };
        std::unique_ptr<QMainWindow> shown(makeEditor(QStringLiteral("Glimmora – Bild.png"), QSize(1280, 850)));
        std::unique_ptr<QMainWindow> hidden(makeEditor(QStringLiteral("Versteckt"), QSize(400, 300)));
        std::unique_ptr<QMainWindow> minimized(makeEditor(QStringLiteral("Klein"), QSize(400, 300)));
        std::unique_ptr<QMainWindow> untitled(makeEditor(QString(), QSize(400, 300)));
        std::unique_ptr<QMainWindow> otherName(makeEditor(QStringLiteral("Anderes"), QSize(400, 300)));
        otherName->setObjectName(QStringLiteral("SomethingElse"));
        // The object name and the title are right, but it is a plain QWidget. The name alone must
        // not qualify a window that is no QMainWindow.
        std::unique_ptr<QWidget> plain(new QWidget);
        plain->setObjectName(QStringLiteral("GlimmoraEditor"));
        plain->setWindowTitle(QStringLiteral("Kein Hauptfenster"));

        shown->show();
        minimized->showMinimized();
        untitled->show();
        otherName->show();
        plain->show();
        // Waits until the platform has really shown the window, since its final size is read
        // further down.
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

        const QJsonArray entries = ownEditorEntries();
        // Of the six windows only the first qualifies. The others are hidden, minimized, without a
        // title, differently named or of the wrong class.
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries.first().toObject();
        QCOMPARE(entry.value("title").toString(), QStringLiteral("Glimmora – Bild.png"));
        // Compared with the native window and not with 1280 by 850, as the window system may have
        // given it another size. The geometry leaves out the decoration, which fits the client
        // size that the script compares it with.
        QCOMPARE(entry.value("width").toInt(), shown->windowHandle()->geometry().width());
        QCOMPARE(entry.value("height").toInt(), shown->windowHandle()->geometry().height());

        // The vector owns the editors and keeps them open until the count below has been taken.
        std::vector<std::unique_ptr<QMainWindow>> more;
        for (int i = 0; i < 10; ++i) {
            more.emplace_back(makeEditor(QStringLiteral("Editor %1").arg(i), QSize(300, 200)));
            more.back()->show();
        }
        // Eleven editors qualify by now, the first one and the ten new ones, but the list ends at
        // eight.
        QCOMPARE(ownEditorEntries().size(), 8);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included after it.
GLIMMORA_TEST_MAIN(KWinScriptsTest)
#include "tst_kwinscripts.moc"
