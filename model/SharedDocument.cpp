/*
 * Makes immutable copies of an effect library that share with the copy before them whatever did
 * not change. The constructor takes the name map, each node and each effect from the previous copy
 * when it compares equal, copies it otherwise, and notes what was new in change_ and added_. Nodes
 * and effects then go into fixed-size chunks, and a chunk holding the same objects as before is
 * shared whole. Effects keep node names instead of node pointers, so a node's new values leave
 * them equal; CopyTo turns the names back into pointers. OwnMemory reads the reference counts to
 * tell what one copy holds alone.
 */
#include "SharedDocument.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace sparkloom {

namespace {

// Compares bits, not values: a NaN equals the same NaN, while 0.0 and -0.0 differ. With == a node
// holding a NaN would never match its own copy and would be cloned each time.
bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Values and points are plain floats without padding: their bytes are their bits.
static_assert(sizeof(TTimeValue1s) == 2 * sizeof(float) && sizeof(TTimeValue3f) == 4 * sizeof(float));
// For vectors of plain floats. The empty test comes before memcmp because an empty vector's data()
// may be null, which memcmp must not be given even for zero bytes.
template <class Items> bool SameBits(const Items& a, const Items& b) {
    using T = typename Items::value_type;
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameKey(const TFloatKey& a, const TFloatKey& b) {
    return SameBits(a.Time, b.Time) && a.Interpolation == b.Interpolation && SameBits(a.Values, b.Values);
}
bool SameKey(const TColorKey& a, const TColorKey& b) {
    return SameBits(a.Time, b.Time) && a.Interpolation == b.Interpolation && SameBits(a.Values, b.Values);
}
bool SameKey(const TCurveKey& a, const TCurveKey& b) {
    // Length is derived from the points.
    return SameBits(a.Time, b.Time) && SameBits(a.Value, b.Value) && a.Loop == b.Loop && SameBits(a.Points, b.Points);
}

// The key counts are compared first, so the index taken from a's keys is valid in b's too.
template <class A> bool SameAnimation(const A& a, const A& b) {
    if (a.Interpolation != b.Interpolation || a.Keys.size() != b.Keys.size()) return false;
    for (std::size_t i = 0; i < a.Keys.size(); ++i)
        if (!SameKey(a.Keys[i], b.Keys[i])) return false;
    return true;
}

// Picks the comparison by the field's type, so that floats are compared by their bits at every
// depth of an animation. A new field type with floats inside needs a branch of its own: in the
// last one, == would take 0.0 and -0.0 as the same.
template <class T> bool SameField(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, float>)
        return SameBits(a, b);
    else if constexpr (std::is_same_v<T, TFloatAnimation> || std::is_same_v<T, TColorAnimation> ||
                       std::is_same_v<T, TCurveAnimation>)
        return SameAnimation(a, b);
    else if constexpr (std::is_same_v<T, TTransformAnimation>) {
        if (a.Enabled != b.Enabled) return false;
        for (std::size_t i = 0; i < a.Components.size(); ++i)
            if (!SameAnimation(a.Components[i], b.Components[i])) return false;
        return true;
    } else
        return a == b; // booleans, integers, integer pairs, strings
}

// The instances of two effects made one from the other, pair by pair (their lists in the same order).
template <class F> void ForEachInstancePair(const TEffect& a, const TEffect& b, F f) {
    auto walk = [&](const auto& x, const auto& y) {
        auto j = y.begin();
        // Pairs by position and stops at the end of the shorter list, so the result is right only
        // while both effects keep their lists in the same order.
        for (auto i = x.begin(); i != x.end() && j != y.end(); ++i, ++j) f(**i, **j);
    };
    walk(a.Others, b.Others);
    walk(a.Emitters, b.Emitters);
    walk(a.Appearances, b.Appearances);
    walk(a.Fields, b.Fields);
}

// A shared pointer's control block beside an object it did not make.
constexpr std::size_t kControlBlock = 2 * sizeof(long) + 2 * sizeof(void*);

// A name map made by make_shared, with the names it holds.
std::size_t CrcMapMemory(const TCrcMap& map) {
    // Counts capacity rather than size, since the spare room is allocated too.
    std::size_t n = HeapBlock(sizeof(TCrcMap) + 2 * sizeof(long)) + HeapBlock(map.capacity() * sizeof(TCrcMapData));
    for (const TCrcMapData& entry : map)
        if (entry.Name.capacity() > std::string().capacity()) n += HeapBlock(entry.Name.capacity() + 1);
    return n;
}

} // namespace

