#pragma once
// The document: the node library and the effects built from it. An effect holds instances of
// library nodes, arranged in a parent/child tree and joined by links (emitter to appearance,
// appearance to fields); the order of its appearance instances is its render order.

#include "ALENodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sparkloom {

struct TNodeListData;

/// A place in an effect's instance tree; the root holds no instance.
struct TEffectTreeNode {
    TEffectTreeNode* Parent = nullptr;
    TEffectTreeNode* Next = nullptr;
    TEffectTreeNode* Prev = nullptr;
    TEffectTreeNode* FirstChild = nullptr;
    int ChildCount = 0;
    TNodeListData* Data = nullptr;

    /// Puts child (already detached) before the existing children.
    void AddChild(TEffectTreeNode* child);
    /// Takes this node out of its parent's children; its own subtree stays with it.
    void Detach();
    bool IsAncestorOf(const TEffectTreeNode* other) const;
};

/// One instance of a library node inside an effect.
struct TNodeListData {
    virtual ~TNodeListData() = default;
    std::int32_t Id = 0;
    void* RuntimeData = nullptr; // filled by the particle system while it runs the effect
    std::unique_ptr<TEffectTreeNode> TreeNode;
    TFxNode* Node = nullptr;
};

struct TAppearanceData;

/// An emitter instance and the appearance instance it feeds.
struct TEmitterData : TNodeListData {
    TAppearanceData* Appearance = nullptr;
};

/// An appearance instance and the field instances acting on it, in link order, without duplicates.
struct TAppearanceData : TNodeListData {
    std::vector<TNodeListData*> Fields;
};

/// Owning list in append order; element addresses stay valid while they are in the list.
template <class T> class TGenericLinkedList {
public:
    T* Append(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    bool Remove(const T* item) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->get() == item) {
                items_.erase(it);
                return true;
            }
        return false;
    }
    void Clear() { items_.clear(); }
    /// Moves item to directly after anchor, or directly before it; both must be in the list. The
    /// element itself moves, so every address stays valid. False when either is missing or they are
    /// the same element.
    bool MoveAfter(const T* item, const T* anchor) { return Move(item, anchor, true); }
    bool MoveBefore(const T* item, const T* anchor) { return Move(item, anchor, false); }
    /// The position of item counted from 0, or -1 when it is not in the list.
    std::ptrdiff_t IndexOf(const T* item) const {
        std::ptrdiff_t index = 0;
        for (const auto& i : items_) {
            if (i.get() == item) return index;
            ++index;
        }
        return -1;
    }
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    using Iterator = typename std::list<std::unique_ptr<T>>::iterator;
    Iterator Find(const T* item) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->get() == item) return it;
        return items_.end();
    }
    bool Move(const T* item, const T* anchor, bool after) {
        if (item == anchor) return false;
        const Iterator from = Find(item);
        Iterator to = Find(anchor);
        if (from == items_.end() || to == items_.end()) return false;
        if (after) ++to;
        items_.splice(to, items_, from);
        return true;
    }

    std::list<std::unique_ptr<T>> items_;
};

/// One effect: its instances in four lists by node family, and their tree.
struct TEffect {
    TEffect();
    TEffect(TEffect&&) noexcept = default;
    TEffect& operator=(TEffect&&) noexcept = default;
    TEffect(const TEffect&) = delete;
    TEffect& operator=(const TEffect&) = delete;

    std::array<std::uint8_t, 16> Header{};
    std::string Name;
    TGenericLinkedList<TNodeListData> Others; // the root and instances of no family
    TGenericLinkedList<TEmitterData> Emitters;
    TGenericLinkedList<TAppearanceData> Appearances; // in render order
    TGenericLinkedList<TNodeListData> Fields;
    std::unique_ptr<TEffectTreeNode> Tree = std::make_unique<TEffectTreeNode>();

    std::size_t InstanceCount() const {
        return Others.Count() + Emitters.Count() + Appearances.Count() + Fields.Count();
    }
    /// Every instance: Others, Emitters, Appearances, Fields, each in list order.
    std::vector<TNodeListData*> AllInstances() const;
};

struct TCrcMapData {
    std::uint32_t Crc = 0;
    std::string Name;
    bool operator==(const TCrcMapData&) const = default;
};
using TCrcMap = std::vector<TCrcMapData>;
using TNodeArray = std::vector<std::unique_ptr<TFxNode>>;
using TEffectArray = std::vector<TEffect>;

constexpr float kDefaultLibraryVersion = 1.1f;

/// The document: nodes, effects, and the name map used while a file is read.
struct TEffectLibrary {
    TCrcMap CrcMap;
    float NodeLibraryVersion = kDefaultLibraryVersion;
    float EffectLibraryVersion = kDefaultLibraryVersion;
    TNodeArray Nodes;
    TEffectArray Effects;
};

