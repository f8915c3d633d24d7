#include "NodeEditing.h"

#include "NodeNaming.h"

namespace sparkloom {

namespace {

/// The nodes at the indices, as they are before an edit moves any.
std::vector<TFxNode*> NodesAt(const TEffectLibrary& document, const std::vector<int>& indices) {
    std::vector<TFxNode*> nodes;
    for (int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < document.Nodes.size())
            nodes.push_back(document.Nodes[static_cast<std::size_t>(index)].get());
    return nodes;
}

} // namespace

TFxNode* AddNewNode(TEffectLibrary& document, std::string_view typeName) {
    auto node = CreateNode(typeName);
    if (!node) return nullptr;
    node->Basic.Name = UniqueNodeName(document, "New " + DisplayNameOf(ClassNameOf(*node)));
    document.Nodes.push_back(std::move(node));
    return document.Nodes.back().get();
}

bool DuplicateNodes(TEffectLibrary& document, const std::vector<int>& indices) {
    const std::vector<TFxNode*> sources = NodesAt(document, indices);
    for (const TFxNode* source : sources) {
        auto copy = source->CreateSame();
        copy->Assign(*source);
        copy->Basic.Name = UniqueNodeName(document, source->Name());
        document.Nodes.push_back(std::move(copy));
    }
    return !sources.empty();
}

bool DeleteNodes(TEffectLibrary& document, const std::vector<int>& indices) {
    bool deleted = false;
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

} // namespace sparkloom
