#include "PropertyPanels.h"

#include "AnimationEditors.h"

#include <stdexcept>
#include <type_traits>
#include <variant>

namespace sparkloom {

namespace {

// The editor of each value type. The only single among the groups is the life span, which may be
// infinite.
template <class T> struct TEditorFor;
template <> struct TEditorFor<bool> { using Type = TBooleanEdit; };
template <> struct TEditorFor<std::int32_t> { using Type = TIntegerEdit; };
template <> struct TEditorFor<float> { using Type = TFloatEditInfinite; };
template <> struct TEditorFor<std::string> { using Type = TStringEdit; };
template <> struct TEditorFor<TIntegerPair> { using Type = TBlendModeEdit; };
template <> struct TEditorFor<TTransformAnimation> { using Type = TTransformAnimationEdit; };
template <> struct TEditorFor<TFloatAnimation> { using Type = TFloatAnimationEdit; };
template <> struct TEditorFor<TColorAnimation> { using Type = TColorAnimationEdit; };
template <> struct TEditorFor<TCurveAnimation> { using Type = TCurveAnimationEdit; };

template <class TField> using TEditorOf = typename TEditorFor<std::remove_pointer_t<TField>>::Type;

template <class TProps> TPropertyList FieldsOf(const TProps& record) {
    TPropertyList fields;
    // Describe only hands out field addresses; reading through them leaves the record as it was.
    const_cast<TProps&>(record).Describe(fields);
    return fields;
}

template <class TNode, class TProps> TProps* Record(TFxNode& node, TProps TNode::*member) {
    auto* typed = dynamic_cast<TNode*>(&node);
    return typed != nullptr ? &(typed->*member) : nullptr;
}

} // namespace

TPropertiesControls::~TPropertiesControls() {
    for (TEditableWinControl* editor : Editors) delete editor;
}

template <class TProps> TEditablePropertiesControls<TProps>::TEditablePropertiesControls(QWidget* container) {
    const TProps defaults{};
    const TPropertyList fields = FieldsOf(defaults);
    for (const TPropertyRow& row : Rows()) {
        std::size_t index = 0;
        while (index < fields.size() && fields[index].Info->Id != row.Info->Id) ++index;
        if (index == fields.size()) throw std::logic_error(std::string("no property ") + row.Info->Name);
        rowFields_.push_back(index);
        TEditableWinControl* editor = std::visit(
            [&](auto* field) -> TEditableWinControl* {
                return new TEditorOf<decltype(field)>(container, QString::fromUtf8(row.Caption));
            },
            fields[index].Field);
        editor->OnEditingDone = [this](TEditableWinControl*) { EditHandler(); };
        Editors.push_back(editor);
    }
}

template <class TProps> void TEditablePropertiesControls<TProps>::SetValues(const TProps& record) {
    const TPropertyList fields = FieldsOf(record);
    for (std::size_t i = 0; i < Editors.size(); ++i)
        std::visit(
            [&](auto* field) { static_cast<TEditorOf<decltype(field)>*>(Editors[i])->SetValue(*field); },
            fields[rowFields_[i]].Field);
}

template <class TProps> TProps TEditablePropertiesControls<TProps>::GetValues() const {
    TProps record{};
    const TPropertyList fields = FieldsOf(record);
    for (std::size_t i = 0; i < Editors.size(); ++i)
        std::visit(
            [&](auto* field) {
                *field = static_cast<TEditorOf<decltype(field)>*>(Editors[i])->GetInputValue();
            },
            fields[rowFields_[i]].Field);
    return record;
}

template <class TProps> bool TEditablePropertiesControls<TProps>::LoadFrom(TFxNode& node) {
    TProps* record = RecordOf(node);
    if (record == nullptr) return false;
    // Editors that already show the record keep their state: a commit elsewhere repaints nothing here.
    if (!loaded_ || !Shows(*record)) SetValues(*record);
    loaded_ = true;
    return true;
}

template <class TProps> bool TEditablePropertiesControls<TProps>::Shows(const TProps& record) const {
    const TPropertyList fields = FieldsOf(record);
    for (std::size_t i = 0; i < Editors.size(); ++i) {
        const bool same = std::visit(
            [&](auto* field) { return static_cast<TEditorOf<decltype(field)>*>(Editors[i])->GetInputValue() == *field; },
            fields[rowFields_[i]].Field);
        if (!same) return false;
    }
    return true;
}

template <class TProps>
TRecordWrite TEditablePropertiesControls<TProps>::Write(const TProps& record, TFxNode& node) {
    TProps* into = RecordOf(node);
    if (into == nullptr) return TRecordWrite::Refused;
    if (*into == record) return TRecordWrite::Unchanged;
    *into = record;
    return TRecordWrite::Written;
}

template <class TProps> void TEditablePropertiesControls<TProps>::EditHandler() {
    if (!OnChange) return;
    const TProps record = GetValues();
    OnChange(record);
}

// ---- the sets ----

#define SPARKLOOM_ROWS(TProps, ...)                                                                          \
    template <> const std::vector<TPropertyRow>& TEditablePropertiesControls<TProps>::Rows() {               \
        static const std::vector<TPropertyRow> rows{__VA_ARGS__};                                            \
        return rows;                                                                                         \
    }

using namespace prop;

SPARKLOOM_ROWS(TBasicProperties, {"Name", &Node_Name}, {"Transform", &Node_Transform},
               {"Life Span", &Node_Lifespan})
SPARKLOOM_ROWS(TBasicAppearanceProperties, {"Alpha", &BasicApp_Alpha}, {"Blend Mode", &BasicApp_BlendInfo},
               {"Color", &BasicApp_Color}, {"Common Texture Frame", &BasicApp_CommonTexFrame},
               {"Flip Texture Horizontal", &BasicApp_FlipTexU}, {"Flip Texture Vertical", &BasicApp_FlipTexV},
               {"HToVAspect", &BasicApp_HToVAspect}, {"Motion Blur", &BasicApp_MotionBlur},
               {"Quad Texture", &BasicApp_QuadTexture}, {"Rotation", &BasicApp_Rotate},
               {"Size", &BasicApp_Size}, {"Texture Frame", &BasicApp_TexFrame},
               {"Texture Name", &BasicApp_TexName}, {"Tri Texture", &BasicApp_TriTexture},
               {"Use Common Texture Frame", &BasicApp_UseCommonTexFrame})
SPARKLOOM_ROWS(TAppearanceLodProperties, {"LOD Curve", &Appearance_LODCurve})
SPARKLOOM_ROWS(TMeshAppearanceProperties, {"Mesh Id", &MeshApp_MeshId}, {"Mesh Name", &MeshApp_MeshName},
               {"Particle Transform", &MeshApp_ParticleTransform},
               {"Use Particle Transform", &MeshApp_UseParticleTransform})
SPARKLOOM_ROWS(TParticleAppearanceProperties, {"Death Name", &ParticleApp_DeathName},
               {"Life Name", &ParticleApp_LifeName}, {"Smooth Rotation", &ParticleApp_SmoothRotation},
               {"Use Dynamic Rotation", &ParticleApp_UseDynamicRotation})
SPARKLOOM_ROWS(TRectangularAppearanceProperties, {"Center On Pos", &RectApp_CenterOnPos},
               {"Length", &RectApp_Length}, {"Scale", &RectApp_Scale},
               {"Viewing Angle Fade", &RectApp_ViewingAngleFade}, {"Width", &RectApp_Width})
SPARKLOOM_ROWS(TOrientedAppearanceProperties, {"Width", &OrientedApp_Width}, {"Heigth", &OrientedApp_Height})
SPARKLOOM_ROWS(TBeamAppearanceProperties, {"Disable Place Holder", &BeamApp_DisablePlaceHolder},
               {"Duplicate First Particle", &BeamApp_DupeFirstParticle},
               {"Line Appearance", &BeamApp_LineAppearance})
SPARKLOOM_ROWS(TBasicEmitterProperties, {"Emit Count", &Emitter_EmitCount}, {"Frequency", &Emitter_Frequency},
               {"Initial Particle Count", &Emitter_InitialParticles},
               {"Initial Life Span", &Emitter_InitLifeSpan}, {"Lod Curve", &Emitter_LODCurve},
               {"Max Particles", &Emitter_MaxParticles}, {"Pressure", &Emitter_Pressure},
               {"Velocity Approach", &Emitter_VelocityApproach})
SPARKLOOM_ROWS(TConeEmitterProperties, {"Max Radius", &ConeEmitter_MaxRadius},
               {"Max Spread", &ConeEmitter_MaxSpread}, {"Min Radius", &ConeEmitter_MinRadius},
               {"Min Spread", &ConeEmitter_MinSpread})
SPARKLOOM_ROWS(TCubeEmitterProperties, {"Depth", &CubeEmitter_Depth}, {"Height", &CubeEmitter_Height},
               {"Max Spread", &CubeEmitter_MaxSpread}, {"Min Spread", &CubeEmitter_MinSpread},
               {"Width", &CubeEmitter_Width})
SPARKLOOM_ROWS(TSphereEmitterProperties, {"Max Radius", &SphereEmitter_MaxRadius},
               {"Min Radius", &SphereEmitter_MinRadius})
SPARKLOOM_ROWS(TAirFieldProperties, {"Approach", &AirField_Approach}, {"Magnitude", &AirField_Magnitude})
SPARKLOOM_ROWS(TCollideFieldProperties, {"Height", &CollideField_Height},
               {"Reflectivity", &CollideField_Reflectivity}, {"Width", &CollideField_Width})
SPARKLOOM_ROWS(TGravityFieldProperties, {"Gravity", &GravityField_Gravity})
SPARKLOOM_ROWS(TRadialFieldProperties, {"Approach", &RadialField_Approach},
               {"Attenuation", &RadialField_Attenuation}, {"Magnitude", &RadialField_Magnitude},
               {"Radius", &RadialField_Radius})
SPARKLOOM_ROWS(TTurbulenceFieldProperties, {"Approach", &TurbulenceField_Approach},
               {"Magnitude", &TurbulenceField_Magnitude})

#undef SPARKLOOM_ROWS

// Which nodes carry each group: a class shows the groups of its own class and of its ancestors.
template <> TBasicProperties* TEditablePropertiesControls<TBasicProperties>::RecordOf(TFxNode& node) {
    return &node.Basic;
}
template <>
TBasicAppearanceProperties* TEditablePropertiesControls<TBasicAppearanceProperties>::RecordOf(TFxNode& node) {
    if (auto* record = Record(node, &TFxBasicAppearance::BasicApp)) return record;
    return Record(node, &TFLDustAppearance::BasicApp);
}
template <>
TAppearanceLodProperties* TEditablePropertiesControls<TAppearanceLodProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxBasicAppearance::Lod);
}
template <>
TMeshAppearanceProperties* TEditablePropertiesControls<TMeshAppearanceProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxMeshAppearance::Mesh);
}
template <>
TParticleAppearanceProperties*
TEditablePropertiesControls<TParticleAppearanceProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxParticleAppearance::ParticleApp);
}
template <>
TRectangularAppearanceProperties*
TEditablePropertiesControls<TRectangularAppearanceProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxRectangularAppearance::Rect);
}
template <>
TOrientedAppearanceProperties*
TEditablePropertiesControls<TOrientedAppearanceProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxOrientedAppearance::Oriented);
}
template <>
TBeamAppearanceProperties* TEditablePropertiesControls<TBeamAppearanceProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFLBeamAppearance::Beam);
}
template <>
TBasicEmitterProperties* TEditablePropertiesControls<TBasicEmitterProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TBasicEmitter::Emitter);
}
template <>
TConeEmitterProperties* TEditablePropertiesControls<TConeEmitterProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxConeEmitter::Cone);
}
template <>
TCubeEmitterProperties* TEditablePropertiesControls<TCubeEmitterProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxCubeEmitter::Cube);
}
template <>
TSphereEmitterProperties* TEditablePropertiesControls<TSphereEmitterProperties>::RecordOf(TFxNode& node) {
    if (auto* record = Record(node, &TFxSphereEmitter::Sphere)) return record;
    return Record(node, &TFLDustField::Sphere);
}
template <> TAirFieldProperties* TEditablePropertiesControls<TAirFieldProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxAirField::Air);
}
template <>
TCollideFieldProperties* TEditablePropertiesControls<TCollideFieldProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxCollideField::Collide);
}
template <>
TGravityFieldProperties* TEditablePropertiesControls<TGravityFieldProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxGravityField::Gravity);
}
template <>
TRadialFieldProperties* TEditablePropertiesControls<TRadialFieldProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxRadialField::Radial);
}
template <>
TTurbulenceFieldProperties* TEditablePropertiesControls<TTurbulenceFieldProperties>::RecordOf(TFxNode& node) {
    return Record(node, &TFxTurbulenceField::Turbulence);
}

