// The Webcam page of the video tools panel and the webcam picture dragged
// on the preview canvas.

#include "video/editor/videotoolspanel.h"

#include "app/colorswatch.h"
#include "app/slider.h"
#include "video/editor/videotoolspanel_p.h"
#include "video/videopresentation.h"
#include "video/videotimeline.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace webcamedit {

namespace {

// Builds the Webcam page and turns its controls, and drags of the webcam picture on the canvas,
// into edits of the presentation's webcam style. Edits from the controls pass through
// changeWebcam, which works on a copy and either keeps it in `pending` as a live preview or
// commits it. Canvas drags run from beginWebcamDrag through previewWebcamRect to a finished step
// or cancelWebcamPreview. refreshWebcam then writes the style back to the widgets with
// `synchronizing` set, so that their handlers don't take the refresh for user input. Bounds are
// fractions of a reference picture, not pixels.
bool sized(QSize size)
{
    // A default QSize is -1 by -1, so a negative side means the size is unknown. Zero passes, so
    // callers that divide by a side test it for zero themselves.
    return size.width() >= 0 && size.height() >= 0;
}

// Puts a rectangle of `size` around the old centre, inside the unit square.
void recentre(QRectF& bounds, QSizeF size)
{
    const QPointF centre = bounds.center();
    // A centre at 0.9 with a width of 0.4 would start at 0.7 and end at 1.1, so x is held at 0.6.
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // doesn't allow; a size above 1 therefore starts at 0.
    const double x = std::clamp(centre.x() - size.width() / 2, 0.0, std::max(0.0, 1 - size.width()));
    const double y = std::clamp(centre.y() - size.height() / 2, 0.0, std::max(0.0, 1 - size.height()));
    bounds = QRectF(QPointF(x, y), size);
}

} // namespace

void reshape(VideoWebcamStyle& style, VideoWebcamShape shape, QSize reference, QSize camera)
{
    // The shape is stored even if the sizes are unknown; only the bounds stay as they were.
    style.shape = shape;
    if (!sized(camera) || !sized(reference) || reference.height() == 0 || camera.width() == 0)
        return;
    // Height over width in fractions of the reference. On 1920 x 1080 a square has 1.7778, so a
    // width of 0.2 gets a height of 0.3556, both 384 pixels. A 1280 x 720 camera as a rectangle
    // has 1.7778 * 0.5625 = 1, which gives 384 x 216 pixels.
    const double aspect = double(reference.width()) / reference.height()
        * (shape == VideoWebcamShape::Rectangle ? double(camera.height()) / camera.width() : 1.0);
    // Written as a negation so that NaN is caught too. A zero aspect, from a zero reference width
    // or camera height, would break the division below.
    if (!(aspect > 0) || !std::isfinite(aspect))
        return;
    // Keeps the width unless the height would pass 1. With an aspect of 1.7778 the width ends at
    // 0.5625.
    const double width = std::min(1 / aspect, style.bounds.width());
    recentre(style.bounds, QSizeF(width, aspect * width));
}

void resize(VideoWebcamStyle& style, int percent)
{
    // Without a width there is no ratio to keep.
    if (style.bounds.width() <= 0)
        return;
    const double ratio = style.bounds.height() / style.bounds.width();
    // The limit stops the height at 1: bounds of 0.2 x 0.3556 set to 80 percent become 0.5625 x 1.
    // A ratio of zero has no such limit and would divide by zero.
    const double width = ratio > 0 ? std::min(1 / ratio, percent / 100.0) : percent / 100.0;
    recentre(style.bounds, QSizeF(width, ratio * width));
}

void resetPlacement(VideoWebcamStyle& style, QSize canvas, QSize camera)
{
    // 1 marks the bounds as fractions of the canvas; with another value the shape handler measures
    // them against the media size. It must change together with the bounds.
    style.boundsSpace = 1;
    // Takes only the bounds from the default style, so shape, border and visibility survive the
    // reset.
    style.bounds = defaultVideoWebcamStyle(canvas, camera).bounds;
    if (style.shape != VideoWebcamShape::Rectangle && sized(canvas) && canvas.height() > 0) {
        const double r = double(canvas.width()) / canvas.height();
        // Squares and circles are fitted into 0.96 of the canvas height with their bottom edge at
        // 0.98, so the top never rises above 0.02. On 1920 x 1080 a width of 0.25 gives a height
        // of 0.4444 and a top at 0.5356.
        const double width = std::min(0.96 / r, style.bounds.width());
        const double height = r * width;
        style.bounds = QRectF(style.bounds.x(), 0.98 - height, width, height);
    }
    style.crop = QRectF(0, 0, 1, 1);
}

} // namespace webcamedit

