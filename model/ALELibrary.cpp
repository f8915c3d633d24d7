/*
 * Edits, copies, compares and measures a document made of nodes and of effects that place
 * instances of those nodes. An effect's family lists own the instances and each instance owns its
 * tree node, while the tree links and the links from emitter to appearance to field are plain
 * pointers, so both are undone before an instance leaves its list. New children go to the front of
 * a sibling chain, which is why edits at the top level end by putting the root instance first
 * again. A document copy clones the nodes, indexes them by name, and then rebuilds each effect's
 * instances, links and tree in that order.
 */
#include "ALELibrary.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace sparkloom {

// ---- Tree ----

void TEffectTreeNode::AddChild(TEffectTreeNode* child) {
    // The child must be detached beforehand: its old links are overwritten without a look, so a
    // former parent would keep pointing at it. Putting it first needs no walk along the chain, but
    // adding A, then B, leaves the order B, A.
    child->Parent = this;
    child->Prev = nullptr;
    child->Next = FirstChild;
    if (FirstChild != nullptr) FirstChild->Prev = child;
    FirstChild = child;
    ++ChildCount;
}

// Takes the node out together with everything below it, since its own FirstChild stays as it is. A
// node without a parent is left alone, so detaching twice does no harm.
void TEffectTreeNode::Detach() {
    if (Parent == nullptr) return;
    // Without a previous sibling the node is the first child, and the parent's FirstChild has to
    // move on instead.
    if (Prev != nullptr)
        Prev->Next = Next;
    else
        Parent->FirstChild = Next;
    if (Next != nullptr) Next->Prev = Prev;
    --Parent->ChildCount;
    // Cleared last because the steps above still read all three links.
    Parent = Next = Prev = nullptr;
}

// Climbs from other's parent, so a node is not its own ancestor, and null gives false. The cost
// grows with the depth of other, not with the size of the subtree.
bool TEffectTreeNode::IsAncestorOf(const TEffectTreeNode* other) const {
    for (const TEffectTreeNode* p = other ? other->Parent : nullptr; p != nullptr; p = p->Parent)
        if (p == this) return true;
    return false;
}

// ---- Effect ----

TEffect::TEffect() = default;

// The pointers are borrowed from the lists and hold only while the instances stay there. The order
// of the families matters to callers: CloseIdGaps settles equal ids by it, and RemoveNodeInstances
// takes the first match in it.
std::vector<TNodeListData*> TEffect::AllInstances() const {
    std::vector<TNodeListData*> all;
    all.reserve(InstanceCount());
    for (const auto& i : Others) all.push_back(i.get());
    for (const auto& i : Emitters) all.push_back(i.get());
    for (const auto& i : Appearances) all.push_back(i.get());
    for (const auto& i : Fields) all.push_back(i.get());
    return all;
}

void ClearEffect(TEffect& effect) {
    effect.Name.clear();
    effect.Header.fill(0);
    effect.Emitters.Clear();
    effect.Appearances.Clear();
    effect.Fields.Clear();
    effect.Others.Clear();
    // The top node is made anew once the lists are empty, which drops any child links the old one
    // held to the instances' nodes. Pointers to the old top node end here.
    effect.Tree = std::make_unique<TEffectTreeNode>();
}

// Ids 3 and 9 give 10, so gaps are not filled while the largest id can still grow. The id
// kTopLevelParentId is stepped over, as it is reserved and must not name an instance.
std::int32_t NextInstanceId(const TEffect& effect) {
    const auto all = effect.AllInstances();
    if (all.empty()) return 1;
    // Starting from the smallest value rather than 0 lets an effect with only negative ids
    // continue from its own largest.
    std::int32_t largest = std::numeric_limits<std::int32_t>::min();
    for (const auto* i : all) largest = std::max(largest, i->Id);
    if (largest < std::numeric_limits<std::int32_t>::max())
        return largest + 1 == kTopLevelParentId ? kTopLevelParentId + 1 : largest + 1;
    // One more than the largest id does not fit: take the smallest unused positive id.
    std::set<std::int32_t> used;
    for (const auto* i : all) used.insert(i->Id);
    std::int32_t id = 1;
    while (used.count(id) != 0 || id == kTopLevelParentId) ++id;
    return id;
}

