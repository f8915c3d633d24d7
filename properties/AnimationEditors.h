#pragma once
// The float, colour and curve animation editors and the transform editor. Each family is the
// generic panel, list and row of the framework plus a small traits record: the entry columns, what
// "Remove values" leaves behind and whether a lone entry may be deleted.

#include "AnimationFramework.h"
#include "CurvePlot.h"
#include "CurveGraphWindow.h"
#include "GradientBar.h"

#include <QPushButton>

#include <array>
#include <functional>
#include <optional>

namespace sparkloom {

/// A row of single spin boxes over an entry type, described by the family's traits.
template <class TFamily> class TSpinRow : public TAnimationPopupValueRowControl<typename TFamily::TEntry> {
public:
    using TEntry = typename TFamily::TEntry;
    explicit TSpinRow(QWidget* owner);

    /// The inputs from left to right; the first is the entry's time.
    std::array<TSingleSpinBox*, TFamily::kColumns> Edits{};
    TSingleSpinBox* TimeEdit() const { return Edits[0]; }

    TEntry GetInputValue() const override;
    void SetValue(const TEntry& value) override;
};

/// A colour swatch; a click lets the user pick a new colour. The colour is packed as the game's
/// tools pack it: red in bits 0 to 7, green in 8 to 15, blue from 16 up.
class TColorButton : public QPushButton {
public:
    explicit TColorButton(QWidget* parent);
    int ButtonColor() const { return color_; }
    /// Shows the colour without notifying.
    void SetButtonColor(int color);
    /// Opens the colour dialog; a new colour is shown and notified.
    void PickColor();
    std::function<void()> OnColorChanged;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int color_ = 0xFFFFFF;
};

/// Time and colour of one colour entry.
class TColorAnimationKeyValueEdit : public TAnimationPopupValueRowControl<TTimeValue3f> {
public:
    explicit TColorAnimationKeyValueEdit(QWidget* owner);

    TSingleSpinBox* TimeEdit = nullptr;
    TColorButton* ColorButton = nullptr;

    /// Until the user picks a colour the row gives back the stored channels, so that editing a time
    /// never rewrites a colour through the swatch's 8 bits per channel.
    TTimeValue3f GetInputValue() const override;
    /// The swatch shows the channels clamped to 0..1 and the tool tip gives the exact numbers; the
    /// channels themselves stay as loaded (also negative ones) until the user picks a colour.
    void SetValue(const TTimeValue3f& value) override;

    static int PackColor(const std::array<float, 3>& channels);
    static std::array<float, 3> UnpackColor(int color);

protected:
    void Committed() override;

private:
    /// Shows the colour as the one the stored channels stand for.
    void ShowColor(int color);

