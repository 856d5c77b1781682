/*
 * Tests OcrService from outside: a request goes in through recognize, and a QSignalSpy collects
 * what the completed signal reports. In place of Tesseract most cases run a small shell script
 * written into a temporary folder, which makes output, exit status, delay and crashes predictable.
 * An accepted request is rendered on a worker and searched for QR codes, and only without a code
 * does the picture go to the program; its result therefore arrives through the event loop, and the
 * tests wait for it. Refusals and cancellations are reported during the call itself, so those are
 * checked directly afterwards.
 */
#include "ocr/ocrservice.h"

#include "app/runtimetools.h"
#include "qrtestencoder.h"
#include "support/stubexecutable.h"
#include "support/testsession.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

#include <signal.h>

using namespace glimmora;

// QTest columns store their values as QVariant, which needs this declaration for the optional type
// used by environment_data.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// These texts are compared character by character with what the service reports, so a change of
// wording there has to be repeated here.
const QString busyMessage = QStringLiteral("Texterkennung läuft bereits.");
const QString cancelledMessage = QStringLiteral("Texterkennung abgebrochen.");
const QString timeoutMessage = QStringLiteral("Texterkennung hat das Zeitlimit überschritten.");
const QString sizeMessage =
    QStringLiteral("Das Bild ist für die lokale Texterkennung leer oder zu groß (maximal 32 Millionen Pixel).");
const QString textMessage = QStringLiteral("Text erkannt und als unformatierter Text kopiert.");
const QString qrMessage = QStringLiteral("QR-Code erkannt und als unformatierter Text kopiert.");
const QString noTextMessage = QStringLiteral("Kein Text erkannt. Die Zwischenablage bleibt unverändert.");
const QString failedMessage =
    QStringLiteral("Lokale Texterkennung ist fehlgeschlagen. Bitte die Sprachpakete Deutsch und Englisch prüfen.");
const QString notRunMessage = QStringLiteral(
    "Lokale Texterkennung konnte nicht ausgeführt werden. Bitte Tesseract und die Sprachpakete Deutsch/Englisch prüfen.");
const QString invalidOutputMessage = QStringLiteral("Tesseract hat keine gültige Textausgabe geliefert.");
const QString oversizeMessage = QStringLiteral("Die Textausgabe überschreitet die zulässige Größe.");
const QString missingMessage = QStringLiteral(
    "Tesseract ist nicht verfügbar. Bitte Tesseract mit den Sprachdaten Deutsch und Englisch installieren.");

// Small enough for the size limits and without a QR code, so a request with this image goes on to
// the program.
QImage blankImage()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

struct Emission {
    QString requestId;
    OcrResult result;
};

// The index must already exist in the spy, so callers wait for the signal or check the count
// first. The arguments are read in signal order: request id, then result.
Emission emissionAt(const QSignalSpy& spy, int index)
{
    const QList<QVariant>& arguments = spy.at(index);
    return {arguments.at(0).toString(), arguments.at(1).value<OcrResult>()};
}

// Signal 0 delivers nothing and only asks whether the process exists. A file that is missing,
// still empty or not a number gives false; the test for a positive pid matters because kill with
// pid 0 would address the test's own process group. A process that has ended but has not been
// reaped still counts as alive.
bool processAlive(const QString& pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const int pid = file.readAll().trimmed().toInt();
    return pid > 0 && ::kill(pid, 0) == 0;
}

// Restores one environment variable when it goes out of scope.
class EnvironmentGuard
{
public:
    // The name is kept as a pointer, not copied, so it must outlive the guard; the callers pass
    // literals.
    explicit EnvironmentGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        if (m_had)
            m_value = qgetenv(name);
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // Tells a variable that was set but empty from one that was not set, since qgetenv returns an
    // empty array for both.
    bool m_had;
    QByteArray m_value;
};

} // namespace

class TestOcrService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void commandLine();
    void environment_data();
    void environment();
    void missingProgram_data();
    void missingProgram();
    void qrCodeFirst();
    void sizeLimits_data();
    void sizeLimits();
    void renderingFailure();
    void busyRefusalAndIgnoredIds();
    void cancelWhileRunning();
    void cancelWhileRendering();
    void limitCoversRenderingAndProgram_data();
    void limitCoversRenderingAndProgram();
    void destroyWhileRunning();
    void realTesseract();

