// The Cursor and Background pages of the video tools panel, and the
// percentage rows shared with the Zoom and Webcam pages.

#include "video/editor/videotoolspanel.h"

#include "app/colorswatch.h"
#include "app/slider.h"
#include "app/transienterrorlabel.h"
#include "canvas/backgroundpanel.h"
#include "video/editor/videotoolspanel_p.h"
#include "video/videopresentation.h"
#include "video/videotimeline.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace glimmora {

namespace {

// Builds the Cursor and Background pages, fills them from the project and turns their controls
// into edits. A discrete edit returns early while the panel is synchronizing or locked, finishes
// the running gesture, copies the project's presentation, changes one value and commits it with
// its undo text. The percentage rows pair a slider with a spin box and go through changeScale,
// which only previews while the slider is held. The background panel edits a Document of its own:
// its changes are copied into the project, and the project's background is written back by
// resetting that document, with flags that keep the two directions from triggering each other.
int percentOf(double value)
{
    return int(std::round(value * 100));
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("propertyHeading"));
    return label;
}

// Whether any visible sample carries a recorded cursor picture, and whether
// any visible sample lacks one.
void recordedImages(const VideoCursorTrack& track, bool* some, bool* missing)
{
    *some = false;
    *missing = false;
    // Both flags can end up true, when some visible samples have a picture and others do not. Both
    // stay false when no sample is visible.
    for (const VideoCursorSample& sample : track.samples) {
        if (!sample.visible)
            continue;
        (sample.image.isNull() ? *missing : *some) = true;
    }
}

} // namespace

// The colours used while the user has set none. Style 2, the filled dot, gets an amber fill with a
// half-transparent black edge (alpha 127 of 255). The other styles get an amber outline around a
// fully transparent fill, which openColorDialog has to treat specially.
VideoEffectColors defaultClickColors(int clickStyle)
{
    const QColor amber(QStringLiteral("#FFBD4A"));
    if (clickStyle == 2)
        return VideoEffectColors{amber, QColor(0, 0, 0, 127)};
    return VideoEffectColors{QColor(Qt::transparent), amber};
}

// Adds a label with a spin box and a slider below it, and hands both controls back through the
// pointers. The two share one range, so a value passed from one to the other is not clipped.
void VideoToolsPanel::addPercentRow(QVBoxLayout* layout, QWidget* parent, const QString& text,
                                    const QString& name, WheelSafeSlider** slider, QSpinBox** spinBox, int minimum,
                                    int maximum)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(text, parent), 1);
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSuffix(tr(" %"));
    // Reports a typed number only once it is complete. With tracking on, typing 500 into a range
    // of 50 to 500 would report 50 and then 500, and each would be committed as its own undo step.
    box->setKeyboardTracking(false);
    box->setObjectName(name + QStringLiteral("Value"));
    box->setAccessibleName(text);
    box->setMaximumWidth(90);
    row->addWidget(box);
    layout->addLayout(row);
    auto* bar = new WheelSafeSlider(Qt::Horizontal, parent);
    bar->setRange(minimum, maximum);
    bar->setObjectName(name);
    bar->setAccessibleName(text);
    bar->setToolTip(text);
    layout->addWidget(bar);
    *slider = bar;
    *spinBox = box;
}

void VideoToolsPanel::connectPercentControls(WheelSafeSlider* slider, QSpinBox* spinBox, ScaleTarget target)
{
    // Pressing starts the gesture: an earlier one is committed, this slider becomes its owner, and
    // `pending` starts as a copy of the project.
    connect(slider, &QSlider::sliderPressed, this, [this, slider] {
        if (inputLockedFlag || !slider->isEnabled())
            return;
        finishGesture();
        activeSlider = slider;
        pending = timeline.presentation;
    });
    connect(slider, &QSlider::valueChanged, this, [this, slider, spinBox, target](int value) {
        // A slider that is held but is not `activeSlider` has lost its gesture, for example to a
        // reload by synchronize(true). Its further movement is ignored until it is pressed again.
        if (synchronizing || inputLockedFlag || !slider->isEnabled()
            || (slider->isSliderDown() && slider != activeSlider))
            return;
        {
            // Unblocked, the spin box would report the value too, and its handler calls
            // changeScale with live false, which would commit in the middle of the drag.
            const QSignalBlocker blocker(spinBox);
            spinBox->setValue(value);
        }
        // Keyboard steps change the value without the slider being down, so they are committed at
        // once.
        changeScale(target, value, slider->isSliderDown());
    });
    connect(slider, &QSlider::sliderReleased, this, [this] { finishGesture(); });
    connect(spinBox, &QSpinBox::valueChanged, this, [this, spinBox, target](int value) {
        if (synchronizing || inputLockedFlag || !spinBox->isEnabled())
            return;
        // The slider is not moved here. On the Cursor page it follows when the commit comes back
        // through synchronize and reloadCursorPage.
        changeScale(target, value, false);
    });
}