// Effect life cycle and instances.
void ClearEffect(TEffect& effect);
/// Effect files write this as the parent of top-level instances, so an instance with this id could
/// not keep children through a save: new ids and renumbering pass it by.
inline constexpr std::int32_t kTopLevelParentId = 0x8000;
/// One more than the largest id (passing kTopLevelParentId by), or the smallest unused positive id
/// when that does not fit.
std::int32_t NextInstanceId(const TEffect& effect);
TNodeListData* FindInstance(const TEffect& effect, std::int32_t id);
TNodeListData* FindRootInstance(const TEffect& effect);
void EnsureRootInstance(TEffect& effect);
/// Appends an instance with a given id to the list of the node's family and hangs it at the top of the tree.
TNodeListData* CreateInstance(TEffect& effect, TFxNode* node, std::int32_t id);
TNodeListData* AddInstance(TEffect& effect, TFxNode* node);
TNodeFamily FamilyOf(const TNodeListData& instance);
int LinkCount(const TEffect& effect, const TNodeListData* instance);
bool AddFieldLink(TAppearanceData* appearance, TNodeListData* field);
bool RemoveFieldLink(TAppearanceData* appearance, TNodeListData* field);
/// Moves child with its subtree to be the first child of parent (null: the tree root). Refuses, and
/// returns false, when parent is child itself or lies inside child's subtree.
bool SetParent(TEffect& effect, TNodeListData* parent, TNodeListData* child);
/// Hangs each child below its parent, pair after pair, as SetParent one call after the other would,
/// for instances that still sit at the top level (as a reader creates them), each child named once.
/// Takes time linear in the number of pairs whatever depth the tree reaches. Returns the indices of
/// the pairs refused because the parent would by then hang below the child.
std::vector<std::size_t>
SetParents(TEffect& effect, const std::vector<std::pair<TNodeListData*, TNodeListData*>>& parentChild);
/// Puts the root instance first among the top-level tree nodes.
void MoveRootToFront(TEffect& effect);
void RemoveInstance(TEffect& effect, TNodeListData* instance);
void RemoveInstanceWithLinks(TEffect& effect, TNodeListData* instance);
void RemoveNodeInstances(TEffect& effect, const TFxNode* node);
/// Gives each instance whose id repeats that of one before it in the list a new id, unused and past
/// the largest (passing kTopLevelParentId by), so that a save keeps every parent and link; returns each
/// renumbered instance with its old id.
std::vector<std::pair<TNodeListData*, std::int32_t>>
RenumberRepeatedIds(const std::vector<TNodeListData*>& inOrder);
/// Numbers the instances 1, 2, ... in the order of their ids, passing kTopLevelParentId by.
void CloseIdGaps(TEffect& effect);

// Document.
int IndexOfNode(const TEffectLibrary& library, const TFxNode* node);
TFxNode* FindNodeByName(const TEffectLibrary& library, const std::string& name);
TFxNode* FindNodeByName(const TNodeArray& nodes, const std::string& name);
/// Nodes by name; of equal names the first node wins.
using TNodeNameIndex = std::unordered_map<std::string, TFxNode*>;
TNodeNameIndex IndexNodesByName(const TNodeArray& nodes);
/// Copies an effect whose instances then refer to the nodes of the same name in nodes.
void CopyEffect(TEffect& destination, const TEffect& source, const TNodeArray& nodes);
/// The same with the name index built once, for copying many effects against the same nodes.
void CopyEffect(TEffect& destination, const TEffect& source, const TNodeNameIndex& names);
/// Whether copy is what CopyEffect(copy, source, names) would make of it: the same name, header,
/// instances (ids and nodes, in list order), links and tree. Compares without allocating, so that
/// an unchanged effect need not be copied again.
bool EffectCopyMatches(const TEffect& copy, const TEffect& source, const TNodeNameIndex& names);
/// The same with the nodes compared by the caller: sameNode(copy's instance, source's instance).
bool EffectCopyMatches(const TEffect& copy, const TEffect& source,
                       const std::function<bool(const TNodeListData& copy, const TNodeListData& source)>& sameNode);
void CopyDocument(TEffectLibrary& destination, const TEffectLibrary& source);
/// How many bytes of heap a copy of the document takes: every allocation of its objects and of what
/// their members hold, each with the allocator's overhead (counted high rather than low).
std::size_t DocumentMemory(const TEffectLibrary& document);
/// The same for one node (its object and what its members hold) and one effect (its name, tree and
/// instances), and for one allocation of so many bytes.
std::size_t NodeMemory(const TFxNode& node);
std::size_t EffectMemory(const TEffect& effect);
std::size_t HeapBlock(std::size_t bytes);
/// Back to a new document: empty name map, versions 1.1, no nodes, no effects.
void ResetDocument(TEffectLibrary& library);

} // namespace sparkloom
