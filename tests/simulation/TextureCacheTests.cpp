// Texture libraries and the texture cache: lookups by name in the opened libraries, animated
// textures, sharing, reviving, and deletion only after the buffer that last used a texture.
#include "Fixtures.h"
#include "NameHash.h"
#include "SystemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace sparkloom;
using namespace sparkloom::systest;

namespace {

using LibraryMaker = std::function<void(TxmBuilder&)>;

/// A cache with the libraries opened oldest first, as the user opens them one after another.
struct CacheWithLibraries {
    // Declared before Cache, so it is destroyed after it: the directory object outlives the cache
    // that opened libraries in it.
    test::TempDir Dir;
    TTextureCache Cache;
    RecordingUploader Uploader;
    // Each maker fills a fresh builder, which is saved as lib0.txm, lib1.txm and so on and opened
    // at once, so the last element of the vector becomes the newest library. A failure is recorded
    // with EXPECT_TRUE because the ASSERT macros cannot be used in a constructor.
    explicit CacheWithLibraries(const std::vector<LibraryMaker>& libraries) {
        int n = 0;
        for (const auto& make : libraries) {
            TxmBuilder b;
            make(b);
            std::string error;
            EXPECT_TRUE(
                Cache.AddTextureLibrary(b.Save(Dir.Path / ("lib" + std::to_string(n++) + ".txm")), &error))
                << error;
        }
    }
    /// The image bytes the texture of that name uploads, or "" for the Dummy texture.
    std::string ImageOf(const std::string& name) {
        // This takes a reference that is not given back, so the texture stays held after the call.
        TParticleTexture* t = Cache.LoadTexture(name);
        if (t == Cache.Dummy()) return "";
        // Comparing the count before and after tells a fresh upload from a texture that was
        // uploaded earlier. Since the last created image is returned, the result is only
        // meaningful when no other texture is waiting for its upload.
        const std::size_t before = Uploader.Created.size();
        Cache.UploadPendingTextures(Uploader);
        return Uploader.Created.size() > before ? Uploader.Created.back() : "(no upload)";
    }
};

// V0 is the larger V in the four cell records, while the two surplus records span the whole atlas.
// A frame wrongly taken from a surplus record would therefore show up as a full-size cell.
std::vector<std::array<float, 4>> Quarters() {
    // U0, V0, U1, V1 of the four cells of a 2 x 2 atlas, then two records past the frame count.
    return {{0, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 1, 0}, {0, 1, 0.5f, 0.5f},
            {0.5f, 1, 1, 0.5f}, {0, 0, 1, 1},       {0, 0, 1, 1}};
}

} // namespace

// ---- Lookup ----

