// Node classes: creation by type name, defaults, property lists, copying, and reading and writing
// single properties.

#include "ALENodes.h"
#include "ByteStream.h"
#include "ValueCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace sparkloom {
namespace {

// GameControlledParameter is a global, so it is put at 0 on both sides of each test: SetUp clears
// what earlier code left behind, and TearDown runs even when an ASSERT ends the body early.
// Animation defaults and values are then compared from the same starting state whatever order the
// tests run in.
class NodeTest : public ::testing::Test {
protected:
    void SetUp() override { GameControlledParameter = 0.0f; }
    void TearDown() override { GameControlledParameter = 0.0f; }
};

// typeid on a reference to a polymorphic object gives the class the object really has, so only an
// exact match passes. A TFxPerpAppearance is no match for TFxRectangularAppearance although it can
// be bound to a reference of that type; a dynamic_cast would accept it and hide a factory that
// made the wrong one of the two.
template <class T> bool Is(const TFxNode& n) {
    return typeid(n) == typeid(T);
}

// One expected row for each creatable class. The name must have the exact spelling CreateNode
// takes, and the rows must keep the order of NodeTypeNames, because the two lists are compared
// element by element.
struct ClassCase {
    const char* name;
    bool (*isExactly)(const TFxNode&);
    // Goes by the class and not by its name: FLDustField ends in "Field" but is an emitter, while
    // FLBeamField is a field.
    TNodeFamily family;
    // Written as a sum with one term for each record the class carries, starting with the three
    // basic properties. FLBeamAppearance is 3 basic + 1 LOD + 15 basic appearance + 5 rectangular
    // + 3 beam = 27. Adding a property to a shared record means changing that term in each row
    // that has it.
    std::size_t propertyCount;
};

// The nineteen classes in class-table order.
const ClassCase kClasses[] = {
    {"FxNode", &Is<TFxNode>, TNodeFamily::Other, 3},
    {"FxBasicAppearance", &Is<TFxBasicAppearance>, TNodeFamily::Appearance, 3 + 1 + 15},
    {"FxRectAppearance", &Is<TFxRectangularAppearance>, TNodeFamily::Appearance, 3 + 1 + 15 + 5},
    {"FxPerpAppearance", &Is<TFxPerpAppearance>, TNodeFamily::Appearance, 3 + 1 + 15 + 5},
    {"FLBeamAppearance", &Is<TFLBeamAppearance>, TNodeFamily::Appearance, 3 + 1 + 15 + 5 + 3},
    {"FxOrientedAppearance", &Is<TFxOrientedAppearance>, TNodeFamily::Appearance, 3 + 1 + 15 + 2},
    {"FxMeshAppearance", &Is<TFxMeshAppearance>, TNodeFamily::Appearance, 3 + 4},
    {"FxParticleAppearance", &Is<TFxParticleAppearance>, TNodeFamily::Appearance, 3 + 4},
    {"FLDustAppearance", &Is<TFLDustAppearance>, TNodeFamily::Appearance, 3 + 15},
    {"FxConeEmitter", &Is<TFxConeEmitter>, TNodeFamily::Emitter, 3 + 8 + 4},
    {"FxCubeEmitter", &Is<TFxCubeEmitter>, TNodeFamily::Emitter, 3 + 8 + 5},
    {"FxSphereEmitter", &Is<TFxSphereEmitter>, TNodeFamily::Emitter, 3 + 8 + 2},
    {"FLDustField", &Is<TFLDustField>, TNodeFamily::Emitter, 3 + 2},
    {"FLBeamField", &Is<TFLBeamField>, TNodeFamily::Field, 3},
    {"FxAirField", &Is<TFxAirField>, TNodeFamily::Field, 3 + 2},
    {"FxCollideField", &Is<TFxCollideField>, TNodeFamily::Field, 3 + 3},
    {"FxGravityField", &Is<TFxGravityField>, TNodeFamily::Field, 3 + 1},
    {"FxRadialField", &Is<TFxRadialField>, TNodeFamily::Field, 3 + 4},
    {"FxTurbulenceField", &Is<TFxTurbulenceField>, TNodeFamily::Field, 3 + 2},
};

// The written bytes serve the tests as a snapshot of the node's state: two nodes count as equal
// when their bytes match. Kept unknown properties are written too, so a difference in them also
// shows.
std::vector<std::uint8_t> Written(const TFxNode& node) {
    ByteWriter w;
    node.WriteProperties(w);
    return w.Take();
}

// One property as it lies in the stream. The type is kept raw, with the boolean bit still in it,
// so a caller must mask that bit before comparing with a type code. The value holds the bytes
// after the six-byte head.
struct StoredProperty {
    std::uint16_t type;
    std::uint32_t id;
    std::vector<std::uint8_t> value;
};

// Splits a run of written properties into heads and values.
std::vector<StoredProperty> Parse(const std::vector<std::uint8_t>& bytes) {
    // The stream has no property count, so reading goes on until the bytes run out. This works
    // only if each value is passed over at its exact length; one byte too few or too many and the
    // next head is read from the wrong place.
    std::vector<StoredProperty> out;
    ByteReader in(bytes);
    while (!in.AtEnd()) {
        StoredProperty p;
        p.type = in.U16();
        p.id = in.U32();
        // A true boolean is stored as type 0x8001, and without the mask that would not be the
        // boolean code 1. Booleans have no value bytes, so the next head follows at once and the
        // value stays empty.
        auto value = SkipValue(in, p.type & ~kBooleanBit);
        // The bytes are copied, so the result stays valid when the input is gone. Callers rely on
        // this when they loop over Parse(Written(node)), where the written vector is a temporary.
        p.value.assign(value.begin(), value.end());
        out.push_back(std::move(p));
    }
    return out;
}

// Feeds a run of properties to the node the way the node library reader does.
void ReadAll(TFxNode& node, const std::vector<std::uint8_t>& bytes, TLoadIssues* issues) {
    // Reads the two head fields itself and leaves the value to ReadProperty, which must consume
    // exactly that value whether it takes the property, keeps it as unknown or finds it misplaced.
    // The issues pointer may be null.
    ByteReader in(bytes);
    while (!in.AtEnd()) {
        // Taken before the type is read, since the messages in the issue list name the position
        // where the head starts and not where the value starts.
        const std::size_t head = in.Position();
        const std::uint16_t type = in.U16();
        const std::uint32_t id = in.U32();
        node.ReadProperty(in, id, type, head, issues);
    }
}

// Gives every property a value that depends on the seed and its position.
void Fill(TFxNode& node, int seed) {
    // Counts the slots, so neighbouring properties of the same number type get different values
    // and a mix-up between two of them changes the written bytes.
    int i = 0;
    for (const TPropertySlot& slot : node.Properties()) {
        // The longest list has 27 properties, so seed 1 gives 100 to 126 and seed 2 gives 200 to
        // 226. The two ranges do not meet, which lets the copy test tell a refilled node from the
        // first one.
        const float v = static_cast<float>(seed * 100 + i);
        std::visit(
            [&](auto* field) {
                using T = std::remove_pointer_t<decltype(field)>;
                // The parity makes seeds 1 and 2 give opposite booleans in each slot. With seed 1,
                // slot 3 is true (1 + 3 = 4) and slot 4 is false; with seed 2 it is the other way
                // round.
                if constexpr (std::is_same_v<T, bool>)
                    *field = (seed + i) % 2 == 0;
                else if constexpr (std::is_same_v<T, std::int32_t>)
                    *field = seed * 1000 + i;
                else if constexpr (std::is_same_v<T, float>)
                    *field = v + 0.5f;
                else if constexpr (std::is_same_v<T, std::string>)
                    *field = "s" + std::to_string(seed) + "_" + std::to_string(i);
                else if constexpr (std::is_same_v<T, TIntegerPair>)
                    *field = {seed, -i};
                else if constexpr (std::is_same_v<T, TTransformAnimation>) {
                    // Enabled is switched on as well as the components, since it is off by default
                    // and is part of what a copy or a round trip has to carry over. The nine
                    // components get v to v + 8, so swapped components show.
                    field->Enabled = true;
                    for (int k = 0; k < 9; ++k) field->Components[k].Init(v + k);
                } else if constexpr (std::is_same_v<T, TFloatAnimation>) {
                    field->Init(v);
                    // AddKey runs before the subscript picks an element, so the reference is taken
                    // after Keys has grown. The second key and its two values make the animation
                    // more than a constant, which a reader that handles just the first key would
                    // not reproduce.
                    auto& key = field->Keys[field->AddKey()];
                    key.Time = 1;
                    key.AddValue(0, v + 1);
                    key.AddValue(2, v + 2);
                } else if constexpr (std::is_same_v<T, TColorAnimation>) {
                    field->Init(v, v + 1, v + 2);
                } else {
                    // Reached by elimination: the eight branches above take the other slot types,
                    // which leaves TCurveAnimation. A new value type needs its own branch above
                    // this one.
                    field->Init(v);
                    field->Keys[0].Loop = TLoop::Oscillate;
                    field->Keys[0].Points = {{0, {v, 1, 2}}, {1.5f, {v + 3, 4, 5}}};
                    // Has to follow the assignment of Points, which was made directly on the key
                    // and not through a method that could have kept the length in step.
                    field->Keys[0].UpdateLength();
                }
            },
            slot.Field);
        ++i;
    }
}

// Keeps the listing order, so comparing two results checks order and count as well as the names
// themselves.
std::vector<std::string> Names(TFxNode& node) {
    std::vector<std::string> names;
    for (const auto& slot : node.Properties()) names.push_back(slot.Info->Name);
    return names;
}

// Checks the factory against the class table: the list of names, the exact class, the reported
// name and the family. The copies made by CreateSame and Clone must have the same exact class too,
// which fails for a derived class that inherits either one from its parent without overriding it.
TEST_F(NodeTest, CreateNodeMakesEveryClassFromItsExactTypeName) {
    std::vector<std::string_view> expectedNames;
    for (const ClassCase& c : kClasses) expectedNames.push_back(c.name);
    EXPECT_EQ(NodeTypeNames(), expectedNames);

    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        auto node = CreateNode(c.name);
        // An ASSERT and not an EXPECT, because the lines after it dereference the node.
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(c.isExactly(*node));
        EXPECT_STREQ(TypeNameOf(*node), c.name);
        EXPECT_EQ(node->Family(), c.family);
        // The family is also what the object is.
        EXPECT_EQ(dynamic_cast<TAppearance*>(node.get()) != nullptr, c.family == TNodeFamily::Appearance);
        EXPECT_EQ(dynamic_cast<TEmitter*>(node.get()) != nullptr, c.family == TNodeFamily::Emitter);
        EXPECT_EQ(dynamic_cast<TField*>(node.get()) != nullptr, c.family == TNodeFamily::Field);
        EXPECT_TRUE(c.isExactly(*node->CreateSame()));
        EXPECT_TRUE(c.isExactly(*node->Clone()));

        // Each name in the table has capitals, so the lower-case form always differs and must be
        // refused: the lookup is case-sensitive. The cast to unsigned char is needed because
        // tolower is undefined for negative values other than EOF.
        std::string lower = c.name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(CreateNode(lower), nullptr);
    }
    // Near misses must give null and not a default node: no trimming of a trailing blank, and the
    // C++ class name with its leading T is not a type name.
    EXPECT_EQ(CreateNode(""), nullptr);
    EXPECT_EQ(CreateNode("FxNode "), nullptr);
    EXPECT_EQ(CreateNode("TFxNode"), nullptr);
}