// Applies a percentage to the target, so 150 becomes a factor of 1.5. A live call builds on
// `pending` and replaces it, leaving the commit to the slider's release. Any other call commits
// the running gesture first, so that its copy starts from the up-to-date project.
void VideoToolsPanel::changeScale(ScaleTarget target, int value, bool live)
{
    if (!live)
        finishGesture();
    VideoPresentation copy = currentPresentation();
    const double x = value / 100.0;
    switch (target) {
    case CursorSize: copy.cursorScale = x; break;
    case ClickSize: copy.cursorEffects.clickScale = x; break;
    case ZoomLevel:
        // The level goes to the selected zoom; zooms with another id keep their scale.
        for (VideoZoom& zoom : copy.zooms) {
            if (zoom.id == selectedZoomId)
                zoom.scale = x;
        }
        break;
    }
    if (live) {
        pending = std::move(copy);
        Q_EMIT previewChanged();
        refreshZoom();
        return;
    }
    commit(std::move(copy), tr("Videodarstellung bearbeiten"));
}

void VideoToolsPanel::addColorButtons(QVBoxLayout* layout, QWidget* parent, bool click,
                                      std::array<QToolButton*, 2>& buttons)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const QString prefix = click ? QStringLiteral("videoClick") : QStringLiteral("videoCursor");
    // Index 0 is the fill and 1 the outline, here and in openColorDialog, applyEffectColor and
    // reloadCursorPage. The object names are put together from prefix and part, such as
    // "videoClickFillColor", with "Reset" added for the menu entry.
    for (int which = 0; which < 2; ++which) {
        auto* button = new QToolButton(parent);
        button->setText(which == 0 ? tr("Füllfarbe") : tr("Randfarbe"));
        button->setObjectName(prefix + (which == 0 ? QStringLiteral("FillColor") : QStringLiteral("OutlineColor")));
        QString name;
        QString tip;
        if (click) {
            name = which == 0 ? tr("Füllfarbe des Mausklicks") : tr("Randfarbe des Mausklicks");
            tip = which == 0 ? tr("Farbe innerhalb des Rings oder Punkts.") : tr("Farbe des Rings oder des Punktrands.");
        } else {
            name = which == 0 ? tr("Füllfarbe des Cursors") : tr("Randfarbe des Cursors");
            tip = name;
        }
        button->setAccessibleName(name);
        button->setToolTip(tip);
        button->setIconSize(QSize(14, 14));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Splits the button: its main part emits clicked and opens the colour dialog, while the
        // arrow opens the menu with the reset entry.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(button);
        QAction* reset = menu->addAction(tr("Standardfarbe"));
        reset->setObjectName(button->objectName() + QStringLiteral("Reset"));
        button->setMenu(menu);
        // An invalid QColor stands for "no colour of its own", so storing one brings the default
        // back.
        connect(reset, &QAction::triggered, this, [this, click, which] { applyEffectColor(click, which, QColor()); });
        connect(button, &QToolButton::clicked, this, [this, click, which] { openColorDialog(click, which); });
        row->addWidget(button, 1);
        buttons[which] = button;
    }
    layout->addLayout(row);
}

