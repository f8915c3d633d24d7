// Real effect files written by other tools, read in place.
#include "Fixtures.h"
#include "JsonInterchange.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

class CorpusFiles : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = CorpusEffectFiles();
        if (files_.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir() << ": real-file tests skipped";
    }
    std::vector<std::filesystem::path> files_;
};

std::size_t Count(const TLoadIssues& issues, const std::string& text) {
    std::size_t n = 0;
    for (const auto& i : issues) n += i.Message.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST_F(CorpusFiles, EveryFileLoadsAndRoundTrips) {
    for (const auto& file : files_) {
        SCOPED_TRACE(file.filename().string());
        TEffectLibrary doc;
        TALELoadResult r = LoadALE(file, doc);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_FALSE(doc.Nodes.empty());
        EXPECT_FALSE(doc.Effects.empty());
        for (const auto& effect : doc.Effects) EXPECT_NE(FindRootInstance(effect), nullptr);

        // dump, import, dump
        const std::string json = DocumentToJson(doc);
        TEffectLibrary imported;
        TLoadIssues importIssues;
        DocumentFromJson(json, imported, importIssues);
        EXPECT_EQ(DocumentToJson(imported), json);
        // The import warns only about what the reader warned about, in the same words.
        for (const auto& issue : importIssues)
            EXPECT_TRUE(std::any_of(r.Issues.begin(), r.Issues.end(), [&](const TLoadIssue& read) {
                return read.Message == issue.Message;
            })) << issue.Message;

        // load, save, load
        TEffectLibrary reloaded;
        TALELoadResult again = LoadALEFromBytes(SaveALEToBytes(doc), "saved", reloaded);
        ASSERT_TRUE(again.Ok);
        EXPECT_EQ(DocumentToJson(reloaded), json);
        // What the writer makes reads back without problems, except the kept properties the
        // classes do not take.
        for (const auto& issue : again.Issues) EXPECT_EQ(issue.Severity, TIssueSeverity::Warning) << issue.Message;
    }
}

TEST_F(CorpusFiles, KnownOdditiesAreReported) {
    std::size_t opaque = 0, shortLinks = 0, total = 0;
    for (const auto& file : files_) {
        TEffectLibrary doc;
        TALELoadResult r = LoadALE(file, doc);
        ASSERT_TRUE(r.Ok) << r.Error;
        total += r.Issues.size();
        opaque += Count(r.Issues, "Unknown property 0x3B52D6F6");
        shortLinks += Count(r.Issues, "links but holds only");
        for (const auto& n : doc.Nodes)
            for (const auto& p : n->UnknownProperties) {
                if (p.TypeField == 0x204) {
                    EXPECT_EQ(p.Bytes.size(), 12u);
                }
            }
    }
    // Real files carry twelve-byte values of type 0x204 and effects whose link count runs past
    // the block; both are found and reported, not misread.
    EXPECT_GT(opaque, 0u);
    EXPECT_GT(shortLinks, 0u);
    EXPECT_EQ(total, opaque + shortLinks + 1); // and one instance with no node
}

// Six engine trails store their RectApp_Width keys at game times 8, then 1. Between the two the key
// stored last (time 1) is the one in force, not a blend of both.
TEST_F(CorpusFiles, TrailWidthKeysOutOfTimeOrderTakeTheLaterStoredKey) {
    std::size_t found = 0;
    for (const auto& file : files_) {
        TEffectLibrary doc;
        ASSERT_TRUE(LoadALE(file, doc).Ok);
        for (const auto& node : doc.Nodes) {
            const auto* rect = dynamic_cast<const TFxRectangularAppearance*>(node.get());
            if (rect == nullptr) continue;
            const auto& keys = rect->Rect.Width.Keys;
            if (keys.size() != 2 || keys[0].Time <= keys[1].Time) continue;
            SCOPED_TRACE(node->Name());
            ++found;
            GameControlledParameter = (keys[0].Time + keys[1].Time) / 2;
            for (float p : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(rect->Rect.Width.GetValue(p), keys[1].Evaluate(p));
            GameControlledParameter = 2;
            if (node->Name() == "gf_br_smallengine01atrail.app") {
                EXPECT_EQ(rect->Rect.Width.GetValue(0), 8.0f);
            }
            GameControlledParameter = 0;
        }
    }
    EXPECT_EQ(found, 6u);
}