// Guards the hand-made slot lists against copy and paste slips: an id listed twice, two properties
// bound to one field, or a field whose C++ type does not fit the type code in its property info.
TEST_F(NodeTest, PropertySlotsAreDistinctFieldsOfTheDeclaredType) {
    // Variant alternative index for each value type code.
    const std::pair<TValueType, std::size_t> typeIndex[] = {
        {TValueType::Boolean, 0},        {TValueType::Integer, 1},        {TValueType::Single, 2},
        {TValueType::String, 3},         {TValueType::IntegerPair, 4},    {TValueType::Transform, 5},
        {TValueType::FloatAnimation, 6}, {TValueType::ColorAnimation, 7}, {TValueType::CurveAnimation, 8},
    };
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        auto node = CreateNode(c.name);
        const TPropertyList slots = node->Properties();
        EXPECT_EQ(slots.size(), c.propertyCount);
        std::set<std::uint32_t> ids;
        std::set<std::size_t> fields;
        for (const TPropertySlot& slot : slots) {
            SCOPED_TRACE(slot.Info->Name);
            EXPECT_TRUE(ids.insert(slot.Info->Id).second) << "id listed twice";
            // The visitor must return one type for all alternatives, so each typed field pointer
            // is turned into an integer. Equal numbers then mean that two slots point at the same
            // storage.
            const std::size_t address =
                std::visit([](auto* f) { return reinterpret_cast<std::size_t>(f); }, slot.Field);
            EXPECT_TRUE(fields.insert(address).second) << "field shared by two properties";
            for (auto [type, index] : typeIndex)
                if (type == slot.Info->Type) {
                    // The index is the position of the pointer type in the slot's variant.
                    // Reordering that variant breaks this table although reading and writing may
                    // still work, so both must be changed together.
                    EXPECT_EQ(slot.Field.index(), index);
                }
            // Every property a class takes is known by id, for messages about misplaced properties.
            EXPECT_EQ(FindPropertyInfo(slot.Info->Id), slot.Info);
        }
    }
}

