/*
 * Describes node data as small records whose fields can be reached through a uniform list of
 * slots. A slot joins a constant info (name, id, type code) to the address of a live field; the
 * node classes hold the records by value and build the list by calling Describe on each. Reading
 * finds a slot by id and compares its type code, while writing walks the list in order. Member
 * initializers supply the defaults of a new node, and a field keeps its default until a property
 * with its id and type is read.
 */
#pragma once
// Property records of the node classes: every property's game name, id, value type and default,
// and the slot list through which readers, writers and editors reach the fields generically.

#include "ALEDataTypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace sparkloom {

/// Value type codes as stored in the node library block.
enum class TValueType : std::uint16_t {
    // The codes stand without the boolean value bit. ReadProperty clears that bit from the stored
    // type field before comparing, so a boolean matches 1 whichever value it carries.
    Boolean = 1,
    Integer = 2,
    Single = 3,
    String = 0x103,
    IntegerPair = 0x104,
    Transform = 0x105,
    // The three animation codes go with three different field types. A value stored with code
    // 0x202 for a property declared as 0x200 is not converted; it is kept as an unknown property.
    FloatAnimation = 0x200,
    ColorAnimation = 0x201,
    CurveAnimation = 0x202,
};

// Constant description of one property. Lookups go by Id alone; Name supplies the text of messages
// and need not be unique, since each beam alias repeats the name of its regular info.
struct TPropertyInfo {
    const char* Name;
    std::uint32_t Id;
    // Must equal the stored code exactly for the value to be read into a field, and must fit the
    // pointer type that Describe puts beside it.
    TValueType Type;
};

/// Pointer to the field that holds one property's value.
using TPropertyField = std::variant<bool*, std::int32_t*, float*, std::string*, TIntegerPair*,
                                    TTransformAnimation*, TFloatAnimation*, TColorAnimation*,
                                    TCurveAnimation*>;

// Couples an info with a field and owns neither. Copying a slot copies the two pointers, so a slot
// returned from a search still leads to the node's field after the list is gone.
struct TPropertySlot {
    const TPropertyInfo* Info;
    // The variant's alternative has to agree with Info->Type, for example float* with Single or
    // TCurveAnimation* with CurveAnimation. Describe makes this pairing by hand, so a change of a
    // field's type also needs a change of its info.
    TPropertyField Field;
};
using TPropertyList = std::vector<TPropertySlot>;