void VideoToolsPanel::buildWebcamPage()
{
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("videoWebcamSettings"));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(tr("Webcam"), page);
    title->setProperty("role", QStringLiteral("propertyHeading"));
    layout->addWidget(title);
    webcamHelpLabel = new QLabel(page);
    webcamHelpLabel->setObjectName(QStringLiteral("videoWebcamHelp"));
    webcamHelpLabel->setTextFormat(Qt::PlainText);
    webcamHelpLabel->setWordWrap(true);
    layout->addWidget(webcamHelpLabel);

    // Holds the controls but not the help label, so refreshWebcam can disable them together while
    // the explanation stays readable.
    webcamControls = new QWidget(page);
    auto* controls = new QVBoxLayout(webcamControls);
    controls->setContentsMargins(0, 0, 0, 0);
    webcamVisibleBox = new QCheckBox(tr("Webcam anzeigen"), webcamControls);
    webcamVisibleBox->setObjectName(QStringLiteral("videoWebcamVisible"));
    controls->addWidget(webcamVisibleBox);
    controls->addWidget(new QLabel(tr("Ausschnitt"), webcamControls));
    webcamShapeBox = new QComboBox(webcamControls);
    webcamShapeBox->setObjectName(QStringLiteral("videoWebcamShape"));
    // The item data are the numeric values of VideoWebcamShape: the change handler casts them back
    // and refreshWebcam looks them up, so they must match the enum whatever the order of the
    // entries.
    webcamShapeBox->addItem(tr("Rechteck"), 0);
    webcamShapeBox->addItem(tr("Quadrat"), 1);
    webcamShapeBox->addItem(tr("Kreis"), 2);
    controls->addWidget(webcamShapeBox);

    auto* borderRow = new QHBoxLayout;
    auto* borderLabel = new QLabel(tr("Außenrahmen"), webcamControls);
    borderRow->addWidget(borderLabel, 1);
    borderColorButton = new QPushButton(tr("Farbe …"), webcamControls);
    borderColorButton->setObjectName(QStringLiteral("videoWebcamBorderColor"));
    borderColorButton->setAccessibleName(tr("Farbe des Webcamrahmens"));
    borderColorButton->setToolTip(tr("Farbe des Webcamrahmens"));
    borderColorButton->setIconSize(QSize(14, 14));
    borderRow->addWidget(borderColorButton);
    borderWidthBox = new QSpinBox(webcamControls);
    borderWidthBox->setObjectName(QStringLiteral("videoWebcamBorderWidth"));
    borderWidthBox->setAccessibleName(tr("Breite des Webcamrahmens"));
    borderWidthBox->setToolTip(tr("Breite des Außenrahmens in Videopixeln. 0 schaltet den Rahmen aus."));
    borderWidthBox->setRange(0, 64);
    borderWidthBox->setSuffix(tr(" px"));
    borderWidthBox->setSpecialValueText(tr("Aus"));
    // Reports a typed width once it is complete; otherwise typing 12 would commit 1 and then 12.
    borderWidthBox->setKeyboardTracking(false);
    borderLabel->setBuddy(borderWidthBox);
    borderRow->addWidget(borderWidthBox);
    controls->addLayout(borderRow);

    webcamFullscreenBox = new QCheckBox(tr("Webcam im Vollbild"), webcamControls);
    webcamFullscreenBox->setObjectName(QStringLiteral("videoWebcamFullscreen"));
    webcamFullscreenBox->setToolTip(tr("Die Webcam füllt das Videobild. Beim Ausschalten werden Position, Größe und "
                                       "Ausschnitt wiederhergestellt."));
    controls->addWidget(webcamFullscreenBox);
    addPercentRow(controls, webcamControls, tr("Größe"), QStringLiteral("videoWebcamSize"), &webcamSizeSlider,
                  &webcamSizeBox, 5, 100);

    auto* reset = new QPushButton(tr("Position zurücksetzen"), webcamControls);
    reset->setObjectName(QStringLiteral("videoWebcamReset"));
    controls->addWidget(reset);
    // Connected here because no member keeps this button. The sizes are read at the click, not
    // when the page is built.
    connect(reset, &QPushButton::clicked, this, [this] {
        changeWebcam([this](VideoWebcamStyle& style) { webcamedit::resetPlacement(style, canvasSize, webcamSizeValue); },
                     false);
    });

    auto* centring = new QHBoxLayout;
    for (const bool horizontal : {true, false}) {
        auto* button = new QToolButton(webcamControls);
        button->setObjectName(horizontal ? QStringLiteral("videoWebcamCenterHorizontal")
                                         : QStringLiteral("videoWebcamCenterVertical"));
        button->setText(horizontal ? QStringLiteral("↔") : QStringLiteral("↕"));
        const QString tip = horizontal ? tr("Horizontal zentrieren") : tr("Vertikal zentrieren");
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        // The page doesn't move the webcam itself here; it passes the direction on through the
        // signal.
        connect(button, &QToolButton::clicked, this, [this, horizontal] { Q_EMIT webcamCenterRequested(horizontal); });
        centring->addWidget(button);
    }
    centring->addStretch(1);
    controls->addLayout(centring);

    layout->addWidget(webcamControls);
    layout->addStretch(1);
    pages->addWidget(page);
}

