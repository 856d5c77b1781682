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

constexpr int StartStateRole = Qt::UserRole + 1;

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

class TagDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(glimmora::TagDialog)

public:
    TagDialog(CaptureArchive& archive, QStringList entryIds, QWidget* parent);
    ~TagDialog() override = default;

    bool addPending();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override;

    bool saved = false;

private:
    void fillItems();
    void showError(const QString& message);
    QListWidgetItem* addItem(const QString& tag, Qt::CheckState state);

    CaptureArchive& archive;
    QStringList entryIds;
    QListWidget* tagList = nullptr;
    QLineEdit* tagEdit = nullptr;
    QLabel* emptyLabel = nullptr;
    QLabel* errorLabel = nullptr;
};

TagDialog::TagDialog(CaptureArchive& archive, QStringList ids, QWidget* parent)
    : QDialog(parent)
    , archive(archive)
    , entryIds(std::move(ids))
{
    entryIds.removeDuplicates();
    setObjectName(QStringLiteral("archiveTagsDialog"));
    setWindowTitle(tr("Tags bearbeiten"));
    resize(440, 460);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(entryIds.size() == 1 ? tr("Tags für diese Datei")
                                                    : tr("Tags für %1 Dateien").arg(entryIds.size()),
                               this);
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    layout->addWidget(mutedLabel(tr("Vorhandene Tags auswählen oder einen neuen Tag hinzufügen."), this));

    tagList = new QListWidget(this);
    tagList->setObjectName(QStringLiteral("archiveTagsList"));
    tagList->setAccessibleName(tr("Vorhandene Tags auswählen"));
    tagList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tagList, 1);
    fillItems();

    emptyLabel = mutedLabel(tr("Noch keine Tags vorhanden. Lege unten den ersten an."), this);
    emptyLabel->setObjectName(QStringLiteral("archiveTagsEmpty"));
    emptyLabel->setVisible(tagList->count() == 0);
    layout->addWidget(emptyLabel);

    QLabel* dashHint = mutedLabel(tr("Ein Strich bedeutet: nur einigen Dateien zugewiesen. "
                                     "Unveränderte Tags bleiben je Datei erhalten."),
                                  this);
    dashHint->setVisible(entryIds.size() > 1);
    layout->addWidget(dashHint);

    auto* row = new QHBoxLayout;
    tagEdit = new QLineEdit(this);
    tagEdit->setObjectName(QStringLiteral("archiveTagsEdit"));
    tagEdit->setPlaceholderText(tr("Neuer Tag …"));
    tagEdit->setAccessibleName(tr("Neuen Tag erstellen"));
    tagEdit->setMaxLength(4096);
    tagEdit->installEventFilter(this);
    auto* add = new QPushButton(tr("Hinzufügen"), this);
    add->setObjectName(QStringLiteral("archiveTagsAdd"));
    add->setAutoDefault(false);
    row->addWidget(tagEdit, 1);
    row->addWidget(add, 0);
    layout->addLayout(row);

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("archiveTagsError"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->hide();
    layout->addWidget(errorLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("archiveTagsButtons"));
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    save->setText(tr("Speichern"));
    save->setAutoDefault(false);
    save->setDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    layout->addWidget(buttons);

    connect(tagEdit, &QLineEdit::returnPressed, this, [this] { addPending(); });
    connect(add, &QPushButton::clicked, this, [this] { addPending(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &TagDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TagDialog::reject);
    tagEdit->setFocus(Qt::OtherFocusReason);
}

QListWidgetItem* TagDialog::addItem(const QString& tag, Qt::CheckState state)
{
    auto* item = new QListWidgetItem(tag, tagList);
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
    const QSet<QString> chosen(entryIds.cbegin(), entryIds.cend());
    QSet<QString> known;
    QHash<QString, int> counts;
    const QList<CaptureArchiveEntry> listed = archive.entries();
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
    const int files = int(entryIds.size());
    for (const QString& tag : std::as_const(sorted)) {
        const int count = counts.value(tag);
        const Qt::CheckState state = count == files ? Qt::Checked
            : count > 0                             ? Qt::PartiallyChecked
                                                    : Qt::Unchecked;
        addItem(tag, state);
    }
}

void TagDialog::showError(const QString& message)
{
    errorLabel->setText(message);
    errorLabel->show();
}

bool TagDialog::addPending()
{
    QStringList gathered;
    const QStringList parts = tagEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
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
        const QList<QListWidgetItem*> found = tagList->findItems(tag, Qt::MatchExactly);
        QListWidgetItem* item = found.isEmpty() ? addItem(tag, Qt::Unchecked) : found.first();
        item->setData(Qt::CheckStateRole, int(Qt::Checked));
        tagList->setCurrentItem(item);
        tagList->scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
    tagEdit->clear();
    emptyLabel->setVisible(tagList->count() == 0);
    errorLabel->hide();
    return true;
}

bool TagDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tagEdit && event->type() == QEvent::KeyPress) {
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
    if (!addPending())
        return;
    if (archive.isBusy()) {
        showError(tr("Die Datei wird gerade gespeichert. Bitte kurz warten und erneut speichern."));
        return;
    }
    QHash<QString, QStringList> current;
    const QSet<QString> chosen(entryIds.cbegin(), entryIds.cend());
    const QList<CaptureArchiveEntry> listed = archive.entries();
    for (const CaptureArchiveEntry& entry : listed) {
        if (chosen.contains(entry.id))
            current.insert(entry.id, entry.tags);
    }
    for (const QString& id : std::as_const(entryIds)) {
        if (!current.contains(id) || archive.entryIdForPath(archive.projectPath(id)) != id) {
            showError(tr("Eine ausgewählte Datei ist nicht mehr im Archiv verfügbar."));
            return;
        }
    }

    QMap<QString, QStringList> changed; // by id, in ascending order
    for (const QString& id : std::as_const(entryIds)) {
        const QStringList before = current.value(id);
        QStringList after = before;
        for (int row = 0; row < tagList->count(); ++row) {
            const QListWidgetItem* item = tagList->item(row);
            const int now = item->data(Qt::CheckStateRole).toInt();
            if (now == item->data(StartStateRole).toInt() || now == Qt::PartiallyChecked)
                continue;
            const QString tag = item->text();
            if (now == Qt::Checked) {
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
    if (archive.setEntryTags(changed, &error, &refused, &written)) {
        saved = true;
        QDialog::accept();
        return;
    }
    const auto names = [this, &listed](const QStringList& ids) {
        QStringList shown;
        for (const QString& id : ids) {
            const auto entry = std::find_if(listed.cbegin(), listed.cend(),
                                            [&id](const CaptureArchiveEntry& e) { return e.id == id; });
            shown.append(entry != listed.cend() && !entry->label.isEmpty() ? entry->label : id);
        }
        return shown.join(QStringLiteral(", "));
    };
    if (written.isEmpty()) {
        showError(refused.isEmpty()
                      ? tr("Es wurden keine Tags geändert. %1").arg(error)
                      : tr("Es wurden keine Tags geändert. %1 wurde abgelehnt: %2").arg(names({refused}), error));
        return;
    }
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

bool editArchiveTags(CaptureArchive& archive, const QStringList& entryIds, QWidget* parent)
{
    if (entryIds.isEmpty() || archive.isBusy())
        return false;
    TagDialog dialog(archive, entryIds, parent);
    dialog.exec();
    return dialog.saved;
}

} // namespace glimmora