private:
    QString stub(const QByteArray& body);

    // Holds the scripts, pid files and marker files of all tests and is removed together with the
    // test object.
    QTemporaryDir m_dir;
    int m_stubs = 0;
};

void TestOcrService::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Each script gets a numbered folder of its own, stub1, stub2 and so on, because they all carry
// the file name tesseract and would otherwise replace each other. It also keeps the files that
// environment puts beside one script away from the others.
QString TestOcrService::stub(const QByteArray& body)
{
    const QString folder = m_dir.filePath(QStringLiteral("stub%1").arg(++m_stubs));
    return test::writeStubExecutable(folder, QStringLiteral("tesseract"), body);
}

// The status is written as a plain number, so renumbering the enum shows up here: 0 goes with
// recognised text, 1 with no text and 2 with a failure. In the script bodies a doubled backslash
// leaves one for the shell's printf, which turns it into the control character or byte.
void TestOcrService::outcomes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // The script first drains the picture from standard input, so the service can finish writing
    // before the program exits. The leading blanks, the line feed and the closing form feed are
    // trimmed from the text.
    QTest::newRow("text") << QByteArray("cat >/dev/null\nprintf '  Hallo Welt\\n\\f'\n") << 0
                          << QStringLiteral("Hallo Welt") << textMessage;
    QTest::newRow("form feeds inside become line feeds")
        << QByteArray("cat >/dev/null\nprintf 'Seite 1\\fSeite 2\\n\\f'\n") << 0
        << QStringLiteral("Seite 1\nSeite 2") << textMessage;
    // The octal pairs are UTF-8 bytes: 303 266 is C3 B6 for ö, and 303 237 is C3 9F for ß.
    QTest::newRow("umlauts") << QByteArray("cat >/dev/null\nprintf 'Gr\\303\\266\\303\\237e'\n") << 0
                             << QStringLiteral("Größe") << textMessage;
    QTest::newRow("only form feeds and white space") << QByteArray("cat >/dev/null\nprintf ' \\f\\n\\t\\f'\n")
                                                     << 1 << QString() << noTextMessage;
    QTest::newRow("empty output") << QByteArray("cat >/dev/null\n") << 1 << QString() << noTextMessage;
    // Three million bytes are far more than a pipe holds, so the script would hang before its
    // printf if standard error were piped and left unread. They also exceed the 1 MiB allowed for
    // text, which shows that standard error does not count towards it.
    QTest::newRow("standard error is never shown")
        << QByteArray("cat >/dev/null\nhead -c 3000000 /dev/zero | tr '\\0' e >&2\nprintf 'sichtbar'\n") << 0
        << QStringLiteral("sichtbar") << textMessage;
    // A non-zero exit code outweighs the output: the text is dropped, although it is valid.
    QTest::newRow("exit code 1 with valid text") << QByteArray("cat >/dev/null\nprintf 'Hallo'\nexit 1\n") << 2
                                                 << QString() << failedMessage;
    // The shell kills itself, so the program ends by a signal instead of an exit code and gets a
    // different message from the row above.
    QTest::newRow("crash") << QByteArray("cat >/dev/null\nkill -SEGV $$\n") << 2 << QString() << notRunMessage;
    // A NUL byte is valid UTF-8, so it needs a check of its own beside the decoding.
    QTest::newRow("nul in the output") << QByteArray("cat >/dev/null\nprintf 'Hallo\\000Welt'\n") << 2
                                       << QString() << invalidOutputMessage;
    // Octal 303 opens a two-byte sequence, but 050 is an opening parenthesis and no continuation
    // byte.
    QTest::newRow("invalid utf-8") << QByteArray("cat >/dev/null\nprintf 'Hallo \\303\\050 Welt'\n") << 2
                                   << QString() << invalidOutputMessage;
    // 1048576 bytes are 1024 × 1024 and still accepted; the next row adds a single byte and is
    // refused.
    QTest::newRow("exactly 1 MiB of output")
        << QByteArray("cat >/dev/null\nhead -c 1048576 /dev/zero | tr '\\0' a\n") << 0
        << QString(1048576, QLatin1Char('a')) << textMessage;
    QTest::newRow("more than 1 MiB of output")
        << QByteArray("cat >/dev/null\nhead -c 1048577 /dev/zero | tr '\\0' a\n") << 2 << QString()
        << oversizeMessage;
    // This program never ends by itself, so the service has to report as soon as the output passes
    // the limit. Waiting for the exit would bring the timeout message instead.
    QTest::newRow("endless output") << QByteArray("cat >/dev/null\nexec yes Zeile\n") << 2 << QString()
                                    << oversizeMessage;
}

