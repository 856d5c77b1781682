/*
 * Builds the export dialog, keeps its two panels in step and turns the widgets into export
 * options. The constructor builds both panels, connects the signals and then calls
 * setGifEnabled(), which may switch to the stored format. Changes to the GIF range run through
 * setGifRange(), which writes the slider and both time boxes together. The preview is idle,
 * pending or loaded, as told by previewPending and the movie's file name. requestGifPreview() asks
 * the caller for a file, showGifPreview() or showGifPreviewError() takes the answer, and a change
 * to any GIF setting returns to idle through invalidateGifPreview().
 */
#include "video/editor/videoexportdialog.h"

#include "app/settingsform.h"
#include "app/slider.h"
#include "video/editor/gifrangeslider.h"
#include "app/settingskeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

qint64 secondsToMs(double seconds)
{
    return qint64(std::round(seconds * 1000.0));
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("QFrame { color: palette(mid); }"));
    return line;
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// A stored whole number inside the range, else the fallback.
int storedInt(const QSettings& settings, const QString& key, int minimum, int maximum, int fallback)
{
    bool ok = false;
    // Parsing goes through the string form, so "15.5" is refused instead of being rounded. A value
    // out of range is not clamped either: a stored long edge of 20000 gives the fallback 640, not
    // 16384.
    const int value = settings.value(key).toString().toInt(&ok);
    return ok && value >= minimum && value <= maximum ? value : fallback;
}

} // namespace