void VideoToolsPanel::buildCursorPage()
{
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("videoCursorSettings"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading(tr("Cursor"), page));

    cursorVisibleBox = new QCheckBox(tr("Cursor anzeigen"), page);
    cursorVisibleBox->setObjectName(QStringLiteral("videoCursorVisible"));
    layout->addWidget(cursorVisibleBox);

    auto* shapeRow = new QHBoxLayout;
    auto* shapeLabel = new QLabel(tr("Cursorform"), page);
    shapeRow->addWidget(shapeLabel, 1);
    cursorShapeBox = new QComboBox(page);
    cursorShapeBox->setObjectName(QStringLiteral("videoCursorShape"));
    cursorShapeBox->setAccessibleName(tr("Cursorform"));
    // The item data, not the position, is what gets stored: connectCursorPage casts it to
    // VideoCursorShape and reloadCursorPage looks it up with findData. Entries may be reordered,
    // but their numbers must keep matching the enum.
    cursorShapeBox->addItem(tr("Standard"), 0);
    cursorShapeBox->addItem(tr("Dunkler Pfeil"), 1);
    cursorShapeBox->addItem(tr("Handzeiger"), 2);
    cursorShapeBox->addItem(tr("Fadenkreuz"), 3);
    cursorShapeBox->addItem(tr("Touch-Punkt"), 4);
    shapeLabel->setBuddy(cursorShapeBox);
    shapeRow->addWidget(cursorShapeBox);
    layout->addLayout(shapeRow);

    addColorButtons(layout, page, false, cursorColorButtons);
    addPercentRow(layout, page, tr("Cursorgröße"), QStringLiteral("videoCursorSize"), &cursorSizeSlider,
                  &cursorSizeBox, 50, 500);
    cursorHelpLabel = new QLabel(page);
    cursorHelpLabel->setObjectName(QStringLiteral("videoCursorHelp"));
    cursorHelpLabel->setTextFormat(Qt::PlainText);
    cursorHelpLabel->setWordWrap(true);
    layout->addWidget(cursorHelpLabel);

    layout->addSpacing(10);
    layout->addWidget(heading(tr("Mausklicks"), page));
    auto* clickRow = new QHBoxLayout;
    auto* clickLabel = new QLabel(tr("Klickeffekt"), page);
    clickRow->addWidget(clickLabel, 1);
    clickStyleBox = new QComboBox(page);
    clickStyleBox->setObjectName(QStringLiteral("videoClickStyle"));
    clickStyleBox->setAccessibleName(tr("Klickeffekt"));
    clickStyleBox->addItem(tr("Ring"), 0);
    clickStyleBox->addItem(tr("Doppelring"), 1);
    clickStyleBox->addItem(tr("Gefüllter Punkt"), 2);
    // reloadCursorPage tests for this 3 to switch off the click size and colours.
    clickStyleBox->addItem(tr("Ohne Effekt"), 3);
    clickLabel->setBuddy(clickStyleBox);
    clickRow->addWidget(clickStyleBox);
    layout->addLayout(clickRow);

    addColorButtons(layout, page, true, clickColorButtons);
    addPercentRow(layout, page, tr("Klickgröße"), QStringLiteral("videoClickSize"), &clickSizeSlider, &clickSizeBox,
                  50, 500);
    clicksHintLabel = new QLabel(tr("Dieses Video enthält keine aufgezeichneten Mausklicks."), page);
    clicksHintLabel->setWordWrap(true);
    layout->addWidget(clicksHintLabel);
    layout->addStretch(1);
    // Section values are indexes into the stack, so pages must be added in the order of the enum.
    // This one has to come first to be Cursor, 0.
    pages->addWidget(page);
}

void VideoToolsPanel::connectCursorPage()
{
    connect(cursorVisibleBox, &QCheckBox::toggled, this, [this](bool on) {
        if (synchronizing || inputLockedFlag || !cursorVisibleBox->isEnabled())
            return;
        // Finishing comes before copying: a gesture still pending is committed and so is part of
        // the copy. Copied earlier, the presentation would lack that edit and the commit below
        // would take it back.
        finishGesture();
        VideoPresentation copy = timeline.presentation;
        copy.cursorVisible = on;
        commit(std::move(copy), tr("Cursor anzeigen"));
    });
    connect(cursorShapeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that no entry is selected, as when findData finds nothing. Its item data
        // would read as 0 and silently choose the standard shape.
        if (index < 0 || synchronizing || inputLockedFlag || !cursorShapeBox->isEnabled())
            return;
        finishGesture();
        VideoPresentation copy = timeline.presentation;
        copy.cursorEffects.shape = VideoCursorShape(cursorShapeBox->itemData(index).toInt());
        commit(std::move(copy), tr("Cursorform ändern"));
    });
    connect(clickStyleBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || synchronizing || inputLockedFlag || !clickStyleBox->isEnabled())
            return;
        finishGesture();
        VideoPresentation copy = timeline.presentation;
        copy.cursorEffects.clickStyle = clickStyleBox->itemData(index).toInt();
        commit(std::move(copy), tr("Klickeffekt ändern"));
    });
}

