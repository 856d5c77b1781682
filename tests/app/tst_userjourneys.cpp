// What a user does with the real program, end to end: glimmora runs as a
// Wayland client of a headless KWin on a private session bus, with a
// profile of its own, and is checked the way a user would check it, by what
// the screen shows and by the files it leaves.

#include "support/fakeinput.h"
#include "support/kwincompositor.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace glimmora::test;

namespace {

const QSize outputSize(1024, 768);
const QString program = QStringLiteral(GLIMMORA_BUILD_DIR "/src/app/glimmora");
const QString instancePrefix = QStringLiteral("de.glimmora.Instance.p");

// What KWin shows right now, taken through its screenshot interface.
QImage grabWorkspace()
{
    const int fd = ::memfd_create("glimmora-journey-grab", MFD_CLOEXEC);
    const qint64 bytes = qint64(outputSize.width()) * outputSize.height() * 4 * 4;
    if (fd < 0 || ::ftruncate(fd, bytes) != 0)
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    call << QVariantMap{{QStringLiteral("native-resolution"), true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    QImage image;
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QVariantMap metadata = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        const int width = metadata.value(QStringLiteral("width")).toInt();
        const int height = metadata.value(QStringLiteral("height")).toInt();
        const qint64 stride = metadata.value(QStringLiteral("stride")).toLongLong();
        const auto format = QImage::Format(metadata.value(QStringLiteral("format")).toInt());
        const QDeadlineTimer written(3000);
        while (::lseek(fd, 0, SEEK_CUR) < stride * height && !written.hasExpired())
            QTest::qWait(5);
        if (stride * height <= bytes && ::lseek(fd, 0, SEEK_CUR) >= stride * height) {
            void* mapped = ::mmap(nullptr, size_t(stride * height), PROT_READ, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                image = QImage(static_cast<const uchar*>(mapped), width, height, qsizetype(stride), format)
                            .convertToFormat(QImage::Format_RGB32);
                ::munmap(mapped, size_t(stride * height));
            }
        }
    }
    ::close(fd);
    return image;
}

// Where the pattern of `size` shows on the screen within `timeoutMs`; the
// last screen image in `last`.
QRect awaitPatternOnScreen(const QSize& size, int timeoutMs, QImage* last)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        *last = grabWorkspace();
        const QRect found = findPattern(*last, size);
        if (found.isValid())
            return found;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return {};
}

// The bounds of the pixels of `colour` on the screen once there are at least
// `count` of them, within `timeoutMs`; the last screen image in `last`.
QRect awaitColourOnScreen(QRgb colour, qint64 count, int timeoutMs, QImage* last)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        *last = grabWorkspace();
        QRect bounds;
        qint64 found = 0;
        for (int y = 0; y < last->height(); y += 2) {
            const auto* line = reinterpret_cast<const QRgb*>(last->constScanLine(y));
            for (int x = 0; x < last->width(); x += 2) {
                if ((line[x] | 0xff000000u) == colour) {
                    bounds |= QRect(x, y, 1, 1);
                    ++found;
                }
            }
        }
        if (found * 4 >= count)
            return bounds;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return {};
}

QImage patternImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, patternColor(x, y, size));
    return image;
}

bool instanceServing()
{
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return name.startsWith(instancePrefix); });
}

} // namespace

class UserJourneysTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KWinCompositor> m_kwin;
    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess*> m_programs;

    // The program's environment: the compositor's client, a profile of its own.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = m_kwin->clientEnvironment();
        const QString home = m_home->path();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_PICTURES_DIR"), home + QStringLiteral("/Pictures"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        return environment;
    }

    QProcess* startProgram(const QStringList& arguments, const QString& workingDirectory = QString())
    {
        auto* process = new QProcess(this);
        m_programs.append(process);
        process->setProcessEnvironment(programEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        if (!workingDirectory.isEmpty())
            process->setWorkingDirectory(workingDirectory);
        process->start(program, arguments);
        return process;
    }

    static bool awaitInstance(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!instanceServing()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    void endPrograms()
    {
        for (QProcess* process : std::as_const(m_programs)) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
                process->waitForFinished(2000);
            }
            delete process;
        }
        m_programs.clear();
    }

private slots:
    void init()
    {
        if (KWinCompositor::installedExecutable().isEmpty())
            QSKIP("kwin_wayland is not installed");
        QVERIFY(QFileInfo(program).isExecutable());
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_kwin = std::make_unique<KWinCompositor>(outputSize);
        m_kwin->setFakeInputEnabled(true);
        QString error;
        QVERIFY2(m_kwin->start(&error), qPrintable(error));
    }

    void cleanup()
    {
        endPrograms();
        m_kwin.reset();
        m_home.reset();
    }

    // A second start with a picture hands it to the running editor, which
    // shows it, and exits at once.
    void secondStartOpensTheFileInTheFirst()
    {
        QProcess* first = startProgram({});
        QVERIFY2(awaitInstance(30000), "the first instance did not start serving");
        QVERIFY(first->state() == QProcess::Running);

        const QString pictures = m_home->filePath("pictures");
        QVERIFY(QDir().mkpath(pictures));
        const QSize size(240, 180);
        QVERIFY(patternImage(size).save(pictures + "/picture.png"));
        QProcess* second = startProgram({"picture.png"}, pictures);
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        // The editor fits the picture into its view; the user sets it to its
        // actual size and sees it pixel for pixel.
        QImage screen;
        const QRect red = awaitColourOnScreen(patternColor(0, 0, size), size.width() * size.height() / 4, 15000, &screen);
        if (!red.isValid())
            screen.save(QDir::tempPath() + "/glimmora-journey-open.png");
        QVERIFY2(red.isValid(), "the picture is not on the screen");
        FakeInput input;
        QString error;
        QVERIFY2(input.start(*m_kwin, &error), qPrintable(error));
        QVERIFY(input.click(red.center()));
        QVERIFY(input.tap(KEY_1, {KEY_LEFTCTRL}));
        const QRect shown = awaitPatternOnScreen(size, 10000, &screen);
        if (!shown.isValid())
            screen.save(QDir::tempPath() + "/glimmora-journey-actual-size.png");
        QVERIFY2(shown.isValid(), "the picture is not shown at its actual size");
        QVERIFY(first->state() == QProcess::Running);

        // The user quits the editor with its shortcut.
        QVERIFY(input.tap(KEY_Q, {KEY_LEFTCTRL}));
        QVERIFY2(first->waitForFinished(20000), "Ctrl+Q did not end the editor");
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
    }
};

GLIMMORA_KWIN_TEST_MAIN(UserJourneysTest)
#include "tst_userjourneys.moc"
