// The real program with files: a picture named on the command line opens
// and says so on standard output, a file it cannot take says that instead
// and the program goes on, and a second start hands its file to the running
// one, which opens it.

#include "documentfixture.h"
#include "support/builddirectory.h"
#include "support/testsession.h"

#include <QProcess>
#include <QSettings>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString program = glimmora::test::buildDirectory() + QStringLiteral("/src/shell/glimmora");
const QByteArray failed = "{\"event\":\"import-failed\"}";

// One profile of throw-away XDG folders, so every run has its own data
// directory, lock and activation service on the test's private bus.
struct Profile {
    explicit Profile(const QString& root)
        : root(root)
    {
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = root + u'/' + QString::fromLatin1(name).toLower();
            QDir().mkpath(folder);
            environment.insert(QString::fromLatin1(name), folder);
        }
    }
    QString settingsFile() const { return root + u"/xdg_config_home/Unknown Organization/Glimmora.conf"_s; }
    QString root;
    QProcessEnvironment environment;
};

class Program
{
public:
    Program(const Profile& profile, const QStringList& arguments, const QString& workingDirectory)
    {
        m_process.setProcessEnvironment(profile.environment);
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }

    // The next event line, empty when none came within the time.
    QByteArray nextEvent(int timeout = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("{\"event\""))
                    return line;
            }
            if (m_process.state() != QProcess::Running && !m_process.bytesAvailable())
                return {};
            m_process.waitForReadyRead(100);
        }
        return {};
    }
    // Still running a moment later, and quiet.
    bool stillRunning()
    {
        m_process.waitForReadyRead(500);
        return running() && !m_process.canReadLine();
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

// Runs a second start with `file` and answers its exit code.
int forward(const Profile& profile, const QString& file, const QString& workingDirectory)
{
    QProcess second;
    second.setProcessEnvironment(profile.environment);
    second.setWorkingDirectory(workingDirectory);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(program, {file});
    if (!second.waitForFinished(60000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

} // namespace

class DocumentProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_runs = 0;

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFileInfo(program).isExecutable());
        QVERIFY(quadrantPicture().save(m_dir.filePath(u"picture.png"_s)));
        QVERIFY(quadrantPicture(QSize(90, 60)).save(m_dir.filePath(u"second.png"_s)));
        QFile whole(m_dir.filePath(u"picture.png"_s));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray png = whole.readAll();
        QVERIFY(!file(u"truncated.png"_s, png.left(png.size() / 2)).isEmpty());
        QVERIFY(!file(u"tiny.gif"_s, tinyGif()).isEmpty());
        QVERIFY(!file(u"wide.png"_s, greyPng(32769, 1, false)).isEmpty());
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(u"pipe.png"_s)).constData(), 0600), 0);
    }

    // Each file on the command line of a fresh start, named relative to
    // the working directory as a user types it.
    void commandLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("event");
        QTest::newRow("picture") << u"picture.png"_s
                                 << QByteArray("{\"event\":\"import-success\",\"height\":200,\"width\":320}");
        QTest::newRow("truncated PNG") << u"truncated.png"_s << failed;
        QTest::newRow("GIF") << u"tiny.gif"_s << failed;
        QTest::newRow("32769 x 1 PNG header") << u"wide.png"_s << failed;
        QTest::newRow("FIFO") << u"pipe.png"_s << failed;
    }
    void commandLine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, event);
        const Profile profile(m_dir.filePath(u"profile%1"_s.arg(++m_runs)));
        Program glimmora(profile, {name}, m_dir.path());
        QCOMPARE(glimmora.nextEvent(), event);
        QVERIFY2(glimmora.stillRunning(), "the program ended or said more");
        glimmora.stop();
        // A file given relative to the working directory is remembered by
        // its whole path.
        const QStringList recent = QSettings(profile.settingsFile(), QSettings::IniFormat)
                                       .value(u"recentFiles"_s)
                                       .toStringList();
        QCOMPARE(recent, event == failed ? QStringList() : QStringList{m_dir.filePath(name)});
    }

    // A second start hands its file to the running program and ends; the
    // running one opens it, or says it could not, and goes on.
    void forwardedOpen()
    {
        const Profile profile(m_dir.filePath(u"profile%1"_s.arg(++m_runs)));
        Program glimmora(profile, {u"picture.png"_s}, m_dir.path());
        QCOMPARE(glimmora.nextEvent(), QByteArray("{\"event\":\"import-success\",\"height\":200,\"width\":320}"));
        for (const QString& name : {u"truncated.png"_s, u"tiny.gif"_s, u"wide.png"_s, u"pipe.png"_s}) {
            QCOMPARE(forward(profile, name, m_dir.path()), 0);
            QCOMPARE(glimmora.nextEvent(), failed);
        }
        QCOMPARE(forward(profile, u"second.png"_s, m_dir.path()), 0);
        QCOMPARE(glimmora.nextEvent(), QByteArray("{\"event\":\"import-success\",\"height\":60,\"width\":90}"));
        QVERIFY(glimmora.stillRunning());
        glimmora.stop();
    }
};

GLIMMORA_TEST_MAIN(DocumentProgramTest)
#include "tst_documentprogram.moc"
