#pragma once
// The store: the open document, its whole undo history as snapshots that share what edits left as it
// was, the windows that want to hear about changes, and the effect shown in the preview. Windows edit
// Document in place and then Commit; every subscriber then re-reads the whole store.

#include "ALELibrary.h"
#include "SharedDocument.h"
#include "Subscribers.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sparkloom {

class TALEStore {
public:
    using TCallback = std::function<void(TALEStore&)>;

    TALEStore();
    ~TALEStore();
    TALEStore(const TALEStore&) = delete;
    TALEStore& operator=(const TALEStore&) = delete;

    /// Takes over a complete document as a fresh start: one history entry, no previewed effect. A
    /// document as it is on disk (opened, new) is saved; a recovered one has unsaved changes.
    void Reset(TEffectLibrary doc, bool saved = true);
    /// Records Document as a new history entry (dropping the redo entries) and notifies.
    void Commit();
    /// Steps back or forward and restores Document from that entry; nothing happens at the ends.
    void Undo();
    void Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    /// Names the history entry Document shows: every commit makes a new one, undo and redo go back to
    /// earlier ones. Never 0.
    std::uint64_t Version() const;
    /// The shown entry is what was last saved (or opened); from now until another entry is shown, the
    /// document has no unsaved changes. Notifies nobody: the document itself did not change.
    void MarkSaved();
    /// Whether the shown entry differs from the saved one (one dropped from the history never returns).
    bool Modified() const { return Version() != savedVersion_; }
    /// Calls every subscriber, the most recently subscribed first.
    void Notify() { subscribers_.Notify(*this); }
    void Subscribe(const void* owner, TCallback callback) { subscribers_.Subscribe(owner, std::move(callback)); }
    void Unsubscribe(const void* owner) {
        subscribers_.Unsubscribe(owner);
        followers_.Unsubscribe(owner);
    }

    /// Those that also show values before they are committed (the playing preview), called after
    /// every ShowUncommitted and ShowCommitted, the most recently subscribed first.
    void FollowUncommitted(const void* owner, TCallback callback) {
        followers_.Subscribe(owner, std::move(callback));
    }
    /// A change in progress (a drag): node holds shown's values while the followers are called, then
    /// its own values again. No history entry, no new version; the other subscribers hear nothing.
    void ShowUncommitted(TFxNode& node, const TFxNode& shown);
    /// The same for several nodes at once, each with the values it is shown with.
    void ShowUncommitted(const std::vector<std::pair<TFxNode*, const TFxNode*>>& shown);
    /// The followers show the document as it is again (a change in progress ended without a commit).
    void ShowCommitted() { followers_.Notify(*this); }
    /// Whether the followers are being called with values not committed (the document then differs
    /// from the entry Version names).
    bool ShowingUncommitted() const { return showingUncommitted_; }
    /// While the subscribers hear of a commit: what it changed against the entry the document was
    /// at before (whose version is From). Null for every other notification (undo, redo, reset,
    /// Notify), after which a subscriber that keeps a copy takes the whole document again.
    const TDocumentChange* CommitChange() const { return commitChange_; }

    /// Called before Undo and Redo replace the document; the preview stops itself here.
    std::function<void()> BeforeRestore;
    /// Tells the user what an edit did besides what was asked, or why it was refused (the main window
    /// shows it in its status bar). Names in the text are the document's single-byte strings.
    std::function<void(const std::string& text)> StatusMessage;
    void Tell(const std::string& text) {
        if (StatusMessage) StatusMessage(text);
    }

    TEffectLibrary Document;
    int PreviewedEffect = -1;

    /// Counts the times every node and effect object of Document was replaced (reset, undo, redo):
    /// a window that keeps pointers into the document drops them when this changed.
    std::uint64_t Generation() const { return generation_; }
    std::size_t HistoryCount() const { return history_.size(); }
    /// The undo history keeps at most this many bytes of snapshots (about: see DocumentMemory; what
    /// entries share is counted once); the
    /// oldest entries go first, never the one the document shows.
    static constexpr std::size_t kDefaultHistoryLimit = std::size_t{512} << 20;
    void SetHistoryLimit(std::size_t bytes);
    std::size_t HistoryLimit() const { return historyLimit_; }
    /// The bytes the history's snapshots hold now, what they share counted once.
    std::size_t HistoryMemory() const { return historyMemory_; }
    std::size_t SubscriberCount() const { return subscribers_.Count(); }
    /// The effect PreviewedEffect designates, or null when it indexes none.
    TEffect* PreviewedEffectOrNull();

private:
    struct TSnapshot {
        std::unique_ptr<TSharedDocument> Document;
        std::uint64_t Version = 0;
    };
    void Restore();
    void DropOldestBeyondLimit();
    /// Takes the entry out of the history, with the memory only it held.
    void Forget(std::list<TSnapshot>::iterator entry);

    std::list<TSnapshot> history_;
    std::list<TSnapshot>::iterator current_;
    std::size_t historyLimit_ = kDefaultHistoryLimit;
    std::size_t historyMemory_ = 0;
    TSubscriberList<TNotifyOrder::LastToFirst, TALEStore&> subscribers_;
    TSubscriberList<TNotifyOrder::LastToFirst, TALEStore&> followers_;
    std::uint64_t generation_ = 0;
    std::uint64_t lastVersion_ = 0;
    std::uint64_t savedVersion_ = 0;
    bool showingUncommitted_ = false;
    const TDocumentChange* commitChange_ = nullptr;
};

} // namespace sparkloom
