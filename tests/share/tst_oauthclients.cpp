// The connectors' OAuth clients come from the settings, with nothing built in.
#include "support/testsession.h"

#include "share/oauthclients.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

using namespace glimmora;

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
        settings.setValue(pcloudClientIdKey, "  AbCdEf12345 ");
        settings.setValue(gmailClientIdKey, "123-abc.apps.googleusercontent.com");
        settings.setValue(gmailClientSecretKey, "GOCSPX-xyz");
        settings.sync();
        QCOMPARE(configuredPCloudClientId(), QString("AbCdEf12345"));
        QCOMPARE(configuredGmailClientId(), QString("123-abc.apps.googleusercontent.com"));
        QCOMPARE(configuredGmailClientSecret(), QString("GOCSPX-xyz"));
    }

    void implausibleValuesAreIgnored()
    {
        QSettings settings;
        settings.setValue(pcloudClientIdKey, QString(257, 'a'));
        settings.setValue(gmailClientIdKey, QStringList{"a", "b"});
        settings.setValue(gmailClientSecretKey, QString(QString("a") + QChar(0) + "b"));
        QVERIFY(configuredPCloudClientId().isEmpty());
        QVERIFY(configuredGmailClientId().isEmpty());
        QVERIFY(configuredGmailClientSecret().isEmpty());
    }
};

GLIMMORA_TEST_MAIN(OAuthClientsTest)
#include "tst_oauthclients.moc"
