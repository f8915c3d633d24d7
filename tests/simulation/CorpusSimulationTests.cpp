// Every effect of the real files played for three seconds with the real texture libraries.
#include "Fixtures.h"
#include "SystemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sparkloom;
using namespace sparkloom::systest;

namespace {

// Plays effects headlessly and checks what the simulation publishes, not how it looks. The fixture
// collects the effect files and texture libraries, and skips the test when there are no effect
// files. Each effect gets a particle system of its own, is started as the preview effect and
// stepped, with pending textures uploaded after each step. A reset then has to leave no live
// particles, and the uploader has to have seen as many deletions as creations.
constexpr int kSteps = 300;

// A missing or unreadable folder sets ec instead of throwing, so the list just stays short or
// empty. Directory order is unspecified, and sorting makes the libraries load in the same order on
// each run.
std::vector<std::filesystem::path> CorpusTextureLibraries() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(test::CorpusDir() / "txm", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".txm") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusSimulation : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = test::CorpusEffectFiles();
        // GTEST_SKIP returns from SetUp, so the libraries are not searched for and the test body
        // does not run.
        if (files_.empty())
            GTEST_SKIP() << "no corpus at " << test::CorpusDir() << ": real-file tests skipped";
        libraries_ = CorpusTextureLibraries();
    }
    std::vector<std::filesystem::path> files_;
    std::vector<std::filesystem::path> libraries_;
};

} // namespace

TEST_F(CorpusSimulation, EveryEffectPlaysWithFiniteRecordsAndLeavesNothingBehind) {
    std::size_t effects = 0, published = 0, textured = 0;
    for (const auto& file : files_) {
        TEffectLibrary doc;
        ASSERT_TRUE(LoadALE(file, doc).Ok) << file;
        for (std::size_t e = 0; e < doc.Effects.size(); ++e) {
            SCOPED_TRACE(file.filename().string() + " / " + doc.Effects[e].Name);
            // A fresh system for each effect keeps the counts after the reset from including an
            // earlier effect's leftovers.
            TParticleSystem sys(1);
            for (const auto& lib : libraries_) ASSERT_TRUE(sys.Textures().AddTextureLibrary(lib)) << lib;
            RecordingUploader uploader;
            TExecutedEffect* fx = sys.CreatePreviewEffect();
            sys.SetPreviewEffect(fx, doc, static_cast<int>(e));
            sys.QueueStart(fx);
            std::size_t notFinite = 0;
            for (int step = 0; step < kSteps; ++step) {
                sys.RunIteration();
                sys.Textures().UploadPendingTextures(uploader);
                for (const auto& slot : sys.LastPublished())
                    for (const auto& kind : slot.Kinds)
                        for (std::uint32_t i = 0; i < kind.Count; ++i) {
                            ++published;
                            textured += slot.Texture != sys.Textures().Dummy();
                            // Bad records are counted and checked once per effect, so one broken
                            // effect gives one failure rather than thousands.
                            notFinite += !AllFinite(kind.Record(i));
                        }
            }
            EXPECT_EQ(notFinite, 0u);
            EXPECT_TRUE(sys.IsRunning(fx));

            // Reset ends every sub-effect and gives back every texture once the buffers are drawn.
            sys.ResetEffect(fx);
            EXPECT_EQ(sys.RunningEffectCount(), 1u);
            EXPECT_EQ(sys.LiveParticleCount(), 0u);
            for (int i = 0; i < 3; ++i) sys.Textures().DeleteReleasedTextures(i, uploader);
            EXPECT_EQ(sys.Textures().CachedCount(), 1u);
            EXPECT_EQ(uploader.Deleted.size(), uploader.Created.size());
            ++effects;
        }
    }
    // Without these totals, a corpus whose files hold no effects, or whose effects publish
    // nothing, would pass unnoticed.
    EXPECT_GT(effects, 0u);
    EXPECT_GT(published, 0u);
    if (!libraries_.empty()) {
        EXPECT_GT(textured, 0u) << "no effect found its texture in the corpus libraries";
    }
}
