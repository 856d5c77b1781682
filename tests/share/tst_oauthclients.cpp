// The connectors' OAuth clients come from the settings, with nothing built in.
#include "support/testsession.h"

#include "app/settingskeys.h"
#include "share/oauthclients.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

using namespace glimmora;

// Checks the three functions that read OAuth client values from QSettings: unset keys give an
// empty string, plausible values come back trimmed, and implausible ones count as unset. The tests
// share one settings store, so cleanup empties it after each of them.
class OAuthClientsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        QSettings().clear();
    }

    void nothingConfiguredMeansEmpty()
    {
        QVERIFY(configuredPCloudClientId().isEmpty());
        QVERIFY(configuredGmailClientId().isEmpty());
        QVERIFY(configuredGmailClientSecret().isEmpty());
    }

    void configuredValuesAreRead()
    {
        QSettings settings;
        // The two blanks in front and the one behind must be gone in the comparison below.
        settings.setValue(keys::pcloudClientId, "  AbCdEf12345 ");
        settings.setValue(keys::gmailClientId, "123-abc.apps.googleusercontent.com");
        settings.setValue(keys::gmailClientSecret, "GOCSPX-xyz");
        settings.sync();
        QCOMPARE(configuredPCloudClientId(), QString("AbCdEf12345"));
        QCOMPARE(configuredGmailClientId(), QString("123-abc.apps.googleusercontent.com"));
        QCOMPARE(configuredGmailClientSecret(), QString("GOCSPX-xyz"));
    }

    void implausibleValuesAreIgnored()
    {
        QSettings settings;
        // An overlong text, a list and a string with an embedded NUL must each read as empty, just
        // like a key that was never set.
        settings.setValue(keys::pcloudClientId, QString(257, 'a'));
        settings.setValue(keys::gmailClientId, QStringList{"a", "b"});
        settings.setValue(keys::gmailClientSecret, QString(QString("a") + QChar(0) + "b"));
        QVERIFY(configuredPCloudClientId().isEmpty());
        QVERIFY(configuredGmailClientId().isEmpty());
        QVERIFY(configuredGmailClientSecret().isEmpty());
    }
};

GLIMMORA_TEST_MAIN(OAuthClientsTest)
#include "tst_oauthclients.moc"