// ---- Every record's properties, in write order, with id, type code and default ----

using Default = std::variant<bool, std::int32_t, float, std::string, TIntegerPair, TTransformAnimation,
                             TFloatAnimation, TColorAnimation, TCurveAnimation>;
// Ids and type codes are given as plain numbers and not through the prop constants, so a constant
// changed by accident in the library fails here instead of changing both sides of the comparison.
// Existing node libraries are found by these numbers.
struct PropertyRow {
    const char* name;
    std::uint32_t id;
    std::uint16_t type;
    // Must hold the same alternative as the field it is compared with. For Node_Lifespan a plain 0
    // would be stored as an integer, the lookup for a float would give null, and the row would
    // fail although the number is right; hence 0.0f.
    Default value;
};
using Record = std::vector<PropertyRow>;

// Turns the plain numbers in the tables into the right variant alternative. F(1) converts the
// integer to a float and returns a TFloatAnimation, while a bare 1 would be stored as an integer.
TFloatAnimation F(float v) {
    return TFloatAnimation(v);
}
// The counterpart of F for rows with type code 0x202. Using the wrong one of the two fails the
// default check, since the variant then holds another type than the field.
TCurveAnimation C(float v) {
    return TCurveAnimation(v);
}
// Must stay above the records. Objects at namespace scope in one source file are initialised in
// the order of their definitions, and the rows copy this string while they are being built.
const std::string kEmpty;

// These rows come first for each class, so they are added by the test itself and are not repeated
// in the class table. In this and the other records the row order is the write order and is
// checked by index.
const Record kBasicRecord = {{"Node_Name", 0xEFA8CE01, 0x103, kEmpty},
                             {"Node_Lifespan", 0xF27FDE7D, 3, 0.0f},
                             {"Node_Transform", 0xE13A59A1, 0x105, TTransformAnimation()}};
const Record kLodRecord = {{"Appearance_LODCurve", 0x0C53B008, 0x200, F(1)}};
// BasicApp_QuadTexture is the one boolean in these tables that defaults to true, so it is the row
// that needs the boolean bit set in a freshly written node. The two texture frame properties
// differ in type: TexFrame is a float animation (0x200), CommonTexFrame a curve (0x202).
const Record kBasicAppRecord = {{"BasicApp_TriTexture", 0xF863872E, 1, false},
                                {"BasicApp_QuadTexture", 0xF87B5FD5, 1, true},
                                {"BasicApp_MotionBlur", 0xE91467F1, 1, false},
                                {"BasicApp_Color", 0x048767E8, 0x201, TColorAnimation(1, 1, 1)},
                                {"BasicApp_Alpha", 0x04FC9016, 0x200, F(1)},
                                {"BasicApp_Size", 0xF7C2EBA9, 0x200, F(1)},
                                {"BasicApp_HToVAspect", 0xE0E97650, 0x200, F(1)},
                                {"BasicApp_Rotate", 0x05DB630E, 0x200, F(0)},
                                {"BasicApp_TexName", 0x1BA23359, 0x103, kEmpty},
                                {"BasicApp_BlendInfo", 0x1506EB6C, 0x104, TIntegerPair{5, 2}},
                                {"BasicApp_UseCommonTexFrame", 0xE2F60EEB, 1, false},
                                {"BasicApp_TexFrame", 0x015A6F47, 0x200, F(0)},
                                {"BasicApp_CommonTexFrame", 0xF52B8DD5, 0x202, C(0)},
                                {"BasicApp_FlipTexU", 0xF3D52EE4, 1, false},
                                {"BasicApp_FlipTexV", 0xE8DC7F5E, 1, false}};
const Record kMeshRecord = {{"MeshApp_MeshId", 0x0B7EE41C, 2, std::int32_t{0}},
                            {"MeshApp_MeshName", 0x18DADCA8, 0x103, kEmpty},
                            {"MeshApp_UseParticleTransform", 0x001FC112, 1, false},
                            {"MeshApp_ParticleTransform", 0xF0004D58, 0x105, TTransformAnimation()}};
const Record kParticleRecord = {{"ParticleApp_LifeName", 0x0EC7A290, 0x103, kEmpty},
                                {"ParticleApp_DeathName", 0x03B76E6C, 0x103, kEmpty},
                                {"ParticleApp_UseDynamicRotation", 0xE34C3C55, 1, false},
                                {"ParticleApp_SmoothRotation", 0x049A6DBE, 1, false}};
const Record kRectRecord = {{"RectApp_CenterOnPos", 0xFB7958C1, 1, false},
                            {"RectApp_ViewingAngleFade", 0xF9FEBF0D, 1, false},
                            {"RectApp_Scale", 0xFBA203B8, 0x200, F(1)},
                            {"RectApp_Length", 0xE48DDAE2, 0x200, F(1)},
                            {"RectApp_Width", 0x1266735F, 0x200, F(1)}};
const Record kOrientedRecord = {{"OrientedApp_Width", 0xFA03992F, 0x200, F(1)},
                                {"OrientedApp_Height", 0xF267B8E1, 0x200, F(1)}};
const Record kBeamRecord = {{"BeamApp_DisablePlaceHolder", 0x08508C35, 1, false},
                            {"BeamApp_DupeFirstParticle", 0xE8B8CDE7, 1, false},
                            {"BeamApp_LineAppearance", 0x1C65B7B9, 1, false}};