void VideoToolsPanel::openColorDialog(bool click, int which)
{
    QToolButton* button = (click ? clickColorButtons : cursorColorButtons)[which];
    if (inputLockedFlag || !button->isEnabled())
        return;
    // Must come before the references into the presentation are taken, since a commit may change
    // what they refer to.
    finishGesture();
    const VideoCursorEffects& effects = timeline.presentation.cursorEffects;
    const VideoEffectColors defaults =
        click ? defaultClickColors(effects.clickStyle) : defaultVideoCursorColors(effects.shape);
    const VideoEffectColors& chosen = click ? effects.clickColors : effects.cursorColors;
    QColor initial = which == 0 ? chosen.fill : chosen.outline;
    // Without a colour of its own the dialog starts from the default shown on the button.
    if (!initial.isValid()) {
        initial = which == 0 ? defaults.fill : defaults.outline;
        // The ring styles have a fully transparent default fill. Starting there, a newly picked
        // colour would keep alpha 0 and stay invisible, so the dialog offers the outline's colour
        // at alpha 96 of 255, roughly 38 percent.
        if (click && which == 0 && defaults.fill.alpha() == 0) {
            initial = defaults.outline;
            initial.setAlpha(96);
        }
    }
    auto* dialog = new QColorDialog(this);
    dialog->setObjectName(QStringLiteral("videoEffectColorDialog"));
    dialog->setWindowTitle(button->accessibleName());
    // The alpha channel first: a colour set before it loses its alpha.
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setCurrentColor(initial);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this,
            [this, click, which](const QColor& colour) { applyEffectColor(click, which, colour); });
    // Returns at once; the choice arrives later through colorSelected, and the dialog deletes
    // itself when closed.
    dialog->open();
}

void VideoToolsPanel::applyEffectColor(bool click, int which, const QColor& colour)
{
    QToolButton* button = (click ? clickColorButtons : cursorColorButtons)[which];
    // Checked again because the lock or the button's state may have changed while the dialog was
    // open.
    if (inputLockedFlag || !button->isEnabled())
        return;
    finishGesture();
    VideoPresentation copy = timeline.presentation;
    VideoEffectColors& colors = click ? copy.cursorEffects.clickColors : copy.cursorEffects.cursorColors;
    (which == 0 ? colors.fill : colors.outline) = colour;
    commit(std::move(copy), tr("Farbe ändern"));
}

// Fills the Cursor page from the pending presentation if there is one, else from the project.
// Setting the values emits the controls' change signals, so this must run while `synchronizing` is
// set, as synchronize does; otherwise each reload would commit edits.
void VideoToolsPanel::reloadCursorPage()
{
    const VideoPresentation& presentation = currentPresentation();
    const VideoCursorTrack& track = timeline.cursorTrack;
    const VideoCursorEffects& effects = presentation.cursorEffects;
    const bool hasCursor = !track.samples.isEmpty();
    bool someImages = false;
    bool missingImages = false;
    recordedImages(track, &someImages, &missingImages);

    cursorVisibleBox->setChecked(presentation.cursorVisible);
    // An unknown shape gives index -1 and leaves the box without a selection.
    cursorShapeBox->setCurrentIndex(cursorShapeBox->findData(int(effects.shape)));
    cursorSizeSlider->setValue(percentOf(presentation.cursorScale));
    cursorSizeBox->setValue(percentOf(presentation.cursorScale));
    for (QWidget* widget : {static_cast<QWidget*>(cursorVisibleBox), static_cast<QWidget*>(cursorShapeBox),
                            static_cast<QWidget*>(cursorSizeSlider), static_cast<QWidget*>(cursorSizeBox)})
        widget->setEnabled(hasCursor);

    if (!hasCursor)
        cursorHelpLabel->setText(tr("Dieses Video enthält keine getrennten Cursordaten. Ein fest aufgenommener "
                                    "Zeiger kann nachträglich nicht verändert werden."));
    else if (effects.shape == VideoCursorShape::Standard && someImages)
        cursorHelpLabel->setText(tr("Aufgezeichnete Cursorbilder behalten im Standardmodus ihre Farben. Andere "
                                    "Cursorformen sind einfärbbar."));
    else
        cursorHelpLabel->setText(tr("Form, Größe und Sichtbarkeit des aufgezeichneten Zeigers sind bearbeitbar."));

    bool hasClicks = false;
    // Events with button 0 do not count as clicks. A track holding only those leaves the click
    // controls disabled and the hint visible.
    for (const VideoInputEvent& event : track.inputEvents) {
        if (event.button != 0)
            hasClicks = true;
    }
    // With style 3, no effect, size and colours are disabled, but the style box stays usable so
    // that another effect can be chosen.
    const bool clickEffect = hasClicks && effects.clickStyle != 3;
    clickStyleBox->setCurrentIndex(clickStyleBox->findData(effects.clickStyle));
    clickStyleBox->setEnabled(hasClicks);
    clickSizeSlider->setValue(percentOf(effects.clickScale));
    clickSizeBox->setValue(percentOf(effects.clickScale));
    clickSizeSlider->setEnabled(clickEffect);
    clickSizeBox->setEnabled(clickEffect);
    clicksHintLabel->setVisible(!hasClicks);

    // Colours are pointless only when the standard shape is used and every visible sample has its
    // recorded picture, which keeps its own colours. If even one visible sample lacks a picture,
    // or another shape is chosen, the buttons stay enabled.
    const bool colourable = !(effects.shape == VideoCursorShape::Standard && someImages && !missingImages);
    const VideoEffectColors cursorDefaults = defaultVideoCursorColors(effects.shape);
    const VideoEffectColors clickDefaults = defaultClickColors(effects.clickStyle);
    for (int which = 0; which < 2; ++which) {
        const auto show = [which](QToolButton* button, const VideoEffectColors& set,
                                  const VideoEffectColors& defaults, bool enabled) {
            const QColor colour = which == 0 ? set.fill : set.outline;
            // The swatch shows the colour in effect: the user's if valid, else the default for the
            // current shape or click style.
            setColorSwatchIcon(button, colour.isValid() ? colour : (which == 0 ? defaults.fill : defaults.outline));
            button->setEnabled(enabled);
            // There is something to reset only when a colour of its own is set.
            if (button->menu() && !button->menu()->actions().isEmpty())
                button->menu()->actions().constFirst()->setEnabled(enabled && colour.isValid());
        };
        show(cursorColorButtons[which], effects.cursorColors, cursorDefaults, hasCursor && colourable);
        show(clickColorButtons[which], effects.clickColors, clickDefaults, clickEffect);
    }
}

