#include "Fixtures.h"
#include "NameHash.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

Bytes Record(const TFxNode& node) {
    ByteWriter out;
    WriteString(out, TypeNameOf(node));
    node.WriteProperties(out);
    out.U16(0);
    return out.Take();
}

void Curve(ByteWriter& w, float value) {
    w.U8(4);
    w.U8(1);
    w.F32(0);
    w.F32(value);
    w.U16(0);
    w.U16(0);
}

// Reads a block holding one FxNode record with the given extra property bytes before its end mark.
struct OneNode {
    TEffectLibrary doc;
    TLoadIssues issues;
    bool ok;
    explicit OneNode(const Bytes& block) { ok = ReadNodeLibrary(doc, block, issues); }
    TFxNode& Node() { return *doc.Nodes.at(0); }
};

} // namespace

TEST(NodeLibraryWriter, OneLetterFxNodeRecord) {
    TFxNode node;
    node.Basic.Name = "a";
    ByteWriter expected;
    expected.U16(7);
    for (char c : std::string("FxNode")) expected.U8(static_cast<std::uint8_t>(c));
    expected.U8(0);
    expected.U8(0); // odd length: one pad byte
    expected.U16(0x0103);
    expected.U32(0xEFA8CE01);
    expected.U16(2);
    expected.U8('a');
    expected.U8(0);
    expected.U16(0x0003);
    expected.U32(0xF27FDE7D);
    expected.F32(0);
    expected.U16(0x0105);
    expected.U32(0xE13A59A1);
    // A transform not in force is written as game files store it: the head with a zero fourth byte.
    for (std::uint8_t b : {0x04, 0x03, 0x05, 0x00}) expected.U8(b);
    expected.U16(0);
    EXPECT_EQ(Record(node), expected.Data());

    // In force: the head ends with 0x80 and the nine curves follow in component order.
    node.Basic.Transform.Enabled = true;
    Bytes bytes = Record(node);
    ByteWriter transform;
    for (std::uint8_t b : {0x04, 0x03, 0x05, 0x80}) transform.U8(b);
    for (int i = 0; i < 9; ++i) Curve(transform, i >= 6 ? 1.0f : 0.0f);
    const std::size_t at = 10 + 10 + 10 + 6; // type name, name, lifespan, transform head
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.end() - 2), transform.Data());
}

TEST(NodeLibraryWriter, CurveKeyWithoutPointsIsWrittenWithLoop0) {
    const struct {
        std::uint16_t loop;
        std::size_t points;
        std::uint16_t written;
    } cases[] = {{0x10, 0, 0}, {0x20, 0, 0}, {0x33, 0, 0}, {0x10, 1, 0x10}, {0x30, 2, 0x30}, {0, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << ", " << c.points << " points");
        TCurveAnimation curve(7);
        curve.Keys[0].Loop = static_cast<TLoop>(c.loop);
        for (std::size_t i = 0; i < c.points; ++i)
            curve.Keys[0].Points.push_back({static_cast<float>(i), {1, 0, 0}});
        curve.Keys[0].UpdateLength();
        ByteWriter out;
        WriteCurveAnimation(out, curve);
        const Bytes& bytes = out.Data();
        ASSERT_GE(bytes.size(), 14u);
        // interpolation, key count, time, value, then the loop word and the point count
        EXPECT_EQ(bytes[10] | (bytes[11] << 8), c.written);
        EXPECT_EQ(bytes[12] | (bytes[13] << 8), c.points);
    }
}

