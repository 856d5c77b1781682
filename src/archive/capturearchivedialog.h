#pragma once

#include "archive/capturearchive.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class QTreeWidget;

namespace glimmora {

// The archive workspace of the editor: a page (not a window) with every
// archive entry as a card, a search field and a filter tree, and commands to
// open, inspect, tag, open with another application and delete entries. The
// filter panel is created hidden; the window that shows the page places it.
class CaptureArchiveDialog : public QWidget {
    Q_OBJECT

public:
    CaptureArchiveDialog(CaptureArchive& archive, QWidget* parent = nullptr);
    ~CaptureArchiveDialog() override;

    QWidget* filterPanel() const { return m_filterPanel; }
    // Re-reads the archive and rebuilds filters and cards.
    void refresh();
    QStringList selectedEntryIds() const;
    // Deletes the selected entries, asking first when the settings say so.
    void removeSelected();

Q_SIGNALS:
    void openRequested(const QString& projectPath);
    void selectionChanged(int count);
    void backRequested();
    void openWithRequested(const QStringList& entryIds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void reload(bool shareListing);
    void rebuildFilters();
    void refreshList();
    void updateSelection();
    void openSelected();
    void openWith();
    void editTags();
    void showProperties();
    void showContextMenu(const QPoint& pos);

    CaptureArchive& m_archive;
    QList<CaptureArchiveEntry> m_entries;
    QList<QDate> m_localDates; // of `entries`, in its order
    QListWidget* m_list = nullptr;
    QWidget* m_filterPanel = nullptr;
    QLineEdit* m_search = nullptr;
    QTreeWidget* m_filterTree = nullptr;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_propertiesButton = nullptr;
    QToolButton* m_tagsButton = nullptr;
    QToolButton* m_openWithButton = nullptr;
    QLabel* m_status = nullptr;
    QString m_filterKind = QStringLiteral("all");
    QString m_filterValue;
    bool m_selectFirstPending = true;
    bool m_refreshPending = false;
};

} // namespace glimmora
