#pragma once
// Moving nodes and effects between documents: what copy takes out of a document, and how a paste or
// an import puts it into another. Copies stay self-contained (an effect comes with every node it
// uses); a paste never lets an instance find a different node that happens to share a name.

#include "ALELibrary.h"

#include <set>
#include <string>
#include <vector>

namespace sparkloom {

/// The same class and the same properties, the name and unknown properties included, as a file
/// stores them (so two values that are not a number compare by their bits).
bool NodesEqual(const TFxNode& a, const TFxNode& b);

/// A document holding copies of the nodes, in the given order; no effects.
TEffectLibrary ExtractNodes(const std::vector<const TFxNode*>& nodes);
/// A document holding copies of the effects at the indices (in that order; indices outside the
/// document passed over), then of the effects their particles start (SubEffects), and of every node
/// they use, in the document's order.
TEffectLibrary ExtractEffects(const TEffectLibrary& document, const std::vector<int>& effects);

/// What a paste added to the document.
struct TPasteResult {
    std::vector<TFxNode*> AddedNodes;  // in the order they were added, at the end of the library
    std::vector<TFxNode*> ReusedNodes; // document nodes an effect's instances point to instead of a copy
    std::vector<int> AddedEffects;     // indices of the new effects, at the end of the document
    bool Changed() const { return !AddedNodes.empty() || !AddedEffects.empty(); }
};

/// A copy of each node at the end of the library, named as Duplicate names: a name no node starts
/// with stays, any other gets a number.
TPasteResult PasteNodes(TEffectLibrary& document, const TNodeArray& nodes);
/// The effects that particle appearances of the effects at the indices start in their life or at
/// their death (found by name, the first of a name), and those these start in turn; none of the given
/// ones, each once, in the order found.
std::vector<int> SubEffects(const TEffectLibrary& document, const std::vector<int>& effects);
/// The names particle appearances of the document start effects by.
std::set<std::string> EffectsStartedByParticles(const TEffectLibrary& document);

/// Copies of the source's effects at the indices (others passed over) at the end of the document,
/// with the nodes they use. Each instance points to the document's node of the same name when that
/// node equals the source's, else to a copy an earlier paste made of it ("name (n)", equal apart from
/// the name), else to a new copy of the source's node, added once and named as PasteNodes names it. An effect whose name is taken gets a number, as Duplicate numbers effects.
TPasteResult MergeEffects(TEffectLibrary& document, const TEffectLibrary& source, const std::vector<int>& effects);
/// Everything of a copied document: its effects by MergeEffects, then its nodes no effect uses by
/// PasteNodes.
TPasteResult PasteDocument(TEffectLibrary& document, const TEffectLibrary& source);

/// The name itself when no effect has it, else the name followed by " (n)", n one more than the
/// count of effects whose name starts with "name (", or the first number above that gives a free name.
std::string UniqueEffectName(const TEffectLibrary& document, const std::string& name);

} // namespace sparkloom