void TestOcrService::outcomes()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, message);

    const QString program = stub(body);
    QVERIFY(!program.isEmpty());
    OcrService service(program, {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("r1"), blankImage());
    // Nothing may be reported from inside recognize for an accepted request; callers can rely on
    // the result coming later, through the event loop.
    QCOMPARE(spy.count(), 0);
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.count(), 1);
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.requestId, QStringLiteral("r1"));
    QCOMPARE(emission.result.message, message);
    QCOMPARE(emission.result.status, status);
    QCOMPARE(emission.result.text, text);
}

// The script answers with what it was given: the first eight input bytes in hex, then each
// argument after a blank, since the shell's printf repeats its format for every argument. The
// reply comes back as recognised text.
void TestOcrService::commandLine()
{
    // The PNG arrives on standard input; extra arguments come first.
    const QString program = stub("cat | head -c 8 | od -An -tx1 | tr -d ' \\n'\nprintf ' %s' \"$@\"\n");
    OcrService service(program, {QStringLiteral("--oem"), QStringLiteral("1")}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("r1"), blankImage());
    QVERIFY(spy.wait(10000));
    // The hex digits are the PNG signature. The two extra arguments stand before the fixed ones,
    // which name standard input and output, the languages and the page mode.
    QCOMPARE(emissionAt(spy, 0).result.text,
             QStringLiteral("89504e470d0a1a0a --oem 1 stdin stdout -l deu+eng --psm 3"));
}

void TestOcrService::environment_data()
{
    QTest::addColumn<QStringList>("languageFiles"); // "name=content" inside tessdata
    QTest::addColumn<std::optional<QByteArray>>("userPrefix");
    QTest::addColumn<bool>("bundled");

    const QStringList both{QStringLiteral("deu=data"), QStringLiteral("eng=data")};
    QTest::newRow("data beside the program") << both << std::optional<QByteArray>() << true;
    // An optional holding an empty array means that the variable is set to nothing, unlike an
    // optional without a value, which means that it is not set. Both empty and wrong values must
    // reach the program unchanged.
    QTest::newRow("user prefix wins, even empty") << both << std::optional<QByteArray>("") << false;
    QTest::newRow("user prefix wins, even wrong") << both << std::optional<QByteArray>("/nirgendwo") << false;
    // Nothing after the equals sign creates a file of zero bytes, and such a file counts as
    // missing language data.
    QTest::newRow("empty English data ignored")
        << QStringList{QStringLiteral("deu=data"), QStringLiteral("eng=")} << std::optional<QByteArray>() << false;
    QTest::newRow("German data missing") << QStringList{QStringLiteral("eng=data")}
                                         << std::optional<QByteArray>() << false;
    QTest::newRow("no data folder") << QStringList{} << std::optional<QByteArray>() << false;
}

