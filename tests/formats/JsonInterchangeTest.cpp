#include "JsonInterchange.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <bit>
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
    doc.Nodes[0]->UnknownProperties.push_back(
        {0x8204, 0x3B52D6F6, {1, 2, 0xFF, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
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
    TLoadIssues issues;
    DocumentFromJson(json, back, issues);
    EXPECT_TRUE(issues.empty());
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
    } cases[] = {{0.1f, "0.1"},
                 {1.1f, "1.1"},
                 {100.0f, "100"},
                 {-0.0f, "-0.0"},
                 {3.4028235e38f, "3.4028235e+38"},
                 {std::numeric_limits<float>::infinity(), "\"inf\""},
                 {std::bit_cast<float>(0x7FC00000u), "\"nan\""},
                 {std::bit_cast<float>(0xFFC00000u), "\"-nan\""}};
    for (const auto& c : cases) EXPECT_EQ(FormatSingle(c.value), c.text);
}

// Scaling an infinite value by 0 makes a NaN with the sign bit set; the sign survives both ways.
TEST(JsonInterchange, ANaNKeepsItsSign) {
    constexpr std::uint32_t kNegativeNaN = 0xFFC00000;
    TEffectLibrary doc = EveryClass();
    auto& size = dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[1]).BasicApp.Size.Keys[0];
    size.AddValue(0.5f, std::bit_cast<float>(kNegativeNaN));
    TEffectLibrary loaded;
    ASSERT_TRUE(LoadALEFromBytes(SaveALEToBytes(doc), "x.ale", loaded).Ok);
    const std::string json = DocumentToJson(loaded);
    EXPECT_NE(json.find("[0.5, \"-nan\"]"), std::string::npos);
    TEffectLibrary back;
    TLoadIssues issues;
    DocumentFromJson(json, back, issues);
    EXPECT_TRUE(issues.empty());
    const auto& values = dynamic_cast<TFxBasicAppearance&>(*back.Nodes[1]).BasicApp.Size.Keys[0].Values;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values.back().Value), kNegativeNaN);
    EXPECT_EQ(DocumentToJson(back), json);
    // The blocks of the file, byte for byte (the container around them carries the time of saving).
    EXPECT_EQ(WriteNodeLibrary(back), WriteNodeLibrary(doc));
    EXPECT_EQ(WriteEffectLibrary(back), WriteEffectLibrary(doc));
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
            TLoadIssues issues;
            DocumentFromJson(c.json, doc, issues);
            ADD_FAILURE() << "accepted: " << c.where;
        } catch (const TJsonError& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc.Effects.at(0).Name, "kept");
    }
}

