/*
 * Drives linuxOpenWith through its modal dialog, using desktop entries written for the test. The
 * program behind an entry is a shell stub that records its arguments, which shows from outside
 * what was launched and with which files. Since linuxOpenWith does not return while the dialog is
 * open, a test first arms onDialog, whose timer fires inside the modal loop and plays the user.
 * The entry point sets up the data directories before QApplication exists, and initTestCase then
 * writes the applications, the icon theme and the work files that the later tests share.
 */
#include "platform/linux/openwith.h"
#include "support/stubexecutable.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

using namespace glimmora;

namespace {

// XDG desktop entries of the user live in "applications" below the generic data location.
QString applicationsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString stubDir()
{
    return test::profileRoot() + QStringLiteral("/stubs");
}

// The stub script and readRecord both take the path from here, so they have to agree on the id.
QString recordOf(const QString& stub)
{
    return stubDir() + QLatin1Char('/') + stub + QStringLiteral(".args");
}

// A desktop entry whose program writes its arguments, one a line, to
// "<stub>.args".
void addApplication(const QString& id, const QString& name, const QString& mimeTypes,
                    const QString& extra = QString(), const QString& field = QStringLiteral("%F"))
{
    // The stub writes to "<stub>.args.part" and renames it when printf has succeeded. A polling
    // reader therefore finds either no record or a complete one, not half of the arguments.
    const QString stub = test::writeStubExecutable(
        stubDir(), id, "printf '%s\\n' \"$@\" > \"" + recordOf(id).toUtf8() + ".part\" && mv \"" + recordOf(id).toUtf8()
            + ".part\" \"" + recordOf(id).toUtf8() + "\"\n");
    QVERIFY(!stub.isEmpty());
    QFile entry(applicationsDir() + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    // The three values are filled in one pass. With the default field the line ends in "%F", the
    // code for a list of files; an empty field gives a program that takes none.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %3\nIcon=image-viewer\n")
                       .arg(name, stub, field);
    // Without types the key is left out entirely instead of being written with an empty value.
    if (!mimeTypes.isEmpty())
        text += QStringLiteral("MimeType=%1\n").arg(mimeTypes);
    // The extra lines land in the same group, so they have to bring their own line ends.
    text += extra;
    entry.write(text.toUtf8());
}

// A record that does not exist yet reads as an empty list, which lets callers poll. A launch
// without arguments reads the same, as printf then writes a single empty line. "a\nb\n" gives two
// entries because the empty tail is skipped.
QStringList readRecord(const QString& stub)
{
    QFile file(recordOf(stub));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Runs `step` on the open-with dialog as soon as it is shown.
QTimer* onDialog(std::function<void(QDialog*)> step)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step = std::move(step)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The timer stops before the step runs, so the step happens once even if it spins the
        // event loop. It is deleted later, not here, because the running lambda belongs to its
        // connection.
        poll->stop();
        poll->deleteLater();
        step(dialog);
    });
    poll->start();
    return poll;
}

// A copy of what the dialog showed, taken while it is open, because the checks run after
// linuxOpenWith has returned.
struct DialogView
{
    QString title;
    QSize size;
    QString label;
    QStringList names;
    int currentRow = -1;
    bool openEnabled = false;
    bool hasIcons = false;
};

DialogView look(QDialog* dialog)
{
    DialogView view;
    view.title = dialog->windowTitle();
    view.size = dialog->size();
    // The label and the button box are used without a null check, so the dialog must have both.
    view.label = dialog->findChild<QLabel*>()->text();
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("archiveOpenWithApplications"));
    for (int i = 0; list && i < list->count(); ++i) {
        view.names << list->item(i)->text();
        view.hasIcons = view.hasIcons || !list->item(i)->icon().isNull();
    }
    // -2 means that the list itself was not found, which stays distinct from Qt's -1 for no
    // current row.
    view.currentRow = list ? list->currentRow() : -2;
    view.openEnabled = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->isEnabled();
    return view;
}

} // namespace

