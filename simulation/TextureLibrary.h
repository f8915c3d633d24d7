#pragma once
// Texture libraries (.txm files) and the texture cache. Textures are looked up by name in the
// opened libraries, newest first, shared by hash and reference-counted; a released texture is
// deleted only after the render buffer that last used it has been drawn. Everything that needs
// the graphics API goes through ITextureUploader, which the render layer implements.

#include "SimulationTypes.h"
#include "UTFReader.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

namespace sparkloom {

/// The graphics side of textures.
class ITextureUploader {
public:
    virtual ~ITextureUploader() = default;
    /// Decodes image file bytes (flipped vertically when asked) into a new texture; returns its
    /// name, or 0 when the bytes are no image it can read.
    virtual std::uint32_t CreateTexture(std::span<const std::uint8_t> bytes, bool flip) = 0;
    virtual void DeleteTexture(std::uint32_t name) = 0;
    /// Why the last CreateTexture returned 0; empty when it did not, or when the uploader cannot tell.
    virtual std::string LastError() const { return {}; }
};

/// The graphics texture of one cached texture.
struct TGLTextureRecord {
    std::uint32_t NameHash = 0;
    std::uint32_t GLName = 0;
    std::int32_t Uploaded = 0;
    bool Deleted = false;
    std::span<const std::uint8_t> Source; // into a library's loaded bytes
    bool Flip = true;
    std::string Name;     // as the effect asked for it, for messages
    bool Refused = false; // the uploader made no texture of the image: it draws as "Dummy" does
};

struct TParticleTexture {
    std::uint32_t NameHash = 0;
    std::vector<TTexCoords> Frames;
    float SecondsPerFrame = 0;
    bool HasFrames = false;
    TGLTextureRecord* GLTexture = nullptr;
    std::int32_t RefCount = 0;
    std::uint8_t PendingDeletion = 0; // the render buffer index of its release
};

struct TTextureFile {
    std::unique_ptr<TUTFFile> Container;
    std::filesystem::path FileName;
};

/// The frame of a texture for a frame value f: rectangle round((n - 1) * f), ties to even, bounded
/// to the texture's frames; the whole image when it has none.
TTexCoords FrameLookup(const TParticleTexture* texture, float f);

class TTextureCache {
public:
    TTextureCache();
    ~TTextureCache();
    TTextureCache(const TTextureCache&) = delete;
    TTextureCache& operator=(const TTextureCache&) = delete;

    /// Opens a library and puts it first; a file that is no UTF container contributes nothing.
    /// Returns false (with the reason in error) when it could not be read.
    bool AddTextureLibrary(const std::filesystem::path& fileName, std::string* error = nullptr);
    std::size_t LibraryCount() const;

    /// The cached texture of that name (reference taken), or the "Dummy" texture.
    TParticleTexture* LoadTexture(const std::string& name);
    /// Whether an opened library holds a texture LoadTexture would find under that name.
    bool HasTexture(const std::string& name) const;
    void ReleaseTexture(TParticleTexture* texture, int bufferIndex);
    TParticleTexture* Dummy() const { return dummy_; }

    // User-interface thread, with the graphics context current.
    void DeleteReleasedTextures(int bufferIndex, ITextureUploader& uploader);
    void UploadPendingTextures(ITextureUploader& uploader);
    void ReuploadAllTextures(ITextureUploader& uploader);

    /// What went wrong since the last call: one message per texture whose image the uploader
    /// refused, naming the texture. Such a texture draws untextured, as the "Dummy" texture does.
    std::vector<std::string> TakeUploadProblems();

    std::size_t CachedCount() const;
    std::size_t PendingUploadCount() const;

private:
    struct TTextureSource {
        std::span<const std::uint8_t> Bytes;
        std::vector<TTexCoords> Frames;
        float SecondsPerFrame = 0;
        bool Animated = false;
    };
    std::optional<TTextureSource> FindSource(const std::string& name) const;
    TParticleTexture* Cached(const std::string& name, std::span<const std::uint8_t> source,
                             std::vector<TTexCoords> frames, float spf, bool animated);
    void Upload(TGLTextureRecord& record, ITextureUploader& uploader);

    std::list<TTextureFile> files_; // newest first
    mutable std::mutex filesLock_;
    std::list<std::unique_ptr<TParticleTexture>> cache_;
    std::array<std::list<TParticleTexture*>, 3> deletion_;
    mutable std::mutex cacheLock_; // the cache and the deletion lists
    std::list<std::unique_ptr<TGLTextureRecord>> records_;
    std::list<TGLTextureRecord*> pending_;
    std::vector<std::string> uploadProblems_;
    mutable std::mutex textureLock_; // records, pending uploads and upload problems
    TParticleTexture* dummy_ = nullptr;
};

/// The texture names the effect's appearances use that no opened library holds, sorted, each once.
std::vector<std::string> MissingTextureNames(const TEffect& effect, const TTextureCache& textures);

} // namespace sparkloom
