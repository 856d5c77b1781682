/*
 * Holds the current document state and changes it through undoable steps. An edit copies m_state,
 * alters the copy and passes it to commit, which validates it and pushes a DocumentCommand holding
 * the states before and after. The push runs redo at once, and redo calls install, which replaces
 * m_state and emits changed; undo takes the same way back. reset and clear bypass this path: they
 * replace the state directly and drop the history.
 */
#include "document/document.h"

#include "document/dimension.h"
#include "document/validation.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>

namespace glimmora {

namespace {

constexpr int undoLimit = 100;
constexpr int mergeId = 182;

// Finds the first match, or -1 when the id is unknown. The edits below search their own copy, so
// the index fits the list they go on to change.
qsizetype indexOf(const QList<Annotation>& annotations, const QString& id)
{
    const auto found = std::find_if(annotations.cbegin(), annotations.cend(),
                                    [&id](const Annotation& a) { return a.id == id; });
    return found == annotations.cend() ? -1 : found - annotations.cbegin();
}

bool hasDimension(const QList<Annotation>& annotations)
{
    return std::any_of(annotations.cbegin(), annotations.cend(),
                       [](const Annotation& a) { return a.kind == AnnotationKind::Dimension; });
}

} // namespace

Document::Document(QObject* parent)
    : QObject(parent)
{
    // QUndoStack accepts a limit only while it is empty, so it is set before any edit can be
    // pushed.
    m_undoStack.setUndoLimit(undoLimit);
}

// Does not validate: the states reaching it passed commit or were the current state when their
// step was made.
void Document::install(const DocumentState& state)
{
    m_state = state;
    Q_EMIT changed();
}

bool Document::refuse(const QString& message)
{
    Q_EMIT operationFailed(message);
    return false;
}

// QUndoStack::push calls redo immediately, so m_state is already the new state when this returns
// and changed has been emitted. Assigning m_state here as well would be redundant. The stack owns
// the command.
bool Document::commit(DocumentState next, const QString& text, int mergeKey)
{
    QString message;
    if (!validateDocument(next, &message))
        return refuse(message);
    m_undoStack.push(new DocumentCommand(this, m_state, std::move(next), text, mergeKey));
    return true;
}

// An empty id is replaced by a new UUID; a given one is kept for validation to judge.
bool Document::addAnnotation(Annotation a)
{
    a.image.setDevicePixelRatio(1.0);
    if (a.id.isEmpty())
        a.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    DocumentState next = m_state;
    if (a.kind == AnnotationKind::Dimension) {
        // The first dimension has to carry a typed value, since it sets the scale for the
        // document. Once a scale exists, further dimensions leave it alone, even when they have
        // typed text.
        if (next.unitsPerPixel == 0.0 && !calibrateDimension(next, a))
            return refuse(tr("Gib für das Referenzmaß eine positive Zahl mit optionaler "
                             "Einheit ein."));
        // Takes `next` rather than m_state, because a scale calibrated just above exists only
        // there.
        prepareDimension(a, next);
    }
    next.annotations.append(std::move(a));
    return commit(std::move(next), tr("Objekt hinzufügen"), -1);
}

bool Document::updateAnnotation(const QString& id, Annotation a)
{
    a.image.setDevicePixelRatio(1.0);
    DocumentState next = m_state;
    const qsizetype index = indexOf(next.annotations, id);
    if (index < 0)
        return refuse(tr("Das zu bearbeitende Objekt existiert nicht."));
    // The id of the edited object wins over whatever the caller put into the annotation, so
    // references to it stay valid.
    a.id = id;
    if (a.kind == AnnotationKind::Dimension) {
        // Editing the reference moves the scale for everyone. If the new value or length gives no
        // scale, the whole edit is refused and the old scale stays.
        if (id == next.dimensionReference) {
            if (!calibrateDimension(next, a))
                return refuse(tr("Gib für das Referenzmaß eine positive Zahl mit optionaler "
                                 "Einheit ein."));
            if (next.unitsPerPixel != m_state.unitsPerPixel
                || next.dimensionFormat != m_state.dimensionFormat) {
                // The measured labels follow the new scale.
                for (Annotation& other : next.annotations) {
                    // Labels with typed text do not depend on the scale and keep their text. All
                    // relabelled objects belong to the same undo step as the edit.
                    if (other.kind == AnnotationKind::Dimension && other.dimensionInput.isEmpty())
                        prepareDimension(other, next);
                }
            }
        }
        prepareDimension(a, next);
    }
    next.annotations[index] = std::move(a);
    return commit(std::move(next), tr("Objekt bearbeiten"), -1);
}

bool Document::removeAnnotation(const QString& id)
{
    DocumentState next = m_state;
    const qsizetype index = indexOf(next.annotations, id);
    if (index < 0)
        return refuse(tr("Das zu löschende Objekt existiert nicht."));
    const Annotation removed = next.annotations.takeAt(index);
    if (removed.kind == AnnotationKind::Dimension) {
        // The scale outlives its reference while other dimensions use it.
        if (removed.id == next.dimensionReference)
            next.dimensionReference.clear();
        // With the last dimension gone the scale is reset to zero, which makes addAnnotation
        // calibrate again from the next dimension.
        if (!hasDimension(next.annotations)) {
            next.unitsPerPixel = 0.0;
            next.dimensionFormat.clear();
        }
    }
    return commit(std::move(next), tr("Objekt löschen"), -1);
}

void Document::moveAnnotation(const QString& id, int offset)
{
    DocumentState next = m_state;
    const qsizetype index = indexOf(next.annotations, id);
    if (index < 0) {
        refuse(tr("Das zu verschiebende Objekt existiert nicht."));
        return;
    }
    const qsizetype target
        = std::clamp<qint64>(qint64(index) + offset, 0, qint64(next.annotations.size()) - 1);
    if (target == index)
        return;
    next.annotations.move(index, target);
    commit(std::move(next), tr("Objektreihenfolge ändern"), -1);
}

// An unchanged crop counts as success but adds no undo step; setBackground does the same.
bool Document::setCrop(const QRect& crop)
{
    if (crop == m_state.crop)
        return true;
    DocumentState next = m_state;
    next.crop = crop;
    return commit(std::move(next), tr("Bild zuschneiden"), -1);
}

bool Document::setBackground(BackgroundStyle background)
{
    if (background == m_state.background)
        return true;
    background.image.setDevicePixelRatio(1.0);
    DocumentState next = m_state;
    next.background = std::move(background);
    return commit(std::move(next), tr("Hintergrund bearbeiten"), -1);
}

// Both checks come before anything is touched, so a refused state leaves the open document and its
// history as they were.
bool Document::reset(DocumentState state)
{
    QString message;
    if (!validateDocument(state, &message))
        return refuse(message);
    if (!validDimensionScale(state))
        return refuse(
            QCoreApplication::translate("QObject", "Der Maßstab der Bemaßung ist ungültig."));
    state.baseImage.setDevicePixelRatio(1.0);
    state.background.image.setDevicePixelRatio(1.0);
    for (Annotation& a : state.annotations)
        a.image.setDevicePixelRatio(1.0);
    // The commands hold states of the previous document, and an undo after the replacement would
    // bring it back.
    m_undoStack.clear();
    m_state = std::move(state);
    Q_EMIT changed();
    m_undoStack.setClean();
    return true;
}

// Returns to a default-constructed state without validation; this cannot be undone.
void Document::clear()
{
    m_undoStack.clear();
    m_state = DocumentState();
    Q_EMIT changed();
    m_undoStack.setClean();
}

// Keeps two whole states. Qt's lists and images share their data until one is changed, so
// unchanged pictures are not duplicated for each step.
DocumentCommand::DocumentCommand(Document* document, DocumentState before, DocumentState after,
                                 const QString& text, int mergeKey)
    : QUndoCommand(text)
    , m_document(document)
    , m_before(std::move(before))
    , m_after(std::move(after))
    , m_mergeKey(mergeKey)
{
}

DocumentCommand::~DocumentCommand() = default;

void DocumentCommand::undo() { m_document->install(m_before); }

void DocumentCommand::redo() { m_document->install(m_after); }

// QUndoStack tries mergeWith only between commands with the same id other than -1, so steps
// without a merge key are never offered for merging.
int DocumentCommand::id() const { return m_mergeKey >= 0 ? mergeId : -1; }

// Called on the older step after the newer one has run. Taking over only its end state keeps the
// earliest `before`, so one undo reverts the whole merged series.
bool DocumentCommand::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const DocumentCommand*>(other);
    if (!next || next->m_document != m_document || next->m_mergeKey != m_mergeKey
        || m_mergeKey < 0)
        return false;
    m_after = next->m_after;
    return true;
}

} // namespace glimmora

#include "moc_document.cpp"