class TestOpenWith : public QObject
{
    Q_OBJECT

private:
    QString m_files;
    QString file(const QString& name) const { return m_files + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(applicationsDir()));
        addApplication(QStringLiteral("viewer"), QStringLiteral("Bildbetrachter"), QStringLiteral("image/png;image/jpeg;"));
        // The wildcard has to match the PNG although the entry does not name image/png.
        addApplication(QStringLiteral("allimages"), QStringLiteral("Alle Bilder"), QStringLiteral("image/*;"));
        addApplication(QStringLiteral("media"), QStringLiteral("Medienspieler"), QStringLiteral("video/mp4;image/png;"));
        addApplication(QStringLiteral("video"), QStringLiteral("Videospieler"), QStringLiteral("video/mp4;"));
        // A program that takes URLs instead of paths is offered too.
        addApplication(QStringLiteral("uris"), QStringLiteral("Netzbetrachter"), QStringLiteral("image/png;"),
                       QString(), QStringLiteral("%U"));
        // The type fits, but without a field code the program cannot be handed a file, so it is
        // missing from the expected lists.
        addApplication(QStringLiteral("nofiles"), QStringLiteral("Ohne Dateien"), QStringLiteral("image/png;"),
                       QString(), QString());
        addApplication(QStringLiteral("hidden"), QStringLiteral("Versteckt"), QStringLiteral("image/png;"),
                       QStringLiteral("NoDisplay=true\n"));
        // This entry and the next carry the program's own name, the second in mixed case and
        // inside a longer name. Neither is offered, whatever its types say.
        addApplication(QStringLiteral("ours"), QStringLiteral("Glimmora"), QStringLiteral("image/png;video/mp4;"));
        addApplication(QStringLiteral("ourtools"), QStringLiteral("Werkzeuge für gLiMmOrA"),
                       QStringLiteral("image/png;"));
        addApplication(QStringLiteral("untyped"), QStringLiteral("Ohne Typen"), QString());
        // Its working directory does not exist, so starting it fails.
        addApplication(QStringLiteral("broken"), QStringLiteral("Kaputt"), QStringLiteral("text/plain;"),
                       QStringLiteral("Path=/nonexistent/glimmora-test\n"));

        const QString icons = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/icons/hicolor");
        QVERIFY(QDir().mkpath(icons + QStringLiteral("/48x48/apps")));
        QFile index(icons + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The index names the one directory that holds the icon; its file name below matches the
        // Icon key of the entries.
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        QVERIFY(icon.save(icons + QStringLiteral("/48x48/apps/image-viewer.png")));
        // Offscreen there is no desktop theme to name one.
        QIcon::setThemeSearchPaths({QFileInfo(icons).absolutePath()});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        // The blanks in the directory and in the file name show that a path reaches the program as
        // one argument.
        m_files = test::profileRoot() + QStringLiteral("/work copies");
        QVERIFY(QDir().mkpath(m_files));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(file(QStringLiteral("capture 1.png"))));
        QFile video(file(QStringLiteral("clip.mp4")));
        QVERIFY(video.open(QIODevice::WriteOnly));
        // The literal is split because the "f" of "ftyp" would otherwise be read as part of the
        // hex escape. The length is passed since the bytes contain zeros: 4 + 8 + 4 + 8 = 24,
        // which is also the box size 0x18 in the first four bytes.
        video.write(QByteArray("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24) + QByteArray(64, '\0'));
        video.close();
        QFile text(file(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain text\n");
    }

    void offersTheApplicationsThatFitEveryFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("one png") << QStringList{"capture 1.png"}
                                 << QStringList{"Alle Bilder", "Bildbetrachter", "Medienspieler", "Netzbetrachter"};
        // The PNG alone has four applications and the video two; only Medienspieler is in both
        // sets.
        QTest::newRow("image and video") << QStringList{"capture 1.png", "clip.mp4"} << QStringList{"Medienspieler"};
        QTest::newRow("video") << QStringList{"clip.mp4"} << QStringList{"Medienspieler", "Videospieler"};
        // The text file fits only Kaputt, which does not take images, so nothing is left.
        QTest::newRow("nothing fits") << QStringList{"capture 1.png", "notes.txt"} << QStringList{};
    }
    void offersTheApplicationsThatFitEveryFile()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, offered);
        QList<QString> paths;
        for (const QString& name : files)
            paths << file(name);

        DialogView view;
        onDialog([&view](QDialog* dialog) {
            view = look(dialog);
            dialog->reject();
        });
        // Cancelling returns false and leaves the error text as it was, so a caller can tell it
        // from a failed launch.
        QString error = QStringLiteral("untouched");
        QVERIFY(!linuxOpenWith(paths, nullptr, &error));
        QCOMPARE(error, QStringLiteral("untouched"));

        QCOMPARE(view.title, QStringLiteral("Öffnen mit"));
        QCOMPARE(view.size, QSize(460, 520));
        QCOMPARE(view.names, offered);
        QCOMPARE(view.openEnabled, !offered.isEmpty());
        // Row 0 is preselected when there is a choice. -1 for an empty list also shows that the
        // list widget exists.
        QCOMPARE(view.currentRow, offered.isEmpty() ? -1 : 0);
        // The entries name a themed icon, which the test's icon theme has.
        QCOMPARE(view.hasIcons, !offered.isEmpty());
        if (offered.isEmpty()) {
            QCOMPARE(view.label, QStringLiteral("Keine installierte Anwendung unterstützt alle ausgewählten "
                                                "Dateitypen. Bitte Bilder und Videos getrennt auswählen."));
        } else {
            QCOMPARE(view.label, QStringLiteral("Anwendung für %1 Arbeitskopie(n) wählen. Diese Kopien bestehen bis "
                                                "zum Beenden von Glimmora. Änderungen in der anderen Anwendung "
                                                "unter einem eigenen Namen speichern.")
                                     .arg(files.size()));
        }
    }

