/*
 * Keeps the texture names of each selected library and uses them to write an effect's [VisEffect]
 * entry. Registering reads a library file and stores its names in files_; lookups work from those
 * names alone and do not touch the disk. For the entry, the texture names of the effect's
 * appearances go through the lookup, and a name that is not found adds no line, so libraries have
 * to be registered before the text is built.
 */
#include "TextureIndex.h"

#include "ALELibrary.h"
#include "AtomicFile.h"
#include "NameHash.h"
#include "QtText.h"
#include "TextureLibraryInfo.h"
#include "UTFReader.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <filesystem>

namespace sparkloom {

namespace {

constexpr std::string_view kAnimationSuffix = "_0";

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool HasImage(PTreeNode texture) {
    return TUTFFile::FindChild(texture->FirstChild, "MIPS") != nullptr ||
           TUTFFile::FindChild(texture->FirstChild, "MIP0") != nullptr;
}

// An animated texture is stored as its first frame "<base>_0" followed somewhere by an entry "<base>"
// holding the frame count; effects refer to it by the base name.
std::string RecordedName(const TUTFFile& utf, PTreeNode texture) {
    const std::string& name = texture->NodeData.Name;
    if (!name.ends_with(kAnimationSuffix)) return name;
    // "fire_0" gives "fire". The base is used only if its entry has a "Frame count" of at least 4
    // bytes; otherwise the texture keeps its full name.
    const std::string base = name.substr(0, name.size() - kAnimationSuffix.size());
    PTreeNode animation = TUTFFile::FindChild(texture, base);
    if (animation == nullptr) return name;
    PTreeNode frameCount = TUTFFile::FindChild(animation->FirstChild, "Frame count");
    return frameCount != nullptr && utf.LeafBytes(frameCount).size() >= 4 ? base : name;
}

// The result points into the node, so it must not outlive it. It is null for other node types and
// for an instance without a node.
const std::string* AppearanceTextureName(const TNodeListData& instance) {
    if (const auto* basic = dynamic_cast<const TFxBasicAppearance*>(instance.Node))
        return &basic->BasicApp.TexName;
    if (const auto* dust = dynamic_cast<const TFLDustAppearance*>(instance.Node))
        return &dust->BasicApp.TexName;
    return nullptr;
}

} // namespace

QString TTextureIndex::RegisterTextureLibrary(const QString& fileName) {
    for (const TTextureFile& file : files_)
        if (file.FileName == fileName) return {};
    // Added before the file is read, so after a failed load a second call with the same path
    // returns an empty text without another attempt.
    TTextureFile& entry = files_.emplace_back();
    entry.FileName = fileName;

    TUTFFile utf;
    try {
        if (!utf.LoadFromFile(ToPath(fileName)))
            return QString::fromStdString(utf.LastError());
    } catch (const TFileError& error) {
        return QString::fromStdString(error.what());
    }
    // The library hangs below the root entry "\", as in every file the game ships.
    PTreeNode top = utf.Root()->FirstChild;
    PTreeNode library = top != nullptr ? TUTFFile::FindChild(top->FirstChild, kTextureLibraryEntry) : nullptr;
    if (library == nullptr) return QStringLiteral("\"%1\" holds no \"Texture library\" entry").arg(fileName);
    for (PTreeNode texture = library->FirstChild; texture != nullptr; texture = texture->Next)
        if (HasImage(texture)) entry.Textures.push_back({RecordedName(utf, texture)});
    return {};
}

QString TTextureIndex::FindTextureLibrary(const std::string& textureName) const {
    QString found;
    for (const TTextureFile& file : files_)
        for (const TTexture& texture : file.Textures)
            if (EqualsIgnoringCase(texture.Name, textureName)) {
                found = file.FileName;
                // Leaves only the inner loop: later files are still searched, and a match there
                // replaces this one.
                break;
            }
    return found;
}

QString DataRelativePath(const QString& path) {
    QString slashed = path;
    slashed.replace(u'/', u'\\');
    const QString dataFolder = QStringLiteral("\\data\\");
    // "C:/Game/DATA/fx/a.ale" matches at 7, and skipping the 6 characters of the folder leaves
    // "fx\a.ale". The first data folder in the path counts.
    const qsizetype at = slashed.indexOf(dataFolder, 0, Qt::CaseInsensitive);
    return at < 0 ? QDir::toNativeSeparators(path) : slashed.mid(at + dataFolder.size());
}

QString VisEffectText(const TEffect& effect, const QString& documentFileName, const TTextureIndex& textures) {
    QStringList libraries;
    for (const auto& appearance : effect.Appearances) {
        const std::string* textureName = AppearanceTextureName(*appearance);
        if (textureName == nullptr) continue;
        const QString library = textures.FindTextureLibrary(*textureName);
        // Several appearances may draw from one library, which is listed once, at the place of its
        // first use.
        if (!library.isEmpty() && !libraries.contains(library)) libraries << library;
    }
    QStringList lines{QStringLiteral("[VisEffect]"), "nickname = " + ToQString(effect.Name),
                      "alchemy = " + DataRelativePath(documentFileName),
                      "effect_crc = " + QString::number(NameHash(effect.Name))};
    for (const QString& library : libraries) lines << "textures = " + DataRelativePath(library);
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace sparkloom
