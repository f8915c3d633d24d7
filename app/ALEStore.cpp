/*
 * Keeps the history as a list of snapshots, with one iterator on the entry the document shows. An
 * edit changes Document in place, then Commit records it as a new last entry under the next
 * version number; Undo and Redo move the iterator and copy that entry back. Subscribers hear of
 * each of these, while followers alone see values lent to nodes during a drag. Memory is tallied
 * as entries come and go, and the oldest are dropped beyond the limit.
 */
#include "ALEStore.h"

#include <algorithm>

namespace sparkloom {

TALEStore::TALEStore() : current_(history_.end()) {}

TALEStore::~TALEStore() = default;

void TALEStore::Reset(TEffectLibrary doc, bool saved) {
    history_.clear();
    historyMemory_ = 0;
    // Without a current entry, Commit shares nothing with the old document and reports From as 0.
    current_ = history_.end();
    Document = std::move(doc);
    ++generation_;
    PreviewedEffect = -1;
    // Known before the subscribers hear of the new document.
    savedVersion_ = saved ? lastVersion_ + 1 : 0;
    // Commit numbers this entry lastVersion_ + 1, the value just stored for a saved document.
    // Versions start at 1, so a saved version of 0 matches no entry.
    Commit();
}

void TALEStore::Commit() {
    if (current_ != history_.end())
        while (std::next(current_) != history_.end()) Forget(std::prev(history_.end()));
    // The new entry shares with the one the document was made from whatever the edit left as it was.
    const TSharedDocument* from = current_ != history_.end() ? current_->Document.get() : nullptr;
    const std::uint64_t fromVersion = Version();
    history_.push_back({std::make_unique<TSharedDocument>(Document, from), ++lastVersion_});
    current_ = std::prev(history_.end());
    historyMemory_ += current_->Document->AddedMemory();
    DropOldestBeyondLimit();
    TDocumentChange change = current_->Document->Change();
    change.From = from != nullptr ? fromVersion : 0;
    change.To = current_->Version;
    commitChange_ = &change;
    struct TClear {
        const TDocumentChange*& Change;
        // The pointer refers to a local, so it is cleared even when a subscriber throws.
        ~TClear() { Change = nullptr; }
    } clear{commitChange_};
    Notify();
}

void TALEStore::Forget(std::list<TSnapshot>::iterator entry) {
    const std::size_t own = entry->Document->OwnMemory();
    // The minimum keeps the unsigned tally from wrapping below zero.
    historyMemory_ -= std::min(own, historyMemory_);
    history_.erase(entry);
}

void TALEStore::ShowUncommitted(TFxNode& node, const TFxNode& shown) {
    ShowUncommitted({{&node, &shown}});
}

void TALEStore::ShowUncommitted(const std::vector<std::pair<TFxNode*, const TFxNode*>>& shown) {
    std::vector<std::unique_ptr<TFxNode>> own;
    own.reserve(shown.size());
    for (const auto& [node, values] : shown) {
        own.push_back(node->Clone());
        node->Assign(*values);
    }
    {
        showingUncommitted_ = true;
        struct TClear {
            bool& Showing;
            ~TClear() { Showing = false; }
        } clear{showingUncommitted_};
        followers_.Notify(*this);
    }
    // Each node must be listed once: a second clone of it would already hold shown values instead
    // of its own.
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i].first->Assign(*own[i]);
}

void TALEStore::SetHistoryLimit(std::size_t bytes) {
    historyLimit_ = bytes;
    DropOldestBeyondLimit();
}

// Stops at the current entry, so after several undos the redo entries can keep the tally above the
// limit.
void TALEStore::DropOldestBeyondLimit() {
    while (historyMemory_ > historyLimit_ && history_.begin() != current_) Forget(history_.begin());
}

std::uint64_t TALEStore::Version() const {
    return current_ != history_.end() ? current_->Version : 0;
}

void TALEStore::MarkSaved() {
    savedVersion_ = Version();
}

bool TALEStore::CanUndo() const {
    return current_ != history_.end() && current_ != history_.begin();
}

bool TALEStore::CanRedo() const {
    return current_ != history_.end() && std::next(current_) != history_.end();
}

void TALEStore::Undo() {
    if (!CanUndo()) return;
    if (BeforeRestore) BeforeRestore();
    --current_;
    Restore();
}

void TALEStore::Redo() {
    if (!CanRedo()) return;
    if (BeforeRestore) BeforeRestore();
    ++current_;
    Restore();
}

void TALEStore::Restore() {
    current_->Document->CopyTo(Document);
    // Raised before the notification so that subscribers can tell their pointers are stale before
    // using them.
    ++generation_;
    Notify();
}

TEffect* TALEStore::PreviewedEffectOrNull() {
    if (PreviewedEffect < 0 || static_cast<std::size_t>(PreviewedEffect) >= Document.Effects.size())
        return nullptr;
    return &Document.Effects[static_cast<std::size_t>(PreviewedEffect)];
}

} // namespace sparkloom