/// The game's property names and ids. All ids but Node_Lifespan and BeamApp_LineAppearance are the
/// name hash of the name.
namespace prop {
using enum TValueType;
// As inline variables these infos are one object across the whole program, with static lifetime.
// Slots and lookup results can therefore hold their addresses without owning them.
inline constexpr TPropertyInfo Node_Name{"Node_Name", 0xEFA8CE01, String};
// A plain float, unlike most timed values below, which are animations.
inline constexpr TPropertyInfo Node_Lifespan{"Node_Lifespan", 0xF27FDE7D, Single};
inline constexpr TPropertyInfo Node_Transform{"Node_Transform", 0xE13A59A1, Transform};
inline constexpr TPropertyInfo Appearance_LODCurve{"Appearance_LODCurve", 0x0C53B008, FloatAnimation};
inline constexpr TPropertyInfo BasicApp_Alpha{"BasicApp_Alpha", 0x04FC9016, FloatAnimation};
inline constexpr TPropertyInfo BasicApp_BlendInfo{"BasicApp_BlendInfo", 0x1506EB6C, IntegerPair};
inline constexpr TPropertyInfo BasicApp_Color{"BasicApp_Color", 0x048767E8, ColorAnimation};
// Takes a curve animation, whereas BasicApp_TexFrame takes a float animation; the two fields are
// not interchangeable.
inline constexpr TPropertyInfo BasicApp_CommonTexFrame{"BasicApp_CommonTexFrame", 0xF52B8DD5, CurveAnimation};
inline constexpr TPropertyInfo BasicApp_FlipTexU{"BasicApp_FlipTexU", 0xF3D52EE4, Boolean};
inline constexpr TPropertyInfo BasicApp_FlipTexV{"BasicApp_FlipTexV", 0xE8DC7F5E, Boolean};
inline constexpr TPropertyInfo BasicApp_HToVAspect{"BasicApp_HToVAspect", 0xE0E97650, FloatAnimation};
inline constexpr TPropertyInfo BasicApp_MotionBlur{"BasicApp_MotionBlur", 0xE91467F1, Boolean};
inline constexpr TPropertyInfo BasicApp_QuadTexture{"BasicApp_QuadTexture", 0xF87B5FD5, Boolean};
inline constexpr TPropertyInfo BasicApp_Rotate{"BasicApp_Rotate", 0x05DB630E, FloatAnimation};
inline constexpr TPropertyInfo BasicApp_Size{"BasicApp_Size", 0xF7C2EBA9, FloatAnimation};
inline constexpr TPropertyInfo BasicApp_TexFrame{"BasicApp_TexFrame", 0x015A6F47, FloatAnimation};
inline constexpr TPropertyInfo BasicApp_TexName{"BasicApp_TexName", 0x1BA23359, String};
inline constexpr TPropertyInfo BasicApp_TriTexture{"BasicApp_TriTexture", 0xF863872E, Boolean};
inline constexpr TPropertyInfo BasicApp_UseCommonTexFrame{"BasicApp_UseCommonTexFrame", 0xE2F60EEB, Boolean};
inline constexpr TPropertyInfo MeshApp_MeshId{"MeshApp_MeshId", 0x0B7EE41C, Integer};
inline constexpr TPropertyInfo MeshApp_MeshName{"MeshApp_MeshName", 0x18DADCA8, String};
inline constexpr TPropertyInfo MeshApp_ParticleTransform{"MeshApp_ParticleTransform", 0xF0004D58, Transform};
// The flag and the transform are separate properties with separate ids, so either can be read
// without the other.
inline constexpr TPropertyInfo MeshApp_UseParticleTransform{"MeshApp_UseParticleTransform", 0x001FC112, Boolean};
inline constexpr TPropertyInfo ParticleApp_DeathName{"ParticleApp_DeathName", 0x03B76E6C, String};
inline constexpr TPropertyInfo ParticleApp_LifeName{"ParticleApp_LifeName", 0x0EC7A290, String};
inline constexpr TPropertyInfo ParticleApp_SmoothRotation{"ParticleApp_SmoothRotation", 0x049A6DBE, Boolean};
inline constexpr TPropertyInfo ParticleApp_UseDynamicRotation{"ParticleApp_UseDynamicRotation", 0xE34C3C55, Boolean};
inline constexpr TPropertyInfo RectApp_CenterOnPos{"RectApp_CenterOnPos", 0xFB7958C1, Boolean};
inline constexpr TPropertyInfo RectApp_Length{"RectApp_Length", 0xE48DDAE2, FloatAnimation};
inline constexpr TPropertyInfo RectApp_Scale{"RectApp_Scale", 0xFBA203B8, FloatAnimation};
inline constexpr TPropertyInfo RectApp_ViewingAngleFade{"RectApp_ViewingAngleFade", 0xF9FEBF0D, Boolean};
inline constexpr TPropertyInfo RectApp_Width{"RectApp_Width", 0x1266735F, FloatAnimation};
// Shares its field name with RectApp_Width but not its id. Oriented nodes hold no rectangular
// record, so 0x1266735F read into one of them ends among its unknown properties.
inline constexpr TPropertyInfo OrientedApp_Width{"OrientedApp_Width", 0xFA03992F, FloatAnimation};
inline constexpr TPropertyInfo OrientedApp_Height{"OrientedApp_Height", 0xF267B8E1, FloatAnimation};
inline constexpr TPropertyInfo BeamApp_DisablePlaceHolder{"BeamApp_DisablePlaceHolder", 0x08508C35, Boolean};
inline constexpr TPropertyInfo BeamApp_DupeFirstParticle{"BeamApp_DupeFirstParticle", 0xE8B8CDE7, Boolean};
inline constexpr TPropertyInfo BeamApp_LineAppearance{"BeamApp_LineAppearance", 0x1C65B7B9, Boolean};
// Older spellings that beam appearances also accept when reading.
inline constexpr TPropertyInfo BeamApp_DisablePlaceHolderAlias{"BeamApp_DisablePlaceHolder", 0x0ABE0402, Boolean};
// Each alias differs from its regular info only in Id. Since Describe lists the regular infos
// alone, a flag read under 0x03503B61 is handed to the writer under 0xE8B8CDE7.
inline constexpr TPropertyInfo BeamApp_DupeFirstParticleAlias{"BeamApp_DupeFirstParticle", 0x03503B61, Boolean};
inline constexpr TPropertyInfo Emitter_EmitCount{"Emitter_EmitCount", 0xE7221F95, CurveAnimation};
inline constexpr TPropertyInfo Emitter_Frequency{"Emitter_Frequency", 0x023C350C, CurveAnimation};
inline constexpr TPropertyInfo Emitter_InitialParticles{"Emitter_InitialParticles", 0x0F9A9D52, Integer};
inline constexpr TPropertyInfo Emitter_InitLifeSpan{"Emitter_InitLifeSpan", 0x0A635880, CurveAnimation};
// A float animation despite the word curve in its name, and a different id from
// Appearance_LODCurve, so neither is accepted in place of the other.
inline constexpr TPropertyInfo Emitter_LODCurve{"Emitter_LODCurve", 0xFE077E05, FloatAnimation};
inline constexpr TPropertyInfo Emitter_MaxParticles{"Emitter_MaxParticles", 0xF5042852, CurveAnimation};
inline constexpr TPropertyInfo Emitter_Pressure{"Emitter_Pressure", 0x0AB180C5, CurveAnimation};
inline constexpr TPropertyInfo Emitter_VelocityApproach{"Emitter_VelocityApproach", 0x0681233E, CurveAnimation};
inline constexpr TPropertyInfo ConeEmitter_MaxRadius{"ConeEmitter_MaxRadius", 0xF636F07F, CurveAnimation};
inline constexpr TPropertyInfo ConeEmitter_MaxSpread{"ConeEmitter_MaxSpread", 0xFA4B5E41, CurveAnimation};
inline constexpr TPropertyInfo ConeEmitter_MinRadius{"ConeEmitter_MinRadius", 0x1C73D16B, CurveAnimation};
inline constexpr TPropertyInfo ConeEmitter_MinSpread{"ConeEmitter_MinSpread", 0x100E7F55, CurveAnimation};
inline constexpr TPropertyInfo CubeEmitter_Depth{"CubeEmitter_Depth", 0x14B74EB2, CurveAnimation};
inline constexpr TPropertyInfo CubeEmitter_Height{"CubeEmitter_Height", 0xEFB0F8CF, CurveAnimation};
inline constexpr TPropertyInfo CubeEmitter_MaxSpread{"CubeEmitter_MaxSpread", 0x08C7217F, CurveAnimation};
inline constexpr TPropertyInfo CubeEmitter_MinSpread{"CubeEmitter_MinSpread", 0xE282006B, CurveAnimation};
inline constexpr TPropertyInfo CubeEmitter_Width{"CubeEmitter_Width", 0xFD22A11C, CurveAnimation};
inline constexpr TPropertyInfo SphereEmitter_MaxRadius{"SphereEmitter_MaxRadius", 0x1874DE74, CurveAnimation};
inline constexpr TPropertyInfo SphereEmitter_MinRadius{"SphereEmitter_MinRadius", 0xF231FF60, CurveAnimation};
inline constexpr TPropertyInfo AirField_Approach{"AirField_Approach", 0x10423CEB, CurveAnimation};
inline constexpr TPropertyInfo AirField_Magnitude{"AirField_Magnitude", 0xE5E3524C, CurveAnimation};
inline constexpr TPropertyInfo CollideField_Height{"CollideField_Height", 0x11336C98, CurveAnimation};
inline constexpr TPropertyInfo CollideField_Reflectivity{"CollideField_Reflectivity", 0xF2468210, CurveAnimation};
inline constexpr TPropertyInfo CollideField_Width{"CollideField_Width", 0x138BDB51, CurveAnimation};
inline constexpr TPropertyInfo GravityField_Gravity{"GravityField_Gravity", 0xE02B8BD4, CurveAnimation};
inline constexpr TPropertyInfo RadialField_Approach{"RadialField_Approach", 0xF3CF5EA5, CurveAnimation};
// The only float animation among the radial properties: code 0x200 is read into the field, 0x202
// is not.
inline constexpr TPropertyInfo RadialField_Attenuation{"RadialField_Attenuation", 0x1A433168, FloatAnimation};
inline constexpr TPropertyInfo RadialField_Magnitude{"RadialField_Magnitude", 0x0064B3B9, CurveAnimation};
inline constexpr TPropertyInfo RadialField_Radius{"RadialField_Radius", 0xFF28F620, CurveAnimation};
inline constexpr TPropertyInfo TurbulenceField_Approach{"TurbulenceField_Approach", 0x1B970B9A, CurveAnimation};
inline constexpr TPropertyInfo TurbulenceField_Magnitude{"TurbulenceField_Magnitude", 0x1CEAC6D1, CurveAnimation};
} // namespace prop