namespace {

// Where the nodes of a class keep their properties: each slot's field at the same place in every node
// of the class, so that two nodes are compared without listing the slots of each. Empty when a slot
// lies outside the node's object (the slots are then listed for each node).
using TSlotLayout = std::vector<std::pair<TPropertyField, std::ptrdiff_t>>;

// Works out the layout from the first node of a class this thread sees and reuses it for the
// others, which relies on a field's offset being the same in all objects of one exact class. Being
// thread_local, the cache needs no lock, and the returned reference survives later insertions, as
// unordered_map does not move its elements.
const TSlotLayout& LayoutOf(const TFxNode& node) {
    thread_local std::unordered_map<std::type_index, TSlotLayout> layouts;
    // The empty layout goes in before the slots are looked at, so a class that turns out
    // unsuitable is remembered as empty and not examined again.
    const auto [it, added] = layouts.try_emplace(std::type_index(typeid(node)));
    if (added) {
        const TPropertyList slots = const_cast<TFxNode&>(node).Properties();
        const auto* base = reinterpret_cast<const char*>(&node);
        for (const TPropertySlot& slot : slots) {
            // The slot's variant holds pointers of different types; as char pointers they can be
            // subtracted from the node's address to give a byte offset.
            const auto* at = std::visit([](auto* field) { return reinterpret_cast<const char*>(field); }, slot.Field);
            const std::ptrdiff_t offset = at - base;
            // One slot outside the object voids the whole layout: comparing just the remaining
            // slots would miss a difference in this one.
            if (offset < 0 || static_cast<std::size_t>(offset) >= node.ObjectSize()) {
                it->second.clear();
                break;
            }
            // The field pointer is kept for its type alone. It points into the node seen first,
            // which may be gone by the time the layout is used.
            it->second.emplace_back(slot.Field, offset);
        }
    }
    return it->second;
}

bool SameSlots(const TPropertyList& sa, const TPropertyList& sb) {
    if (sa.size() != sb.size()) return false;
    for (std::size_t i = 0; i < sa.size(); ++i) {
        const bool same = std::visit(
            [&](auto* fa) {
                using P = decltype(fa);
                // Null when the second list has a field of another type at this position, which
                // counts as a difference.
                const P* fb = std::get_if<P>(&sb[i].Field);
                return fb != nullptr && SameField(*fa, **fb);
            },
            sa[i].Field);
        if (!same) return false;
    }
    return true;
}

} // namespace

// Two nodes are identical when they have the same exact class, the same unknown properties and the
// same bits in every slot. The class has to be checked before the layout is used, because offsets
// found for a's class are applied to b as well.
bool NodesIdentical(const TFxNode& a, const TFxNode& b) {
    if (&a == &b) return true;
    if (typeid(a) != typeid(b) || a.UnknownProperties != b.UnknownProperties) return false;
    const TSlotLayout& layout = LayoutOf(a);
    if (!layout.empty()) {
        const auto* baseA = reinterpret_cast<const char*>(&a);
        const auto* baseB = reinterpret_cast<const char*>(&b);
        for (const auto& [field, offset] : layout) {
            // The visit supplies only the static type T; the values are read at the offset within
            // a and b, never through the stored pointer.
            const bool same = std::visit(
                [&](auto* typed) {
                    using T = std::remove_pointer_t<decltype(typed)>;
                    return SameField(*reinterpret_cast<const T*>(baseA + offset),
                                     *reinterpret_cast<const T*>(baseB + offset));
                },
                field);
            if (!same) return false;
        }
        return true;
    }
    // Reading the slots changes nothing: the lists only point at the nodes' members, in one order for
    // one class. Kept between calls: a commit compares every node.
    thread_local TPropertyList sa, sb;
    const_cast<TFxNode&>(a).PropertiesInto(sa);
    const_cast<TFxNode&>(b).PropertiesInto(sb);
    return SameSlots(sa, sb);
}

