#pragma once

#include "document/documentstate.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>

namespace glimmora {

// The editable image document: one DocumentState and its undo history. Each
// edit builds a whole new state, has it validated and pushes it as one undo
// step; a refused edit changes nothing and reports once through
// operationFailed. Lives on the GUI thread; background jobs get copies of
// state().
class Document : public QObject {
    Q_OBJECT

public:
    explicit Document(QObject* parent = nullptr);

    const DocumentState& state() const { return m_state; }
    QUndoStack* undoStack() { return &m_undoStack; }
    const QUndoStack* undoStack() const { return &m_undoStack; }

    // Validates `next` and pushes it as one step labelled `text`. Steps with
    // the same non-negative merge key merge; -1 never merges.
    bool commit(DocumentState next, const QString& text, int mergeKey = -1);

    bool addAnnotation(Annotation annotation);
    bool updateAnnotation(const QString& id, Annotation annotation);
    bool removeAnnotation(const QString& id);
    // Moves an object in paint order by `offset`, clamped to the list.
    void moveAnnotation(const QString& id, int offset);
    bool setCrop(const QRect& crop);
    bool setBackground(BackgroundStyle background);
    // Replaces the whole document and its history.
    bool reset(DocumentState state);
    void clear();

Q_SIGNALS:
    void changed();
    void operationFailed(const QString& message);

private:
    friend class DocumentCommand;
    void install(const DocumentState& state);
    bool refuse(const QString& message);

    DocumentState m_state;
    QUndoStack m_undoStack{this};
};

// One undo step: the whole state before and after an edit.
class DocumentCommand : public QUndoCommand {
public:
    DocumentCommand(Document* document, DocumentState before, DocumentState after,
                    const QString& text, int mergeKey);
    ~DocumentCommand() override;

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand* other) override;

private:
    Document* m_document;
    DocumentState m_before;
    DocumentState m_after;
    int m_mergeKey;
};

} // namespace glimmora
