// The application's clipboard as the program has it on a real KWin, the
// test program being that KWin's client: KDE's KSystemClipboard where the
// program was built with KGuiAddons, the program's own clipboard-control
// client elsewhere. Either way contents go to other programs without a
// window having the keyboard, and another program's contents arrive here.

#include "app/systemclipboard.h"
#include "support/kwincompositor.h"
#include "support/otherclipboardreader.h"
#include "support/waiting.h"

#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

class ApplicationClipboardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (wlPasteExecutable().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty())
            QSKIP("wl-clipboard is not installed");
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        QVERIFY(SystemClipboard::instance());
        QVERIFY(SystemClipboard::instance()->usesClipboardControl());
    }

    void copiesForOtherProgramsWithoutAWindow_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("clipboard") << int(QClipboard::Clipboard) << QStringLiteral("Erkannter Text: Größe 12 × 7 px");
        QTest::newRow("primary selection") << int(QClipboard::Selection) << QStringLiteral("markiert");
    }

    void copiesForOtherProgramsWithoutAWindow()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        SystemClipboard* clipboard = SystemClipboard::instance();
        QSignalSpy changed(clipboard, &SystemClipboard::changed);
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data, QClipboard::Mode(mode));
        QVERIFY(waitFor([&] {
            for (const QList<QVariant>& signal : std::as_const(changed)) {
                if (signal.at(0).value<QClipboard::Mode>() == QClipboard::Mode(mode))
                    return true;
            }
            return false;
        }));
        QStringList arguments{QStringLiteral("--no-newline")};
        if (mode == QClipboard::Selection)
            arguments.prepend(QStringLiteral("--primary"));
        // The change is said here before the compositor has it.
        QString error;
        QCOMPARE(QString::fromUtf8(awaitOtherProgramsClipboard(QProcessEnvironment::systemEnvironment(), arguments,
                                                               text.toUtf8(), &error)),
                 text);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void readsWhatAnotherProgramCopied()
    {
        SystemClipboard* clipboard = SystemClipboard::instance();
        QSignalSpy changed(clipboard, &SystemClipboard::changed);
        QProcess copy;
        copy.start(QStandardPaths::findExecutable(QStringLiteral("wl-copy")),
                   {QStringLiteral("--foreground"), QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
        QVERIFY(copy.waitForStarted());
        const QByteArray content = QStringLiteral("Fremder Text – äöü").toUtf8();
        copy.write(content);
        copy.closeWriteChannel();
        QVERIFY(waitFor([&] {
            const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
            return data && data->text() == QString::fromUtf8(content);
        }, 15000));
        QVERIFY(!changed.isEmpty());

        // Copying here again takes the clipboard back: the other program ends.
        auto* again = new QMimeData;
        again->setText(QStringLiteral("zurück"));
        clipboard->setMimeData(again, QClipboard::Clipboard);
        // With the event loop running: KDE's clipboard leaves sending the
        // request to Qt's own Wayland connection.
        QVERIFY(waitFor([&] { return copy.state() == QProcess::NotRunning; }, 15000));
        QString error;
        QCOMPARE(QString::fromUtf8(readOtherProgramsClipboard(QProcessEnvironment::systemEnvironment(),
                                                              {QStringLiteral("--no-newline")}, &error)),
                 QStringLiteral("zurück"));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ApplicationClipboardTest, QSize(640, 480))

#include "tst_applicationclipboard.moc"