/// Every property any class knows (aliases excluded), for messages about properties in the wrong class.
std::span<const TPropertyInfo* const> AllPropertyInfos();
// Also finds the two beam aliases, which AllPropertyInfos leaves out. Returns null for an id that
// matches nothing, so check the result before using it.
const TPropertyInfo* FindPropertyInfo(std::uint32_t id);

// Held by TFxNode itself and therefore present in every node; its three slots open every property
// list.
struct TBasicProperties {
    std::string Name;
    float Lifespan = 0; // +infinity: never expires
    TTransformAnimation Transform;
    void Describe(TPropertyList& out);
    // Compares member by member with exact float equality. An infinite Lifespan equals itself, but
    // a NaN would make the record differ from its own copy.
    bool operator==(const TBasicProperties&) const = default;
};

// Kept apart from TBasicAppearanceProperties because the two do not always occur together:
// TFxBasicAppearance holds both, TFLDustAppearance only the latter.
struct TAppearanceLodProperties {
    TFloatAnimation LODCurve{1};
    void Describe(TPropertyList& out);
    bool operator==(const TAppearanceLodProperties&) const = default;
};

// Shared by TFxBasicAppearance with its descendants and by TFLDustAppearance, so a new field or
// default affects all of them. Member order has no bearing on the written order, which Describe
// sets.
struct TBasicAppearanceProperties {
    TFloatAnimation Alpha{1};
    TIntegerPair BlendInfo{5, 2};
    TColorAnimation Color{1, 1, 1};
    TCurveAnimation CommonTexFrame{0};
    bool FlipTexU = false;
    bool FlipTexV = false;
    TFloatAnimation HToVAspect{1};
    bool MotionBlur = false;
    // The one flag in this record that starts as true; a node that never reads
    // BasicApp_QuadTexture keeps it set.
    bool QuadTexture = true;
    TFloatAnimation Rotate{0};
    TFloatAnimation Size{1};
    TFloatAnimation TexFrame{0};
    std::string TexName;
    bool TriTexture = false;
    // Selects no slots: TexFrame and CommonTexFrame are both listed whatever it holds, so neither
    // is lost on saving.
    bool UseCommonTexFrame = false;
    void Describe(TPropertyList& out);
    bool operator==(const TBasicAppearanceProperties&) const = default;
};

