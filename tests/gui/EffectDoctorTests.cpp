// The effect doctor's list under the preview: it follows the previewed effect and every edit, and an
// entry selects the node or instance it names.
#include "EditorFixture.h"
#include "EffectDoctorForm.h"
#include "NodeLibraryForm.h"
#include "NodeLinkingForm.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <limits>

namespace sparkloom::test {
namespace {

/// "quiet": a new emitter as the class makes it (life span 0: it emits nothing) feeding an appearance,
/// and a second emitter instance that feeds nothing.
TEffectLibrary QuietEffect() {
    TEffectLibrary doc;
    doc.Nodes.push_back(CreateNode("FxConeEmitter"));
    doc.Nodes.back()->Basic.Name = "new.emt";
    doc.Nodes.push_back(CreateNode("FxBasicAppearance"));
    doc.Nodes.back()->Basic.Name = "look.app";
    doc.Nodes.back()->Basic.Lifespan = std::numeric_limits<float>::infinity();
    TEffect& effect = doc.Effects.emplace_back();
    effect.Name = "quiet";
    EnsureRootInstance(effect);
    auto* e = static_cast<TEmitterData*>(AddInstance(effect, doc.Nodes[0].get()));
    e->Appearance = static_cast<TAppearanceData*>(AddInstance(effect, doc.Nodes[1].get()));
    SetParent(effect, FindRootInstance(effect), e);
    SetParent(effect, FindRootInstance(effect), AddInstance(effect, doc.Nodes[0].get()));
    return doc;
}

class EffectDoctor : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Start();
        Main().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
        Editor->Store.Reset(QuietEffect());
        Editor->Store.PreviewedEffect = 0;
        Editor->Store.Notify();
    }
    TEffectDoctorForm& Doctor() { return *Main().Windows().Doctor; }
    QTreeWidgetItem* Entry(const char* rule) {
        const auto& findings = Doctor().Findings();
        for (std::size_t i = 0; i < findings.size(); ++i)
            if (findings[i].Rule == rule) return Doctor().FindingsList()->topLevelItem(static_cast<int>(i));
        return nullptr;
    }
};

TEST_F(EffectDoctor, TheListUnderThePreviewSaysWhyNothingShowsAndForgetsItOnceFixed) {
    ASSERT_TRUE(Doctor().isVisible()) << "docked under the preview from the start";
    QTreeWidgetItem* silent = Entry("emitter-emits-nothing");
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->text(0), "error");
    EXPECT_TRUE(silent->text(1).contains("new.emt")) << silent->text(1).toStdString();
    EXPECT_TRUE(silent->toolTip(2).contains("Fix: ")) << silent->toolTip(2).toStdString();
    EXPECT_TRUE(Doctor().Summary()->text().startsWith("\"quiet\": ")) << Doctor().Summary()->text().toStdString();

    Doctor().Activate(silent);
    EXPECT_EQ(Main().Windows().NodeLibrary->SelectedNodes(),
              std::vector<TFxNode*>{Editor->Store.Document.Nodes[0].get()});

    // The hint followed: an endless life span.
    Editor->Store.Document.Nodes[0]->Basic.Lifespan = std::numeric_limits<float>::infinity();
    Editor->Store.Commit();
    EXPECT_EQ(Entry("emitter-emits-nothing"), nullptr);

    // An instance entry selects the instance in the effect nodes window.
    QTreeWidgetItem* unlinked = Entry("emitter-without-appearance");
    ASSERT_NE(unlinked, nullptr);
    const std::int32_t id = *Doctor().Findings()[static_cast<std::size_t>(
                                                     Doctor().FindingsList()->indexOfTopLevelItem(unlinked))]
                                 .Instance;
    Doctor().Activate(unlinked);
    EXPECT_EQ(Main().Windows().NodeLinking->SelectedIds, std::vector<std::int32_t>{id});

    Editor->Store.PreviewedEffect = -1;
    Editor->Store.Notify();
    EXPECT_EQ(Doctor().FindingsList()->topLevelItemCount(), 0);
    EXPECT_EQ(Doctor().Summary()->text(), "No effect is previewed.");
}

} // namespace
} // namespace sparkloom::test
