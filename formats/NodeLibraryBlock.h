#pragma once
// The node library block: version, node count, and one record per node (type name, typed
// properties, end mark).

#include "ALELibrary.h"
#include "LoadIssue.h"

#include <span>

namespace sparkloom {

inline constexpr const char* kNodeLibraryName = "AlchemyNodeLibrary";

/// Fills the document's node library version, nodes and name map. Problems go to issues; returns
/// true when every record was read without error.
bool ReadNodeLibrary(TEffectLibrary& document, std::span<const std::uint8_t> bytes, TLoadIssues& issues);
/// Throws TWriteLimitError when a value does not fit the format.
std::vector<std::uint8_t> WriteNodeLibrary(const TEffectLibrary& document);

} // namespace sparkloom