// InitialParticles is a plain integer and the LOD curve a float animation; the other six are
// curves. The defaults also appear in the cone emitter test, so a deliberate change has to be made
// in both places.
const Record kBasicEmitterRecord = {{"Emitter_LODCurve", 0xFE077E05, 0x200, F(1)},
                                    {"Emitter_InitialParticles", 0x0F9A9D52, 2, std::int32_t{0}},
                                    {"Emitter_Frequency", 0x023C350C, 0x202, C(100)},
                                    {"Emitter_MaxParticles", 0xF5042852, 0x202, C(10000)},
                                    {"Emitter_EmitCount", 0xE7221F95, 0x202, C(0)},
                                    {"Emitter_InitLifeSpan", 0x0A635880, 0x202, C(2)},
                                    {"Emitter_Pressure", 0x0AB180C5, 0x202, C(10)},
                                    {"Emitter_VelocityApproach", 0x0681233E, 0x202, C(0)}};
const Record kConeRecord = {{"ConeEmitter_MinRadius", 0x1C73D16B, 0x202, C(0)},
                            {"ConeEmitter_MaxRadius", 0xF636F07F, 0x202, C(1)},
                            {"ConeEmitter_MinSpread", 0x100E7F55, 0x202, C(0)},
                            {"ConeEmitter_MaxSpread", 0xFA4B5E41, 0x202, C(0)}};
const Record kCubeRecord = {{"CubeEmitter_Width", 0xFD22A11C, 0x202, C(5)},
                            {"CubeEmitter_Height", 0xEFB0F8CF, 0x202, C(5)},
                            {"CubeEmitter_Depth", 0x14B74EB2, 0x202, C(5)},
                            {"CubeEmitter_MinSpread", 0xE282006B, 0x202, C(0)},
                            {"CubeEmitter_MaxSpread", 0x08C7217F, 0x202, C(0)}};
// Shared by two classes: FxSphereEmitter writes it after the basic emitter record, FLDustField
// directly after the basic one. A change here therefore affects both.
const Record kSphereRecord = {{"SphereEmitter_MinRadius", 0xF231FF60, 0x202, C(0)},
                              {"SphereEmitter_MaxRadius", 0x1874DE74, 0x202, C(1)}};
const Record kAirRecord = {{"AirField_Magnitude", 0xE5E3524C, 0x202, C(1)},
                           {"AirField_Approach", 0x10423CEB, 0x202, C(1)}};
const Record kCollideRecord = {{"CollideField_Reflectivity", 0xF2468210, 0x202, C(0.7f)},
                               {"CollideField_Width", 0x138BDB51, 0x202, C(10)},
                               {"CollideField_Height", 0x11336C98, 0x202, C(10)}};
const Record kGravityRecord = {{"GravityField_Gravity", 0xE02B8BD4, 0x202, C(9.8f)}};
// Attenuation is a float animation while its three neighbours are curves, so the type codes are
// not uniform within this record.
const Record kRadialRecord = {{"RadialField_Radius", 0xFF28F620, 0x202, C(50)},
                              {"RadialField_Attenuation", 0x1A433168, 0x200, F(1)},
                              {"RadialField_Magnitude", 0x0064B3B9, 0x202, C(10)},
                              {"RadialField_Approach", 0xF3CF5EA5, 0x202, C(0.3f)}};
const Record kTurbulenceRecord = {{"TurbulenceField_Magnitude", 0x1CEAC6D1, 0x202, C(10)},
                                  {"TurbulenceField_Approach", 0x1B970B9A, 0x202, C(1)}};

// The records each class writes after the basic one, from the root of the class family down.
const std::pair<const char*, std::vector<const Record*>> kClassRecords[] = {
    {"FxNode", {}},
    {"FxBasicAppearance", {&kLodRecord, &kBasicAppRecord}},
    {"FxRectAppearance", {&kLodRecord, &kBasicAppRecord, &kRectRecord}},
    {"FxPerpAppearance", {&kLodRecord, &kBasicAppRecord, &kRectRecord}},
    {"FLBeamAppearance", {&kLodRecord, &kBasicAppRecord, &kRectRecord, &kBeamRecord}},
    {"FxOrientedAppearance", {&kLodRecord, &kBasicAppRecord, &kOrientedRecord}},
    {"FxMeshAppearance", {&kMeshRecord}},
    {"FxParticleAppearance", {&kParticleRecord}},
    {"FLDustAppearance", {&kBasicAppRecord}},
    {"FxConeEmitter", {&kBasicEmitterRecord, &kConeRecord}},
    {"FxCubeEmitter", {&kBasicEmitterRecord, &kCubeRecord}},
    {"FxSphereEmitter", {&kBasicEmitterRecord, &kSphereRecord}},
    {"FLDustField", {&kSphereRecord}},
    {"FLBeamField", {}},
    {"FxAirField", {&kAirRecord}},
    {"FxCollideField", {&kCollideRecord}},
    {"FxGravityField", {&kGravityRecord}},
    {"FxRadialField", {&kRadialRecord}},
    {"FxTurbulenceField", {&kTurbulenceRecord}},
};

// Builds the expected rows of each class from the tables, then compares them by position with two
// things: the slots the node lists and the properties it writes. Both must agree with the table in
// number and order, so a property that is listed but not written, or the reverse, fails.
TEST_F(NodeTest, EveryClassListsAndWritesItsRecordsInOrderWithTheirDefaults) {
    ASSERT_EQ(std::size(kClassRecords), NodeTypeNames().size());
    for (const auto& [type, records] : kClassRecords) {
        SCOPED_TRACE(type);
        // Holds pointers into the constant records, which outlive the test, so no row is copied.
        std::vector<const PropertyRow*> rows;
        for (const auto& row : kBasicRecord) rows.push_back(&row);
        for (const Record* record : records)
            for (const auto& row : *record) rows.push_back(&row);

        auto node = CreateNode(type);
        ASSERT_NE(node, nullptr);
        const TPropertyList slots = node->Properties();
        const std::vector<StoredProperty> written = Parse(Written(*node));
        // Both sizes are asserted before the loop, because the same index is then used on all
        // three lists.
        ASSERT_EQ(slots.size(), rows.size());
        ASSERT_EQ(written.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const PropertyRow& row = *rows[i];
            SCOPED_TRACE(row.name);
            EXPECT_STREQ(slots[i].Info->Name, row.name);
            EXPECT_EQ(slots[i].Info->Id, row.id);
            EXPECT_EQ(static_cast<std::uint16_t>(slots[i].Info->Type), row.type);
            const bool isDefault = std::visit(
                [&](auto* field) {
                    using T = std::remove_pointer_t<decltype(field)>;
                    // Null when the row's variant holds another type than the field. The check for
                    // null comes first, so a wrong type in the table counts as a wrong default and
                    // is not dereferenced.
                    const T* expected = std::get_if<T>(&row.value);
                    return expected != nullptr && *field == *expected;
                },
                slots[i].Field);
            EXPECT_TRUE(isDefault);
            // Written under its own id and type code; a boolean's value rides in the type field.
            EXPECT_EQ(written[i].id, row.id);
            // Compares the code without the boolean bit. For QuadTexture the stored type is 0x8001
            // and the row has 1; the bit itself is compared separately, and just for booleans.
            EXPECT_EQ(written[i].type & ~kBooleanBit, row.type);
            if (const bool* b = std::get_if<bool>(&row.value)) {
                EXPECT_EQ((written[i].type & kBooleanBit) != 0, *b);
            }
        }
    }
}

