#pragma once
// Instances hung each below the one before: the deepest tree a file can describe, for tests and seeds
// that check depth costs neither stack nor time.

#include "ALELibrary.h"

#include <utility>
#include <vector>

namespace sparkloom::test {

/// Hangs count new instances of node in one chain below the effect's root, numbered from firstId up as
/// new ids are (passing kTopLevelParentId by); returns the deepest.
inline TNodeListData* HangChain(TEffect& effect, TFxNode* node, std::int32_t count, std::int32_t firstId) {
    EnsureRootInstance(effect);
    std::vector<std::pair<TNodeListData*, TNodeListData*>> pairs;
    TNodeListData* above = FindRootInstance(effect);
    std::int32_t id = firstId;
    for (std::int32_t i = 0; i < count; ++i, ++id) {
        if (id == kTopLevelParentId) ++id;
        TNodeListData* instance = CreateInstance(effect, node, id);
        pairs.emplace_back(above, instance);
        above = instance;
    }
    SetParents(effect, pairs);
    return above;
}

} // namespace sparkloom::test