VideoExportDialog::VideoExportDialog(QSize canvasSize, qint64 duration, double frameRate, bool withAudio,
                                     QWidget* parent)
    : QDialog(parent)
    , canvas(canvasSize)
    , durationMs(duration)
    , fps(frameRate)
    , hasAudio(withAudio)
{
    setObjectName(QStringLiteral("videoExportDialog"));
    setWindowTitle(tr("Video exportieren"));
    setModal(true);
    setMinimumWidth(340);
    resize(390, 390);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);

    formatRow = new QWidget(this);
    auto* formatForm = new QFormLayout(formatRow);
    formatForm->setContentsMargins(0, 0, 0, 0);
    formatBox = new QComboBox(formatRow);
    formatBox->setObjectName(QStringLiteral("videoExportFormat"));
    formatBox->addItem(tr("MP4-Video"), QStringLiteral("mp4"));
    formatBox->addItem(tr("Animiertes GIF"), QStringLiteral("gif"));
    formatForm->addRow(tr("Format"), formatBox);
    alignSettingsForm(formatForm);
    layout->addWidget(formatRow);

    buildMp4Panel();
    layout->addWidget(mp4Panel);
    buildGifPanel();
    gifPanel->hide();
    layout->addWidget(gifPanel);

    // Must be connected before setGifEnabled() runs below, since selecting the stored format
    // relies on this signal to swap the panels.
    connect(formatBox, &QComboBox::currentIndexChanged, this, [this] { formatChanged(); });
    // Runs for accepting and rejecting alike, so a pending or loaded preview is dropped and the
    // caller hears gifPreviewCancelled() whichever way the dialog ends. The option widgets keep
    // their values.
    connect(this, &QDialog::finished, this, [this] { invalidateGifPreview(); });
    connect(resolutionBox, &QComboBox::currentIndexChanged, this, [this] { refreshEstimate(); });
    connect(qualitySlider, &QSlider::valueChanged, this, [this] { refreshEstimate(); });
    connect(audioBox, &QCheckBox::toggled, this, [this] { refreshEstimate(); });
    connect(this, &QDialog::accepted, this, [this] { saveSettings(); });

    layout->addSpacing(8);
    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("videoExportButtons"));
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(tr("Abbrechen"), buttons);
    cancel->setObjectName(QStringLiteral("videoExportCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* confirm = new QPushButton(tr("Exportieren"), buttons);
    confirm->setObjectName(QStringLiteral("videoExportConfirm"));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    buttonRow->addWidget(cancel);
    buttonRow->addStretch(1);
    buttonRow->addWidget(confirm);
    layout->addWidget(buttons);

    refreshEstimate();
    // gifEnabled is still false here, so this call counts as a first enable and loads the stored
    // format.
    setGifEnabled(true);
}

VideoExportDialog::~VideoExportDialog()
{
    // The movie may still read its file; it goes before the label that shows it.
    if (movie) {
        movie->stop();
        previewImage->clear();
    }
}

void VideoExportDialog::buildMp4Panel()
{
    mp4Panel = new QWidget(this);
    auto* panel = new QVBoxLayout(mp4Panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(14);

    auto* formWidget = new QWidget(mp4Panel);
    auto* form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    resolutionBox = new QComboBox(formWidget);
    resolutionBox->setObjectName(QStringLiteral("videoExportResolution"));
    // QSize(-1, -1) is the marker for the original size. It is stored as the item's data too, so
    // options() hands out the marker and not the resolved size.
    const QSize natural = videoExportSize(canvas, VideoExportOptions{QSize(-1, -1), 3, true});
    QList<QSize> listed{natural};
    resolutionBox->addItem(tr("Original (%1 × %2)").arg(natural.width()).arg(natural.height()), QSize(-1, -1));
    for (const int h : {2160, 1440, 1080, 720, 480}) {
        // Each preset is a 16:9 box, turned upright for portrait canvases: 1080 gives 1920 × 1080
        // or 1080 × 1920. Integer division rounds down, so 480 gives a width of 853.
        const int w16 = h * 16 / 9;
        const QSize box = natural.width() >= natural.height() ? QSize(w16, h) : QSize(h, w16);
        const QSize size = videoExportSize(canvas, VideoExportOptions{box, 3, true});
        // Different boxes can resolve to the same output size; only the first is offered, so the
        // list has no two entries with equal results.
        if (size.width() <= 0 || size.height() <= 0 || listed.contains(size))
            continue;
        listed.append(size);
        // The label shows the resolved size, but the data is the box. refreshEstimate() resolves
        // it against the canvas again through videoExportSize().
        resolutionBox->addItem(tr("%1p (%2 × %3)").arg(h).arg(size.width()).arg(size.height()), box);
    }
    form->addRow(tr("Auflösung"), resolutionBox);
    alignSettingsForm(form);
    panel->addWidget(formWidget);
    panel->addWidget(separator(mp4Panel));

    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel(tr("Qualität"), mp4Panel), 1);
    qualityText = mutedLabel(QString(), mp4Panel);
    qualityText->setObjectName(QStringLiteral("videoExportQualityText"));
    qualityRow->addWidget(qualityText);
    panel->addLayout(qualityRow);
    qualitySlider = new WheelSafeSlider(Qt::Horizontal, mp4Panel);
    qualitySlider->setObjectName(QStringLiteral("videoExportQuality"));
    qualitySlider->setAccessibleName(tr("Qualität"));
    // The five steps index the name and bits-per-pixel tables in refreshEstimate(), so the range
    // and both tables have to change together.
    qualitySlider->setRange(0, 4);
    qualitySlider->setTickInterval(1);
    qualitySlider->setTickPosition(QSlider::TicksBelow);
    qualitySlider->setValue(3);
    panel->addWidget(qualitySlider);
    panel->addWidget(separator(mp4Panel));

    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(new QLabel(tr("Audio"), mp4Panel), 1);
    audioBox = new QCheckBox(mp4Panel);
    audioBox->setObjectName(QStringLiteral("videoExportAudio"));
    audioBox->setAccessibleName(tr("Ton exportieren"));
    audioBox->setToolTip(tr("Ton exportieren"));
    audioBox->setEnabled(hasAudio);
    audioBox->setChecked(hasAudio);
    audioRow->addWidget(audioBox);
    panel->addLayout(audioRow);
    if (!hasAudio) {
        QLabel* hint = mutedLabel(tr("Dieses Video enthält keinen Ton."), mp4Panel);
        hint->setObjectName(QStringLiteral("videoExportAudioHint"));
        hint->setWordWrap(true);
        panel->addWidget(hint);
    }
    panel->addWidget(separator(mp4Panel));

    auto* estimateRow = new QHBoxLayout;
    estimateRow->addWidget(mutedLabel(tr("Geschätzte Dateigröße"), mp4Panel), 1);
    estimateLabel = new QLabel(mp4Panel);
    estimateLabel->setObjectName(QStringLiteral("videoExportEstimate"));
    estimateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    estimateLabel->setToolTip(tr("Ungefähre Bandbreite für H.264. Bildinhalt, Bewegung und Komprimierung "
                                 "beeinflussen die Größe; die tatsächliche Datei kann deutlich abweichen."));
    estimateRow->addWidget(estimateLabel);
    panel->addLayout(estimateRow);
}

// Creates the GIF widgets, fills them from the stored settings and connects them last. The initial
// setGifRange() call reaches invalidateGifPreview(), which uses the movie, the preview labels and
// the button, so all of these must exist before it.
void VideoExportDialog::buildGifPanel()
{
    const QSettings settings;
    gifPanel = new QWidget(this);
    auto* panel = new QVBoxLayout(gifPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(10);

    panel->addWidget(new QLabel(tr("GIF-Ausschnitt"), gifPanel));
    rangeSlider = new GifRangeSlider(gifPanel);
    rangeSlider->setObjectName(QStringLiteral("videoGifRange"));
    rangeSlider->setAccessibleName(tr("GIF-Ausschnitt"));
    // Uses the same floor of 1 ms as setGifRange(), so the slider never works with an empty
    // duration.
    rangeSlider->durationMs = std::max<qint64>(1, durationMs);
    rangeSlider->rangeChanged = [this](qint64 start, qint64 end) { setGifRange(start, end); };
    panel->addWidget(rangeSlider);

    auto* times = new QHBoxLayout;
    const auto timeColumn = [&](const QString& text, const char* name) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* label = new QLabel(text, gifPanel);
        auto* box = new QDoubleSpinBox(gifPanel);
        box->setObjectName(QLatin1String(name));
        // Three decimals are exactly milliseconds, so a time survives the trip into the box and
        // back through secondsToMs().
        box->setDecimals(3);
        box->setSuffix(tr(" s"));
        box->setSingleStep(0.1);
        // Without this, valueChanged would fire on each keystroke, and setGifRange() would clamp
        // and rewrite a half-typed number.
        box->setKeyboardTracking(false);
        label->setBuddy(box);
        column->addWidget(label);
        column->addWidget(box);
        times->addLayout(column, 1);
        return box;
    };
    gifStartBox = timeColumn(tr("Beginn"), "videoGifStart");
    gifEndBox = timeColumn(tr("Ende"), "videoGifEnd");
    panel->addLayout(times);

    auto* formWidget = new QWidget(gifPanel);
    auto* form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    longEdgeBox = new QSpinBox(formWidget);
    longEdgeBox->setObjectName(QStringLiteral("videoGifLongEdge"));
    // The limits are repeated in the storedInt() call below and in the check in refreshGifSize();
    // keep the three alike.
    longEdgeBox->setRange(1, 16384);
    longEdgeBox->setValue(storedInt(settings, QString(keys::gifLongEdge.name), 1, 16384, 640));
    longEdgeBox->setSuffix(tr(" px"));
    longEdgeBox->setSingleStep(64);
    longEdgeBox->setKeyboardTracking(false);
    gifSizeLabel = mutedLabel(QString(), formWidget);
    gifSizeLabel->setObjectName(QStringLiteral("videoGifSize"));
    gifFpsBox = new QSpinBox(formWidget);
    gifFpsBox->setObjectName(QStringLiteral("videoGifFps"));
    gifFpsBox->setRange(1, 30);
    gifFpsBox->setValue(storedInt(settings, QString(keys::gifFps.name), 1, 30, 15));
    gifFpsBox->setKeyboardTracking(false);
    form->addRow(tr("Lange Kante"), longEdgeBox);
    form->addRow(tr("Ausgabegröße"), gifSizeLabel);
    form->addRow(tr("Bilder pro Sekunde"), gifFpsBox);
    alignSettingsForm(form);
    panel->addWidget(formWidget);

    loopBox = new QCheckBox(tr("Endlosschleife"), gifPanel);
    loopBox->setObjectName(QStringLiteral("videoGifLoop"));
    const QString loop = settings.value(keys::gifLoop.name, true).toString().toLower();
    // Looping is the default: a missing key or an unknown text leaves the box checked, and just
    // "false" (in any case) or "0" clears it.
    loopBox->setChecked(loop != QLatin1String("false") && loop != QLatin1String("0"));
    panel->addWidget(loopBox);

    movie = new QMovie(this);
    movie->setFormat("gif");
    movie->setCacheMode(QMovie::CacheNone);
    previewImage = new QLabel(gifPanel);
    previewImage->setObjectName(QStringLiteral("videoGifPreviewImage"));
    previewImage->setAccessibleName(tr("GIF-Vorschau"));
    previewImage->setAlignment(Qt::AlignCenter);
    previewImage->setMinimumHeight(168);
    // The ignored width keeps a preview from widening the dialog. The minimum height matches the
    // 168 pixels that showGifPreview() scales into.
    previewImage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    previewImage->hide();
    panel->addWidget(previewImage);
    previewStatus = new QLabel(gifPanel);
    previewStatus->setObjectName(QStringLiteral("videoGifPreviewStatus"));
    // Messages passed to showGifPreviewError() are shown literally, even if they contain something
    // that looks like markup.
    previewStatus->setTextFormat(Qt::PlainText);
    previewStatus->setWordWrap(true);
    previewStatus->hide();
    panel->addWidget(previewStatus);
    previewButton = new QPushButton(tr("Vorschau erstellen"), gifPanel);
    previewButton->setObjectName(QStringLiteral("videoGifPreview"));
    // Push buttons in a dialog are auto-default, so Enter on this one would otherwise press it;
    // now Enter stays with the export button.
    previewButton->setAutoDefault(false);
    previewButton->setDefault(false);
    previewButton->hide();
    panel->addWidget(previewButton, 0, Qt::AlignLeft);

    setGifRange(0, std::max<qint64>(1, durationMs));
    refreshGifSize();

    connect(gifStartBox, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { setGifRange(secondsToMs(seconds), rangeSlider->endMs); });
    connect(gifEndBox, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { setGifRange(rangeSlider->startMs, secondsToMs(seconds)); });
    connect(longEdgeBox, &QSpinBox::valueChanged, this, [this] {
        refreshGifSize();
        invalidateGifPreview();
    });
    connect(gifFpsBox, &QSpinBox::valueChanged, this, [this] { invalidateGifPreview(); });
    connect(loopBox, &QCheckBox::toggled, this, [this] { invalidateGifPreview(); });
    connect(previewButton, &QPushButton::clicked, this, [this] { requestGifPreview(); });
    connect(movie, &QMovie::error, this, [this] {
        const QString file = movie->fileName();
        // Showing the error resets the movie, which should not happen while the movie is still
        // emitting its own signal, so it waits for the event loop. By then another file may be
        // loaded or the preview dropped; comparing the file name discards such a late error.
        QTimer::singleShot(0, this, [this, file] {
            if (!file.isEmpty() && movie->fileName() == file)
                showGifPreviewError(QString());
        });
    });
}

VideoExportOptions VideoExportDialog::options() const
{
    VideoExportOptions result;
    result.size = resolutionBox->currentData().toSize();
    result.quality = qualitySlider->value();
    result.audio = hasAudio && audioBox->isChecked();
    return result;
}

bool VideoExportDialog::exportGif() const
{
    return gifEnabled && formatBox->currentData().toString() == QLatin1String("gif");
}

// Reads the range from the time boxes, which agree with the slider because setGifRange() writes
// both.
VideoGifOptions VideoExportDialog::gifOptions() const
{
    VideoGifOptions result;
    result.startMs = secondsToMs(gifStartBox->value());
    result.endMs = secondsToMs(gifEndBox->value());
    result.longEdge = longEdgeBox->value();
    result.fps = gifFpsBox->value();
    result.loop = loopBox->isChecked();
    return result;
}

void VideoExportDialog::formatChanged()
{
    const bool gif = exportGif();
    // Leaving GIF cancels a pending preview and stops a loaded one, so nothing keeps playing in
    // the hidden panel.
    if (!gif)
        invalidateGifPreview();
    mp4Panel->setVisible(!gif);
    gifPanel->setVisible(gif);
    // The layout has to take in the changed visibility first, or adjustSize() would work from the
    // size hint of the previous panel.
    layout()->activate();
    adjustSize();
}

// Offers or withdraws the GIF format; a clip without a positive duration is never offered it.
// Withdrawing hides the format row and selects MP4, which also drops any preview through
// formatChanged().
void VideoExportDialog::setGifEnabled(bool enable)
{
    const bool offered = enable && durationMs > 0;
    const bool wasOffered = gifEnabled;
    // Set before the index changes below, because formatChanged() runs at once and asks
    // exportGif(), which reads this flag.
    gifEnabled = offered;
    formatRow->setVisible(offered);
    if (!offered) {
        formatBox->setCurrentIndex(0);
        return;
    }
    // Enabling again must not replace the user's current choice with the stored one.
    if (wasOffered)
        return;
    const QString stored = QSettings().value(keys::videoExportFormat.name).toString();
    // findData() gives -1 for a missing or unknown format, which becomes index 0, MP4.
    formatBox->setCurrentIndex(std::max(0, formatBox->findData(stored)));
}

void VideoExportDialog::setPreviewEnabled(bool enable)
{
    previewEnabled = enable;
    previewButton->setVisible(enable);
}

// Single entry point for the GIF range, used by the slider, both time boxes and the caller. It
// forces 0 <= start < end <= duration with at least 1 ms between the ends. With a duration of
// 5000, the input (6000, 2000) becomes start 4999 and end 5000. A preview is dropped even when the
// resulting range is unchanged.
void VideoExportDialog::setGifRange(qint64 a, qint64 b)
{
    const qint64 d = std::max<qint64>(1, durationMs);
    const qint64 start = a < 0 ? 0 : std::min(a, d - 1);
    // The start is at most d - 1, so start + 1 never exceeds d and the bounds given to std::clamp
    // stay in order.
    const qint64 end = std::clamp(b, start + 1, d);
    {
        // Changing a range or value emits valueChanged, which would call this method again with
        // one end updated and the other still old.
        const QSignalBlocker blockStart(gifStartBox);
        const QSignalBlocker blockEnd(gifEndBox);
        // The ranges come before the values, since setValue() clamps to the range in force. Each
        // box is limited by the other end, so stepping one cannot cross it.
        gifStartBox->setRange(0, double(end - 1) / 1000.0);
        gifEndBox->setRange(double(start + 1) / 1000.0, double(d) / 1000.0);
        gifStartBox->setValue(double(start) / 1000.0);
        gifEndBox->setValue(double(end) / 1000.0);
    }
    rangeSlider->startMs = start;
    rangeSlider->endMs = end;
    rangeSlider->update();
    invalidateGifPreview();
}

// Shows a low and a high file size computed from pixels, frame rate, quality, sound and duration.
// For 1920 × 1080 at 30 fps, quality 3, with sound and 60 s, picture is 6,531,840 bits per second.
// The high end is (2 * 6,531,840 + 192,000) * 60 * 0.125 * 1.02, about 101.4 million bytes, and
// the low end about 19.0 million, shown as 19–101 MB.
void VideoExportDialog::refreshEstimate()
{
    static const char* const names[] = {QT_TR_NOOP("Niedrig"), QT_TR_NOOP("Mittel"), QT_TR_NOOP("Gut"),
                                        QT_TR_NOOP("Hoch"), QT_TR_NOOP("Sehr hoch")};
    const int quality = std::clamp(qualitySlider->value(), 0, 4);
    qualityText->setText(tr(names[quality]));

    const VideoExportOptions o = options();
    const QSize size = videoExportSize(canvas, o);
    const QString unavailable = tr("Nicht verfügbar");
    // Durations above 24 hours are refused too. The finite check is needed for NaN, which would
    // pass both frame rate comparisons.
    if (size.width() <= 0 || size.height() <= 0 || durationMs < 1 || durationMs > 86400000 || !std::isfinite(fps)
        || fps < 1 || fps > 240) {
        estimateLabel->setText(unavailable);
        return;
    }
    static const double bitsPerPixel[] = {0.025, 0.045, 0.07, 0.105, 0.16};
    const double picture = double(size.width()) * size.height() * fps * bitsPerPixel[quality];
    const double sound = hasAudio && o.audio ? 192000.0 : 0.0;
    const double seconds = double(durationMs) / 1000.0;
    const double high = std::round((2 * picture + sound) * seconds * 0.125 * 1.02);
    const double low = std::round((0.35 * picture + sound) * seconds * 0.125 * 1.02);
    // A tiny, very short clip without sound can round down to zero bytes, which is shown as
    // unavailable.
    if (high <= 0) {
        estimateLabel->setText(unavailable);
        return;
    }
    const QLocale language = locale();
    const auto megabytes = [&language](double bytes) {
        // One decimal below 10 MB, none from there on; a megabyte is a million bytes here.
        return language.toString(bytes / 1000000.0, 'f', bytes < 10000000.0 ? 1 : 0);
    };
    estimateLabel->setText(tr("ca. %1–%2 MB").arg(megabytes(low), megabytes(high)));
}

void VideoExportDialog::refreshGifSize()
{
    double w = canvas.width();
    double h = canvas.height();
    const int edge = longEdgeBox->value();
    if (w <= 0 || h <= 0 || edge < 1 || edge > 16384) {
        gifSizeLabel->setText(tr("Nicht verfügbar"));
        return;
    }
    const double longest = std::max(w, h);
    // The canvas is scaled down but never up. Adding 0.5 makes the cast below round to nearest,
    // and the floor of 1 keeps thin canvases visible: 1920 × 1080 with edge 640 gives 640 × 360,
    // while 4000 × 1 gives 640 × 1.
    if (edge < longest) {
        const double scaledW = std::max(1.0, w * edge / longest + 0.5);
        const double scaledH = std::max(1.0, h * edge / longest + 0.5);
        w = scaledW;
        h = scaledH;
    }
    gifSizeLabel->setText(tr("%1 × %2 px").arg(qint64(w)).arg(qint64(h)));
}

// One button with three meanings: it cancels a pending preview, replays a loaded one or requests a
// new one.
void VideoExportDialog::requestGifPreview()
{
    if (!previewEnabled || !exportGif())
        return;
    if (previewPending) {
        invalidateGifPreview();
        return;
    }
    if (!movie->fileName().isEmpty()) {
        // start() does nothing on a running movie, so stopping first is what makes it replay from
        // the beginning.
        movie->stop();
        movie->start();
        return;
    }
    // Set before the signal is emitted, so that a receiver answering directly with
    // showGifPreview() is not turned away as unrequested.
    previewPending = true;
    previewButton->setText(tr("Vorschau abbrechen"));
    previewStatus->setText(tr("GIF-Vorschau wird erstellt …"));
    previewStatus->show();
    Q_EMIT gifPreviewRequested(gifOptions());
}

void VideoExportDialog::showGifPreview(const QString& path)
{
    // A result that arrives after cancelling, or after switching to MP4, is ignored.
    if (!previewPending || !exportGif())
        return;
    const QSize size = QImageReader(path, "gif").size();
    if (!size.isValid() || size.isEmpty()) {
        // previewPending must still be true here, because showGifPreviewError() returns early when
        // there is neither a pending nor a loaded preview.
        showGifPreviewError(QString());
        return;
    }
    previewPending = false;
    previewStatus->hide();
    previewButton->setText(tr("Vorschau wiedergeben"));
    movie->setFileName(path);
    QSize scaled = size.scaled(QSize(310, 168), Qt::KeepAspectRatio);
    // Limits the fitted size to the GIF's own size and to at least one pixel. A 480 × 270 file
    // shows at 298 × 168, a 100 × 50 file stays 100 × 50 instead of growing to 310 × 155, and 1000
    // × 2 gets height 1 instead of 0.
    scaled = QSize(std::clamp(scaled.width(), 1, size.width()), std::clamp(scaled.height(), 1, size.height()));
    movie->setScaledSize(scaled);
    previewImage->setMovie(movie);
    previewImage->show();
    movie->start();
    layout()->activate();
    adjustSize();
}

void VideoExportDialog::invalidateGifPreview()
{
    // Has to be worked out first, since the lines below clear both things it depends on.
    const bool hadPreview = previewPending || !movie->fileName().isEmpty();
    previewPending = false;
    movie->stop();
    previewImage->clear();
    previewImage->hide();
    movie->setFileName(QString());
    previewButton->setText(tr("Vorschau erstellen"));
    previewStatus->clear();
    previewStatus->hide();
    // Emitted last, when the state is idle again, so a handler may call back into the dialog.
    // Repeated calls while idle emit nothing.
    if (hadPreview)
        Q_EMIT gifPreviewCancelled();
}

void VideoExportDialog::showGifPreviewError(const QString& message)
{
    if (!previewPending && movie->fileName().isEmpty())
        return;
    // Comes before the text is set, because it clears and hides the status label. It also emits
    // gifPreviewCancelled(), so the caller gets that signal for failures as well.
    invalidateGifPreview();
    previewStatus->setText(message.isEmpty() ? tr("GIF-Vorschau konnte nicht geöffnet werden.") : message);
    previewStatus->show();
}

void VideoExportDialog::saveSettings()
{
    // With GIF withdrawn, MP4 was not a choice, so the stored format is left as it is.
    if (!gifEnabled)
        return;
    QSettings settings;
    settings.setValue(keys::videoExportFormat.name, formatBox->currentData().toString());
    // GIF values are stored just for a GIF export, so edits made before switching to MP4 are not
    // kept. The range is not stored at all.
    if (!exportGif())
        return;
    const VideoGifOptions gif = gifOptions();
    settings.setValue(QString(keys::gifLongEdge.name), gif.longEdge);
    settings.setValue(QString(keys::gifFps.name), gif.fps);
    settings.setValue(keys::gifLoop.name, gif.loop);
}

} // namespace glimmora

#include "moc_videoexportdialog.cpp"
