#pragma once
// Records of a running effect: particles, their render records, emitter and field instances,
// node instances with their matrices, and the texture groups that particles are drawn in.

#include "ALELibrary.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sparkloom {

/// The fixed simulation step in seconds.
inline constexpr float SimulationStep = 0.01f;

enum RenderKind : int { RenderBasic = 0, RenderPerpendicular = 1, RenderRectangular = 2, RenderBeam = 3 };
inline constexpr int kRenderKinds = 4;

struct TVec3 {
    float X = 0, Y = 0, Z = 0;
    TVec3 operator+(const TVec3& o) const { return {X + o.X, Y + o.Y, Z + o.Z}; }
    TVec3& operator+=(const TVec3& o) {
        X += o.X, Y += o.Y, Z += o.Z;
        return *this;
    }
    TVec3 operator*(float s) const { return {X * s, Y * s, Z * s}; }
    float Length() const { return std::sqrt(X * X + Y * Y + Z * Z); }
    bool operator==(const TVec3&) const = default;
};

/// A point through the whole matrix (translation in the fourth row).
inline TVec3 TransformPoint(const TVec3& v, const TMatrix4& m) {
    return {v.X * m.M[0][0] + v.Y * m.M[1][0] + v.Z * m.M[2][0] + m.M[3][0],
            v.X * m.M[0][1] + v.Y * m.M[1][1] + v.Z * m.M[2][1] + m.M[3][1],
            v.X * m.M[0][2] + v.Y * m.M[1][2] + v.Z * m.M[2][2] + m.M[3][2]};
}
/// A direction through the upper 3x3 block only.
inline TVec3 TransformDirection(const TVec3& v, const TMatrix4& m) {
    return {v.X * m.M[0][0] + v.Y * m.M[1][0] + v.Z * m.M[2][0],
            v.X * m.M[0][1] + v.Y * m.M[1][1] + v.Z * m.M[2][1],
            v.X * m.M[0][2] + v.Y * m.M[1][2] + v.Z * m.M[2][2]};
}

/// A texture frame: column and row of the cell in the atlas grid, and the cell's size.
struct TTexCoords {
    float Column = 0, Row = 0, Width = 1, Height = 1;
    bool operator==(const TTexCoords&) const = default;
};

/// The per-particle record the renderer uploads as vertex attributes; its layout is a GPU format.
struct TRenderData {
    float Position[3]; // world position
    float Color[3];
    float Alpha;
    float Rotation; // minus Rotate; for rectangles 1, or 0 when centred on the position
    float Size;
    float Aspect;       // aspect, length, or beam length
    float Width;        // motion blur flag, or width
    float Row0[3];      // world direction, or rotation row 0
    float Row1[3];      // velocity, rotation row 1, or the next beam particle's direction
    float Row2[3];      // rotation row 2, or the next beam particle's position
    float NextColor[4]; // next beam particle's colour and alpha
    float Newest;       // beam: 1 when no newer particle exists
    float NextSize[3];  // next beam particle's size, aspect, width
    TTexCoords Frame;
};
static_assert(sizeof(TRenderData) == 128);
static_assert(offsetof(TRenderData, Color) == 12 && offsetof(TRenderData, Alpha) == 24);
static_assert(offsetof(TRenderData, Rotation) == 28 && offsetof(TRenderData, Size) == 32);
static_assert(offsetof(TRenderData, Aspect) == 36 && offsetof(TRenderData, Width) == 40);
static_assert(offsetof(TRenderData, Row0) == 44 && offsetof(TRenderData, Row1) == 56);
static_assert(offsetof(TRenderData, Row2) == 68 && offsetof(TRenderData, NextColor) == 80);
static_assert(offsetof(TRenderData, Newest) == 96 && offsetof(TRenderData, NextSize) == 100);
static_assert(offsetof(TRenderData, Frame) == 112);

/// What the simulation does with an appearance, decided once per run instead of per particle.
enum class TAppearanceKind : std::uint8_t { Basic, Perpendicular, Rectangular, Beam, Dust, Particle, Other };
/// What a field does to particles.
enum class TFieldKind : std::uint8_t { Gravity, Air, Turbulence, Radial, Other };

TAppearanceKind AppearanceKindOf(const TFxNode* appearance);
TFieldKind FieldKindOf(const TFxNode* field);

struct TNodeTreeElement;
struct TExecutedEffect;
struct TEmitterInstance;
struct TParticleTexture;
struct TTextureRenderEntry;

/// The matrices that place one instance of a running effect.
struct TBasicNode {
    TNodeTreeElement* Element = nullptr;
    TNodeTreeElement* CommonAncestor = nullptr;
    TMatrix4 Relative = Identity4();
    TMatrix4 ReverseRelative = Identity4();
    TMatrix4 Local = Identity4();
    TMatrix4 World = Identity4();
    TMatrix4 ReverseWorld = Identity4();
    float NodeTime = 0;
    bool Marker = false;
};

