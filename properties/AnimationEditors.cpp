/*
 * Moves animation values through nested editors: SetValue hands a value down from animation to
 * keys to entry rows, and GetInputValue rebuilds it from the controls. A finished input travels
 * back up as a commit, while a drag in a graph or gradient window is passed on as showing, without
 * a commit. Those windows are created on first use and then reused, and their finished edits go
 * through the event loop because a commit reloads the editor they came from. The transform editor
 * stacks nine curve editors and adds whether the transform is in force.
 */
#include "AnimationEditors.h"

#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace sparkloom {

// ---- rows ----

template <class TFamily>
TSpinRow<TFamily>::TSpinRow(QWidget* owner) : TAnimationPopupValueRowControl<TEntry>(owner) {
    // The column order is that of TFamily::Numbers and FromNumbers, so index 0 has to stay the
    // time: its lower bound of 0 depends on it.
    for (std::size_t i = 0; i < Edits.size(); ++i) {
        auto* edit = new TSingleSpinBox(this->RowPanel);
        // Times start at 0; values and tangents take any single.
        edit->Configure(i == 0 ? 0.0 : -kMaxSingle, kMaxSingle, 0.1, 8);
        AddToRow(this->RowPanel, edit);
        // editingFinished comes on Enter or when focus leaves, so a half-typed number is not taken
        // as an input; wheel steps arrive separately through OnWheel.
        QObject::connect(edit, &QDoubleSpinBox::editingFinished, this, [this] { this->InputEditingDone(); });
        edit->OnWheel = [this] { this->InputMouseWheel(); };
        Edits[i] = edit;
    }
}

template <class TFamily> typename TFamily::TEntry TSpinRow<TFamily>::GetInputValue() const {
    std::array<float, TFamily::kColumns> numbers{};
    for (std::size_t i = 0; i < Edits.size(); ++i) numbers[i] = Edits[i]->Single();
    return TFamily::FromNumbers(numbers);
}

template <class TFamily> void TSpinRow<TFamily>::SetValue(const TEntry& value) {
    this->Value = value;
    const auto numbers = TFamily::Numbers(value);
    for (std::size_t i = 0; i < Edits.size(); ++i) Edits[i]->SetSingle(numbers[i]);
}

// The member definitions live in this file, so a family that uses TSpinRow needs its instantiation
// here. Colours have a row class of their own and no Numbers or FromNumbers.
template class TSpinRow<TFloatFamily>;
template class TSpinRow<TCurveFamily>;

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, [this] { PickColor(); });
}

// Does not call OnColorChanged, so loading a value into a row cannot start a commit; PickColor
// notifies by itself.
void TColorButton::SetButtonColor(int color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

void TColorButton::PickColor() {
    const QColor picked = QColorDialog::getColor(
        QColor(color_ & 255, (color_ >> 8) & 255, (color_ >> 16) & 255), this, "Color");
    // A cancelled dialog returns an invalid colour, which leaves the swatch as it was.
    if (!picked.isValid()) return;
    // Red 255, green 128, blue 0 gives 255 | 128 << 8 = 33023; the shift binds tighter than the
    // bitwise or.
    const int color = picked.red() | picked.green() << 8 | picked.blue() << 16;
    if (color == color_) return;
    SetButtonColor(color);
    if (OnColorChanged) OnColorChanged();
}

void TColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // drawRect's one-pixel outline reaches one pixel past the rectangle at the right and bottom,
    // so these insets leave equal margins: 1 left and right, 3 above and below.
    const QRect swatch = rect().adjusted(1, 3, -2, -4);
    painter.fillRect(swatch, QColor(color_ & 255, (color_ >> 8) & 255, (color_ >> 16) & 255));
    painter.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(swatch);
}

