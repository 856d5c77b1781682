// The real program started as a second instance hands its request to the
// running one over the private session bus, and exits.
#include "platform/linux/applicationactivation.h"
#include "support/builddirectory.h"
#include "support/fakedbus.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;

namespace {

const QString program = glimmora::test::buildDirectory() + QStringLiteral("/src/shell/glimmora");

QProcessEnvironment programEnvironment(const QString& dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", dataHome);
    env.remove("XDG_SESSION_TYPE");
    return env;
}

} // namespace

class InstanceHandoverTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFileInfo(program).isExecutable());
        QVERIFY(!test::sessionBusAddress().isEmpty());
    }

    // This process plays the running instance: it holds the lock in the
    // program's data directory and serves the activation object.
    void secondStartForwards_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::newRow("relative file") << QStringList{"shot.png"} << "open" << m_dir.filePath("work/shot.png");
        QTest::newRow("file wins over capture") << QStringList{"--capture", "../x.png"} << "open"
                                                << m_dir.filePath("x.png");
        QTest::newRow("no arguments") << QStringList{} << "editor" << "";
        QTest::newRow("capture") << QStringList{"--capture"} << "capture" << "";
        QTest::newRow("panel") << QStringList{"--panel"} << "panel" << "";
    }
    void secondStartForwards()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(QString, path);

        const QString dataHome = m_dir.filePath("profile-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        const QString dataDirectory = dataHome + "/Glimmora";
        QVERIFY(QDir().mkpath(dataDirectory));
        QVERIFY(QDir().mkpath(m_dir.filePath("work")));
        QLockFile lock(dataDirectory + "/instance.lock");
        QVERIFY(lock.tryLock(0));

        test::FakeDBusService service(ApplicationActivation::serviceName(dataDirectory));
        QVERIFY(service.isValid());
        auto* activation = new ApplicationActivation;
        QSignalSpy requested(activation, &ApplicationActivation::requested);
        QVERIFY(service.addObject("/de/glimmora/Application", activation, QDBusConnection::ExportScriptableSlots));

        QProcess second;
        second.setProcessEnvironment(programEnvironment(dataHome));
        second.setWorkingDirectory(m_dir.filePath("work"));
        second.start(program, arguments);
        // Bounds for a hang: a second start on a busy machine took over 10 s.
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QTRY_COMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), command);
        QCOMPARE(requested.at(0).at(1).toString(), path);
    }

    // Two real instances: the second one hands over and ends with 0 while
    // the first keeps running.
    void twoRealInstances()
    {
        const QString dataHome = m_dir.filePath("real");
        const QString service = ApplicationActivation::serviceName(dataHome + "/Glimmora");
        QProcess first;
        first.setProcessEnvironment(programEnvironment(dataHome));
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(service), 60000);
        // The data directory is private to the user.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(dataHome + "/Glimmora") & others, QFile::Permissions());

        QProcess second;
        second.setProcessEnvironment(programEnvironment(dataHome));
        second.start(program, {"--capture"});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(30000));
    }

    // A lock that cannot be taken for another reason than a running
    // instance reports that reason, not "already open".
    void lockErrorReportsItsCause()
    {
        const QString dataHome = m_dir.filePath("broken");
        QVERIFY(QDir().mkpath(dataHome));
        QFile blocker(dataHome + "/Glimmora");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the directory belongs
        blocker.close();

        QProcess start;
        start.setProcessEnvironment(programEnvironment(dataHome));
        start.start(program, {});
        QVERIFY(start.waitForStarted());
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += start.readAllStandardError()).contains("Glimmora"), 10000);
        start.kill();
        start.waitForFinished(5000);
        QVERIFY2(!errors.contains("bereits ge"), errors.constData());
        QVERIFY2(errors.contains(QDir::toNativeSeparators(dataHome + "/Glimmora").toUtf8()), errors.constData());
    }
};

GLIMMORA_TEST_MAIN(InstanceHandoverTest)
#include "tst_instancehandover.moc"