// When an id is repeated, the first match wins in the order searched here, which is not the order
// of AllInstances.
TNodeListData* FindInstance(const TEffect& effect, std::int32_t id) {
    for (const auto& i : effect.Emitters)
        if (i->Id == id) return i.get();
    for (const auto& i : effect.Appearances)
        if (i->Id == id) return i.get();
    for (const auto& i : effect.Fields)
        if (i->Id == id) return i.get();
    for (const auto& i : effect.Others)
        if (i->Id == id) return i.get();
    return nullptr;
}

// The root instance is the one without a node. CreateInstance files such an instance under Others,
// so the other lists need no search.
TNodeListData* FindRootInstance(const TEffect& effect) {
    for (const auto& i : effect.Others)
        if (i->Node == nullptr) return i.get();
    return nullptr;
}

// The family decides both the list that holds an instance and the type it was created as. The
// casts in the removal functions rely on this, so an instance's Node must not be exchanged for one
// of another family.
TNodeFamily FamilyOf(const TNodeListData& instance) {
    return instance.Node != nullptr ? instance.Node->Family() : TNodeFamily::Other;
}

// The id is taken as given, with no check for repeats; AddInstance supplies an unused one. The
// instance lands first at the top level, ahead of the root instance, until SetParent or
// MoveRootToFront puts things in order.
TNodeListData* CreateInstance(TEffect& effect, TFxNode* node, std::int32_t id) {
    const TNodeFamily family = node != nullptr ? node->Family() : TNodeFamily::Other;
    TNodeListData* instance = nullptr;
    switch (family) {
    case TNodeFamily::Emitter:
        instance = effect.Emitters.Append(std::make_unique<TEmitterData>());
        break;
    case TNodeFamily::Appearance:
        instance = effect.Appearances.Append(std::make_unique<TAppearanceData>());
        break;
    case TNodeFamily::Field:
        instance = effect.Fields.Append(std::make_unique<TNodeListData>());
        break;
    case TNodeFamily::Other:
        instance = effect.Others.Append(std::make_unique<TNodeListData>());
        break;
    }
    instance->Id = id;
    instance->Node = node;
    instance->TreeNode = std::make_unique<TEffectTreeNode>();
    // The link back from the tree node to its instance is what CopyEffect and EffectCopyMatches
    // follow when they go through the tree.
    instance->TreeNode->Data = instance;
    effect.Tree->AddChild(instance->TreeNode.get());
    return instance;
}

// The root instance gets the next free id like any other, so calling this on an effect that has
// one changes nothing.
void EnsureRootInstance(TEffect& effect) {
    if (FindRootInstance(effect) == nullptr) CreateInstance(effect, nullptr, NextInstanceId(effect));
}

TNodeListData* AddInstance(TEffect& effect, TFxNode* node) {
    return CreateInstance(effect, node, NextInstanceId(effect));
}

// Counts the links that point at the instance: emitters for an appearance, entries in appearances'
// field arrays for a field. Emitters and other instances are not link targets and answer 1.
// RemoveInstanceWithLinks reads 1 as "used by nobody else".
int LinkCount(const TEffect& effect, const TNodeListData* instance) {
    int count = 0;
    switch (FamilyOf(*instance)) {
    case TNodeFamily::Appearance:
        for (const auto& e : effect.Emitters)
            if (e->Appearance == instance) ++count;
        return count;
    case TNodeFamily::Field:
        for (const auto& a : effect.Appearances)
            count += static_cast<int>(std::count(a->Fields.begin(), a->Fields.end(), instance));
        return count;
    default:
        return 1;
    }
}

// Returns false when the link is already there, which keeps a field from being counted twice for
// one appearance in LinkCount.
bool AddFieldLink(TAppearanceData* appearance, TNodeListData* field) {
    auto& fields = appearance->Fields;
    if (std::find(fields.begin(), fields.end(), field) != fields.end()) return false;
    fields.push_back(field);
    return true;
}

bool RemoveFieldLink(TAppearanceData* appearance, TNodeListData* field) {
    auto& fields = appearance->Fields;
    auto it = std::find(fields.begin(), fields.end(), field);
    if (it == fields.end()) return false;
    fields.erase(it);
    return true;
}