namespace {

// A small document: nodes e (cone emitter), a (basic appearance) and f (gravity field), and one
// effect whose instances and links are given as JSON.
std::string SmallDocument(const std::string& instances, const std::string& links,
                          const std::string& extraNode = "") {
    return R"({"format": "sparkloom-ale-json", "version": 1, "nodes": [)" + extraNode +
           R"({"type": "FxConeEmitter", "properties": {"Node_Name": "e"}},
              {"type": "FxBasicAppearance", "properties": {"Node_Name": "a"}},
              {"type": "FxGravityField", "properties": {"Node_Name": "f"}}],
            "effects": [{"name": "fx", "instances": [)" +
           instances + R"(], "links": [)" + links + "]}]}";
}

std::string Imported(const std::string& json, TLoadIssues& issues) {
    TEffectLibrary doc;
    DocumentFromJson(json, doc, issues);
    return DocumentToJson(doc);
}

} // namespace

// The .ale reader ends a node at a head with id 0 and reads a head with an id the class takes (and
// its type code) into that property; such "unknown" properties would not come back as they went in.
TEST(JsonInterchange, UnknownPropertiesTheReaderWouldMisreadAreRefused) {
    const struct {
        const char* node;
        const char* id;
        const char* type;
        const char* bytes;
        bool accepted;
    } cases[] = {
        {"FxNode", "0x00000000", "0x0003", "0000803f", false},     // id 0: the end of the node
        {"FxNode", "0x00000000", "0x8001", "", false},             // also as a boolean
        {"FxNode", "0xF27FDE7D", "0x0003", "0000803f", false},     // Node_Lifespan itself
        {"FLBeamAppearance", "0x03503B61", "0x8001", "", false},   // an id the beam reads as its own
        {"FxNode", "0x00001234", "0x0000", "", false},             // type 0: the end of the node
        {"FxNode", "0x00001234", "0x8000", "", false},             // the same with the value bit
        {"FxNode", "0xF27FDE7D", "0x0002", "07000000", true},      // Node_Lifespan as an integer
        {"FLDustField", "0x023C350C", "0x0003", "0000803f", true}, // another class's property
        {"FxNode", "0x3B52D6F6", "0x0204", "0102030405060708090a0b0c", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node << " " << c.id << " " << c.type);
        const std::string node = std::string(R"({"type": ")") + c.node +
                                 R"(", "properties": {"Node_Name": "u"}, "unknown": [{"id": ")" + c.id +
                                 R"(", "type": ")" + c.type + R"(", "bytes": ")" + c.bytes + R"("}]},)";
        const std::string json = SmallDocument(R"({"id": 1, "node": null, "parent": null})", "", node);
        TLoadIssues issues;
        if (!c.accepted) {
            try {
                Imported(json, issues);
                ADD_FAILURE() << "accepted";
            } catch (const TJsonError& e) {
                EXPECT_NE(std::string(e.what()).find("nodes[0].unknown[0]"), std::string::npos) << e.what();
            }
            continue;
        }
        const std::string dumped = Imported(json, issues);
        EXPECT_EQ(Imported(dumped, issues), dumped);
        // Through the .ale file the property comes back as the same unknown one, and every node with it.
        TEffectLibrary doc, loaded;
        DocumentFromJson(dumped, doc, issues);
        ASSERT_TRUE(LoadALEFromBytes(SaveALEToBytes(doc), "u.ale", loaded).Ok);
        EXPECT_EQ(DocumentToJson(loaded), dumped);
        EXPECT_TRUE(issues.empty());
    }
}