/// Mirror of the effect's instance tree; the root element holds nothing.
struct TNodeTreeElement {
    TNodeTreeElement() = default;
    TNodeTreeElement(const TNodeTreeElement&) = delete;
    TNodeTreeElement& operator=(const TNodeTreeElement&) = delete;
    /// Frees the subtree without recursion: a file may hang its instances in one chain thousands deep.
    ~TNodeTreeElement();

    TNodeTreeElement* Parent = nullptr;
    std::vector<std::unique_ptr<TNodeTreeElement>> Children;
    TBasicNode* Basic = nullptr; // the instance's slot, or none
    TFxNode* Node = nullptr;     // none for the root instance
};

/// Pages straight from the system for large blocks, given back whole when freed: a render buffer that
/// grows leaves no freed block behind in the heap, and pages never written are never resident.
void* AllocatePages(std::size_t bytes);
void FreePages(void* p, std::size_t bytes) noexcept;
inline constexpr std::size_t kPagesFrom = std::size_t{256} << 10;

/// Allocates without writing: a buffer sized for every live particle then touches only the memory of
/// the records drawn, each written whole when its particle is published.
template <class T> struct TUnwrittenAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = TUnwrittenAllocator<U>;
    };
    TUnwrittenAllocator() = default;
    template <class U> TUnwrittenAllocator(const TUnwrittenAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n * sizeof(T) < kPagesFrom) return std::allocator<T>::allocate(n);
        return static_cast<T*>(AllocatePages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kPagesFrom) return std::allocator<T>::deallocate(p, n);
        FreePages(p, n * sizeof(T));
    }
    template <class U> void construct(U*) noexcept {}
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
/// A particle's state. Its render record is not kept: publishing writes it from this state, straight
/// into the render buffer and only for the particles that are drawn.
struct TParticle {
    TVec3 Position; // in the appearance's space
    TVec3 Velocity;
    TVec3 Direction;
    float Age = 0;
    float Life = 0;
    float BirthFrequency = 0; // beams
    std::uint32_t Steps = 0;
    bool Linked = false;       // beams: a newer particle exists
    bool LinkedAtStep = false; // beams: Linked as the particle's last step saw it, which its record shows
    bool Dead = false;
    bool Drawable = true;
    // The emitter instance the particle came from: its appearance, texture and the appearance's
    // node are the particle's.
    TEmitterInstance* Emitter = nullptr;
    /// The effect the particle started for its life, which follows it (its ParentParticle is this one).
    TExecutedEffect* LifeEffect = nullptr;
};
static_assert(sizeof(TParticle) <= 72);

/// A list's particles in birth order, oldest first, one after another in one block: a step walks them
/// in memory order, keeps the survivors in place (moved down over the dead) and adds births at the
/// end. A particle's address therefore changes; the effect started for its life is told each time.
struct TParticleList {
    std::vector<TParticle, TUnwrittenAllocator<TParticle>> Items;
    std::uint32_t Count() const { return static_cast<std::uint32_t>(Items.size()); }
    TParticle* Oldest() { return Items.empty() ? nullptr : &Items.front(); }
    TParticle* Newest() { return Items.empty() ? nullptr : &Items.back(); }
    /// A particle with every field at its initial value, added as the newest; the others may move.
    TParticle& Add();
};

struct TFieldInstance {
    TFxNode* Node = nullptr;
    TFieldKind Kind = TFieldKind::Other;
    std::int32_t Steps = 0;
    float Time = 0;
    float EvaluationTime = 0;
    bool Expired = false;
    TBasicNode* Basic = nullptr;
};

struct TApproachValues {
    TVec3 Vector;
    float Rate = 0;
    bool Random = false;
};

/// The particles one emitter feeds into one appearance, and the fields acting on them.
struct TParticelPerEmitter {
    TParticleList Particles;
    std::vector<TFieldInstance> Fields;
    bool IsBeam = false;
    bool IsCone = false;
    bool MotionBlur = false;
    std::vector<TApproachValues> ApproachValues;
    TEmitterInstance* Emitter = nullptr;
};

struct TEmitterInstance {
    float Time = 0;
    float LastEmitCount = 0;
    float LastFrequency = 0;
    float CurrentPressure = 0;
    float Lifespan = 0;
    double Accumulator = 0;
    std::int32_t Spawned = 0;
    std::uint32_t Steps = 0;
    bool Finished = false;
    TBasicEmitter* Emitter = nullptr;
    TFxNode* Appearance = nullptr;
    TAppearanceKind AppearanceKind = TAppearanceKind::Other;
    TParticelPerEmitter* List = nullptr;
    TParticleTexture* Texture = nullptr;
    bool InitialDone = false;
    TBasicNode* EmitterNode = nullptr;
    TBasicNode* AppearanceNode = nullptr;
    TExecutedEffect* Effect = nullptr;
};

/// Particle lists of one texture, by render kind.
struct TParticelsForTexture {
    std::array<std::vector<std::unique_ptr<TParticelPerEmitter>>, kRenderKinds> Lists; // front = first
    TTextureRenderEntry* Entry = nullptr;
    TParticleTexture* Texture = nullptr;
    std::string TextureName;
    std::uint32_t NameHash = 0;
};