// Finds an item by division and remainder, which works because every chunk but the last is full.
// If a chunk held 64 items, index 130 would be place 2 of chunk 2. Null for an index at or past
// count.
template <class T> const T* TSharedDocument::At(const TChunks<T>& chunks, std::size_t count, std::size_t index) {
    if (index >= count) return nullptr;
    return (*chunks[index / kChunk])[index % kChunk].get();
}

// Cuts items into chunks of kChunk and appends them to out, sharing the previous copy's chunk
// where it can. The items of newly made chunks are moved out, so the caller must not use the
// vector afterwards.
template <class T>
void TSharedDocument::Chunk(std::vector<std::shared_ptr<const T>>& items, const TChunks<T>* previous, TChunks<T>& out) {
    using TChunk = std::vector<std::shared_ptr<const T>>;
    // The division rounds up: 130 items in chunks of 64 would need 3, the last with 2 items.
    out.reserve((items.size() + kChunk - 1) / kChunk);
    for (std::size_t first = 0; first < items.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, items.size() - first);
        const std::size_t c = first / kChunk;
        // The previous entry's chunk when it holds the very same objects.
        if (previous != nullptr && c < previous->size() && (*previous)[c]->size() == n &&
            std::equal((*previous)[c]->begin(), (*previous)[c]->end(), items.begin() + static_cast<std::ptrdiff_t>(first))) {
            // The comparison was of pointers, not contents. It succeeds because the constructor
            // puts the previous copy's own pointer in items for each object that stayed the same;
            // one replaced object is enough to need a new chunk.
            out.push_back((*previous)[c]);
            continue;
        }
        const auto from = items.begin() + static_cast<std::ptrdiff_t>(first);
        out.push_back(std::make_shared<const TChunk>(std::make_move_iterator(from),
                                                     std::make_move_iterator(from + static_cast<std::ptrdiff_t>(n))));
        added_ += HeapBlock(sizeof(TChunk) + kControlBlock) + HeapBlock(n * sizeof(std::shared_ptr<const T>));
    }
}

// Binary search by address, so NodeNames must be sorted by instance. Null means the instance had
// no node; otherwise the pointer lives as long as the entry.
const std::string* TSharedDocument::TEffectEntry::NodeNameOf(const TNodeListData& instance) const {
    const auto it = std::lower_bound(NodeNames.begin(), NodeNames.end(), &instance,
                                     [](const auto& entry, const TNodeListData* i) { return entry.first < i; });
    return it != NodeNames.end() && it->first == &instance ? &it->second : nullptr;
}

