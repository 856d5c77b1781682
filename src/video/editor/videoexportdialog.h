#pragma once

#include "video/videoexportoptions.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMovie;
class QPushButton;
class QSpinBox;
class QWidget;

namespace glimmora {

class GifRangeSlider;
class WheelSafeSlider;

// The modal dialog that collects how the edited video is exported: MP4
// (resolution, quality, sound, with a size estimate) or an animated GIF
// (range, long edge, frame rate, looping, with an optional preview that the
// caller renders). It never touches files or processes; the caller runs it
// and reads options(), exportGif() and gifOptions() afterwards.
class VideoExportDialog : public QDialog {
    Q_OBJECT

public:
    VideoExportDialog(QSize canvas, qint64 durationMs, double fps, bool hasAudio, QWidget* parent = nullptr);
    ~VideoExportDialog() override;

    VideoExportOptions options() const;
    bool exportGif() const;
    VideoGifOptions gifOptions() const;

    void setGifEnabled(bool enable);
    void setGifRange(qint64 startMs, qint64 endMs);
    void setPreviewEnabled(bool enable);
    void showGifPreview(const QString& path);
    void showGifPreviewError(const QString& message);
    void invalidateGifPreview();
    void requestGifPreview();
    void refreshEstimate();
    void refreshGifSize();

Q_SIGNALS:
    void gifPreviewRequested(const glimmora::VideoGifOptions& options);
    void gifPreviewCancelled();

private:
    void buildMp4Panel();
    void buildGifPanel();
    void formatChanged();
    void saveSettings();

    const QSize canvas;
    const qint64 durationMs;
    const double fps;
    const bool hasAudio;

    QWidget* formatRow = nullptr;
    QComboBox* formatBox = nullptr;
    QWidget* mp4Panel = nullptr;
    QComboBox* resolutionBox = nullptr;
    WheelSafeSlider* qualitySlider = nullptr;
    QLabel* qualityText = nullptr;
    QCheckBox* audioBox = nullptr;
    QLabel* estimateLabel = nullptr;
    QWidget* gifPanel = nullptr;
    GifRangeSlider* rangeSlider = nullptr;
    QDoubleSpinBox* gifStartBox = nullptr;
    QDoubleSpinBox* gifEndBox = nullptr;
    QSpinBox* longEdgeBox = nullptr;
    QSpinBox* gifFpsBox = nullptr;
    QLabel* gifSizeLabel = nullptr;
    QCheckBox* loopBox = nullptr;
    QPushButton* previewButton = nullptr;
    QLabel* previewImage = nullptr;
    QLabel* previewStatus = nullptr;
    QMovie* movie = nullptr;

    bool gifEnabled = false;
    bool previewEnabled = false;
    bool previewPending = false;
};

} // namespace glimmora