TColorAnimationKeyValueEdit::TColorAnimationKeyValueEdit(QWidget* owner)
    : TAnimationPopupValueRowControl<TTimeValue3f>(owner) {
    TimeEdit = new TSingleSpinBox(RowPanel);
    TimeEdit->Configure(0, kMaxSingle, 0.1, 8);
    AddToRow(RowPanel, TimeEdit);
    connect(TimeEdit, &QDoubleSpinBox::editingFinished, this, [this] { InputEditingDone(); });
    TimeEdit->OnWheel = [this] { InputMouseWheel(); };
    ColorButton = new TColorButton(RowPanel);
    AddToRow(RowPanel, ColorButton);
    ColorButton->OnColorChanged = [this] { InputEditingDone(); };
}

// Channels are cut, not rounded, to 8 bits: {1, 0.5, -2} becomes 255, 127 and 0, packed as 255 |
// 127 << 8 = 32767. NaN is tested first because std::clamp would let it through and converting it
// to int is undefined.
int TColorAnimationKeyValueEdit::PackColor(const std::array<float, 3>& channels) {
    int color = 0;
    for (int i = 0; i < 3; ++i) {
        // Only 0..1 fits the swatch's 8 bits; anything else would carry into the next channel.
        const float c = std::isnan(channels[i]) ? 0.0f : std::clamp(channels[i], 0.0f, 1.0f);
        color |= static_cast<int>(c * 255) << (8 * i);
    }
    return color;
}

// Not an exact inverse of PackColor: 0.5 packs to 127 and comes back as about 0.498. Blue is
// shifted without a mask, so the bits above 23 must be clear.
std::array<float, 3> TColorAnimationKeyValueEdit::UnpackColor(int color) {
    return {static_cast<float>((color & 255) / 255.0), static_cast<float>(((color & 65280) >> 8) / 255.0),
            static_cast<float>((color >> 16) / 255.0)};
}

TTimeValue3f TColorAnimationKeyValueEdit::GetInputValue() const {
    const int color = ColorButton->ButtonColor();
    // An unchanged swatch means the stored channels are returned exactly. A loaded red of 2.5
    // shows as 255, and editing just the time still gives back 2.5 instead of 1.
    return {TimeEdit->Single(), color == shownColor_ ? Value.Value : UnpackColor(color)};
}

void TColorAnimationKeyValueEdit::SetValue(const TTimeValue3f& value) {
    // Value has to be set before ShowColor, which builds the tool tip from it.
    Value = value;
    TimeEdit->SetSingle(Value.Time);
    ShowColor(PackColor(Value.Value));
}

void TColorAnimationKeyValueEdit::Committed() {
    // A picked colour is now the stored one: picking the colour shown before is a change again.
    ShowColor(ColorButton->ButtonColor());
}

// shownColor_ and the swatch are set to the same colour, so GetInputValue takes the channels from
// Value until another colour is picked.
void TColorAnimationKeyValueEdit::ShowColor(int color) {
    shownColor_ = color;
    ColorButton->SetButtonColor(color);
    ColorButton->setToolTip(QString("Red %1, green %2, blue %3")
                                .arg(Value.Value[0], 0, 'g', 9)
                                .arg(Value.Value[1], 0, 'g', 9)
                                .arg(Value.Value[2], 0, 'g', 9));
}

// ---- keys ----

template <class TFamily> typename TFamily::TKey TAnimationKeyEdit<TFamily>::GetInputValue() const {
    TKey key;
    key.Time = this->Head->GetKey();
    if constexpr (TFamily::kIsCurve) {
        key.Value = this->Head->GetKeyValue();
        key.Loop = this->Head->GetLoop();
        key.Points = this->List->GetValues();
        // Follows the assignment of the points; RemoveValues and AddFirstValue likewise call it
        // after they change them.
        key.UpdateLength();
    } else {
        key.Interpolation = this->Head->GetInterpolation();
        key.Values = this->List->GetValues();
    }
    return key;
}

