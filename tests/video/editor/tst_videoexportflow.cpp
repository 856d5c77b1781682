// The editor's export command with real dialogs, the real FFmpeg and
// ffprobe: its refusals, cancelled dialogs, the target checks, the GIF
// range of a selected segment, the preview, the close handling, and a user's
// whole road from a cut, zoomed and styled recording to an MP4 and a GIF.

#include "document/background.h"
#include "support/testsession.h"
#include "video/editor/editorfixtures.h"
#include "video/editor/modaldriver.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/editor/videoexportdialog.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videotoolspanel.h"
#include "video/videotimeline.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Drives a VideoEditor through its export command and judges the results by signals, by ffprobe
// and by the colours of decoded frames. One recording is rendered at the start, and the tests open
// copies of it; its centre colour tells which source second a frame shows. chooseExport returns
// once its modal dialogs have closed, so a ModalDriver has to exist before the call, and its
// callback stores what it sees in locals that are checked afterwards. The rendering goes on after
// chooseExport has returned true, so the tests then wait for exportRunning to turn false or cancel
// the export.
constexpr int kExportWaitMs = 120000;

// Six seconds of 320 x 240 at 30 frames per second, H.264 and AAC as the
// recorder writes them: a grey ring around the middle 60 % (192 x 144 at
// 64, 48), which shows one colour per second.
const QList<QColor> kSeconds{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                             QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255)};

// Renders the recording in one FFmpeg run. Input 0 is the grey canvas, inputs 1 to `seconds` are
// one-second colour tiles, and the last input is a sine tone. The tiles are joined end to end and
// laid over the canvas. Returns what makeMedia reports.
bool makeColourRecording(const QString& path, int seconds = 6, QSize size = QSize(320, 240))
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=c=0x808080:s=%1x%2:r=30:d=%3")
                         .arg(size.width()).arg(size.height()).arg(seconds)};
    // Multiplies before dividing, since 6 / 10 alone is 0 in integers. 320 x 240 gives 192 x 144,
    // and 1280 x 720 gives 768 x 432.
    const QSize inner(size.width() * 6 / 10, size.height() * 6 / 10);
    QString graph;
    for (int i = 0; i < seconds; ++i) {
        // QColor::name() gives "#ff0000", and the filter gets the same digits as 0xff0000. The
        // modulo starts the colours again after six seconds, so a recording of 30 seconds shows
        // the list five times.
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("color=c=%1:s=%2x%3:r=30:d=1")
                    .arg(kSeconds.at(i % kSeconds.size()).name().replace(QLatin1Char('#'), QStringLiteral("0x")))
                    .arg(inner.width())
                    .arg(inner.height());
        // The canvas takes input 0, so the tile of second i is input i + 1. The inputs must stay
        // in this order, or the labels name the wrong streams.
        graph += QStringLiteral("[%1:v]").arg(i + 1);
    }
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds);
    // For six seconds of 320 x 240 the graph becomes [1:v] to [6:v], then
    // concat=n=6:v=1:a=0[c];[0:v][c]overlay=64:48[v].
    graph += QStringLiteral("concat=n=%1:v=1:a=0[c];[0:v][c]overlay=%2:%3[v]")
                 .arg(seconds)
                 .arg((size.width() - inner.width()) / 2)
                 .arg((size.height() - inner.height()) / 2);
    // The tone follows the canvas and the tiles, so its index is seconds + 1, which is 7 for six
    // seconds. An input added before it would shift this number.
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[v]")
         << QStringLiteral("-map") << QStringLiteral("%1:a").arg(seconds + 1) << QStringLiteral("-c:v")
         << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
         << QStringLiteral("-crf") << QStringLiteral("20") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p") << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
         << QStringLiteral("160k") << QStringLiteral("-t") << QString::number(seconds) << path;
    return makeMedia(args);
}

// `extra` holds further ffprobe options and goes in front of the path. When ffprobe fails or
// prints no JSON the result is an empty object, whose lookups give zeros and empty strings, so the
// callers' comparisons fail.
QJsonObject probeObject(const QString& path, const QStringList& extra = {})
{
    QProcess ffprobe;
    ffprobe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error")} + extra
                      + QStringList{QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                    QStringLiteral("-of"), QStringLiteral("json"), path});
    ffprobe.waitForFinished(30000);
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// One decoded frame of `path` at `seconds`.
QImage frameAt(const QString& path, double seconds, const QString& folder)
{
    // The time in milliseconds names the file, so 1.2 s becomes frame-1200.png. Rounding keeps
    // small floating-point errors of a summed-up time out of the name.
    const QString png = QDir(folder).filePath(QStringLiteral("frame-%1.png").arg(qRound(seconds * 1000)));
    // -ss stands before -i, so it applies to the input and FFmpeg seeks there before it writes the
    // one frame. A failed run returns a null image.
    if (!makeMedia({QStringLiteral("-ss"), QString::number(seconds, 'f', 3), QStringLiteral("-i"), path,
                    QStringLiteral("-frames:v"), QStringLiteral("1"), png}))
        return {};
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// Compares channel by channel, because lossy coding and the YUV conversion shift colours a little.
// Two colours of kSeconds differ by 255 in at least one channel, and the grey of 128 is at least
// 127 away from each of them, so a tolerance of 40 cannot mix them up.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Lists the export's working folders in `folder`. Their names begin with a dot, which makes them
// hidden on Unix, so the Hidden flag is needed to find them.
QStringList exportFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".glimmora-video-*")},
                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Turns the recorded signals into their values in order of emission. The list {true, false} stands
