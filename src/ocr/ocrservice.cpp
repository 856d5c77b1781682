#include "ocr/ocrservice.h"

#include "app/runtimetools.h"
#include "ocr/fastpng.h"
#include "ocr/qrdecoder.h"
#include "app/childprocess.h"
#include "ocr/ocrlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace glimmora {

namespace {

constexpr int maxImageSide = 16384;
constexpr qint64 maxImageArea = 32'000'000;
constexpr qsizetype maxPngBytes = 64 * 1024 * 1024;
constexpr qsizetype maxOutputBytes = 1024 * 1024;
constexpr int defaultTimeoutMs = 30000;

QString preparationFailedMessage()
{
    return QCoreApplication::translate("QObject",
        "Das fertige Bild konnte nicht für die Texterkennung vorbereitet werden.");
}

// Language data shipped beside the program is used only when the user has
// not chosen a location; the child then runs in the program's folder.
bool hasBundledLanguageData(const QString& program)
{
    const QFileInfo programInfo(program);
    if (program.isEmpty() || !programInfo.isAbsolute())
        return false;
    const QDir folder = programInfo.absoluteDir();
    for (const char* language : {"deu", "eng"}) {
        const QFileInfo data(folder.filePath(QStringLiteral("tessdata/") + QLatin1String(language)
                                             + QStringLiteral(".traineddata")));
        if (!data.isFile() || !data.isReadable() || data.size() <= 0)
            return false;
    }
    return true;
}

} // namespace

struct OcrService::Prepared {
    QByteArray png;
    QString qrText;
    QString error;

    static Prepared run(const OcrSource& source)
    {
        Prepared prepared;
        try {
            QString error;
            const QImage rendered = source.render ? source.render(&error) : source.baseImage;
            if (rendered.isNull()) {
                prepared.error = error.isEmpty() ? preparationFailedMessage() : error;
                return prepared;
            }
            // Most captures hold no QR code, so the PNG for tesseract is
            // encoded beside the QR search on another core; it is simply
            // dropped when a code answers.
            QFuture<QByteArray> png = QtConcurrent::run(encodePng, rendered);
            prepared.qrText = decodeQrText(rendered).join(u'\n');
            if (!prepared.qrText.isEmpty())
                return prepared;
            prepared.png = png.result();
            if (prepared.png.isEmpty())
                prepared.error = preparationFailedMessage();
        } catch (const std::exception&) {
            // Running out of memory on the worker must not take the program
            // down with it.
            prepared = Prepared();
            prepared.error = preparationFailedMessage();
        }
        return prepared;
    }

    // Empty when the image cannot be encoded or the PNG is over the limit.
    static QByteArray encodePng(const QImage& image)
    {
        try {
            return detail::encodeFastPng(image, maxPngBytes);
        } catch (const std::exception&) {
            return {};
        }
    }
};

OcrService::OcrService(QObject* parent)
    : OcrService(findRuntimeTool(QStringLiteral("tesseract")), {}, defaultTimeoutMs, parent)
{
}

OcrService::OcrService(const QString& program, const QList<QString>& arguments, int timeoutMs,
                       QObject* parent)
    : QObject(parent)
    , m_program(findRuntimeTool(program))
    , m_arguments(arguments)
    , m_timeoutMs(timeoutMs)
    , m_timer(new QTimer(this))
{
    qRegisterMetaType<OcrResult>();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish({OcrResult::Failed, {}, tr("Texterkennung hat das Zeitlimit überschritten.")});
    });
}

OcrService::~OcrService()
{
    ++m_generation;
    stopProcess();
    // A killed child that has not been reaped yet goes with us; it is already
    // dying, so waiting for it is short.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        process->waitForFinished(5000);
}

void OcrService::recognize(const QString& requestId, const QImage& image)
{
    recognize(requestId, OcrSource{image, {}});
}

void OcrService::recognize(const QString& requestId, OcrSource source)
{
    if (requestId.isEmpty())
        return;
    if (!m_requestId.isEmpty() || m_preparing) {
        Q_EMIT completed(requestId, {OcrResult::Busy, {}, tr("Texterkennung läuft bereits.")});
        return;
    }
    m_requestId = requestId;
    ++m_generation;
    m_output.clear();

    const QImage& base = source.baseImage;
    if (base.isNull() || base.width() > maxImageSide || base.height() > maxImageSide
        || qint64(base.width()) * base.height() > maxImageArea) {
        finish({OcrResult::Failed, {},
                tr("Das Bild ist für die lokale Texterkennung leer oder zu groß (maximal 32 Millionen Pixel).")});
        return;
    }

    // One limit for rendering, QR decoding and tesseract together.
    m_timer->start(m_timeoutMs);
    m_preparing = true;
    const quint64 generation = m_generation;
    auto* watcher = new QFutureWatcher<Prepared>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        m_preparing = false;
        const Prepared result = watcher->result();
        watcher->deleteLater();
        prepared(result, generation);
    });
    watcher->setFuture(QtConcurrent::run([source = std::move(source)] { return Prepared::run(source); }));
}

void OcrService::cancel(const QString& requestId)
{
    if (requestId.isEmpty() || requestId != m_requestId)
        return;
    finish({OcrResult::Cancelled, {}, tr("Texterkennung abgebrochen.")});
}