template <class TFamily> void TAnimationKeyEdit<TFamily>::SetValue(const TKey& value) {
    TBase::SetValue(value);
    const bool hasEntries = !TFamily::Entries(value).empty();
    this->Head->SetKey(value.Time);
    if constexpr (TFamily::kIsCurve) {
        this->Head->SetKeyValue(value.Value);
        this->Head->SetLoop(value.Loop);
        // The constant value and the points exclude each other on screen: the input is visible
        // just while the key has no points.
        SetShown(this->Head->ValueEdit, !hasEntries);
    } else {
        this->Head->SetInterpolation(value.Interpolation);
    }
    this->List->SetValues(TFamily::Entries(value));
    ShowEntryState(hasEntries);
    // The bar is null until EditGradient has run once; after that it follows each value loaded
    // into this key.
    if constexpr (std::is_same_v<TFamily, TColorFamily>)
        if (gradientBar_ != nullptr) gradientBar_->SetKey(value);
}

// The new entries are children of the menu and go away with it. Their handlers have this editor as
// context, so they are disconnected when the editor is destroyed.
template <class TFamily> void TAnimationKeyEdit<TFamily>::AssignPopupMenu(TAnimationEditPopupMenu* menu) {
    TBase::AssignPopupMenu(menu);
    this->Head->AssignPopupMenu(menu);
    removeValues_ = new QAction("Remove values", menu);
    QObject::connect(removeValues_, &QAction::triggered, this, [this] { RemoveValues(); });
    if constexpr (TFamily::kIsCurve) {
        // Reads "Add first value", "Clone", "Remove values", "Delete".
        addFirstValue_ = new QAction("Add first value", menu);
        QObject::connect(addFirstValue_, &QAction::triggered, this, [this] { AddFirstValue(); });
        menu->insertAction(menu->CloneMenuItem, addFirstValue_);
    }
    menu->insertAction(menu->DeleteMenuItem, removeValues_);
    if constexpr (std::is_same_v<TFamily, TColorFamily>) {
        // Reads "Clone", "Edit Gradient ...", "Remove values", "Delete".
        editGradient_ = new QAction("Edit Gradient ...", menu);
        QObject::connect(editGradient_, &QAction::triggered, this, [this] { EditGradient(); });
        // removeValues_ must already be in the menu, since it is the entry this one is placed
        // before.
        menu->insertAction(removeValues_, editGradient_);
    }
    // The key may have been given its value before it had a menu, when ShowEntryState found no
    // entries to update.
    ShowEntryState(!this->List->Items.empty());
}

template <class TFamily> void TAnimationKeyEdit<TFamily>::EditGradient() {
    if constexpr (std::is_same_v<TFamily, TColorFamily>) {
        // Closing the dialog merely hides it, so window and bar are built once and stay valid
        // until this editor, their parent, is destroyed.
        if (gradientWindow_ == nullptr) {
            auto* window = new QDialog(this);
            window->setObjectName("GradientWindow");
            window->setWindowTitle("Gradient");
            window->setModal(false);
            auto* layout = new QVBoxLayout(window);
            gradientBar_ = new TGradientBar(window);
            layout->addWidget(gradientBar_);
            auto* hint = new QLabel(gradientBar_->toolTip(), window);
            hint->setWordWrap(true);
            layout->addWidget(hint);
            window->resize(420, window->sizeHint().height());
            // Committed from the event loop: the commit reloads this editor, never under the bar's feet.
            QObject::connect(gradientBar_, &TGradientBar::Edited, this, [this](const TColorKey& edited) {
                // The key is captured by copy because the signal's reference may be gone when the
                // queued call runs. With this editor as context, the call is dropped if the editor
                // is destroyed first.
                QMetaObject::invokeMethod(this, [this, edited] { GradientEdited(edited); }, Qt::QueuedConnection);
            });
            // A stop being dragged shows in the rows, the plot and the playing preview, uncommitted.
            QObject::connect(gradientBar_, &TGradientBar::Dragging, this, [this](const TColorKey& shown) {
                this->List->SetValues(shown.Values);
                this->RaiseShowing();
            });
            gradientWindow_ = window;
        }
        // Starts from what the rows show now, which may differ from the last committed value.
        gradientBar_->SetKey(GetInputValue());
        ShowAlpha();
        gradientWindow_->show();
        gradientWindow_->raise();
        gradientWindow_->activateWindow();
    }
}

