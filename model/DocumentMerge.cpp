#include "DocumentMerge.h"

#include "ByteStream.h"
#include "NodeNaming.h"
#include "ValueCodec.h"

#include <algorithm>
#include <map>
#include <set>

namespace sparkloom {

namespace {

/// The node's properties as a file stores them; empty (and so unequal to any writable node) when a
/// value is too large to write.
std::vector<std::uint8_t> Encoded(const TFxNode& node) {
    ByteWriter out;
    try {
        node.WriteProperties(out);
    } catch (const TWriteLimitError&) {
        return {};
    }
    return out.Take();
}

std::unique_ptr<TFxNode> CopyOf(const TFxNode& node) {
    auto copy = node.CreateSame();
    copy->Assign(node);
    return copy;
}

bool EffectNameTaken(const TEffectLibrary& document, const std::string& name) {
    return std::any_of(document.Effects.begin(), document.Effects.end(),
                       [&](const TEffect& effect) { return effect.Name == name; });
}

/// A copy of the node at the end of the library, named as a paste names it.
TFxNode* AddCopy(TEffectLibrary& document, const TFxNode& node) {
    auto copy = CopyOf(node);
    copy->Basic.Name = UniqueNodeName(document, node.Name());
    document.Nodes.push_back(std::move(copy));
    return document.Nodes.back().get();
}

/// The source's nodes the effects' instances use, in the source's order.
std::vector<const TFxNode*> NodesUsed(const TEffectLibrary& source, const std::vector<const TEffect*>& effects) {
    std::set<const TFxNode*> used;
    for (const TEffect* effect : effects)
        for (const TNodeListData* instance : effect->AllInstances())
            if (instance->Node != nullptr) used.insert(instance->Node);
    std::vector<const TFxNode*> ordered;
    for (const auto& node : source.Nodes)
        if (used.count(node.get()) != 0) ordered.push_back(node.get());
    return ordered;
}

/// The names of the effects a node starts through its particles.
std::vector<const std::string*> StartedEffects(const TFxNode& node) {
    auto* particles = dynamic_cast<const TFxParticleAppearance*>(&node);
    if (particles == nullptr) return {};
    std::vector<const std::string*> names;
    for (const std::string* name : {&particles->ParticleApp.LifeName, &particles->ParticleApp.DeathName})
        if (!name->empty()) names.push_back(name);
    return names;
}

int EffectIndexNamed(const TEffectLibrary& document, const std::string& name) {
    for (std::size_t i = 0; i < document.Effects.size(); ++i)
        if (document.Effects[i].Name == name) return static_cast<int>(i); // the first, as the game finds it
    return -1;
}

/// A copy of node that starts the renamed effects under their new names; null when it starts none
/// of them.
std::unique_ptr<TFxNode> WithEffectsRenamed(const TFxNode& node, const std::map<std::string, std::string>& renamed) {
    bool affected = false;
    for (const std::string* name : StartedEffects(node)) affected = affected || renamed.count(*name) != 0;
    if (!affected) return nullptr;
    auto copy = CopyOf(node);
    auto& particles = static_cast<TFxParticleAppearance&>(*copy).ParticleApp;
    for (std::string* name : {&particles.LifeName, &particles.DeathName})
        if (auto it = renamed.find(*name); it != renamed.end()) *name = it->second;
    return copy;
}

std::vector<const TEffect*> EffectsAt(const TEffectLibrary& document, const std::vector<int>& indices) {
    std::vector<const TEffect*> effects;
    for (int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < document.Effects.size())
            effects.push_back(&document.Effects[static_cast<std::size_t>(index)]);
    return effects;
}

/// Whether name is base followed by " (n)", as a paste names a copy of a node named base.
bool IsNumberedCopyName(const std::string& name, const std::string& base) {
    if (name.size() < base.size() + 4 || !name.starts_with(base) || name.compare(base.size(), 2, " (") != 0 ||
        name.back() != ')')
        return false;
    const std::string_view digits(name.data() + base.size() + 2, name.size() - base.size() - 3);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The document's node a pasted instance of node may point to: the node of the same name when it
/// equals node, else a copy an earlier paste made of it (named with a number, equal apart from that).
TFxNode* EqualNodeFor(const TEffectLibrary& document, const TFxNode& node) {
    TFxNode* same = FindNodeByName(document, node.Name());
    if (same != nullptr) {
        if (NodesEqual(*same, node)) return same;
        const std::vector<std::uint8_t> encoded = Encoded(node);
        for (const auto& candidate : document.Nodes) {
            if (!IsNumberedCopyName(candidate->Name(), node.Name()) ||
                std::string_view(candidate->TypeName()) != node.TypeName())
                continue;
            auto renamed = CopyOf(*candidate);
            renamed->Basic.Name = node.Name();
            if (!encoded.empty() && Encoded(*renamed) == encoded) return candidate.get();
        }
    }
    return nullptr;
}

} // namespace

bool NodesEqual(const TFxNode& a, const TFxNode& b) {
    if (&a == &b) return true;
    if (std::string_view(a.TypeName()) != b.TypeName() || a.Name() != b.Name()) return false;
    const std::vector<std::uint8_t> encoded = Encoded(a);
    return !encoded.empty() && encoded == Encoded(b);
}

TEffectLibrary ExtractNodes(const std::vector<const TFxNode*>& nodes) {
    TEffectLibrary out;
    for (const TFxNode* node : nodes) out.Nodes.push_back(CopyOf(*node));
    return out;
}

TEffectLibrary ExtractEffects(const TEffectLibrary& document, const std::vector<int>& indices) {
    std::vector<int> all = indices;
    for (int sub : SubEffects(document, indices)) all.push_back(sub);
    const std::vector<const TEffect*> effects = EffectsAt(document, all);
    TEffectLibrary out = ExtractNodes(NodesUsed(document, effects));
    out.NodeLibraryVersion = document.NodeLibraryVersion;
    out.EffectLibraryVersion = document.EffectLibraryVersion;
    // Instances find the copies by name; a name two nodes share finds the first, as the game does.
    const TNodeNameIndex names = IndexNodesByName(out.Nodes);
    for (const TEffect* effect : effects) CopyEffect(out.Effects.emplace_back(), *effect, names);
    return out;
}

TPasteResult PasteNodes(TEffectLibrary& document, const TNodeArray& nodes) {
    TPasteResult result;
    for (const auto& node : nodes) result.AddedNodes.push_back(AddCopy(document, *node));
    return result;
}

std::vector<int> SubEffects(const TEffectLibrary& document, const std::vector<int>& effects) {
    std::vector<int> found;
    std::set<int> seen;
    for (int index : effects)
        if (index >= 0 && static_cast<std::size_t>(index) < document.Effects.size()) seen.insert(index);
    std::vector<int> queue = effects;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int index = queue[next];
        if (index < 0 || static_cast<std::size_t>(index) >= document.Effects.size()) continue;
        for (const TNodeListData* instance : document.Effects[static_cast<std::size_t>(index)].AllInstances()) {
            if (instance->Node == nullptr) continue;
            for (const std::string* name : StartedEffects(*instance->Node)) {
                const int started = EffectIndexNamed(document, *name);
                if (started < 0 || !seen.insert(started).second) continue;
                found.push_back(started);
                queue.push_back(started);
            }
        }
    }
    return found;
}

std::set<std::string> EffectsStartedByParticles(const TEffectLibrary& document) {
    std::set<std::string> names;
    for (const auto& node : document.Nodes)
        for (const std::string* name : StartedEffects(*node)) names.insert(*name);
    return names;
}

TPasteResult MergeEffects(TEffectLibrary& document, const TEffectLibrary& source, const std::vector<int>& indices) {
    TPasteResult result;
    std::vector<int> added;
    for (int index : indices)
        if (index >= 0 && static_cast<std::size_t>(index) < source.Effects.size()) added.push_back(index);
    // The effects their particles start come along, unless the document holds them as they are.
    for (int sub : SubEffects(source, added)) {
        const TEffect& effect = source.Effects[static_cast<std::size_t>(sub)];
        const int held = EffectIndexNamed(document, effect.Name);
        if (held >= 0) {
            TNodeNameIndex equal;
            bool allEqual = true;
            for (const TFxNode* node : NodesUsed(source, {&effect})) {
                TFxNode* same = EqualNodeFor(document, *node);
                allEqual = allEqual && same != nullptr;
                if (same != nullptr) equal.emplace(node->Name(), same);
            }
            if (allEqual && EffectCopyMatches(document.Effects[static_cast<std::size_t>(held)], effect, equal))
                continue;
        }
        added.push_back(sub);
    }
    // Names first: a particle appearance that starts an effect renamed here must start it by its new name.
    std::vector<std::string> names;
    std::set<std::string> reserved;
    std::map<std::string, std::string> renamed;
    for (int index : added) {
        const std::string& name = source.Effects[static_cast<std::size_t>(index)].Name;
        std::string unique = UniqueEffectName(document, name);
        for (int n = 1; reserved.count(unique) != 0; ++n) unique = UniqueEffectName(document, name + " (" + std::to_string(n) + ")");
        reserved.insert(unique);
        names.push_back(unique);
        if (unique != name) renamed.emplace(name, unique);
    }
    std::vector<const TEffect*> effects;
    for (int index : added) effects.push_back(&source.Effects[static_cast<std::size_t>(index)]);
    // The source's node names lead to the document's nodes the copies point to.
    TNodeNameIndex target;
    for (const TFxNode* original : NodesUsed(source, effects)) {
        if (target.count(original->Name()) != 0) continue; // a name two source nodes share finds the first
        const std::unique_ptr<TFxNode> renaming = WithEffectsRenamed(*original, renamed);
        const TFxNode& node = renaming ? *renaming : *original;
        if (TFxNode* same = EqualNodeFor(document, node)) {
            target.emplace(node.Name(), same);
            result.ReusedNodes.push_back(same);
        } else {
            TFxNode* copy = AddCopy(document, node);
            target.emplace(node.Name(), copy);
            result.AddedNodes.push_back(copy);
        }
    }
    for (std::size_t k = 0; k < effects.size(); ++k) {
        TEffect copy;
        CopyEffect(copy, *effects[k], target);
        copy.Name = names[k];
        document.Effects.push_back(std::move(copy));
        result.AddedEffects.push_back(static_cast<int>(document.Effects.size() - 1));
    }
    return result;
}

TPasteResult PasteDocument(TEffectLibrary& document, const TEffectLibrary& source) {
    std::vector<int> all(source.Effects.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    TPasteResult result = MergeEffects(document, source, all);
    std::vector<const TEffect*> effects;
    for (const TEffect& effect : source.Effects) effects.push_back(&effect);
    const std::vector<const TFxNode*> used = NodesUsed(source, effects);
    for (const auto& node : source.Nodes)
        if (std::find(used.begin(), used.end(), node.get()) == used.end())
            result.AddedNodes.push_back(AddCopy(document, *node));
    return result;
}

std::string UniqueEffectName(const TEffectLibrary& document, const std::string& name) {
    if (!EffectNameTaken(document, name)) return name;
    const std::string prefix = name + " (";
    std::size_t number = 1 + static_cast<std::size_t>(std::count_if(
                                 document.Effects.begin(), document.Effects.end(),
                                 [&](const TEffect& effect) { return effect.Name.starts_with(prefix); }));
    std::string unique;
    do unique = prefix + std::to_string(number++) + ")";
    while (EffectNameTaken(document, unique));
    return unique;
}

} // namespace sparkloom