// --- Background page ------------------------------------------------------------------

void VideoToolsPanel::buildBackgroundPage()
{
    backgroundPanel = new BackgroundPanel(backgroundDocument, pages, QString());
    backgroundPanel->setObjectName(QStringLiteral("videoBackgroundPanel"));
    // Its contents go straight into the tools sidebar, which scrolls already.
    if (auto* scroll = backgroundPanel->findChild<QScrollArea*>(QStringLiteral("backgroundScroll"))) {
        // takeWidget releases the contents from the scroll area, so deleting that below does not
        // delete them too. They take its place in the panel's layout.
        if (QWidget* contents = scroll->takeWidget()) {
            if (QLayout* layout = backgroundPanel->layout()) {
                layout->removeWidget(scroll);
                contents->setParent(backgroundPanel);
                layout->addWidget(contents);
            }
            // Giving a widget a new parent hides it, so it has to be shown again.
            contents->show();
        }
        delete scroll;
    }
    // Found by object name, as is the contents widget below. If the panel has no such child, the
    // step is skipped.
    if (auto* transparent = backgroundPanel->findChild<QAbstractButton*>(QStringLiteral("backgroundTransparent"))) {
        transparent->setText(tr("Schwarz"));
        transparent->setToolTip(tr("Transparente Bereiche erscheinen im MP4 schwarz."));
    }
    if (auto* contents = backgroundPanel->findChild<QWidget*>(QStringLiteral("backgroundContents"))) {
        if (contents->layout())
            contents->layout()->setContentsMargins(8, 12, 8, 12);
    }
    // Second page added, which makes it index 1, Background.
    pages->addWidget(backgroundPanel);
}

void VideoToolsPanel::connectBackgroundPage()
{
    connect(&backgroundDocument, &Document::changed, this, [this] { backgroundDocumentChanged(); });
    connect(backgroundPanel, &BackgroundPanel::previewRequested, this, [this](const BackgroundStyle& style) {
        // Remembered for synchronize: a reload that cuts off the preview then also resets the
        // background document.
        backgroundPreviewActive = true;
        // Each preview starts from the project and replaces `pending` whole, so only the latest
        // style counts.
        VideoPresentation copy = timeline.presentation;
        copy.background = style;
        pending = std::move(copy);
        Q_EMIT previewChanged();
    });
    connect(backgroundPanel, &BackgroundPanel::previewFinished, this, [this] {
        backgroundPreviewActive = false;
        if (pending) {
            // Ending a preview discards it. A background the user keeps reaches the project
            // through the document's changed signal instead.
            pending.reset();
            Q_EMIT previewChanged();
        }
    });
}

