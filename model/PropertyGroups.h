#pragma once
// The property groups of the node classes in one table: each group's record, the rows an editor
// shows for it, and the members through which the node classes that carry it hold the record.
// Whatever goes through the groups one by one (the property panels, among others) follows from it.

#include "ALENodes.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>

namespace sparkloom {

/// One line of a group as an editor shows it.
struct TPropertyRow {
    const char* Caption;
    const TPropertyInfo* Info;
};

/// A group: its record, its rows top to bottom, and Carriers, a pointer to the record's member for
/// each class that brings the group into the family (its subclasses carry it through their base).
template <class TRecord, std::size_t RowCount, auto... Carriers> struct TPropertyGroup {
    using Record = TRecord;

    std::array<TPropertyRow, RowCount> Rows;

    /// The node's record of this group, or null for a node of a class that does not carry it.
    static TRecord* RecordOf(TFxNode& node) {
        for (TRecord* record : std::initializer_list<TRecord*>{MemberOf(node, Carriers)...})
            if (record != nullptr) return record;
        return nullptr;
    }

private:
    template <class TNode> static TRecord* MemberOf(TFxNode& node, TRecord TNode::*member) {
        auto* typed = dynamic_cast<TNode*>(&node);
        return typed != nullptr ? &(typed->*member) : nullptr;
    }
};

/// A group of the table: the record, then the carriers; the row count follows from the rows.
template <class TRecord, auto... Carriers, std::size_t RowCount>
constexpr auto Group(const TPropertyRow (&rows)[RowCount]) {
    return TPropertyGroup<TRecord, RowCount, Carriers...>{std::to_array(rows)};
}

/// Every group, in the order the property panels show them.
inline constexpr std::tuple kPropertyGroups{
    Group<TBasicProperties, &TFxNode::Basic>({
        {"Name", &prop::Node_Name},
        {"Transform", &prop::Node_Transform},
        {"Life Span", &prop::Node_Lifespan},
    }),
    Group<TBasicAppearanceProperties, &TFxBasicAppearance::BasicApp, &TFLDustAppearance::BasicApp>({
        {"Alpha", &prop::BasicApp_Alpha},
        {"Blend Mode", &prop::BasicApp_BlendInfo},
        {"Color", &prop::BasicApp_Color},
        {"Common Texture Frame", &prop::BasicApp_CommonTexFrame},
        {"Flip Texture Horizontal", &prop::BasicApp_FlipTexU},
        {"Flip Texture Vertical", &prop::BasicApp_FlipTexV},
        {"HToVAspect", &prop::BasicApp_HToVAspect},
        {"Motion Blur", &prop::BasicApp_MotionBlur},
        {"Quad Texture", &prop::BasicApp_QuadTexture},
        {"Rotation", &prop::BasicApp_Rotate},
        {"Size", &prop::BasicApp_Size},
        {"Texture Frame", &prop::BasicApp_TexFrame},
        {"Texture Name", &prop::BasicApp_TexName},
        {"Tri Texture", &prop::BasicApp_TriTexture},
        {"Use Common Texture Frame", &prop::BasicApp_UseCommonTexFrame},
    }),
    Group<TAppearanceLodProperties, &TFxBasicAppearance::Lod>({
        {"LOD Curve", &prop::Appearance_LODCurve},
    }),
    Group<TMeshAppearanceProperties, &TFxMeshAppearance::Mesh>({
        {"Mesh Id", &prop::MeshApp_MeshId},
        {"Mesh Name", &prop::MeshApp_MeshName},
        {"Particle Transform", &prop::MeshApp_ParticleTransform},
        {"Use Particle Transform", &prop::MeshApp_UseParticleTransform},
    }),
    Group<TParticleAppearanceProperties, &TFxParticleAppearance::ParticleApp>({
        {"Death Name", &prop::ParticleApp_DeathName},
        {"Life Name", &prop::ParticleApp_LifeName},
        {"Smooth Rotation", &prop::ParticleApp_SmoothRotation},
        {"Use Dynamic Rotation", &prop::ParticleApp_UseDynamicRotation},
    }),
    Group<TRectangularAppearanceProperties, &TFxRectangularAppearance::Rect>({
        {"Center On Pos", &prop::RectApp_CenterOnPos},
        {"Length", &prop::RectApp_Length},
        {"Scale", &prop::RectApp_Scale},
        {"Viewing Angle Fade", &prop::RectApp_ViewingAngleFade},
        {"Width", &prop::RectApp_Width},
    }),
    Group<TOrientedAppearanceProperties, &TFxOrientedAppearance::Oriented>({
        {"Width", &prop::OrientedApp_Width},
        {"Heigth", &prop::OrientedApp_Height},
    }),
    Group<TBeamAppearanceProperties, &TFLBeamAppearance::Beam>({
        {"Disable Place Holder", &prop::BeamApp_DisablePlaceHolder},
        {"Duplicate First Particle", &prop::BeamApp_DupeFirstParticle},
        {"Line Appearance", &prop::BeamApp_LineAppearance},
    }),
    Group<TBasicEmitterProperties, &TBasicEmitter::Emitter>({
        {"Emit Count", &prop::Emitter_EmitCount},
        {"Frequency", &prop::Emitter_Frequency},
        {"Initial Particle Count", &prop::Emitter_InitialParticles},
        {"Initial Life Span", &prop::Emitter_InitLifeSpan},
        {"Lod Curve", &prop::Emitter_LODCurve},
        {"Max Particles", &prop::Emitter_MaxParticles},
        {"Pressure", &prop::Emitter_Pressure},
        {"Velocity Approach", &prop::Emitter_VelocityApproach},
    }),
    Group<TConeEmitterProperties, &TFxConeEmitter::Cone>({
        {"Max Radius", &prop::ConeEmitter_MaxRadius},
        {"Max Spread", &prop::ConeEmitter_MaxSpread},
        {"Min Radius", &prop::ConeEmitter_MinRadius},
        {"Min Spread", &prop::ConeEmitter_MinSpread},
    }),
    Group<TCubeEmitterProperties, &TFxCubeEmitter::Cube>({
        {"Depth", &prop::CubeEmitter_Depth},
        {"Height", &prop::CubeEmitter_Height},
        {"Max Spread", &prop::CubeEmitter_MaxSpread},
        {"Min Spread", &prop::CubeEmitter_MinSpread},
        {"Width", &prop::CubeEmitter_Width},
    }),
    Group<TSphereEmitterProperties, &TFxSphereEmitter::Sphere, &TFLDustField::Sphere>({
        {"Max Radius", &prop::SphereEmitter_MaxRadius},
        {"Min Radius", &prop::SphereEmitter_MinRadius},
    }),
    Group<TAirFieldProperties, &TFxAirField::Air>({
        {"Approach", &prop::AirField_Approach},
        {"Magnitude", &prop::AirField_Magnitude},
    }),
    Group<TCollideFieldProperties, &TFxCollideField::Collide>({
        {"Height", &prop::CollideField_Height},
        {"Reflectivity", &prop::CollideField_Reflectivity},
        {"Width", &prop::CollideField_Width},
    }),
    Group<TGravityFieldProperties, &TFxGravityField::Gravity>({
        {"Gravity", &prop::GravityField_Gravity},
    }),
    Group<TRadialFieldProperties, &TFxRadialField::Radial>({
        {"Approach", &prop::RadialField_Approach},
        {"Attenuation", &prop::RadialField_Attenuation},
        {"Magnitude", &prop::RadialField_Magnitude},
        {"Radius", &prop::RadialField_Radius},
    }),
    Group<TTurbulenceFieldProperties, &TFxTurbulenceField::Turbulence>({
        {"Approach", &prop::TurbulenceField_Approach},
        {"Magnitude", &prop::TurbulenceField_Magnitude},
    }),
};

using TPropertyGroups = std::remove_const_t<decltype(kPropertyGroups)>;

/// Calls visit(group) for every group, in table order.
template <class Visit> void ForEachPropertyGroup(Visit&& visit) {
    std::apply([&](const auto&... group) { (visit(group), ...); }, kPropertyGroups);
}

/// The table's group of a record.
template <class TRecord, std::size_t Index = 0> constexpr const auto& PropertyGroupOf() {
    static_assert(Index < std::tuple_size_v<TPropertyGroups>, "not a property group's record");
    if constexpr (std::is_same_v<typename std::tuple_element_t<Index, TPropertyGroups>::Record, TRecord>)
        return std::get<Index>(kPropertyGroups);
    else
        return PropertyGroupOf<TRecord, Index + 1>();
}

} // namespace sparkloom
