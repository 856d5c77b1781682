/*
 * Lets the user edit the tags of one or more archive entries in a modal dialog. The list offers
 * the tags of the whole archive, with a check state that tells whether all, some or none of the
 * chosen entries carry them. Each row remembers its starting state, and saving applies only rows
 * that differ from it, so mixed tags stay as they are on each file. Saving first takes over text
 * still in the edit field, then checks all entries, and only then hands the changed ones to the
 * archive in one call.
 */
#include "archive/archivetags.h"

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmora {

namespace {

// Holds the check state a row had when it was added; accept() compares it with the current state
// to find what the user changed.
constexpr int StartStateRole = Qt::UserRole + 1;

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Keeps a reference to the archive, which must outlive the dialog. The widgets are children of the
// dialog and go with it.
class TagDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(glimmora::TagDialog)

public:
    TagDialog(CaptureArchive& archive, QStringList entryIds, QWidget* parent);
    ~TagDialog() override = default;

    bool addPending();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override;

    // True as soon as any entry was written, even if others failed and the user then cancels.
    bool saved = false;

private:
    void fillItems();
    void showError(const QString& message);
    QListWidgetItem* addItem(const QString& tag, Qt::CheckState state);

    CaptureArchive& m_archive;
    QStringList m_entryIds;
    QListWidget* m_tagList = nullptr;
    QLineEdit* m_tagEdit = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
};

TagDialog::TagDialog(CaptureArchive& archive, QStringList ids, QWidget* parent)
    : QDialog(parent)
    , m_archive(archive)
    , m_entryIds(std::move(ids))
{
    // Must come before fillItems(), which compares tag counts with the number of ids. With an id
    // given twice, a tag on that one file would count 1 of 2 and look partly assigned.
    m_entryIds.removeDuplicates();
    setObjectName(QStringLiteral("archiveTagsDialog"));
    setWindowTitle(tr("Tags bearbeiten"));
    resize(440, 460);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(m_entryIds.size() == 1 ? tr("Tags für diese Datei")
                                                      : tr("Tags für %1 Dateien").arg(m_entryIds.size()),
                               this);
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    layout->addWidget(mutedLabel(tr("Vorhandene Tags auswählen oder einen neuen Tag hinzufügen."), this));

    m_tagList = new QListWidget(this);
    m_tagList->setObjectName(QStringLiteral("archiveTagsList"));
    m_tagList->setAccessibleName(tr("Vorhandene Tags auswählen"));
    m_tagList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_tagList, 1);
    fillItems();

    m_emptyLabel = mutedLabel(tr("Noch keine Tags vorhanden. Lege unten den ersten an."), this);
    m_emptyLabel->setObjectName(QStringLiteral("archiveTagsEmpty"));
    m_emptyLabel->setVisible(m_tagList->count() == 0);
    layout->addWidget(m_emptyLabel);

    QLabel* dashHint = mutedLabel(tr("Ein Strich bedeutet: nur einigen Dateien zugewiesen. "
                                     "Unveränderte Tags bleiben je Datei erhalten."),
                                  this);
    dashHint->setVisible(m_entryIds.size() > 1);
    layout->addWidget(dashHint);

    auto* row = new QHBoxLayout;
    m_tagEdit = new QLineEdit(this);
    m_tagEdit->setObjectName(QStringLiteral("archiveTagsEdit"));
    m_tagEdit->setPlaceholderText(tr("Neuer Tag …"));
    m_tagEdit->setAccessibleName(tr("Neuen Tag erstellen"));
    // The limit covers the whole input, which may hold several tags separated by commas; single
    // tags are checked in addPending().
    m_tagEdit->setMaxLength(4096);
    m_tagEdit->installEventFilter(this);
    auto* add = new QPushButton(tr("Hinzufügen"), this);
    add->setObjectName(QStringLiteral("archiveTagsAdd"));
    // Neither this button nor Save may become the default button, so that Enter adds a tag and
    // does not close the dialog.
    add->setAutoDefault(false);
    row->addWidget(m_tagEdit, 1);
    row->addWidget(add, 0);
    layout->addLayout(row);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("archiveTagsError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("archiveTagsButtons"));
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    save->setText(tr("Speichern"));
    save->setAutoDefault(false);
    save->setDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    layout->addWidget(buttons);

    connect(m_tagEdit, &QLineEdit::returnPressed, this, [this] { addPending(); });
    connect(add, &QPushButton::clicked, this, [this] { addPending(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &TagDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TagDialog::reject);
    m_tagEdit->setFocus(Qt::OtherFocusReason);
}

// Both roles start with the same value, so an untouched row counts as unchanged. Only a partly
// assigned tag gets the third state, which lets the user return to the dash after clicking; other
// rows just switch between on and off.
QListWidgetItem* TagDialog::addItem(const QString& tag, Qt::CheckState state)
{
    auto* item = new QListWidgetItem(tag, m_tagList);
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
    if (state == Qt::PartiallyChecked)
        flags |= Qt::ItemIsUserTristate;
    item->setFlags(flags);
    item->setData(StartStateRole, int(state));
    item->setData(Qt::CheckStateRole, int(state));
    return item;
}

void TagDialog::fillItems()
{
    const QSet<QString> chosen(m_entryIds.cbegin(), m_entryIds.cend());
    // Collected from all entries, not only the chosen ones, so that tags used elsewhere can be
    // picked too.
    QSet<QString> known;
    QHash<QString, int> counts;
    const QList<CaptureArchiveEntry> listed = m_archive.entries();
    for (const CaptureArchiveEntry& entry : listed) {
        const bool counted = chosen.contains(entry.id);
        for (const QString& tag : entry.tags) {
            known.insert(tag);
            if (counted)
                ++counts[tag];
        }
    }
    QStringList sorted(known.cbegin(), known.cend());
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    const int files = int(m_entryIds.size());
    for (const QString& tag : std::as_const(sorted)) {
        // With three chosen files, a tag on all three is checked, on two it is partly checked, and
        // on none it is listed unchecked. The number of files is not 0 here, because
        // editArchiveTags() refuses an empty selection.
        const int count = counts.value(tag);
        const Qt::CheckState state = count == files ? Qt::Checked
            : count > 0                             ? Qt::PartiallyChecked
                                                    : Qt::Unchecked;
        addItem(tag, state);
    }
}

void TagDialog::showError(const QString& message)
{
    m_errorLabel->setText(message);
    m_errorLabel->show();
}

// Checks the whole input before touching the list, so one bad tag leaves both list and text
// unchanged. The input " a, b,,a" gives the tags a and b. Empty input succeeds, which accept()
// relies on when nothing was typed.
bool TagDialog::addPending()
{
    QStringList gathered;
    const QStringList parts = m_tagEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString tag = part.trimmed();
        if (tag.isEmpty())
            continue;
        if (tag.size() > archive::TagLengthLimit) {
            showError(tr("Ein Tag darf höchstens 128 Zeichen enthalten."));
            return false;
        }
        if (!archive::hasNoControlCharacters(tag)) {
            showError(tr("Tags dürfen keine Steuerzeichen enthalten."));
            return false;
        }
        if (!gathered.contains(tag))
            gathered.append(tag);
    }
    for (const QString& tag : std::as_const(gathered)) {
        const QList<QListWidgetItem*> found = m_tagList->findItems(tag, Qt::MatchExactly);
        // A known tag reuses its row, so no tag appears twice. A new one starts unchecked and is
        // checked afterwards; were it added as checked, accept() would see no change and never
        // save it.
        QListWidgetItem* item = found.isEmpty() ? addItem(tag, Qt::Unchecked) : found.first();
        item->setData(Qt::CheckStateRole, int(Qt::Checked));
        m_tagList->setCurrentItem(item);
        m_tagList->scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
    m_tagEdit->clear();
    m_emptyLabel->setVisible(m_tagList->count() == 0);
    m_errorLabel->hide();
    return true;
}

// Handles Enter in the edit field itself and consumes the key press, so it does not travel on to
// the dialog; the tags are added and the dialog stays open.
bool TagDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tagEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addPending();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TagDialog::accept()
{
    // Typed text that was never added still counts on saving; if it is not valid, the dialog stays
    // open with the error.
    if (!addPending())
        return;
    if (m_archive.isBusy()) {
        showError(tr("Die Datei wird gerade gespeichert. Bitte kurz warten und erneut speichern."));
        return;
    }
    // The entries are read again on each attempt, not kept from when the dialog opened, so changes
    // are applied to the tags the files have now.
    QHash<QString, QStringList> current;
    const QSet<QString> chosen(m_entryIds.cbegin(), m_entryIds.cend());
    const QList<CaptureArchiveEntry> listed = m_archive.entries();
    for (const CaptureArchiveEntry& entry : listed) {
        if (chosen.contains(entry.id))
            current.insert(entry.id, entry.tags);
    }
    for (const QString& id : std::as_const(m_entryIds)) {
        // An id must still be listed, and its project path must lead back to the same id. One
        // entry failing this stops the save before anything is written.
        if (!current.contains(id) || m_archive.entryIdForPath(m_archive.projectPath(id)) != id) {
            showError(tr("Eine ausgewählte Datei ist nicht mehr im Archiv verfügbar."));
            return;
        }
    }

    QMap<QString, QStringList> changed; // by id, in ascending order
    for (const QString& id : std::as_const(m_entryIds)) {
        const QStringList before = current.value(id);
        QStringList after = before;
        for (int row = 0; row < m_tagList->count(); ++row) {
            const QListWidgetItem* item = m_tagList->item(row);
            const int now = item->data(Qt::CheckStateRole).toInt();
            // An unchanged row or one showing the dash leaves the file's own tags alone. For files
            // with {x} and {x, y}, y starts with a dash; checking it gives the first file {x, y},
            // while the second already has it and is not written.
            if (now == item->data(StartStateRole).toInt() || now == Qt::PartiallyChecked)
                continue;
            const QString tag = item->text();
            if (now == Qt::Checked) {
                // Tags already present keep their place, and new ones go to the end in list order.
                if (!after.contains(tag))
                    after.append(tag);
            } else {
                after.removeAll(tag);
            }
        }
        if (after.size() > archive::TagCountLimit) {
            showError(tr("Pro Datei sind höchstens 64 Tags möglich. Bitte die Auswahl reduzieren."));
            return;
        }
        // Entries whose tags come out the same are left out, so they are not written needlessly.
        if (after != before)
            changed.insert(id, after);
    }

    // All entries are checked before the first is written; should writing
    // stop on the way, the user learns exactly which files took the change.
    if (changed.isEmpty()) {
        QDialog::accept();
        return;
    }
    QString error;
    QString refused;
    QStringList written;
    if (m_archive.setEntryTags(changed, &error, &refused, &written)) {
        saved = true;
        QDialog::accept();
        return;
    }
    // Turns ids into readable names for the messages, using the entries read before writing. An
    // entry without a label is shown by its id.
    const auto names = [this, &listed](const QStringList& ids) {
        QStringList shown;
        for (const QString& id : ids) {
            const auto entry = std::find_if(listed.cbegin(), listed.cend(),
                                            [&id](const CaptureArchiveEntry& e) { return e.id == id; });
            shown.append(entry != listed.cend() && !entry->label.isEmpty() ? entry->label : id);
        }
        return shown.join(QStringLiteral(", "));
    };
    // Nothing was written in this attempt, so saved keeps its value, which may be true from an
    // earlier partial save.
    if (written.isEmpty()) {
        showError(refused.isEmpty()
                      ? tr("Es wurden keine Tags geändert. %1").arg(error)
                      : tr("Es wurden keine Tags geändert. %1 wurde abgelehnt: %2").arg(names({refused}), error));
        return;
    }
    // Part of the entries were written, so the caller must learn of a change although the dialog
    // stays open with the error.
    saved = true;
    QStringList unchanged;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (!written.contains(it.key()))
            unchanged.append(it.key());
    }
    showError(tr("Die Tags konnten nicht vollständig gespeichert werden. Geändert: %1. Nicht geändert: %2. %3")
                  .arg(names(written), names(unchanged), error));
}

} // namespace

// Returns false without showing the dialog when there is nothing to edit or the archive is busy.
// Otherwise it blocks until the dialog closes and reports whether any tags were written, which can
// be true even after Cancel.
bool editArchiveTags(CaptureArchive& archive, const QStringList& entryIds, QWidget* parent)
{
    if (entryIds.isEmpty() || archive.isBusy())
        return false;
    TagDialog dialog(archive, entryIds, parent);
    dialog.exec();
    return dialog.saved;
}

} // namespace glimmora
