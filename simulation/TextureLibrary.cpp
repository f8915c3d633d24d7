/*
 * Finds texture images in opened library containers and turns them into shared, counted cache
 * entries whose graphics objects are made and destroyed later. LoadTexture searches the containers
 * and gives the result to Cached, which reuses an entry or queues a new record;
 * UploadPendingTextures then creates its graphics texture. ReleaseTexture only moves an entry
 * whose count reaches zero onto a per-buffer list, which DeleteReleasedTextures empties. Image
 * bytes are never copied here: records hold views into the containers, so the containers must
 * outlive them. Where two locks are held at once, cacheLock_ is taken before textureLock_.
 */
#include "TextureLibrary.h"

#include "AtomicFile.h"
#include "ByteStream.h"
#include "NameHash.h"
#include "SystemFiles.h"
#include "TextureLibraryInfo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sparkloom {

namespace {

// Four bytes that FindSource skips, then four 32-bit floats.
constexpr std::size_t kFrameRecordSize = 20;

// MIPS wins when both leaves exist. Null means the entry has no image of its own, which makes
// FindSource try it as an animation.
PTreeNode ImageLeaf(PTreeNode entry) {
    if (entry == nullptr) return nullptr;
    PTreeNode leaf = TUTFFile::FindChild(entry->FirstChild, "MIPS");
    return leaf != nullptr ? leaf : TUTFFile::FindChild(entry->FirstChild, "MIP0");
}

} // namespace

// With 5 frames and f = 0.6 the product is 2.4, giving frame 2. A single frame makes the product 0
// and so returns the first.
TTexCoords FrameLookup(const TParticleTexture* texture, float f) {
    if (texture == nullptr || texture->Frames.empty()) return {};
    const float n1 = static_cast<float>(texture->Frames.size() - 1);
    const float product = n1 * f;
    // Frame values outside 0..1 (or not numbers) stay on the texture's first or last frame.
    if (!(product > 0)) return texture->Frames.front();
    // Must come before the cast below, since converting a float too large for size_t is undefined.
    if (product >= n1) return texture->Frames.back();
    return texture->Frames[static_cast<std::size_t>(std::nearbyint(product))];
}

// The placeholder starts as uploaded with name 0 and no source bytes, so it never enters the
// pending list and ReuploadAllTextures passes over it.
TTextureCache::TTextureCache() {
    auto dummy = std::make_unique<TParticleTexture>();
    dummy->NameHash = TextureNameHash("Dummy");
    auto record = std::make_unique<TGLTextureRecord>();
    record->NameHash = dummy->NameHash;
    record->Uploaded = 1;
    dummy->GLTexture = record.get();
    dummy->RefCount = 1; // never released
    dummy_ = dummy.get();
    records_.push_back(std::move(record));
    cache_.push_back(std::move(dummy));
}

TTextureCache::~TTextureCache() = default;

bool TTextureCache::AddTextureLibrary(const std::filesystem::path& fileName, std::string* error) {
    // The file is read before filesLock_ is taken, so lookups are not held up by the disk.
    TTextureFile file{std::make_unique<TUTFFile>(), PathToUtf8(fileName)};
    bool ok = false;
    try {
        ok = file.Container->LoadFromFile(fileName);
        if (!ok && error != nullptr) *error = file.Container->LastError();
    } catch (const TFileError& e) {
        if (error != nullptr) *error = e.what();
    }
    std::lock_guard lock(filesLock_);
    // A container that failed to load is listed too: LibraryCount includes it, while FindSource
    // skips it.
    files_.push_front(std::move(file));
    return ok;
}

std::size_t TTextureCache::LibraryCount() const {
    std::lock_guard lock(filesLock_);
    return files_.size();
}

