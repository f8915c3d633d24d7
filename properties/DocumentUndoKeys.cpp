#include "DocumentUndoKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace sparkloom {

namespace {

bool IsUndoOrRedo(const QKeyEvent* key) {
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) return true;
    // The Edit menu's Redo is Ctrl+Y wherever the platform's own redo key differs.
    return key->key() == Qt::Key_Y && key->modifiers() == Qt::ControlModifier;
}

class TDocumentUndoKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return LeaveDocumentUndoKey(event); }
};

} // namespace

bool LeaveDocumentUndoKey(QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    if (!IsUndoOrRedo(static_cast<QKeyEvent*>(event))) return false;
    // Not claiming the override lets the window's shortcut fire; a key press that still arrives
    // (the menu entry is disabled) is dropped rather than undoing the box's text.
    event->ignore();
    return true;
}

void PassDocumentUndoKeys(QLineEdit* edit) {
    edit->installEventFilter(new TDocumentUndoKeys(edit));
}

} // namespace sparkloom
