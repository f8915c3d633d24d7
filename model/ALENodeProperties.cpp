/*
 * Fills property slot lists and looks up property infos by id. Each record's Describe appends
 * pairs of an info and the address of the record's own field, so a caller can read or write the
 * value without knowing the record's type. Node classes chain these calls from the root record
 * down into one list, and the order of the pairs becomes the order of writing. The lookup needs no
 * node: it searches a table built once from the property groups and tries the two beam aliases
 * last.
 */
#include "ALENodeProperties.h"

#include "PropertyGroups.h"

#include <algorithm>
#include <vector>

namespace sparkloom {

namespace {
// Describe lists in write order.
template <class... Slots> void Add(TPropertyList& out, Slots... slots) { (out.push_back(slots), ...); }
} // namespace

// Appends without clearing, so that one list can collect several records in turn. The slots hold
// plain addresses of this object's fields and are usable only while the object stays alive in the
// same place; a copied node needs a list of its own.
void TBasicProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::Node_Name, &Name}, TPropertySlot{&prop::Node_Lifespan, &Lifespan},
        TPropertySlot{&prop::Node_Transform, &Transform});
}

void TAppearanceLodProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::Appearance_LODCurve, &LODCurve});
}

void TBasicAppearanceProperties::Describe(TPropertyList& out) {
    using namespace prop;
    // The using-directive shows the prop names as if they stood in namespace sparkloom, so a bare
    // name such as Color still finds the record's member first. TriTexture leads here although
    // Alpha is declared first: reordering these slots changes the written data, reordering the
    // struct's members does not.
    Add(out, TPropertySlot{&BasicApp_TriTexture, &TriTexture}, TPropertySlot{&BasicApp_QuadTexture, &QuadTexture},
        TPropertySlot{&BasicApp_MotionBlur, &MotionBlur}, TPropertySlot{&BasicApp_Color, &Color},
        TPropertySlot{&BasicApp_Alpha, &Alpha}, TPropertySlot{&BasicApp_Size, &Size},
        TPropertySlot{&BasicApp_HToVAspect, &HToVAspect}, TPropertySlot{&BasicApp_Rotate, &Rotate},
        TPropertySlot{&BasicApp_TexName, &TexName}, TPropertySlot{&BasicApp_BlendInfo, &BlendInfo},
        TPropertySlot{&BasicApp_UseCommonTexFrame, &UseCommonTexFrame},
        TPropertySlot{&BasicApp_TexFrame, &TexFrame}, TPropertySlot{&BasicApp_CommonTexFrame, &CommonTexFrame},
        TPropertySlot{&BasicApp_FlipTexU, &FlipTexU}, TPropertySlot{&BasicApp_FlipTexV, &FlipTexV});
}

void TMeshAppearanceProperties::Describe(TPropertyList& out) {
    using namespace prop;
    // UseParticleTransform does not decide what is listed: the transform has its slot even while
    // the flag is false, so it is still passed on when the node is written.
    Add(out, TPropertySlot{&MeshApp_MeshId, &MeshId}, TPropertySlot{&MeshApp_MeshName, &MeshName},
        TPropertySlot{&MeshApp_UseParticleTransform, &UseParticleTransform},
        TPropertySlot{&MeshApp_ParticleTransform, &ParticleTransform});
}

void TParticleAppearanceProperties::Describe(TPropertyList& out) {
    using namespace prop;
    Add(out, TPropertySlot{&ParticleApp_LifeName, &LifeName}, TPropertySlot{&ParticleApp_DeathName, &DeathName},
        TPropertySlot{&ParticleApp_UseDynamicRotation, &UseDynamicRotation},
        TPropertySlot{&ParticleApp_SmoothRotation, &SmoothRotation});
}

void TRectangularAppearanceProperties::Describe(TPropertyList& out) {
    using namespace prop;
    Add(out, TPropertySlot{&RectApp_CenterOnPos, &CenterOnPos},
        TPropertySlot{&RectApp_ViewingAngleFade, &ViewingAngleFade}, TPropertySlot{&RectApp_Scale, &Scale},
        TPropertySlot{&RectApp_Length, &Length}, TPropertySlot{&RectApp_Width, &Width});
}

void TOrientedAppearanceProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::OrientedApp_Width, &Width}, TPropertySlot{&prop::OrientedApp_Height, &Height});
}

void TBeamAppearanceProperties::Describe(TPropertyList& out) {
    using namespace prop;
    // Lists the regular infos only. The alias ids reach the same fields through
    // TFLBeamAppearance::FindAlias, which reading consults after this list has no match.
    Add(out, TPropertySlot{&BeamApp_DisablePlaceHolder, &DisablePlaceHolder},
        TPropertySlot{&BeamApp_DupeFirstParticle, &DupeFirstParticle},
        TPropertySlot{&BeamApp_LineAppearance, &LineAppearance});
}

