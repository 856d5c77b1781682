/*
 * Builds a complete e-mail file from one PNG or MP4 and a short text. prepareGmailDraftMessage
 * checks the request, opens the source and sends headers, text part and Base64 attachment through
 * one MessageWriter, which applies the size limit and the cancel flag to every write. The source
 * is looked at before and after reading, so a result exists only if both looks agree. The output
 * is a QSaveFile in a temporary directory and gets its final name only with the commit at the end.
 */
#include "share/gmaildraftmessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>

namespace glimmora {

namespace {

// 25,000,000 bytes become 33,333,336 Base64 characters in 438,597 lines, so with CRLF the
// attachment takes 34,210,530 bytes. That leaves about 789,000 of the 35,000,000 for headers and
// text; raising this limit means raising the next one too.
constexpr qint64 largestAttachment = 25000000;
constexpr qint64 largestMessage = 35000000;
// Each line holds 57 bytes, and 1,024 times 57 is 58,368. As the size divides by 57 and by 3, full
// chunks encode without padding or short lines and join into one valid Base64 body.
constexpr qint64 chunkSize = 58368; // 1,024 Base64 lines of 76 characters
constexpr qsizetype base64Line = 76;
// 42 bytes give 56 Base64 characters; with 12 characters of framing a word has 68, under the 75
// that RFC 2047 allows.
constexpr qsizetype subjectWordBytes = 42;
constexpr qsizetype filenamePiece = 60;

QString text(const char* source)
{
    return QCoreApplication::translate("glimmora::GmailDraftClient", source);
}

// What one look at the source file tells.
struct FileLook
{
    bool ok = false;
    struct stat info = {};
};

// lstat does not follow a symbolic link, so a link shows up as a link and fails the regular-file
// test in the caller.
FileLook lookAt(const QString& path)
{
    FileLook look;
    look.ok = ::lstat(QFile::encodeName(path).constData(), &look.info) == 0;
    return look;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The address goes unescaped into the From header, so the pattern admits ASCII only and its end
// anchor rejects even a trailing newline.
bool validSender(const QString& sender)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+[A-Za-z]{2,63}\\z"));
    const qsizetype at = sender.indexOf(u'@');
    return !sender.isEmpty() && at >= 1 && at <= 64 && sender.size() <= 254
           && pattern.match(sender).hasMatch();
}

bool validTexts(const GmailDraftRequest& request)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:\\x00-\\x1f\\x7f]"));
    const QString& name = request.fileName;
    return name.size() >= 5 && name.size() <= 180 && !forbidden.match(name).hasMatch()
           && (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
               || name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
           && request.subject.size() <= 4096 && request.message.size() <= 65536;
}

// RFC 2047 words of at most 42 UTF-8 bytes each, never splitting a character.
QByteArray encodedSubject(const QString& subject)
{
    QByteArray words;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!words.isEmpty())
            words += "\r\n ";
        words += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Going by code points keeps surrogate pairs together: an emoji takes 4 bytes, so after 40
    // bytes it starts the next word instead of being cut.
    for (const char32_t codePoint : subject.toUcs4()) {
        const QByteArray bytes = QString::fromUcs4(&codePoint, 1).toUtf8();
        if (chunk.size() + bytes.size() > subjectWordBytes)
            flush();
        chunk += bytes;
    }
    flush();
    return words;
}

// A plain ASCII fallback name, then the real name as RFC 2231 pieces.
QByteArray filenameParameter(const QString& fileName, bool image)
{
    QByteArray parameter = image ? "filename=\"Glimmora.png\"" : "filename=\"Glimmora.mp4\"";
    const QByteArray encoded = fileName.toUtf8().toPercentEncoding();
    qsizetype position = 0;
    for (int index = 0; position < encoded.size(); ++index) {
        QByteArray piece = encoded.mid(position, filenamePiece);
        // A cut may fall inside a percent escape. If the 60 characters end in "%", one moves to
        // the next piece, if in "%C", two do, so such a piece keeps at least 58 and the loop still
        // advances. The last piece ends with the whole text and needs no trim.
        if (position + piece.size() < encoded.size()) {
            if (piece.endsWith('%'))
                piece.chop(1);
            else if (piece.size() >= 2 && piece.at(piece.size() - 2) == '%')
                piece.chop(2);
        }
        parameter += ";\r\n filename*" + QByteArray::number(index) + "*=" + (index == 0 ? "UTF-8''" : "") + piece;
        position += piece.size();
    }
    return parameter;
}

class MessageWriter
{
public:
    MessageWriter(QSaveFile& file, const std::shared_ptr<std::atomic<bool>>& cancel)
        : m_file(file), m_cancel(cancel)
    {
    }

    // False covers cancellation, the size limit and a failed or short write alike; the caller's
    // failure helper tells cancellation apart.
    bool raw(const QByteArray& bytes)
    {
        if ((m_cancel && m_cancel->load()) || m_written + bytes.size() > largestMessage)
            return false;
        if (m_file.write(bytes) != bytes.size())
            return false;
        m_written += bytes.size();
        return true;
    }

    bool base64(const QByteArray& bytes)
    {
        const QByteArray encoded = bytes.toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += base64Line) {
            if (!raw(encoded.mid(i, base64Line) + "\r\n"))
                return false;
        }
        return true;
    }