// Works by detaching and adding again, since AddChild puts a node first. A root instance that
// hangs below another instance is left where it is.
void MoveRootToFront(TEffect& effect) {
    TNodeListData* root = FindRootInstance(effect);
    if (root == nullptr || root->TreeNode->Parent != effect.Tree.get()) return;
    root->TreeNode->Detach();
    effect.Tree->AddChild(root->TreeNode.get());
}

// A null parent means the top level. On false nothing has changed, because the test comes before
// the detach.
bool SetParent(TEffect& effect, TNodeListData* parent, TNodeListData* child) {
    TEffectTreeNode* target = parent != nullptr ? parent->TreeNode.get() : effect.Tree.get();
    TEffectTreeNode* node = child->TreeNode.get();
    // A node cannot hang below itself: that would cut the subtree off the tree.
    if (target == node || node->IsAncestorOf(target)) return false;
    node->Detach();
    target->AddChild(node);
    // The child has just been put first at the top level, so the root instance has to be moved
    // ahead of it again.
    if (target == effect.Tree.get()) MoveRootToFront(effect);
    return true;
}

// Returns the indices of the refused pairs in ascending order; their children stay where they
// were. Loops are looked for among the pairs alone, so a parent that has no pair of its own must
// not already hang below the child it is given.
std::vector<std::size_t>
SetParents(TEffect& effect, const std::vector<std::pair<TNodeListData*, TNodeListData*>>& parentChild) {
    // Each child names one parent, so the pairs form chains that may close into loops. Taken in order,
    // the pair that closes a loop is the one whose parent already hangs below its child by then: in
    // each loop, the pair that comes last. Finding those first lets every other pair be attached at
    // once, without walking up the tree for each.
    const std::size_t n = parentChild.size();
    // Maps a child to the index of its pair, so that a parent can be followed to the pair that
    // places it in turn.
    std::unordered_map<const TNodeListData*, std::size_t> pairOfChild;
    pairOfChild.reserve(n);
    for (std::size_t k = 0; k < n; ++k) pairOfChild.emplace(parentChild[k].second, k);
    // Steps from a pair to the one that attaches its parent, or to n when the chain ends at the
    // top level or at a parent that no pair moves.
    auto next = [&](std::size_t k) {
        auto it = pairOfChild.find(parentChild[k].first);
        return it != pairOfChild.end() ? it->second : n;
    };
    std::vector<bool> closesLoop(n, false);
    // Since a finished pair is not walked again, all walks together take at most n steps, however
    // long the chains are.
    std::vector<std::uint8_t> state(n, 0); // 0 unseen, 1 on the current walk, 2 done
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < n; ++start) {
        walk.clear();
        std::size_t k = start;
        while (k < n && state[k] == 0) {
            state[k] = 1;
            walk.push_back(k);
            k = next(k);
        }
        // Stopping at a pair in state 2 means the walk joined an earlier one, whose loop, if any,
        // is already marked. Example: pairs 0 (B, A), 1 (C, B) and 2 (A, C) are walked 0, 1, 2 and
        // back to 0, so pair 2 is refused, while A goes below B and B below C. An instance paired
        // with itself is a loop of one.
        if (k < n && state[k] == 1) {
            // The walk ran into itself: the loop is the part of the walk from k on.
            std::size_t last = k;
            // Pairs walked before k only lead into the loop and are not part of it, so they must
            // not be candidates for refusal.
            for (auto it = std::find(walk.begin(), walk.end(), k); it != walk.end(); ++it)
                last = std::max(last, *it);
            closesLoop[last] = true;
        }
        for (std::size_t w : walk) state[w] = 2;
    }
    std::vector<std::size_t> refused;
    for (std::size_t k = 0; k < n; ++k) {
        if (closesLoop[k]) {
            refused.push_back(k);
            continue;
        }
        TEffectTreeNode* node = parentChild[k].second->TreeNode.get();
        TEffectTreeNode* target =
            parentChild[k].first != nullptr ? parentChild[k].first->TreeNode.get() : effect.Tree.get();
        // Pairs are attached in order and each child lands first, so among the children of one
        // parent the later pair comes out in front.
        node->Detach();
        target->AddChild(node);
    }
    // Once after all pairs is enough, as only the final order at the top level counts.
    MoveRootToFront(effect);
    return refused;
}