// Every value of the wrong JSON type is reported by the import in its own words, naming the field.
TEST(JsonInterchange, WrongTypesAnywhereNameTheField) {
    const std::string good = DocumentToJson(EveryClass());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const std::string head = R"({"format": "sparkloom-ale-json", "version": 1, )";
    const struct {
        std::string json;
        const char* where;
    } cases[] = {
        {replaced("\"sparkloom-ale-json\"", "7"), "format"},
        {replaced("\"sparkloom-ale-json\"", "[\"sparkloom-ale-json\"]"), "format"},
        {replaced("\"version\": 1", "\"version\": \"1\""), "version"},
        {replaced("\"version\": 1", "\"version\": 18446744073709551615"), "version"},
        {replaced("\"nodeLibraryVersion\": 1", "\"nodeLibraryVersion\": {}"), "nodeLibraryVersion"},
        {head + R"("nodes": {}, "effects": []})", "nodes"},
        {head + R"("nodes": [3], "effects": []})", "nodes[0]"},
        {head + R"("nodes": [{"type": 3}], "effects": []})", "nodes[0].type"},
        {head + R"("nodes": [{"type": "FxNode", "properties": []}], "effects": []})", "nodes[0].properties"},
        {head + R"("nodes": [{"type": "FxNode", "unknown": {}}], "effects": []})", "nodes[0].unknown"},
        {head + R"("nodes": [{"type": "FxNode", "unknown": ["x"]}], "effects": []})", "nodes[0].unknown[0]"},
        {head + R"("nodes": [{"type": "FxNode", "unknown": [{"id": 5}]}], "effects": []})",
         "nodes[0].unknown[0].id"},
        {replaced("\"Node_Lifespan\": 0", "\"Node_Lifespan\": [0]"), "nodes[0].properties.Node_Lifespan"},
        {replaced("\"Emitter_InitialParticles\": 0", "\"Emitter_InitialParticles\": 18446744073709551615"),
         "nodes[9].properties.Emitter_InitialParticles"},
        {replaced("\"Emitter_InitialParticles\": 0", "\"Emitter_InitialParticles\": 1.5"),
         "nodes[9].properties.Emitter_InitialParticles"},
        {replaced("\"BasicApp_BlendInfo\": [5, 2]", "\"BasicApp_BlendInfo\": [5, \"2\"]"),
         "nodes[2].properties.BasicApp_BlendInfo"},
        {replaced("\"keys\": [", "\"keys\": [7, "),
         "nodes[0].properties.Node_Transform.components[0].keys[0]"},
        {replaced("\"enabled\": false", "\"enabled\": 0"), "nodes[0].properties.Node_Transform.enabled"},
        {replaced("\"loop\": 0", "\"loop\": null"),
         "nodes[0].properties.Node_Transform.components[0].keys[0].loop"},
        {replaced("\"values\": [", "\"values\": [{}, "),
         "nodes[1].properties.Appearance_LODCurve.keys[0].values[0]"},
        {head + R"("nodes": [], "effects": ["fx"]})", "effects[0]"},
        {head + R"("nodes": [], "effects": [{"name": "fx", "instances": [null], "links": []}]})",
         "effects[0].instances[0]"},
        {replaced("\"header\": \"", "\"header\": 1, \"x\": \""), "effects[0].header"},
        {replaced("\"parent\": null", "\"parent\": true"), "effects[0].instances[0].parent"},
        {replaced("\"links\": [", "\"links\": [{}, "), "effects[0].links[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TEffectLibrary doc;
        TLoadIssues issues;
        try {
            DocumentFromJson(c.json, doc, issues);
            ADD_FAILURE() << "accepted";
        } catch (const TJsonError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(std::string(c.where) + ": ", 0), 0u) << what;
            EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not the import's own error: " << e.what();
        }
    }

    // A number no single holds is refused by the parser; the library's own tag stays out of the message.
    TEffectLibrary doc;
    TLoadIssues issues;
    try {
        DocumentFromJson(replaced("\"Node_Lifespan\": 0", "\"Node_Lifespan\": 1e39"), doc, issues);
        ADD_FAILURE() << "accepted 1e39";
    } catch (const TJsonError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("not valid JSON: ", 0), 0u) << e.what();
        EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not the import's own error: " << e.what();
    }
    // Integers beyond the signed range still read as the number they are.
    DocumentFromJson(replaced("\"Node_Lifespan\": 0", "\"Node_Lifespan\": 18446744073709551615"), doc,
                     issues);
    EXPECT_EQ(doc.Nodes.at(0)->Basic.Lifespan, 18446744073709551615.0f);
}

// An .ale effect may hold two instances with one id; the reader keeps both with a warning, and so
// does the import, so that dump and import lose nothing the reader accepted.
TEST(JsonInterchange, ARepeatedInstanceIdIsNumberedAnewWithTheReadersWarning) {
    // The appearance comes first with id 2, the emitter second: a file writes emitters before
    // appearances, so with the id kept the emitter would take the appearance's children on reading.
    const std::string json = SmallDocument(R"({"id": 1, "node": null, "parent": null},
                                              {"id": 2, "node": "a", "parent": 1},
                                              {"id": 2, "node": "e", "parent": 1},
                                              {"id": 3, "node": "f", "parent": 2})",
                                           "[2, 3]");
    TLoadIssues issues;
    TEffectLibrary doc;
    DocumentFromJson(json, doc, issues);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].Severity, TIssueSeverity::Warning);
    EXPECT_EQ(issues[0].Message,
              "effect \"fx\": instance id 2 occurs twice; parents and links name the first, the later one is "
              "numbered 4");
    // Parents and links name the first instance of the id, as in the reader.
    const TEffect& fx = doc.Effects.at(0);
    ASSERT_EQ(fx.InstanceCount(), 4u);
    const TNodeListData* two = FindInstance(fx, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->Node->Name(), "a");
    EXPECT_EQ(FindInstance(fx, 3)->TreeNode->Parent->Data, two);
    EXPECT_EQ(static_cast<const TAppearanceData*>(two)->Fields.front(), FindInstance(fx, 3));
    EXPECT_EQ(FindInstance(fx, 4)->Node->Name(), "e");

    // From here on nothing changes: import, .ale file and reading back keep the dump.
    const std::string dumped = DocumentToJson(doc);
    TLoadIssues again;
    EXPECT_EQ(Imported(dumped, again), dumped);
    EXPECT_TRUE(again.empty());
    TEffectLibrary loaded;
    const TALELoadResult r = LoadALEFromBytes(SaveALEToBytes(doc), "x.ale", loaded);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.Issues.empty());
    EXPECT_EQ(DocumentToJson(loaded), dumped);
}

