// The real program on a private X server: it shows its test card in the
// editor window, where the screen shows it too, and ends with exit code 0
// on Ctrl+Q typed as a user types it.

#include "platform/linux/xvfbsession.h"
#include "support/builddirectory.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString program = glimmora::test::buildDirectory() + QStringLiteral("/src/shell/glimmora");

// Runs xdotool and answers its standard output; nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Where a colour covers a solid area of the screen.
QRect area(const QImage& screen, QRgb color)
{
    QRect found;
    for (int y = 0; y < screen.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); x += 2) {
            if ((line[x] & 0xffffff) == (color & 0xffffff))
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

struct Card {
    QRect header;
    QRect blocks[3];
};

// The test card as the screen shows it, at whatever scale the canvas fits
// it: the header band above three blocks that stand side by side, left to
// right in their colours, each about as large as the other two.
bool findCard(const QImage& screen, Card* card)
{
    card->header = area(screen, qRgb(0x21, 0x4f, 0x8b));
    const QRgb colors[3] = {qRgb(0x16, 0x7d, 0x8d), qRgb(0xe1, 0xa1, 0x26), qRgb(0xbc, 0x4d, 0x68)};
    for (int i = 0; i < 3; ++i)
        card->blocks[i] = area(screen, colors[i]);
    if (card->header.width() < 200)
        return false;
    for (int i = 0; i < 3; ++i) {
        const QRect& block = card->blocks[i];
        if (block.width() < 50 || block.height() < 40 || block.top() <= card->header.bottom())
            return false;
        if (!card->header.contains(QPoint(block.center().x(), card->header.center().y())))
            return false;
        if (i > 0 && (block.left() <= card->blocks[i - 1].right()
                      || std::abs(block.width() - card->blocks[0].width()) > 4
                      || std::abs(block.top() - card->blocks[0].top()) > 4))
            return false;
    }
    return true;
}

} // namespace

class EditorProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        QVERIFY(QFileInfo(program).isExecutable());
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed");
    }

    void testCardOnScreenThenCtrlQ()
    {
        QProcess glimmora;
        glimmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        glimmora.start(program, {u"--test-card"_s});
        QVERIFY(glimmora.waitForStarted());
        const auto stop = qScopeGuard([&glimmora] {
            if (glimmora.state() != QProcess::NotRunning) {
                glimmora.kill();
                glimmora.waitForFinished();
            }
        });

        // The editor window, titled like every editor window.
        QString window;
        QElapsedTimer clock;
        clock.start();
        while (window.isEmpty() && clock.elapsed() < 30000 && glimmora.state() == QProcess::Running) {
            window = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u" – Glimmora$"_s})
                         .value_or(QString())
                         .section(u'\n', 0, 0);
            if (window.isEmpty())
                QTest::qWait(100);
        }
        QVERIFY2(!window.isEmpty(), "the editor window did not appear");
        QCOMPARE(xdotool({u"getwindowname"_s, window}).value_or(QString()), u"Unbenannt – Glimmora"_s);

        Card card;
        QImage screen;
        bool found = false;
        clock.restart();
        while (!found && clock.elapsed() < 15000) {
            QTest::qWait(200);
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            found = findCard(screen, &card);
        }
        const QString shots = qEnvironmentVariable("GLIMMORA_TEST_SCREENSHOTS");
        if (!shots.isEmpty())
            screen.save(QDir(shots).filePath(u"editor-test-card.png"_s));
        QVERIFY2(found, "the test card is not on the screen");

        xdotool({u"windowfocus"_s, u"--sync"_s, window});
        QVERIFY(xdotool({u"key"_s, u"--clearmodifiers"_s, u"ctrl+q"_s}));
        QVERIFY2(glimmora.waitForFinished(15000), "Ctrl+Q did not end the program");
        QCOMPARE(glimmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(glimmora.exitCode(), 0);
    }

    void smokeTestOnTheRealWindow()
    {
        QProcess smoke;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TMPDIR"_s, m_temp.path());
        smoke.setProcessEnvironment(env);
        smoke.start(program, {u"--smoke-test"_s});
        QVERIFY(smoke.waitForFinished(30000));
        QCOMPARE(smoke.exitStatus(), QProcess::NormalExit);
        QCOMPARE(smoke.exitCode(), 0);
        QVERIFY(QDir(m_temp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

GLIMMORA_XCB_TEST_MAIN(EditorProgramTest)
#include "tst_editorprogram.moc"