// The children survive and move up to the removed instance's parent, or to the top level if it had
// none. The pointer must not be used after the call, as the list owns the instance.
void RemoveInstance(TEffect& effect, TNodeListData* instance) {
    TEffectTreeNode* node = instance->TreeNode.get();
    TEffectTreeNode* parent = node->Parent != nullptr ? node->Parent : effect.Tree.get();
    // Each child lands in front of the one moved before it, so the order turns round: removing N,
    // with children A and B, from the chain N, S leaves B, A, S.
    while (TEffectTreeNode* child = node->FirstChild) {
        child->Detach();
        parent->AddChild(child);
    }
    node->Detach();
    if (parent == effect.Tree.get()) MoveRootToFront(effect);

    switch (FamilyOf(*instance)) {
    case TNodeFamily::Appearance:
        // Emitters refer to the appearance by plain pointer, so each must let go before the list
        // drops it.
        for (auto& e : effect.Emitters)
            if (e->Appearance == instance) e->Appearance = nullptr;
        static_cast<TAppearanceData*>(instance)->Fields.clear();
        effect.Appearances.Remove(static_cast<TAppearanceData*>(instance));
        break;
    case TNodeFamily::Field:
        for (auto& a : effect.Appearances) std::erase(a->Fields, instance);
        effect.Fields.Remove(instance);
        break;
    case TNodeFamily::Emitter:
        // Neither emitters nor other instances are the target of a link, so leaving the tree was
        // all they needed.
        effect.Emitters.Remove(static_cast<TEmitterData*>(instance));
        break;
    case TNodeFamily::Other:
        effect.Others.Remove(instance);
        break;
    }
}

// Removes an instance along with what only it uses: an emitter takes its appearance, which in turn
// takes its fields. Something that another emitter or appearance still links to stays.
void RemoveInstanceWithLinks(TEffect& effect, TNodeListData* instance) {
    switch (FamilyOf(*instance)) {
    case TNodeFamily::Emitter: {
        // The emitter's own link is still in place here, so a count of 1 means that no other
        // emitter uses the appearance. The inner call also clears this emitter's link.
        TAppearanceData* appearance = static_cast<TEmitterData*>(instance)->Appearance;
        if (appearance != nullptr && LinkCount(effect, appearance) == 1)
            RemoveInstanceWithLinks(effect, appearance);
        break;
    }
    case TNodeFamily::Appearance: {
        // A copy is needed: removing a field erases it from the appearance's own array, which
        // would upset a loop running over that array.
        const auto fields = static_cast<TAppearanceData*>(instance)->Fields;
        for (TNodeListData* field : fields)
            if (LinkCount(effect, field) == 1) RemoveInstanceWithLinks(effect, field);
        break;
    }
    default:
        break;
    }
    RemoveInstance(effect, instance);
}

void RemoveNodeInstances(TEffect& effect, const TFxNode* node) {
    // The root instance has a null Node, so without this test a null argument would match it and
    // remove it.
    if (node == nullptr) return;
    // Removing with links can take other instances of the same node with it, so look again each time.
    for (;;) {
        TNodeListData* found = nullptr;
        for (TNodeListData* i : effect.AllInstances())
            if (i->Node == node) {
                found = i;
                break;
            }
        if (found == nullptr) return;
        RemoveInstanceWithLinks(effect, found);
    }
}

std::vector<std::pair<TNodeListData*, std::int32_t>>
RenumberRepeatedIds(const std::vector<TNodeListData*>& inOrder) {
    // All ids are gathered before any is changed, so a new id cannot collide with one that appears
    // later in the order.
    std::unordered_set<std::int32_t> used;
    std::int32_t largest = 0;
    for (const TNodeListData* i : inOrder) {
        used.insert(i->Id);
        largest = std::max(largest, i->Id);
    }
    std::unordered_set<std::int32_t> seen;
    std::vector<std::pair<TNodeListData*, std::int32_t>> renumbered;
    std::int32_t next = largest;
    // The first holder of an id keeps it. For ids 5, 5, 7 the second 5 becomes 8, provided 8 is
    // not the reserved id, and the result lists that instance with its old id 5.
    for (TNodeListData* i : inOrder) {
        if (seen.insert(i->Id).second) continue;
        // Past the largest while that fits, then the smallest unused positive ids.
        do {
            // The search goes on from the last id given out, and after the largest possible value
            // it wraps to 1. Testing for the limit before adding keeps the sum from overflowing.
            next = next == std::numeric_limits<std::int32_t>::max() ? 1 : next + 1;
        } while (used.count(next) != 0 || next == kTopLevelParentId);
        used.insert(next);
        renumbered.emplace_back(i, i->Id);
        i->Id = next;
    }
    return renumbered;
}