void TBasicEmitterProperties::Describe(TPropertyList& out) {
    using namespace prop;
    Add(out, TPropertySlot{&Emitter_LODCurve, &LODCurve},
        TPropertySlot{&Emitter_InitialParticles, &InitialParticles},
        TPropertySlot{&Emitter_Frequency, &Frequency}, TPropertySlot{&Emitter_MaxParticles, &MaxParticles},
        TPropertySlot{&Emitter_EmitCount, &EmitCount}, TPropertySlot{&Emitter_InitLifeSpan, &InitLifeSpan},
        TPropertySlot{&Emitter_Pressure, &Pressure},
        TPropertySlot{&Emitter_VelocityApproach, &VelocityApproach});
}

void TConeEmitterProperties::Describe(TPropertyList& out) {
    using namespace prop;
    Add(out, TPropertySlot{&ConeEmitter_MinRadius, &MinRadius}, TPropertySlot{&ConeEmitter_MaxRadius, &MaxRadius},
        TPropertySlot{&ConeEmitter_MinSpread, &MinSpread}, TPropertySlot{&ConeEmitter_MaxSpread, &MaxSpread});
}

void TCubeEmitterProperties::Describe(TPropertyList& out) {
    using namespace prop;
    Add(out, TPropertySlot{&CubeEmitter_Width, &Width}, TPropertySlot{&CubeEmitter_Height, &Height},
        TPropertySlot{&CubeEmitter_Depth, &Depth}, TPropertySlot{&CubeEmitter_MinSpread, &MinSpread},
        TPropertySlot{&CubeEmitter_MaxSpread, &MaxSpread});
}

void TSphereEmitterProperties::Describe(TPropertyList& out) {
    // Runs for both TFxSphereEmitter and TFLDustField, so a slot added here appears in both
    // classes.
    Add(out, TPropertySlot{&prop::SphereEmitter_MinRadius, &MinRadius},
        TPropertySlot{&prop::SphereEmitter_MaxRadius, &MaxRadius});
}

void TAirFieldProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::AirField_Magnitude, &Magnitude}, TPropertySlot{&prop::AirField_Approach, &Approach});
}

void TCollideFieldProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::CollideField_Reflectivity, &Reflectivity},
        TPropertySlot{&prop::CollideField_Width, &Width}, TPropertySlot{&prop::CollideField_Height, &Height});
}

void TGravityFieldProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::GravityField_Gravity, &Gravity});
}

void TRadialFieldProperties::Describe(TPropertyList& out) {
    using namespace prop;
    // Attenuation is the one slot here that points to a TFloatAnimation; the other three point to
    // TCurveAnimation fields, matching the types in their infos.
    Add(out, TPropertySlot{&RadialField_Radius, &Radius}, TPropertySlot{&RadialField_Attenuation, &Attenuation},
        TPropertySlot{&RadialField_Magnitude, &Magnitude}, TPropertySlot{&RadialField_Approach, &Approach});
}

void TTurbulenceFieldProperties::Describe(TPropertyList& out) {
    Add(out, TPropertySlot{&prop::TurbulenceField_Magnitude, &Magnitude},
        TPropertySlot{&prop::TurbulenceField_Approach, &Approach});
}

std::span<const TPropertyInfo* const> AllPropertyInfos() {
    // Built on the first call and unchanged afterwards, so the returned span stays valid between
    // calls and its pointers may be kept. Initialization of a function-local static runs once even
    // with concurrent first callers.
    static const std::vector<const TPropertyInfo*> all = [] {
        std::vector<const TPropertyInfo*> infos;
        ForEachPropertyGroup([&](const auto& group) {
            for (const TPropertyRow& row : group.Rows) infos.push_back(row.Info);
        });
        return infos;
    }();
    return all;
}

const TPropertyInfo* FindPropertyInfo(std::uint32_t id) {
    auto all = AllPropertyInfos();
    // A linear search by id; the first match in group order is returned.
    auto it = std::find_if(all.begin(), all.end(), [id](const TPropertyInfo* p) { return p->Id == id; });
    if (it != all.end()) return *it;
    // The aliases are missing from the table, so they are compared separately. Without this step,
    // id 0x0ABE0402 in a node other than a beam would be reported as unknown instead of as a known
    // property in the wrong class.
    if (id == prop::BeamApp_DisablePlaceHolderAlias.Id) return &prop::BeamApp_DisablePlaceHolderAlias;
    if (id == prop::BeamApp_DupeFirstParticleAlias.Id) return &prop::BeamApp_DupeFirstParticleAlias;
    return nullptr;
}

} // namespace sparkloom