TEST_F(NodeTest, NewBasicAppearanceHasTheDocumentedDefaults) {
    const TFxBasicAppearance a;
    EXPECT_EQ(a.Basic.Name, "");
    EXPECT_EQ(a.Basic.Lifespan, 0.0f);
    EXPECT_FALSE(a.Basic.Transform.Enabled);
    EXPECT_EQ(a.Basic.Transform, TTransformAnimation());
    // The transform is disabled here, and evaluating it between its ends still has to give the
    // identity matrix, so a new node leaves its surroundings where they are.
    EXPECT_EQ(a.Basic.Transform.GetMatrix(0.5f), Identity4());
    EXPECT_EQ(a.Lod.LODCurve, TFloatAnimation(1));
    const TBasicAppearanceProperties& b = a.BasicApp;
    EXPECT_EQ(b.Alpha, TFloatAnimation(1));
    // The extra parentheses are needed: the preprocessor would otherwise take the comma inside the
    // braces as a separator between macro arguments.
    EXPECT_EQ(b.BlendInfo, (TIntegerPair{5, 2}));
    EXPECT_EQ(b.Color, TColorAnimation(1, 1, 1));
    EXPECT_EQ(b.CommonTexFrame, TCurveAnimation(0));
    EXPECT_EQ(b.HToVAspect, TFloatAnimation(1));
    EXPECT_TRUE(b.QuadTexture);
    EXPECT_EQ(b.Rotate, TFloatAnimation(0));
    EXPECT_EQ(b.Size, TFloatAnimation(1));
    EXPECT_EQ(b.TexFrame, TFloatAnimation(0));
    EXPECT_EQ(b.TexName, "");
    EXPECT_FALSE(b.FlipTexU);
    EXPECT_FALSE(b.FlipTexV);
    EXPECT_FALSE(b.MotionBlur);
    EXPECT_FALSE(b.TriTexture);
    EXPECT_FALSE(b.UseCommonTexFrame);
    // The values evaluate as documented, not only compare equal to an Init.
    EXPECT_EQ(b.Alpha.GetValue(0.3f), 1.0f);
    EXPECT_EQ(b.Color.GetValue(0.3f), (TColor3{1, 1, 1}));
    EXPECT_EQ(b.Rotate.GetValue(0.3f), 0.0f);
    EXPECT_EQ(b.Alpha.Interpolation, TInterpolation::EaseInOut);
    EXPECT_TRUE(a.UnknownProperties.empty());
}

TEST_F(NodeTest, NewConeEmitterHasTheDocumentedDefaults) {
    const TFxConeEmitter e;
    const TBasicEmitterProperties& b = e.Emitter;
    // Each curve is checked twice: against a freshly built constant, which covers its whole
    // content, and by evaluating it at 0.7, which shows that the constant holds away from time 0.
    const std::pair<const TCurveAnimation*, float> curves[] = {
        {&b.EmitCount, 0},      {&b.Frequency, 100},      {&b.InitLifeSpan, 2},   {&b.MaxParticles, 10000},
        {&b.Pressure, 10},      {&b.VelocityApproach, 0}, {&e.Cone.MaxRadius, 1}, {&e.Cone.MaxSpread, 0},
        {&e.Cone.MinRadius, 0}, {&e.Cone.MinSpread, 0},
    };
    for (auto [curve, value] : curves) {
        EXPECT_EQ(*curve, TCurveAnimation(value));
        EXPECT_EQ(curve->GetValue(0.7f), value);
    }
    EXPECT_EQ(b.InitialParticles, 0);
    EXPECT_EQ(b.LODCurve, TFloatAnimation(1));
    EXPECT_EQ(e.Basic.Lifespan, 0.0f);
}

// Spells out all 27 names instead of building them from the record tables, so an error in those
// tables cannot hide one in the node class. The longest chain of records is used, since it has the
// most places where the order could go wrong.
TEST_F(NodeTest, BeamAppearanceListsAndWritesItsRecordsFromTheRootDown) {
    const std::vector<std::string> expected = {"Node_Name",
                                               "Node_Lifespan",
                                               "Node_Transform",
                                               "Appearance_LODCurve",
                                               "BasicApp_TriTexture",
                                               "BasicApp_QuadTexture",
                                               "BasicApp_MotionBlur",
                                               "BasicApp_Color",
                                               "BasicApp_Alpha",
                                               "BasicApp_Size",
                                               "BasicApp_HToVAspect",
                                               "BasicApp_Rotate",
                                               "BasicApp_TexName",
                                               "BasicApp_BlendInfo",
                                               "BasicApp_UseCommonTexFrame",
                                               "BasicApp_TexFrame",
                                               "BasicApp_CommonTexFrame",
                                               "BasicApp_FlipTexU",
                                               "BasicApp_FlipTexV",
                                               "RectApp_CenterOnPos",
                                               "RectApp_ViewingAngleFade",
                                               "RectApp_Scale",
                                               "RectApp_Length",
                                               "RectApp_Width",
                                               "BeamApp_DisablePlaceHolder",
                                               "BeamApp_DupeFirstParticle",
                                               "BeamApp_LineAppearance"};
    TFLBeamAppearance beam;
    EXPECT_EQ(Names(beam), expected);

    std::vector<std::string> written;
    for (const StoredProperty& p : Parse(Written(beam))) {
        const TPropertyInfo* info = FindPropertyInfo(p.id);
        // Stops the test on an id the library does not know, as the next line uses the info. The
        // failed id is printed in hexadecimal, the form used in the tables.
        ASSERT_NE(info, nullptr) << std::hex << p.id;
        EXPECT_EQ(p.type & ~kBooleanBit, static_cast<std::uint16_t>(info->Type)) << info->Name;
        written.push_back(info->Name);
    }
    EXPECT_EQ(written, expected);
}