// Numbers the instances from 1 upwards in the order of their present ids, so 3, 7, 12 become 1, 2,
// 3 as long as the reserved id is not among them. Links and tree hold pointers, not ids, and are
// unaffected.
void CloseIdGaps(TEffect& effect) {
    auto all = effect.AllInstances();
    // A stable sort leaves instances with equal ids in the order of AllInstances, which makes the
    // result repeatable.
    std::stable_sort(all.begin(), all.end(),
                     [](const TNodeListData* a, const TNodeListData* b) { return a->Id < b->Id; });
    std::int32_t id = 1;
    for (TNodeListData* i : all) {
        if (id == kTopLevelParentId) ++id;
        i->Id = id++;
    }
}

// ---- Document ----

int IndexOfNode(const TEffectLibrary& library, const TFxNode* node) {
    for (std::size_t i = 0; i < library.Nodes.size(); ++i)
        if (library.Nodes[i].get() == node) return static_cast<int>(i);
    return -1;
}

// Null entries are skipped, and the first of several nodes with equal names is returned, the same
// choice that IndexNodesByName makes.
TFxNode* FindNodeByName(const TNodeArray& nodes, const std::string& name) {
    for (const auto& n : nodes)
        if (n && n->Name() == name) return n.get();
    return nullptr;
}

TFxNode* FindNodeByName(const TEffectLibrary& library, const std::string& name) {
    return FindNodeByName(library.Nodes, name);
}

// The index borrows its node pointers, so it is good only while the nodes exist under the names
// they had when it was built.
TNodeNameIndex IndexNodesByName(const TNodeArray& nodes) {
    TNodeNameIndex index;
    index.reserve(nodes.size());
    for (const auto& n : nodes)
        if (n) index.emplace(n->Name(), n.get()); // emplace keeps the first of equal names
    return index;
}

