// The export dialog on its own: the resolution list, the size estimate, the
// GIF range and its slider, the stored choices and the GIF preview states.

#include "support/testsession.h"
#include "video/editor/gifrangeslider.h"
#include "video/editor/videoexportdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;

namespace {

// Constructs VideoExportDialog directly from a canvas size, a length in milliseconds, a frame rate
// and a sound flag, then sets its named child widgets and compares options(), gifOptions() and the
// label texts. The dialog is never shown, so visibility is asked relative to it. Stored choices
// under preferences/videoExport and the default locale outlive a dialog; both are reset around the
// tests and set before the dialog that should see them. GifRangeSlider is also dragged on its own,
// with a callback standing in for the dialog. The preview test plays the caller, answering each
// request signal with a file or an error.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// A valid one-pixel GIF.
QByteArray tinyGif()
{
    return QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
}

// Looks through all levels below the parent and matches type and name together, so asking for
// QWidget also finds a combo box of that name. A miss returns null; the warning then names the
// widget, which helps because many callers use the result at once.
template<typename T>
T* child(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("missing child %s", name);
    return found;
}

} // namespace

class VideoExportDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Removing the group also removes the keys below it, such as gif/fps, so each row starts from
    // the dialog's own defaults.
    void init() { QSettings().remove(QStringLiteral("preferences/videoExport")); }
    void cleanup()
    {
        QSettings().remove(QStringLiteral("preferences/videoExport"));
        // The default locale belongs to the whole process. Left on German, it would change the
        // number format in later tests.
        QLocale::setDefault(QLocale::c());
    }

    void resolutions_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<QSize>>("boxes");
        // A label shows the size after fitting, the item data holds the box to fit into. For 480p
        // the box is 853 × 480; 1920 × 1080 fits as 853 × 479.8, and rounding down to even sides
        // gives 852 × 478. The original carries QSize(-1, -1), an invalid size meaning no box.
        QTest::newRow("1920x1080") << QSize(1920, 1080)
                                   << QStringList{QStringLiteral("Original (1920 × 1080)"),
                                                  QStringLiteral("720p (1280 × 720)"),
                                                  QStringLiteral("480p (852 × 478)")}
                                   << QList<QSize>{QSize(-1, -1), QSize(1280, 720), QSize(853, 480)};
        // Only steps smaller than the canvas are offered. At 1280 × 720 the 720p entry would equal
        // the original, so it is left out.
        QTest::newRow("1280x720") << QSize(1280, 720)
                                  << QStringList{QStringLiteral("Original (1280 × 720)"),
                                                 QStringLiteral("480p (852 × 478)")}
                                  << QList<QSize>{QSize(-1, -1), QSize(853, 480)};
        // For a portrait canvas the boxes are turned as well: 720p is 720 × 1280, and its number
        // still names the short side.
        QTest::newRow("portrait") << QSize(1080, 1920)
                                  << QStringList{QStringLiteral("Original (1080 × 1920)"),
                                                 QStringLiteral("720p (720 × 1280)"),
                                                 QStringLiteral("480p (478 × 852)")}
                                  << QList<QSize>{QSize(-1, -1), QSize(720, 1280), QSize(480, 853)};
        // A 16:10 canvas fills the height of a 16:9 box but not its width: 2560 × 1600 in a 2560 ×
        // 1440 box scales by 0.9 to 2304 × 1440.
        QTest::newRow("2560x1600") << QSize(2560, 1600)
                                   << QStringList{QStringLiteral("Original (2560 × 1600)"),
                                                  QStringLiteral("1440p (2304 × 1440)"),
                                                  QStringLiteral("1080p (1728 × 1080)"),
                                                  QStringLiteral("720p (1152 × 720)"),
                                                  QStringLiteral("480p (768 × 480)")}
                                   << QList<QSize>{QSize(-1, -1), QSize(2560, 1440), QSize(1920, 1080),
                                                   QSize(1280, 720), QSize(853, 480)};
        // The original rounds odd sides up, from 641 × 479 to 642 × 480, while the smaller steps
        // round down. No step is below this canvas, so the original is the only entry.
        QTest::newRow("odd canvas") << QSize(641, 479)
                                    << QStringList{QStringLiteral("Original (642 × 480)")}
                                    << QList<QSize>{QSize(-1, -1)};
    }

    void resolutions()
    {
        QFETCH(QSize, canvas);
        QFETCH(QStringList, items);
        QFETCH(QList<QSize>, boxes);
        VideoExportDialog dialog(canvas, 5000, 30, true);
        auto* box = child<QComboBox>(dialog, "videoExportResolution");
        QVERIFY(box);
        QCOMPARE(itemTexts(box), items);
        QList<QSize> data;
        for (int i = 0; i < box->count(); ++i)
            data << box->itemData(i).toSize();
        QCOMPARE(data, boxes);
        // The last entry is the smallest step, or the original if it stands alone. options() hands
        // on the box from the item data, not the fitted size from the label.
        box->setCurrentIndex(box->count() - 1);
        QCOMPARE(dialog.options().size, boxes.last());
    }

    void estimate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("qualityText");
        // Both rows describe the same export; only the decimal separator follows the locale. The
        // rest of the text stays German.
        QTest::newRow("german") << "de_DE" << qint64(10000) << 30.0 << true << 3 << "ca. 3,2–17 MB" << "Hoch";
        QTest::newRow("english") << "en_US" << qint64(10000) << 30.0 << true << 3 << "ca. 3.2–17 MB" << "Hoch";
        QTest::newRow("silent low") << "de_DE" << qint64(10000) << 30.0 << false << 0 << "ca. 0,7–4,0 MB"
                                    << "Niedrig";
        // A length of zero, a rate above the accepted range and a rate that is not a number all
        // give the same text instead of a figure. The quality name next to it is still filled in.
        QTest::newRow("no length") << "de_DE" << qint64(0) << 30.0 << true << 3 << "Nicht verfügbar" << "Hoch";
        QTest::newRow("too fast") << "de_DE" << qint64(10000) << 241.0 << true << 3 << "Nicht verfügbar" << "Hoch";
        QTest::newRow("no rate") << "de_DE" << qint64(10000) << qQNaN() << true << 4 << "Nicht verfügbar"
                                 << "Sehr hoch";
    }

    void estimate()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, duration);
        QFETCH(double, fps);
        QFETCH(bool, audio);
        QFETCH(int, quality);
        QFETCH(QString, text);
        QFETCH(QString, qualityText);
        // Must come before the dialog is built, because a QLocale created without arguments takes
        // the default that holds at that moment.
        QLocale::setDefault(QLocale(locale));
        VideoExportDialog dialog(QSize(1920, 1080), duration, fps, audio);
        auto* slider = child<QSlider>(dialog, "videoExportQuality");
        QVERIFY(slider);
        // Quality starts at 3. The rows that set 3 again therefore cause no value change, and
        // their text is the one written during construction.
        QCOMPARE(slider->value(), 3);
        slider->setValue(quality);
        QCOMPARE(child<QLabel>(dialog, "videoExportEstimate")->text(), text);
        QCOMPARE(child<QLabel>(dialog, "videoExportQualityText")->text(), qualityText);
        QCOMPARE(dialog.options().quality, quality);
        auto* sound = child<QCheckBox>(dialog, "videoExportAudio");
        QCOMPARE(sound->isEnabled(), audio);
        QCOMPARE(sound->isChecked(), audio);
        // The hint exists only when the recording has no sound. In that case the checkbox is
        // disabled and unchecked, so options() cannot ask for audio that is not there.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("videoExportAudioHint")) != nullptr, !audio);
        QCOMPARE(dialog.options().audio, audio);
    }

    // Switching the sound off takes its share out of the estimate.
    void estimateFollowsSound()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        VideoExportDialog dialog(QSize(1920, 1080), 10000, 30, true);
        child<QCheckBox>(dialog, "videoExportAudio")->setChecked(false);
        QVERIFY(!dialog.options().audio);
        // With sound the same export reads 3,2–17 MB. The lower end drops to 2,9, while the upper
        // end still rounds to 17 because the larger figure carries no decimals.
        QCOMPARE(child<QLabel>(dialog, "videoExportEstimate")->text(), QStringLiteral("ca. 2,9–17 MB"));
        // Index 1 is the 720p entry. The estimate has to follow the resolution as well, with the
        // sound still off.
        child<QComboBox>(dialog, "videoExportResolution")->setCurrentIndex(1);
        QCOMPARE(child<QLabel>(dialog, "videoExportEstimate")->text(), QStringLiteral("ca. 1,3–7,4 MB"));
    }

    void gifRange_data()
    {
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        // The start is limited first, to 0 up to the length minus 1; the end is then kept at least
        // 1 ms after it and within the length. With 1000 ms, 995 to 200 becomes 995 to 996, and
        // 2000 to 3000 becomes 999 to 1000.
        QTest::newRow("negative start") << qint64(-5) << qint64(10) << qint64(0) << qint64(10);
        QTest::newRow("end before start") << qint64(995) << qint64(200) << qint64(995) << qint64(996);
        QTest::newRow("past the end") << qint64(2000) << qint64(3000) << qint64(999) << qint64(1000);
        QTest::newRow("inside") << qint64(250) << qint64(750) << qint64(250) << qint64(750);
    }

    void gifRange()
    {
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        VideoExportDialog dialog(QSize(640, 480), 1000, 30, true);
        dialog.setGifRange(a, b);
        QCOMPARE(dialog.gifOptions().startMs, start);
        QCOMPARE(dialog.gifOptions().endMs, end);
        auto* slider = child<GifRangeSlider>(dialog, "videoGifRange");
        // The slider holds its own copy of the range, so it has to be checked separately from
        // gifOptions().
        QCOMPARE(slider->startMs, start);
        QCOMPARE(slider->endMs, end);
        // The boxes keep the range ordered by their own limits.
        QCOMPARE(child<QDoubleSpinBox>(dialog, "videoGifStart")->maximum(), (end - 1) / 1000.0);
        // The boxes count in seconds, so the 1 ms gap is 0.001. For the range 250 to 750 the start
        // box ends at 0.749 and the end box begins at 0.251.
        QCOMPARE(child<QDoubleSpinBox>(dialog, "videoGifEnd")->minimum(), (start + 1) / 1000.0);
    }

    void gifBoxesMoveTheRange()
    {
        VideoExportDialog dialog(QSize(640, 480), 6000, 30, true);
        // The range begins as the whole 6 seconds. Each box changes one end only, and the second
        // step must not undo the first.
        child<QDoubleSpinBox>(dialog, "videoGifEnd")->setValue(1.5);
        child<QDoubleSpinBox>(dialog, "videoGifStart")->setValue(0.5);
        QCOMPARE(dialog.gifOptions().startMs, 500);
        QCOMPARE(dialog.gifOptions().endMs, 1500);
        QCOMPARE(child<GifRangeSlider>(dialog, "videoGifRange")->startMs, 500);
    }

    void rangeSliderDrag()
    {
        GifRangeSlider slider;
        slider.durationMs = 1000;
        slider.endMs = 500;
        // The slider reports a new range through this callback, and the owner writes it back. Here
        // the test is the owner, so the next mouse event works with the updated handles.
        slider.rangeChanged = [&slider](qint64 start, qint64 end) {
            slider.startMs = start;
            slider.endMs = end;
        };
        // That leaves 200 pixels for 1000 ms, or 5 ms per pixel. The start handle sits at x 10 and
        // the end handle, at 500 ms, at x 110.
        slider.resize(220, 30); // the track runs from x 10 to 210
        // Grab the start handle and drag it past the end: it stops 1 ms short.
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(12, 15));
        QTest::mouseMove(&slider, QPoint(192, 15));
        // Position 192 alone would mean roughly 900 ms, far past the end at 500. The start is held
        // at 499, so the range never becomes empty or reversed.
        QCOMPARE(slider.startMs, 499);
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(192, 15));
        QVERIFY(!slider.dragging);
        // A press far from both handles moves the nearer one to the press.
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(190, 15));
        // The handles now lie at about x 109.8 and 110, so a press at 190 is slightly nearer to
        // the end. It moves there: (190 - 10) × 5 = 900 ms.
        QCOMPARE(slider.endMs, 900);
        QCOMPARE(slider.startMs, 499);
    }

    void storedChoices_data()
    {
        QTest::addColumn<QVariant>("format");
        QTest::addColumn<QVariant>("longEdge");
        QTest::addColumn<QVariant>("fps");
        QTest::addColumn<QVariant>("loop");
        QTest::addColumn<bool>("gif");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("looping");
        // With nothing stored the dialog falls back to MP4, a long edge of 640, 15 frames per
        // second and looping.
        QTest::newRow("none") << QVariant() << QVariant() << QVariant() << QVariant() << false << 640 << 15 << true;
        QTest::newRow("stored") << QVariant("gif") << QVariant(320) << QVariant(10) << QVariant(false) << true
                                << 320 << 10 << false;
        // Each bad value falls back on its own: "abc" gives 640 and a rate of 31 gives 15, while
        // the stored format still counts. "FALSE" is read as false regardless of case.
        QTest::newRow("text edge") << QVariant("gif") << QVariant("abc") << QVariant(31) << QVariant("FALSE")
                                   << true << 640 << 15 << false;
        // 20000 is too large and becomes the default 640 instead of being cut to the limit.
        // Numbers stored as text, such as "12", are accepted.
        QTest::newRow("large edge") << QVariant("mp4") << QVariant(20000) << QVariant("12") << QVariant("0")
                                    << false << 640 << 12 << false;
        // 16384 is still allowed as long edge. An unknown format means MP4. "no" turns looping on,
        // because QVariant reads any text as true except an empty one, "0" and "false".
        QTest::newRow("no is yes") << QVariant("webm") << QVariant(16384) << QVariant(0) << QVariant("no") << false
                                   << 16384 << 15 << true;
    }

    void storedChoices()
    {
        QFETCH(QVariant, format);
        QFETCH(QVariant, longEdge);
        QFETCH(QVariant, fps);
        QFETCH(QVariant, loop);
        QFETCH(bool, gif);
        QFETCH(int, edge);
        QFETCH(int, rate);
        QFETCH(bool, looping);
        QSettings settings;
        // Invalid values are skipped so that their key stays absent and the default applies.
        const auto store = [&settings](const char* key, const QVariant& value) {
            if (value.isValid())
                settings.setValue(QStringLiteral("preferences/videoExport/") + QLatin1String(key), value);
        };
        store("format", format);
        store("gif/longEdge", longEdge);
        store("gif/fps", fps);
        store("gif/loop", loop);
        VideoExportDialog dialog(QSize(1280, 720), 4000, 30, true);
        QCOMPARE(dialog.exportGif(), gif);
        const VideoGifOptions options = dialog.gifOptions();
        QCOMPARE(options.longEdge, edge);
        QCOMPARE(options.fps, rate);
        QCOMPARE(options.loop, looping);
        // isVisibleTo asks whether the widget would show if the dialog did. isVisible() would be
        // false for everything, as the dialog is never opened.
        QCOMPARE(child<QWidget>(dialog, "videoExportResolution")->isVisibleTo(&dialog), !gif);
    }

    void savedOnAccept()
    {
        {
            VideoExportDialog dialog(QSize(1280, 720), 4000, 30, true);
            child<QComboBox>(dialog, "videoExportFormat")->setCurrentIndex(1);
            child<QSpinBox>(dialog, "videoGifLongEdge")->setValue(480);
            child<QSpinBox>(dialog, "videoGifFps")->setValue(12);
            child<QCheckBox>(dialog, "videoGifLoop")->setChecked(false);
            // The long edge applies to the wider side, and the other follows the canvas ratio: 480
            // × 720 / 1280 = 270.
            QCOMPARE(child<QLabel>(dialog, "videoGifSize")->text(), QStringLiteral("480 × 270 px"));
            // Rejecting must leave the settings untouched. Accepting the same dialog afterwards
            // then shows that the write belongs to accept alone.
            dialog.reject();
            QVERIFY(!QSettings().contains(QStringLiteral("preferences/videoExport/format")));
            dialog.accept();
        }
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("preferences/videoExport/format")).toString(), QStringLiteral("gif"));
        QCOMPARE(settings.value(QStringLiteral("preferences/videoExport/gif/longEdge")).toInt(), 480);
        QCOMPARE(settings.value(QStringLiteral("preferences/videoExport/gif/fps")).toInt(), 12);
        QCOMPARE(settings.value(QStringLiteral("preferences/videoExport/gif/loop")).toBool(), false);

        // Without the GIF format on offer nothing is written.
        settings.remove(QStringLiteral("preferences/videoExport"));
        VideoExportDialog mp4Only(QSize(1280, 720), 4000, 30, true);
        // Switching GIF off also protects an earlier choice: an export that could only be MP4 does
        // not overwrite the remembered format.
        mp4Only.setGifEnabled(false);
        mp4Only.accept();
        QVERIFY(!settings.contains(QStringLiteral("preferences/videoExport/format")));
    }

    void gifNeedsALength()
    {
        // The stored format asks for GIF, so a result of MP4 below comes from the dialog
        // overruling it and not from a default.
        QSettings().setValue(QStringLiteral("preferences/videoExport/format"), QStringLiteral("gif"));
        // With a length of 0 there is no range to pick, so the format box is hidden and the stored
        // GIF choice is not applied.
        VideoExportDialog empty(QSize(1280, 720), 0, 30, true);
        QVERIFY(!empty.exportGif());
        QVERIFY(!child<QComboBox>(empty, "videoExportFormat")->isVisibleTo(&empty));
        VideoExportDialog offered(QSize(1280, 720), 1000, 30, true);
        QVERIFY(offered.exportGif());
        // Withdrawing the offer later has to move the selection back to MP4 too, or the hidden box
        // would still say GIF.
        offered.setGifEnabled(false);
        QVERIFY(!offered.exportGif());
        QCOMPARE(child<QComboBox>(offered, "videoExportFormat")->currentData().toString(), QStringLiteral("mp4"));
    }

    void previewStates()
    {
        QTemporaryDir dir;
        const QString gifPath = dir.filePath(QStringLiteral("preview.gif"));
        QFile gifFile(gifPath);
        QVERIFY(gifFile.open(QIODevice::WriteOnly));
        gifFile.write(tinyGif());
        // Closing writes the buffered bytes out, so the dialog can read the complete file by its
        // path.
        gifFile.close();
        const QString brokenPath = dir.filePath(QStringLiteral("broken.gif"));
        QFile broken(brokenPath);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();

        VideoExportDialog dialog(QSize(1280, 720), 4000, 30, true);
        QSignalSpy requested(&dialog, &VideoExportDialog::gifPreviewRequested);
        QSignalSpy cancelled(&dialog, &VideoExportDialog::gifPreviewCancelled);
        auto* button = child<QPushButton>(dialog, "videoGifPreview");
        auto* status = child<QLabel>(dialog, "videoGifPreviewStatus");
        auto* image = child<QLabel>(dialog, "videoGifPreviewImage");
        child<QComboBox>(dialog, "videoExportFormat")->setCurrentIndex(1);
        QVERIFY(!button->isVisibleTo(&dialog));
        // click() also works on a button that is not visible, so this proves that hiding it is not
        // the only thing that holds requests back.
        button->click();
        QVERIFY(requested.isEmpty()); // previews are the caller's to offer
        dialog.setPreviewEnabled(true);
        QVERIFY(button->isVisibleTo(&dialog));
        // A default button is pressed by Return, which would start a preview when the user means
        // to confirm the dialog.
        QVERIFY(!button->isDefault());

        // Requested, then a second press cancels.
        button->click();
        QCOMPARE(requested.size(), 1);
        QCOMPARE(button->text(), QStringLiteral("Vorschau abbrechen"));
        QCOMPARE(status->text(), QStringLiteral("GIF-Vorschau wird erstellt …"));
        button->click();
        QCOMPARE(requested.size(), 1);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(button->text(), QStringLiteral("Vorschau erstellen"));
        // A result that nobody waits for is ignored.
        dialog.showGifPreview(gifPath);
        QVERIFY(!image->isVisibleTo(&dialog));

        // Requested and shown; replaying asks for nothing new.
        button->click();
        QCOMPARE(requested.size(), 2);
        // The request carries the options of that moment. No range was set, so the end is the full
        // 4000 ms.
        QCOMPARE(requested.last().first().value<VideoGifOptions>().endMs, 4000);
        dialog.showGifPreview(gifPath);
        QVERIFY(image->isVisibleTo(&dialog));
        QVERIFY(!status->isVisibleTo(&dialog));
        QCOMPARE(button->text(), QStringLiteral("Vorschau wiedergeben"));
        // With a preview on display the same button plays it again, and the number of requests
        // stays at 2.
        button->click();
        QCOMPARE(requested.size(), 2);

        // Changing the frame rate clears the shown preview.
        child<QSpinBox>(dialog, "videoGifFps")->setValue(9);
        QCOMPARE(cancelled.size(), 2);
        QVERIFY(!image->isVisibleTo(&dialog));
        QCOMPARE(button->text(), QStringLiteral("Vorschau erstellen"));

        // An unreadable result becomes a status text.
        button->click();
        // The file exists but cannot be read as a picture. The dialog gives the preview up,
        // raising cancelled to 3, and leaves the reason in the status label.
        dialog.showGifPreview(brokenPath);
        QCOMPARE(cancelled.size(), 3);
        QVERIFY(status->isVisibleTo(&dialog));
        QCOMPARE(status->text(), QStringLiteral("GIF-Vorschau konnte nicht geöffnet werden."));
        button->click();
        // A failure reported by the caller ends the wait in the same way. The text is shown as it
        // was passed in, and the next error finds no preview to belong to.
        dialog.showGifPreviewError(QStringLiteral("Kaputt."));
        QCOMPARE(status->text(), QStringLiteral("Kaputt."));
        // An error without a preview is dropped.
        dialog.showGifPreviewError(QStringLiteral("Später."));
        QCOMPARE(status->text(), QStringLiteral("Kaputt."));

        // The end of the dialog ends a pending preview.
        button->click();
        // The count is taken right before the end, so the check covers only the signal that
        // reject() adds for the request still running.
        const qsizetype before = cancelled.size();
        dialog.reject();
        QCOMPARE(cancelled.size(), before + 1);
    }
};

GLIMMORA_TEST_MAIN(VideoExportDialogTest)
#include "tst_videoexportdialog.moc"