TEST_F(NodeTest, PerpAppearanceCarriesExactlyTheRectangularProperties) {
    TFxPerpAppearance perp;
    TFxRectangularAppearance rect;
    EXPECT_EQ(Names(perp), Names(rect));
    EXPECT_EQ(Written(perp), Written(rect));
    EXPECT_STREQ(TypeNameOf(perp), "FxPerpAppearance");
    // The name must follow the object and not the type of the reference. If it did not, a
    // perpendicular appearance saved through a rectangular reference would come back as the wrong
    // class.
    const TFxRectangularAppearance& asRect = perp;
    EXPECT_STREQ(TypeNameOf(asRect), "FxPerpAppearance");
}

TEST_F(NodeTest, EveryClassReadsBackWhatItWrites) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        auto source = CreateNode(c.name);
        const auto defaults = Written(*source);
        Fill(*source, 1);
        const auto bytes = Written(*source);
        // Makes sure Fill changed something. If it had not, the copy would match from its defaults
        // alone and the round trip would prove nothing.
        ASSERT_NE(bytes, defaults);

        auto copy = CreateNode(c.name);
        TLoadIssues issues;
        ReadAll(*copy, bytes, &issues);
        // The streamed text is evaluated only when the check fails, that is when the list has an
        // entry, so front is not called on an empty list.
        EXPECT_TRUE(issues.empty()) << issues.front().Message;
        EXPECT_TRUE(copy->UnknownProperties.empty());
        EXPECT_EQ(Written(*copy), bytes);
    }
}

// A round trip alone would not notice width and height swapped in both reading and writing,
// because the two mistakes cancel out. So the stored bytes are checked by id first, with 2 for the
// width and 3 for the height, and the reading afterwards.
TEST_F(NodeTest, OrientedWidthAndHeightKeepTheirOwnIds) {
    TFxOrientedAppearance source;
    source.Oriented.Width.Init(2);
    source.Oriented.Height.Init(3);
    const auto bytes = Written(source);
    std::map<std::uint32_t, float> stored;
    for (const StoredProperty& p : Parse(bytes)) {
        ByteReader value(p.value);
        if (p.id == prop::OrientedApp_Width.Id || p.id == prop::OrientedApp_Height.Id)
            stored[p.id] = ReadValue<TFloatAnimation>(value).GetValue(0);
    }
    EXPECT_EQ(stored, (std::map<std::uint32_t, float>{{prop::OrientedApp_Width.Id, 2.0f},
                                                      {prop::OrientedApp_Height.Id, 3.0f}}));
    TFxOrientedAppearance copy;
    ReadAll(copy, bytes, nullptr);
    EXPECT_EQ(copy.Oriented.Width.GetValue(0), 2.0f);
    EXPECT_EQ(copy.Oriented.Height.GetValue(0), 3.0f);
}

TEST_F(NodeTest, CloneAndAssignCopyDeeply) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        auto source = CreateNode(c.name);
        Fill(*source, 1);
        // Adds a property the class does not know, so the copy is also tested for the list of kept
        // properties. Its four bytes match type code 3, a single.
        source->UnknownProperties.push_back({0x0003, 0x01234567, {1, 2, 3, 4}});
        const auto before = Written(*source);

        auto clone = source->Clone();
        auto assigned = CreateNode(c.name);
        ASSERT_TRUE(assigned->Assign(*source));
        // The clone is changed before the assigned node is compared, so this order also shows that
        // the two copies share nothing with each other, not just that they share nothing with the
        // source.
        for (TFxNode* copy : {clone.get(), assigned.get()}) {
            EXPECT_EQ(Written(*copy), before);
            Fill(*copy, 2);
            copy->UnknownProperties[0].Bytes[0] = 9;
            // Confirms that the changes reached the written bytes. Without it, the final check
            // that the source is untouched could pass because nothing had been changed at all.
            EXPECT_NE(Written(*copy), before);
        }
        EXPECT_EQ(Written(*source), before);
    }
}

// Assign needs exactly the same class. The pairs include a derived class into its base, a base
// into its derived class, and classes that share records, such as the dust field and the sphere
// emitter.
TEST_F(NodeTest, AssignRefusesANodeOfAnotherClass) {
    struct Case {
        const char* target;
        const char* source;
    };
    const Case cases[] = {
        {"FxPerpAppearance", "FxRectAppearance"},
        {"FxRectAppearance", "FxPerpAppearance"},
        {"FxNode", "FxConeEmitter"},
        {"FxConeEmitter", "FxCubeEmitter"},
        {"FLDustField", "FxSphereEmitter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " into " << c.target);
        auto target = CreateNode(c.target);
        auto source = CreateNode(c.source);
        // Gives the source values unlike the target's defaults. A copy that took over just the
        // shared basic properties before refusing would then show in the target's bytes.
        Fill(*source, 3);
        const auto before = Written(*target);
        EXPECT_FALSE(target->Assign(*source));
        EXPECT_EQ(Written(*target), before);
    }
}

// ---- Reading single properties ----

// Builds a run of properties; each Head returns the position where that property's head starts.
struct PropertyBytes {
    ByteWriter w;
    // Writes the head alone: two bytes of type and four of id. The caller writes the value next,
    // or nothing for a boolean, and can find that value at the returned position plus 6.
    std::size_t Head(std::uint16_t type, std::uint32_t id) {
        const std::size_t at = w.Size();
        w.U16(type);
        w.U32(id);
        return at;
    }
    // A trailing property that tells whether reading went on at the right place.
    void NameMarker() {
        Head(0x103, prop::Node_Name.Id);
        WriteString(w, "after");
    }
    // Takes a half-open range, so passing the position of one head and that of the next gives
    // exactly one property.
    std::vector<std::uint8_t> Bytes(std::size_t from, std::size_t to) const {
        return {w.Data().begin() + static_cast<std::ptrdiff_t>(from),
                w.Data().begin() + static_cast<std::ptrdiff_t>(to)};
    }
};

TEST_F(NodeTest, DustFieldSkipsAnEmitterFrequencyButKeepsIt) {
    PropertyBytes b;
    b.Head(0x202, prop::SphereEmitter_MaxRadius.Id);
    WriteCurveAnimation(b.w, TCurveAnimation(7));
    const std::size_t head = b.Head(0x202, prop::Emitter_Frequency.Id);
    TCurveAnimation frequency(55);
    frequency.Keys[0].Loop = TLoop::Reset;
    frequency.Keys[0].Points = {{0, {1, 0, 0}}, {2, {3, 0, 0}}};
    WriteCurveAnimation(b.w, frequency);
    // Measured before the marker is added, so the range from head to end covers the frequency
    // property and nothing after it.
    const std::size_t end = b.w.Size();
    b.NameMarker();

    TFLDustField dust;
    const TFxNode* asNode = &dust; // an emitter without the basic emitter record
    EXPECT_EQ(dynamic_cast<const TBasicEmitter*>(asNode), nullptr);
    TLoadIssues issues;
    ReadAll(dust, b.w.Data(), &issues);
    EXPECT_EQ(dust.Sphere.MaxRadius, TCurveAnimation(7));
    EXPECT_EQ(dust.Basic.Name, "after");
    ASSERT_EQ(dust.UnknownProperties.size(), 1u);
    EXPECT_EQ(dust.UnknownProperties[0].TypeField, 0x202);
    EXPECT_EQ(dust.UnknownProperties[0].Id, prop::Emitter_Frequency.Id);
    // The kept bytes are the value alone; head + 6 leaves out the type and id, which are stored in
    // their own members. The curve has two points and a loop mode, so a shortened or rebuilt value
    // would differ.
    EXPECT_EQ(dust.UnknownProperties[0].Bytes, b.Bytes(head + 6, end));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].Message,
              "Property Emitter_Frequency on position " + std::to_string(head) + " in wrong node type!");
    // The frequency is the second property, so its head lies past 0 and a position that was never
    // filled in would be noticed.
    EXPECT_EQ(issues[0].Position, head);

    // Saved again after the class's own properties, unchanged.
    const auto written = Written(dust);
    const auto kept = b.Bytes(head, end);
    // Keeps the subtraction from end in the next check inside the written bytes. The comparison
    // covers the head as well as the value, so a kept property has to come out with its own id and
    // type.
    ASSERT_GE(written.size(), kept.size());
    EXPECT_TRUE(
        std::equal(kept.begin(), kept.end(), written.end() - static_cast<std::ptrdiff_t>(kept.size())));
}