// The destination is emptied first, so it must not be the source itself. Instances are all created
// before any link or tree position, because links can refer to an instance in another list.
void CopyEffect(TEffect& destination, const TEffect& source, const TNodeNameIndex& names) {
    ClearEffect(destination);
    destination.Header = source.Header;
    destination.Name = source.Name;

    // A node whose name is not in the index is used as it is, so that copy goes on referring to
    // the source's node.
    auto mapNode = [&](TFxNode* node) -> TFxNode* {
        if (node == nullptr) return nullptr;
        auto it = names.find(node->Name());
        return it != names.end() ? it->second : node;
    };
    // Copies are matched to their sources by address, which equals matching by id when ids are
    // unique and stays correct when a damaged file repeats an id. A sorted array kept between calls:
    // a document copy copies hundreds of effects.
    thread_local std::vector<std::pair<const TNodeListData*, TNodeListData*>> pairs;
    // The array outlives the call, so what an earlier effect left in it has to go first.
    pairs.clear();
    auto copyList = [&](const auto& list, auto& target) {
        for (const auto& src : list) {
            using T = typename std::decay_t<decltype(*src)>;
            auto copy = std::make_unique<T>();
            copy->Id = src->Id;
            copy->Node = mapNode(src->Node);
            // Append returns the plain pointer of the instance it now owns, which is paired with
            // the source for the later passes.
            pairs.emplace_back(src.get(), target.Append(std::move(copy)));
        }
    };
    copyList(source.Others, destination.Others);
    copyList(source.Fields, destination.Fields);
    copyList(source.Appearances, destination.Appearances);
    copyList(source.Emitters, destination.Emitters);
    std::sort(pairs.begin(), pairs.end());
    // The copy of a source instance; none for an instance outside the effect's lists.
    auto copies = [&](const TNodeListData* s) -> TNodeListData* {
        // The search compares addresses only, so the null second half of the key plays no part.
        auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair{s, static_cast<TNodeListData*>(nullptr)},
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        return it != pairs.end() && it->first == s ? it->second : nullptr;
    };

    for (const auto& src : source.Appearances) {
        auto* copy = static_cast<TAppearanceData*>(copies(src.get()));
        // Fields are added in the source's order, which EffectCopyMatches compares position by
        // position.
        for (const TNodeListData* f : src->Fields) copy->Fields.push_back(copies(f));
    }
    for (const auto& src : source.Emitters) {
        auto* copy = static_cast<TEmitterData*>(copies(src.get()));
        if (src->Appearance != nullptr)
            copy->Appearance = static_cast<TAppearanceData*>(copies(src->Appearance));
    }

    // Same shape and sibling order: children are added in reverse so each lands first. An explicit
    // stack instead of recursion: a file may hang its instances in one chain thousands deep.
    thread_local std::vector<std::pair<const TEffectTreeNode*, TEffectTreeNode*>> pending;
    thread_local std::vector<const TEffectTreeNode*> children;
    pending.assign(1, {source.Tree.get(), destination.Tree.get()});
    while (!pending.empty()) {
        // The pair is taken by value, since pop_back and the later additions would invalidate a
        // reference into the vector.
        const auto [from, to] = pending.back();
        pending.pop_back();
        children.clear();
        for (const TEffectTreeNode* c = from->FirstChild; c != nullptr; c = c->Next) children.push_back(c);
        // For source children A, B, C the copies are added as C, B, A, and each goes to the front,
        // so the chain reads A, B, C again. Every tree node reached here must carry an instance
        // from the source's lists.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            TNodeListData* instance = copies((*it)->Data);
            instance->TreeNode = std::make_unique<TEffectTreeNode>();
            instance->TreeNode->Data = instance;
            to->AddChild(instance->TreeNode.get());
            pending.emplace_back(*it, instance->TreeNode.get());
        }
    }
}

// Expects the same node that CopyEffect would have chosen with this index, including its fallback
// to the source's own node.
bool EffectCopyMatches(const TEffect& copy, const TEffect& source, const TNodeNameIndex& names) {
    return EffectCopyMatches(copy, source, [&](const TNodeListData& c, const TNodeListData& s) {
        TFxNode* expected = nullptr;
        if (s.Node != nullptr) {
            auto it = names.find(s.Node->Name());
            expected = it != names.end() ? it->second : s.Node;
        }
        return c.Node == expected;
    });
}

