#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;

namespace glimmora {

class CaptureArchive;

// The row of the newest archive entries under the editor's canvas, up to
// "preferences/archiveStripLimit" of them. A double click opens an entry,
// Delete or the context menu deletes the selection. The row is filled when
// the strip is first shown and follows the archive only while visible.
class CaptureArchiveStrip : public QWidget {
    Q_OBJECT

public:
    CaptureArchiveStrip(CaptureArchive& archive, QWidget* parent = nullptr);
    ~CaptureArchiveStrip() override;

    // Reloads the newest entries; also while hidden (after a settings change).
    void refresh();
    QStringList selectedEntryIds() const;
    // Deletes the selected entries, asking first when the settings say so.
    void removeSelected();

Q_SIGNALS:
    void openRequested(const QString& projectPath);
    void selectionChanged(int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshStatus();
    void scheduleMetrics();
    void scheduleRefresh();
    void reload(bool shareListing);
    void updateMetrics();
    void openCurrent();
    void showContextMenu(const QPoint& pos);
    void showStatus(const QString& text);

    CaptureArchive& m_archive;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    int m_entryCount = 0;
    bool m_metricsPending = false;
    bool m_refreshPending = false;
};

} // namespace glimmora