// Walks up the parents to the nearest colour animation editor and asks it for the alpha key at
// this key's own time. Without such a parent the bar is left as it is.
template <class TFamily> void TAnimationKeyEdit<TFamily>::ShowAlpha() {
    if constexpr (std::is_same_v<TFamily, TColorFamily>) {
        if (gradientBar_ == nullptr) return;
        for (QWidget* w = this->parentWidget(); w != nullptr; w = w->parentWidget())
            if (auto* animation = dynamic_cast<TAnimationEdit<TColorFamily>*>(w)) {
                gradientBar_->SetAlpha(animation->AlphaKeyAt(GetInputValue().Time));
                return;
            }
    }
}

template <class TFamily> void TAnimationKeyEdit<TFamily>::GradientEdited(const TColorKey& edited) {
    if constexpr (std::is_same_v<TFamily, TColorFamily>) {
        // Just the entries come from the bar; the key's time and interpolation are read from the
        // head, so input made there before the queued call runs is kept.
        TKey key = GetInputValue();
        key.Values = edited.Values;
        SetValue(key);
        this->RaiseEditingDone();
    }
}

// The null checks matter: this can run before a menu is assigned, and each family creates just
// some of these entries.
template <class TFamily> void TAnimationKeyEdit<TFamily>::ShowEntryState(bool hasEntries) {
    if (removeValues_ != nullptr) removeValues_->setVisible(hasEntries);
    if (editGradient_ != nullptr) editGradient_->setVisible(hasEntries);
    if (addFirstValue_ != nullptr) addFirstValue_->setVisible(!hasEntries);
}

template <class TFamily> void TAnimationKeyEdit<TFamily>::ListResized() {
    TBase::ListResized();
    const bool hasEntries = !this->List->Items.empty();
    ShowEntryState(hasEntries);
    // A curve key whose last point was deleted shows its constant value again at once.
    if constexpr (TFamily::kIsCurve) SetShown(this->Head->ValueEdit, !hasEntries);
}

template <class TFamily> void TAnimationKeyEdit<TFamily>::RemoveValues() {
    TKey key = GetInputValue();
    // What stays depends on the family: a float key keeps one entry of 0 at time 0, a colour key
    // one white entry at time 0, a curve key no points at all. The first two therefore still have
    // entries, and "Remove values" stays visible.
    TFamily::Entries(key) = TFamily::RemovedValues();
    if constexpr (TFamily::kIsCurve) key.UpdateLength();
    SetValue(key);
    this->RaiseEditingDone();
}

template <class TFamily> void TAnimationKeyEdit<TFamily>::AddFirstValue() {
    TKey key = GetInputValue();
    TFamily::Entries(key).push_back(typename TFamily::TEntry{});
    if constexpr (TFamily::kIsCurve) key.UpdateLength();
    SetValue(key);
    // Opens the key so that the row just added can be seen.
    this->Head->SetExpanded(true);
    this->RaiseEditingDone();
}

// ---- animations ----

template <class TFamily> typename TFamily::TAnimation TAnimationEdit<TFamily>::GetInputValue() const {
    TAnimation animation;
    animation.Interpolation = this->Head->GetInterpolation();
    animation.Keys = this->List->GetValues();
    animation.Invalidate();
    return animation;
}