private:
    QSaveFile& m_file;
    const std::shared_ptr<std::atomic<bool>>& m_cancel;
    qint64 m_written = 0;
};

} // namespace

PreparedMime prepareGmailDraftMessage(const GmailDraftRequest& request,
                                      const std::shared_ptr<std::atomic<bool>>& cancel)
{
    const auto cancelled = [&] { return cancel && cancel->load(); };
    // Reads the flag again, so a write that stopped because of cancellation is reported as
    // cancelled and not as an error.
    const auto failure = [&](const char* message) {
        PreparedMime result;
        if (cancelled())
            result.cancelled = true;
        else
            result.error = text(message);
        return result;
    };
    if (cancelled())
        return PreparedMime{{}, {}, {}, true};

    if (!validSender(request.sender))
        return failure("Die Absenderadresse des verbundenen Gmail-Kontos ist ungültig. Bitte erneut verbinden.");
    if (!validTexts(request))
        return failure("Dateiname oder Nachricht für den Gmail-Entwurf ist ungültig.");
    const bool image = request.fileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);

    // The path itself must be a regular file (no link), and the file opened
    // must be that same file.
    QFile source(request.filePath);
    // Comparing device and inode of the open handle with the first look catches a path that was
    // swapped between lstat and open. Empty files are refused too.
    const FileLook first = lookAt(request.filePath);
    struct stat opened = {};
    if (!first.ok || !S_ISREG(first.info.st_mode) || first.info.st_size <= 0
        || !source.open(QIODevice::ReadOnly) || ::fstat(source.handle(), &opened) != 0
        || opened.st_dev != first.info.st_dev || opened.st_ino != first.info.st_ino)
        return failure("Die vorbereitete Datei für Gmail konnte nicht gelesen werden.");
    if (first.info.st_size > largestAttachment)
        return failure("Der Anhang ist für Gmail zu groß. Bitte stattdessen einen Cloud-Link teilen.");

    // Declared before output, so on an early return the uncommitted file is dropped first and the
    // directory is removed after it.
    auto directory = std::make_shared<QTemporaryDir>();
    const QString path = directory->isValid() ? directory->filePath(QStringLiteral("draft.eml")) : QString();
    QSaveFile output(path);
    if (!directory->isValid() || !output.open(QIODevice::WriteOnly)
        || !output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failure("Der Gmail-Entwurf konnte nicht vorbereitet werden.");

    QString subject = request.subject;
    for (QChar& c : subject) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    QString message = request.message;
    // CRLF must be reduced first: replacing the lone CR first would turn one line break into two.
    // "a\r\nb\rc" ends up as "a\r\nb\r\nc".
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message.replace(u'\r', u'\n');
    message.replace(QLatin1String("\n"), QLatin1String("\r\n"));

    // Both bodies are Base64, whose alphabet has neither "_" nor "-", so a boundary line cannot
    // occur inside them.
    const QByteArray boundary = "glimmora_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    // The C locale keeps day and month names English on every system; the fixed +0000 is right
    // only because the time is UTC.
    const QByteArray date = QLocale::c()
                                .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss '+0000'"))
                                .toLatin1();

    MessageWriter writer(output, cancel);
    const QByteArray head = "MIME-Version: 1.0\r\nFrom: <" + request.sender.toLatin1() + ">\r\nDate: " + date
                            + "\r\nSubject: " + encodedSubject(subject)
                            + "\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary
                            + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray attachmentHead = "\r\n--" + boundary + "\r\nContent-Type: "
                                      + (image ? "image/png" : "video/mp4")
                                      + "\r\nContent-Disposition: attachment; "
                                      + filenameParameter(request.fileName, image)
                                      + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    if (!writer.raw(head) || !writer.base64(message.toUtf8()) || !writer.raw(attachmentHead))
        return failure("Der Gmail-Entwurf konnte nicht vorbereitet werden.");

    qint64 total = 0;
    while (!source.atEnd()) {
        if (cancelled())
            return PreparedMime{{}, {}, {}, true};
        const QByteArray chunk = source.read(chunkSize);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return failure("Die Datei für den Gmail-Entwurf konnte nicht vollständig vorbereitet werden.");
        if (chunk.isEmpty())
            break; // the file shrank; the comparison below notices
        total += chunk.size();
        if (total > largestAttachment || !writer.base64(chunk))
            return failure("Die Datei für den Gmail-Entwurf konnte nicht vollständig vorbereitet werden.");
    }

    // Size and both timestamps must match the first look; the change time also reveals an edit
    // whose modification time was set back.
    const FileLook last = lookAt(request.filePath);
    if (!last.ok || first.info.st_size != total || last.info.st_size != total
        || last.info.st_ino != first.info.st_ino || last.info.st_dev != first.info.st_dev
        || !sameTime(first.info.st_mtim, last.info.st_mtim) || !sameTime(first.info.st_ctim, last.info.st_ctim))
        return failure("Die Datei wurde während der Vorbereitung geändert. Bitte erneut teilen.");

    // The cancel test stands before commit, so a cancellation seen here leaves no draft.eml
    // behind.
    if (!writer.raw("\r\n--" + boundary + "--\r\n") || cancelled() || !output.commit())
        return failure("Der Gmail-Entwurf konnte nicht vorbereitet werden.");
    return PreparedMime{std::move(directory), path, {}, false};
}

} // namespace glimmora