// Checks the working folder and the environment the program is started with. Language data beside
// the program is used only if both files have content and the user has not set TESSDATA_PREFIX.
void TestOcrService::environment()
{
    QFETCH(QStringList, languageFiles);
    QFETCH(std::optional<QByteArray>, userPrefix);
    QFETCH(bool, bundled);

    // The expansion without a colon prints "unset" only if the variable does not exist, so an
    // empty value stays distinguishable. pwd -P resolves symbolic links, which is why the expected
    // folders are canonical paths too.
    const QString program = stub("cat >/dev/null\nprintf '%s|%s|%s' \"$(pwd -P)\" "
                                 "\"${TESSDATA_PREFIX-unset}\" \"$OMP_THREAD_LIMIT\"\n");
    const QString folder = QFileInfo(program).canonicalPath();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("tessdata")));
    // "deu=data" becomes deu.traineddata with the content "data". Each file is closed, and so
    // flushed, at the end of its turn, before the service looks at it.
    for (const QString& entry : std::as_const(languageFiles)) {
        QFile file(folder + QStringLiteral("/tessdata/") + entry.section(u'=', 0, 0)
                   + QStringLiteral(".traineddata"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry.section(u'=', 1).toUtf8());
    }

    // The guards must exist before the variables are changed. They also restore them when a failed
    // check leaves the function early, so later tests see the original environment.
    EnvironmentGuard prefixGuard("TESSDATA_PREFIX");
    EnvironmentGuard threadGuard("OMP_THREAD_LIMIT");
    if (userPrefix)
        qputenv("TESSDATA_PREFIX", *userPrefix);
    else
        qunsetenv("TESSDATA_PREFIX");
    // A value other than the expected 1 shows that the service overrides what it inherits.
    qputenv("OMP_THREAD_LIMIT", "16");

    OcrService service(program, {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("r1"), blankImage());
    QVERIFY(spy.wait(10000));
    const QString ownFolder = QDir::current().canonicalPath();
    // With bundled data the program runs in its own folder and gets the relative prefix
    // "tessdata". Otherwise it keeps the test's working folder and the user's prefix: "/nirgendwo"
    // gives that folder followed by "|/nirgendwo|1".
    const QString expected = bundled
        ? QString(folder + QStringLiteral("|tessdata|1"))
        : QString(ownFolder + u'|' + (userPrefix ? QString::fromUtf8(*userPrefix) : QStringLiteral("unset"))
            + QStringLiteral("|1"));
    QCOMPARE(emissionAt(spy, 0).result.text, expected);
}

void TestOcrService::missingProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("no such file") << QStringLiteral("/nonexistent/tesseract");
    QTest::newRow("relative path") << QStringLiteral("bin/tesseract");
    // The temporary folder can be used here because Qt Test runs initTestCase before the data
    // functions.
    QTest::newRow("not executable") << test::writeStubExecutable(m_dir.filePath(QStringLiteral("plain")),
                                                                 QStringLiteral("tesseract"), "exit 0\n", false);
}

// A missing program is reported like other results, after the call has returned, and leaves the
// service usable: the second request goes to the same object.
void TestOcrService::missingProgram()
{
    QFETCH(QString, program);
    OcrService service(program, {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("r1"), blankImage());
    QVERIFY(spy.wait(10000));
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.result.status, int(OcrResult::Failed));
    QCOMPARE(emission.result.message, missingMessage);

    // A QR code is still read without the program.
    QImage capture(400, 300, QImage::Format_RGB32);
    capture.fill(Qt::white);
    // The unnamed painter is destroyed at the end of this statement, so the image is no longer
    // being painted on when it is handed over.
    QPainter(&capture).drawImage(150, 80, test::encodeQrText("https://example.org/ohne-tesseract"));
    service.recognize(QStringLiteral("r2"), capture);
    QVERIFY(spy.wait(10000));
    const Emission qr = emissionAt(spy, 1);
    QCOMPARE(qr.requestId, QStringLiteral("r2"));
    QCOMPARE(qr.result.status, int(OcrResult::TextFound));
    QCOMPARE(qr.result.text, QStringLiteral("https://example.org/ohne-tesseract"));
    QCOMPARE(qr.result.message, qrMessage);
}

