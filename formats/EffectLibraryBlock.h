#pragma once
// The effect library block: every effect with its instance entries (node hash, parent id, id) and
// its links (emitter to appearance, appearance to field).

#include "ALELibrary.h"
#include "LoadIssue.h"

#include <span>

namespace sparkloom {

inline constexpr const char* kEffectLibraryName = "ALEffectLib";
/// Node hash stored for an instance without a node.
constexpr std::uint32_t kRootNodeHash = 0xEE223B51;
/// Parent id of an instance at the top of the tree.
constexpr std::uint32_t kTopLevelParent = static_cast<std::uint32_t>(kTopLevelParentId);
/// Id of the root instance made for effects stored without one.
constexpr std::int32_t kMadeRootId = 0x7FFFFFFF;
/// 1.1 as a single: the block version whose effect records carry a 16-byte header.
constexpr std::uint32_t kVersionWithHeaderBits = 0x3F8CCCCD;

bool VersionHasHeader(float version);

/// The warning for an effect holding two instances with the same id. Such an effect is kept: the
/// first instance of the id is the one that parents and links refer to.
std::string RepeatedInstanceIdWarning(const std::string& effectName, std::int32_t id, std::int32_t newId);

/// Reads the effects, resolving node hashes through the document's name map and nodes (which the
/// node library has filled). Problems go to issues; returns true when nothing was wrong.
bool ReadEffectLibrary(TEffectLibrary& document, std::span<const std::uint8_t> bytes, TLoadIssues& issues);
std::vector<std::uint8_t> WriteEffectLibrary(const TEffectLibrary& document);

} // namespace sparkloom
