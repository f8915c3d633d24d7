#pragma once
// How the editor names node classes and new nodes, and the categories the node library groups them in.

#include "ALELibrary.h"

#include <string>
#include <string_view>

namespace sparkloom {

enum class TNodeCategory { Emitters, Appearances, Fields, Miscellaneous };

/// The class name of the node's exact class, as the game's tools call it ("TFxConeEmitter").
std::string ClassNameOf(const TFxNode& node);
/// "TFxConeEmitter" → "Cone Emitter": the TFx/TFL/T prefix dropped, a word at every character below 'a'.
std::string DisplayNameOf(std::string_view className);
/// The base name itself when no node's name starts with it; otherwise the base followed by " (n)",
/// n the count of nodes whose name starts with the base, or the first number above it that gives a
/// name no node has.
std::string UniqueNodeName(const TEffectLibrary& document, const std::string& base);
/// Whether a node other than except has exactly this name.
bool NodeNameTaken(const TEffectLibrary& document, std::string_view name, const TFxNode* except = nullptr);
TNodeCategory CategoryOf(const TFxNode& node);

} // namespace sparkloom
