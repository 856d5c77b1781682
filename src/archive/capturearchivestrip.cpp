/*
 * Shows the newest archive entries as one row of thumbnails that can be selected, opened and
 * deleted. Archive signals lead to a deferred rebuild while the strip is visible; changes missed
 * while it is hidden are caught up by showEvent(). reload() reuses the list items by row and
 * carries the selection over by entry id. The height is not left to the layout: whatever may
 * change it calls scheduleMetrics(), and updateMetrics() then sets it once for all pending
 * requests.
 */
#include "archive/capturearchivestrip.h"

#include "app/settingskeys.h"
#include "archive/archivepreview.h"
#include "archive/archiveviews_p.h"
#include "archive/capturearchive.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace glimmora {

namespace {

// Read again on each reload, so a changed setting takes effect with the next rebuild.
int stripLimit()
{
    // Whatever is stored counts as a whole number, a text as 0, then clamped.
    const int stored = QSettings().value(keys::archiveStripLimit.name, keys::archiveStripLimit.fallback).toInt();
    return qBound(keys::archiveStripLimit.minimum, stored, keys::archiveStripLimit.maximum);
}

} // namespace

CaptureArchiveStrip::CaptureArchiveStrip(CaptureArchive& archive, QWidget* parent)
    : QWidget(parent)
    , m_archive(archive)
    , m_list(new QListWidget(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("captureArchiveStrip"));
    setAttribute(Qt::WA_StyledBackground);
    // The vertical policy is fixed because updateMetrics() computes the height itself.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    m_list->setObjectName(QStringLiteral("archiveThumbnails"));
    m_list->setAccessibleName(tr("Zuletzt gespeicherte Bilder und Videos"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(104, 64));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(4);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_status->setObjectName(QStringLiteral("archiveStripStatus"));
    m_status->setProperty("role", QStringLiteral("muted"));
    // Error messages are shown here, and plain text keeps any markup characters in them literal.
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_list);
    layout->addWidget(m_status);

    // The scroll bar takes up height only while there is something to scroll, so a change of its
    // range can change the height of the strip.
    connect(m_list->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleMetrics(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { openCurrent(); });
    // The shared listing is dropped even while the strip is hidden, as it no longer matches the
    // archive; only the rebuild depends on visibility.
    connect(&archive, &CaptureArchive::entriesChanged, this, [this] {
        archive_views::forgetListing();
        if (isVisible())
            scheduleRefresh();
    });
    connect(&archive, &CaptureArchive::idleChanged, this, [this] {
        archive_views::forgetListing();
        if (isVisible())
            refreshStatus();
    });
    connect(&archive, &CaptureArchive::failed, this, [this](const QString&, int, const QString& error) {
        if (isVisible())
            showStatus(error);
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, &CaptureArchiveStrip::showContextMenu);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { Q_EMIT selectionChanged(int(selectedEntryIds().size())); });

    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // not see the double-clicks.
    m_list->viewport()->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* remove = new QShortcut(QKeySequence::Delete, m_list);
    // Limits the Delete key to focus within the list. The default context would cover the whole
    // window and take the key from other widgets.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &CaptureArchiveStrip::removeSelected);
    refreshStatus();
}

CaptureArchiveStrip::~CaptureArchiveStrip() = default;

QStringList CaptureArchiveStrip::selectedEntryIds() const
{
    return archive_views::itemIds(m_list->selectedItems());
}

// Visibility is tested again when the deferred call runs, since the strip may have been hidden in
// the meantime. The pending flag is cleared by reload().
void CaptureArchiveStrip::scheduleRefresh()
{
    archive_views::scheduleRefresh(this, &m_refreshPending, [this] {
        if (isVisible())
            reload(true);
    });
}

void CaptureArchiveStrip::refresh()
{
    reload(false);
}

// Brings the list in line with the archive without losing selection, current item or scroll
// position. Deferred refreshes pass true for shareListing, refresh() passes false.
void CaptureArchiveStrip::reload(bool shareListing)
{
    m_refreshPending = false;
    // Kept by id, not by row: items are reused in place, so a new entry shifts the content of the
    // rows. With rows A, B and B selected, a new N gives N, A, B and the selection moves to row 2;
    // if the limit is 2, B drops out and its selection is lost.
    const QStringList selected = selectedEntryIds();
    const QListWidgetItem* currentItem = m_list->currentItem();
    const QString currentId = currentItem ? currentItem->data(Qt::UserRole).toString() : QString();
    const int countBefore = m_list->count();
    // Holds back the list's own selection signals while rows are half updated; the strip sends a
    // single selectionChanged at the end instead.
    const QSignalBlocker blocker(m_list);
    const int scroll = m_list->horizontalScrollBar()->value();

    const QList<CaptureArchiveEntry> listed = archive_views::listing(m_archive, shareListing);
    // The size of the whole archive, not the number of rows shown; refreshStatus() uses it to tell
    // whether the archive is empty.
    m_entryCount = int(listed.size());
    const int shown = qMin(stripLimit(), m_entryCount);
    // takeItem() hands ownership to the caller, so the surplus items must be deleted here.
    while (m_list->count() > shown)
        delete m_list->takeItem(m_list->count() - 1);

    int currentRow = -1;
    for (int row = 0; row < shown; ++row) {
        const CaptureArchiveEntry& entry = listed.at(row);
        QListWidgetItem* item = m_list->item(row);
        if (!item) {
            item = new QListWidgetItem;
            m_list->addItem(item);
        }
        item->setIcon(archiveMediaIcon(entry, style(), m_list->viewport()));
        item->setText(entry.label);
        item->setData(Qt::UserRole, entry.id);
        item->setData(Qt::UserRole + 1, entry.kind);
        // Tool tips detect rich text on their own. The conversion keeps a label with markup
        // characters literal and preserves the line breaks.
        item->setToolTip(Qt::convertFromPlainText(
            tr("%1 · %2\nDoppelklick: Aufnahme im Editor öffnen\nStrg/Umschalt: mehrere wählen · "
               "Entf: Auswahl löschen")
                .arg(archive_views::kindWord(entry.kind, this), entry.label)));
        // Set for each row, which also clears the selection a reused item had for its former
        // entry. The first row is selected by default only when the list was empty before; later
        // rebuilds respect an empty selection.
        item->setSelected(selected.contains(entry.id) || (selected.isEmpty() && countBefore == 0 && row == 0));
        if (entry.id == currentId)
            currentRow = row;
    }
    // NoUpdate moves the current item without touching the selection just restored. If the former
    // current entry is gone, the first row takes its place.
    if (shown > 0)
        m_list->setCurrentRow(currentRow >= 0 ? currentRow : 0, QItemSelectionModel::NoUpdate);

    // Put back last, because setting the current row may scroll the list to it.
    m_list->horizontalScrollBar()->setValue(scroll);
    refreshStatus();
    Q_EMIT selectionChanged(int(selectedEntryIds().size()));
}

// An error of the archive takes precedence, then the hint for an empty archive; otherwise the text
// is empty and showStatus() hides the label.
void CaptureArchiveStrip::refreshStatus()
{
    const QString error = m_archive.lastError();
    showStatus(!error.isEmpty() ? error
                   : m_entryCount != 0 ? QString()
                                       : tr("Noch keine Aufnahmen im Archiv."));
}

void CaptureArchiveStrip::showStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    scheduleMetrics();
}