// Makes an entry that no longer depends on the document: the effect's copy, the node names by
// instance, and a flat form in which every link between instances is a number, its place in the
// order of ForEachInstance.
std::shared_ptr<const TSharedDocument::TEffectEntry> TSharedDocument::Take(const TEffect& effect) {
    auto entry = std::make_shared<TEffectEntry>();
    CopyEffect(entry->Effect, effect, TNodeNameIndex{});
    // The copy points at the document's nodes: each instance keeps its node's name instead.
    ForEachInstancePair(entry->Effect, effect, [&](TNodeListData& copy, const TNodeListData& source) {
        // The entry may outlive the document's nodes, so it must not keep a pointer to one.
        copy.Node = nullptr;
        if (source.Node != nullptr) entry->NodeNames.emplace_back(&copy, source.Node->Name());
    });
    // Has to come before the first NodeNameOf. After this the list must not change either, since
    // the Instances filled below keep pointers to its strings.
    std::sort(entry->NodeNames.begin(), entry->NodeNames.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });

    // The flat form Matches compares with.
    std::vector<const TNodeListData*> order;
    order.reserve(entry->Effect.InstanceCount());
    ForEachInstance(entry->Effect, [&](const TNodeListData& i) { order.push_back(&i); });
    std::vector<std::pair<const TNodeListData*, std::int32_t>> places;
    places.reserve(order.size());
    // Pairs each instance with its place and sorts by address, so that a link can be turned into a
    // place by binary search.
    for (std::size_t k = 0; k < order.size(); ++k) places.emplace_back(order[k], static_cast<std::int32_t>(k));
    std::sort(places.begin(), places.end());
    // The place of a linked instance, kNone for no link, kOutside for an instance that is not
    // among this effect's own. Searching for -1 finds the pair itself, as {i, -1} sorts just
    // before {i, 5}.
    const auto place = [&](const TNodeListData* i) {
        if (i == nullptr) return TEffectEntry::kNone;
        const auto it = std::lower_bound(places.begin(), places.end(), std::pair{i, std::int32_t{-1}});
        return it != places.end() && it->first == i ? it->second : TEffectEntry::kOutside;
    };
    // Tree nodes are identified by the instance they carry. A missing tree node and one without
    // Data both give null, which is why UnderRoot is recorded separately from Parent.
    const auto dataOf = [](const TEffectTreeNode* n) { return n != nullptr ? n->Data : nullptr; };
    const TEffect& copy = entry->Effect;
    entry->Instances.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TNodeListData& i = *order[k];
        TEffectEntry::TInstance& shape = entry->Instances[k];
        shape.Id = i.Id;
        shape.Name = entry->NodeNameOf(i);
        if (const TEffectTreeNode* t = i.TreeNode.get()) {
            shape.InTree = true;
            shape.Parent = place(dataOf(t->Parent));
            shape.Next = place(dataOf(t->Next));
            shape.FirstChild = place(dataOf(t->FirstChild));
            shape.UnderRoot = t->Parent == copy.Tree.get();
        }
    }
    // Appearances come after Others and Fields in ForEachInstance: with 2 others and 3 fields, the
    // first appearance is at place 5. The emitters follow directly, so k simply runs on into their
    // loop.
    std::size_t k = copy.Others.Count() + copy.Fields.Count();
    for (const auto& a : copy.Appearances) {
        TEffectEntry::TInstance& shape = entry->Instances[k++];
        // The field lists of all appearances lie end to end in one array. Appearances with 2 and 3
        // fields get FieldsFirst 0 and 2.
        shape.FieldsFirst = static_cast<std::uint32_t>(entry->Fields.size());
        shape.FieldsCount = static_cast<std::uint32_t>(a->Fields.size());
        for (const TNodeListData* f : a->Fields) entry->Fields.push_back(place(f));
    }
    for (const auto& e : copy.Emitters) entry->Instances[k++].Appearance = place(e->Appearance);
    entry->TreeFirst = place(dataOf(copy.Tree->FirstChild));
    return entry;
}

// This order defines the places stored in an entry. Take and Matches both start their counters k
// from it, so changing it means changing both of them.
template <class F> void TSharedDocument::ForEachInstance(const TEffect& effect, F f) {
    for (const auto& i : effect.Others) f(*i);
    for (const auto& i : effect.Fields) f(*i);
    for (const auto& i : effect.Appearances) f(*i);
    for (const auto& i : effect.Emitters) f(*i);
}