// Reads the same bytes into two classes. FLDustAppearance has the basic appearance record but no
// LOD record, so the curve is kept as a misplaced property; FxPerpAppearance inherits the record
// and takes the value 0.25.
TEST_F(NodeTest, AppearanceLodCurveIsTakenOnlyByClassesWithTheLodRecord) {
    PropertyBytes b;
    const std::size_t head = b.Head(0x200, prop::Appearance_LODCurve.Id);
    WriteFloatAnimation(b.w, TFloatAnimation(0.25f));
    b.NameMarker();

    TFLDustAppearance dust;
    TLoadIssues dustIssues;
    ReadAll(dust, b.w.Data(), &dustIssues);
    EXPECT_EQ(dust.Basic.Name, "after");
    ASSERT_EQ(dust.UnknownProperties.size(), 1u);
    EXPECT_EQ(dust.UnknownProperties[0].Id, prop::Appearance_LODCurve.Id);
    ASSERT_EQ(dustIssues.size(), 1u);
    EXPECT_EQ(dustIssues[0].Message,
              "Property Appearance_LODCurve on position " + std::to_string(head) + " in wrong node type!");

    TFxPerpAppearance perp;
    TLoadIssues perpIssues;
    ReadAll(perp, b.w.Data(), &perpIssues);
    EXPECT_EQ(perp.Basic.Name, "after");
    EXPECT_EQ(perp.Lod.LODCurve.GetValue(0), 0.25f);
    EXPECT_TRUE(perp.UnknownProperties.empty());
    EXPECT_TRUE(perpIssues.empty());
}

// Both fields default to false and are stored here as true, so a field that is set shows that the
// older id was mapped to it.
TEST_F(NodeTest, BeamAcceptsOlderIdsAndWritesTheCurrentOnes) {
    struct Case {
        std::uint32_t readId;
        std::uint32_t writtenId;
        bool TBeamAppearanceProperties::*field;
    };
    const Case cases[] = {
        {0x03503B61, 0xE8B8CDE7, &TBeamAppearanceProperties::DupeFirstParticle},
        {0x0ABE0402, 0x08508C35, &TBeamAppearanceProperties::DisablePlaceHolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.readId);
        PropertyBytes b;
        b.Head(0x8001, c.readId);
        b.NameMarker();
        TFLBeamAppearance beam;
        TLoadIssues issues;
        ReadAll(beam, b.w.Data(), &issues);
        EXPECT_TRUE(beam.Beam.*c.field);
        EXPECT_EQ(beam.Basic.Name, "after");
        EXPECT_TRUE(issues.empty());
        EXPECT_TRUE(beam.UnknownProperties.empty());

        int written = 0;
        for (const StoredProperty& p : Parse(Written(beam))) {
            EXPECT_NE(p.id, c.readId);
            if (p.id == c.writtenId) {
                ++written;
                EXPECT_EQ(p.type, 0x8001);
            }
        }
        // The property must appear once under its current id. Keeping it as unknown in addition
        // would bring the old id back into the file, which the check inside the loop rules out.
        EXPECT_EQ(written, 1);
    }
}

TEST_F(NodeTest, UnknownIdIsSkippedByItsTypeCodeAndReported) {
    PropertyBytes b;
    b.NameMarker();
    // The unknown property sits between two known ones. Type code 3 means four value bytes, so
    // they run from head + 6 to head + 10, and the lifespan of 8 is read correctly only if exactly
    // these are passed over.
    const std::size_t head = b.Head(0x0003, 0x01234567);
    b.w.F32(1.5f);
    b.Head(0x0003, prop::Node_Lifespan.Id);
    b.w.F32(8);

    TFxGravityField field;
    TLoadIssues issues;
    ReadAll(field, b.w.Data(), &issues);
    EXPECT_EQ(field.Basic.Lifespan, 8.0f);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].Message, "Unknown property 0x01234567 on position " + std::to_string(head));
    ASSERT_EQ(field.UnknownProperties.size(), 1u);
    EXPECT_EQ(field.UnknownProperties[0].Bytes, b.Bytes(head + 6, head + 10));

    // Without an issue list the property is still kept.
    TFxGravityField quiet;
    ReadAll(quiet, b.w.Data(), nullptr);
    EXPECT_EQ(quiet.UnknownProperties.size(), 1u);

    // A type code without a known size cannot be passed over.
    std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    ByteReader in(junk);
    // With no length to go by, the reader could not find the next head, so it throws instead of
    // guessing. The issue list is null here, which shows that the exception does not depend on it.
    EXPECT_THROW(field.ReadProperty(in, 0x01234567, 0x0999, 0, nullptr), TUnknownTypeCode);
}