TEST(TextureLookup, TheNewestLibraryWithAUsableEntrySuppliesTheImage) {
    // Each case asks for "spark" and compares the image that gets uploaded, so the expected text
    // also tells which library and which leaf supplied it.
    struct Case {
        const char* Name;
        std::vector<LibraryMaker> Libraries; // oldest first
        std::string Expected;                // "" for the Dummy texture
    };
    // The cases that are passed over keep a plain "spark" in the older library. Expecting "old"
    // there shows that an unusable entry does not end the search with the Dummy texture, but lets
    // it go on to the next older library.
    const Case cases[] = {
        {"newest wins, names ignore case",
         {[](TxmBuilder& b) { b.Plain("Spark", "old"); }, [](TxmBuilder& b) { b.Plain("SPARK", "new"); }},
         "new"},
        {"a newer library without the name",
         {[](TxmBuilder& b) { b.Plain("spark", "old"); }, [](TxmBuilder& b) { b.Plain("other", "x"); }},
         "old"},
        {"MIPS before MIP0",
         {[](TxmBuilder& b) {
             // MIP0 is added first on purpose: a lookup that simply took the first image leaf
             // would return "zero" here.
             PTreeNode e = b.Entry("spark");
             b.Leaf(e, "MIP0", Bytes("zero"));
             b.Leaf(e, "MIPS", Bytes("mips"));
         }},
         "mips"},
        {"MIP0 alone", {[](TxmBuilder& b) { b.Plain("spark", "zero", "MIP0"); }}, "zero"},
        {"name without image and without an atlas sibling",
         {[](TxmBuilder& b) { b.Leaf(b.Entry("spark"), "FPS", TxmBuilder::Raw(10.0f)); }},
         ""},
        {"animation with FPS 0 is passed over",
         {[](TxmBuilder& b) { b.Plain("spark", "old"); },
          [](TxmBuilder& b) { b.Animated("spark", 0, 4, Quarters(), "atlas"); }},
         "old"},
        {"animation with negative FPS is passed over",
         {[](TxmBuilder& b) { b.Plain("spark", "old"); },
          [](TxmBuilder& b) { b.Animated("spark", -5, 4, Quarters(), "atlas"); }},
         "old"},
        {"animation without frames is passed over",
         {[](TxmBuilder& b) { b.Plain("spark", "old"); },
          [](TxmBuilder& b) { b.Animated("spark", 10, 0, Quarters(), "atlas"); }},
         "old"},
        {"animation without frame records is passed over",
         {[](TxmBuilder& b) { b.Plain("spark", "old"); },
          [](TxmBuilder& b) { b.Animated("spark", 10, 4, {}, "atlas"); }},
         "old"},
        {"animation without atlas image is passed over",
         {[](TxmBuilder& b) { b.Plain("spark", "old"); },
          [](TxmBuilder& b) {
              // The entry is written leaf by leaf: its three animation leaves are there and
              // spark_0 exists, but holds no image.
              PTreeNode e = b.Entry("spark");
              b.Leaf(e, "FPS", TxmBuilder::Raw(10.0f));
              b.Leaf(e, "Frame count", TxmBuilder::Raw(std::uint32_t{1}));
              b.Leaf(e, "Frame rects", std::vector<std::uint8_t>(20, 0));
              b.Entry("spark_0"); // no MIPS below it
          }},
         "old"},
        {"an animation is found under its name, its atlas under name_0",
         {[](TxmBuilder& b) { b.Animated("spark", 10, 4, Quarters(), "atlas"); }},
         "atlas"},
        {"found nowhere", {[](TxmBuilder& b) { b.Plain("other", "x"); }}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new cache and uploader for each case matter, because ImageOf reports "(no upload)" for
        // a texture that is already uploaded.
        CacheWithLibraries t(c.Libraries);
        EXPECT_EQ(t.ImageOf("spark"), c.Expected);
    }
}

// The broken library is opened last, so as the newest one it comes before the good one in the
// search. The lookup must still reach the older image.
TEST(TextureLookup, ALibraryThatIsNoContainerContributesNothing) {
    test::TempDir dir;
    TTextureCache cache;
    ASSERT_TRUE(cache.AddTextureLibrary(TxmBuilder().Plain("spark", "old").Save(dir.Path / "good.txm")));
    const auto bad = dir.Path / "bad.txm";
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the cache opens it.
    std::ofstream(bad, std::ios::binary) << "this is no texture library";
    std::string error;
    EXPECT_FALSE(cache.AddTextureLibrary(bad, &error));
    EXPECT_FALSE(error.empty());
    // A library that failed to open still counts: one good and one bad make two.
    EXPECT_EQ(cache.LibraryCount(), 2u);

    RecordingUploader uploader;
    EXPECT_NE(cache.LoadTexture("spark"), cache.Dummy());
    cache.UploadPendingTextures(uploader);
    EXPECT_EQ(uploader.Created, std::vector<std::string>{"old"});
}

// The number of frames is the smaller of the frame count and the records present: 4 with 6 records
// gives 4, and 9 with 3 records gives 3.
TEST(TextureLookup, AnAnimatedTextureTakesItsFramesOnTheGridOfTheFirstRecord) {
    struct Case {
        std::uint32_t FrameCount;
        std::size_t Records;
        std::size_t Frames;
    };
    for (const Case& c : {Case{4, 6, 4}, Case{9, 3, 3}}) {
        SCOPED_TRACE("frame count " + std::to_string(c.FrameCount) + ", records " +
                     std::to_string(c.Records));
        auto rects = Quarters();
        rects[1] = {0.5f, 0.5f, 0.75f, 0.25f}; // a smaller cell: frames still take the first record's size
        rects.resize(c.Records);
        // The lambda captures by reference, which works because the constructor calls it before
        // returning, while rects and c still exist.
        CacheWithLibraries t({[&](TxmBuilder& b) { b.Animated("Anim", 20, c.FrameCount, rects, "atlas"); }});
        TParticleTexture* tex = t.Cache.LoadTexture("anim");
        ASSERT_NE(tex, t.Cache.Dummy());
        EXPECT_TRUE(tex->HasFrames);
        EXPECT_EQ(tex->NameHash, TextureNameHash("anim"));
        // The library says 20 frames per second, and 1 / 20 is 0.05 s.
        EXPECT_FLOAT_EQ(tex->SecondsPerFrame, 0.05f);
        // The first record measures 0.5 by 0.5, which makes a grid of two columns and two rows.
        // The frames run along the upper row, then the lower, each with a column, a row and that
        // same cell size. With three records the fourth frame is cut off below.
        const std::vector<TTexCoords> all = {
            {0, 0, 0.5f, 0.5f}, {1, 0, 0.5f, 0.5f}, {0, 1, 0.5f, 0.5f}, {1, 1, 0.5f, 0.5f}};
        EXPECT_EQ(tex->Frames,
                  std::vector<TTexCoords>(all.begin(), all.begin() + static_cast<long>(c.Frames)));
        t.Cache.UploadPendingTextures(t.Uploader);
        EXPECT_EQ(t.Uploader.Created, std::vector<std::string>{"atlas"});
        EXPECT_EQ(t.Uploader.Flipped, std::vector<bool>{true});
    }
}

// ---- Cache ----

TEST(TextureCache, LookupsOfOneNameShareOneTextureAndOneUpload) {
    CacheWithLibraries t({[](TxmBuilder& b) { b.Plain("spark", "image"); }});
    TParticleTexture* a = t.Cache.LoadTexture("spark");
    TParticleTexture* b = t.Cache.LoadTexture("spark");
    EXPECT_EQ(a, b);
    // Each LoadTexture call adds one reference, even when it returns a texture already in the
    // cache, so each one needs its own release.
    EXPECT_EQ(a->RefCount, 2);
    EXPECT_EQ(t.Cache.PendingUploadCount(), 1u);
    t.Cache.UploadPendingTextures(t.Uploader);
    // The second call finds nothing pending, so the count of created textures stays at one.
    t.Cache.UploadPendingTextures(t.Uploader);
    EXPECT_EQ(t.Uploader.Created.size(), 1u);
    EXPECT_EQ(a->GLTexture->GLName, 1u);
    EXPECT_EQ(a->GLTexture->Uploaded, 1);
}

// A release only drops the reference and notes the buffer index; the deletion waits for
// DeleteReleasedTextures with that same index. All three indices are tried as the noted one, with
// the other two as counter-examples.
TEST(TextureCache, AReleasedTextureIsDeletedOnlyWithItsBufferIndex) {
    for (int released = 0; released < 3; ++released) {
        SCOPED_TRACE("released with buffer " + std::to_string(released));
        CacheWithLibraries t({[](TxmBuilder& b) { b.Plain("spark", "image"); }});
        TParticleTexture* tex = t.Cache.LoadTexture("spark");
        t.Cache.UploadPendingTextures(t.Uploader);
        t.Cache.ReleaseTexture(tex, released);
        for (int other = 0; other < 3; ++other)
            if (other != released) t.Cache.DeleteReleasedTextures(other, t.Uploader);
        EXPECT_TRUE(t.Uploader.Deleted.empty());
        // The two entries are the Dummy texture and "spark", which is still cached although nobody
        // holds it.
        EXPECT_EQ(t.Cache.CachedCount(), 2u);

        t.Cache.DeleteReleasedTextures(released, t.Uploader);
        EXPECT_EQ(t.Uploader.Deleted, std::vector<std::uint32_t>{1});
        EXPECT_EQ(t.Cache.CachedCount(), 1u); // the Dummy texture stays

        // Loading it again makes and uploads a new one.
        EXPECT_EQ(t.ImageOf("spark"), "image");
        EXPECT_EQ(t.Uploader.Created.size(), 2u);
    }
}

// Two loads and one release leave one reference. Even the index the release was made with must not
// delete the texture then.
TEST(TextureCache, ATextureStillHeldIsNotDeleted) {
    CacheWithLibraries t({[](TxmBuilder& b) { b.Plain("spark", "image"); }});
    TParticleTexture* tex = t.Cache.LoadTexture("spark");
    t.Cache.LoadTexture("spark");
    t.Cache.ReleaseTexture(tex, 1);
    for (int i = 0; i < 3; ++i) t.Cache.DeleteReleasedTextures(i, t.Uploader);
    EXPECT_EQ(t.Cache.CachedCount(), 2u);
    EXPECT_EQ(tex->RefCount, 1);
}

// The reference count goes from 1 to 0 and back to 1. The second load must return the same object,
// and the earlier release with index 2 must no longer lead to its deletion.
TEST(TextureCache, ATextureLoadedAgainBeforeItsDeletionIsRevived) {
    CacheWithLibraries t({[](TxmBuilder& b) { b.Plain("spark", "image"); }});
    TParticleTexture* tex = t.Cache.LoadTexture("spark");
    t.Cache.UploadPendingTextures(t.Uploader);
    t.Cache.ReleaseTexture(tex, 2);
    EXPECT_EQ(t.Cache.LoadTexture("spark"), tex);
    EXPECT_EQ(tex->RefCount, 1);
    for (int i = 0; i < 3; ++i) t.Cache.DeleteReleasedTextures(i, t.Uploader);
    // The graphics texture survived the release, so reviving must not queue another upload.
    t.Cache.UploadPendingTextures(t.Uploader);
    EXPECT_TRUE(t.Uploader.Deleted.empty());
    EXPECT_EQ(t.Uploader.Created.size(), 1u);
    EXPECT_EQ(t.Cache.CachedCount(), 2u);
}

TEST(TextureCache, ATextureDeletedBeforeItsUploadIsNeverUploaded) {
    CacheWithLibraries t({[](TxmBuilder& b) { b.Plain("spark", "image").Plain("other", "other image"); }});
    TParticleTexture* spark = t.Cache.LoadTexture("spark");
    t.Cache.LoadTexture("other");
    t.Cache.ReleaseTexture(spark, 0);
    t.Cache.DeleteReleasedTextures(0, t.Uploader);
    EXPECT_TRUE(t.Uploader.Deleted.empty()); // it has no graphics texture yet
    // Deleting the texture does not take its entry off the pending list, so both entries still
    // count. The next upload skips the dead one and empties the list.
    EXPECT_EQ(t.Cache.PendingUploadCount(), 2u);

    t.Cache.UploadPendingTextures(t.Uploader);
    EXPECT_EQ(t.Uploader.Created, std::vector<std::string>{"other image"});
    EXPECT_EQ(t.Cache.PendingUploadCount(), 0u);
}

// With no library open, a lookup falls back to the Dummy texture.
TEST(TextureCache, TheDummyTextureIsNeverUploadedNorDeleted) {
    CacheWithLibraries t({});
    TParticleTexture* dummy = t.Cache.LoadTexture("missing");
    EXPECT_EQ(dummy, t.Cache.Dummy());
    EXPECT_EQ(dummy->NameHash, TextureNameHash("Dummy"));
    // One load is followed by three releases, one for each buffer index. Surplus releases must not
    // get the Dummy texture deleted, since later failed lookups still need it.
    for (int i = 0; i < 3; ++i) t.Cache.ReleaseTexture(dummy, i);
    for (int i = 0; i < 3; ++i) t.Cache.DeleteReleasedTextures(i, t.Uploader);
    t.Cache.UploadPendingTextures(t.Uploader);
    t.Cache.ReuploadAllTextures(t.Uploader);
    EXPECT_EQ(t.Cache.CachedCount(), 1u);
    EXPECT_TRUE(t.Uploader.Created.empty());
    EXPECT_TRUE(t.Uploader.Deleted.empty());
    EXPECT_EQ(dummy->GLTexture->GLName, 0u);
}

TEST(TextureCache, ARefusedImageDrawsAsTheDummyAndIsReportedOnceByName) {
    // Refuses images whose bytes start with "huge"; says why only when told to.
    struct RefusingUploader : RecordingUploader {
        std::string Why;
        // A return of 0 means that no texture was made. Refused images do not reach the recording
        // base class, so they do not appear in Created.
        std::uint32_t CreateTexture(std::span<const std::uint8_t> bytes, bool flip) override {
            if (std::string(bytes.begin(), bytes.end()).starts_with("huge")) return 0;
            return RecordingUploader::CreateTexture(bytes, flip);
        }
        std::string LastError() const override { return Why; }
    };
    // The empty reason checks the fallback wording used when the uploader cannot explain its
    // refusal.
    for (const std::string why : {"the image is too large", ""}) {
        SCOPED_TRACE(why);
        test::TempDir dir;
        TxmBuilder library;
        library.Plain("Giant", "huge image").Plain("spark", "image");
        TTextureCache cache;
        ASSERT_TRUE(cache.AddTextureLibrary(library.Save(dir.Path / "lib.txm")));
        RefusingUploader uploader;
        uploader.Why = why;
        // The library spells the name "Giant", but the report below repeats it as it was asked for
        // here.
        TParticleTexture* giant = cache.LoadTexture("GIANT");
        TParticleTexture* spark = cache.LoadTexture("spark");
        cache.UploadPendingTextures(uploader);
        EXPECT_EQ(giant->GLTexture->GLName, 0u);
        // The texture counts as uploaded although its name stays 0: the attempt is over, and 0
        // marks that it has no image of its own.
        EXPECT_EQ(giant->GLTexture->Uploaded, 1);
        EXPECT_NE(spark->GLTexture->GLName, 0u);
        EXPECT_EQ(cache.TakeUploadProblems(),
                  std::vector<std::string>{"texture \"GIANT\" draws untextured: " +
                                           (why.empty() ? std::string("its image was refused") : why)});
        // Taking the problems also clears them, so a second call returns an empty list.
        EXPECT_TRUE(cache.TakeUploadProblems().empty());
        cache.ReuploadAllTextures(uploader);
        EXPECT_TRUE(cache.TakeUploadProblems().empty()) << "reported once, not with every new context";
    }
}

TEST(TextureCache, ReuploadMakesEveryTextureAgainFromItsBytes) {
    CacheWithLibraries t({[](TxmBuilder& b) { b.Plain("a", "image a").Plain("b", "image b"); }});
    TParticleTexture* a = t.Cache.LoadTexture("a");
    TParticleTexture* b = t.Cache.LoadTexture("b");
    t.Cache.UploadPendingTextures(t.Uploader);
    ASSERT_EQ(t.Uploader.Created.size(), 2u);
    t.Cache.ReuploadAllTextures(t.Uploader);
    ASSERT_EQ(t.Uploader.Created.size(), 4u);
    std::vector<std::string> again(t.Uploader.Created.begin() + 2, t.Uploader.Created.end());
    // Sorting leaves the order of the new uploads open; only their contents matter.
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, (std::vector<std::string>{"image a", "image b"}));
    // The first uploads used the names 1 and 2, so a larger one proves that the texture object was
    // given its new name.
    EXPECT_GT(a->GLTexture->GLName, 2u);
    EXPECT_GT(b->GLTexture->GLName, 2u);
    EXPECT_TRUE(t.Uploader.Deleted.empty()); // the previous context's names are gone with it
}