// Returns the first usable match, so a newer library hides the same name in older ones. An entry
// that is neither an image nor a complete animation does not end the search; it goes on in the
// next library.
std::optional<TTextureCache::TTextureSource> TTextureCache::FindSource(const std::string& name) const {
    std::lock_guard lock(filesLock_);
    for (const auto& file : files_) {
        TUTFFile& utf = *file.Container;
        if (!utf.Loaded() || utf.Root()->FirstChild == nullptr) continue;
        PTreeNode library = TUTFFile::FindChild(utf.Root()->FirstChild->FirstChild, kTextureLibraryEntry);
        if (library == nullptr) continue;
        PTreeNode entry = TUTFFile::FindChild(library->FirstChild, name);
        if (entry == nullptr) continue;
        if (PTreeNode image = ImageLeaf(entry)) return TTextureSource{utf.LeafBytes(image), {}, 0, false};

        // An animated entry holds only timing and rectangles; its image is a sibling entry, so
        // "fire" takes its pixels from "fire_0" in the same library.
        PTreeNode atlas = ImageLeaf(TUTFFile::FindChild(library->FirstChild, name + "_0"));
        if (atlas == nullptr) continue;
        // A leaf that is too short counts as absent, so the reads below stay within its bytes.
        auto leaf = [&](const char* leafName, std::size_t minimum) {
            auto bytes = utf.LeafAllocatedBytes(TUTFFile::FindChild(entry->FirstChild, leafName));
            return bytes.size() >= minimum ? bytes : std::span<const std::uint8_t>{};
        };
        float spf = 0;
        if (auto fps = leaf("FPS", 4); !fps.empty()) {
            // An FPS of 0 would give an infinite period that passes the check below; it is no animation.
            const float f = ByteReader(fps).F32();
            if (f > 0) spf = 1.0f / f;
        }
        std::uint32_t frames = 0;
        if (auto count = leaf("Frame count", 4); !count.empty()) frames = ByteReader(count).U32();
        auto rects = leaf("Frame rects", kFrameRecordSize);
        // Whole records only: 50 bytes hold 2, and the last 10 are ignored.
        const auto records = static_cast<std::uint32_t>(rects.size() / kFrameRecordSize);
        if (!(spf > 0) || frames == 0 || records == 0) continue;

        // The stated count may exceed the stored rectangles; the smaller bounds the reads.
        const std::uint32_t n = std::min(frames, records);
        ByteReader r(rects);
        auto record = [&](std::uint32_t i) {
            r.Seek(i * kFrameRecordSize + 4);
            std::array<float, 4> uv{};
            for (auto& x : uv) x = r.F32();
            return uv;
        };
        const auto first = record(0);
        // The first rectangle sets the cell size for every frame; the others supply only their
        // position.
        const float w = std::fabs(first[0] - first[2]), h = std::fabs(first[1] - first[3]);
        const float columns = std::round(1 / w), rows = std::round(1 / h);
        std::vector<TTexCoords> coords(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto uv = record(i);
            // Corners become grid positions. If the first record is 0, 1, 0.25, 0.75, the cells
            // are 0.25 wide and high in a 4 by 4 grid, and a record starting 0.5, 0.5 yields 2 and
            // 1.
            coords[i] = {columns * uv[0], rows * uv[1] - 1, w, h};
        }
        return TTextureSource{utf.LeafBytes(atlas), std::move(coords), spf, true};
    }
    return std::nullopt;
}

bool TTextureCache::HasTexture(const std::string& name) const {
    return FindSource(name).has_value();
}

TParticleTexture* TTextureCache::LoadTexture(const std::string& name) {
    if (auto source = FindSource(name))
        return Cached(name, source->Bytes, std::move(source->Frames), source->SecondsPerFrame,
                      source->Animated);
    std::lock_guard cacheLock(cacheLock_);
    ++dummy_->RefCount;
    return dummy_;
}