// What EffectCopyMatches answers for the entry's copy and the effect, with instances that name the same
// node counting as the same: walking the effect's records once against the entry's flat form.
bool TSharedDocument::Matches(const TEffectEntry& entry, const TEffect& effect) {
    const TEffect& copy = entry.Effect;
    if (copy.Name != effect.Name || copy.Header != effect.Header) return false;
    // Besides being a quick way out, equal counts keep the walk below inside entry.Instances and
    // make each place fall in the same list on both sides.
    if (copy.Others.Count() != effect.Others.Count() || copy.Emitters.Count() != effect.Emitters.Count() ||
        copy.Appearances.Count() != effect.Appearances.Count() || copy.Fields.Count() != effect.Fields.Count())
        return false;
    // The effect's instances in the entry's order; kept between calls.
    thread_local std::vector<const TNodeListData*> order;
    order.clear();
    bool same = true;
    ForEachInstance(effect, [&](const TNodeListData& i) {
        const TEffectEntry::TInstance& shape = entry.Instances[order.size()];
        order.push_back(&i);
        // The walk cannot be stopped, so after a mismatch it merely goes on collecting. Nodes are
        // compared by name alone: renaming a node makes the effects using it differ, changing its
        // values does not.
        same = same && i.Id == shape.Id &&
               (i.Node == nullptr ? shape.Name == nullptr : shape.Name != nullptr && *shape.Name == i.Node->Name());
    });
    if (!same) return false;
    // The instance the effect points at is the one at the place the entry's points at.
    const auto at = [&](const TNodeListData* i, std::int32_t place) {
        // Turns a stored place back into the live instance at that position and compares
        // addresses. kNone matches only null, and any other negative place matches nothing.
        return place == TEffectEntry::kNone ? i == nullptr : place >= 0 && i == order[static_cast<std::size_t>(place)];
    };
    const auto dataOf = [](const TEffectTreeNode* n) { return n != nullptr ? n->Data : nullptr; };
    std::size_t k = effect.Others.Count() + effect.Fields.Count();
    for (const auto& a : effect.Appearances) {
        const TEffectEntry::TInstance& shape = entry.Instances[k++];
        // Checked before the loop, which would otherwise read into the next appearance's part of
        // entry.Fields.
        if (a->Fields.size() != shape.FieldsCount) return false;
        for (std::size_t f = 0; f < a->Fields.size(); ++f)
            if (!at(a->Fields[f], entry.Fields[shape.FieldsFirst + f])) return false;
    }
    for (const auto& e : effect.Emitters)
        if (!at(e->Appearance, entry.Instances[k++].Appearance)) return false;
    if (!at(dataOf(effect.Tree->FirstChild), entry.TreeFirst)) return false;
    // Compares the tree link by link through the instances, without recursion. The loop needs
    // order complete, since a link may lead to an instance at a later place.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TEffectEntry::TInstance& shape = entry.Instances[i];
        const TEffectTreeNode* t = order[i]->TreeNode.get();
        if ((t != nullptr) != shape.InTree) return false;
        if (t == nullptr) continue;
        if (!at(dataOf(t->Parent), shape.Parent) || !at(dataOf(t->Next), shape.Next) ||
            !at(dataOf(t->FirstChild), shape.FirstChild) || (t->Parent == effect.Tree.get()) != shape.UnderRoot)
            return false;
    }
    return true;
}

// The Name pointers in Instances lead into NodeNames, so the names are counted once, there.
std::size_t TSharedDocument::EntryMemory(const TEffectEntry& entry) {
    // make_shared: the entry and its control block in one allocation.
    std::size_t n = HeapBlock(sizeof(TEffectEntry) + 2 * sizeof(long)) + EffectMemory(entry.Effect) +
                    HeapBlock(entry.NodeNames.capacity() * sizeof(entry.NodeNames[0])) +
                    HeapBlock(entry.Instances.capacity() * sizeof(entry.Instances[0])) +
                    HeapBlock(entry.Fields.capacity() * sizeof(entry.Fields[0]));
    // A short name is stored inside the string object; only a capacity above that of an empty
    // string means a heap block, with one more byte for the terminator.
    for (const auto& [instance, name] : entry.NodeNames)
        if (name.capacity() > std::string().capacity()) n += HeapBlock(name.capacity() + 1);
    return n;
}

