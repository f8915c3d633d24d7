/*
 * Pins two separate name hashes to fixed results, and checks that the ids in the property table
 * agree with NameHash.
 */
#include "NameHash.h"
#include "ALENodeProperties.h"

#include <gtest/gtest.h>

using namespace sparkloom;

TEST(NameHash, KnownValues) {
    const struct {
        const char* text;
        std::uint32_t hash;
    } cases[] = {{"", 0},
                 {"\\", 0xF2DFF252},
                 {"Node_Name", 0xEFA8CE01},
                 {"Node_Transform", 0xE13A59A1},
                 {"BasicApp_Color", 0x048767E8},
                 {"AlchemyNodeLibrary", 0x09600765},
                 {"abc", 0xEBB055C2}}; // standard CRC-32 would give 0x352441C2
    for (const auto& c : cases) EXPECT_EQ(NameHash(c.text), c.hash) << c.text;
    // Letter case counts: folding it before hashing would make these two equal.
    EXPECT_NE(NameHash("Node_Name"), NameHash("node_name"));
}

TEST(NameHash, PropertyIdsAreTheHashesOfTheirNames) {
    // Two ids come from other spellings and are used as they are.
    for (const TPropertyInfo* info : AllPropertyInfos()) {
        // As a std::string, the name is compared below by its characters, not by address.
        const std::string name = info->Name;
        if (name == "Node_Lifespan" || name == "BeamApp_LineAppearance") continue;
        EXPECT_EQ(NameHash(name), info->Id) << name;
    }
}

TEST(NameHash, TextureNamesUseFnv1a) {
    // With no bytes to mix in, FNV-1a returns its 32-bit offset basis unchanged.
    EXPECT_EQ(TextureNameHash(""), 2166136261u);
    EXPECT_EQ(TextureNameHash("a"), 0xE40C292Cu);
}