TEST(NodeLibraryReader, ValueEncodings) {
    // Boolean value bit, empty string taking only its length, a transform not in force followed
    // directly by the next property, a curve with a repeated point time, a pointless looping key
    // and the largest single as lifespan.
    NodeBlockBuilder b(1);
    b.Type("FxBasicAppearance");
    b.Head(0x8001, prop::BasicApp_MotionBlur.Id).Head(0x0001, prop::BasicApp_QuadTexture.Id);
    b.out.U16(0x103);
    b.out.U32(prop::BasicApp_TexName.Id);
    b.out.U16(0);
    b.Head(0x105, prop::Node_Transform.Id);
    for (std::uint8_t x : {0x04, 0x03, 0x05, 0x00}) b.out.U8(x);
    b.Single(prop::Node_Lifespan.Id, 3.4028235e38f);
    b.Head(0x202, prop::BasicApp_CommonTexFrame.Id);
    b.out.U8(4);
    b.out.U8(2);
    b.out.F32(0); // key 1: points at 0, 1, 1, 2
    b.out.F32(0);
    b.out.U16(0x10);
    b.out.U16(4);
    for (auto [t, v] : {std::pair{0.f, 0.f}, {1.f, 10.f}, {1.f, 15.f}, {2.f, 20.f}}) {
        b.out.F32(t);
        b.out.F32(v);
        b.out.F32(0);
        b.out.F32(0);
    }
    b.out.F32(1); // key 2: Loop 0x10 without points
    b.out.F32(7);
    b.out.U16(0x10);
    b.out.U16(0);
    b.End();
    OneNode r(b.Take());
    ASSERT_TRUE(r.ok) << (r.issues.empty() ? "" : r.issues[0].Message);
    auto& node = dynamic_cast<TFxBasicAppearance&>(r.Node());
    EXPECT_TRUE(node.BasicApp.MotionBlur);
    EXPECT_FALSE(node.BasicApp.QuadTexture);
    EXPECT_EQ(node.BasicApp.TexName, "");
    EXPECT_FALSE(node.Basic.Transform.Enabled);
    EXPECT_TRUE(std::isinf(node.Basic.Lifespan));
    const auto& keys = node.BasicApp.CommonTexFrame.Keys;
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(keys[0].Points.size(), 3u);
    EXPECT_EQ(keys[0].Points[1].Value[0], 15.0f); // the later of the two points at time 1
    EXPECT_EQ(keys[0].Length, 2.0f);
    EXPECT_EQ(keys[0].Loop, TLoop::Reset);
    EXPECT_EQ(keys[1].Loop, TLoop::None);
    EXPECT_TRUE(r.issues.empty());
}

TEST(NodeLibraryReader, RecordEndsAtZeroTypeOrZeroId) {
    NodeBlockBuilder b(2);
    b.Type("FxNode").String(prop::Node_Name.Id, "first").Head(0x103, 0); // id 0 ends the record
    b.Type("FxNode").String(prop::Node_Name.Id, "second").End();
    OneNode r(b.Take());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.doc.Nodes.size(), 2u);
    EXPECT_EQ(r.doc.Nodes[1]->Name(), "second");
    EXPECT_EQ(r.doc.CrcMap[1], (TCrcMapData{NameHash("second"), "second"}));
}

TEST(NodeLibraryReader, PropertiesTheClassDoesNotTakeAreKeptAndWrittenBack) {
    NodeBlockBuilder b(1);
    b.Type("FLDustField").String(prop::Node_Name.Id, "dust");
    b.Head(0x202, prop::Emitter_Frequency.Id); // belongs to other emitters
    Curve(b.out, 55);
    b.Head(0x0204, 0x3B52D6F6); // the opaque twelve-byte value of real files
    for (int i = 0; i < 12; ++i) b.out.U8(static_cast<std::uint8_t>(i));
    b.Head(0x8001, 0x12345678); // unknown id
    b.End();
    OneNode r(b.Take());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.issues.size(), 3u);
    EXPECT_NE(r.issues[0].Message.find("Property Emitter_Frequency on position"), std::string::npos);
    EXPECT_NE(r.issues[0].Message.find("in wrong node type!"), std::string::npos);
    EXPECT_EQ(r.issues[2].Message,
              "Unknown property 0x12345678 on position " + std::to_string(r.issues[2].Position));
    EXPECT_EQ(r.issues[2].Block, kNodeLibraryName);
    ASSERT_EQ(r.Node().UnknownProperties.size(), 3u);
    EXPECT_EQ(r.Node().UnknownProperties[1].Bytes.size(), 12u);
    EXPECT_EQ(r.Node().UnknownProperties[2].TypeField, 0x8001);

    // Written after the node's own properties and read back identically.
    TEffectLibrary again;
    TLoadIssues issues;
    ASSERT_TRUE(ReadNodeLibrary(again, WriteNodeLibrary(r.doc), issues));
    EXPECT_EQ(again.Nodes[0]->UnknownProperties, r.Node().UnknownProperties);
    EXPECT_EQ(dynamic_cast<TFLDustField&>(*again.Nodes[0]).Sphere,
              dynamic_cast<TFLDustField&>(r.Node()).Sphere);
}

