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

int stripLimit()
{
    // Whatever is stored counts as a whole number, a text as 0, then clamped.
    const int stored = QSettings().value(keys::archiveStripLimit.name, keys::archiveStripLimit.fallback).toInt();
    return qBound(keys::archiveStripLimit.minimum, stored, keys::archiveStripLimit.maximum);
}

} // namespace

CaptureArchiveStrip::CaptureArchiveStrip(CaptureArchive& archive, QWidget* parent)
    : QWidget(parent)
    , archive(archive)
    , list(new QListWidget(this))
    , status(new QLabel(this))
{
    setObjectName(QStringLiteral("captureArchiveStrip"));
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    list->setObjectName(QStringLiteral("archiveThumbnails"));
    list->setAccessibleName(tr("Zuletzt gespeicherte Bilder und Videos"));
    list->setViewMode(QListView::IconMode);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(false);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setIconSize(QSize(104, 64));
    list->setFrameShape(QFrame::NoFrame);
    list->setSpacing(4);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    status->setObjectName(QStringLiteral("archiveStripStatus"));
    status->setProperty("role", QStringLiteral("muted"));
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(list);
    layout->addWidget(status);

    connect(list->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleMetrics(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { openCurrent(); });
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
    connect(list, &QListWidget::customContextMenuRequested, this, &CaptureArchiveStrip::showContextMenu);
    connect(list, &QListWidget::itemSelectionChanged, this,
            [this] { Q_EMIT selectionChanged(int(selectedEntryIds().size())); });

    list->viewport()->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* remove = new QShortcut(QKeySequence::Delete, list);
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &CaptureArchiveStrip::removeSelected);
    refreshStatus();
}

CaptureArchiveStrip::~CaptureArchiveStrip() = default;

QStringList CaptureArchiveStrip::selectedEntryIds() const
{
    return archive_views::itemIds(list->selectedItems());
}

void CaptureArchiveStrip::scheduleRefresh()
{
    archive_views::scheduleRefresh(this, &refreshPending, [this] {
        if (isVisible())
            reload(true);
    });
}

void CaptureArchiveStrip::refresh()
{
    reload(false);
}

void CaptureArchiveStrip::reload(bool shareListing)
{
    refreshPending = false;
    const QStringList selected = selectedEntryIds();
    const QListWidgetItem* currentItem = list->currentItem();
    const QString currentId = currentItem ? currentItem->data(Qt::UserRole).toString() : QString();
    const int countBefore = list->count();
    const QSignalBlocker blocker(list);
    const int scroll = list->horizontalScrollBar()->value();

    const QList<CaptureArchiveEntry> listed = archive_views::listing(archive, shareListing);
    entryCount = int(listed.size());
    const int shown = qMin(stripLimit(), entryCount);
    while (list->count() > shown)
        delete list->takeItem(list->count() - 1);

    int currentRow = -1;
    for (int row = 0; row < shown; ++row) {
        const CaptureArchiveEntry& entry = listed.at(row);
        QListWidgetItem* item = list->item(row);
        if (!item) {
            item = new QListWidgetItem;
            list->addItem(item);
        }
        item->setIcon(archiveMediaIcon(entry, style(), list->viewport()));
        item->setText(entry.label);
        item->setData(Qt::UserRole, entry.id);
        item->setData(Qt::UserRole + 1, entry.kind);
        item->setToolTip(Qt::convertFromPlainText(
            tr("%1 · %2\nDoppelklick: Aufnahme im Editor öffnen\nStrg/Umschalt: mehrere wählen · "
               "Entf: Auswahl löschen")
                .arg(archive_views::kindWord(entry.kind, this), entry.label)));
        item->setSelected(selected.contains(entry.id) || (selected.isEmpty() && countBefore == 0 && row == 0));
        if (entry.id == currentId)
            currentRow = row;
    }
    if (shown > 0)
        list->setCurrentRow(currentRow >= 0 ? currentRow : 0, QItemSelectionModel::NoUpdate);

    list->horizontalScrollBar()->setValue(scroll);
    refreshStatus();
    Q_EMIT selectionChanged(int(selectedEntryIds().size()));
}

void CaptureArchiveStrip::refreshStatus()
{
    const QString error = archive.lastError();
    showStatus(!error.isEmpty() ? error
                   : entryCount != 0 ? QString()
                                     : tr("Noch keine Aufnahmen im Archiv."));
}

void CaptureArchiveStrip::showStatus(const QString& text)
{
    status->setText(text);
    status->setVisible(!text.isEmpty());
    scheduleMetrics();
}

void CaptureArchiveStrip::scheduleMetrics()
{
    if (metricsPending)
        return;
    metricsPending = true;
    QTimer::singleShot(0, this, &CaptureArchiveStrip::updateMetrics);
}

void CaptureArchiveStrip::updateMetrics()
{
    metricsPending = false;
    const int cell = list->iconSize().height() + QFontMetrics(list->font()).height() + 6;
    list->setGridSize(QSize(128, cell));
    const QScrollBar* bar = list->horizontalScrollBar();
    const int barHeight = bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0;
    list->setFixedHeight(cell + 2 * list->spacing() + barHeight + 2 * list->frameWidth());
    const QMargins margins = layout()->contentsMargins();
    int height = list->height() + margins.top() + margins.bottom();
    if (!status->isHidden())
        height += status->sizeHint().height() + layout()->spacing();
    setFixedHeight(height);
}

void CaptureArchiveStrip::openCurrent()
{
    const QList<QListWidgetItem*> items = list->selectedItems();
    if (items.size() != 1)
        return;
    const QString id = items.first()->data(Qt::UserRole).toString();
    const QString path = archive.projectPath(id);
    if (!path.isEmpty() && archive.entryIdForPath(path) == id) {
        Q_EMIT openRequested(path);
        return;
    }
    showStatus(tr("Diese Aufnahme ist nicht mehr sicher verfügbar."));
}

void CaptureArchiveStrip::showContextMenu(const QPoint& pos)
{
    const QStringList ids = selectedEntryIds();
    if (ids.isEmpty())
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Ausgewählte löschen (%1)").arg(ids.size()));
    remove->setEnabled(!archive.isBusy());
    if (menu.exec(list->viewport()->mapToGlobal(pos)) == remove)
        removeSelected();
}

void CaptureArchiveStrip::removeSelected()
{
    const QStringList ids = selectedEntryIds();
    QString errors;
    if (!archive_views::removeEntries(archive, ids, this, &errors))
        return;
    if (!errors.isEmpty())
        showStatus(errors);
}

bool CaptureArchiveStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list->viewport() && archive_views::isModifiedDoubleClick(event))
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ApplicationFontChange)
        scheduleMetrics();
}

} // namespace glimmora
