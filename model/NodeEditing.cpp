/*
 * Adds, copies and deletes nodes of a library, and compares or copies their properties. The list
 * edits first turn indices into node pointers, because the indices shift as the list changes while
 * the nodes stay at their addresses. New and copied nodes get their names from UniqueNodeName
 * before they join the list. Property edits compare values by their encoded bytes, and
 * CopyProperties skips those that already match.
 */
#include "NodeEditing.h"

#include "NodeNaming.h"
#include "ValueCodec.h"

#include <algorithm>
#include <typeinfo>

namespace sparkloom {

namespace {

/// The nodes at the indices, as they are before an edit moves any.
std::vector<TFxNode*> NodesAt(const TEffectLibrary& document, const std::vector<int>& indices) {
    // A repeated index gives its node again: [2, 2, 99] in a library of three yields the third
    // node twice. DuplicateNodes then copies it twice, while DeleteNodes passes over the repeat.
    std::vector<TFxNode*> nodes;
    for (int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < document.Nodes.size())
            nodes.push_back(document.Nodes[static_cast<std::size_t>(index)].get());
    return nodes;
}

/// The property's value as a file stores it; empty when it is too large to write.
std::vector<std::uint8_t> Encoded(const TPropertySlot& slot) {
    ByteWriter out;
    try {
        WriteProperty(out, slot);
    } catch (const TWriteLimitError&) {
        return {};
    }
    return out.Take();
}

// A value too large to write encodes as empty and counts as different, even from itself.
bool SameStoredValue(const TPropertySlot& a, const TPropertySlot& b) {
    const std::vector<std::uint8_t> encoded = Encoded(a);
    return !encoded.empty() && encoded == Encoded(b);
}

} // namespace

TFxNode* AddNewNode(TEffectLibrary& document, std::string_view typeName) {
    auto node = CreateNode(typeName);
    if (!node) return nullptr;
    // A node with the type name FxConeEmitter becomes "New Cone Emitter", or "New Cone Emitter
    // (1)" when one name already starts that way.
    node->Basic.Name = UniqueNodeName(document, "New " + DisplayNameOf(ClassNameOf(*node)));
    document.Nodes.push_back(std::move(node));
    return document.Nodes.back().get();
}

bool DuplicateNodes(TEffectLibrary& document, const std::vector<int>& indices) {
    const std::vector<TFxNode*> sources = NodesAt(document, indices);
    for (const TFxNode* source : sources) {
        auto copy = source->CreateSame();
        copy->Assign(*source);
        // Set after Assign, so the unique name stands whatever Assign copies. The copy is not in
        // the library yet and does not count against itself.
        copy->Basic.Name = UniqueNodeName(document, source->Name());
        document.Nodes.push_back(std::move(copy));
    }
    return !sources.empty();
}

bool DeleteNodes(TEffectLibrary& document, const std::vector<int>& indices) {
    bool deleted = false;
    // Going by raw indices, deleting 0 and 1 would take the first and third nodes, since the first
    // erase shifts the rest.
    for (const TFxNode* node : NodesAt(document, indices)) {
        const int position = IndexOfNode(document, node);
        if (position < 0) continue; // named twice
        // The node stays alive until its instances are gone: they are found by its address.
        std::unique_ptr<TFxNode> owned = std::move(document.Nodes[static_cast<std::size_t>(position)]);
        document.Nodes.erase(document.Nodes.begin() + position);
        for (TEffect& effect : document.Effects) RemoveNodeInstances(effect, owned.get());
        deleted = true;
    }
    return deleted;
}

std::vector<const TPropertyInfo*> DifferingProperties(TFxNode& a, TFxNode& b) {
    const TPropertyList slotsA = a.Properties(), slotsB = b.Properties();
    std::vector<const TPropertyInfo*> differing;
    const bool sameClass = typeid(a) == typeid(b);
    // The class test comes first, so slotsB is indexed only when both lists belong to one class.
    for (std::size_t i = 0; i < slotsA.size(); ++i)
        if (!sameClass || !SameStoredValue(slotsA[i], slotsB[i])) differing.push_back(slotsA[i].Info);
    return differing;
}

bool CopyProperties(TFxNode& node, TFxNode& source, const std::vector<const TPropertyInfo*>& properties) {
    if (typeid(node) != typeid(source)) return false;
    const TPropertyList into = node.Properties(), from = source.Properties();
    bool changed = false;
    for (std::size_t i = 0; i < into.size(); ++i) {
        if (std::find(properties.begin(), properties.end(), into[i].Info) == properties.end() ||
            SameStoredValue(into[i], from[i]))
            continue;
        // The target slot decides the type T. std::get throws if the source slot holds another
        // type, which is why both nodes must be of one class.
        std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                *target = *std::get<T*>(from[i].Field);
            },
            into[i].Field);
        changed = true;
    }
    return changed;
}

} // namespace sparkloom
