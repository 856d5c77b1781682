// What the editor window shows and works with, without a window: which side
// panel a mode leaves in view, the video tools page a switch of the page
// closes, and background editing, which the video never has.

#include "studio/windowmode.h"
#include "support/testsession.h"

#include <QTest>

using namespace glimmora;

// Each test drives a WindowMode of its own through its setters and reads the answers back, so no
// state passes between tests.
class WindowModeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first six columns are what goes in, the last four what is expected. A section of -1
    // means that no video tools page is open. The width is 328 in the rows where the video is in
    // view and 288 in the others, the video under the archive view included.
    void sidePanels_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("videoSidebar");
        QTest::addColumn<bool>("properties");
        QTest::addColumn<bool>("backgroundPanel");
        QTest::addColumn<int>("width");

        QTest::newRow("image, select tool") << false << false << 0 << -1 << false << false //
                                            << false << true << false << 288;
        QTest::newRow("image, its background") << false << false << 0 << -1 << true << false //
                                               << false << false << true << 288;
        // Tool, background editing and selection are all set here, to show that the archive view
        // hides every panel whatever lies beneath.
        QTest::newRow("image under the archive view") << false << true << 5 << -1 << true << true //
                                                      << false << false << false << 288;
        QTest::newRow("video, select tool") << true << false << 0 << -1 << false << false //
                                            << true << false << false << 328;
        // With the select tool the sidebar stays and a selection adds the properties; compare the
        // next row, where a drawing tool replaces the sidebar even without a selection.
        QTest::newRow("video, select tool and a selected overlay") << true << false << 0 << -1 << false << true //
                                                                   << true << true << false << 328;
        QTest::newRow("video, a drawing tool") << true << false << 3 << -1 << false << false //
                                               << false << true << false << 328;
        // An open tools page outranks both the drawing tool and the selection: the sidebar returns
        // and the properties go.
        QTest::newRow("video, a tools page over a drawing tool") << true << false << 3 << 2 << false << true //
                                                                 << true << false << false << 328;
        QTest::newRow("video under the archive view") << true << true << 0 << 1 << false << false //
                                                      << false << false << false << 288;
    }

    void sidePanels()
    {
        QFETCH(bool, video);
        QFETCH(bool, archive);
        QFETCH(int, tool);
        QFETCH(int, section);
        QFETCH(bool, background);
        QFETCH(bool, selection);

        WindowMode mode;
        // The order of the setters matters. Background editing comes before the video mode, which
        // refuses it, and the tools page comes after, because a change of video mode resets the
        // page to -1.
        QVERIFY(!mode.setBackgroundEditing(background));
        mode.setVideoMode(video);
        mode.setArchiveMode(archive);
        mode.setCurrentTool(tool);
        mode.setVideoToolSection(section);
        QCOMPARE(mode.videoShown(), video && !archive);
        QTEST(mode.videoSidebarShown(), "videoSidebar");
        QTEST(mode.propertiesShown(selection), "properties");
        QTEST(mode.backgroundPanelShown(), "backgroundPanel");
        QTEST(mode.sidebarWidth(), "width");
    }

    // A switch of the page closes the video tools page, either way; the
    // archive view over it leaves the page open.
    void pageSwitchClosesTheToolsPage()
    {
        WindowMode mode;
        mode.setVideoMode(true);
        mode.setVideoToolSection(2);
        mode.setArchiveMode(true);
        QCOMPARE(mode.videoToolSection(), 2);
        mode.setArchiveMode(false);
        mode.setVideoMode(false);
        QCOMPARE(mode.videoToolSection(), -1);
        // A page can be set in image mode too. Without this line the section would still be -1 and
        // the switch back to video would prove nothing.
        mode.setVideoToolSection(1);
        mode.setVideoMode(true);
        QCOMPARE(mode.videoToolSection(), -1);
        QVERIFY(mode.videoMode());
    }

    // The background of the image is edited, never the video's; only the end
    // of an editing that ran is reported.
    void backgroundEditing()
    {
        WindowMode mode;
        // The return value tells whether a running editing has just ended. It is false when none
        // ran, when one starts and when it is already on; only the call that ends it gives true.
        QVERIFY(!mode.setBackgroundEditing(false));
        QVERIFY(!mode.setBackgroundEditing(true));
        QVERIFY(mode.backgroundEditing());
        QVERIFY(!mode.setBackgroundEditing(true));
        QVERIFY(mode.setBackgroundEditing(false));
        QVERIFY(!mode.backgroundEditing());

        mode.setVideoMode(true);
        // A refused start returns false just as a successful one does, so the state itself has to
        // be checked next.
        QVERIFY(!mode.setBackgroundEditing(true));
        QVERIFY(!mode.backgroundEditing());
        QVERIFY(!mode.backgroundPanelShown());
    }
};

GLIMMORA_PLAIN_TEST_MAIN(WindowModeTest)

#include "tst_windowmode.moc"
