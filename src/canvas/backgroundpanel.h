#pragma once

#include "document/documentstate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace glimmora {

class Document;
class TransientErrorLabel;
class WheelSafeSlider;

// The sidebar page on which the user styles the background around a
// screenshot: no background, a built-in gradient, a solid colour, an own
// image (sharp or blurred) or the blurred capture, with padding, shadow,
// corners, offsets, alignment and aspect ratio, and named presets of whole
// styles kept in a file shared by every panel of the user.
//
// It edits one thing, the background of one document. Every committed edit
// is one Document::setBackground, so one undo step; the controls only ever
// show the document's committed style. While a numeric slider is dragged,
// the intermediate values go out as previewRequested and the document stays
// untouched until the drag ends.
//
// The owner connects previewRequested and previewFinished to its canvas,
// calls finishPreview() before any operation that reads the document, and
// locks the panel's input while it is busy.
class BackgroundPanel : public QWidget
{
    Q_OBJECT

public:
    // An empty `presetsPath` means "background-presets.json" in the
    // application data directory.
    BackgroundPanel(Document& document, QWidget* parent = nullptr, QString presetsPath = QString());
    ~BackgroundPanel() override;

    // Commits a running slider preview as one undo step. True when nothing
    // was pending or the document took it; false while input is locked or
    // when the document refused the style (the panel then shows why).
    bool finishPreview();
    // While locked, every control answers with a refresh and changes
    // nothing; locking drops a running preview and lets go of a held slider.
    void setInputLocked(bool locked);
    bool inputLocked() const { return m_inputLocked; }
    bool previewRunning() const { return m_pendingStyle.has_value(); }

    // Sets every control from the document's committed style.
    void refresh();
    // Rebuilds the preset list from the file.
    void refreshPresets();
    // Stores the committed style under `name` (replacing a preset of that
    // exact name) or applies a stored preset as one undo step.
    void savePreset(const QString& name);
    void loadPreset(const QString& name);
    // Restyles the panel and repaints its icons from the application palette.
    void updateTheme();

    QString presetsPath() const { return m_presetsPath; }

Q_SIGNALS:
    // Show this uncommitted style on the canvas.
    void previewRequested(const glimmora::BackgroundStyle& style);
    // The live preview has ended, committed or dropped.
    void previewFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct NumericControl {
        WheelSafeSlider* slider = nullptr;
        QSpinBox* spinBox = nullptr;
        int BackgroundStyle::*member = nullptr;
    };

    void build();
    QLabel* section(QVBoxLayout* layout, const QString& title);
    void addNumber(QVBoxLayout* layout, const QString& label, const char* objectName, int maximum,
                   const QString& suffix, int BackgroundStyle::*member, const QString& toolTip);

    // The one road by which a control commits an edit.
    void change(const std::function<void(BackgroundStyle&)>& mutation);
    void cancelPreview();
    void finishPreviewLater();
    void chooseCustomColor();
    void chooseImage();
    void askPresetName();
    void removeSelectedPreset();
    void setError(const QString& text);

    // The slider gesture.
    void sliderPressed(const NumericControl& control);
    void sliderMoved(const NumericControl& control, int value);
    void sliderReleased(const NumericControl& control);
    void leaveSliderHeld(QSlider* slider);

    Document& m_document;
    QPointer<Document> m_documentGuard;
    QString m_presetsPath;

    QString m_selectedPresetName;
    std::optional<BackgroundStyle> m_selectedPresetStyle;
    std::optional<BackgroundStyle> m_pendingStyle;
    QSlider* m_dragSlider = nullptr;
    QSlider* m_ignoredSlider = nullptr;
    quint64 m_previewGeneration = 0;
    bool m_finishScheduled = false;
    bool m_inputLocked = false;
    bool m_updatingTheme = false;

    QList<QToolButton*> m_gradientButtons;
    QList<QToolButton*> m_colorButtons;
    QList<QToolButton*> m_alignmentButtons;
    QList<QToolButton*> m_centerButtons;
    QList<NumericControl> m_numericControls;

    QWidget* m_contents = nullptr;
    QComboBox* m_presetCombo = nullptr;
    QToolButton* m_savePresetButton = nullptr;
    QToolButton* m_removePresetButton = nullptr;
    QPushButton* m_noneButton = nullptr;
    QToolButton* m_transparentButton = nullptr;
    QToolButton* m_customColorButton = nullptr;
    QPushButton* m_imageButton = nullptr;
    QCheckBox* m_imageBlur = nullptr;
    QPushButton* m_captureBlur = nullptr;
    QWidget* m_settingsBlock = nullptr;
    QSpinBox* m_offsetX = nullptr;
    QSpinBox* m_offsetY = nullptr;
    QComboBox* m_ratio = nullptr;
    TransientErrorLabel* m_error = nullptr;
};

} // namespace glimmora