/// One effect being played.
struct TExecutedEffect {
    std::list<TParticelsForTexture> Groups;
    std::list<TEmitterInstance> Emitters;
    std::vector<TBasicNode> Nodes;
    std::unique_ptr<TNodeTreeElement> NodeTree = std::make_unique<TNodeTreeElement>();
    TMatrix4 BaseTransform = Identity4();
    TEffectLibrary* Library = nullptr;
    std::int32_t EffectIndex = -1;
    // Read by the user-interface thread's frame timer without taking the simulation lock.
    std::atomic<bool> Stopped{true};
    std::atomic<std::uint32_t> Steps{0}; // since the start: the effect's time is Steps x 0.01 s
    /// Starts again once every emitter of the run is done and no particle is left.
    std::atomic<bool> Loop{false};
    TParticle* ParentParticle = nullptr;
    // Sub-effect bookkeeping: the preview run this effect belongs to, how deeply it is nested,
    // and whether it was started for a particle's death (and so belongs to no particle).
    TExecutedEffect* Run = this;
    int Depth = 0;
    bool ForDeath = false;
};

/// Points the effect started for the particle's life at the particle where it is now.
inline void FollowParticle(TParticle& p) {
    if (p.LifeEffect != nullptr) p.LifeEffect->ParentParticle = &p;
}

/// A render entry per texture, shared by the groups of every effect that use it.
struct TTextureRenderEntry {
    TParticleTexture* Texture = nullptr;
    std::uint32_t NameHash = 0;
    std::uint32_t Index = 0;
    std::array<std::uint32_t, kRenderKinds> Counts{};
    std::atomic<int> RefCount{0};
};

static_assert(std::is_trivially_copyable_v<TRenderData> && std::is_trivially_destructible_v<TRenderData>);

/// The bytes of a record of each render kind in a render buffer. A kind keeps only the part of the
/// record it writes: every kind the fields up to Row1 and the frame, perpendicular ones Row2 as well,
/// beams the whole record. The frame comes right after the part kept; the rest reads as zeros.
inline constexpr std::array<std::uint32_t, kRenderKinds> kRecordBytes = {84, 96, 84, 128};
static_assert(kRecordBytes[RenderRectangular] == kRecordBytes[RenderBasic] && kRecordBytes[RenderBeam] == sizeof(TRenderData));
static_assert(offsetof(TRenderData, Row1) + 12 == 68 && offsetof(TRenderData, Row2) + 12 == 80);

/// The records of one render kind: Count of them, kRecordBytes of the kind each, one after the other,
/// as the renderer uploads them.
struct TParticleRenderBuffer {
    explicit TParticleRenderBuffer(int kind = RenderBeam) : RecordBytes(kRecordBytes[static_cast<std::size_t>(kind)]) {}
    std::vector<std::byte, TUnwrittenAllocator<std::byte>> Data;
    std::uint32_t Count = 0;
    std::uint32_t RecordBytes;
    /// Room for this many records; what was written stays, what is added is not written.
    void Reserve(std::size_t records) {
        if (Capacity() < records) Data.resize(records * RecordBytes);
    }
    std::size_t Capacity() const { return Data.size() / RecordBytes; }
    /// Writes the part of r this kind keeps as record i.
    void Put(std::size_t i, const TRenderData& r) {
        std::byte* to = Data.data() + i * RecordBytes;
        // Sizes known to the compiler: the copies become a few moves instead of calls.
        switch (RecordBytes) {
        case kRecordBytes[RenderBasic]: return PutKept<kRecordBytes[RenderBasic]>(to, r);
        case kRecordBytes[RenderPerpendicular]: return PutKept<kRecordBytes[RenderPerpendicular]>(to, r);
        default: return PutKept<sizeof(TRenderData)>(to, r);
        }
    }
    /// Record i whole, the fields this kind does not keep zero.
    TRenderData Record(std::size_t i) const {
        TRenderData r{};
        const std::byte* from = Data.data() + i * RecordBytes;
        const std::size_t kept = RecordBytes - sizeof(TTexCoords);
        std::memcpy(&r, from, kept);
        std::memcpy(&r.Frame, from + kept, sizeof(TTexCoords));
        return r;
    }
    template <std::size_t Bytes> static void PutKept(std::byte* to, const TRenderData& r) {
        constexpr std::size_t kept = Bytes - sizeof(TTexCoords);
        std::memcpy(to, &r, kept);
        std::memcpy(to + kept, &r.Frame, sizeof(TTexCoords));
    }
    /// Records first to first + n, as the renderer uploads them.
    const std::byte* Bytes(std::size_t first) const { return Data.data() + first * RecordBytes; }
};

struct TSortedParticleRenderBuffer {
    std::array<TParticleRenderBuffer, kRenderKinds> Kinds{TParticleRenderBuffer(RenderBasic), TParticleRenderBuffer(RenderPerpendicular),
                                                          TParticleRenderBuffer(RenderRectangular), TParticleRenderBuffer(RenderBeam)};
    TParticleTexture* Texture = nullptr;
};

using TRenderBuffer = std::vector<TSortedParticleRenderBuffer>;

} // namespace sparkloom