namespace {

template <class... TSets> struct TSetList {};
// Table order is screen order.
using TAllSets =
    TSetList<TBasicPropertiesControls, TBasicAppearancePropertiesControls, TAppearanceLodPropertiesControls,
             TMeshAppearancePropertiesControls, TParticleAppearancePropertiesControls,
             TRectangularAppearancePropertiesControls, TOrientedAppearancePropertiesControls,
             TBeamAppearancePropertiesControls, TBasicEmitterPropertiesControls,
             TConeEmitterPropertiesControls, TCubeEmitterPropertiesControls, TSphereEmitterPropertiesControls,
             TAirFieldPropertiesControls, TCollideFieldPropertiesControls, TGravityFieldPropertiesControls,
             TRadialFieldPropertiesControls, TTurbulenceFieldPropertiesControls>;

template <class TSet, class TProps>
void AddSet(std::vector<std::unique_ptr<TPropertiesControls>>& panels, QWidget* container, TFxNode& node,
            const std::function<void(const TRecordWriter&)>& commit) {
    if (TSet::RecordOf(node) == nullptr) return;
    auto set = std::make_unique<TSet>(container);
    set->OnChange = [commit](const TProps& record) {
        commit([record](TFxNode& target) { return TSet::Write(record, target); });
    };
    panels.push_back(std::move(set));
}

template <class... TSets>
void AddSets(TSetList<TSets...>, std::vector<std::unique_ptr<TPropertiesControls>>& panels,
             QWidget* container, TFxNode& node, const std::function<void(const TRecordWriter&)>& commit) {
    (AddSet<TSets, std::remove_cvref_t<decltype(*TSets::RecordOf(node))>>(panels, container, node, commit),
     ...);
}

} // namespace

std::vector<std::unique_ptr<TPropertiesControls>>
CreatePropertyPanels(QWidget* container, TFxNode& node,
                     const std::function<void(const TRecordWriter&)>& commit) {
    std::vector<std::unique_ptr<TPropertiesControls>> panels;
    AddSets(TAllSets{}, panels, container, node, commit);
    return panels;
}

#define SPARKLOOM_INSTANTIATE_SET(TProps) template class TEditablePropertiesControls<TProps>;
SPARKLOOM_PROPERTY_GROUPS(SPARKLOOM_INSTANTIATE_SET)
#undef SPARKLOOM_INSTANTIATE_SET

} // namespace sparkloom
