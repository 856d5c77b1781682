// The error line of the panels: hidden without text, shown as plain text,
// gone again 6000 ms after the last error.

#include "support/testsession.h"

#include "app/transienterrorlabel.h"

#include <QTimer>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

class TransientErrorLabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsErrorsAndHidesItselfAgain()
    {
        QWidget parent;
        auto* label = new TransientErrorLabel(&parent);
        parent.show();
        QVERIFY(label->isHidden());
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());

        auto* timer = label->findChild<QTimer*>();
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 6000);

        label->setError(u"<b>Die Datei fehlt.</b>"_s);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), u"<b>Die Datei fehlt.</b>"_s);
        QVERIFY(timer->isActive());

        // An empty error hides the label at once and stops the timer.
        label->setError(QString());
        QVERIFY(label->isHidden());
        QVERIFY(!timer->isActive());

        // A later error restarts the countdown, which ends hidden; the wait
        // is shortened here, the interval itself is checked above.
        timer->setInterval(20);
        label->setError(u"Zweiter Fehler"_s);
        QVERIFY(label->isVisible());
        QTRY_VERIFY(label->isHidden());
        QCOMPARE(label->text(), u"Zweiter Fehler"_s);
    }
};

GLIMMORA_TEST_MAIN(TransientErrorLabelTest)
#include "tst_transienterrorlabel.moc"
