#pragma once
// The edits of the node library: new nodes, duplicates and deletions. Each returns whether it changed
// anything, so that a window records a history entry only for a real change.

#include "ALELibrary.h"

#include <string_view>
#include <vector>

namespace sparkloom {

/// A new node of the class ("FxConeEmitter"), named "New <class name>" made unique, at the end of the
/// library; null for a class name that names none.
TFxNode* AddNewNode(TEffectLibrary& document, std::string_view typeName);
/// A copy of each node at the indices (in that order) at the end of the library, each named after its
/// source made unique. Indices outside the library are passed over.
bool DuplicateNodes(TEffectLibrary& document, const std::vector<int>& indices);
/// Deletes the nodes at the indices with every instance of them in every effect. Indices outside the
/// library, and repeated ones, are passed over.
bool DeleteNodes(TEffectLibrary& document, const std::vector<int>& indices);

/// The properties whose stored values differ between two nodes of one class, compared as a file
/// stores them (so values that are not a number compare by their bits); every property when the
/// classes differ.
std::vector<const TPropertyInfo*> DifferingProperties(TFxNode& a, TFxNode& b);
/// Gives node source's values of the listed properties and leaves every other one as it was; both
/// of one class (another class changes nothing). Returns whether a value changed.
bool CopyProperties(TFxNode& node, TFxNode& source, const std::vector<const TPropertyInfo*>& properties);

} // namespace sparkloom
