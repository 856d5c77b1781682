// The settings dialog's audio output list against a private PulseAudio
// server with a null sink that the test loads and unloads.

#include "app/settings.h"
#include "app/settingsdialog.h"
#include "support/pulseaudioserver.h"
#include "support/testsession.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace glimmora;
using glimmora::test::PulseAudioServer;

namespace {

QComboBox* outputs(const SettingsDialog& dialog)
{
    return dialog.findChild<QComboBox*>(QStringLiteral("settingsAudioOutputDevice"));
}

bool enabledItem(const QComboBox* combo, int index)
{
    return combo->model()->flags(combo->model()->index(index, 0)) & Qt::ItemIsEnabled;
}

// The index of the enabled item that stands for the test sink, or -1.
int sinkIndex(const QComboBox* combo)
{
    for (int index = 0; index < combo->count(); ++index) {
        if (combo->itemData(index).toByteArray() == PulseAudioServer::sinkName().toUtf8() && enabledItem(combo, index))
            return index;
    }
    return -1;
}

// Announces a change of the device list, as Qt's device watcher does.
bool announce(QObject* devices)
{
    return QMetaObject::invokeMethod(devices, "audioOutputsChanged");
}

bool pactl(const PulseAudioServer& server, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server.serverAddress()} + arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace

class SettingsAudioTest : public QObject
{
    Q_OBJECT

    PulseAudioServer server;

private Q_SLOTS:
    void initTestCase()
    {
        applySettingsIdentity();
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // Before anything asks Qt for audio devices, so Qt talks to this server.
        server.exportAddress();
    }

    void init() { QFile::remove(QSettings().fileName()); }

    void sinkListedAndMissingIdIsPlaceholder()
    {
        SettingsDialog plain(QString(), nullptr, nullptr, WindowDecorationOption());
        QComboBox* combo = outputs(plain);
        QTRY_VERIFY_WITH_TIMEOUT(sinkIndex(combo) > 0, 10000);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->currentText(), QStringLiteral("Systemstandard"));

        QSettings().setValue(QStringLiteral("preferences/audioOutputDevice"), QByteArray("no-such-sink"));
        SettingsDialog missing(QString(), nullptr, nullptr, WindowDecorationOption());
        QComboBox* list = outputs(missing);
        QVERIFY(sinkIndex(list) > 0);
        QCOMPARE(list->currentText(), QStringLiteral("Gewähltes Gerät nicht verfügbar"));
        QVERIFY(!enabledItem(list, list->currentIndex()));
        QCOMPARE(list->currentData().toByteArray(), QByteArray("no-such-sink"));
    }

    void unloadingTheSinkKeepsTheChoice()
    {
        QSettings().setValue(QStringLiteral("preferences/audioOutputDevice"), PulseAudioServer::sinkName().toUtf8());
        SettingsDialog dialog(QString(), nullptr, nullptr, WindowDecorationOption());
        QComboBox* combo = outputs(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(sinkIndex(combo) > 0, 10000);
        QCOMPARE(combo->currentIndex(), sinkIndex(combo));
        auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("settingsApply"));
        QVERIFY(!apply->isEnabled());

        // Qt 6.4 updates its device list when a sink goes away but does not
        // announce it, so the test announces each look at the list itself.
        // Qt 6.8 neither announces nor shows the removal until the list
        // changes otherwise: here the server's stand-in sink appears, as on
        // a desktop when its last device goes.
        auto* devices = dialog.findChild<QObject*>(QStringLiteral("settingsMediaDevices"));
        QVERIFY(devices);
        QVERIFY(pactl(server, {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
        QCOMPARE(combo->currentData().toByteArray(), PulseAudioServer::sinkName().toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(announce(devices) && sinkIndex(combo) == -1, 10000);
        QCOMPARE(combo->currentData().toByteArray(), PulseAudioServer::sinkName().toUtf8());
        QCOMPARE(combo->currentText(), QStringLiteral("Gewähltes Gerät nicht verfügbar"));
        QVERIFY(!enabledItem(combo, combo->currentIndex()));
        QVERIFY(!apply->isEnabled());

        // Plugged in again, the device itself is selected.
        QVERIFY(pactl(server, {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + PulseAudioServer::sinkName()}));
        QTRY_VERIFY_WITH_TIMEOUT(announce(devices) && sinkIndex(combo) > 0, 10000);
        QCOMPARE(combo->currentIndex(), sinkIndex(combo));
        QVERIFY(!apply->isEnabled());
    }
};

GLIMMORA_TEST_MAIN(SettingsAudioTest)

#include "tst_settingsaudio.moc"