TEST(JsonInterchange, WhatAFileCannotHoldIsRefusedRatherThanChanged) {
    // Each of these would be written and read back as something else.
    TEffectLibrary doc;
    auto node = std::make_unique<TFxNode>();
    node->Basic.Name = "t";
    node->Basic.Lifespan = 2;
    node->Basic.Transform.Enabled = true;
    node->Basic.Transform.Components[0].Keys[0].Points = {{0, {1, 0, 0}}, {1, {2, 0, 0}}};
    node->Basic.Transform.Components[0].Keys[0].UpdateLength();
    doc.Nodes.push_back(std::move(node));
    const std::string good = DocumentToJson(doc);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const struct {
        std::string json;
        const char* where;
    } cases[] = {
        {replaced("\"enabled\": true", "\"enabled\": false"), "Node_Transform.components"},
        {[&] {
             // The second curve's key has no points.
             std::string s = good;
             const std::size_t at = s.find("\"loop\": 0", s.find("\"loop\": 0") + 1);
             return at == std::string::npos ? s : s.replace(at, 9, "\"loop\": 16");
         }(),
         "components[1].keys[0].loop"},
        {replaced("[1, 2, 0, 0]", "[0, 2, 0, 0]"), ".points[1]"},
        {replaced("\"Node_Lifespan\": 2", "\"Node_Lifespan\": 3.4028235e+38"), "Node_Lifespan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TEffectLibrary into;
        TLoadIssues issues;
        try {
            DocumentFromJson(c.json, into, issues);
            ADD_FAILURE() << "accepted";
        } catch (const TJsonError& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
    TEffectLibrary back;
    TLoadIssues issues;
    DocumentFromJson(good, back, issues);
    EXPECT_EQ(DocumentToJson(back), good);
}

// A single value copied alone reads back bit for bit into a field of its type, and nowhere else.
TEST(JsonInterchange, AValueAloneRoundTripsIntoItsOwnTypeOnly) {
    TEffectLibrary doc = EveryClass();
    for (const auto& node : doc.Nodes)
        for (const TPropertySlot& slot : node->Properties()) {
            const std::string text = ValueToJsonText(slot.Field);
            std::visit(
                [&](auto* field) {
                    auto copy = std::remove_cvref_t<decltype(*field)>{};
                    ValueFromJsonText(text, &copy);
                    EXPECT_EQ(ValueToJsonText(&copy), text) << slot.Info->Name;
                },
                slot.Field);
        }
    float single = 2;
    TFloatAnimation animation;
    const std::string singleText = ValueToJsonText(&single);
    EXPECT_THROW(ValueFromJsonText(singleText, &animation), TJsonError);
    EXPECT_EQ(animation, TFloatAnimation());
    for (const char* bad : {"", "2", "{\"format\": \"sparkloom-ale-json\", \"version\": 1}",
                            "{\"format\": \"sparkloom-value-json\", \"version\": 1, \"type\": \"single\", \"value\": \"x\"}"}) {
        float into = 5;
        EXPECT_THROW(ValueFromJsonText(bad, &into), TJsonError) << bad;
        EXPECT_EQ(into, 5) << bad;
    }
}