    void launchesTheSelectedApplicationWithTheFiles()
    {
        // A record from an earlier launch would satisfy the check below too soon.
        QFile::remove(recordOf(QStringLiteral("allimages")));
        // Open is clicked without choosing, so the preselected first row, Alle Bilder, is
        // launched.
        onDialog([](QDialog* dialog) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        QString error;
        QVERIFY(linuxOpenWith({file(QStringLiteral("capture 1.png"))}, nullptr, &error));
        QVERIFY(error.isEmpty());
        // The program runs as a process of its own and may still be starting when linuxOpenWith
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(readRecord(QStringLiteral("allimages")),
                                  QStringList{file(QStringLiteral("capture 1.png"))}, 30000);
    }

    void doubleClickLaunchesThatApplication()
    {
        QFile::remove(recordOf(QStringLiteral("media")));
        onDialog([](QDialog* dialog) {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("archiveOpenWithApplications"));
            const auto items = list->findItems(QStringLiteral("Medienspieler"), Qt::MatchExactly);
            list->setCurrentItem(items.value(0));
            // The signal is emitted directly, which spares the test from placing mouse events on
            // the row.
            Q_EMIT list->itemDoubleClicked(items.value(0));
        });
        const QList<QString> files{file(QStringLiteral("clip.mp4")), file(QStringLiteral("capture 1.png"))};
        // The error pointer may be null. The record below must keep the order of the files, video
        // first.
        QVERIFY(linuxOpenWith(files, nullptr, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(readRecord(QStringLiteral("media")), QStringList(files), 30000);
    }

    void reportsALaunchFailure()
    {
        DialogView view;
        onDialog([&view](QDialog* dialog) {
            view = look(dialog);
            dialog->accept();
        });
        QString error;
        QVERIFY(!linuxOpenWith({file(QStringLiteral("notes.txt"))}, nullptr, &error));
        QCOMPARE(view.names, QStringList{"Kaputt"});
        // The message has to name the working directory that made the start fail.
        QVERIFY2(error.contains(QLatin1String("/nonexistent/glimmora-test")), qPrintable(error));
        QTest::qWait(50);
        QVERIFY(readRecord(QStringLiteral("broken")).isEmpty());
    }

    void noFilesNoDialog()
    {
        bool shown = false;
        QTimer* poll = onDialog([&shown](QDialog* dialog) {
            shown = true;
            dialog->reject();
        });
        QString error = QStringLiteral("untouched");
        QVERIFY(!linuxOpenWith({}, nullptr, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        // Several 5 ms ticks pass, enough for the poll to notice a dialog.
        QTest::qWait(20);
        QVERIFY(!shown);
        // The step did not run, so the timer is still alive. Left alone it could fire on a later
        // dialog and write to a variable that is gone.
        delete poll;
    }
};

GLIMMORA_TEST_ENTRY(TestOpenWith)
{
    glimmora::test::prepareTestProcess();
    // Only the test's own applications, but the system's MIME database.
    const QString system = glimmora::test::profileRoot() + QStringLiteral("/system-data");
    QDir().mkpath(system);
    // With the link, the directory offers the MIME database and none of the machine's desktop
    // entries.
    QFile::link(QStringLiteral("/usr/share/mime"), system + QStringLiteral("/mime"));
    ::setenv("XDG_DATA_DIRS", QFile::encodeName(system).constData(), 1);
    // The application is created after the environment is set, so Qt does not look up the former
    // data directories first.
    QApplication app(argc, argv);
    TestOpenWith tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&tc, argc, argv);
}

#include "tst_openwith.moc"
