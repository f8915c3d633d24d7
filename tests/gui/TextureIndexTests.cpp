/*
 * Builds small .txm containers in a temporary folder and registers them with a TTextureIndex, then
 * checks the texture names it lists, the error texts it returns and the library it picks for a
 * name. The later tests cover the text functions that depend on paths: one cuts a path at its data
 * folder, the other writes the [VisEffect] block. That block ties everything together, since its
 * texture lines come from looking up each appearance's texture name in the index and shortening
 * the path found. Registration order matters throughout, because a later library wins over an
 * earlier one.
 */
#include "TextureIndex.h"

#include "ALELibrary.h"
#include "Fixtures.h"
#include "NameHash.h"
#include "SystemFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace sparkloom;
using sparkloom::test::TempDir;

namespace {

// A .txm file under construction: entries below "Texture library" as the test lists them.
class TxmBuilder {
public:
    explicit TxmBuilder(const std::string& libraryEntry = "Texture library")
        : library_(utf_.AddChild(utf_.AddChild(utf_.Root(), "\\"), libraryEntry)) {}
    // Adds an entry whose child, named by the image argument, carries four bytes of data.
    // Returning the builder lets a test chain entries, and their order is the order of the calls.
    TxmBuilder& Texture(const std::string& name, const std::string& image = "MIP0") {
        utf_.SetData(utf_.AddChild(utf_.AddChild(library_, name), image), {1, 2, 3, 4});
        return *this;
    }
    /// The entry of an animated texture holding its frame count in as many bytes as given.
    TxmBuilder& Animation(const std::string& base, std::size_t frameCountBytes = 4) {
        utf_.SetData(utf_.AddChild(utf_.AddChild(library_, base), "Frame count"),
                     std::vector<std::uint8_t>(frameCountBytes, 1));
        return *this;
    }
    // The entry does have a child with data, but not one that counts as an image, so the index
    // must leave the texture out.
    TxmBuilder& WithoutImage(const std::string& name) {
        utf_.SetData(utf_.AddChild(utf_.AddChild(library_, name), "Texture info"), {0});
        return *this;
    }
    QString Save(const std::filesystem::path& file) {
        // Some tests save into nested folders such as Game/DATA/FX, which have to exist before the
        // file can be written.
        std::filesystem::create_directories(file.parent_path());
        utf_.SaveToFile(file);
        return QString::fromStdString(file.string());
    }

private:
    // Must stay declared before library_: members are initialised in declaration order, and the
    // constructor obtains library_ by adding children to utf_.
    TUTFFile utf_;
    PTreeNode library_;
};

std::vector<std::string> Names(const TTextureIndex::TTextureFile& file) {
    std::vector<std::string> names;
    for (const auto& texture : file.Textures) names.push_back(texture.Name);
    return names;
}

TEST(TextureIndex, ListsTexturesWithAnImageAndAnimationsByBaseName) {
    TempDir dir;
    // Only fire_0 is replaced by its base name, in the spelling of the frame although the
    // animation entry is upper case; fire_1 stays listed as itself. short_0 keeps its name because
    // its frame count has 3 bytes instead of 4, and before_0 because its animation entry comes
    // ahead of it.
    const QString file = TxmBuilder()
                             .Texture("a.tga")
                             .Texture("b.dds", "MIPS")
                             .Texture("c.tga", "mip0")
                             .WithoutImage("no image")
                             .Texture("fire_0")
                             .Texture("fire_1")
                             .Animation("FIRE")
                             .Texture("short_0")
                             .Animation("short", 3)
                             .Animation("before")
                             .Texture("before_0")
                             .Texture("lonely_0")
                             .Texture("upper_0")
                             .Animation("upper_0_") // not the base name
                             .Save(dir.Path / "lib.txm");
    TTextureIndex index;
    EXPECT_TRUE(index.RegisterTextureLibrary(file).isEmpty());
    ASSERT_EQ(index.Files().size(), 1u);
    EXPECT_EQ(index.Files()[0].FileName, file);
    EXPECT_EQ(Names(index.Files()[0]),
              (std::vector<std::string>{"a.tga", "b.dds", "c.tga", "fire", "fire_1", "short_0", "before_0",
                                        "lonely_0", "upper_0"}));
}

TEST(TextureIndex, RegistersEachPathOnceAndKeepsUnreadableLibraries) {
    TempDir dir;
    const QString good = TxmBuilder("texture LIBRARY").Texture("a").Save(dir.Path / "good.txm");
    const QString missing = QString::fromStdString(PathToUtf8(dir.Path / "missing.txm"));
    const QString notUtf = QString::fromStdString(PathToUtf8(dir.Path / "text.txm"));
    {
        // The inner scope destroys the QFile, which flushes and closes it before the index tries
        // to read the file.
        QFile text(notUtf);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a container at all, just some words");
    }
    // A well-formed container that simply has no texture library entry, as opposed to the plain
    // text file above.
    const QString noLibrary = TxmBuilder("Something else").Texture("b").Save(dir.Path / "other.txm");

    TTextureIndex index;
    EXPECT_TRUE(index.RegisterTextureLibrary(good).isEmpty());
    // Registering the same path again reports no error and adds no entry, so the five calls in
    // this test leave four files.
    EXPECT_TRUE(index.RegisterTextureLibrary(good).isEmpty());
    for (const QString& bad : {missing, notUtf, noLibrary}) {
        const QString error = index.RegisterTextureLibrary(bad);
        EXPECT_TRUE(error.contains(bad)) << error.toStdString();
    }
    ASSERT_EQ(index.Files().size(), 4u);
    EXPECT_EQ(Names(index.Files()[0]), std::vector<std::string>{"a"});
    // Failed libraries keep their place in registration order, with an empty texture list.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(index.Files()[i].Textures.empty()) << i;
}

TEST(TextureIndex, FindsTheLastLibraryHoldingTheNameIgnoringCase) {
    TempDir dir;
    const QString first = TxmBuilder().Texture("shared").Texture("only_first").Save(dir.Path / "1.txm");
    const QString second = TxmBuilder().Texture("Shared").Save(dir.Path / "2.txm");
    const QString third = TxmBuilder().Texture("other").Save(dir.Path / "3.txm");
    TTextureIndex index;
    for (const QString& file : {first, second, third}) index.RegisterTextureLibrary(file);
    // The third library is registered last but lacks the name, so the second one, the last that
    // holds it, is the answer.
    EXPECT_EQ(index.FindTextureLibrary("SHARED"), second);
    EXPECT_EQ(index.FindTextureLibrary("only_first"), first);
    EXPECT_EQ(index.FindTextureLibrary("absent"), QString());
}

TEST(DataRelativePath, CutsAfterTheDataFolderInEitherSeparatorStyle) {
    // The folder name matches in any case, and the cut follows the first match:
    // D:\data\a\data\b.ale gives a\data\b.ale. What remains is written with backslashes whatever
    // the input used.
    const struct {
        const char* Path;
        const char* Expected;
    } cases[] = {
        {R"(D:\Games\Game\DATA\FX\misc.ale)", R"(FX\misc.ale)"},
        {R"(D:\Games\Game\Data\FX\misc.ale)", R"(FX\misc.ale)"},
        {"/home/me/game/data/fx/smoke.txm", R"(fx\smoke.txm)"},
        {R"(/home/me/Game/DaTa\Fx/sub/Smoke.txm)", R"(Fx\sub\Smoke.txm)"},
        {R"(D:\data\a\data\b.ale)", R"(a\data\b.ale)"},
        {R"(C:\effects\misc.ale)", R"(C:\effects\misc.ale)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DataRelativePath(c.Path), c.Expected) << c.Path;
    // Outside a data folder the whole path, as the system writes paths.
    for (const char* path : {"/home/me/database/misc.ale", "C:/effects/misc.ale"})
        EXPECT_EQ(DataRelativePath(path), QDir::toNativeSeparators(path)) << path;
}

TEST(VisEffectText, EffectWithoutTexturesInAnUnsavedDocument) {
    TEffect effect;
    effect.Name = "abc";
    // The CRC is a literal here, which pins the hash itself; the next test computes it with
    // NameHash and would follow a change there.
    EXPECT_EQ(VisEffectText(effect, "", TTextureIndex()),
              "[VisEffect]\r\nnickname = abc\r\nalchemy = \r\neffect_crc = 3954202050\r\n");
}

TEST(VisEffectText, NamesEachLibraryOfTheAppearancesOnceInRenderOrder) {
    TempDir dir;
    TTextureIndex index;
    index.RegisterTextureLibrary(
        TxmBuilder().Texture("smoke").Texture("shared").Save(dir.Path / "Game/DATA/FX/smoke.txm"));
    index.RegisterTextureLibrary(
        TxmBuilder().Texture("dust").Texture("shared").Save(dir.Path / "Game/data/fx/dust.txm"));

    TEffectLibrary doc;
    // The document owns the node, and the returned pointer stays valid as Nodes grows, because
    // only the unique_ptr moves.
    auto node = [&](std::unique_ptr<TFxNode> n, const std::string& texture) {
        if (auto* basic = dynamic_cast<TFxBasicAppearance*>(n.get())) basic->BasicApp.TexName = texture;
        if (auto* dust = dynamic_cast<TFLDustAppearance*>(n.get())) dust->BasicApp.TexName = texture;
        doc.Nodes.push_back(std::move(n));
        return doc.Nodes.back().get();
    };
    TEffect& effect = doc.Effects.emplace_back();
    effect.Name = "x_fx_smoke";
    EnsureRootInstance(effect);
    AddInstance(effect, node(std::make_unique<TFxMeshAppearance>(), ""));
    AddInstance(effect, node(std::make_unique<TFxBasicAppearance>(), "unknown"));
    AddInstance(effect, node(std::make_unique<TFxBasicAppearance>(), "shared")); // the later library
    AddInstance(effect, node(std::make_unique<TFxOrientedAppearance>(), "SMOKE"));
    AddInstance(effect, node(std::make_unique<TFLDustAppearance>(), "dust"));
    AddInstance(effect, node(std::make_unique<TFxBasicAppearance>(), "smoke"));

    // The empty and unknown names give no line. "shared" resolves to dust.txm, registered later,
    // and "SMOKE" to smoke.txm; the last two appearances only repeat these libraries. So dust
    // comes first although it was registered second.
    EXPECT_EQ(VisEffectText(effect, R"(D:\Games\Game\DATA\FX\misc.ale)", index),
              "[VisEffect]\r\nnickname = x_fx_smoke\r\nalchemy = FX\\misc.ale\r\neffect_crc = " +
                  QString::number(NameHash("x_fx_smoke")) +
                  "\r\ntextures = fx\\dust.txm\r\ntextures = FX\\smoke.txm\r\n");
}

} // namespace