void TestOcrService::qrCodeFirst()
{
    // The script creates this file as its first step, so its absence at the end shows that the
    // program was never started.
    const QString marker = m_dir.filePath(QStringLiteral("tesseract-started"));
    const QString program = stub("touch '" + marker.toUtf8() + "'\ncat >/dev/null\nprintf 'Text'\n");
    OcrService service(program, {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);

    QImage capture(600, 300, QImage::Format_RGB32);
    capture.fill(Qt::white);
    {
        QPainter painter(&capture);
        // The lower right code is drawn first, yet the expected text begins with the upper left
        // one: the order follows the position in the picture. Several codes are joined by line
        // feeds.
        painter.drawImage(400, 150, test::encodeQrText("zweiter"));
        painter.drawImage(20, 20, test::encodeQrText("erster"));
    }
    service.recognize(QStringLiteral("r1"), capture);
    QVERIFY(spy.wait(10000));
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.result.status, int(OcrResult::TextFound));
    QCOMPARE(emission.result.text, QStringLiteral("erster\nzweiter"));
    QCOMPARE(emission.result.message, qrMessage);
    QVERIFY(!QFile::exists(marker));
}

void TestOcrService::sizeLimits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");
    // 16384 × 1953 is 31,997,952 pixels, just below 32 million with the longest side allowed. The
    // next two rows have few pixels and fail on one side alone; 5657 × 5657 is 32,001,649 and
    // fails on the area, though both sides are short.
    QTest::newRow("16384 × 1953") << QSize(16384, 1953) << true;
    QTest::newRow("16385 × 100") << QSize(16385, 100) << false;
    QTest::newRow("100 × 16385") << QSize(100, 16385) << false;
    QTest::newRow("5657 × 5657") << QSize(5657, 5657) << false;
    QTest::newRow("null") << QSize() << false;
}

void TestOcrService::sizeLimits()
{
    QFETCH(QSize, size);
    QFETCH(bool, accepted);
    OcrService service(stub("cat >/dev/null\nprintf 'ok'\n"), {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);

    // The limits apply to the base image; what rendering makes of it is
    // kept small here so that only the check is measured.
    OcrSource source;
    // One bit per pixel keeps even the largest image near 4 MB. The invalid size of the "null" row
    // leaves the base image null.
    if (size.isValid())
        source.baseImage = QImage(size, QImage::Format_Mono);
    source.render = [](QString*) { return blankImage(); };
    service.recognize(QStringLiteral("r1"), source);
    if (accepted) {
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait(10000));
        QCOMPARE(emissionAt(spy, 0).result.status, int(OcrResult::TextFound));
    } else {
        // A refused size is reported before recognize returns, so there is nothing to wait for.
        QCOMPARE(spy.count(), 1);
        const Emission emission = emissionAt(spy, 0);
        QCOMPARE(emission.requestId, QStringLiteral("r1"));
        QCOMPARE(emission.result.status, int(OcrResult::Failed));
        QCOMPARE(emission.result.message, sizeMessage);
        // The refusal leaves the service ready.
        service.recognize(QStringLiteral("r2"), blankImage());
        QVERIFY(spy.wait(10000));
        QCOMPARE(emissionAt(spy, 1).result.status, int(OcrResult::TextFound));
    }
}

void TestOcrService::renderingFailure()
{
    OcrService service(stub("cat >/dev/null\nprintf 'ok'\n"), {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);
    // A null image from the render function means failure, and the text it stored through the
    // pointer becomes the message of the result.
    service.recognize(QStringLiteral("r1"), OcrSource{blankImage(), [](QString* error) {
                                                          *error = QStringLiteral("Nicht genügend Speicher für das Bild.");
                                                          return QImage();
                                                      }});
    QVERIFY(spy.wait(10000));
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.result.status, int(OcrResult::Failed));
    QCOMPARE(emission.result.message, QStringLiteral("Nicht genügend Speicher für das Bild."));
}