// ---- With running effects ----

namespace {

/// Effects "one" and "two", each a cone feeding a basic appearance that draws "spark".
struct TwoSparkEffects {
    test::TempDir Dir;
    TEffectLibrary Doc;
    std::filesystem::path Library;
    // "one" becomes effect 0 and "two" effect 1, the indices the tests pass on. Each emitter gives
    // birth to two particles at once and none later, which keeps the record counts predictable.
    TwoSparkEffects() {
        for (const char* name : {"one", "two"}) {
            const int fx = AddEffect(Doc, name);
            Link(Doc.Effects[static_cast<std::size_t>(fx)],
                 AddEmitter<TFxConeEmitter>(Doc, std::string("E") + name, 2, 0),
                 AddAppearance(Doc, std::string("A") + name, "spark"));
        }
        Library = TxmBuilder().Plain("spark", "image").Save(Dir.Path / "spark.txm");
    }
};

// Looking at the first group is enough, as each effect here has a single appearance. The result is
// null while the effect has no groups.
const TParticleTexture* GroupTexture(const TExecutedEffect* fx) {
    return fx->Groups.empty() ? nullptr : fx->Groups.front().Texture;
}

} // namespace

// The second effect starts only after the first one's texture has been uploaded, so its group has
// to find the cached texture instead of queueing the image again.
TEST(TextureCacheInEffects, TwoEffectsShareOneTextureOneEntryAndOneUpload) {
    TwoSparkEffects t;
    TParticleSystem sys(1);
    ASSERT_TRUE(sys.Textures().AddTextureLibrary(t.Library));
    RecordingUploader uploader;
    TExecutedEffect* one = sys.CreatePreviewEffect();
    TExecutedEffect* two = sys.CreatePreviewEffect();
    sys.SetPreviewEffect(one, t.Doc, 0);
    sys.SetPreviewEffect(two, t.Doc, 1);
    sys.QueueStart(one);
    sys.RunIteration();
    sys.Textures().UploadPendingTextures(uploader);
    sys.QueueStart(two);
    sys.RunIteration();
    sys.Textures().UploadPendingTextures(uploader);

    ASSERT_NE(GroupTexture(one), nullptr);
    EXPECT_EQ(GroupTexture(one), GroupTexture(two));
    EXPECT_NE(GroupTexture(one), sys.Textures().Dummy());
    // One reference for each effect's group.
    EXPECT_EQ(GroupTexture(one)->RefCount, 2);
    EXPECT_EQ(uploader.Created, std::vector<std::string>{"image"});
    EXPECT_EQ(sys.Textures().CachedCount(), 2u);

    const auto* slot = SlotFor(sys.LastPublished(), GroupTexture(one));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(sys.LastPublished().size(), 2u); // the Dummy entry and the spark entry
    // Two particles from each of the two effects land in the same slot: 2 + 2 = 4.
    EXPECT_EQ(slot->Kinds[RenderBasic].Count, 4u);
}

