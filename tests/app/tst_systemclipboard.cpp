/*
 * Checks the application's single access point to the system clipboard: its lifetime, the passing
 * on of text and images with a change signal, and the disposal of data for a clipboard mode the
 * platform does not have. The results are read back through QGuiApplication::clipboard() rather
 * than from the object under test.
 */
#include "app/systemclipboard.h"
#include "support/testsession.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;

class TestSystemClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isOneObjectOwnedByTheApplication()
    {
        SystemClipboard* clipboard = SystemClipboard::instance();
        QVERIFY(clipboard);
        QCOMPARE(SystemClipboard::instance(), clipboard);
        QCOMPARE(clipboard->parent(), QCoreApplication::instance());
    }

    void handsContentsToTheClipboardAndReportsTheChange()
    {
        SystemClipboard* clipboard = SystemClipboard::instance();
        // The spy has to exist before the data is set, or an immediate signal would be missed.
        QSignalSpy changed(clipboard, &SystemClipboard::changed);

        // Ownership passes on with setMimeData(), so the test does not delete the data.
        auto* data = new QMimeData;
        data->setText(QStringLiteral("#1a2b3c"));
        clipboard->setMimeData(data, QClipboard::Clipboard);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("#1a2b3c"));
        // The signal may come during the call or later from the event loop. wait() only notices
        // new signals, hence the count is looked at first.
        QVERIFY(changed.count() >= 1 || changed.wait(1000));
        QCOMPARE(changed.last().at(0).value<QClipboard::Mode>(), QClipboard::Clipboard);

        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        auto* imageData = new QMimeData;
        imageData->setImageData(image);
        clipboard->setMimeData(imageData, QClipboard::Clipboard);
        const QImage copied = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
        QCOMPARE(copied.size(), QSize(4, 3));
        QCOMPARE(copied.pixelColor(1, 1), QColor(Qt::red));
    }

    void dropsDataForAClipboardThePlatformLacks()
    {
        if (QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has a primary selection");
        // QPointer turns null when its object is destroyed, which makes the deletion visible
        // without touching freed memory.
        QPointer<QMimeData> data = new QMimeData;
        data->setText(QStringLiteral("selection"));
        SystemClipboard::instance()->setMimeData(data, QClipboard::Selection);
        // Runs the event loop while it polls, so a deferred deletion passes as well.
        QTRY_VERIFY(data.isNull());
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard) == QLatin1String("selection"), false);
    }
};

GLIMMORA_TEST_MAIN(TestSystemClipboard)
#include "tst_systemclipboard.moc"