// Instances are paired by position in their lists, then links and tree are compared through those
// pairs. The callback decides when two nodes count as the same; it runs while the array kept
// between calls is being filled, so it must not call this function again on the same thread.
bool EffectCopyMatches(const TEffect& copy, const TEffect& source,
                       const std::function<bool(const TNodeListData& copy, const TNodeListData& source)>& sameNode) {
    if (copy.Name != source.Name || copy.Header != source.Header) return false;
    // The equal counts are a precondition of pairList below, which advances through the copy's
    // list without testing for its end.
    if (copy.Others.Count() != source.Others.Count() || copy.Emitters.Count() != source.Emitters.Count() ||
        copy.Appearances.Count() != source.Appearances.Count() || copy.Fields.Count() != source.Fields.Count())
        return false;
    // Source instance -> its counterpart in the copy, sorted for lookups; kept between calls.
    thread_local std::vector<std::pair<const TNodeListData*, const TNodeListData*>> pairs;
    pairs.clear();
    bool same = true;
    auto pairList = [&](const auto& from, const auto& to) {
        auto t = to.begin();
        for (const auto& s : from) {
            const TNodeListData* c = t->get();
            ++t;
            // A mismatch does not end the loop, but once one is found sameNode is no longer
            // called.
            same = same && c->Id == s->Id && sameNode(*c, *s);
            pairs.emplace_back(s.get(), c);
        }
    };
    pairList(source.Others, copy.Others);
    pairList(source.Fields, copy.Fields);
    pairList(source.Appearances, copy.Appearances);
    pairList(source.Emitters, copy.Emitters);
    if (!same) return false;
    std::sort(pairs.begin(), pairs.end());
    // An instance outside the lists has no counterpart: it answers one that no copy points at.
    static const TNodeListData kOutside;
    auto counterpart = [&](const TNodeListData* s) -> const TNodeListData* {
        if (s == nullptr) return nullptr;
        // Whole pairs are compared here. The null second half makes the key sort no later than the
        // stored pair with the same source, so the search lands on it.
        auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair{s, static_cast<const TNodeListData*>(nullptr)});
        return it != pairs.end() && it->first == s ? it->second : &kOutside;
    };
    auto dataOf = [](const TEffectTreeNode* n) { return n != nullptr ? n->Data : nullptr; };
    {
        auto c = copy.Appearances.begin();
        for (const auto& s : source.Appearances) {
            const auto* ca = static_cast<const TAppearanceData*>(c->get());
            ++c;
            if (ca->Fields.size() != s->Fields.size()) return false;
            for (std::size_t i = 0; i < s->Fields.size(); ++i)
                if (counterpart(s->Fields[i]) != ca->Fields[i]) return false;
        }
    }
    {
        auto c = copy.Emitters.begin();
        for (const auto& s : source.Emitters) {
            const auto* ce = static_cast<const TEmitterData*>(c->get());
            ++c;
            if (counterpart(s->Appearance) != ce->Appearance) return false;
        }
    }
    // The trees are the same when every instance's parent, next sibling and first child are.
    if (counterpart(dataOf(source.Tree->FirstChild)) != dataOf(copy.Tree->FirstChild)) return false;
    for (const auto& [s, c] : pairs) {
        const TEffectTreeNode* st = s->TreeNode.get();
        const TEffectTreeNode* ct = c->TreeNode.get();
        // An instance may have no tree node, but then its counterpart must have none either.
        if ((st == nullptr) != (ct == nullptr)) return false;
        if (st == nullptr) continue;
        if (counterpart(dataOf(st->Parent)) != dataOf(ct->Parent) ||
            counterpart(dataOf(st->Next)) != dataOf(ct->Next) ||
            counterpart(dataOf(st->FirstChild)) != dataOf(ct->FirstChild))
            return false;
        // An instance directly under the root: the copy's must be under the copy's root.
        if ((st->Parent == source.Tree.get()) != (ct->Parent == copy.Tree.get())) return false;
    }
    return true;
}

// Builds the index for this one copy. To copy several effects, build it once and use the other
// overload, as CopyDocument does.
void CopyEffect(TEffect& destination, const TEffect& source, const TNodeArray& nodes) {
    CopyEffect(destination, source, IndexNodesByName(nodes));
}

void ResetDocument(TEffectLibrary& library) {
    library.CrcMap.clear();
    library.NodeLibraryVersion = kDefaultLibraryVersion;
    library.EffectLibraryVersion = kDefaultLibraryVersion;
    // Effects go before nodes because their instances hold plain pointers to the nodes.
    library.Effects.clear();
    library.Nodes.clear();
}

namespace {

// What one allocation of n bytes takes from the heap: the allocator keeps a header beside the block
// and hands out blocks in steps of 16 bytes, 32 at least (glibc: 8 bytes of header; the Windows heap:
// 8 to 16). Counted high, so that a bound on the estimate holds for the real memory.
std::size_t Block(std::size_t n) {
    if (n == 0) return 0;
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16 after 16 bytes for
    // the header: 40 bytes give 71, cut to 64, and 1 byte gives the minimum of 32.
    return std::max<std::size_t>(32, (n + 16 + 15) & ~std::size_t{15});
}

template <class T> std::size_t VectorMemory(const std::vector<T>& v) {
    // Capacity is counted rather than size, since reserved but unused room takes memory too.
    return Block(v.capacity() * sizeof(T));
}

template <class T, std::size_t N> std::size_t VectorMemory(const TInlineVector<T, N>& v) {
    // Elements kept inside the object are not counted here; with nothing on the heap the result is
    // 0.
    return Block(v.HeapBytes());
}

template <class TKeys> std::size_t KeysMemory(const TKeys& keys) {
    std::size_t n = VectorMemory(keys);
    for (const auto& key : keys) {
        // Float and colour keys have Values, curve keys have Points. The test is made at compile
        // time, so a new kind of key needs one of the two to compile.
        if constexpr (requires { key.Values; })
            n += VectorMemory(key.Values);
        else
            n += VectorMemory(key.Points);
    }
    return n;
}

std::size_t StringMemory(const std::string& s) {
    // Short strings live inside the object.
    return s.capacity() > std::string().capacity() ? Block(s.capacity() + 1) : 0;
}

// An instance: its node in the list of its family (the list's links and the owning pointer), the
// instance object, its place in the tree, and for an appearance its field array.
template <class T> std::size_t InstancesMemory(const TGenericLinkedList<T>& list) {
    constexpr std::size_t kListNode = 2 * sizeof(void*) + sizeof(std::unique_ptr<T>);
    std::size_t n = 0;
    for (const auto& instance : list) {
        n += Block(kListNode) + Block(sizeof(T)) + Block(sizeof(TEffectTreeNode));
        if constexpr (std::is_same_v<T, TAppearanceData>) n += VectorMemory(instance->Fields);
    }
    return n;
}

} // namespace