// for exactly one busy period that began and ended.
QList<bool> busyValues(const QSignalSpy& spy)
{
    QList<bool> values;
    for (const QList<QVariant>& call : spy)
        values << call.first().toBool();
    return values;
}

// Sets the export dialog to an MP4 or a GIF of `startMs` .. `endMs`.
void chooseFormat(QWidget* modal, bool gif, qint64 startMs = -1, qint64 endMs = -1, int fps = -1)
{
    auto* format = modal->findChild<QComboBox*>(QStringLiteral("videoExportFormat"));
    // Looks the entry up by its data, so the order and the wording of the entries don't matter
    // here.
    format->setCurrentIndex(format->findData(gif ? QStringLiteral("gif") : QStringLiteral("mp4")));
    // Negative values leave the fields as the dialog filled them. selectedSegmentSetsTheGifRange
    // depends on this to read the range that the dialog proposes by itself. The fields count in
    // seconds, so 1500 ms is set as 1.5.
    if (endMs >= 0)
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("videoGifEnd"))->setValue(endMs / 1000.0);
    if (startMs >= 0)
        modal->findChild<QDoubleSpinBox*>(QStringLiteral("videoGifStart"))->setValue(startMs / 1000.0);
    if (fps > 0)
        modal->findChild<QSpinBox*>(QStringLiteral("videoGifFps"))->setValue(fps);
}

// Answers the export dialog with `gif`, the file dialog with `target` and a
// replace question with yes.
std::function<void(QWidget*)> exportTo(const QString& target, bool gif, qint64 startMs = -1, qint64 endMs = -1,
                                       int fps = -1)
{
    // Captures by value, because the driver calls this later, once for each dialog, when the
    // arguments of exportTo may be gone. The type of the dialog decides the answer, so one
    // callback serves the whole chain of dialogs.
    return [=](QWidget* modal) {
        if (auto* dialog = qobject_cast<VideoExportDialog*>(modal)) {
            chooseFormat(dialog, gif, startMs, endMs, fps);
            dialog->findChild<QPushButton*>(QStringLiteral("videoExportConfirm"))->click();
        } else if (qobject_cast<QFileDialog*>(modal)) {
            saveAs(modal, target);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // button() returns null for a box without a Yes button, and such a box gets no answer
            // from here.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
        }
    };
}

// Keeps the event loop running while it waits, and returns false when the time is up. True means
// that no export is running, not that one succeeded, so callers also check a signal or the written
// file.
bool waitForExport(VideoEditor& editor)
{
    return QTest::qWaitFor([&] { return !editor.exportRunning(); }, kExportWaitMs);
}

} // namespace

