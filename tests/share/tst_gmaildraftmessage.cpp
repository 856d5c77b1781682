// The MIME message file of a Gmail draft: the exact bytes (golden), the
// request checks, the size limits and a source that changes or a job that
// is cancelled while the attachment is copied.
#include "support/testfiles.h"
#include "support/testsession.h"

#include "share/gmaildraftmessage.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace glimmora;

namespace {

// The attachment part's Base64 lines of a finished message.
QList<QByteArray> attachmentLines(const QByteArray& mime)
{
    // The text part has the same transfer encoding header, so the search starts at the
    // attachment's disposition line to skip it.
    const qsizetype start = mime.indexOf("Content-Transfer-Encoding: base64\r\n\r\n",
                                         mime.indexOf("Content-Disposition: attachment"));
    const qsizetype bodyStart = start + qsizetype(strlen("Content-Transfer-Encoding: base64\r\n\r\n"));
    const qsizetype end = mime.lastIndexOf("\r\n\r\n--");
    // The two extra bytes keep the line break of the last Base64 line, so each line ends alike.
    // "AAEC\r\nYQ==\r\n" splits into "AAEC\r", "YQ==\r" and an empty piece; the empty piece is
    // dropped and the "\r" is cut from the others.
    QList<QByteArray> lines = mime.mid(bodyStart, end - bodyStart + 2).split('\n');
    lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1); // "\r"
    return lines;
}

} // namespace

// Lets refusals_data() store whole requests in a test column. The macro has to stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(glimmora::GmailDraftRequest)

class GmailDraftMessageTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    QTemporaryDir tmpdir; // where the job makes its private directories
    QString png;

    // A request that passes all checks. Other tests change single fields of it, so a refusal can
    // be traced to the field that was changed. The order is path, attachment name, subject,
    // message, sender.
    GmailDraftRequest request(const QString& name = QStringLiteral("shot.png")) const
    {
        return {png, name, QStringLiteral("Betreff"), QStringLiteral("Text"), QStringLiteral("jane.doe@example.org")};
    }

    // Runs the job in the calling thread with a cancel flag that nobody raises.
    static PreparedMime prepare(const GmailDraftRequest& r)
    {
        return prepareGmailDraftMessage(r, std::make_shared<std::atomic<bool>>(false));
    }

    QStringList jobDirectories() const
    {
        return QDir(tmpdir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        QVERIFY(tmpdir.isValid());
        // Must be set before the first job runs, since Qt reads its temporary path from here on
        // Unix. The source directory already exists elsewhere, so it never shows up in
        // jobDirectories().
        qputenv("TMPDIR", QFile::encodeName(tmpdir.path()));
        png = temp.filePath("source.png");
        QByteArray bytes;
        // The bytes 0 to 99 give one full and one partial Base64 line: 57 bytes fill 76
        // characters, and the remaining 43 become 60 characters ending in "==".
        for (int i = 0; i < 100; ++i)
            bytes.append(char(i));
        QVERIFY(test::writeFile(png, bytes));
    }

    // Compares the whole message byte for byte, after the boundary and the date have been replaced
    // by fixed words. Any deliberate change of the format has to be repeated in the expected text.
    void goldenMessage()
    {
        // The message mixes a lone CR, a lone LF and a CRLF. All three must come out as CRLF,
        // which the expected Base64 text encodes as "Hallo\r\nZeile\r\nEnde\r\n".
        const GmailDraftRequest r{png, QString::fromUtf8("Bildschirmfoto vom 2024-05-01 um 12.34.56 – Übersicht äöü.png"),
                                  QString::fromUtf8("Glimmora: Übersicht"), QStringLiteral("Hallo\rZeile\nEnde\r\n"),
                                  QStringLiteral("jane.doe@example.org")};
        const PreparedMime result = prepare(r);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.cancelled);
        QVERIFY(result.directory);
        QCOMPARE(QFileInfo(result.path).fileName(), QString("draft.eml"));
        // The file contains a private message and picture, so only the owner may read it or enter
        // its directory.
        QCOMPARE(test::fileMode(result.path), 0600);
        QCOMPARE(test::fileMode(result.directory->path()), 0700);

        QByteArray mime = test::readFile(result.path);
        const QRegularExpression boundaryPattern("boundary=\"(glimmora_[0-9a-f]{32})\"");
        const QByteArray boundary = boundaryPattern.match(QString::fromLatin1(mime)).captured(1).toLatin1();
        QVERIFY(!boundary.isEmpty());
        // Replaces every occurrence, so the comparison also proves that the header, both
        // separators and the closing line use the same boundary.
        mime.replace(boundary, "BOUNDARY");
        // Weekday and month must be the English names whatever the locale, and the time must be
        // given in UTC.
        const QRegularExpression datePattern(
            "\r\nDate: ((Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
            "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\+0000)\r\n");
        const QByteArray date = datePattern.match(QString::fromLatin1(mime)).captured(1).toLatin1();
        QVERIFY(!date.isEmpty());
        mime.replace(date, "DATE");

        // The file name is percent-encoded and cut into pieces of at most 60 characters. The first
        // piece ends after "%E2%80" at 58, because "%93" would bring it to 61. A cut may thus
        // separate the bytes of one character, here the dash, but not the three characters of an
        // escape. The plain name in front serves readers that ignore the encoded form.
        const QByteArray expected =
            "MIME-Version: 1.0\r\n"
            "From: <jane.doe@example.org>\r\n"
            "Date: DATE\r\n"
            "Subject: =?UTF-8?B?R2xpbW1vcmE6IMOcYmVyc2ljaHQ=?=\r\n"
            "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n"
            "\r\n"
            "--BOUNDARY\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "SGFsbG8NClplaWxlDQpFbmRlDQo=\r\n"
            "\r\n"
            "--BOUNDARY\r\n"
            "Content-Type: image/png\r\n"
            "Content-Disposition: attachment; filename=\"Glimmora.png\";\r\n"
            " filename*0*=UTF-8''Bildschirmfoto%20vom%202024-05-01%20um%2012.34.56%20%E2%80;\r\n"
            " filename*1*=%93%20%C3%9Cbersicht%20%C3%A4%C3%B6%C3%BC.png\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
            "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==\r\n"
            "\r\n"
            "--BOUNDARY--\r\n";
        QCOMPARE(mime, expected);

        // The directory goes with the last holder of the result.
        const QString directory = result.directory->path();
        PreparedMime copy = result;
        // The result is const, so the cast is needed to release its share of the directory early.
        // The directory must survive as long as the copy holds it.
        const_cast<PreparedMime&>(result).directory.reset();
        QVERIFY(QFileInfo::exists(directory));
        copy.directory.reset();
        QVERIFY(!QFileInfo::exists(directory));
    }

    void videoAttachmentAndManyLines()
    {
        QByteArray bytes(200000, Qt::Uninitialized);
        // The pattern repeats after 251 bytes, which is no multiple of the 57 bytes in a line, so
        // lost or swapped lines would show up in the decoded data.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        const QString video = temp.filePath("clip.mp4");
        QVERIFY(test::writeFile(video, bytes));
        // The ending is matched without regard to case: "Mp4" selects video/mp4 and the plain name
        // Glimmora.mp4, while the encoded name keeps its own spelling.
        GmailDraftRequest r = request("clip.Mp4");
        r.filePath = video;
        r.message.clear();
        r.subject.clear();
        const PreparedMime result = prepare(r);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        const QByteArray mime = test::readFile(result.path);
        QVERIFY(mime.contains("\r\nSubject: \r\nContent-Type: multipart/mixed;"));
        // An empty message still produces a text part, with nothing between its headers and the
        // next boundary.
        QVERIFY(mime.contains("Content-Transfer-Encoding: base64\r\n\r\n\r\n--glimmora_")); // empty text part
        QVERIFY(mime.contains("Content-Type: video/mp4\r\nContent-Disposition: attachment; filename=\"Glimmora.mp4\";\r\n"
                              " filename*0*=UTF-8''clip.Mp4\r\n"));
        const QList<QByteArray> lines = attachmentLines(mime);
        QVERIFY(lines.size() > 1);
        // Full lines without padding mean that each one encodes exactly 57 bytes, which is why
        // they can be joined and decoded as one. Of 200000 bytes, 3508 such lines take 199956, and
        // the last line holds the other 44.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QCOMPARE(lines[i].size(), 76);
            QVERIFY(!lines[i].contains('='));
        }
        QVERIFY(lines.last().size() <= 76);
        QCOMPARE(QByteArray::fromBase64(lines.join()), bytes);
    }

    // Each encoded word carries at most 42 bytes of UTF-8, and a character is not divided between
    // two words. So 43 letters become 42 and 1, and 14 characters of three bytes just fit, while a
    // fifteenth opens a new folded line.
    void subjectWords_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("43 letters") << QString(43, 'a')
            << "Subject: =?UTF-8?B?" + QByteArray(42, 'a').toBase64() + "?=\r\n =?UTF-8?B?YQ==?=\r\n";
        QTest::newRow("14 three-byte characters") << QString(14, QChar(0x20ac))
            << "Subject: =?UTF-8?B?" + QString(14, QChar(0x20ac)).toUtf8().toBase64() + "?=\r\n";
        QTest::newRow("15 three-byte characters") << QString(15, QChar(0x20ac))
            << "Subject: =?UTF-8?B?" + QString(14, QChar(0x20ac)).toUtf8().toBase64() + "?=\r\n =?UTF-8?B?4oKs?=\r\n";
        // Ten letters and eight emoji of four bytes make 42 bytes, so the ninth emoji moves whole
        // into the second word.
        QTest::newRow("emoji not split") << QString(10, 'a') + QString::fromUtf8("😀😀😀😀😀😀😀😀😀")
            << "Subject: =?UTF-8?B?" + QByteArray(QByteArray(10, 'a') + QString::fromUtf8("😀😀😀😀😀😀😀😀").toUtf8()).toBase64()
                   + "?=\r\n =?UTF-8?B?" + QString::fromUtf8("😀").toUtf8().toBase64() + "?=\r\n";
        // CR and LF each become a space, hence the two spaces. The text stays part of the subject
        // and cannot begin a header of its own.
        QTest::newRow("header injection") << QString("Hi\r\nBcc: x@example.org")
            << "Subject: =?UTF-8?B?" + QByteArray("Hi  Bcc: x@example.org").toBase64() + "?=\r\n";
    }

    void subjectWords()
    {
        QFETCH(QString, subject);
        QFETCH(QByteArray, header);
        GmailDraftRequest r = request();
        r.subject = subject;
        const PreparedMime result = prepare(r);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        const QByteArray mime = test::readFile(result.path);
        // Content-Type follows directly after the subject, so the slice contains all folded lines
        // and would also reveal a stray header between the two.
        const qsizetype start = mime.indexOf("Subject: ");
        QCOMPARE(mime.mid(start, mime.indexOf("Content-Type:", start) - start), header);
    }

    void filenamePiecesKeepEscapes()
    {
        // Moving the first escape from position 50 to 61 makes the limit of 60 fall on different
        // places within the escapes. With 58 letters, for instance, "%C3" would end at 61 and has
        // to start the next piece.
        for (int prefix = 50; prefix < 62; ++prefix) {
            const QString name = QString(prefix, 'n') + QString::fromUtf8("ÄÖÜß€.png");
            const PreparedMime result = prepare(request(name));
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            const QByteArray mime = test::readFile(result.path);
            // Captures the number and text of each numbered piece. The charset prefix is optional
            // because only the first piece has it, and the plain filename is not matched since it
            // lacks the asterisks.
            const QRegularExpression piece("filename\\*([0-9]+)\\*=(?:UTF-8'')?([^;\\r]*)");
            QByteArray joined;
            int expectedIndex = 0;
            auto it = piece.globalMatch(QString::fromLatin1(mime));
            while (it.hasNext()) {
                const auto match = it.next();
                // Pieces must be numbered from 0 without gaps and in order, or a mail reader could
                // not put the name together again.
                QCOMPARE(match.captured(1).toInt(), expectedIndex++);
                const QByteArray text = match.captured(2).toLatin1();
                QVERIFY(text.size() <= 60);
                // Finds a piece that ends in "%" or "%C", that is, inside an escape. A complete
                // "%C3" at the end does not match.
                QVERIFY2(!QRegularExpression("%.?$").match(QString::fromLatin1(text)).hasMatch(), text.constData());
                joined += text;
            }
            // The escapes and the ending alone take 37 characters, so even the shortest prefix
            // gives 87 and needs a second piece.
            QVERIFY(expectedIndex >= 2);
            QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(joined)), name);
        }
    }

    // Each row spoils one field of a valid request. Errors are grouped into three messages: the
    // sender, the texts including the file name, and the source file.
    void refusals_data()
    {
        QTest::addColumn<GmailDraftRequest>("change");
        QTest::addColumn<QString>("message");
        const QString sender = "Die Absenderadresse des verbundenen Gmail-Kontos ist ungültig. Bitte erneut verbinden.";
        const QString texts = "Dateiname oder Nachricht für den Gmail-Entwurf ist ungültig.";
        const QString unreadable = "Die vorbereitete Datei für Gmail konnte nicht gelesen werden.";
        const auto base = [this](auto edit) {
            GmailDraftRequest r = request();
            edit(r);
            return r;
        };
        QTest::newRow("65 before @") << base([](auto& r) { r.sender = QString(65, 'a') + "@example.org"; }) << sender;
        // Two characters, 249 letters and ".org" add up to 255, one more than the longest address
        // in acceptedNames_data().
        QTest::newRow("255 in all") << base([](auto& r) { r.sender = "a@" + QString(249, 'b') + ".org"; }) << sender;
        QTest::newRow("empty sender") << base([](auto& r) { r.sender.clear(); }) << sender;
        // The sender is written into the From header between angle brackets, so a line break or a
        // closing bracket would end the address early and must be refused.
        QTest::newRow("sender with newline") << base([](auto& r) { r.sender = "a@example.org\r\nBcc: x@y.org"; }) << sender;
        QTest::newRow("sender with angle") << base([](auto& r) { r.sender = "a>@example.org"; }) << sender;
        QTest::newRow(".png") << base([](auto& r) { r.fileName = ".png"; }) << texts;
        QTest::newRow("jpg") << base([](auto& r) { r.fileName = "shot.jpg"; }) << texts;
        QTest::newRow("slash") << base([](auto& r) { r.fileName = "a/b.png"; }) << texts;
        QTest::newRow("tab") << base([](auto& r) { r.fileName = "a\tb.png"; }) << texts;
        QTest::newRow("colon") << base([](auto& r) { r.fileName = "a:b.png"; }) << texts;
        // 177 letters and the ending make 181 characters. The row with 180 in acceptedNames_data()
        // marks the other side of the limit.
        QTest::newRow("181 characters") << base([](auto& r) { r.fileName = QString(177, 'x') + ".png"; }) << texts;
        QTest::newRow("long subject") << base([](auto& r) { r.subject = QString(4097, 's'); }) << texts;
        QTest::newRow("long message") << base([](auto& r) { r.message = QString(65537, 'm'); }) << texts;
        QTest::newRow("missing file") << base([this](auto& r) { r.filePath = temp.filePath("missing.png"); }) << unreadable;
        QTest::newRow("directory") << base([this](auto& r) { r.filePath = temp.path(); }) << unreadable;
        // The data function only names this path and the link; refusals() creates both before it
        // prepares the message.
        QTest::newRow("empty file") << base([this](auto& r) { r.filePath = temp.filePath("empty.png"); }) << unreadable;
        QTest::newRow("symbolic link") << base([this](auto& r) { r.filePath = temp.filePath("link.png"); }) << unreadable;
    }

    void refusals()
    {
        QFETCH(GmailDraftRequest, change);
        QFETCH(QString, message);
        test::writeFile(temp.filePath("empty.png"), {});
        // The link leads to a readable file that is accepted under its own path, so the refusal is
        // due to the link itself. From the second row on it already exists and the call simply
        // fails.
        QFile::link(png, temp.filePath("link.png"));
        const QStringList before = jobDirectories();
        const PreparedMime result = prepare(change);
        QCOMPARE(result.error, message);
        QVERIFY(!result.cancelled);
        // A refused request must not leave a private directory behind.
        QCOMPARE(jobDirectories(), before);
    }

    // The counterparts to refusals_data(): values exactly at the limits have to pass, so a limit
    // that moves by one fails in one table or the other.
    void acceptedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sender");
        QTest::newRow("a.PNG") << "a.PNG" << "jane.doe@example.org";
        QTest::newRow("clip.Mp4") << "clip.Mp4" << "jane.doe@example.org";
        QTest::newRow("180 characters") << QString(176, 'x') + ".png" << "jane.doe@example.org";
        QTest::newRow("64 before @") << "a.png" << QString(64, 'a') + "@example.org";
        // The parts add up to 254 characters (2 + 62 + 1 + 61 + 1 + 61 + 1 + 61 + 4), and each
        // domain label stays within the 63 characters that DNS allows.
        QTest::newRow("254 in all") << "a.png" << "a@" + QString(62, 'b') + "." + QString(61, 'c') + "." + QString(61, 'd') + "." + QString(61, 'e') + ".org";
    }

    void acceptedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, sender);
        GmailDraftRequest r = request(name);
        r.sender = sender;
        const PreparedMime result = prepare(r);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(QFileInfo::exists(result.path));
    }

    // The limit applies to the source file, not to the message, which grows by about a third.
    // 25000000 bytes become 33333336 Base64 characters plus 877194 for line breaks, which is still
    // under 35000000.
    void attachmentSizeLimit()
    {
        const QString big = temp.filePath("big.png");
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(25000000));
        }
        PreparedMime result = prepare({big, "big.png", {}, {}, "a@example.org"});
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(QFileInfo(result.path).size() < 35000000);
        // Gives up the only hold on the first directory, so the large message is deleted before
        // the next attempt.
        result = {};
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(25000001));
        }
        result = prepare({big, "big.png", {}, {}, "a@example.org"});
        QCOMPARE(result.error, QString("Der Anhang ist für Gmail zu groß. Bitte stattdessen einen Cloud-Link teilen."));
        QFile::remove(big);
    }

    // A flag raised in advance stops the job before it creates anything. Cancellation is reported
    // by its own field and leaves the error empty, so callers can tell it from a failure.
    void cancelledBeforeStart()
    {
        const auto cancel = std::make_shared<std::atomic<bool>>(true);
        const QStringList before = jobDirectories();
        const PreparedMime result = prepareGmailDraftMessage(request(), cancel);
        QVERIFY(result.cancelled);
        QVERIFY(result.error.isEmpty());
        QVERIFY(result.path.isEmpty());
        QVERIFY(!result.directory);
        QCOMPARE(jobDirectories(), before);
    }

    void cancelledDuringCopy()
    {
        const QString big = temp.filePath("cancel.png");
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The size gives the watcher time to notice the directory and raise the flag before
            // the copy is complete.
            QVERIFY(file.resize(25000000));
        }
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        // Taken before the watcher starts, which needs the count to recognise a new directory.
        const QStringList before = jobDirectories();
        std::atomic<bool> done = false;
        // Raise the flag as soon as the job has made its private directory.
        std::thread watcher([&] {
            while (!done) {
                if (QDir(tmpdir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size() > before.size()) {
                    cancel->store(true);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const PreparedMime result = prepareGmailDraftMessage({big, "big.png", {}, {}, "a@example.org"}, cancel);
        // Has to come before join(), or a watcher that never saw a new directory would loop
        // forever.
        done = true;
        watcher.join();
        // Shows that the flag was really raised while the job ran; otherwise the checks below
        // would say nothing about cancelling in mid-copy.
        QVERIFY(cancel->load());
        QVERIFY(result.cancelled);
        QVERIFY(result.error.isEmpty());
        QVERIFY(result.path.isEmpty());
        QVERIFY(!result.directory);
        QCOMPARE(jobDirectories(), before); // nothing committed, nothing left
        QFile::remove(big);
    }

    void sourceChangedDuringCopy()
    {
        const QString growing = temp.filePath("growing.png");
        {
            QFile file(growing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Large enough for appends to fall into the copy, yet well below the attachment limit.
            // One byte every 300 microseconds or more cannot use up the remaining 15000000 in the
            // course of the test.
            QVERIFY(file.resize(10000000));
        }
        std::atomic<bool> done = false;
        std::atomic<int> appended = 0;
        std::thread writer([&] {
            QFile file(growing);
            if (!file.open(QIODevice::Append))
                return;
            while (!done) {
                file.write("x", 1);
                // Without the flush the bytes would wait in QFile's buffer, and the job would see
                // a file of constant size.
                file.flush();
                ++appended;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        // Waits for the first append so that no attempt is spent before the writer runs. If the
        // file could not be opened, the count stays at 0 and this becomes false after 30 seconds.
        const bool writing = QTest::qWaitFor([&] { return appended > 0; }, 30000);
        // On a starved machine the writer may not get a core during one
        // whole preparation, which then rightly reads an unchanged file;
        // only one the writer ran into refuses, so a few are tried.
        PreparedMime result;
        // Stops at the first error, whichever it is; the comparison after the loop decides whether
        // it was the right one.
        for (int attempt = 0; writing && attempt < 20 && result.error.isEmpty(); ++attempt)
            result = prepare({growing, "g.png", {}, {}, "a@example.org"});
        // The writer is stopped and joined before any check, because a failing QVERIFY returns at
        // once, and destroying a thread that is still joinable ends the whole program.
        done = true;
        writer.join();
        QVERIFY(writing);
        QCOMPARE(result.error, QString("Die Datei wurde während der Vorbereitung geändert. Bitte erneut teilen."));
        QFile::remove(growing);
    }
};

GLIMMORA_TEST_MAIN(GmailDraftMessageTest)
#include "tst_gmaildraftmessage.moc"