void VideoToolsPanel::connectWebcamPage()
{
    connect(webcamVisibleBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!synchronizing)
            changeWebcam([on](VideoWebcamStyle& style) { style.visible = on; }, false);
    });
    connect(borderWidthBox, &QSpinBox::valueChanged, this, [this](int width) {
        if (synchronizing)
            return;
        // A change that arrives while editing is locked is undone in the box by showing the stored
        // width again.
        if (inputLockedFlag || !borderWidthBox->isEnabled()) {
            refreshWebcam();
            return;
        }
        changeWebcam([width](VideoWebcamStyle& style) { style.borderWidth = width; }, false);
    });
    connect(borderColorButton, &QPushButton::clicked, this, [this] {
        if (!inputLockedFlag && borderColorButton->isEnabled())
            openBorderColorDialog();
    });
    connect(webcamFullscreenBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!synchronizing)
            changeWebcam([on](VideoWebcamStyle& style) { style.fullscreen = on; }, false);
    });
    connect(webcamShapeBox, &QComboBox::currentIndexChanged, this, [this] {
        if (synchronizing)
            return;
        const auto shape = VideoWebcamShape(webcamShapeBox->currentData().toInt());
        changeWebcam([this, shape](VideoWebcamStyle& style) {
            // The aspect must be worked out against the same picture the bounds are relative to,
            // or a square would come out distorted.
            webcamedit::reshape(style, shape, style.boundsSpace == 1 ? canvasSize : mediaSizeValue, webcamSizeValue);
        }, false);
    });
    connect(webcamSizeSlider, &QSlider::sliderPressed, this, [this] {
        // Ends an earlier gesture before this slider claims the new one and a fresh copy of the
        // stored presentation.
        finishGesture();
        activeSlider = webcamSizeSlider;
        pending = timeline.presentation;
    });
    connect(webcamSizeSlider, &QSlider::valueChanged, this, [this](int value) {
        // A slider still held down after its gesture has ended must not start changing the style
        // again.
        if (synchronizing || !webcamSizeSlider->isEnabled()
            || (webcamSizeSlider->isSliderDown() && activeSlider != webcamSizeSlider))
            return;
        // Live only while the handle is held; steps by key or wheel commit at once.
        changeWebcam([value](VideoWebcamStyle& style) { webcamedit::resize(style, value); },
                     webcamSizeSlider->isSliderDown());
    });
    connect(webcamSizeSlider, &QSlider::sliderReleased, this, [this] {
        if (activeSlider == webcamSizeSlider)
            finishGesture();
    });
    connect(webcamSizeBox, &QSpinBox::valueChanged, this, [this](int value) {
        if (synchronizing || !webcamSizeBox->isEnabled())
            return;
        changeWebcam([value](VideoWebcamStyle& style) { webcamedit::resize(style, value); }, false);
    });
}

// Applies `edit` to a copy, so the stored presentation changes only through commit. Without a
// webcam, or with the panel disabled, the edit isn't run.
void VideoToolsPanel::changeWebcam(const std::function<void(VideoWebcamStyle&)>& edit, bool live)
{
    if (webcamSizeValue.width() < 0 || webcamSizeValue.height() < 0 || !isEnabled())
        return;
    // Must come before the copy is taken, so that the edit doesn't build on a preview that is
    // still open.
    if (!live)
        finishGesture();
    VideoPresentation copy = currentPresentation();
    edit(copy.webcam);
    if (live) {
        pending = std::move(copy);
        Q_EMIT previewChanged();
    } else {
        commit(std::move(copy), tr("Webcam bearbeiten"));
    }
    // Brings the slider, the spin box and the enabled states in line with the new style.
    refreshWebcam();
}