    int shownColor_ = 0xFFFFFF;
};

struct TFloatFamily {
    using TAnimation = TFloatAnimation;
    using TKey = TFloatAnimation::TKeyValue;
    using TEntry = TTimeValue1s;
    using TKeyHead = TAnimationPanelKeyInterpolationHead;
    using TRow = TSpinRow<TFloatFamily>;
    static constexpr int kColumns = 2;
    static constexpr bool kIsCurve = false;
    static constexpr bool kDeleteLoneElement = false;
    static QStringList Captions() { return {"Time", "Value"}; }
    static std::vector<TEntry> RemovedValues() { return {TEntry{0, 0}}; }
    static auto& Entries(TKey& key) { return key.Values; }
    static const auto& Entries(const TKey& key) { return key.Values; }
    static std::array<float, kColumns> Numbers(const TEntry& e) { return {e.Time, e.Value}; }
    static TEntry FromNumbers(const std::array<float, kColumns>& n) { return {n[0], n[1]}; }
};

struct TColorFamily {
    using TAnimation = TColorAnimation;
    using TKey = TColorAnimation::TKeyValue;
    using TEntry = TTimeValue3f;
    using TKeyHead = TAnimationPanelKeyInterpolationHead;
    using TRow = TColorAnimationKeyValueEdit;
    static constexpr bool kIsCurve = false;
    static constexpr bool kDeleteLoneElement = false;
    static QStringList Captions() { return {"Time", "Color"}; }
    static std::vector<TEntry> RemovedValues() { return {TEntry{0, {1, 1, 1}}}; }
    static auto& Entries(TKey& key) { return key.Values; }
    static const auto& Entries(const TKey& key) { return key.Values; }
};

struct TCurveFamily {
    using TAnimation = TCurveAnimation;
    using TKey = TCurveAnimation::TKeyValue;
    using TEntry = TTimeValue3f;
    using TKeyHead = TCurveAnimationKeyHead;
    using TRow = TSpinRow<TCurveFamily>;
    static constexpr int kColumns = 4;
    static constexpr bool kIsCurve = true;
    // Points may all go: a key without points holds its constant value.
    static constexpr bool kDeleteLoneElement = true;
    static QStringList Captions() { return {"Time", "Value", "In Tangent", "Out Tangent"}; }
    static std::vector<TEntry> RemovedValues() { return {}; }
    static auto& Entries(TKey& key) { return key.Points; }
    static const auto& Entries(const TKey& key) { return key.Points; }
    static std::array<float, kColumns> Numbers(const TEntry& e) {
        return {e.Time, e.Value[0], e.Value[1], e.Value[2]};
    }
    static TEntry FromNumbers(const std::array<float, kColumns>& n) { return {n[0], {n[1], n[2], n[3]}}; }
};

/// The entries of one key, under a header row of column captions.
template <class TFamily> class TEntryList : public TAnimationListPanel<typename TFamily::TEntry> {
public:
    explicit TEntryList(QWidget* owner)
        : TAnimationListPanel<typename TFamily::TEntry>(owner, TFamily::Captions(),
                                                        TFamily::kDeleteLoneElement) {}

protected:
    TValueControl<typename TFamily::TEntry>* CreateItemControl() override {
        return new typename TFamily::TRow(this);
    }
};

/// One key: its head (key value, mode) over its entries, with "Remove values" (and, for curve
/// keys, "Add first value") in the key's menu.
template <class TFamily>
class TAnimationKeyEdit
    : public TAnimationPanel<typename TFamily::TKeyHead, TEntryList<TFamily>, typename TFamily::TKey> {
public:
    using TKey = typename TFamily::TKey;
    using TBase = TAnimationPanel<typename TFamily::TKeyHead, TEntryList<TFamily>, TKey>;

    explicit TAnimationKeyEdit(QWidget* owner) : TBase(owner, QString()) {}

    TKey GetInputValue() const override;
    void SetValue(const TKey& value) override;
    bool IsEmpty(const TKey& value) const override { return TFamily::Entries(value).empty(); }
    void AssignPopupMenu(TAnimationEditPopupMenu* menu) override;

    void RemoveValues();
    void AddFirstValue();
    /// A colour key's values as a gradient bar in a window of its own; every finished change there
    /// is one commit of this key.
    void EditGradient();
    QAction* RemoveValuesMenuItem() const { return removeValues_; }
    QAction* AddFirstValueMenuItem() const { return addFirstValue_; }
    QAction* EditGradientMenuItem() const { return editGradient_; }
    /// The open gradient window's bar, or null.
    TGradientBar* GradientBar() const { return gradientBar_; }
    /// The open bar shows the alpha the enclosing colour animation's editor gives for this key.
    void ShowAlpha();

protected:
    void ListResized() override;

private:
    void ShowEntryState(bool hasEntries);
    void GradientEdited(const TColorKey& edited);

    QAction* removeValues_ = nullptr;
    QAction* addFirstValue_ = nullptr;
    QAction* editGradient_ = nullptr;
    QWidget* gradientWindow_ = nullptr;
    TGradientBar* gradientBar_ = nullptr;
};

template <class TFamily> class TKeysList : public TAnimationListPanel<typename TFamily::TKey> {
public:
    explicit TKeysList(QWidget* owner) : TAnimationListPanel<typename TFamily::TKey>(owner, {}, false) {}

protected:
    TValueControl<typename TFamily::TKey>* CreateItemControl() override {
        return new TAnimationKeyEdit<TFamily>(this);
    }
};

/// A whole animation: the property's caption, a plot of the value and the interpolation over its
/// keys. A click on the plot, or the head's menu, opens the value as a graph (floats and curves) or
/// the key the game parameter selects as a gradient bar (colours); every finished change there is one
/// commit, and a drag shows in the rows, the plot and the playing preview before it.
template <class TFamily>
class TAnimationEdit : public TAnimationPanel<TAnimationPanelInterpolationHead, TKeysList<TFamily>,
                                              typename TFamily::TAnimation> {
public:
    using TAnimation = typename TFamily::TAnimation;
    using TBase = TAnimationPanel<TAnimationPanelInterpolationHead, TKeysList<TFamily>, TAnimation>;
    static constexpr bool kHasGraph = !std::is_same_v<TFamily, TColorFamily>;

    TAnimationEdit(QWidget* owner, const QString& caption = {});

    /// The loaded value over the curve parameter, beside the caption.
    TCurvePlot* Plot = nullptr;

    TAnimation GetInputValue() const override;
    void SetValue(const TAnimation& value) override;
    bool IsEmpty(const TAnimation& value) const override { return value.Keys.empty(); }

    /// Opens the graph window (floats and curves) or the gradient of the key the plot's game
    /// parameter selects (colours).
    void EditShape();
    QAction* EditShapeMenuItem() const { return editShape_; }
    /// The open graph window, or null.
    TCurveGraphWindow* GraphWindow() const { return graphWindow_; }

    /// Colours: the alpha animation shown with the gradients (the set's Alpha as its editor shows
    /// it), or empty.
    std::function<TFloatAnimation()> Alpha;
    /// The key of Alpha that the game parameter g selects, if there is one.
    std::optional<TFloatKey> AlphaKeyAt(float g) const;
    /// Alpha changed: the open gradient bars show it.
    void AlphaChanged();

protected:
    /// The plot shows what the node now holds.
    void Committed() override { Plot->SetAnimation(this->Value); }
    /// And what the rows show while a change is in progress.
    void ChildShowing() override {
        Plot->SetAnimation(GetInputValue());
        this->RaiseShowing();
    }

private:
    void GraphChanged(const TGraphAnimation& changed, bool finished);

    QAction* editShape_ = nullptr;
    TCurveGraphWindow* graphWindow_ = nullptr;
};

using TFloatAnimationKeyValueEdit = TSpinRow<TFloatFamily>;
using TFloatAnimationKeyValuesList = TEntryList<TFloatFamily>;
using TFloatAnimationKeyEdit = TAnimationKeyEdit<TFloatFamily>;
using TFloatAnimationKeysList = TKeysList<TFloatFamily>;
using TFloatAnimationEdit = TAnimationEdit<TFloatFamily>;

using TColorAnimationKeyValuesList = TEntryList<TColorFamily>;
using TColorAnimationKeyEdit = TAnimationKeyEdit<TColorFamily>;
using TColorAnimationKeysList = TKeysList<TColorFamily>;
using TColorAnimationEdit = TAnimationEdit<TColorFamily>;

using TCurveAnimationKeyValueEdit = TSpinRow<TCurveFamily>;
using TCurveAnimationKeyValuesList = TEntryList<TCurveFamily>;
using TCurveAnimationKeyEdit = TAnimationKeyEdit<TCurveFamily>;
using TCurveAnimationKeysList = TKeysList<TCurveFamily>;
using TCurveAnimationEdit = TAnimationEdit<TCurveFamily>;

/// The nine component curves of a transform, one below the other.
class TTransformAnimationComponentsList : public TEditableWinControl {
public:
    using TComponents = std::array<TCurveAnimation, 9>;
    explicit TTransformAnimationComponentsList(QWidget* owner);

