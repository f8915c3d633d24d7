// The table of property groups: every group's rows name exactly its record's properties, and the
// carriers it names find on every node class exactly the records that class lists and writes.

#include "PropertyGroups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <variant>

namespace sparkloom {
namespace {

template <class TGroup> using RecordOfGroup = typename std::remove_cvref_t<TGroup>::Record;

TEST(PropertyGroupTest, EachRecordHasOneGroupWhoseRowsNameEachOfItsPropertiesOnce) {
    std::set<std::type_index> records;
    std::set<std::uint32_t> allIds;
    ForEachPropertyGroup([&](const auto& group) {
        using TRecord = RecordOfGroup<decltype(group)>;
        SCOPED_TRACE(typeid(TRecord).name());
        EXPECT_TRUE(records.insert(typeid(TRecord)).second) << "a second group of the same record";
        EXPECT_EQ(static_cast<const void*>(&PropertyGroupOf<TRecord>()), static_cast<const void*>(&group));

        TRecord record{};
        TPropertyList fields;
        record.Describe(fields);
        std::multiset<std::uint32_t> described, shown;
        for (const TPropertySlot& slot : fields) described.insert(slot.Info->Id);
        for (const TPropertyRow& row : group.Rows) {
            shown.insert(row.Info->Id);
            EXPECT_NE(std::string(row.Caption), "");
            EXPECT_TRUE(allIds.insert(row.Info->Id).second) << row.Info->Name << " in two groups";
        }
        EXPECT_EQ(shown, described);
    });
    EXPECT_EQ(records.size(), 17u);
    EXPECT_EQ(allIds.size(), AllPropertyInfos().size());
}

// Compared by the addresses of the fields, so a carrier that names the wrong member (or misses a
// class) shows as well as a class that lists a record no group finds.
TEST(PropertyGroupTest, EveryClassCarriesExactlyTheRecordsItLists) {
    for (std::string_view typeName : NodeTypeNames()) {
        SCOPED_TRACE(std::string(typeName));
        auto node = CreateNode(typeName);
        ASSERT_NE(node, nullptr);
        std::set<const void*> listed;
        for (const TPropertySlot& slot : node->Properties())
            listed.insert(std::visit([](auto* field) -> const void* { return field; }, slot.Field));

        std::set<const void*> carried;
        ForEachPropertyGroup([&](const auto& group) {
            auto* record = group.RecordOf(*node);
            if (record == nullptr) return;
            TPropertyList fields;
            record->Describe(fields);
            for (const TPropertySlot& slot : fields)
                EXPECT_TRUE(
                    carried.insert(std::visit([](auto* field) -> const void* { return field; }, slot.Field))
                        .second);
        });
        EXPECT_EQ(carried, listed);
    }
}

TEST(PropertyGroupTest, SubclassesCarryTheGroupsOfTheirBases) {
    TFLBeamAppearance beam;
    EXPECT_EQ(PropertyGroupOf<TBasicProperties>().RecordOf(beam), &beam.Basic);
    EXPECT_EQ(PropertyGroupOf<TAppearanceLodProperties>().RecordOf(beam), &beam.Lod);
    EXPECT_EQ(PropertyGroupOf<TBasicAppearanceProperties>().RecordOf(beam), &beam.BasicApp);
    EXPECT_EQ(PropertyGroupOf<TRectangularAppearanceProperties>().RecordOf(beam), &beam.Rect);
    EXPECT_EQ(PropertyGroupOf<TBeamAppearanceProperties>().RecordOf(beam), &beam.Beam);
    EXPECT_EQ(PropertyGroupOf<TOrientedAppearanceProperties>().RecordOf(beam), nullptr);

    // Dust appearance and dust field carry a group of another branch without its neighbours.
    TFLDustAppearance dust;
    EXPECT_EQ(PropertyGroupOf<TBasicAppearanceProperties>().RecordOf(dust), &dust.BasicApp);
    EXPECT_EQ(PropertyGroupOf<TAppearanceLodProperties>().RecordOf(dust), nullptr);
    TFLDustField dustField;
    EXPECT_EQ(PropertyGroupOf<TSphereEmitterProperties>().RecordOf(dustField), &dustField.Sphere);
    EXPECT_EQ(PropertyGroupOf<TBasicEmitterProperties>().RecordOf(dustField), nullptr);
}

} // namespace
} // namespace sparkloom