void OcrService::prepared(const Prepared& prepared, quint64 generation)
{
    if (generation != m_generation || m_requestId.isEmpty())
        return;
    if (!prepared.error.isEmpty()) {
        finish({OcrResult::Failed, {}, prepared.error});
    } else if (!prepared.qrText.isEmpty()) {
        finish({OcrResult::TextFound, prepared.qrText, tr("QR-Code erkannt und als unformatierter Text kopiert.")});
    } else if (m_program.isEmpty()) {
        finish({OcrResult::Failed, {},
                tr("Tesseract ist nicht verfügbar. Bitte Tesseract mit den Sprachdaten Deutsch und Englisch installieren.")});
    } else {
        startProcess(prepared.png, generation);
    }
}

void OcrService::startProcess(const QByteArray& png, quint64 generation)
{
    auto* process = new QProcess(this);
    endWithProgram(*process);
    m_process = process;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // One worker thread. With two, OpenMP's threads spin while they wait
    // for each other, and on a busy machine they spin against the very work
    // they wait for: a page of text that takes 1.6 s with two threads on
    // idle cores took 94 s on two loaded ones, far past the time limit,
    // against 1.7 s and 2.6 s with one.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    if (!environment.contains(QStringLiteral("TESSDATA_PREFIX")) && hasBundledLanguageData(m_program)) {
        process->setWorkingDirectory(QFileInfo(m_program).absolutePath());
        environment.insert(QStringLiteral("TESSDATA_PREFIX"), QStringLiteral("tessdata"));
    }
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);

    connect(process, &QProcess::started, this, [this, process, png, generation] {
        if (generation != m_generation)
            return;
        // The image goes through the pipe; nothing is written to disk.
        if (process->write(png) < png.size()) {
            finish({OcrResult::Failed, {}, tr("Das Bild konnte nicht an Tesseract übergeben werden.")});
            return;
        }
        process->closeWriteChannel();
    });
    connect(process, &QProcess::readyReadStandardError, this, [process] {
        // Diagnostics are never shown; reading them keeps the pipe from
        // filling up and stalling the child.
        process->readAllStandardError();
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process, generation] {
        if (generation != m_generation)
            return;
        m_output += process->readAllStandardOutput();
        if (m_output.size() > maxOutputBytes)
            finish({OcrResult::Failed, {}, tr("Die Textausgabe überschreitet die zulässige Größe.")});
    });
    connect(process, &QProcess::errorOccurred, this, [this, generation](QProcess::ProcessError error) {
        if (generation != m_generation || error == QProcess::UnknownError)
            return;
        finish({OcrResult::Failed, {},
                tr("Lokale Texterkennung konnte nicht ausgeführt werden. Bitte Tesseract und die Sprachpakete Deutsch/Englisch prüfen.")});
    });
    connect(process, &QProcess::finished, this,
            [this, generation](int exitCode, QProcess::ExitStatus exitStatus) {
                if (generation != m_generation)
                    return;
                processFinished(exitCode, exitStatus);
            });

    process->start(m_program,
                   m_arguments + QList<QString>{QStringLiteral("stdin"), QStringLiteral("stdout"),
                                                QStringLiteral("-l"), QStringLiteral("deu+eng"),
                                                QStringLiteral("--psm"), QStringLiteral("3")},
                   QIODevice::ReadWrite);
}

void OcrService::processFinished(int exitCode, int exitStatus)
{
    if (m_process)
        m_output += m_process->readAllStandardOutput();
    if (exitStatus != QProcess::NormalExit || exitCode != 0 || m_output.size() > maxOutputBytes) {
        finish({OcrResult::Failed, {},
                tr("Lokale Texterkennung ist fehlgeschlagen. Bitte die Sprachpakete Deutsch und Englisch prüfen.")});
        return;
    }

    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(m_output);
    if (decoder.hasError() || text.contains(QChar(u'\0'))) {
        finish({OcrResult::Failed, {}, tr("Tesseract hat keine gültige Textausgabe geliefert.")});
        return;
    }
    // tesseract ends every page with a form feed.
    text.replace(QChar(u'\f'), QChar(u'\n'));
    text = text.trimmed();
    if (text.isEmpty())
        finish({OcrResult::NoText, {}, tr("Kein Text erkannt. Die Zwischenablage bleibt unverändert.")});
    else
        finish({OcrResult::TextFound, text, tr("Text erkannt und als unformatierter Text kopiert.")});
}

void OcrService::finish(OcrResult result)
{
    if (m_requestId.isEmpty())
        return; // a late time-out or process event after the end
    const QString requestId = std::exchange(m_requestId, QString());
    if (result.status == OcrResult::Failed)
        qCWarning(ocrLog) << "text recognition gave up:" << result.message;
    ++m_generation;
    stopProcess();
    m_output.clear();
    Q_EMIT completed(requestId, result);
}

void OcrService::stopProcess()
{
    m_timer->stop();
    QProcess* process = m_process;
    if (!process)
        return;
    m_process = nullptr;
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    }
}

} // namespace glimmora

#include "moc_ocrservice.cpp"
