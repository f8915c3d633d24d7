/*
 * Builds property panels on a host widget and checks their rows, the records they deliver and the
 * nodes that accept them. Panels come from CreatePropertyPanels for a whole node, or stand alone
 * for one property group. Values go in through LoadFrom or SetValues and leave through OnChange as
 * a complete record. For panels made from a node, that record reaches the fixture as a
 * TRecordWriter, which a test then applies to nodes itself.
 */
#include "AnimationEditors.h"
#include "EditorHost.h"
#include "PropertyPanels.h"

#include <memory>
#include <type_traits>
#include <typeinfo>

using namespace sparkloom;

namespace {

// Takes the first label found at any depth. An editor without one gives an empty caption, so a
// comparison fails instead of crashing; the editor itself must not be null.
QString CaptionOf(const QWidget* editor) {
    const auto* label = editor->findChild<QLabel*>();
    return label != nullptr ? label->text() : QString();
}

class PropertyPanels : public EditorHost {
public:
    // The callback captures the fixture, so the panels must not deliver a record after it is gone.
    // Writers pile up over repeated calls in one test.
    std::vector<std::unique_ptr<TPropertiesControls>> Create(TFxNode& node) {
        return CreatePropertyPanels(&host, node,
                                    [this](const TRecordWriter& write) { writers.push_back(write); });
    }
    std::vector<TRecordWriter> writers;
};

TEST_F(PropertyPanels, EachClassShowsItsGroupsInTableOrderInOneColumn) {
    const QStringList basic{"Name", "Transform", "Life Span"};
    const QStringList basicApp{"Alpha",
                               "Blend Mode",
                               "Color",
                               "Common Texture Frame",
                               "Flip Texture Horizontal",
                               "Flip Texture Vertical",
                               "HToVAspect",
                               "Motion Blur",
                               "Quad Texture",
                               "Rotation",
                               "Size",
                               "Texture Frame",
                               "Texture Name",
                               "Tri Texture",
                               "Use Common Texture Frame"};
    const QStringList rect{"Center On Pos", "Length", "Scale", "Viewing Angle Fade", "Width"};
    struct Case {
        std::unique_ptr<TFxNode> node;
        QStringList captions;
    };
    // Filled by push_back because the unique_ptr makes Case move-only, and an initializer list
    // would have to copy.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TFxBasicAppearance>(), basic + basicApp + QStringList{"LOD Curve"}});
    cases.push_back({std::make_unique<TFLDustField>(), basic + QStringList{"Max Radius", "Min Radius"}});
    cases.push_back(
        {std::make_unique<TFxPerpAppearance>(), basic + basicApp + QStringList{"LOD Curve"} + rect});
    cases.push_back({std::make_unique<TFxOrientedAppearance>(),
                     basic + basicApp + QStringList{"LOD Curve", "Width", "Heigth"}});
    cases.push_back({std::make_unique<TFLDustAppearance>(), basic + basicApp});
    cases.push_back({std::make_unique<TFLBeamField>(), basic});
    cases.push_back(
        {std::make_unique<TFxConeEmitter>(),
         basic + QStringList{"Emit Count", "Frequency", "Initial Particle Count", "Initial Life Span",
                             "Lod Curve", "Max Particles", "Pressure", "Velocity Approach", "Max Radius",
                             "Max Spread", "Min Radius", "Min Spread"}});
    for (Case& c : cases) {
        SCOPED_TRACE(typeid(*c.node).name());
        auto panels = Create(*c.node);
        QStringList captions;
        std::vector<QWidget*> editors;
        // Flattens the panels in order, so the captions also prove the order of the groups, not
        // just the rows within each.
        for (auto& panel : panels)
            for (auto* editor : panel->Editors) {
                captions << CaptionOf(editor);
                editors.push_back(editor);
            }
        EXPECT_EQ(captions, c.captions);
        for (auto& panel : panels) EXPECT_TRUE(panel->LoadFrom(*c.node));
        // Layout requests are posted events; without this pass the positions read below could be
        // stale.
        QApplication::processEvents();
        // Each editor must start where the one above ends: one at y 40 with height 20 puts the
        // next at 60, with no gap or overlap.
        for (std::size_t i = 1; i < editors.size(); ++i)
            EXPECT_EQ(editors[i]->y(), editors[i - 1]->y() + editors[i - 1]->height()) << i;
        // The cases share one host, so editors left here would still be in it for the next case.
        // The pointers in editors dangle from here on.
        panels.clear();
        // Freed sets take their editors out of the container.
        EXPECT_EQ(host.findChildren<TEditableWinControl*>(Qt::FindDirectChildrenOnly).size(), 0);
    }
}

// Every property of a group has its editor, so a record read from the editors loses nothing.
template <class TProps> void ExpectEveryPropertyEdited() {
    TProps record{};
    TPropertyList fields;
    record.Describe(fields);
    // Compares counts, so a property added to Describe without a matching row fails here.
    EXPECT_EQ(TEditablePropertiesControls<TProps>::Rows().size(), fields.size()) << typeid(TProps).name();
}

TEST_F(PropertyPanels, EverySetEditsEveryPropertyOfItsGroup) {
    ForEachPropertyGroup([](const auto& group) {
        // decltype(group) is a const reference, and a nested type can only be named once that is
        // stripped.
        ExpectEveryPropertyEdited<typename std::remove_cvref_t<decltype(group)>::Record>();
    });
}

TEST_F(PropertyPanels, ACommitDeliversTheWholeRecordAsShown) {
    TEditablePropertiesControls<TGravityFieldProperties> gravity(&host);
    std::vector<TGravityFieldProperties> gravityRecords;
    // Connected before SetValues, so the empty check below also proves that loading values
    // delivers nothing.
    gravity.OnChange = [&](const TGravityFieldProperties& r) { gravityRecords.push_back(r); };
    TGravityFieldProperties field;
    field.Gravity.Init(9.81f);
    gravity.SetValues(field);
    auto* curve = static_cast<TCurveAnimationEdit*>(gravity.Editors[0]);
    auto* key = static_cast<TCurveAnimationKeyEdit*>(curve->List->Items[0]);
    // Untouched: nothing.
    key->Head->ValueEdit->Input->setFocus();
    Leave();
    EXPECT_TRUE(gravityRecords.empty());
    TypeAndLeave(key->Head->ValueEdit->Input, "3.5");
    ASSERT_EQ(gravityRecords.size(), 1u);
    // Changes the loaded record in the same single place, so the comparison covers the untouched
    // properties too. 3.5 is exact as a float.
    field.Gravity.Keys[0].Value = 3.5f;
    EXPECT_EQ(gravityRecords[0], field);

    // A new name keeps the transform and life span shown, a transform out of force included.
    TEditablePropertiesControls<TBasicProperties> basic(&host);
    std::vector<TBasicProperties> records;
    basic.OnChange = [&](const TBasicProperties& r) { records.push_back(r); };
    TBasicProperties loaded;
    loaded.Name = "Sparks";
    loaded.Lifespan = 5;
    loaded.Transform.Components[RotationZ].Init(45);
    loaded.Transform.Enabled = false;
    basic.SetValues(loaded);
    TypeAndLeave(static_cast<TStringEdit*>(basic.Editors[0])->Input, "Embers");
    ASSERT_EQ(records.size(), 1u);
    TBasicProperties expected = loaded;
    expected.Name = "Embers";
    EXPECT_EQ(records[0], expected);
}

TEST_F(PropertyPanels, ARecordIsWrittenOnlyIntoANodeThatCarriesItsGroup) {
    TFxConeEmitter cone;
    auto panels = Create(cone);
    for (auto& panel : panels) panel->LoadFrom(cone);
    // The cone's own group is the last panel; this unchecked cast depends on that order.
    auto& coneSet = static_cast<TEditablePropertiesControls<TConeEmitterProperties>&>(*panels.back());
    TConeEmitterProperties record = coneSet.GetValues();
    record.MaxRadius.Init(12);
    // Calls the handler as a commit would. It only yields a writer: the cone is still unchanged,
    // which is why the first write below reports Written.
    coneSet.OnChange(record);
    ASSERT_EQ(writers.size(), 1u);

    TFxSphereEmitter sphere;
    const TFxSphereEmitter sphereBefore = sphere;
    EXPECT_EQ(writers[0](sphere), TRecordWrite::Refused);
    EXPECT_EQ(sphere.Basic, sphereBefore.Basic);
    EXPECT_FALSE(coneSet.LoadFrom(sphere));

    EXPECT_EQ(writers[0](cone), TRecordWrite::Written);
    EXPECT_EQ(cone.Cone.MaxRadius, record.MaxRadius);
    // The same record again finds equal values, so a repeated write is told apart from a real
    // change.
    EXPECT_EQ(writers[0](cone), TRecordWrite::Unchanged);
}

} // namespace

