#pragma once
// The undo history's form of a document: nodes and effects that never change once taken, shared by
// the history's entries wherever an edit left them as they were, so that an entry costs what its edit
// changed and not a whole copy of the document.

#include "ALELibrary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sparkloom {

/// Whether two nodes are of one class and hold the same bits in every property (so -0 and 0 differ,
/// as do NaNs of different payloads) and the same unknown properties: each is a copy of the other.
bool NodesIdentical(const TFxNode& a, const TFxNode& b);

/// What a commit changed against the history entry before it, for those that keep a copy of the
/// document up to date: the indices whose node or effect is not the one that entry held there.
struct TDocumentChange {
    std::uint64_t From = 0; // the versions of the two entries (the store's)
    std::uint64_t To = 0;
    std::vector<std::size_t> Nodes;
    std::vector<std::size_t> Effects;
    bool CrcMap = false; // whether the name map changed
};

class TSharedDocument {
public:
    /// What the document holds now. Every node and effect that `previous` (the entry the document was
    /// restored from or last taken as; may be null) holds as it is, bit for bit, is shared with it.
    TSharedDocument(const TEffectLibrary& document, const TSharedDocument* previous);
    TSharedDocument(const TSharedDocument&) = delete;
    TSharedDocument& operator=(const TSharedDocument&) = delete;

    /// Makes `document` what this entry holds, every object of it new.
    void CopyTo(TEffectLibrary& document) const;
    /// The heap bytes taking this entry added (about, as DocumentMemory counts): what it does not share
    /// with `previous`.
    std::size_t AddedMemory() const { return added_; }
    /// The heap bytes dropping this entry would free now: what no other entry shares with it.
    std::size_t OwnMemory() const;
    std::size_t NodeCount() const { return nodeCount_; }
    /// What differs from `previous` as this entry was taken (everything without one); From and To unset.
    const TDocumentChange& Change() const { return change_; }
    std::size_t EffectCount() const { return effectCount_; }
    /// The node and the effect the entry holds at an index: the same object in every entry that shares it.
    const TFxNode& NodeAt(std::size_t index) const;
    /// The effect's instances hold no nodes here: CopyTo finds them by name.
    const TEffect& EffectAt(std::size_t index) const;

    /// Entries hold their nodes and effects in chunks of this many, so that an edit of one node makes
    /// one chunk anew and not an array of every node.
    static constexpr std::size_t kChunk = 32;

private:
    /// An effect as the history keeps it: its instances without nodes, each instance's node named
    /// instead, so that it stays the same while the nodes it names change their values.
    struct TEffectEntry {
        TEffect Effect;
        /// Each instance of Effect with a node, and the node's name; sorted by instance.
        std::vector<std::pair<const TNodeListData*, std::string>> NodeNames;
        const std::string* NodeNameOf(const TNodeListData& instance) const;

        /// Effect's instances in one order (others, fields, appearances, emitters), each with what an
        /// effect must have to match it, the instances it points at by their place in that order
        /// (kNone: none, kOutside: one outside the lists): an effect of the document is compared
        /// with this flat list instead of with Effect's linked records.
        static constexpr std::int32_t kNone = -1, kOutside = -2;
        struct TInstance {
            std::int32_t Id = 0;
            const std::string* Name = nullptr; // its node's (in NodeNames), or none
            std::int32_t Parent = kNone, Next = kNone, FirstChild = kNone; // the tree's, by their instances
            std::int32_t Appearance = kNone;                              // emitters
            std::uint32_t FieldsFirst = 0, FieldsCount = 0;              // appearances: in Fields
            bool InTree = false;
            bool UnderRoot = false;
        };
        std::vector<TInstance> Instances;
        std::vector<std::int32_t> Fields;
        std::int32_t TreeFirst = kNone;
    };
    template <class T> using TChunks = std::vector<std::shared_ptr<const std::vector<std::shared_ptr<const T>>>>;

    template <class T> static const T* At(const TChunks<T>& chunks, std::size_t count, std::size_t index);
    template <class T>
    void Chunk(std::vector<std::shared_ptr<const T>>& items, const TChunks<T>* previous, TChunks<T>& out);
    template <class T, class Memory> static std::size_t ChunksOwnMemory(const TChunks<T>& chunks, Memory memory);
    static std::shared_ptr<const TEffectEntry> Take(const TEffect& effect);
    static bool Matches(const TEffectEntry& entry, const TEffect& effect);
    template <class F> static void ForEachInstance(const TEffect& effect, F f);
    static std::size_t EntryMemory(const TEffectEntry& entry);
    static std::size_t SharedNodeMemory(const TFxNode& node);

    std::shared_ptr<const TCrcMap> crcMap_;
    float nodeLibraryVersion_ = kDefaultLibraryVersion;
    float effectLibraryVersion_ = kDefaultLibraryVersion;
    TChunks<TFxNode> nodes_;
    TChunks<TEffectEntry> effects_;
    std::size_t nodeCount_ = 0;
    std::size_t effectCount_ = 0;
    TDocumentChange change_;
    std::size_t fixed_ = 0; // what the entry always owns: itself and its arrays of chunks
    std::size_t added_ = 0;
};

} // namespace sparkloom