std::vector<std::string> MissingTextureNames(const TEffect& effect, const TTextureCache& textures) {
    std::vector<std::string> names;
    for (const TNodeListData* instance : effect.AllInstances()) {
        const auto* appearance = dynamic_cast<const TFxBasicAppearance*>(instance->Node);
        if (appearance == nullptr || appearance->BasicApp.TexName.empty()) continue;
        const std::string& name = appearance->BasicApp.TexName;
        // Checking the collected names first spares a repeated missing name another library
        // search.
        if (std::find(names.begin(), names.end(), name) == names.end() && !textures.HasTexture(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A hit is decided by hash alone and ignores the source and frames passed in, so a library opened
// later does not change a texture already cached.
TParticleTexture* TTextureCache::Cached(const std::string& name, std::span<const std::uint8_t> source,
                                        std::vector<TTexCoords> frames, float spf, bool animated) {
    const std::uint32_t hash = TextureNameHash(name);
    std::lock_guard lock(cacheLock_);
    for (auto& t : cache_) {
        if (t->NameHash != hash) continue;
        // An entry with count 0 is still cached but listed for deletion. Released with index 1 and
        // loaded again, it must leave list 1, or the next pass for that buffer would free it while
        // in use.
        if (t->RefCount == 0) deletion_[t->PendingDeletion].remove(t.get()); // revived before deletion
        ++t->RefCount;
        return t.get();
    }
    auto texture = std::make_unique<TParticleTexture>();
    texture->NameHash = hash;
    texture->HasFrames = animated;
    texture->Frames = std::move(frames);
    texture->SecondsPerFrame = spf;
    texture->RefCount = 1;
    auto record = std::make_unique<TGLTextureRecord>();
    record->NameHash = hash;
    record->Source = source;
    record->Flip = true;
    record->Name = name;
    texture->GLTexture = record.get();
    {
        std::lock_guard textures(textureLock_);
        // Queue the raw pointer before the move below, which leaves record null.
        pending_.push_front(record.get());
        records_.push_back(std::move(record));
    }
    cache_.push_back(std::move(texture));
    return cache_.back().get();
}

// The index must be 0 to 2, one for each deletion list. The placeholder's count is never lowered.
void TTextureCache::ReleaseTexture(TParticleTexture* texture, int bufferIndex) {
    if (texture == nullptr || texture == dummy_) return;
    std::lock_guard lock(cacheLock_);
    if (--texture->RefCount == 0) {
        texture->PendingDeletion = static_cast<std::uint8_t>(bufferIndex);
        deletion_[bufferIndex].push_back(texture);
    }
}

void TTextureCache::DeleteReleasedTextures(int bufferIndex, ITextureUploader& uploader) {
    std::lock_guard lock(cacheLock_);
    for (TParticleTexture* texture : deletion_[bufferIndex]) {
        {
            std::lock_guard textures(textureLock_);
            TGLTextureRecord* record = texture->GLTexture;
            if (record->Uploaded != 0) {
                if (record->GLName != 0) uploader.DeleteTexture(record->GLName);
                records_.remove_if([&](const auto& r) { return r.get() == record; });
            } else {
                // The pending list still points to this record, so freeing it here would leave
                // that pointer dangling.
                record->Deleted = true; // freed by the next upload pass
            }
        }
        cache_.remove_if([&](const auto& t) { return t.get() == texture; });
    }
    deletion_[bufferIndex].clear();
}

void TTextureCache::UploadPendingTextures(ITextureUploader& uploader) {
    std::lock_guard lock(textureLock_);
    for (TGLTextureRecord* record : pending_) {
        if (record->Deleted) {
            records_.remove_if([&](const auto& r) { return r.get() == record; });
            continue;
        }
        if (record->GLName == 0) {
            Upload(*record, uploader);
            record->Uploaded = 1;
        }
    }
    pending_.clear();
}

// Overwrites the graphics names without deleting the old ones, so it suits a new context in which
// those names mean nothing.
void TTextureCache::ReuploadAllTextures(ITextureUploader& uploader) {
    std::lock_guard lock(textureLock_);
    for (auto& record : records_)
        if (!record->Source.empty()) Upload(*record, uploader);
}

// Both callers hold textureLock_, which also guards the problem list.
void TTextureCache::Upload(TGLTextureRecord& record, ITextureUploader& uploader) {
    // A refused image leaves GL name 0, which binds nothing: the texture draws as "Dummy" does.
    // It is reported once, not again with every new graphics context.
    record.GLName = uploader.CreateTexture(record.Source, record.Flip);
    const bool refused = record.GLName == 0;
    if (refused && !record.Refused) {
        const std::string why = uploader.LastError();
        uploadProblems_.push_back("texture \"" + record.Name +
                                  "\" draws untextured: " + (why.empty() ? "its image was refused" : why));
    }
    // Cleared by a success, so a later refusal of the same image is reported again.
    record.Refused = refused;
}

std::vector<std::string> TTextureCache::TakeUploadProblems() {
    std::lock_guard lock(textureLock_);
    return std::exchange(uploadProblems_, {});
}

// Includes the placeholder and released entries not yet deleted.
std::size_t TTextureCache::CachedCount() const {
    std::lock_guard lock(cacheLock_);
    return cache_.size();
}

std::size_t TTextureCache::PendingUploadCount() const {
    std::lock_guard lock(textureLock_);
    return pending_.size();
}

} // namespace sparkloom
