#pragma once
// Filter boxes and property fields hold text of their own, but the Edit menu shows Ctrl+Z and Ctrl+Y
// as the document's Undo and Redo: in such a box those keys act on the document, not on the typed
// text.

class QEvent;
class QLineEdit;

namespace sparkloom {

/// Whether the event is the undo or redo key (or its shortcut override), which an input leaves to the
/// window's shortcuts; the event is then marked ignored so that the shortcut fires.
bool LeaveDocumentUndoKey(QEvent* event);

/// Lets the undo and redo keys pass through the box to the window's shortcuts; the box never undoes
/// its own text with them.
void PassDocumentUndoKeys(QLineEdit* edit);

} // namespace sparkloom