TEST(TextureCacheInEffects, RestartingBeforeTheReleasedBufferIsDrawnRevivesTheTexture) {
    TwoSparkEffects t;
    Preview p(t.Doc);
    // The library has to be open before the first step, in which the effect's group looks up its
    // texture.
    ASSERT_TRUE(p.System.Textures().AddTextureLibrary(t.Library));
    RecordingUploader uploader;
    p.Steps(3);
    p.System.Textures().UploadPendingTextures(uploader);
    const TParticleTexture* before = GroupTexture(p.Effect);

    p.System.QueueStart(p.Effect); // clears (releasing the texture) and starts again in one iteration
    p.Steps(1);
    // An equal address alone could also be a new object in the same place. The single upload and
    // the absence of deletions below show that the texture really survived.
    EXPECT_EQ(GroupTexture(p.Effect), before);
    for (int i = 0; i < 3; ++i) {
        p.System.AcquireReadBuffer();
        p.System.Textures().DeleteReleasedTextures(i, uploader);
    }
    p.System.Textures().UploadPendingTextures(uploader);
    EXPECT_EQ(uploader.Created.size(), 1u);
    EXPECT_TRUE(uploader.Deleted.empty());
    EXPECT_EQ(p.System.Textures().CachedCount(), 2u);
}

