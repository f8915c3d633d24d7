// `sparkloom-cli validate` vouches for a texture library only when every image in it decodes as the
// preview would decode it; the images that do not are listed by their texture's name.

#include "Commands.h"
#include "Fixtures.h"
#include "ImageFixtures.h"
#include "SystemFiles.h"
#include "TextureLibraryInfo.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sparkloom::test {
namespace {

/// A TGA header claiming 8192 x 8192 raw pixels, followed by eight bytes of them.
Bytes HugeTga() {
    ByteWriter out;
    out.U8(0);
    out.U8(0);
    out.U8(2);
    out.Zeros(9);
    out.U16(8192);
    out.U16(8192);
    out.U8(32);
    out.U8(8);
    out.Zeros(8);
    return out.Take();
}

std::string Validate(const std::filesystem::path& file, int& status) {
    std::ostringstream out, err;
    status = cli::Validate({file.string()}, {out, err});
    return out.str();
}

} // namespace

TEST(ValidateTextureLibrary, ImagesThatDoNotDecodeAreListedByTextureName) {
    TempDir dir;
    const std::filesystem::path file = dir.Path / "library.txm";
    const auto write = [&](const std::vector<std::pair<std::string, Bytes>>& images) {
        TUTFFile utf;
        PTreeNode library = utf.AddChild(utf.AddChild(utf.Root(), "\\"), kTextureLibraryEntry);
        for (const auto& [name, image] : images)
            utf.SetData(utf.AddChild(utf.AddChild(library, name), "MIPS"), image);
        utf.SaveToFile(file);
    };
    const Bytes spark = Tga(Gradient(4, 2));

    write({{"spark", spark}});
    int status = -1;
    EXPECT_EQ(Validate(file, status), PathToUtf8(file) + ": ok\n1 files, 1 ok, 0 with problems\n");
    EXPECT_EQ(status, 0);

    write({{"spark", spark}, {"giant", HugeTga()}, {"notes", {'t', 'e', 'x', 't'}}});
    const std::string out = Validate(file, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(PathToUtf8(file) + ": 2 problems\n"), std::string::npos) << out;
    EXPECT_NE(out.find("texture \"giant\" cannot be drawn: the TGA image claims 8192 x 8192 pixels"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("texture \"notes\" cannot be drawn: the bytes are no image"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("\"spark\""), std::string::npos) << out;
}

} // namespace sparkloom::test
