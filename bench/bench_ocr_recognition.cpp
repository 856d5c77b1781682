// Measures QR decoding against zbarimg and the text recognition service
// against running tesseract directly, on a 1920×1080 screenshot-like image.
//
//   bench_ocr_recognition [rounds]         prints the figures
//   bench_ocr_recognition --decode-qr PNG  decodes one file (used for the
//                                          whole-process comparison)

#include "../tests/ocr/qrtestencoder.h"
#include "app/runtimetools.h"
#include "ocr/ocrservice.h"
#include "ocr/qrdecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace glimmora;

namespace {

// German with umlauts and ß, then English: the bare tesseract run further down loads "deu+eng", so
// the text must hold both languages for the two models to have work.
const QString paragraph = QStringLiteral(
    "Die Bildschirmaufnahme zeigt ein Fenster mit einem längeren Absatz. Größere Texte werden "
    "über mehrere Zeilen umbrochen, damit die Erkennung wie bei einer echten Anwendung arbeitet. "
    "Übermäßig kleine Schrift kommt selten vor. The second half of this paragraph is written in "
    "English so that both language models take part: quick brown foxes jump over lazy dogs while "
    "the status bar reports that every change has been saved.");

// Paints the test picture from scratch, so the bench needs no image file of its own. Drawing text
// needs the font system, hence main() calls this only after the QGuiApplication exists. The two
// variants differ in the QR codes alone.
QImage screenshot(bool withCodes)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(0xf3, 0xf4, 0xf6));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(0, 0, 1920, 44, QColor(0x2b, 0x2d, 0x31));
    painter.fillRect(0, 44, 280, 1036, QColor(0xe5, 0xe7, 0xeb));
    painter.fillRect(360, 120, 1080, 640, Qt::white);
    painter.setPen(QColor(0x11, 0x18, 0x27));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    // The text box spans x 400 to 1400 and y 160 to 720, which leaves 40 pixels to each edge of
    // the white panel (360 to 1440, 120 to 760).
    painter.drawText(QRect(400, 160, 1000, 560), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, paragraph);
    if (withCodes) {
        // Both codes start right of the white panel, which ends at x = 1440, so they never cover
        // the paragraph. Their number is tied to the check for exactly two results in main();
        // change both together.
        test::QrStyle style;
        style.moduleSize = 5;
        painter.drawImage(1520, 140, test::encodeQrText("https://example.org/glimmora/erste-seite", style));
        painter.drawImage(1540, 620, test::encodeQrText("WIFI:T:WPA;S:Buero;P:geheim123;;", style));
    }
    return image;
}