TEST(NodeLibraryReader, UnknownNodeTypeIsLeftOutAndReadingGoesOn) {
    NodeBlockBuilder b(2);
    b.Type("FxMystery").String(prop::Node_Name.Id, "x").Single(0x11111111, 2).End();
    b.Type("FxGravityField").String(prop::Node_Name.Id, "g").End();
    OneNode r(b.Take());
    ASSERT_EQ(r.doc.Nodes.size(), 1u);
    EXPECT_EQ(r.Node().Name(), "g");
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].Message.rfind("Unknown Node Type FxMystery on position 8", 0), 0u);
}

TEST(NodeLibraryReader, UnknownValueTypeStopsTheLibrary) {
    NodeBlockBuilder b(3);
    b.Type("FxNode").String(prop::Node_Name.Id, "kept").End();
    b.Type("FxNode").String(prop::Node_Name.Id, "partial").Head(0x0777, 0x22222222);
    b.out.U32(0); // bytes of unknown length
    b.Type("FxNode").String(prop::Node_Name.Id, "never").End();
    OneNode r(b.Take());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.doc.Nodes.size(), 2u);
    EXPECT_EQ(r.doc.Nodes[1]->Name(), "partial");
    EXPECT_EQ(r.doc.CrcMap.size(), 1u); // a failed node gets no name map entry
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].Severity, TIssueSeverity::Error);
    EXPECT_NE(r.issues[0].Message.find("0x0777"), std::string::npos);
    EXPECT_NE(r.issues[0].Message.find("1 of 3 node records not read"), std::string::npos);
}

TEST(NodeLibraryReader, RecordCutShortKeepsWhatWasRead) {
    NodeBlockBuilder b(2);
    b.Type("FxNode").String(prop::Node_Name.Id, "cut").Head(3, prop::Node_Lifespan.Id);
    b.out.U16(0); // half a single
    OneNode r(b.Take());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.doc.Nodes.size(), 1u);
    EXPECT_EQ(r.Node().Name(), "cut");
    EXPECT_TRUE(r.doc.CrcMap.empty());
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_NE(r.issues[0].Message.find("cut short"), std::string::npos);
    EXPECT_NE(r.issues[0].Message.find("1 of 2 node records not read"), std::string::npos);

    TEffectLibrary doc;
    TLoadIssues issues;
    EXPECT_FALSE(ReadNodeLibrary(doc, Bytes{0xCD, 0xCC}, issues));
    EXPECT_TRUE(doc.Nodes.empty());
}

TEST(NodeLibraryWriter, RefusesValuesTheFormatCannotHold) {
    TEffectLibrary doc;
    auto node = std::make_unique<TFxBasicAppearance>();
    node->Basic.Name = "big";
    for (int i = 0; i < 255; ++i) node->BasicApp.Size.AddKey();
    doc.Nodes.push_back(std::move(node));
    try {
        WriteNodeLibrary(doc);
        FAIL() << "written";
    } catch (const TWriteLimitError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("\"big\""), std::string::npos) << m;
        EXPECT_NE(m.find("BasicApp_Size"), std::string::npos) << m;
        EXPECT_NE(m.find("255"), std::string::npos) << m;
    }
    auto& n = dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[0]);
    n.BasicApp.Size.Init(1);
    n.BasicApp.TexName.assign(65536, 'x');
    EXPECT_THROW(WriteNodeLibrary(doc), TWriteLimitError);
    // The longest string a file can hold fills the 16-bit length without its closing zero; it comes
    // back whole, as does one a byte shorter with its zero.
    for (std::size_t length : {std::size_t{65535}, std::size_t{65534}}) {
        n.BasicApp.TexName.assign(length, 'x');
        TEffectLibrary back;
        TLoadIssues issues;
        ReadNodeLibrary(back, WriteNodeLibrary(doc), issues);
        ASSERT_EQ(back.Nodes.size(), 1u);
        EXPECT_EQ(dynamic_cast<TFxBasicAppearance&>(*back.Nodes[0]).BasicApp.TexName.size(), length);
        EXPECT_TRUE(issues.empty());
    }
}