// The type code is checked along with the id. A mismatch is treated like an unknown property: the
// four bytes are passed over by the stored code, kept and reported, and no conversion from the
// integer 77 is tried.
TEST_F(NodeTest, KnownIdWithAnotherTypeCodeLeavesTheFieldUnchanged) {
    PropertyBytes b;
    b.Head(0x0002, prop::BasicApp_Size.Id); // Size is a float animation, not an integer
    b.w.I32(77);
    b.NameMarker();
    TFxBasicAppearance a;
    TLoadIssues issues;
    ReadAll(a, b.w.Data(), &issues);
    EXPECT_EQ(a.BasicApp.Size, TFloatAnimation(1));
    EXPECT_EQ(a.Basic.Name, "after");
    EXPECT_EQ(a.UnknownProperties.size(), 1u);
    EXPECT_EQ(issues.size(), 1u);
}

TEST_F(NodeTest, BooleanValueComesFromTheTypeField) {
    struct Case {
        std::uint16_t type;
        bool expected;
    };
    for (const Case& c : {Case{0x8001, true}, Case{0x0001, false}}) {
        PropertyBytes b;
        // The two heads follow each other with no bytes between them. A reader that expected a
        // value byte for a boolean would lose its place and miss the name marker.
        b.Head(c.type, prop::BasicApp_QuadTexture.Id);
        b.Head(c.type, prop::BasicApp_MotionBlur.Id);
        b.NameMarker();
        TFxBasicAppearance a;
        // Both fields start at the opposite of the expected value, so each case needs a real
        // write. QuadTexture defaults to true and MotionBlur to false, and without this one of
        // them would pass untouched in each case.
        a.BasicApp.QuadTexture = !c.expected;
        a.BasicApp.MotionBlur = !c.expected;
        ReadAll(a, b.w.Data(), nullptr);
        EXPECT_EQ(a.BasicApp.QuadTexture, c.expected);
        EXPECT_EQ(a.BasicApp.MotionBlur, c.expected);
        EXPECT_EQ(a.Basic.Name, "after");
    }
}

TEST_F(NodeTest, LargestSingleLifespanReadsAsInfinity) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float stored;
        float expected;
    };
    // The first value is the largest finite float, which the reader turns into infinity. A stored
    // infinity stays as it is, and ordinary lifespans such as 2.5 must not be altered.
    const Case cases[] = {{3.4028235e38f, inf}, {inf, inf}, {2.5f, 2.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        PropertyBytes b;
        b.Head(0x0003, prop::Node_Lifespan.Id);
        b.w.F32(c.stored);
        TFxNode node;
        ReadAll(node, b.w.Data(), nullptr);
        EXPECT_EQ(node.Basic.Lifespan, c.expected);
    }
    // Infinity is written as the IEEE infinity.
    TFxNode never;
    never.Basic.Lifespan = inf;
    const auto stored = Parse(Written(never));
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored[1].id, prop::Node_Lifespan.Id);
    // Infinity is 0x7F800000, stored low byte first as 00 00 80 7F. The largest finite float would
    // be FF FF 7F 7F, so this also shows that writing does not turn infinity back into that value.
    EXPECT_EQ(stored[1].value, (std::vector<std::uint8_t>{0, 0, 0x80, 0x7F}));
}


TEST_F(NodeTest, AnAnimationCutShortLeavesItsFieldAsItWasAndTheNextReadIsWhole) {
    // Write an appearance's size and transform, then read them back into another node: whole, and
    // cut at every length short of whole.
    TFxBasicAppearance source;
    // Two keys with different interpolation and a varying number of values give many places to
    // cut, including between the keys, where a reader that fills the field as it goes would
    // already have changed it.
    source.BasicApp.Size.Keys = {{0, TInterpolation::Linear, {{0, 1}, {0.5f, 4}, {1, 2}}},
                                 {2, TInterpolation::EaseIn, {{0, 7}}}};
    source.Basic.Transform.Enabled = true;
    source.Basic.Transform.Components[TranslationY].Keys[0].Points = {{0, {1, 0, 0}}, {2, {3, 0, 0}}};
    source.Basic.Transform.Components[TranslationY].Keys[0].UpdateLength();
    for (TPropertySlot slot : source.Properties()) {
        const bool wanted = slot.Info->Id == prop::BasicApp_Size.Id || slot.Info->Id == prop::Node_Transform.Id;
        if (!wanted) continue;
        ByteWriter out;
        WriteProperty(out, slot);
        const std::vector<std::uint8_t> bytes = out.Take();
        // Starts at 6 so the head is whole and just the value is cut. The full length comes last,
        // right after a read that failed one byte short, so anything such a failure left behind
        // would spoil the one read that has to succeed.
        for (std::size_t cut = 6; cut <= bytes.size(); ++cut) {
            TFxBasicAppearance target;
            const TFxBasicAppearance untouched;
            // The slot points into this target, which is new for each cut, so what one failed read
            // does to a field cannot carry over to the next comparison.
            const TPropertySlot into = *target.SlotReading(slot.Info->Id, static_cast<std::uint16_t>(slot.Info->Type));
            ByteReader in(std::span<const std::uint8_t>(bytes.data(), cut));
            in.Skip(6); // the head: type code and id
            bool read = true;
            try {
                // Nothing but StreamError counts as a short read. Another exception leaves the
                // test and fails it.
                ReadIntoField(in, into, static_cast<std::uint16_t>(slot.Info->Type));
            } catch (const StreamError&) {
                read = false;
            }
            SCOPED_TRACE(testing::Message() << slot.Info->Name << " cut at " << cut << " of " << bytes.size());
            EXPECT_EQ(read, cut == bytes.size());
            const bool size = slot.Info->Id == prop::BasicApp_Size.Id;
            // A whole read must give the source's value and a short one the default, with nothing
            // in between. Only the field just read is compared, since the source has both fields
            // changed and the target at most one.
            const TFxBasicAppearance& expected = read ? source : untouched;
            if (size)
                EXPECT_EQ(target.BasicApp.Size, expected.BasicApp.Size);
            else
                EXPECT_EQ(target.Basic.Transform, expected.Basic.Transform);
        }
    }
}

} // namespace
} // namespace sparkloom
