#pragma once
// The texture names of every texture library the user selected, so that an effect's [VisEffect]
// entry can name the libraries its appearances draw from. Entries are only ever added.

#include <QString>
#include <string>
#include <vector>

namespace sparkloom {

struct TEffect;

class TTextureIndex {
public:
    struct TTexture {
        std::string Name;
    };
    /// One selected library; unrelated to the running simulation's library list.
    struct TTextureFile {
        QString FileName;
        std::vector<TTexture> Textures;
    };

    /// Adds the library once per exact path and lists its textures; an animated texture is listed by
    /// its base name. Returns an error text (the library then stays listed without textures) or empty.
    QString RegisterTextureLibrary(const QString& fileName);
    /// The path of the last registered library holding the texture (names compared ignoring ASCII
    /// case), or empty.
    QString FindTextureLibrary(const std::string& textureName) const;

    const std::vector<TTextureFile>& Files() const { return files_; }

private:
    std::vector<TTextureFile> files_;
};

/// The part of a path after its data folder ("\data\" or "/data/" in any case), with backslashes as
/// the game writes them; a path without a data folder comes back whole, with the system's separators
/// (backslashes on Windows).
QString DataRelativePath(const QString& path);

/// The effect's entry for the game's effect configuration, every line ended by CR LF.
QString VisEffectText(const TEffect& effect, const QString& documentFileName, const TTextureIndex& textures);

} // namespace sparkloom