// Takes the vector by value, so the sort leaves the caller's order alone; main() relies on that
// when it pairs times by round. With an even count it gives the upper of the two middle values:
// for 4 values, index 2, the third smallest. An empty vector gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the work `rounds` times and returns milliseconds per run. A single failure discards the
// times gathered so far, so a result is either complete or empty; through median() an empty one
// prints as 0.0 ms.
std::vector<double> timed(int rounds, const std::function<bool()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return {};
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

// Waits up to two minutes, and counts a program that did not start, ran out of time, crashed or
// returned a non-zero code as failed. `output` is filled before the exit code is looked at, so it
// can hold text even when the result is false.
bool runProcess(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode() == 0;
}

// The exit code carries the outcome to the parent process: 0 with at least one text, 1 with none,
// which runProcess() turns into true or false.
int decodeFile(const QString& path)
{
    const QList<QString> texts = decodeQrText(QImage(path));
    for (const QString& text : texts)
        std::printf("%s\n", qPrintable(text));
    return texts.isEmpty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before the QGuiApplication is built, so the timed child process does not pay for
    // starting the platform plugin.
    if (argc == 3 && qstrcmp(argv[1], "--decode-qr") == 0)
        return decodeFile(QString::fromLocal8Bit(argv[2]));

    // Must come before the QGuiApplication, which reads the variable when it is constructed. A
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1 round. The default of 9 is odd,
    // so the median is a real middle value.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;

    // The names are fixed and nothing deletes the files: they stay after the run, and the next run
    // overwrites them.
    const QString folder = QDir::temp().filePath(QStringLiteral("glimmora-bench"));
    QDir().mkpath(folder);
    const QString withCodesPng = folder + QStringLiteral("/recognition.png");
    const QString textOnlyPng = folder + QStringLiteral("/recognition-text.png");
    const QImage withCodes = screenshot(true);
    const QImage textOnly = screenshot(false);
    if (!withCodes.save(withCodesPng) || !textOnly.save(textOnlyPng)) {
        std::fprintf(stderr, "cannot write the test images to %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("images: %s (two QR codes and text), %s (text only), 1920x1080, median of %d rounds\n\n",
                qPrintable(withCodesPng), qPrintable(textOnlyPng), rounds);

    // (a) QR decoding.
    const QList<QString> found = decodeQrText(withCodes);
    std::printf("decodeQrText found %lld codes: %s\n", qlonglong(found.size()),
                qPrintable(found.join(QStringLiteral(" | "))));
    const double inProcess = median(timed(rounds, [&] { return decodeQrText(withCodes).size() == 2; }));
    std::printf("decodeQrText in-process (decoded image in memory): %.1f ms\n", inProcess);

    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    const QString self = QCoreApplication::applicationFilePath();
    // Covers process start, loading the PNG, decoding and printing, the same span that is timed
    // for zbarimg on the same file.
    const double ownProcess = median(timed(rounds, [&] {
        return runProcess(self, {QStringLiteral("--decode-qr"), withCodesPng});
    }));
    std::printf("whole process, PNG file to text:  decodeQrText %.1f ms", ownProcess);
    if (zbarimg.isEmpty()) {
        std::printf(", zbarimg not installed\n");
    } else {
        QByteArray zbarOutput;
        // The order counts: first all symbologies are switched off, then QR alone is switched on,
        // so zbarimg does not spend time on other barcodes.
        const QStringList zbarArguments{QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                        QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"),
                                        withCodesPng};
        runProcess(zbarimg, zbarArguments, &zbarOutput);
        const double zbar = median(timed(rounds, [&] { return runProcess(zbarimg, zbarArguments); }));
        std::printf(", zbarimg (QR only) %.1f ms, ratio %.2f (goal <= 1)\n", zbar, ownProcess / zbar);
        std::printf("zbarimg found: %s\n", zbarOutput.trimmed().replace('\n', " | ").constData());
    }

    // (b) Text recognition.
    const QString tesseract = findRuntimeTool(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        std::printf("\ntesseract not installed: no text figures\n");
        return 0;
    }
    OcrService service;
    QString recognised;
    // Turns the service's asynchronous answer into a blocking call that timed() can measure. It
    // relies on completed() arriving once loop.exec() runs, as a quit() before that has no effect.
    // The id in the signal is ignored, so only one request may be under way at a time.
    const std::function<bool()> recognise = [&] {
        QEventLoop loop;
        OcrResult outcome;
        const auto connection = QObject::connect(&service, &OcrService::completed, &loop,
                                                 [&](const QString&, const OcrResult& result) {
                                                     outcome = result;
                                                     loop.quit();
                                                 });
        service.recognize(QStringLiteral("bench"), textOnly);
        loop.exec();
        // The lambda refers to `outcome` and `loop`, locals of this call, so the connection must
        // not outlast it.
        QObject::disconnect(connection);
        recognised = outcome.text;
        if (outcome.status != OcrResult::TextFound)
            std::fprintf(stderr, "the service answered %d: %s\n", outcome.status, qPrintable(outcome.message));
        return outcome.status == OcrResult::TextFound;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The service's own setting: the ratio is the service's cost, not
    // tesseract's threads.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    const std::function<bool()> runBare = [&] {
        return runProcess(tesseract,
                          {textOnlyPng, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("deu+eng"),
                           QStringLiteral("--psm"), QStringLiteral("3")},
                          nullptr, environment);
    };
    // The two alternate, so that a change of the machine's load meets both
    // alike.
    std::vector<double> serviceTimes, bareTimes;
    for (int round = 0; round < rounds; ++round) {
        // Even rounds run the service first, odd rounds tesseract. The pushes below test the same
        // parity, so each time lands in its own vector.
        const std::vector<double> first = timed(1, round % 2 ? runBare : recognise);
        const std::vector<double> second = timed(1, round % 2 ? recognise : runBare);
        // Giving up on either failure keeps both vectors equally long, with index i meaning the
        // same round in each.
        if (first.empty() || second.empty()) {
            std::fprintf(stderr, "a recognition failed\n");
            return 1;
        }
        (round % 2 ? bareTimes : serviceTimes).push_back(first.front());
        (round % 2 ? serviceTimes : bareTimes).push_back(second.front());
    }
    const double serviceTime = median(serviceTimes);
    const double bare = median(bareTimes);
    // Each round's two runs met about the same load; the median of their
    // ratios moves less with the machine's load than the ratio of medians.
    std::vector<double> ratios;
    // With service times 105, 220, 330 and bare times 100, 200, 330 the ratios are 1.05, 1.10 and
    // 1.00, median 1.05, while the ratio of the medians is 220 / 200 = 1.10.
    for (size_t i = 0; i < serviceTimes.size(); ++i)
        ratios.push_back(serviceTimes[i] / bareTimes[i]);
    std::printf("\ntext: service end to end (image in memory to result) %.1f ms, "
                "bare tesseract on the PNG file %.1f ms (both OMP_THREAD_LIMIT=1), ratio %.3f (goal <= 1.05)\n",
                serviceTime, bare, serviceTime / bare);
    std::printf("text: median of the rounds' own ratios %.3f (goal <= 1.05)\n", median(ratios));
    // Shows the start of the last round's text, as each service run overwrites `recognised`.
    std::printf("recognised: %s\n", qPrintable(recognised.left(120).replace(u'\n', u' ')));
    // A missed goal is only visible in the printed figures; it does not change the exit code.
    return 0;
}
