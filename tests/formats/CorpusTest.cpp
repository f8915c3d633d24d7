// Real effect files written by other tools, read in place.
#include "Fixtures.h"
#include "JsonInterchange.h"

#include <gtest/gtest.h>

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
        DocumentFromJson(json, imported);
        EXPECT_EQ(DocumentToJson(imported), json);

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