// Used by TFxMeshAppearance directly on top of the basic record. Mesh nodes have no LOD or basic
// appearance record, so ids such as BasicApp_Color are foreign to them.
struct TMeshAppearanceProperties {
    std::int32_t MeshId = 0;
    std::string MeshName;
    TTransformAnimation ParticleTransform;
    bool UseParticleTransform = false;
    void Describe(TPropertyList& out);
    bool operator==(const TMeshAppearanceProperties&) const = default;
};

// Added straight to the basic record by TFxParticleAppearance. The members stand alphabetically,
// but Describe puts LifeName before DeathName.
struct TParticleAppearanceProperties {
    std::string DeathName;
    std::string LifeName;
    bool SmoothRotation = false;
    bool UseDynamicRotation = false;
    void Describe(TPropertyList& out);
    bool operator==(const TParticleAppearanceProperties&) const = default;
};

// Held by TFxRectangularAppearance and inherited by the perp and beam appearances, which write
// these five slots after the basic appearance ones.
struct TRectangularAppearanceProperties {
    bool CenterOnPos = false;
    TFloatAnimation Length{1};
    TFloatAnimation Scale{1};
    bool ViewingAngleFade = false;
    TFloatAnimation Width{1};
    void Describe(TPropertyList& out);
    bool operator==(const TRectangularAppearanceProperties&) const = default;
};

// An alternative to the rectangular record, not an addition: TFxOrientedAppearance derives from
// TFxBasicAppearance. The Width here and the Width there have different ids.
struct TOrientedAppearanceProperties {
    TFloatAnimation Width{1};
    TFloatAnimation Height{1};
    void Describe(TPropertyList& out);
    bool operator==(const TOrientedAppearanceProperties&) const = default;
};

