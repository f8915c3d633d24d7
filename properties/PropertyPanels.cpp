/*
 * Builds the editors of a property group and moves values between them and a record. CreateEditors
 * matches each table row to a field once and keeps the field's index; ShowFields, TakeFields and
 * ShowsFields then walk editors and fields by that index. The type held in a field's variant picks
 * the editor class, and the same type later casts the editor back, so the field list must always
 * come from the same record type. A finished edit goes through EditHandler to the set's OnChange,
 * which CreatePropertyPanels turns into a writer for the host.
 */
#include "PropertyPanels.h"

#include "AnimationEditors.h"
#include "JsonInterchange.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include <optional>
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

// TField is the pointer type a field list holds, so std::int32_t* leads to TIntegerEdit.
template <class TField> using TEditorOf = typename TEditorFor<std::remove_pointer_t<TField>>::Type;

/// The value on the clipboard when it is one of type T: the program's own type, else plain text.
template <class T> std::optional<T> ValueOnClipboard(const T& base) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) return std::nullopt;
    // The program's own format wins when both are there; plain text lets a value copied from a
    // text editor be pasted too.
    const QByteArray text = data->hasFormat(kValueMimeType) ? data->data(kValueMimeType) : data->text().toUtf8();
    // Text that does not open a JSON object is turned away before any parsing.
    if (!text.trimmed().startsWith('{')) return std::nullopt;
    // Parsing works on a copy, so a failure halfway leaves the caller's value as it was.
    T value = base;
    try {
        ValueFromJsonText(text.toStdString(), &value);
    } catch (const TJsonError&) {
        return std::nullopt;
    }
    return value;
}

} // namespace

TPropertiesControls::~TPropertiesControls() {
    // The set owns its editors although the container is their parent widget; deleting a child
    // also takes it out of its parent.
    for (TEditableWinControl* editor : Editors) delete editor;
}

void TPropertiesControls::CreateEditors(QWidget* container, std::span<const TPropertyRow> rows,
                                        const TPropertyList& fields) {
    for (const TPropertyRow& row : rows) {
        // Rows may leave out or reorder fields: with fields A, B, C and rows C, A, rowFields_
        // becomes 2, 0.
        std::size_t index = 0;
        while (index < fields.size() && fields[index].Info->Id != row.Info->Id) ++index;
        // A row whose property the record lacks is a mistake in the table, so it stops
        // construction instead of leaving an editor without a field.
        if (index == fields.size()) throw std::logic_error(std::string("no property ") + row.Info->Name);
        rowFields_.push_back(index);
        // Only the pointer's type is used and the field is never read, so the record behind the
        // list need not outlive this call.
        TEditableWinControl* editor = std::visit(
            [&](auto* field) -> TEditableWinControl* {
                return new TEditorOf<decltype(field)>(container, QString::fromUtf8(row.Caption));
            },
            fields[index].Field);
        // The commit comes first, then the gradient is refreshed, whichever editor was changed.
        editor->OnEditingDone = [this](TEditableWinControl*) {
            EditHandler();
            AlphaShown();
        };
        editor->OnShowing = [this](TEditableWinControl*) {
            ShowingHandler();
            AlphaShown();
        };
        std::visit([&](auto* field) { AddValueClipboard<std::remove_pointer_t<decltype(field)>>(editor); },
                   fields[index].Field);
        Editors.push_back(editor);
        EditorProperties.push_back(row.Info);
    }
    // A colour's gradients show the set's Alpha as its editor shows it, also while it is dragged.
    TFloatAnimationEdit* alpha = nullptr;
    // Needs all editors in place, since the Alpha row may stand before or after the colour. With
    // several colour editors the last one is linked.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto* color = dynamic_cast<TColorAnimationEdit*>(Editors[i])) colorWithAlpha_ = color;
        if (std::string_view(rows[i].Caption) == "Alpha") alpha = dynamic_cast<TFloatAnimationEdit*>(Editors[i]);
    }
    // The link needs both editors. Without a float animation captioned Alpha the pointer goes back
    // to null, which turns AlphaShown into a no-op.
    if (colorWithAlpha_ != nullptr && alpha != nullptr)
        colorWithAlpha_->Alpha = [alpha] { return alpha->GetInputValue(); };
    else
        colorWithAlpha_ = nullptr;
}

template <class T> void TPropertiesControls::AddValueClipboard(TEditableWinControl* editor) {
    // Holds only because the caller takes T from the same field that chose the editor's class.
    auto* typed = static_cast<TEditorOf<T*>*>(editor);
    QMenu* menu = editor->ValueMenu();
    if (!menu->isEmpty()) menu->addSeparator();
    QAction* copy = menu->addAction("Copy Value");
    copy->setObjectName("CopyValue");
    QAction* paste = menu->addAction("Paste Value");
    paste->setObjectName("PasteValue");
    QObject::connect(copy, &QAction::triggered, editor, [typed] {
        T value = typed->GetInputValue();
        const QByteArray json = QByteArray::fromStdString(ValueToJsonText(&value));
        auto* data = new QMimeData;
        data->setData(kValueMimeType, json);
        data->setText(QString::fromUtf8(json));
        // The clipboard takes ownership of data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    });
    // A value of another type (or no value) on the clipboard leaves the entry disabled.
    QObject::connect(menu, &QMenu::aboutToShow, editor,
                     [typed, paste] { paste->setEnabled(ValueOnClipboard<T>(typed->GetInputValue()).has_value()); });
    // The clipboard is read again, as it may have changed since the menu opened and enabled the
    // entry.
    QObject::connect(paste, &QAction::triggered, editor, [this, typed] {
        const std::optional<T> value = ValueOnClipboard<T>(typed->GetInputValue());
        if (!value) return;
        // Shown as if typed in, then committed with the rest of the set, as a finished edit is.
        typed->SetValue(*value);
        // Called directly, because the commit must not depend on SetValue reporting an edit.
        EditHandler();
        AlphaShown();
    });
}

void TPropertiesControls::AlphaShown() {
    if (colorWithAlpha_ != nullptr) colorWithAlpha_->AlphaChanged();
}

// Each cast relies on the field at rowFields_[i] having the type its editor was created for.
void TPropertiesControls::ShowFields(const TPropertyList& fields) {
    for (std::size_t i = 0; i < Editors.size(); ++i)
        std::visit(
            [&](auto* field) { static_cast<TEditorOf<decltype(field)>*>(Editors[i])->SetValue(*field); },
            fields[rowFields_[i]].Field);
    AlphaShown();
}

// Fields without a row are not touched: in a record fresh from GetValues they keep their defaults.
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
        // Compares what the editor would hand back now, so a value typed but not yet committed
        // counts as a difference.
        const bool same = std::visit(
            [&](auto* field) {
                return static_cast<TEditorOf<decltype(field)>*>(Editors[i])->GetInputValue() == *field;
            },
            fields[rowFields_[i]].Field);
        if (!same) return false;
    }
    return true;
}

// The node only decides which sets are made and is not kept. The sets come back without its
// values, so the host calls LoadFrom before showing them.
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
        // The writer carries its own copy of the record, so the host may keep it and run it later
        // or on several nodes; Write checks each target's class again.
        set->OnChange = [commit](const TProps& record) {
            commit([record](TFxNode& target) { return TSet::Write(record, target); });
        };
        // Without a show handler OnShow stays empty, and ShowingHandler then skips reading the
        // editors during a drag.
        if (show)
            set->OnShow = [show](const TProps& record) {
                show([record](TFxNode& target) { return TSet::Write(record, target); });
            };
        panels.push_back(std::move(set));
    });
    return panels;
}

} // namespace sparkloom
