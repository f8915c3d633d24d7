#include "PropertyPanels.h"

#include "AnimationEditors.h"

#include <stdexcept>
#include <string_view>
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

} // namespace

TPropertiesControls::~TPropertiesControls() {
    for (TEditableWinControl* editor : Editors) delete editor;
}

void TPropertiesControls::CreateEditors(QWidget* container, std::span<const TPropertyRow> rows,
                                        const TPropertyList& fields) {
    for (const TPropertyRow& row : rows) {
        std::size_t index = 0;
        while (index < fields.size() && fields[index].Info->Id != row.Info->Id) ++index;
        if (index == fields.size()) throw std::logic_error(std::string("no property ") + row.Info->Name);
        rowFields_.push_back(index);
        TEditableWinControl* editor = std::visit(
            [&](auto* field) -> TEditableWinControl* {
                return new TEditorOf<decltype(field)>(container, QString::fromUtf8(row.Caption));
            },
            fields[index].Field);
        editor->OnEditingDone = [this](TEditableWinControl*) {
            EditHandler();
            AlphaShown();
        };
        editor->OnShowing = [this](TEditableWinControl*) {
            ShowingHandler();
            AlphaShown();
        };
        Editors.push_back(editor);
    }
    // A colour's gradients show the set's Alpha as its editor shows it, also while it is dragged.
    TFloatAnimationEdit* alpha = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto* color = dynamic_cast<TColorAnimationEdit*>(Editors[i])) colorWithAlpha_ = color;
        if (std::string_view(rows[i].Caption) == "Alpha") alpha = dynamic_cast<TFloatAnimationEdit*>(Editors[i]);
    }
    if (colorWithAlpha_ != nullptr && alpha != nullptr)
        colorWithAlpha_->Alpha = [alpha] { return alpha->GetInputValue(); };
    else
        colorWithAlpha_ = nullptr;
}

void TPropertiesControls::AlphaShown() {
    if (colorWithAlpha_ != nullptr) colorWithAlpha_->AlphaChanged();
}

void TPropertiesControls::ShowFields(const TPropertyList& fields) {
    for (std::size_t i = 0; i < Editors.size(); ++i)
        std::visit(
            [&](auto* field) { static_cast<TEditorOf<decltype(field)>*>(Editors[i])->SetValue(*field); },
            fields[rowFields_[i]].Field);
    AlphaShown();
}

void TPropertiesControls::TakeFields(const TPropertyList& fields) const {
    for (std::size_t i = 0; i < Editors.size(); ++i)
        std::visit(
            [&](auto* field) {
                *field = static_cast<TEditorOf<decltype(field)>*>(Editors[i])->GetInputValue();
            },
            fields[rowFields_[i]].Field);
}

bool TPropertiesControls::ShowsFields(const TPropertyList& fields) const {
    for (std::size_t i = 0; i < Editors.size(); ++i) {
        const bool same = std::visit(
            [&](auto* field) {
                return static_cast<TEditorOf<decltype(field)>*>(Editors[i])->GetInputValue() == *field;
            },
            fields[rowFields_[i]].Field);
        if (!same) return false;
    }
    return true;
}

std::vector<std::unique_ptr<TPropertiesControls>>
CreatePropertyPanels(QWidget* container, TFxNode& node, const std::function<void(const TRecordWriter&)>& commit,
                     const std::function<void(const TRecordWriter&)>& show) {
    std::vector<std::unique_ptr<TPropertiesControls>> panels;
    // Table order is screen order.
    ForEachPropertyGroup([&](const auto& group) {
        using TProps = typename std::remove_cvref_t<decltype(group)>::Record;
        using TSet = TEditablePropertiesControls<TProps>;
        if (TSet::RecordOf(node) == nullptr) return;
        auto set = std::make_unique<TSet>(container);
        set->OnChange = [commit](const TProps& record) {
            commit([record](TFxNode& target) { return TSet::Write(record, target); });
        };
        if (show)
            set->OnShow = [show](const TProps& record) {
                show([record](TFxNode& target) { return TSet::Write(record, target); });
            };
        panels.push_back(std::move(set));
    });
    return panels;
}

} // namespace sparkloom
