/*
 * Drives the animation editors with simulated typing, clicks and menu choices, and checks the
 * resulting value, the number of commits and the layout. An animation editor holds a list of key
 * editors, and a key editor has a head and a list of entry rows; a finished edit climbs from the
 * row to the top, where Count ties it to the counter commits. Tests typically load a value built
 * by Floats, Curve or Colors with SetValue, which is no commit, make an edit and compare. Heights
 * follow at once, while positions and the commits of the graph and gradient windows need the event
 * loop to run first.
 */
#include "AnimationEditors.h"
#include "EditorHost.h"

#include <QColorDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

// Animations whose keys sit at 0, 1, 2 ... with entries (j, 10 * key + j).
TFloatAnimation Floats(const std::vector<int>& entriesPerKey) {
    // The argument gives the number of entries per key: Floats({1, 5, 2}) has three keys, at times
    // 0, 1 and 2, and entry 2 of key 1 is (2, 12). The factor of 10 lets a test see from a value
    // which key it came from.
    TFloatAnimation animation;
    animation.Interpolation = TInterpolation::Linear;
    animation.Keys.clear();
    for (std::size_t k = 0; k < entriesPerKey.size(); ++k) {
        TFloatAnimation::TKeyValue key;
        key.Time = static_cast<float>(k);
        // Differs from the animation's own Linear, so that a test notices when the two modes are
        // mixed up.
        key.Interpolation = TInterpolation::EaseIn;
        for (int j = 0; j < entriesPerKey[k]; ++j)
            key.Values.push_back({static_cast<float>(j), static_cast<float>(10 * k + j)});
        animation.Keys.push_back(key);
    }
    return animation;
}

// Builds points whose value equals their index, followed by the two tangents 0.5 and -0.5; a count
// of 0 gives a key that has nothing but its own value.
TCurveAnimation Curve(const std::vector<int>& pointsPerKey) {
    TCurveAnimation curve;
    // A default curve comes with a key of its own, which the transform test below relies on; here
    // it would shift the key indices.
    curve.Keys.clear();
    for (std::size_t k = 0; k < pointsPerKey.size(); ++k) {
        TCurveAnimation::TKeyValue key;
        key.Time = static_cast<float>(k);
        // An unusual number, so that a test can tell that the key's value outlived its points.
        key.Value = 7.5f;
        key.Loop = TLoop::Oscillate;
        for (int j = 0; j < pointsPerKey[k]; ++j)
            key.Points.push_back({static_cast<float>(j), {static_cast<float>(j), 0.5f, -0.5f}});
        curve.Keys.push_back(key);
    }
    return curve;
}

TColorAnimation Colors(const std::vector<TTimeValue3f>& entries) {
    TColorAnimation animation;
    // One key with default settings; the entries passed in are its whole content.
    animation.Keys.assign(1, {});
    animation.Keys[0].Values = entries;
    return animation;
}

// The list stores its items under a base type, so the cast is unchecked and holds as long as
// TFamily is that of the editor; at() throws for a key that does not exist.
template <class TFamily> TAnimationKeyEdit<TFamily>* KeyOf(TAnimationEdit<TFamily>& edit, std::size_t k) {
    return static_cast<TAnimationKeyEdit<TFamily>*>(edit.List->Items.at(k));
}