// Merges requests until control returns to the event loop, so the many changes of one reload lead
// to one calculation.
void CaptureArchiveStrip::scheduleMetrics()
{
    if (m_metricsPending)
        return;
    m_metricsPending = true;
    QTimer::singleShot(0, this, &CaptureArchiveStrip::updateMetrics);
}

void CaptureArchiveStrip::updateMetrics()
{
    // Cleared first, so that a range change caused by the new sizes below can schedule another
    // pass.
    m_metricsPending = false;
    // With the icon height of 64 and a font height of 16 a cell is 86. Spacing of 4 on both sides
    // makes the list 94 without scroll bar and frame, and margins of 6 above and below make the
    // strip 106. A visible status line adds its own height plus 4.
    const int cell = m_list->iconSize().height() + QFontMetrics(m_list->font()).height() + 6;
    m_list->setGridSize(QSize(128, cell));
    const QScrollBar* bar = m_list->horizontalScrollBar();
    const int barHeight = bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0;
    m_list->setFixedHeight(cell + 2 * m_list->spacing() + barHeight + 2 * m_list->frameWidth());
    const QMargins margins = layout()->contentsMargins();
    int height = m_list->height() + margins.top() + margins.bottom();
    // isHidden() asks whether the label itself was hidden. isVisible() would also be false while
    // the strip is not on screen, and the line would be left out of the height.
    if (!m_status->isHidden())
        height += m_status->sizeHint().height() + layout()->spacing();
    setFixedHeight(height);
}

// Opens only if exactly one entry is selected. The list may be older than the disk, so the path is
// fetched anew and must lead back to the same id before it is passed on.
void CaptureArchiveStrip::openCurrent()
{
    const QList<QListWidgetItem*> items = m_list->selectedItems();
    if (items.size() != 1)
        return;
    const QString id = items.first()->data(Qt::UserRole).toString();
    const QString path = m_archive.projectPath(id);
    if (!path.isEmpty() && m_archive.entryIdForPath(path) == id) {
        Q_EMIT openRequested(path);
        return;
    }
    showStatus(tr("Diese Aufnahme ist nicht mehr sicher verfügbar."));
}

void CaptureArchiveStrip::showContextMenu(const QPoint& pos)
{
    // The count in the menu text is taken when the menu opens; removeSelected() reads the
    // selection again once the command is chosen.
    const QStringList ids = selectedEntryIds();
    if (ids.isEmpty())
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Ausgewählte löschen (%1)").arg(ids.size()));
    remove->setEnabled(!m_archive.isBusy());
    if (menu.exec(m_list->viewport()->mapToGlobal(pos)) == remove)
        removeSelected();
}

// There is no rebuild here: CaptureArchive::removeEntry() announces a removal through
// entriesChanged, which schedules one.
void CaptureArchiveStrip::removeSelected()
{
    const QStringList ids = selectedEntryIds();
    QString errors;
    if (!archive_views::removeEntries(m_archive, ids, this, &errors))
        return;
    if (!errors.isEmpty())
        showStatus(errors);
}

// Consuming the event keeps the list from reporting itemDoubleClicked, so a double-click that
// isModifiedDoubleClick() recognises does not open an entry.
bool CaptureArchiveStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && archive_views::isModifiedDoubleClick(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CaptureArchiveStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void CaptureArchiveStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Cell and status heights are derived from font and style, so they have to be calculated
    // again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ApplicationFontChange)
        scheduleMetrics();
}

} // namespace glimmora

#include "moc_capturearchivestrip.cpp"