std::size_t HeapBlock(std::size_t bytes) {
    return Block(bytes);
}

// Counts the node object and what hangs off it. Values that lie wholly within the object are
// already part of ObjectSize, so only strings, keys and unknown properties are added.
std::size_t NodeMemory(const TFxNode& node) {
    std::size_t n = Block(node.ObjectSize());
    n += VectorMemory(node.UnknownProperties);
    for (const TUnknownProperty& p : node.UnknownProperties) n += Block(p.Bytes.capacity());
    // Reading the slots changes nothing: the list only points at the node's members.
    for (const TPropertySlot& slot : const_cast<TFxNode&>(node).Properties())
        std::visit(
            [&](auto* field) {
                using T = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<T, std::string>)
                    n += StringMemory(*field);
                else if constexpr (std::is_same_v<T, TFloatAnimation> || std::is_same_v<T, TColorAnimation> ||
                                   std::is_same_v<T, TCurveAnimation>)
                    n += KeysMemory(field->Keys);
                else if constexpr (std::is_same_v<T, TTransformAnimation>)
                    for (const TCurveAnimation& c : field->Components) n += KeysMemory(c.Keys);
            },
            slot.Field);
    return n;
}

// The TEffect object itself is left out, because DocumentMemory counts it as an element of the
// Effects vector.
std::size_t EffectMemory(const TEffect& effect) {
    return StringMemory(effect.Name) + Block(sizeof(TEffectTreeNode)) + // the tree's top
           InstancesMemory(effect.Others) + InstancesMemory(effect.Emitters) + InstancesMemory(effect.Appearances) +
           InstancesMemory(effect.Fields);
}

std::size_t DocumentMemory(const TEffectLibrary& document) {
    std::size_t n = Block(sizeof(TEffectLibrary));
    n += VectorMemory(document.CrcMap);
    for (const TCrcMapData& entry : document.CrcMap) n += StringMemory(entry.Name);
    // This covers only the array of owning pointers; the node objects are added one by one by
    // NodeMemory, which needs each entry to be non-null.
    n += VectorMemory(document.Nodes);
    for (const auto& node : document.Nodes) n += NodeMemory(*node);
    n += VectorMemory(document.Effects);
    for (const TEffect& effect : document.Effects) n += EffectMemory(effect);
    return n;
}

void CopyDocument(TEffectLibrary& destination, const TEffectLibrary& source) {
    // Copying a document onto itself must stop here, as the reset that follows would empty the
    // source.
    if (&destination == &source) return;
    ResetDocument(destination);
    destination.CrcMap = source.CrcMap;
    destination.NodeLibraryVersion = source.NodeLibraryVersion;
    destination.EffectLibraryVersion = source.EffectLibraryVersion;
    destination.Nodes.reserve(source.Nodes.size());
    for (const auto& node : source.Nodes) destination.Nodes.push_back(node->Clone());
    // The index is built from the clones, so the copied instances refer to the destination's nodes
    // and not to the source's. All clones must exist before the first effect is copied.
    const TNodeNameIndex names = IndexNodesByName(destination.Nodes);
    destination.Effects.resize(source.Effects.size());
    for (std::size_t i = 0; i < source.Effects.size(); ++i)
        CopyEffect(destination.Effects[i], source.Effects[i], names);
}

} // namespace sparkloom