// A node is made by Clone and then handed to a shared pointer, so its control block is a heap
// block of its own, unlike that of an entry made by make_shared.
std::size_t TSharedDocument::SharedNodeMemory(const TFxNode& node) {
    return NodeMemory(node) + HeapBlock(kControlBlock);
}

// Builds the copy against previous, which is only read and may be null, in which case everything
// is copied. The indices in change_ are positions in the new document; a position that existed
// only in the previous copy is not listed.
TSharedDocument::TSharedDocument(const TEffectLibrary& document, const TSharedDocument* previous)
    : nodeLibraryVersion_(document.NodeLibraryVersion), effectLibraryVersion_(document.EffectLibraryVersion),
      nodeCount_(document.Nodes.size()), effectCount_(document.Effects.size()) {
    if (previous != nullptr && *previous->crcMap_ == document.CrcMap) {
        crcMap_ = previous->crcMap_;
    } else {
        crcMap_ = std::make_shared<const TCrcMap>(document.CrcMap);
        added_ += CrcMapMemory(*crcMap_);
        change_.CrcMap = true;
    }
    // Nodes: the previous entry's at the same index when identical, else, for a node whose name is not
    // the one there, the one of its name (nodes added or removed before it moved it), else a copy.
    std::vector<std::shared_ptr<const TFxNode>> nodes(nodeCount_);
    // Points at the shared pointers inside the previous copy's chunks, which must stay alive
    // during construction. Of several nodes with one name, emplace keeps the first.
    std::unordered_map<std::string, const std::shared_ptr<const TFxNode>*> previousByName;
    bool namesIndexed = false;
    for (std::size_t i = 0; i < nodeCount_; ++i) {
        const TFxNode& live = *document.Nodes[i];
        const std::shared_ptr<const TFxNode>* same = nullptr;
        const std::shared_ptr<const TFxNode>* at =
            previous != nullptr && i < previous->nodeCount_ ? &(*previous->nodes_[i / kChunk])[i % kChunk] : nullptr;
        if (at != nullptr && NodesIdentical(**at, live)) same = at;
        // A node of the name it had is an edit of it; one of another name may have moved.
        if (previous != nullptr && same == nullptr && (at == nullptr || (*at)->Name() != live.Name())) {
            // Indexed at the first node that needs it, so a commit without moved, added or renamed
            // nodes never pays for it.
            if (!namesIndexed) {
                for (const auto& chunk : previous->nodes_)
                    for (const auto& node : *chunk) previousByName.emplace(node->Name(), &node);
                namesIndexed = true;
            }
            const auto it = previousByName.find(live.Name());
            if (it != previousByName.end() && NodesIdentical(**it->second, live)) same = it->second;
        }
        // Records a change of position as well as of content. If A is deleted from A, B, C, then B
        // and C are found by name and shared, yet indices 0 and 1 are both listed.
        if (at == nullptr || same != at) change_.Nodes.push_back(i);
        if (same != nullptr) {
            nodes[i] = *same;
        } else {
            nodes[i] = live.Clone();
            added_ += SharedNodeMemory(*nodes[i]);
        }
    }
    Chunk(nodes, previous != nullptr ? &previous->nodes_ : nullptr, nodes_);

    // Effects name their nodes: one stays the same while its nodes change their values.
    std::vector<std::shared_ptr<const TEffectEntry>> effects(effectCount_);
    for (std::size_t i = 0; i < effectCount_; ++i) {
        const TEffect& live = document.Effects[i];
        // Effects are compared only with the one at the same index, so removing an effect makes
        // the later ones be copied anew unless their neighbours happen to match.
        if (previous != nullptr && i < previous->effectCount_) {
            const auto& at = (*previous->effects_[i / kChunk])[i % kChunk];
            if (Matches(*at, live)) {
                effects[i] = at;
                continue;
            }
        }
        change_.Effects.push_back(i);
        effects[i] = Take(live);
        // Measured before Chunk moves the pointers out of the vector.
        added_ += EntryMemory(*effects[i]);
    }
    Chunk(effects, previous != nullptr ? &previous->effects_ : nullptr, effects_);

    // The object and its two chunk lists belong to this copy alone. Their capacities are final
    // only after both calls of Chunk.
    fixed_ = HeapBlock(sizeof(TSharedDocument)) + HeapBlock(nodes_.capacity() * sizeof(nodes_[0])) +
             HeapBlock(effects_.capacity() * sizeof(effects_[0]));
    // added_ stays as it was at construction, while OwnMemory changes as other copies come and go.
    added_ += fixed_;
}