// Qt Test runs the private slots as test functions, once for each row of the matching _data
// function. Every test builds its own editor; the folder and the master recording are what they
// share, so a new test should pick file names of its own.
class VideoExportFlowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The master that initTestCase renders once. Tests work on copies because one of them moves
    // its source away and others offer theirs as an export target.
    QString m_recording;

    // QFile::copy refuses to replace an existing file, so the copy of an earlier data row is
    // removed first. A failed copy gives an empty path.
    QString copyOfRecording(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        return QFile::copy(m_recording, path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_recording = m_dir.filePath(QStringLiteral("recording.mp4"));
        // When this fails, for example without a working FFmpeg, Qt Test skips the test functions,
        // since each of them needs a recording.
        QVERIFY(makeColourRecording(m_recording));
    }

    // Runs after every test function and data row. Removing the group drops whatever an export
    // stored in it, so one row's choices cannot become the next row's defaults.
    void cleanup() { QSettings().remove(QStringLiteral("preferences/videoExport")); }

    void refusals_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("no video") << "no video";
        QTest::newRow("loading") << "loading";
        QTest::newRow("host busy") << "host busy";
        QTest::newRow("dialog open") << "dialog open";
        QTest::newRow("running") << "running";
    }

    // Each branch brings the editor into one state, clears the signals that the preparation
    // caused, and then asks for an export. A refusal has to return false and leave
    // editingBusyChanged silent, which the last two checks demand of every row.
    void refusals()
    {
        QFETCH(QString, state);
        VideoEditor editor;
        if (state != QLatin1String("no video"))
            QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("refusal.mp4"))));
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        // Starts as true so that a row whose inner call never happens, such as a dialog that
        // doesn't open, fails the check at the end.
        bool result = true;
        if (state == QLatin1String("loading")) {
            // No event loop runs between this call and chooseExport, so the export is asked for
            // while the second video still loads over the first one.
            QVERIFY(editor.openVideo(m_recording));
            busy.clear();
            result = editor.chooseExport(true);
            // Has to be checked before the wait below, because the signals of the finished load
            // are cleared after it.
            QVERIFY(busy.isEmpty());
            QVERIFY(QTest::qWaitFor([&] { return !editor.loading(); }, kLoadWaitMs));
            busy.clear();
        } else if (state == QLatin1String("host busy")) {
            // The spy is not cleared after this, so setHostBusy itself must not emit
            // editingBusyChanged either.
            editor.setHostBusy(true);
            result = editor.chooseExport(true);
        } else if (state == QLatin1String("dialog open")) {
            ModalDriver driver([&](QWidget* modal) {
                // The outer call has its own busy signals, so a fresh spy inside the dialog
                // isolates those of the nested call.
                QSignalSpy inner(&editor, &VideoEditor::editingBusyChanged);
                result = editor.chooseExport(true);
                QVERIFY(inner.isEmpty());
                qobject_cast<QDialog*>(modal)->reject();
            });
            QVERIFY(!editor.chooseExport(true));
            // One handled dialog shows that the nested call opened no second one.
            QCOMPARE(driver.handled(), 1);
            busy.clear();
        } else if (state == QLatin1String("running")) {
            const QString target = m_dir.filePath(QStringLiteral("running.mp4"));
            // Stays alive through the second chooseExport below, so a dialog that opened by
            // mistake would be answered and show up in the result instead of blocking the test.
            ModalDriver driver(exportTo(target, false));
            QVERIFY(editor.chooseExport(true));
            QVERIFY(editor.exportRunning());
            busy.clear();
            result = editor.chooseExport(true);
            QVERIFY(busy.isEmpty());
            // Ends the export before the editor goes out of scope; the signals this causes are not
            // part of the refusal and are cleared.
            editor.findChild<QPushButton*>(QStringLiteral("videoCancelExport"))->click();
            busy.clear();
        } else {
            result = editor.chooseExport(true);
        }
        QVERIFY(!result);
        QVERIFY(busy.isEmpty());
    }

    void cancelledDialogs()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("cancel.mp4"))));
        QSignalSpy busy(&editor, &VideoEditor::editingBusyChanged);
        {
            // The block limits the driver's life, so that it is gone before the next one with
            // other answers is created.
            ModalDriver driver([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
            QVERIFY(!editor.chooseExport(true));
        }
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
        busy.clear();
        QStringList seen;
        {
            ModalDriver driver([&seen](QWidget* modal) {
                // Records the class names in order of appearance, which also proves that no third
                // dialog follows the file dialog.
                seen << QString::fromLatin1(modal->metaObject()->className());
                if (auto* dialog = qobject_cast<VideoExportDialog*>(modal))
                    dialog->accept();
                else
                    qobject_cast<QDialog*>(modal)->reject();
            });
            QVERIFY(!editor.chooseExport(true));
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("glimmora::VideoExportDialog"), QStringLiteral("QFileDialog")}));
        // Leaving at the second dialog must give the same single busy period as leaving at the
        // first, without a second true in between.
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
        QVERIFY(!editor.exportRunning());
        QVERIFY(!editor.exportDialogOpen());
    }

    // The dialog proposes the recording's name beside it, unless the
    // recording lies in a folder of the program's own (the archive): then it
    // starts in the user's videos with a name from the recording's time.
    void fileDialogProposal_data()
    {
        QTest::addColumn<bool>("privateSource");
        QTest::newRow("user's folder") << false;
        QTest::newRow("program's folder") << true;
    }
    void fileDialogProposal()
    {
        QFETCH(bool, privateSource);
        VideoEditor editor;
        const QString privateFolder = m_dir.filePath(QStringLiteral("program-data"));
        // Created for both rows, so that they differ in nothing but the place of the recording.
        QVERIFY(QDir().mkpath(privateFolder + QStringLiteral("/archive/entry.video")));
        // Names the top folder, while the recording lies in archive/entry.video below it. The
        // check therefore has to cover nested folders too.
        editor.setPrivateFolders({privateFolder});
        QString source = copyOfRecording(QStringLiteral("Aufnahme.1.mp4"));
        if (privateSource) {
            const QString inside = privateFolder + QStringLiteral("/archive/entry.video/video.mp4");
            // QFile::rename doesn't replace an existing file, so anything left at this path has to
            // go first.
            QFile::remove(inside);
            QVERIFY(QFile::rename(source, inside));
            source = inside;
        }
        const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        // The videos folder may be absent in a test environment, and the file dialog needs an
        // existing folder to start in.
        QVERIFY(QDir().mkpath(videos));
        QVERIFY(openAndWait(editor, source));
        QString title;
        QString proposed;
        QString filter;
        // Accepts the export dialog to reach the file dialog, reads the proposal there and rejects
        // it, so nothing is rendered. Choosing GIF also shows that the title, filter and ending
        // follow the chosen format.
        ModalDriver driver([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<VideoExportDialog*>(modal)) {
                chooseFormat(dialog, true);
                dialog->accept();
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                title = files->windowTitle();
                proposed = files->selectedFiles().value(0);
                filter = files->nameFilters().value(0);
                files->reject();
            }
        });
        QVERIFY(!editor.chooseExport(true));
        QCOMPARE(title, QStringLiteral("Animiertes GIF speichern"));
        QCOMPARE(filter, QStringLiteral("Animiertes GIF (*.gif)"));
        if (!privateSource) {
            // The name has two dots, and just the last ending may be dropped: Aufnahme.1.mp4
            // becomes Aufnahme.1-Schnitt.gif, not Aufnahme-Schnitt.gif.
            QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Aufnahme.1-Schnitt.gif"));
            QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(source).absolutePath());
            return;
        }
        QCOMPARE(QFileInfo(proposed).absolutePath(), QDir(videos).absolutePath());
        const QString name = QFileInfo(proposed).fileName();
        // The stored file is called video.mp4, so its name can't be the source of the proposal.
        // The time in the name changes from run to run, so the check stops at the first digits of
        // the year and the ending.
        QVERIFY2(name.startsWith(QStringLiteral("Aufnahme 20")) && name.endsWith(QStringLiteral("-Schnitt.gif")),
                 qPrintable(name));
    }

    void targets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("gif");
        // An empty message marks a row whose export must start; otherwise it is the exact text of
        // the notice.
        QTest::addColumn<QString>("message");
        QTest::newRow("the recording") << "source" << false
                                       << "Eine Quelldatei kann nicht überschrieben werden.";
        QTest::newRow("an imported clip") << "clip" << false << "Eine Quelldatei kann nicht überschrieben werden.";
        QTest::newRow("png for a gif") << "still.png" << true << "Bitte einen Dateinamen mit der Endung .gif wählen.";
        QTest::newRow("capital gif") << "Short.GIF" << true << "";
    }

    void targets()
    {
        QFETCH(QString, target);
        QFETCH(bool, gif);
        QFETCH(QString, message);
        VideoEditor editor;
        const QString source = copyOfRecording(QStringLiteral("target-source.mp4"));
        QVERIFY(openAndWait(editor, source));
        QString path = m_dir.filePath(target);
        if (target == QLatin1String("source")) {
            path = source;
        } else if (target == QLatin1String("clip")) {
            // The clip's file is a copy of its own and is used in the added track alone. The
            // refusal must therefore look at all media tracks, not just at the opened video.
            path = copyOfRecording(QStringLiteral("imported.mp4"));
            QList<MediaTrack> tracks = editor.timeline().mediaTracks();
            MediaClip clip;
            clip.id = QStringLiteral("imported-clip");
            clip.path = path;
            clip.startMs = 0;
            clip.inMs = 0;
            clip.outMs = 500;
            tracks.append(MediaTrack{QStringLiteral("imported"), QStringLiteral("Video 2"), MediaTrackKind::Video,
                                     true, {clip}});
            QVERIFY(editor.timeline().commitMedia(tracks, QStringLiteral("import")));
        }
        // Removed in every row, so the export to this name starts without an earlier file in its
        // place.
        QFile::remove(m_dir.filePath(QStringLiteral("Short.GIF")));
        // Reads the target before the attempt, to compare it afterwards. still.png doesn't exist,
        // so both reads are empty for it, and a file written there with any content would fail the
        // comparison.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QSignalSpy gifs(&editor, &VideoEditor::gifExported);
        // 400 ms at 5 frames per second are two frames, which keeps the one GIF that is rendered
        // here short.
        ModalDriver driver(exportTo(path, gif, 0, 400, 5));
        const bool started = editor.chooseExport(true);
        QCOMPARE(started, message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(waitForExport(editor));
            QCOMPARE(gifs.size(), 1);
            // The ending counts in any case, and the name must stay as typed, without a second
            // .gif added to it.
            QCOMPARE(QFileInfo(gifs.first().first().toString()).fileName(), QStringLiteral("Short.GIF"));
            QCOMPARE(editor.noticeKind(), VideoEditor::None);
            return;
        }
        QCOMPARE(editor.noticeKind(), VideoEditor::Export);
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("videoNotice"))->text(), message);
        QVERIFY(!editor.exportRunning());
        QFile file(path);
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
    }

    // The GIF range starts where the selected segment starts on the timeline.
    void selectedSegmentSetsTheGifRange()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("segments.mp4"))));
        // The two splits turn six seconds into 0 to 1500, 1500 to 4000 and 4000 to 6000 ms. Index
        // 1 is the middle part, so the expected range is 1500 to 4000.
        QVERIFY(editor.timeline().split(1500));
        QVERIFY(editor.timeline().split(4000));
        // Emits the filmstrip's own signal in place of a mouse click, so the test doesn't depend
        // on pixel positions.
        Q_EMIT editor.findChild<VideoFilmstrip*>()->segmentSelectionRequested(1);
        VideoGifOptions range;
        ModalDriver driver([&range](QWidget* modal) {
            auto* dialog = qobject_cast<VideoExportDialog*>(modal);
            chooseFormat(dialog, true);
            // chooseFormat got no times, so this reads the range that the dialog was opened with.
            range = dialog->gifOptions();
            dialog->reject();
        });
        QVERIFY(!editor.chooseExport(true));
        QCOMPARE(range.startMs, 1500);
        QCOMPARE(range.endMs, 4000);
    }

    void gifPreview()
    {
        VideoEditor editor;
        QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("preview.mp4"))));
        // Preview folders are private temporary folders holding "preview.gif".
        // The other functions of this program run beside this one and make
        // folders of the same name pattern, so this one counts in a temporary
        // folder of its own.
        QTemporaryDir ownTemp;
        QVERIFY(ownTemp.isValid());
        // A null result means that the variable was not set, which differs from set but empty. The
        // guard below tells the two apart when it restores the old state.
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
        // A failed QVERIFY returns from the function early, and the guard restores TMPDIR on that
        // way as well. It is declared after ownTemp, so it runs before that folder is deleted.
        const auto restoreTemp = qScopeGuard([&oldTemp] {
            if (oldTemp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTemp);
        });
        // Counts a folder when it holds a finished preview.gif or a working folder of a running
        // job. Looking for both catches a preview in either phase. Other folders with the
        // program's name prefix are left out.
        const auto previewFolders = [] {
            QStringList found;
            const QString pattern = QCoreApplication::applicationName() + QStringLiteral("-*");
            for (const QString& name : QDir::temp().entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QDir folder(QDir::temp().filePath(name));
                if (folder.exists(QStringLiteral("preview.gif"))
                    || !folder.entryList({QStringLiteral(".glimmora-video-*")}, QDir::Dirs | QDir::Hidden).isEmpty())
                    found << name;
            }
            return found;
        };
        const QStringList before = previewFolders();
        bool folderWhileShown = false;
        bool shown = false;
        bool cancelledBeforeResult = false;
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<VideoExportDialog*>(modal);
            chooseFormat(dialog, true, 0, 500, 5);
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("videoGifPreview"));
            auto* image = dialog->findChild<QLabel*>(QStringLiteral("videoGifPreviewImage"));
            // A request whose range then moves never shows its result.
            button->click();
            dialog->findChild<QDoubleSpinBox*>(QStringLiteral("videoGifEnd"))->setValue(0.6);
            // Gives the outdated request time to finish, so that a result shown by mistake would
            // be visible at the next check. The wait keeps the event loop running inside the
            // dialog.
            QTest::qWait(1500);
            cancelledBeforeResult = !image->isVisible();
            button->click();
            shown = QTest::qWaitFor([image] { return image->isVisible(); }, kExportWaitMs);
            // Has to be read while the dialog is still open, because the folder is expected to be
            // gone after it.
            folderWhileShown = previewFolders().size() > before.size();
            // Closing while a new preview renders takes it and its folder away.
            dialog->findChild<QSpinBox*>(QStringLiteral("videoGifFps"))->setValue(4);
            button->click();
            // Rejects without any wait after the click, so the third preview is still being made
            // when the dialog closes.
            dialog->reject();
        });
        QVERIFY(!editor.chooseExport(true));
        QVERIFY(cancelledBeforeResult);
        QVERIFY(shown);
        QVERIFY(folderWhileShown);
        // The cancelled preview's job removes its folder once its FFmpeg run
        // has ended.
        QTRY_COMPARE_WITH_TIMEOUT(previewFolders(), before, 10000);
    }

    // A scrub held while the export dialog opens or the window closes stops
    // seeking under them; closing also ends the row's thumbnail runs.
    void scrubEndsForDialogAndClose_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("export dialog") << false;
        QTest::newRow("close") << true;
    }

    void scrubEndsForDialogAndClose()
    {
        QFETCH(bool, closing);
        VideoEditor editor;
        editor.show();
        QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("scrubbing.mp4"))));
        // Gives the playhead a place away from the start, so the last check can tell a kept
        // position from a reset one.
        editor.seek(1500);
        scrubMainRow(editor, true);
        QVERIFY(editor.playback().scrubActive());
        QVERIFY(filmstripPicturesKept(editor));
        const qint64 playhead = editor.playback().playheadMs();

        if (closing) {
            // No cut was made, so closing asks no question and needs no driver.
            QVERIFY(editor.close());
            QVERIFY(!filmstripPicturesKept(editor));
            QCOMPARE(filmstripPictureProcess(editor).state(), QProcess::NotRunning);
            // A thumbnail run queued by the scrub's end finds nothing to do.
            QTest::qWait(50);
            QCOMPARE(filmstripPictureProcess(editor).state(), QProcess::NotRunning);
        } else {
            bool scrubUnderDialog = true;
            ModalDriver driver([&](QWidget* modal) {
                // Read inside the dialog, because the scrub must already have ended when the
                // dialog opens. A check after the call could not tell whether it ended before or
                // later.
                scrubUnderDialog = editor.playback().scrubActive();
                qobject_cast<QDialog*>(modal)->reject();
            });
            QVERIFY(!editor.chooseExport(true));
            QCOMPARE(driver.handled(), 1);
            QVERIFY(!scrubUnderDialog);
        }
        QVERIFY(!editor.playback().scrubActive());
        // Ending the scrub must leave the playhead where the scrub had put it.
        QCOMPARE(editor.playback().playheadMs(), playhead);
    }

    // "MP4 exportieren" in the close question exports an MP4 and closes the
    // window once it is written; afterwards nothing is left to ask.
    void closeExportsTheCuts()
    {
        VideoEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("closing.mp4"))));
        // The split is an unexported change, which is what makes closing ask its question.
        QVERIFY(editor.timeline().split(3000));
        const QString target = m_dir.filePath(QStringLiteral("closing-cut.mp4"));
        QFile::remove(target);
        // Both start as true, so the test fails if the export dialog never appears.
        bool formatOffered = true;
        bool previewOffered = true;
        const auto answer = exportTo(target, false);
        // Tries the close question's button first. A dialog without that button falls through to
        // the answers of exportTo, so one driver handles the question, the export dialog and the
        // file dialog.
        ModalDriver driver([&](QWidget* modal) {
            if (clickButton(modal, QStringLiteral("MP4 exportieren")))
                return;
            if (qobject_cast<VideoExportDialog*>(modal)) {
                formatOffered = modal->findChild<QComboBox*>(QStringLiteral("videoExportFormat"))->isVisible();
                previewOffered = modal->findChild<QPushButton*>(QStringLiteral("videoGifPreview"))->isVisible();
            }
            answer(modal);
        });
        // The first close is refused although the user agreed to export, because the window has to
        // stay until the file is written. The window then closes by itself.
        QVERIFY(!editor.close());
        QVERIFY(editor.isVisible());
        QVERIFY(editor.exportRunning());
        QVERIFY(!formatOffered);
        QVERIFY(!previewOffered);
        QVERIFY(QTest::qWaitFor([&] { return !editor.isVisible(); }, kExportWaitMs));
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(editor.timeline().undoStack->isClean());
    }

    void closeQuestions_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("discard") << "Schnitte verwerfen" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }

    void closeQuestions()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        VideoEditor editor;
        editor.show();
        QVERIFY(openAndWait(editor, copyOfRecording(QStringLiteral("questions.mp4"))));
        QVERIFY(editor.timeline().split(3000));
        QString title;
        ModalDriver driver([&](QWidget* modal) {
            // Taken before the click, while the box is certain to exist.
            title = modal->windowTitle();
            clickButton(modal, answer);
        });
        // close() returns whether the window accepted it, so discarding gives true and cancelling
        // gives false.
        QCOMPARE(editor.close(), closed);
        QCOMPARE(title, QStringLiteral("Schnitte noch nicht exportiert"));
    }

    // A user's road through the panel and the dialogs: cut, zoom, style,
    // then an MP4 and a GIF, checked with ffprobe and by their pixels.
    void styledCutToMp4AndGif()
    {
        VideoEditor editor;
        editor.resize(1200, 860);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString source = copyOfRecording(QStringLiteral("road.mp4"));
        QVERIFY(openAndWait(editor, source));

        // Split at 2 s and 4 s with S.
        for (const qint64 at : {2000, 4000}) {
            editor.seek(at);
            QTest::keyClick(&editor, Qt::Key_S);
        }
        QCOMPARE(editor.timeline().segments.size(), 3);

        // Click the middle clip and press Delete.
        auto* strip = editor.findChild<VideoFilmstrip*>();
        QVERIFY(strip);
        // Aims at 3 s, the middle of the 2 to 4 s clip, 20 pixels above the lower edge of the
        // strip.
        const QPoint middle(int(strip->xFor(3000)), strip->height() - 20);
        QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, middle);
        if (editor.selectedClipIds().isEmpty()) {
            // The timeline pane turns the click into a clip selection; until
            // it does, press the clip that the click hit.
            for (const MediaTrack& track : editor.timeline().mediaTracks()) {
                if (track.id != QLatin1String("video-0"))
                    continue;
                for (const MediaClip& clip : track.clips) {
                    // The start counts as inside and the end does not, so exactly one of adjoining
                    // clips matches. For the middle clip 2000 <= 3000 and 2000 + 2000 > 3000.
                    if (clip.startMs <= 3000 && clip.startMs + (clip.outMs - clip.inMs) > 3000)
                        pressClip(editor, clip.id);
                }
            }
        }
        QTest::keyClick(&editor, Qt::Key_Delete);
        // Six seconds less the two that were cut. From here on, 0 to 2 s show the source's first
        // two seconds, and 2 to 4 s show its seconds from 4 to 6.
        QCOMPARE(editor.timeline().durationMs(), 4000);

        // A zoom at 0.5 s at 200 %.
        editor.seek(500);
        editor.showVideoToolSection(VideoToolsPanel::Zoom);
        auto* add = editor.findChild<QPushButton*>(QStringLiteral("videoAddZoom"));
        QVERIFY(add && add->isEnabled());
        QSignalSpy seeks(editor.toolsPanel(), &VideoToolsPanel::seekRequested);
        add->click();
        QCOMPARE(editor.timeline().presentation.zooms.size(), 1);
        QCOMPARE(seeks.size(), 1);
        // Adding the zoom at 500 ms asks for a seek to 850, which is 350 ms into the zoom.
        QCOMPARE(seeks.first().first().toLongLong(), 850);
        auto* level = editor.findChild<QSpinBox*>(QStringLiteral("videoZoomScaleValue"));
        QVERIFY(level && level->isEnabled());
        level->setValue(200);
        // The field counts in percent and the model in factors, so 200 is stored as 2.0.
        QCOMPARE(editor.timeline().presentation.zooms.first().scale, 2.0);
        QCOMPARE(editor.timeline().presentation.zooms.first().inMs, 500);
        QCOMPARE(editor.timeline().presentation.zooms.first().outMs, 3500);

        // A solid background on the Background page.
        editor.showVideoToolSection(VideoToolsPanel::Background);
        auto* solid = editor.findChild<QToolButton*>(QStringLiteral("backgroundColor1"));
        QVERIFY(solid);
        solid->click();
        const BackgroundStyle background = editor.timeline().presentation.background;
        QVERIFY(background.enabled);
        QCOMPARE(background.kind, BackgroundKind::Solid);

        // Saves pictures for a person to look at when the variable names a folder; without it the
        // test runs the same and saves nothing.
        if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty())
            editor.grab().save(QDir(QFile::decodeName(grabs)).filePath(QStringLiteral("video-export-road.png")));

        // The MP4.
        const QString mp4 = m_dir.filePath(QStringLiteral("road-Schnitt.mp4"));
        QSignalSpy exported(&editor, &VideoEditor::exported);
        {
            ModalDriver driver(exportTo(mp4, false));
            // Goes through the editor's action, as a menu or button would, and not through
            // chooseExport directly. The dialogs are answered within trigger(), so the export is
            // already running on the next line.
            editor.exportAction()->trigger();
            QVERIFY(editor.exportRunning());
            QVERIFY(waitForExport(editor));
        }
        QCOMPARE(exported.size(), 1);
        QVERIFY(editor.timeline().undoStack->isClean());

        if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty())
            QFile::copy(mp4, QDir(QFile::decodeName(grabs)).filePath(QStringLiteral("video-export-road.mp4")));
        const QJsonObject info = probeObject(mp4);
        // ffprobe writes the duration as a JSON string, so it is read as text first. The 0.2 s of
        // room allows for sound and picture that don't end at exactly the same time.
        QVERIFY(std::abs(info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration"))
                             .toString().toDouble() - 4.0) < 0.2);
        const QSize canvas = backgroundLayout(QSize(320, 240), background).canvasSize;
        // Rounds each side up to an even number, because H.264 with yuv420p can't hold odd sizes.
        // 321 becomes 322, and 320 stays 320.
        const QSize even((canvas.width() + 1) / 2 * 2, (canvas.height() + 1) / 2 * 2);
        bool sound = false;
        QSize picture;
        for (const QJsonValue& stream : info.value(QStringLiteral("streams")).toArray()) {
            const QJsonObject s = stream.toObject();
            if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("audio"))
                sound = true;
            else if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video"))
                picture = QSize(s.value(QStringLiteral("width")).toInt(), s.value(QStringLiteral("height")).toInt());
        }
        QVERIFY(sound);
        QCOMPARE(picture, even);

        // Its pixels: the cut seconds never show; zoomed in at 1.2 s the
        // picture area holds the centre colour only, inside the background;
        // at 3.8 s, after the zoom, the grey ring is back.
        const QRect area = backgroundLayout(QSize(320, 240), background).imageRect;
        const QColor backdrop = background.color;
        // Takes a frame every 0.25 s from 0.1 to 3.85 s, 16 in all, so each second of the result
        // is looked at four times. The cut seconds were blue and yellow, indexes 2 and 3.
        for (double t = 0.1; t < 4.0; t += 0.25) {
            const QImage frame = frameAt(mp4, t, m_dir.path());
            QVERIFY(!frame.isNull());
            const QColor centre = frame.pixelColor(area.center());
            QVERIFY2(!near(centre, kSeconds.at(2)) && !near(centre, kSeconds.at(3)),
                     qPrintable(QStringLiteral("cut colour at %1 s").arg(t)));
        }
        // (Corners are rounded: the points stay clear of them.)
        const QImage zoomed = frameAt(mp4, 1.2, m_dir.path());
        // At 1.2 s the source's second second is shown, which is green, index 1. A zoom of 200 %
        // shows 160 x 120 pixels of the recording, which fit into the coloured 192 x 144, so no
        // grey may be left even near the corners.
        for (const QPoint p : {area.topLeft() + QPoint(20, 20), area.bottomRight() - QPoint(20, 20), area.center()})
            QVERIFY2(near(zoomed.pixelColor(p), kSeconds.at(1)), qPrintable(zoomed.pixelColor(p).name()));
        QVERIFY(near(zoomed.pixelColor(2, 2), backdrop));
        // 3.8 s lies behind the zoom's end at 3.5 s. With the two cut seconds added it is 5.8 s in
        // the source, so the centre must be cyan, index 5. The ring is 64 pixels wide and 48 high
        // there, so a point 20 pixels in from the corner is grey.
        const QImage after = frameAt(mp4, 3.8, m_dir.path());
        if (const QByteArray grabs = qgetenv("GLIMMORA_TEST_GRABS"); !grabs.isEmpty()) {
            zoomed.save(QDir(QFile::decodeName(grabs)).filePath(QStringLiteral("video-export-1200ms.png")));
            after.save(QDir(QFile::decodeName(grabs)).filePath(QStringLiteral("video-export-3800ms.png")));
        }
        QVERIFY(near(after.pixelColor(2, 2), backdrop));
        // A cut project exports through the picture mix of the edited
        // tracks: the clip after the cut plays on to its end.
        QVERIFY2(near(after.pixelColor(area.topLeft() + QPoint(20, 20)), QColor(128, 128, 128)),
                 qPrintable(after.pixelColor(area.topLeft() + QPoint(20, 20)).name()));
        QVERIFY2(near(after.pixelColor(area.center()), kSeconds.at(5)), qPrintable(after.pixelColor(area.center()).name()));

        // The GIF of 0.5 .. 1.5 s at 10 frames per second.
        const QString gif = m_dir.filePath(QStringLiteral("road-Schnitt.gif"));
        QSignalSpy gifs(&editor, &VideoEditor::gifExported);
        {
            ModalDriver driver(exportTo(gif, true, 500, 1500, 10));
            QVERIFY(editor.chooseExport(true));
            QVERIFY(waitForExport(editor));
        }
        QCOMPARE(gifs.size(), 1);
        // ffprobe fills nb_read_frames when it is told to count by decoding. One second at 10
        // frames per second must give 10.
        const QJsonObject gifInfo = probeObject(gif, {QStringLiteral("-count_frames")});
        const QJsonObject gifStream = gifInfo.value(QStringLiteral("streams")).toArray().first().toObject();
        QCOMPARE(gifStream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("gif"));
        QCOMPARE(gifStream.value(QStringLiteral("nb_read_frames")).toString().toInt(), 10);
        QFile gifFile(gif);
        QVERIFY(gifFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = gifFile.readAll();
        const qsizetype loop = bytes.indexOf("NETSCAPE2.0");
        QVERIFY(loop > 0);
        // The identifier is 11 bytes long, hence the offset. The last two of the four bytes are
        // the loop count, and zero means endless.
        QCOMPARE(bytes.mid(loop + 11, 4), QByteArray::fromHex("03010000")); // loops forever
        // Checks the folder that received both files, so neither the MP4 nor the GIF export may
        // leave its working folder behind.
        QVERIFY(exportFolders(m_dir.path()).isEmpty());
    }

    // "Export abbrechen" while a longer export runs: nothing is written,
    // nothing is left behind, and the cuts stay unexported.
    void cancelLeavesNothingBehind_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new target") << false;
        QTest::newRow("existing target") << true;
    }

    void cancelLeavesNothingBehind()
    {
        QFETCH(bool, existing);
        const QString longer = m_dir.filePath(QStringLiteral("longer.mp4"));
        // Both rows use the same file, which is rendered once. Its 30 seconds at 1280 x 720 make
        // the export long enough to be cancelled while it runs.
        if (!QFileInfo::exists(longer))
            QVERIFY(makeColourRecording(longer, 30, QSize(1280, 720)));
        // A folder of its own for the target, so that the count at the end sees nothing but what
        // this export left.
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("longer-Schnitt.mp4"));
        const QByteArray old("an earlier export");
        if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        VideoEditor editor;
        editor.show();
        QVERIFY(openAndWait(editor, longer));
        // The split and the background are the unexported changes that must still be there after
        // the cancel.
        QVERIFY(editor.timeline().split(10000));
        VideoPresentation styled = editor.timeline().presentation;
        styled.background.enabled = true;
        styled.background.kind = BackgroundKind::Solid;
        QVERIFY(editor.timeline().setPresentation(styled, QStringLiteral("style")));
        QSignalSpy cancelled(&editor.exportJob(), &VideoExportJob::cancelled);
        {
            // For the existing target the same callback also agrees to a replace question.
            ModalDriver driver(exportTo(target, false));
            QVERIFY(editor.chooseExport(true));
        }
        auto* cancel = editor.findChild<QPushButton*>(QStringLiteral("videoCancelExport"));
        QVERIFY(cancel);
        QVERIFY(QTest::qWaitFor([cancel] { return cancel->isVisible(); }, 30000));
        // Waits until the working folder shows that the job has begun to write. The wait also
        // stops when the export has ended, and the next check then fails at once instead of after
        // the full time.
        QVERIFY(QTest::qWaitFor([&] { return !exportFolders(out.path()).isEmpty() || !editor.exportRunning(); },
                                kExportWaitMs));
        QVERIFY(editor.exportRunning());
        cancel->click();
        // The signal and the end of the export are expected during the click itself. The folder
        // may go a little later, so it gets a wait of its own.
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!editor.exportRunning());
        QVERIFY(QTest::qWaitFor([&] { return exportFolders(out.path()).isEmpty(); }, 10000));
        if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
        } else {
            QVERIFY(!QFileInfo::exists(target));
        }
        // Hidden entries are listed too, since a forgotten working folder would be hidden. One
        // entry, the earlier export, may remain in the row that had it.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 existing ? 1 : 0);
        // A cancelled export must not mark the cuts as exported, or closing the window would drop
        // them without asking.
        QVERIFY(!editor.timeline().undoStack->isClean());
    }
};

GLIMMORA_TEST_MAIN(VideoExportFlowTest)
#include "tst_videoexportflow.moc"