// Two of these flags can be set through two ids each, the regular one and an alias. If a node's
// data contains both, the one read later decides, since both slots point to the same field.
struct TBeamAppearanceProperties {
    bool DisablePlaceHolder = false;
    bool DupeFirstParticle = false;
    bool LineAppearance = false;
    void Describe(TPropertyList& out);
    bool operator==(const TBeamAppearanceProperties&) const = default;
};

// Common to the cone, cube and sphere emitters. TFLDustField is an emitter without this record, so
// code handling the emitter family must not assume that it exists.
struct TBasicEmitterProperties {
    TCurveAnimation EmitCount{0};
    TCurveAnimation Frequency{100};
    // A plain integer, while MaxParticles is a curve animation; generic code meets them as
    // different variant alternatives.
    std::int32_t InitialParticles = 0;
    TCurveAnimation InitLifeSpan{2};
    TFloatAnimation LODCurve{1};
    TCurveAnimation MaxParticles{10000};
    TCurveAnimation Pressure{10};
    TCurveAnimation VelocityApproach{0};
    void Describe(TPropertyList& out);
    bool operator==(const TBasicEmitterProperties&) const = default;
};

// Follows the basic emitter record in the list. Nothing in the record orders a minimum against its
// maximum; the four values are independent.
struct TConeEmitterProperties {
    TCurveAnimation MaxRadius{1};
    TCurveAnimation MaxSpread{0};
    TCurveAnimation MinRadius{0};
    TCurveAnimation MinSpread{0};
    void Describe(TPropertyList& out);
    bool operator==(const TConeEmitterProperties&) const = default;
};

// Gives the longest emitter list: 3 basic, 8 emitter and 5 cube slots make 16.
struct TCubeEmitterProperties {
    TCurveAnimation Depth{5};
    TCurveAnimation Height{5};
    TCurveAnimation MaxSpread{0};
    TCurveAnimation MinSpread{0};
    TCurveAnimation Width{5};
    void Describe(TPropertyList& out);
    bool operator==(const TCubeEmitterProperties&) const = default;
};

// Serves TFxSphereEmitter after the basic emitter record and TFLDustField without it. The same
// property ids are thus valid in both classes.
struct TSphereEmitterProperties {
    TCurveAnimation MaxRadius{1};
    TCurveAnimation MinRadius{0};
    void Describe(TPropertyList& out);
    bool operator==(const TSphereEmitterProperties&) const = default;
};

// Magnitude and Approach recur in the radial and turbulence records under other ids, so equal
// field names do not make the stored properties exchangeable.
struct TAirFieldProperties {
    TCurveAnimation Approach{1};
    TCurveAnimation Magnitude{1};
    void Describe(TPropertyList& out);
    bool operator==(const TAirFieldProperties&) const = default;
};

// Describe starts with Reflectivity, then Width and Height, unlike the alphabetical members here.
struct TCollideFieldProperties {
    TCurveAnimation Height{10};
    TCurveAnimation Reflectivity{0.7f};
    TCurveAnimation Width{10};
    void Describe(TPropertyList& out);
    bool operator==(const TCollideFieldProperties&) const = default;
};

struct TGravityFieldProperties {
    TCurveAnimation Gravity{9.8f};
    void Describe(TPropertyList& out);
    bool operator==(const TGravityFieldProperties&) const = default;
};

// The defaults differ from those of the like-named air fields: Approach starts at 0.3 instead of 1
// and Magnitude at 10 instead of 1.
struct TRadialFieldProperties {
    TCurveAnimation Approach{0.3f};
    TFloatAnimation Attenuation{1};
    TCurveAnimation Magnitude{10};
    TCurveAnimation Radius{50};
    void Describe(TPropertyList& out);
    bool operator==(const TRadialFieldProperties&) const = default;
};

// Has the same two members as the air record but stays a type of its own, with its own ids and a
// Magnitude default of 10.
struct TTurbulenceFieldProperties {
    TCurveAnimation Approach{1};
    TCurveAnimation Magnitude{10};
    void Describe(TPropertyList& out);
    bool operator==(const TTurbulenceFieldProperties&) const = default;
};

} // namespace sparkloom