template <class TFamily>
TAnimationEdit<TFamily>::TAnimationEdit(QWidget* owner, const QString& caption) : TBase(owner, caption) {
    Plot = new TCurvePlot(this->Head);
    this->Head->AddBesideLabel(Plot);
    Plot->SetClickable(true);
    // The plot and the menu entry share EditShape, so both open the same window.
    QObject::connect(Plot, &TCurvePlot::Clicked, this, [this] { EditShape(); });
    auto* menu = new QMenu(this);
    editShape_ = menu->addAction(kHasGraph ? "Edit Graph ..." : "Edit Gradient ...");
    QObject::connect(editShape_, &QAction::triggered, this, [this] { EditShape(); });
    this->Head->AssignPopupMenu(menu);
}

template <class TFamily> void TAnimationEdit<TFamily>::SetValue(const TAnimation& value) {
    TBase::SetValue(value);
    this->Head->SetInterpolation(value.Interpolation);
    this->List->SetValues(value.Keys);
    Plot->SetAnimation(value);
    // An existing graph window is reloaded too, even while hidden, so it does not keep an outdated
    // animation.
    if constexpr (kHasGraph)
        if (graphWindow_ != nullptr) graphWindow_->SetAnimation(value);
}

template <class TFamily> void TAnimationEdit<TFamily>::EditShape() {
    const TAnimation shown = GetInputValue();
    if constexpr (kHasGraph) {
        if (graphWindow_ == nullptr) {
            graphWindow_ = new TCurveGraphWindow(this->Head->Label->text(), this);
            TCurveGraph* graph = graphWindow_->Graph();
            graph->SetGameParameter(Plot->GameParameter());
            // Committed from the event loop: the commit reloads this editor, never under the graph's feet.
            QObject::connect(graph, &TCurveGraph::Edited, this, [this](const TGraphAnimation& changed) {
                // The finished change is copied and queued, whereas the drag below is handled
                // directly, as it just shows the change and commits nothing.
                QMetaObject::invokeMethod(this, [this, changed] { GraphChanged(changed, true); }, Qt::QueuedConnection);
            });
            QObject::connect(graph, &TCurveGraph::Dragging, this,
                             [this](const TGraphAnimation& changed) { GraphChanged(changed, false); });
        }
        graphWindow_->SetAnimation(shown);
        graphWindow_->show();
        graphWindow_->raise();
        graphWindow_->activateWindow();
    } else {
        // With no keys there is nothing for the game parameter to select, so no window opens.
        if (shown.Keys.empty()) return;
        const int key = OuterKeyAt(shown, Plot->GameParameter());
        // Guards the row access below; a negative key would turn into a huge size_t and be stopped
        // here as well.
        if (this->List->Items.size() <= static_cast<std::size_t>(key)) return;
        // The cast holds because TKeysList creates its items as TAnimationKeyEdit of the same
        // family.
        static_cast<TAnimationKeyEdit<TFamily>*>(this->List->Items[static_cast<std::size_t>(key)])->EditGradient();
    }
}

// Gives no key when no Alpha callback is set or its animation has no keys; the latter test also
// keeps the index below within range. The key is returned by copy, since the animation is a local.
template <class TFamily> std::optional<TFloatKey> TAnimationEdit<TFamily>::AlphaKeyAt(float g) const {
    if (!Alpha) return std::nullopt;
    const TFloatAnimation alpha = Alpha();
    if (alpha.Keys.empty()) return std::nullopt;
    return alpha.Keys[static_cast<std::size_t>(OuterKeyAt(alpha, g))];
}

template <class TFamily> void TAnimationEdit<TFamily>::AlphaChanged() {
    // Keys whose gradient was never opened are passed over by ShowAlpha's own null check.
    if constexpr (std::is_same_v<TFamily, TColorFamily>)
        for (auto* item : this->List->Items) static_cast<TAnimationKeyEdit<TFamily>*>(item)->ShowAlpha();
}

template <class TFamily> void TAnimationEdit<TFamily>::GraphChanged(const TGraphAnimation& changed, bool finished) {
    if constexpr (kHasGraph) {
        // TGraphAnimation can hold more than one animation type; one that is not this editor's is
        // ignored.
        const auto* animation = std::get_if<TAnimation>(&changed);
        if (animation == nullptr) return;
        // The rows show it; the whole animation is compared with what the node holds.
        this->List->SetValues(animation->Keys);
        if (finished)
            this->ChildEditingDone();
        else
            ChildShowing();
    }
}