void TestOcrService::busyRefusalAndIgnoredIds()
{
    OcrService service(stub("cat >/dev/null\nsleep 0.3\nprintf 'Erster'\n"), {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);

    // An empty id is ignored entirely: no signal comes, and the service does not become busy,
    // since "a" is accepted right after it.
    service.recognize(QString(), blankImage());
    service.cancel(QString());
    QCOMPARE(spy.count(), 0);

    service.recognize(QStringLiteral("a"), blankImage());
    service.recognize(QStringLiteral("b"), blankImage()); // while rendering
    // The refusal of "b" arrives during the call, while "a" goes on undisturbed.
    QCOMPARE(spy.count(), 1);
    Emission refused = emissionAt(spy, 0);
    QCOMPARE(refused.requestId, QStringLiteral("b"));
    QCOMPARE(refused.result.status, int(OcrResult::Busy));
    QCOMPARE(refused.result.message, busyMessage);
    QVERIFY(refused.result.text.isEmpty());

    QTest::qWait(150); // now tesseract runs
    service.recognize(QStringLiteral("c"), blankImage());
    // "b" was refused and never became the current request, so cancelling it must not touch "a".
    // The count of 2 covers the refusals of "b" and "c" only.
    service.cancel(QStringLiteral("b"));
    service.cancel(QStringLiteral(""));
    QCOMPARE(spy.count(), 2);
    refused = emissionAt(spy, 1);
    QCOMPARE(refused.requestId, QStringLiteral("c"));
    QCOMPARE(refused.result.status, int(OcrResult::Busy));

    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.count(), 3);
    const Emission first = emissionAt(spy, 2);
    QCOMPARE(first.requestId, QStringLiteral("a"));
    QCOMPARE(first.result.status, int(OcrResult::TextFound));
    QCOMPARE(first.result.text, QStringLiteral("Erster"));
}

void TestOcrService::cancelWhileRunning()
{
    const QString pidFile = m_dir.filePath(QStringLiteral("cancel.pid"));
    // exec replaces the shell by sleep under the same pid, so the number in the file belongs to
    // the process that has to disappear. Without it, killing the shell could leave sleep behind.
    OcrService service(stub("echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n"), {}, 60000);
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("a"), blankImage());
    QTRY_VERIFY_WITH_TIMEOUT(processAlive(pidFile), 10000);

    service.cancel(QStringLiteral("a"));
    // The cancellation is reported at once; the end of the process is awaited separately below.
    QCOMPARE(spy.count(), 1);
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.requestId, QStringLiteral("a"));
    QCOMPARE(emission.result.status, int(OcrResult::Cancelled));
    QCOMPARE(emission.result.message, cancelledMessage);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pidFile), 30000);

    service.cancel(QStringLiteral("a")); // no longer current
    QCOMPARE(spy.count(), 1);
}

