#pragma once
// Filter boxes hold text of their own, but the Edit menu shows Ctrl+Z and Ctrl+Y as the document's
// Undo and Redo: in a filter box those keys act on the document, not on the typed text.

class QLineEdit;

namespace sparkloom {

/// Lets the undo and redo keys pass through the box to the window's shortcuts; the box never undoes
/// its own text with them.
void PassDocumentUndoKeys(QLineEdit* edit);

} // namespace sparkloom