// Replaces the document's contents with fresh clones, so later edits to it do not reach this copy.
// Nodes go first, because the instances of the effects are linked to the new nodes.
void TSharedDocument::CopyTo(TEffectLibrary& document) const {
    ResetDocument(document);
    document.CrcMap = *crcMap_;
    document.NodeLibraryVersion = nodeLibraryVersion_;
    document.EffectLibraryVersion = effectLibraryVersion_;
    document.Nodes.reserve(nodeCount_);
    for (const auto& chunk : nodes_)
        for (const auto& node : *chunk) document.Nodes.push_back(node->Clone());
    // Instances find their nodes by name, the first of a name as a document copy finds it.
    const TNodeNameIndex names = IndexNodesByName(document.Nodes);
    // Sized once up front, so the references taken in the loop stay valid.
    document.Effects.resize(effectCount_);
    std::size_t i = 0;
    for (const auto& chunk : effects_)
        for (const auto& entry : *chunk) {
            TEffect& effect = document.Effects[i++];
            CopyEffect(effect, entry->Effect, TNodeNameIndex{});
            ForEachInstancePair(entry->Effect, effect, [&](const TNodeListData& kept, TNodeListData& copy) {
                const std::string* name = entry->NodeNameOf(kept);
                // No name kept means the source instance had no node, so there is nothing to link.
                if (name == nullptr) return;
                const auto it = names.find(*name);
                copy.Node = it != names.end() ? it->second : nullptr;
            });
        }
}

// Adds up the chunks and items that nothing else refers to; memory gives the size of one item.
template <class T, class Memory> std::size_t TSharedDocument::ChunksOwnMemory(const TChunks<T>& chunks, Memory memory) {
    std::size_t n = 0;
    for (const auto& chunk : chunks) {
        if (chunk.use_count() > 1) continue; // another entry holds the chunk, and with it its objects
        n += HeapBlock(sizeof(*chunk) + kControlBlock) + HeapBlock(chunk->size() * sizeof((*chunk)[0]));
        // A chunk held here alone may still contain shared items. After an edit to one node of 64,
        // the new chunk is counted, but of its nodes just the edited one while the older copy
        // lives.
        for (const auto& item : *chunk)
            if (item.use_count() == 1) n += memory(*item);
    }
    return n;
}

// What releasing this copy now would free. The answer depends on the other copies alive, and
// use_count is only dependable while no other thread copies or releases these pointers.
std::size_t TSharedDocument::OwnMemory() const {
    std::size_t n = fixed_ + ChunksOwnMemory(nodes_, SharedNodeMemory) + ChunksOwnMemory(effects_, EntryMemory);
    if (crcMap_.use_count() == 1) n += CrcMapMemory(*crcMap_);
    return n;
}

// The index must be below the node count, since At gives null from there on.
const TFxNode& TSharedDocument::NodeAt(std::size_t index) const {
    return *At(nodes_, nodeCount_, index);
}

// The index must be below the effect count. The instances of the returned effect have no Node
// pointers; their node names are in the entry.
const TEffect& TSharedDocument::EffectAt(std::size_t index) const {
    return At(effects_, effectCount_, index)->Effect;
}

} // namespace sparkloom