void TestOcrService::cancelWhileRendering()
{
    OcrService service(stub("cat >/dev/null\nprintf 'Zweiter'\n"), {}, 10000);
    QSignalSpy spy(&service, &OcrService::completed);

    // The semaphore holds the render function until the test lets it go, which fixes the order of
    // events without relying on timing. Both objects are shared because the function may still be
    // running on the worker when a failed check leaves this test.
    auto release = std::make_shared<QSemaphore>();
    auto rendered = std::make_shared<std::atomic<bool>>(false);
    service.recognize(QStringLiteral("a"), OcrSource{blankImage(), [release, rendered](QString*) {
                                                         release->acquire();
                                                         rendered->store(true);
                                                         return blankImage();
                                                     }});
    service.cancel(QStringLiteral("a"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(emissionAt(spy, 0).result.status, int(OcrResult::Cancelled));

    // The worker still runs: new work is refused until it has delivered.
    service.recognize(QStringLiteral("b"), blankImage());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(emissionAt(spy, 1).requestId, QStringLiteral("b"));
    QCOMPARE(emissionAt(spy, 1).result.status, int(OcrResult::Busy));

    release->release();
    QTRY_VERIFY(rendered->load());
    // After the picture the worker still searches it for codes and encodes
    // it; until its late result is in (and dropped), new work is refused.
    for (int attempt = 0;; ++attempt) {
        // A refusal is reported during the call, so a higher count means Busy and an unchanged one
        // means that "c" was accepted. After 1200 waits of 50 ms, about 60 s, the test gives up.
        const qsizetype before = spy.count();
        service.recognize(QStringLiteral("c"), blankImage());
        if (spy.count() == before)
            break;
        QCOMPARE(emissionAt(spy, int(before)).result.status, int(OcrResult::Busy));
        QVERIFY2(attempt < 1200, "the late result never came in");
        QTest::qWait(50);
    }
    QVERIFY(spy.wait(60000));
    // The late result of "a" was never said; "c" was refused or recognised.
    for (int i = 2; i < spy.count(); ++i)
        QCOMPARE(emissionAt(spy, i).requestId, QStringLiteral("c"));
    QCOMPARE(emissionAt(spy, int(spy.count()) - 1).result.status, int(OcrResult::TextFound));
    QCOMPARE(emissionAt(spy, int(spy.count()) - 1).result.text, QStringLiteral("Zweiter"));
}

void TestOcrService::limitCoversRenderingAndProgram_data()
{
    QTest::addColumn<int>("renderMs");
    QTest::addColumn<int>("status");
    // The program sleeps 0.4 s under a 3 s limit: alone it keeps well within
    // it even when its shell starts slowly; after 2.8 s of rendering, which
    // alone stays under the limit, the two together pass it.
    QTest::newRow("program alone within the limit") << 0 << int(OcrResult::TextFound);
    // 2800 ms of rendering and 400 ms of sleep make 3200 ms, over the 3000 ms limit, though each
    // part alone stays below it. A clock started only with the program would let this row succeed.
    QTest::newRow("rendering and program together over it") << 2800 << int(OcrResult::Failed);
}

void TestOcrService::limitCoversRenderingAndProgram()
{
    QFETCH(int, renderMs);
    QFETCH(int, status);
    OcrService service(stub("cat >/dev/null\nsleep 0.4\nprintf 'spaet'\n"), {}, 3000);
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("a"), OcrSource{blankImage(), [renderMs](QString*) {
                                                         QThread::msleep(renderMs);
                                                         return blankImage();
                                                     }});
    QVERIFY(spy.wait(10000));
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.result.status, status);
    if (status == OcrResult::Failed)
        QCOMPARE(emission.result.message, timeoutMessage);
    // Leaves time for a second signal, such as one from the program's end after the timeout; each
    // request may be answered only once.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
}

void TestOcrService::destroyWhileRunning()
{
    const QString pidFile = m_dir.filePath(QStringLiteral("destroy.pid"));
    // Held by pointer so that the service can be destroyed in the middle of the test, while the
    // spy lives on.
    auto service = std::make_unique<OcrService>(stub("echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n"),
                                                QList<QString>{}, 60000);
    QSignalSpy spy(service.get(), &OcrService::completed);
    service->recognize(QStringLiteral("a"), blankImage());
    QTRY_VERIFY_WITH_TIMEOUT(processAlive(pidFile), 10000);
    // Destroying the service must end the program as well. The spy is still connected while the
    // destructor runs, so a result sent from there would be counted below.
    service.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pidFile), 30000);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
}

void TestOcrService::realTesseract()
{
    // The only test that needs the real program with its language data; without the program it is
    // skipped, not failed.
    if (findRuntimeTool(QStringLiteral("tesseract")).isEmpty())
        QSKIP("tesseract is not installed");

    QImage page(900, 190, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The block ends the painter before the page is used. The two text boxes lie in separate
        // bands of the page, so the lines cannot touch.
        QPainter painter(&page);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(30, 20, 860, 60), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Größe und Übermaß der Straße"));
        painter.drawText(QRect(30, 100, 860, 60), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("The quick brown fox jumps"));
    }
    page.save(QStringLiteral("/tmp/glimmora-ocr-page.png"));

    OcrService service;
    QSignalSpy spy(&service, &OcrService::completed);
    service.recognize(QStringLiteral("page"), page);
    QVERIFY(spy.wait(30000));
    const Emission emission = emissionAt(spy, 0);
    QCOMPARE(emission.result.message, textMessage);
    QCOMPARE(emission.result.status, int(OcrResult::TextFound));
    // Empty lines between the two are dropped, because their number depends on how Tesseract
    // splits the page; the words themselves, umlauts included, must match exactly.
    QCOMPARE(emission.result.text.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("Größe und Übermaß der Straße"), QStringLiteral("The quick brown fox jumps")}));
}

GLIMMORA_TEST_MAIN(TestOcrService)

#include "tst_ocrservice.moc"