// The header declares these instantiations extern, so other sources rely on the ones made here; a
// family missing from this list would fail to link.
template class TAnimationKeyEdit<TFloatFamily>;
template class TAnimationKeyEdit<TColorFamily>;
template class TAnimationKeyEdit<TCurveFamily>;
template class TAnimationEdit<TFloatFamily>;
template class TAnimationEdit<TColorFamily>;
template class TAnimationEdit<TCurveFamily>;

// ---- transforms ----

TTransformAnimationComponentsList::TTransformAnimationComponentsList(QWidget* owner)
    : TEditableWinControl(owner) {
    // The order is that of TTransformAnimation::Components, because captions, editors and values
    // share one index: 4 is "Rotation Y" in all three. Reordering the captions alone would label
    // the wrong curve.
    static const std::array<const char*, 9> captions{"Translation X", "Translation Y", "Translation Z",
                                                     "Rotation X",    "Rotation Y",    "Rotation Z",
                                                     "Scale X",       "Scale Y",       "Scale Z"};
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto* edit = new TCurveAnimationEdit(this, captions[i]);
        edit->OnEditingDone = [this](TEditableWinControl*) { RaiseEditingDone(); };
        edit->OnShowing = [this](TEditableWinControl*) { RaiseShowing(); };
        edit->OnResize = [this](TEditableWinControl*) { ItemResized(); };
        ComponentEdits[i] = edit;
    }
    UpdateHeight();
}

TTransformAnimationComponentsList::TComponents TTransformAnimationComponentsList::GetValues() const {
    TComponents values;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ComponentEdits[i]->GetInputValue();
    return values;
}

void TTransformAnimationComponentsList::SetValues(const TComponents& values) {
    const int before = height();
    // While this is set, ItemResized ignores the curves' own resizes, so the list is not laid out
    // again for each of them. One pass afterwards covers all nine.
    loading_ = true;
    for (std::size_t i = 0; i < values.size(); ++i) ComponentEdits[i]->SetValue(values[i]);
    loading_ = false;
    UpdateHeight();
    // Notifies once, and just for a net change: one curve growing by 60 pixels while another
    // shrinks by 60 raises nothing.
    if (height() != before) RaiseResize();
}

void TTransformAnimationComponentsList::UpdateHeight() {
    int sum = 0;
    for (const auto* edit : ComponentEdits) sum += edit->height();
    SetHeight(sum);
}

// Reached when a curve changes height outside SetValues, for instance when the user expands it;
// the new sum is set before the owner is told.
void TTransformAnimationComponentsList::ItemResized() {
    if (loading_) return;
    UpdateHeight();
    RaiseResize();
}

TTransformAnimationEdit::TTransformAnimationEdit(QWidget* owner, const QString& caption)
    : TAnimationPanel(owner, caption) {
    Head->SetExpandable(true);
}

TTransformAnimation TTransformAnimationEdit::GetInputValue() const {
    TTransformAnimation transform;
    transform.Components = List->GetValues();
    // A transform loaded as not in force reads back that way until one of its curves commits.
    // ChildEditingDone sets edited_ before CommitChange, so the value being committed already
    // counts as enabled.
    transform.Enabled = edited_ || loadedEnabled_;
    transform.Invalidate();
    return transform;
}

void TTransformAnimationEdit::SetValue(const TTransformAnimation& value) {
    // Only whether it was in force is kept: every commit of a component is a commit of the transform.
    loadedEnabled_ = value.Enabled;
    // A fresh load forgets earlier edits, so loadedEnabled_ alone decides again until the next
    // component commit.
    edited_ = false;
    UpdateExpandable(value);
    List->SetValues(value.Components);
}

} // namespace sparkloom