    std::array<TCurveAnimationEdit*, 9> ComponentEdits{};

    TComponents GetValues() const;
    void SetValues(const TComponents& values);

private:
    void UpdateHeight();
    void ItemResized();

    bool loading_ = false;
};

/// A transform: always expandable, committing whenever one of its curves commits. A transform the
/// user has edited is always in force; one read back unedited (a commit of another editor of the
/// same group) stays in force or not as it was loaded.
class TTransformAnimationEdit
    : public TAnimationPanel<TAnimationPanelHead, TTransformAnimationComponentsList, TTransformAnimation> {
public:
    TTransformAnimationEdit(QWidget* owner, const QString& caption = {});

    TTransformAnimation GetInputValue() const override;
    void SetValue(const TTransformAnimation& value) override;
    bool IsEmpty(const TTransformAnimation&) const override { return false; }

protected:
    void ChildEditingDone() override {
        if (!OnEditingDone) return;
        edited_ = true; // in force from now on, which is part of the value compared
        CommitChange();
    }
    void ListResized() override {
        UpdateHeight();
        RaiseResize();
    }

private:
    bool loadedEnabled_ = true;
    bool edited_ = false;
};

extern template class TAnimationEdit<TFloatFamily>;
extern template class TAnimationEdit<TColorFamily>;
extern template class TAnimationEdit<TCurveFamily>;
extern template class TAnimationKeyEdit<TFloatFamily>;
extern template class TAnimationKeyEdit<TColorFamily>;
extern template class TAnimationKeyEdit<TCurveFamily>;

} // namespace sparkloom
