#include "Fixtures.h"
#include "JsonInterchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

// One node of every class, with values JSON has trouble with.
TEffectLibrary EveryClass() {
    TEffectLibrary doc;
    doc.NodeLibraryVersion = 1.0f;
    int n = 0;
    for (auto type : NodeTypeNames()) {
        auto node = CreateNode(type);
        node->Basic.Name = std::string(type) + "#" + std::to_string(n++);
        doc.Nodes.push_back(std::move(node));
    }
    auto& app = dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[1]);
    app.Basic.Lifespan = std::numeric_limits<float>::infinity();
    app.Basic.Name = "caf\xE9 \x01"; // a Latin-1 byte and a control byte
    app.BasicApp.Size.Keys[0].AddValue(0.1f, -0.0f);
    app.BasicApp.Size.Keys[0].AddValue(1e-38f, std::numeric_limits<float>::quiet_NaN());
    app.BasicApp.Color.Keys[0].Values[0].Value = {0.3f, -std::numeric_limits<float>::infinity(), 16777217.0f};
    app.BasicApp.BlendInfo = {-7, 2147483647};
    app.Basic.Transform.Enabled = true;
    app.Basic.Transform.Components[RotationY].Keys[0].Points = {{0, {1, 2, 3}}, {0.5f, {4, 5, 6}}};
    app.Basic.Transform.Components[RotationY].Keys[0].Loop = TLoop::Continue;
    doc.Nodes[0]->UnknownProperties.push_back({0x8204, 0x3B52D6F6, {1, 2, 0xFF, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    doc.CrcMap.clear();

    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx\xFF";
    fx.Header[3] = 0xAB;
    EnsureRootInstance(fx);
    auto* emitter = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[9].get()));
    auto* appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    TNodeListData* field = AddInstance(fx, doc.Nodes[16].get());
    SetParent(fx, FindRootInstance(fx), emitter);
    SetParent(fx, emitter, appearance);
    emitter->Appearance = appearance;
    AddFieldLink(appearance, field);
    return doc;
}

} // namespace

TEST(JsonInterchange, RoundTripIsExact) {
    const TEffectLibrary doc = EveryClass();
    const std::string json = DocumentToJson(doc);
    TEffectLibrary back;
    DocumentFromJson(json, back);
    EXPECT_EQ(DocumentToJson(back), json);
    // The values, not only their text, survive.
    ASSERT_EQ(back.Nodes.size(), doc.Nodes.size());
    auto& app = dynamic_cast<TFxBasicAppearance&>(*back.Nodes[1]);
    EXPECT_EQ(app.Basic.Name, "caf\xE9 \x01");
    EXPECT_TRUE(std::signbit(app.BasicApp.Size.Keys[0].Values[1].Value));
    EXPECT_TRUE(std::isnan(app.BasicApp.Size.Keys[0].Values[2].Value));
    EXPECT_EQ(app.BasicApp.Size.Keys[0].Values[2].Time, 1e-38f);
    EXPECT_EQ(app.BasicApp.Color.Keys[0].Values[0].Value[2], 16777217.0f);
    EXPECT_EQ(app.Basic.Transform, dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[1]).Basic.Transform);
    EXPECT_EQ(back.Nodes[0]->UnknownProperties, doc.Nodes[0]->UnknownProperties);
    EXPECT_EQ(back.Effects[0].Header, doc.Effects[0].Header);
    EXPECT_EQ(back.NodeLibraryVersion, 1.0f);
    // Through the binary format and back, too.
    TEffectLibrary loaded;
    ASSERT_TRUE(LoadALEFromBytes(SaveALEToBytes(back), "x.ale", loaded).Ok);
    EXPECT_EQ(DocumentToJson(loaded), json);
}

TEST(JsonInterchange, SinglesPrintShortest) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.1f, "0.1"}, {1.1f, "1.1"}, {100.0f, "100"}, {-0.0f, "-0.0"}, {3.4028235e38f, "3.4028235e+38"},
                 {std::numeric_limits<float>::infinity(), "\"inf\""}};
    for (const auto& c : cases) EXPECT_EQ(FormatSingle(c.value), c.text);
}

TEST(JsonInterchange, ErrorsSayWhere) {
    const std::string good = DocumentToJson(EveryClass());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        std::string json;
        const char* where;
    } cases[] = {
        {"{", "not valid JSON"},
        {replaced("sparkloom-ale-json", "other"), "format"},
        {replaced("\"BasicApp_Size\"", "\"BasicApp_Sizes\""), "nodes[1].properties.BasicApp_Sizes"},
        {replaced("\"FxConeEmitter\"", "\"FxConeEmitters\""), "nodes[9].type"},
        {replaced("\"node\": \"FxConeEmitter#9\"", "\"node\": \"nobody\""), "effects[0].instances[1].node"},
        {replaced("\"links\": [", "\"links\": [[1, 2], "), "effects[0].links[0]"},
        {replaced("\"BasicApp_FlipTexU\": false", "\"BasicApp_FlipTexU\": 3"), "BasicApp_FlipTexU"},
        {replaced("caf\xC3\xA9", "caf\xE2\x82\xAC"), "U+00FF"},
        {replaced("0102ff", "0102"), "nodes[0].unknown[0].bytes"},
    };
    for (const auto& c : cases) {
        TEffectLibrary doc;
        doc.Effects.emplace_back().Name = "kept";
        try {
            DocumentFromJson(c.json, doc);
            ADD_FAILURE() << "accepted: " << c.where;
        } catch (const TJsonError& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc.Effects.at(0).Name, "kept");
    }
}