class AnimationEditors : public EditorHost {
protected:
    /// Picks the colour in the dialog that a click on the swatch opens.
    static void PickColor(TColorButton* button, const QColor& color) {
        // Has to be queued before the click: the click does not return until the dialog closes,
        // and the timer fires in the dialog's own event loop. The colour is captured by value
        // because the lambda runs later.
        QTimer::singleShot(0, [color] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            // Leaves the lambda only, not the test that called PickColor.
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentColor(color);
            dialog->accept();
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(AnimationEditors, EveryEditClimbsToTheAnimationEditorExactlyOnce) {
    struct Case {
        const char* name;
        std::function<void(TFloatAnimationEdit&, EditorHost&)> edit;
        // Makes the same change directly on the loaded value, as the result to compare with.
        std::function<void(TFloatAnimation&)> expected;
    };
    const std::vector<Case> cases{
        {"entry value",
         [](TFloatAnimationEdit& e, EditorHost& h) {
             // Key 1 is the one with five entries. In a row, Edits[0] is the time and Edits[1] the
             // value.
             auto* row = static_cast<TFloatAnimationKeyValueEdit*>(KeyOf(e, 1)->List->Items[2]);
             h.TypeAndLeave(row->Edits[1], "-4.25");
         },
         [](TFloatAnimation& a) { a.Keys[1].Values[2].Value = -4.25f; }},
        {"key",
         [](TFloatAnimationEdit& e, EditorHost& h) {
             h.TypeAndLeave(KeyOf(e, 0)->Head->KeyEdit->Input, "0.5");
         },
         [](TFloatAnimation& a) { a.Keys[0].Time = 0.5f; }},
        {"key interpolation",
         [](TFloatAnimationEdit& e, EditorHost&) {
             // The modes are listed as None, Linear, EaseIn, so index 0 changes the EaseIn that
             // Floats stored.
             KeyOf(e, 2)->Head->InterpolationEdit->Input->setCurrentIndex(0);
         },
         [](TFloatAnimation& a) { a.Keys[2].Interpolation = TInterpolation::None; }},
        {"animation interpolation",
         [](TFloatAnimationEdit& e, EditorHost&) { e.Head->InterpolationEdit->Input->setCurrentIndex(0); },
         [](TFloatAnimation& a) { a.Interpolation = TInterpolation::None; }},
        {"clone entry 2 of 5",
         [](TFloatAnimationEdit& e, EditorHost& h) {
             h.ClickMenuEntry(KeyOf(e, 1)->List->ItemMenu(2), "Clone");
         },
         [](TFloatAnimation& a) {
             auto& v = a.Keys[1].Values;
             // A clone goes directly behind its original, so the copy of entry 2 lands at index 3.
             v.insert(v.begin() + 3, v[2]);
         }},
        {"delete the last entry",
         [](TFloatAnimationEdit& e, EditorHost& h) {
             h.ClickMenuEntry(KeyOf(e, 1)->List->ItemMenu(4), "Delete");
         },
         [](TFloatAnimation& a) { a.Keys[1].Values.pop_back(); }},
        {"clone the first key",
         [](TFloatAnimationEdit& e, EditorHost& h) { h.ClickMenuEntry(e.List->ItemMenu(0), "Clone"); },
         [](TFloatAnimation& a) { a.Keys.insert(a.Keys.begin() + 1, a.Keys[0]); }},
        {"remove values of five",
         [](TFloatAnimationEdit& e, EditorHost& h) {
             h.ClickMenuEntry(e.List->ItemMenu(1), "Remove values");
         },
         [](TFloatAnimation& a) {
             // Removing the values leaves one entry (0, 0) and not an empty key.
             a.Keys[1].Values.assign(1, TTimeValue1s{0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture and would otherwise carry over from the case before.
        commits = 0;
        TFloatAnimationEdit edit(&host, "Size");
        Count(edit);
        const TFloatAnimation loaded = Floats({1, 5, 2});
        edit.SetValue(loaded);
        QApplication::processEvents();
        c.edit(edit, *this);
        EXPECT_EQ(commits, 1);
        TFloatAnimation expected = loaded;
        c.expected(expected);
        // Compares the whole animation, so an edit that disturbs anything beside its target fails
        // too.
        EXPECT_EQ(edit.Value, expected);
    }
}

TEST_F(AnimationEditors, UnchangedEditsCommitNothing) {
    TFloatAnimationEdit edit(&host, "Size");
    Count(edit);
    edit.SetValue(Floats({2, 3}));
    auto* key = KeyOf(edit, 1);
    // A key changed and restored before leaving, a row left untouched, the same modes chosen again.
    Type(key->Head->KeyEdit->Input, "3");
    // 1 is the time that Floats gave to key 1, so on leaving the field nothing differs from the
    // loaded value.
    TypeAndLeave(key->Head->KeyEdit->Input, "1");
    static_cast<TFloatAnimationKeyValueEdit*>(key->List->Items[0])->Edits[0]->setFocus();
    Leave();
    // Index 1 is Linear and index 2 below is EaseIn, both as loaded; a Qt combo box signals no
    // index change when the index stays the same.
    edit.Head->InterpolationEdit->Input->setCurrentIndex(1);
    key->Head->InterpolationEdit->Input->setCurrentIndex(2);
    EXPECT_EQ(commits, 0);
    // "None" on an animation loaded with "Linear" commits.
    edit.Head->InterpolationEdit->Input->setCurrentIndex(0);
    EXPECT_EQ(commits, 1);
}

TEST_F(AnimationEditors, ListsKeepTheirElementsAndDeleteIsOfferedOnlyBesideOthers) {
    TFloatAnimationEdit edit(&host, "Alpha");
    Count(edit);
    edit.SetValue(Floats({1, 5}));
    auto* single = KeyOf(edit, 0)->List;
    // "Delete" is missing on a lone entry, so a float key cannot lose its last one.
    EXPECT_EQ(VisibleEntries(single->ItemMenu(0)), QStringList({"Clone"}));
    EXPECT_EQ(VisibleEntries(edit.List->ItemMenu(0)), QStringList({"Clone", "Remove values", "Delete"}));
    ClickMenuEntry(single->ItemMenu(0), "Clone");
    EXPECT_EQ(VisibleEntries(single->ItemMenu(0)), QStringList({"Clone", "Delete"}));
    EXPECT_EQ(VisibleEntries(single->ItemMenu(1)), QStringList({"Clone", "Delete"}));

    // Deleting the last element frees its editor; the others stay, collapsed ones collapsed.
    auto* five = KeyOf(edit, 1)->List;
    // A copy of the pointers, to show afterwards that the remaining rows are the same objects and
    // were not rebuilt.
    const std::vector<TValueControl<TTimeValue1s>*> before = five->Items;
    // Collapses the other key, so that a rebuild of the key list by the deletion would show as an
    // expanded head.
    KeyOf(edit, 0)->Head->SetExpanded(false);
    // A QPointer turns null when its widget is destroyed, so it can be asked safely after the
    // deletion.
    QPointer<QWidget> last = before.back();
    ClickMenuEntry(five->ItemMenu(4), "Delete");
    EXPECT_EQ(five->Items, std::vector(before.begin(), before.end() - 1));
    EXPECT_FALSE(KeyOf(edit, 0)->Head->Expanded);
    // Widgets released with deleteLater go when this event is delivered, and processEvents alone
    // does not deliver it here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(last.isNull());
    // The clone and the deletion; collapsing a key is no edit.
    EXPECT_EQ(commits, 2);
}

TEST_F(AnimationEditors, ExpansionFollowsTheValuesAndStaysWithTheEditor) {
    TFloatAnimationEdit fresh(&host, "Size");
    // An editor without a value already counts as expanded, though it has nothing to show and is
    // as high as its head, 30.
    EXPECT_TRUE(fresh.Head->Expanded);
    EXPECT_FALSE(fresh.Head->GetExpandable());
    EXPECT_EQ(fresh.height(), 30);
    // A click on a head that cannot expand leaves it collapsed.
    QTest::mouseClick(fresh.Head->Label, Qt::LeftButton);
    EXPECT_FALSE(fresh.Head->Expanded);

    TFloatAnimationEdit edit(&host, "Size");
    edit.SetValue(Floats({2, 1}));
    EXPECT_TRUE(edit.Head->GetExpandable());
    EXPECT_TRUE(edit.Head->Expanded);
    QTest::mouseClick(edit.Head->Label, Qt::LeftButton);
    EXPECT_FALSE(edit.Head->Expanded);
    EXPECT_EQ(edit.height(), 30);
    // The right button belongs to the menu and must not toggle the head.
    QTest::mouseClick(edit.Head->Label, Qt::RightButton);
    EXPECT_FALSE(edit.Head->Expanded);
    QTest::mouseClick(edit.Head->Label, Qt::LeftButton);
    EXPECT_TRUE(edit.Head->Expanded);

    // Losing the last key collapses the editor, and values loaded later make it expandable again
    // without opening it.
    edit.SetValue(Floats({}));
    EXPECT_FALSE(edit.Head->GetExpandable());
    EXPECT_FALSE(edit.Head->Expanded);
    EXPECT_EQ(edit.height(), 30);
    edit.SetValue(Floats({3}));
    EXPECT_TRUE(edit.Head->GetExpandable());
    EXPECT_FALSE(edit.Head->Expanded);
    EXPECT_EQ(edit.height(), 30);
}

TEST_F(AnimationEditors, HeightsTravelUpwardAndMoveTheEditorsBelow) {
    TFloatAnimationEdit edit(&host, "Size");
    TFloatEdit below(&host, "Below");
    edit.SetValue(Floats({2, 3}));
    // Each key: head, header row and one row per entry.
    EXPECT_EQ(KeyOf(edit, 0)->height(), 30 + 30 + 2 * 30);
    EXPECT_EQ(KeyOf(edit, 1)->height(), 30 + 30 + 3 * 30);
    EXPECT_EQ(edit.height(), 30 + KeyOf(edit, 0)->height() + KeyOf(edit, 1)->height());
    // Heights are up to date right away, but the layout moves the editor below when events are
    // processed.
    QApplication::processEvents();
    const int belowBefore = below.y();

    KeyOf(edit, 1)->Head->SetExpanded(false);
    EXPECT_EQ(KeyOf(edit, 1)->height(), 30);
    EXPECT_EQ(edit.height(), 30 + 120 + 30);
    QApplication::processEvents();
    // The collapsed key shrinks from 150 to 30, and the editor below moves up by those 120.
    EXPECT_EQ(below.y(), belowBefore - 120);
    EXPECT_EQ(below.y(), edit.y() + edit.height());
}

TEST_F(AnimationEditors, RemoveValuesLeavesWhatEachFamilyKeeps) {
    TFloatAnimationEdit floats(&host, "Size");
    Count(floats);
    floats.SetValue(Floats({5}));
    ClickMenuEntry(floats.List->ItemMenu(0), "Remove values");
    EXPECT_EQ(floats.Value.Keys[0].Values, (std::vector<TTimeValue1s>{{0, 0}}));
    EXPECT_EQ(floats.Value.Keys[0].Time, 0.0f);
    EXPECT_EQ(floats.Value.Keys[0].Interpolation, TInterpolation::EaseIn);
    // One entry is left, so the menu still offers to remove values.
    EXPECT_TRUE(KeyOf(floats, 0)->RemoveValuesMenuItem()->isVisible());

    TColorAnimationEdit colors(&host, "Color");
    Count(colors);
    colors.SetValue(Colors({{0, {0.1f, 0.2f, 0.3f}}, {1, {0, 0, 0}}}));
    ClickMenuEntry(colors.List->ItemMenu(0), "Remove values");
    // A colour key keeps one entry as well, but white at time 0 instead of zeros.
    EXPECT_EQ(colors.Value.Keys[0].Values, (std::vector<TTimeValue3f>{{0, {1, 1, 1}}}));

    TCurveAnimationEdit curve(&host, "Emit Count");
    Count(curve);
    curve.SetValue(Curve({3}));
    auto* key = KeyOf(curve, 0);
    // Makes sure that the collapse checked below is a change and not the state the key started in.
    ASSERT_TRUE(key->Head->Expanded);
    ClickMenuEntry(curve.List->ItemMenu(0), "Remove values");
    // A curve key may be left without points, since it then falls back to its own value, the 7.5
    // that its head now shows.
    EXPECT_TRUE(curve.Value.Keys[0].Points.empty());
    EXPECT_EQ(curve.Value.Keys[0].Value, 7.5f);
    EXPECT_FALSE(key->Head->Expanded);
    EXPECT_FALSE(key->Head->GetExpandable());
    EXPECT_FALSE(key->Head->ValueEdit->isHidden());
    EXPECT_EQ(key->Head->ValueEdit->Input->value(), 7.5);
    // The three editors share one counter, and each removal commits once.
    EXPECT_EQ(commits, 3);
}

TEST_F(AnimationEditors, ACurveKeyWithoutPointsShowsItsValueAndCanGetAFirstPoint) {
    TCurveAnimationEdit curve(&host, "Frequency");
    Count(curve);
    curve.SetValue(Curve({0}));
    auto* key = KeyOf(curve, 0);
    EXPECT_FALSE(key->Head->GetExpandable());
    EXPECT_FALSE(key->Head->KeyEdit->isHidden());
    EXPECT_FALSE(key->Head->ValueEdit->isHidden());
    EXPECT_TRUE(key->Head->LoopEdit->isHidden());
    // Without points there is nothing to remove, so "Add first value" is offered instead; "Delete"
    // is missing because this is the curve's only key.
    EXPECT_EQ(VisibleEntries(curve.List->ItemMenu(0)), QStringList({"Add first value", "Clone"}));
    // The pointer key is used again after this load, so the editor of key 0 has to be kept and not
    // rebuilt.
    curve.SetValue(Curve({0, 2}));
    EXPECT_EQ(VisibleEntries(curve.List->ItemMenu(0)), QStringList({"Add first value", "Clone", "Delete"}));
    EXPECT_EQ(VisibleEntries(curve.List->ItemMenu(1)), QStringList({"Clone", "Remove values", "Delete"}));

    ClickMenuEntry(curve.List->ItemMenu(0), "Add first value");
    EXPECT_EQ(commits, 1);
    // The first point starts at zero and does not take over the key's value of 7.5.
    EXPECT_EQ(curve.Value.Keys[0].Points, (std::vector<TTimeValue3f>{{0, {0, 0, 0}}}));
    EXPECT_TRUE(key->Head->Expanded);
    EXPECT_FALSE(key->Head->LoopEdit->isHidden());
    // With points present the loop mode takes the place of the key's value in the head.
    EXPECT_TRUE(key->Head->ValueEdit->isHidden());
    EXPECT_EQ(key->List->Items.size(), 1u);
    // Head, header row and one point.
    EXPECT_EQ(key->height(), 30 + 30 + 30);
}

TEST_F(AnimationEditors, DeletingTheOnlyPointLooksLikeRemovingTheValues) {
    TCurveAnimationEdit curve(&host, "Frequency");
    Count(curve);
    curve.SetValue(Curve({1}));
    auto* key = KeyOf(curve, 0);
    // Unlike an entry of a float key, a lone point can be deleted, because a curve key may be
    // empty.
    EXPECT_EQ(VisibleEntries(key->List->ItemMenu(0)), QStringList({"Clone", "Delete"}));
    ClickMenuEntry(key->List->ItemMenu(0), "Delete");
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(curve.Value.Keys[0].Points.empty());
    EXPECT_FALSE(key->Head->Expanded);
    EXPECT_FALSE(key->Head->GetExpandable());
    EXPECT_FALSE(key->Head->ValueEdit->isHidden());
    EXPECT_TRUE(key->Head->LoopEdit->isHidden());
    EXPECT_EQ(key->height(), 30);
    EXPECT_EQ(VisibleEntries(curve.List->ItemMenu(0)), QStringList({"Add first value", "Clone"}));
}

TEST_F(AnimationEditors, CurveLoopModesCommitOnlyForAChange) {
    TCurveAnimationEdit curve(&host, "Frequency");
    Count(curve);
    curve.SetValue(Curve({2}));
    // The same combo box is used after the second load below, which therefore has to keep the
    // key's editor.
    auto* loop = KeyOf(curve, 0)->Head->LoopEdit->Input;
    loop->setCurrentIndex(2); // "Oscillate", as loaded
    EXPECT_EQ(commits, 0);
    loop->setCurrentIndex(1);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(curve.Value.Keys[0].Loop, TLoop::Reset);

    // An unknown loop code shows nothing, and a change of the key keeps it.
    TCurveAnimation odd = Curve({2});
    // A number outside the listed modes, such as a loaded file could hold.
    odd.Keys[0].Loop = TLoop{17};
    curve.SetValue(odd);
    EXPECT_EQ(loop->currentIndex(), -1);
    // Committing the time reads the whole key back, so a loop mode taken from the combo box, which
    // has no selection now, would overwrite the 17.
    TypeAndLeave(KeyOf(curve, 0)->Head->KeyEdit->Input, "2");
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(curve.Value.Keys[0].Time, 2.0f);
    EXPECT_EQ(curve.Value.Keys[0].Loop, TLoop{17});
}

TEST_F(AnimationEditors, ColourRowsShowTruncatedChannelsAndNeverRewriteAColourUnasked) {
    TColorAnimationEdit edit(&host, "Color");
    Count(edit);
    edit.SetValue(Colors({{0.5f, {-0.2f, 0.3f, 1.0f}}, {1, {0.5f, 1.5f, 0}}}));
    auto* key = KeyOf(edit, 0);
    auto* first = static_cast<TColorAnimationKeyValueEdit*>(key->List->Items[0]);
    auto* second = static_cast<TColorAnimationKeyValueEdit*>(key->List->Items[1]);
    QApplication::processEvents();
    // A negative channel shows as 0 and stays as loaded.
    EXPECT_EQ(first->GetInputValue().Value, (std::array<float, 3>{-0.2f, 0.3f, 1.0f}));
    // Red sits in the lowest byte, then green, then blue. 0.3 * 255 is 76.5 and is cut to 76, not
    // rounded.
    EXPECT_EQ(first->ColorButton->ButtonColor(), 0 | 76 << 8 | 255 << 16);
    // Channels above 1 show clamped; the tool tip tells the stored numbers.
    EXPECT_EQ(second->ColorButton->ButtonColor(), 127 | 255 << 8);
    EXPECT_TRUE(second->ColorButton->toolTip().contains("1.5"));

    first->TimeEdit->setFocus();
    Leave();
    EXPECT_EQ(commits, 0);
    // A new time keeps the stored channels.
    TypeAndLeave(second->TimeEdit, "2");
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(edit.Value.Keys[0].Values[1], (TTimeValue3f{2, {0.5f, 1.5f, 0}}));

    // The same colour picked again commits nothing; a new one is read back at 8 bits per channel.
    PickColor(second->ColorButton, QColor(127, 255, 0));
    EXPECT_EQ(commits, 1);
    PickColor(second->ColorButton, QColor(127, 255, 51));
    EXPECT_EQ(commits, 2);
    const auto& picked = edit.Value.Keys[0].Values[1].Value;
    // A real pick replaces all three channels, even those that look the same: red goes from 0.5 to
    // 127 / 255, and green from 1.5 to 1.
    EXPECT_EQ(picked[0], static_cast<float>(127 / 255.0));
    EXPECT_EQ(picked[1], 1.0f);
    EXPECT_EQ(picked[2], 0.2f);
}

TEST_F(AnimationEditors, ATransformAlwaysExpandsAndCommitsWhatItShowsInForce) {
    TTransformAnimationEdit edit(&host, "Transform");
    TFloatEdit below(&host, "Below");
    EXPECT_TRUE(edit.Head->GetExpandable());
    auto& components = edit.List->ComponentEdits;
    QStringList captions;
    // The captions also pin the order of the component editors, which is indexed with names such
    // as RotationY below.
    for (const auto* component : components) captions << component->Head->Label->text();
    EXPECT_EQ(captions, QStringList({"Translation X", "Translation Y", "Translation Z", "Rotation X",
                                     "Rotation Y", "Rotation Z", "Scale X", "Scale Y", "Scale Z"}));

    Count(edit);
    TTransformAnimation loaded;
    // Out of force when loaded, so that the test can see which step switches it on.
    loaded.Enabled = false;
    loaded.Components[TranslationX] = Curve({2});
    edit.SetValue(loaded);
    // Read back unedited, as another editor's commit reads it, it stays out of force.
    EXPECT_FALSE(edit.GetInputValue().Enabled);
    // The key field must be visible to take the focus, so its component has to be open first.
    components[RotationY]->Head->SetExpanded(true);
    // Leaving a component untouched commits nothing.
    KeyOf(*components[RotationY], 0)->Head->KeyEdit->Input->setFocus();
    Leave();
    EXPECT_EQ(commits, 0);
    TypeAndLeave(KeyOf(*components[RotationY], 0)->Head->KeyEdit->Input, "3");
    EXPECT_EQ(commits, 1);
    TTransformAnimation expected = loaded;
    // An edit to any one component puts the whole transform in force, since the editor commits
    // what it shows.
    expected.Enabled = true;
    // RotationY was not set in loaded, so this is the key that a default curve brings along.
    expected.Components[RotationY].Keys[0].Time = 3;
    EXPECT_EQ(edit.GetInputValue(), expected);

    QApplication::processEvents();
    const int heightBefore = edit.height();
    const int belowBefore = below.y();
    const int translationHeight = components[TranslationX]->height();
    components[TranslationX]->Head->SetExpanded(false);
    const int shrink = translationHeight - 30;
    // Guards the checks after it: a component that was already collapsed would make them pass
    // without proving anything.
    EXPECT_GT(shrink, 0);
    EXPECT_EQ(edit.height(), heightBefore - shrink);
    QApplication::processEvents();
    EXPECT_EQ(below.y(), belowBefore - shrink);
}

} // namespace

TEST_F(AnimationEditors, AColourKeysGradientWindowCommitsEachFinishedChangeOfThatKey) {
    TColorAnimationEdit colors(&host, "Color");
    Count(colors);
    colors.SetValue(Colors({{0, {1, 0, 0}}, {1, {0, 0, 3}}}));
    // A colour key adds the gradient entry to its menu; "Delete" is missing because it is the only
    // key.
    EXPECT_EQ(VisibleEntries(colors.List->ItemMenu(0)), QStringList({"Clone", "Edit Gradient ...", "Remove values"}));
    ClickMenuEntry(colors.List->ItemMenu(0), "Edit Gradient ...");
    auto* key = KeyOf(colors, 0);
    TGradientBar* bar = key->GradientBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->Key().Values.size(), 2u);

    // Double-clicks halfway between the two stops, which adds a third one there.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->XOf(0.5f), 10));
    EXPECT_EQ(commits, 0); // committed from the event loop
    QApplication::processEvents();
    EXPECT_EQ(commits, 1);
    ASSERT_EQ(colors.Value.Keys[0].Values.size(), 3u);
    // The new stop takes index 1, so the old end moves to 2. Its blue of 3 exceeds what a colour
    // can show and must not be clamped on the way through the bar.
    EXPECT_EQ(colors.Value.Keys[0].Values[2], (TTimeValue3f{1, {0, 0, 3}})); // the 3 stays
    EXPECT_EQ(key->List->Items.size(), 3u);                                    // the rows show it

    // A value loaded from elsewhere (an undo) shows in the open bar.
    colors.SetValue(Colors({{0, {0, 1, 0}}}));
    // The bar is the one opened before: loading a value updates it in place, and the pointer stays
    // valid.
    EXPECT_EQ(bar->Key().Values.size(), 1u);
}

TEST_F(AnimationEditors, APlotClickOpensTheGraphWhoseDragShowsInTheRowsAndWhoseReleaseCommitsOnce) {
    TFloatAnimationEdit floats(&host, "Size");
    TTransformAnimationEdit transform(&host, "Transform");
    TTransformAnimation loaded;
    loaded.Enabled = false;
    loaded.Components[ScaleY] = Curve({2});
    transform.SetValue(loaded);
    floats.SetValue(Floats({3}));
    // The transform gets its own counter, because commits is tied to the float editor.
    int transformCommits = 0;
    transform.OnEditingDone = [&](TEditableWinControl*) { ++transformCommits; };
    Count(floats);
    int shown = 0;
    // Counts changes that are shown but not yet committed, which is how a drag reaches the rows.
    floats.OnShowing = [&](TEditableWinControl*) { ++shown; };

    EXPECT_TRUE(floats.Plot->toolTip().contains("Click to edit the graph"));
    QTest::mouseClick(floats.Plot, Qt::LeftButton);
    ASSERT_NE(floats.GraphWindow(), nullptr);
    EXPECT_TRUE(floats.GraphWindow()->isVisible());
    EXPECT_EQ(floats.GraphWindow()->windowTitle(), "Graph - Size");
    TCurveGraph* graph = floats.GraphWindow()->Graph();
    EXPECT_EQ(std::get<TFloatAnimation>(graph->Animation()), Floats({3}));
    // The graph needs its final size before points are converted to pixels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floats.GraphWindow()));

    // Floats({3}) has the points (0, 0), (1, 1) and (2, 2); the drag takes the middle one from 1
    // down to 0.5 at the same time.
    const QPoint from = graph->ToScreen(graph->Point(1)).toPoint();
    const QPoint to = graph->ToScreen({1, 0.5}).toPoint();
    QTest::mousePress(graph, Qt::LeftButton, {}, from);
    QTest::mouseMove(graph, to);
    // The rows and the plot show the drag; nothing is committed yet.
    EXPECT_GE(shown, 1);
    EXPECT_EQ(commits, 0);
    // The tolerance is for the mouse position, which was rounded to whole pixels.
    EXPECT_NEAR(KeyOf(floats, 0)->List->GetValues()[1].Value, 0.5f, 0.05f);
    // The middle sample lies about at time 1, where the dragged point is.
    EXPECT_NEAR(floats.Plot->Samples()[TCurvePlot::kSampleCount / 2], 0.5f, 0.05f);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, to);
    // The release queues the commit, which arrives when events are processed.
    QApplication::processEvents();
    EXPECT_EQ(commits, 1);
    EXPECT_NEAR(floats.Value.Keys[0].Values[1].Value, 0.5f, 0.05f);
    EXPECT_EQ(floats.Value.Keys[0].Interpolation, TInterpolation::EaseIn); // kept as stored
    // An undo loaded into the editor shows in the open graph.
    floats.SetValue(Floats({3}));
    EXPECT_EQ(std::get<TFloatAnimation>(graph->Animation()), Floats({3}));

    // A transform's curve opens from its head's menu and commits the transform, in force from then on.
    TCurveAnimationEdit* scale = transform.List->ComponentEdits[ScaleY];
    ClickMenuEntry(scale->Head->PopupMenu(), "Edit Graph ...");
    ASSERT_NE(scale->GraphWindow(), nullptr);
    TCurveGraph* curve = scale->GraphWindow()->Graph();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scale->GraphWindow()));
    curve->setFocus();
    // Point 1 of the curve has the value 1, and one press of Up raises it by one ValueStep.
    curve->Select({1});
    QTest::keyClick(curve, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(transformCommits, 1);
    const TTransformAnimation edited = transform.GetInputValue();
    // It was loaded out of force, so the edit of a single curve in the graph has switched it on.
    EXPECT_TRUE(edited.Enabled);
    EXPECT_FLOAT_EQ(edited.Components[ScaleY].Keys[0].Points[1].Value[0], static_cast<float>(1 + curve->ValueStep()));
    EXPECT_EQ(edited.Components[ScaleY].Keys[0].Points[1].Value[1], 0.5f); // the tangents stay
}

TEST_F(AnimationEditors, AColourAnimationsMenuOpensTheGradientOfTheKeyTheGameParameterSelects) {
    TColorAnimationEdit colors(&host, "Color");
    TColorAnimation animation = Colors({{0, {1, 0, 0}}});
    // A second key at 1 with two stops, where the first key has one; the number of stops tells
    // below which gradient was opened.
    animation.Keys.push_back({1, TInterpolation::Linear, {{0, {0, 1, 0}}, {1, {0, 0, 1}}}});
    colors.SetValue(animation);
    // Lies beyond the last key, at 1, so that last key is the one selected.
    colors.Plot->SetGameParameter(1.5f);
    ClickMenuEntry(colors.Head->PopupMenu(), "Edit Gradient ...");
    // A key has no gradient bar until its window is opened, so null shows that key 0 was left
    // alone.
    EXPECT_EQ(KeyOf(colors, 0)->GradientBar(), nullptr);
    ASSERT_NE(KeyOf(colors, 1)->GradientBar(), nullptr);
    EXPECT_EQ(KeyOf(colors, 1)->GradientBar()->Key().Values.size(), 2u);
}