void VideoToolsPanel::reloadBackgroundDocument(bool reset, bool previewWasActive)
{
    // A null image has the size (0, 0), while no media is (-1, -1). Without this mapping the sizes
    // would differ whenever no video is open, and each reload would reset the document.
    const QSize size = mediaSizeValue.width() >= 0 && mediaSizeValue.height() >= 0 ? mediaSizeValue : QSize(0, 0);
    const DocumentState& state = backgroundDocument.state();
    const BackgroundStyle& committed = timeline.presentation.background;
    // The document is rebuilt when the media size or the committed background differs from it. A
    // preview that was cut off needs a rebuild too: the previewed style went into `pending` and
    // not into the document, so the comparison alone would find nothing to restore.
    if (state.baseImage.size() != size || !(state.background == committed) || (reset && previewWasActive)) {
        DocumentState next;
        next.id = QStringLiteral("video-background");
        next.background = committed;
        if (mediaSizeValue.width() >= 0 && mediaSizeValue.height() >= 0) {
            // A picture of the right size is reused. A new one costs four bytes per pixel, about 8
            // MB at 1920 × 1080, and would otherwise be allocated for every background edit.
            if (state.baseImage.size() == mediaSizeValue) {
                next.baseImage = state.baseImage;
            } else {
                next.baseImage = QImage(mediaSizeValue, QImage::Format_ARGB32_Premultiplied);
                next.baseImage.fill(Qt::black);
            }
        }
        // Any changed signal from this is ignored by backgroundDocumentChanged, because
        // synchronize has `synchronizing` set.
        backgroundDocument.reset(std::move(next));
        return;
    }
    // Undo belongs to the timeline. Steps the panel has left on this private stack are removed
    // once the project holds the same background.
    if (!backgroundDocument.undoStack()->isClean() || backgroundDocument.undoStack()->count() > 0) {
        backgroundDocument.undoStack()->clear();
        backgroundDocument.undoStack()->setClean();
    }
}

void VideoToolsPanel::backgroundDocumentChanged()
{
    if (synchronizing)
        return;
    VideoPresentation copy = timeline.presentation;
    copy.background = backgroundDocument.state().background;
    // The commit brings synchronize(true) back while the document is still emitting changed. The
    // flag keeps that reload from resetting the document in the middle of its own signal.
    backgroundSyncSuppressed = true;
    QString message;
    if (validateVideoPresentation(copy, timeline.durationMs(), &message))
        commit(std::move(copy), tr("Videohintergrund bearbeiten"));
    errorLabel->setError(message);
    backgroundSyncSuppressed = false;
    // Catches up on the suppressed reload once the signal has returned. After a rejected style it
    // puts the committed background back into the document; after an accepted one it clears the
    // document's undo steps.
    QTimer::singleShot(0, this, [this] { synchronize(false); });
}

BackgroundStyle VideoToolsPanel::beginBackgroundMovement()
{
    finishGesture();
    // Set after finishGesture, which clears the flag. If the panel is disabled or the background
    // is off, the flag stays false and previewBackgroundMovement ignores the drag, although the
    // current style is still returned.
    backgroundDragActive = isEnabled() && timeline.presentation.background.enabled;
    return timeline.presentation.background;
}

void VideoToolsPanel::previewBackgroundMovement(const BackgroundStyle& style, bool finished)
{
    if (!backgroundDragActive || !isEnabled())
        return;
    VideoPresentation copy = currentPresentation();
    copy.background = style;
    // A style that fails validation is skipped, so the preview keeps the last valid position of
    // the drag.
    if (!validateVideoPresentation(copy, timeline.durationMs()))
        return;
    // Stored in both cases, because finishGesture commits what is in `pending`. The whole drag
    // thus becomes one undo step.
    pending = std::move(copy);
    if (finished)
        finishGesture();
    else
        Q_EMIT previewChanged();
}

void VideoToolsPanel::cancelBackgroundMovement()
{
    // Without a background drag under way, `pending` may belong to another gesture and must be
    // left alone.
    if (!backgroundDragActive)
        return;
    backgroundDragActive = false;
    pending.reset();
    // Reloads after `pending` is gone, so the controls read the project's values again.
    synchronize(false);
    Q_EMIT previewChanged();
}

} // namespace glimmora
