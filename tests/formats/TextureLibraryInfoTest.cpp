// Listing a texture library: which entries a lookup could use, found ignoring case, and the images
// that a decoder refuses, named by their texture.
#include "TextureLibraryInfo.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

/// A library under construction; images are text so that a check can tell them apart.
struct RLibrary {
    TUTFFile Utf;
    // Utf must stay declared above Library, because this initializer already adds nodes to it.
    PTreeNode Library = Utf.AddChild(Utf.AddChild(Utf.Root(), "\\"), kTextureLibraryEntry);

    PTreeNode Entry(const std::string& name) { return Utf.AddChild(Library, name); }
    // Returns the library itself so that calls chain; the order of the calls is the order of the
    // entries, which the expected lists below depend on.
    RLibrary& Image(const std::string& name, const std::string& image, const char* leaf = "MIPS") {
        Utf.SetData(Utf.AddChild(Entry(name), leaf), Bytes(image.begin(), image.end()));
        return *this;
    }
    RLibrary& Animation(const std::string& name) {
        PTreeNode e = Entry(name);
        Utf.SetData(Utf.AddChild(e, "FPS"), {0, 0, 0x80, 0x3F}); // 1.0
        // Little-endian, like the float above: the bytes 1, 0, 0, 0 are the integer 1.
        Utf.SetData(Utf.AddChild(e, "Frame count"), {1, 0, 0, 0});
        Utf.SetData(Utf.AddChild(e, "Frame rects"), Bytes(20));
        return *this;
    }
    // Saves the tree and loads it into a fresh file, so the inspection sees what a stored library
    // gives and not the nodes built in memory. The loaded file lives on in loaded_ until the next
    // call replaces it.
    TTextureLibraryInfo Inspect(const TImageCheck& check = {}) {
        loaded_ = std::make_unique<TUTFFile>();
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function with a
        // result cannot do.
        EXPECT_TRUE(loaded_->LoadFromBytes(Utf.SaveToBytes(), "library.txm")) << loaded_->LastError();
        return InspectTextureLibrary(*loaded_, check);
    }

private:
    std::unique_ptr<TUTFFile> loaded_;
};

// Keeps the order of the issues, so the comparisons below check their order as well as their text.
std::vector<std::string> Messages(const TTextureLibraryInfo& info) {
    std::vector<std::string> messages;
    for (const auto& issue : info.Issues) messages.push_back(issue.Message);
    return messages;
}

} // namespace

TEST(TextureLibraryInfo, EveryImageIsCheckedOnceAndRefusalsNameTheirTexture) {
    RLibrary lib;
    lib.Image("good", "fine").Image("bad", "junk", "MIP0").Image("empty", "");
    lib.Animation("anim").Image("anim_0", "junk atlas");
    std::vector<std::string> checked;
    const TImageCheck check = [&](std::span<const std::uint8_t> image) {
        const std::string text(image.begin(), image.end());
        // Recorded before the verdict, so a refused image shows up in the list just like an
        // accepted one.
        checked.push_back(text);
        return text.starts_with("junk") ? "the bytes are no image" : "";
    };
    const TTextureLibraryInfo info = lib.Inspect(check);
    // The atlas is checked under its own entry, not again for the animation; an empty image is
    // reported as empty, not handed to the decoder.
    EXPECT_EQ(checked, (std::vector<std::string>{"fine", "junk", "junk atlas"}));
    // The messages follow the order of the entries: the empty image stands between the two
    // refusals.
    EXPECT_EQ(Messages(info), (std::vector<std::string>{
                                  "texture \"bad\" cannot be drawn: the bytes are no image",
                                  "texture \"empty\" has an empty image",
                                  "texture \"anim_0\" cannot be drawn: the bytes are no image",
                              }));
    // good, bad, empty, anim and anim_0: entries with an issue stay listed, and the atlas counts
    // beside its animation.
    EXPECT_EQ(info.Textures.size(), 5u);

    EXPECT_EQ(Messages(lib.Inspect()), (std::vector<std::string>{"texture \"empty\" has an empty image"}))
        << "without a check only the structure is looked at";
}

TEST(TextureLibraryInfo, AtlasesAreFoundAsALookupFindsThem) {
    const struct {
        const char* What;
        std::function<void(RLibrary&)> Make;
        bool Animated; // "x" is listed as an animation
        // The complete list expected, in order; an empty one means that no issue may be reported.
        std::vector<std::string> Messages;
    } cases[] = {
        {"atlas spelled in another case",
         [](RLibrary& l) { l.Animation("x").Image("X_0", "atlas"); },
         true,
         {}},
        {"the first of two atlases differing in case is the one used",
         [](RLibrary& l) {
             l.Animation("x");
             // The entry without an image comes first and wins the lookup, so the usable "X_0"
             // behind it does not help: "x" is reported and not listed as animated.
             l.Entry("x_0");
             l.Image("X_0", "atlas");
         },
         false,
         {"animated texture \"x\" has an atlas without \"MIPS\" or \"MIP0\""}},
        {"no atlas",
         [](RLibrary& l) { l.Animation("x").Image("y_0", "atlas"); },
         false,
         {"texture \"x\" has no image (\"MIPS\" or \"MIP0\") and no \"x_0\" atlas"}},
        {"an atlas entry without its animation is no texture",
         [](RLibrary& l) {
             l.Image("x", "plain");
             // No animated "y" exists, so "y_0" is judged as a texture of its own, and the atlas
             // missed for it is "y_0_0".
             l.Entry("y_0");
         },
         false,
         {"texture \"y_0\" has no image (\"MIPS\" or \"MIP0\") and no \"y_0_0\" atlas"}},
        {"an image-less atlas entry of an animation is not reported again",
         [](RLibrary& l) {
             l.Animation("x");
             // The one message expected names "x"; a second one for "x_0" itself would fail the
             // comparison.
             l.Entry("x_0");
         },
         false,
         {"animated texture \"x\" has an atlas without \"MIPS\" or \"MIP0\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        RLibrary lib;
        c.Make(lib);
        const TTextureLibraryInfo info = lib.Inspect();
        EXPECT_EQ(Messages(info), c.Messages);
        const auto x = std::find_if(info.Textures.begin(), info.Textures.end(),
                                    [](const TTextureEntryInfo& t) { return t.Name == "x"; });
        // An "x" missing from the list counts like one that is not animated; the test against
        // end() has to come first, before x is dereferenced.
        EXPECT_EQ(x != info.Textures.end() && x->Animated, c.Animated);
    }
}