void VideoToolsPanel::refreshWebcam()
{
    // Restored at the end instead of cleared, so a caller that is itself synchronizing stays
    // protected.
    const bool wasSynchronizing = synchronizing;
    synchronizing = true;
    const VideoWebcamStyle& style = currentPresentation().webcam;
    const bool hasWebcam = webcamSizeValue.width() >= 0 && webcamSizeValue.height() >= 0;
    webcamHelpLabel->setText(hasWebcam
        ? tr("Webcam über das Video und den Hintergrund verschieben oder an den Ecken vergrößern. Ein Ausschnitt "
             "schneidet die Kamera mittig zu.")
        : tr("Dieses Video enthält keine getrennte Webcamspur. Eine bereits eingebrannte Webcam lässt sich nicht "
             "nachträglich verschieben."));
    webcamControls->setEnabled(hasWebcam);
    webcamVisibleBox->setChecked(style.visible);
    webcamFullscreenBox->setChecked(style.fullscreen);
    webcamFullscreenBox->setEnabled(hasWebcam && style.visible);
    webcamShapeBox->setCurrentIndex(webcamShapeBox->findData(int(style.shape)));
    // Shape and size have no use in fullscreen and are locked there, while the border stays
    // editable as long as the webcam is visible.
    webcamShapeBox->setEnabled(hasWebcam && style.visible && !style.fullscreen);
    borderWidthBox->setValue(style.borderWidth);
    setColorSwatchIcon(borderColorButton, style.borderColor);
    borderWidthBox->setEnabled(hasWebcam && style.visible);
    borderColorButton->setEnabled(hasWebcam && style.visible);
    // Rounded for display only: a width of 0.5625 shows as 56, and the exact value stays stored
    // because the handlers ignore this update.
    const int percent = int(std::round(style.bounds.width() * 100));
    webcamSizeSlider->setValue(percent);
    webcamSizeBox->setValue(percent);
    webcamSizeSlider->setEnabled(hasWebcam && style.visible && !style.fullscreen);
    webcamSizeBox->setEnabled(hasWebcam && style.visible && !style.fullscreen);
    synchronizing = wasSynchronizing;
}

void VideoToolsPanel::beginWebcamDrag()
{
    finishGesture();
    // previewWebcamRect ignores its calls until this flag is set, so a drag has to start here.
    webcamDragActive = webcamSizeValue.width() >= 0 && webcamSizeValue.height() >= 0 && isEnabled();
}

// Takes the rectangle in canvas pixels and stores it as fractions of the canvas.
void VideoToolsPanel::previewWebcamRect(const QRectF& rect, bool finished)
{
    if (!webcamDragActive || webcamSizeValue.width() < 0 || webcamSizeValue.height() < 0 || canvasSize.width() < 0
        || canvasSize.height() < 0 || canvasSize.isEmpty())
        return;
    const QRectF n(rect.x() / canvasSize.width(), rect.y() / canvasSize.height(), rect.width() / canvasSize.width(),
                   rect.height() / canvasSize.height());
    // Leaves a millionth on each side for rounding in the divisions, so a rectangle touching the
    // canvas edge isn't refused. Anything further out is dropped whole and the last preview stays.
    const QRectF tolerance(-0.000001, -0.000001, 1.000002, 1.000002);
    if (!tolerance.contains(n) || n.width() <= 0 || n.height() <= 0)
        return;
    VideoPresentation copy = currentPresentation();
    // Trims the rounding excess the tolerance let through, so stored bounds stay within 0 to 1.
    copy.webcam.bounds = n.intersected(QRectF(0, 0, 1, 1));
    copy.webcam.boundsSpace = 1;
    pending = std::move(copy);
    // The last step leaves its result in `pending` for finishGesture; earlier steps only announce
    // a preview.
    if (finished)
        finishGesture();
    else
        Q_EMIT previewChanged();
    refreshWebcam();
}

void VideoToolsPanel::cancelWebcamPreview()
{
    if (!webcamDragActive)
        return;
    webcamDragActive = false;
    // Dropped before the refresh and the signal, so both find the state without the preview.
    pending.reset();
    refreshWebcam();
    Q_EMIT previewChanged();
}

void VideoToolsPanel::openBorderColorDialog()
{
    finishGesture();
    auto* dialog = new QColorDialog(timeline.presentation.webcam.borderColor, this);
    dialog->setObjectName(QStringLiteral("videoWebcamBorderDialog"));
    dialog->setWindowTitle(borderColorButton->accessibleName());
    // open() returns at once, so the dialog must outlive this method and delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& colour) {
        // Checked again because the lock or the webcam state may have changed while the dialog was
        // open.
        if (inputLockedFlag || !borderColorButton->isEnabled() || !colour.isValid())
            return;
        changeWebcam([colour](VideoWebcamStyle& style) { style.borderColor = colour; }, false);
    });
    dialog->open();
}

} // namespace glimmora
