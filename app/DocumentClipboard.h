#pragma once
// Nodes and effects on the clipboard: the program's own type and plain text beside it, both the JSON
// interchange form of a document holding what was copied. So a copy pastes into another document,
// another running editor, or a text editor; and text from one pastes back.

#include "ALELibrary.h"
#include "DocumentMerge.h"

#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace sparkloom {

class TALEStore;

inline constexpr char kDocumentMimeType[] = "application/x-sparkloom-ale-json";

/// The payload for a copied document (see ExtractNodes, ExtractEffects).
std::unique_ptr<QMimeData> DocumentMimeData(const TEffectLibrary& copied);
/// Puts the copied document on the system clipboard.
void CopyToClipboard(const TEffectLibrary& copied);
/// The document a payload carries: the program's own type, else plain text holding a JSON document.
/// Empty, with the reason in error, for anything else or a damaged payload.
std::optional<TEffectLibrary> DocumentFromMimeData(const QMimeData* data, QString* error = nullptr);
/// The same for the system clipboard.
std::optional<TEffectLibrary> DocumentOnClipboard(QString* error = nullptr);
/// Pastes the system clipboard's nodes and effects into the store's document (PasteDocument), not yet
/// committed; empty, with the reason told on the store's status line, when it holds none.
std::optional<TPasteResult> PasteFromClipboard(TALEStore& store);
/// Whether the system clipboard holds something that may be a document (for enabling Paste).
bool ClipboardMayHoldDocument();

} // namespace sparkloom