TEST_F(PropertyPanels, AColoursGradientShowsTheSetsAlphaAtItsKeyAndFollowsIt) {
    TEditablePropertiesControls<TBasicAppearanceProperties> set(&host);
    TBasicAppearanceProperties record;
    record.Color.Keys = {{0, TInterpolation::Linear, {{0, {1, 0, 0}}}}, {2, TInterpolation::Linear, {{0, {0, 0, 1}}}}};
    record.Alpha.Keys = {{0, TInterpolation::Linear, {{0, 1}}}, {1.5f, TInterpolation::Linear, {{0, 0}, {1, 1}}}};
    set.SetValues(record);
    // Feeds each committed record back into the set. The test keeps using key afterwards, so this
    // reload must leave the existing key editors alive.
    set.OnChange = [&](const TBasicAppearanceProperties& r) { set.SetValues(r); };
    TColorAnimationEdit* color = nullptr;
    TFloatAnimationEdit* alpha = nullptr;
    for (TEditableWinControl* editor : set.Editors) {
        if (auto* c = dynamic_cast<TColorAnimationEdit*>(editor)) color = c;
        // Alpha is picked by caption, since the editor type alone need not single out one row.
        if (CaptionOf(editor) == "Alpha") alpha = dynamic_cast<TFloatAnimationEdit*>(editor);
    }
    ASSERT_NE(color, nullptr);
    ASSERT_NE(alpha, nullptr);
    // The colour key at game parameter 2 shows the alpha key that 2 selects.
    auto* key = static_cast<TColorAnimationKeyEdit*>(color->List->Items.at(1));
    key->EditGradient();
    ASSERT_NE(key->GradientBar(), nullptr);
    // 2 lies past the last alpha key at 1.5, so Keys[1] applies. An empty optional would compare
    // unequal and fail.
    EXPECT_EQ(key->GradientBar()->Alpha(), record.Alpha.Keys[1]);
    // An alpha commit shows at once.
    auto* alphaKey = static_cast<TFloatAnimationKeyEdit*>(alpha->List->Items.at(1));
    auto* row = static_cast<TFloatAnimationKeyValueEdit*>(alphaKey->List->Items.at(0));
    // Edits[1] holds the row's value, which goes from 0 to 0.5 in Values[0].
    TypeAndLeave(row->Edits[1], "0.5");
    ASSERT_TRUE(key->GradientBar()->Alpha().has_value());
    EXPECT_EQ(key->GradientBar()->Alpha()->Values[0].Value, 0.5f);
    // A set without an Alpha row leaves the bar without one.
    TColorAnimationEdit lone(&host, "Color");
    lone.SetValue(record.Color);
    auto* loneKey = static_cast<TColorAnimationKeyEdit*>(lone.List->Items.at(0));
    loneKey->EditGradient();
    EXPECT_FALSE(loneKey->GradientBar()->Alpha().has_value());
}