// Resetting releases the texture with the index of the buffer being written, as that one may still
// refer to it. The test finds this index by comparing addresses, then checks that only its
// deletion call has an effect.
TEST(TextureCacheInEffects, AResetEffectsTextureGoesOnceTheBufferBeingWrittenIsDrawn) {
    TwoSparkEffects t;
    Preview p(t.Doc);
    ASSERT_TRUE(p.System.Textures().AddTextureLibrary(t.Library));
    RecordingUploader uploader;
    p.Steps(3);
    p.System.Textures().UploadPendingTextures(uploader);

    // Stays -1 if no buffer matches, which the assertion after the loop catches before the value
    // is used as an index.
    int writing = -1;
    for (int i = 0; i < 3; ++i)
        if (&p.System.Buffer(i) == &p.Published()) writing = i;
    ASSERT_GE(writing, 0);
    p.System.ResetEffect(p.Effect);
    for (int i = 0; i < 3; ++i)
        if (i != writing) p.System.Textures().DeleteReleasedTextures(i, uploader);
    EXPECT_TRUE(uploader.Deleted.empty());
    p.System.Textures().DeleteReleasedTextures(writing, uploader);
    EXPECT_EQ(uploader.Deleted, std::vector<std::uint32_t>{1});
    EXPECT_EQ(p.System.Textures().CachedCount(), 1u);
}
