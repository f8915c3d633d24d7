#pragma once
// Editor sets: for each property group of the node classes, the editors of its properties in screen
// order, created one below the other in a container. A set loads a group record into its editors and,
// after any of them commits, hands the host a complete record read from what the editors show.
// Each set is data: the group's rows in the table of property groups; the editor follows from the
// property's type.

#include "ALENodes.h"
#include "EditableWinControl.h"
#include "PropertyGroups.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace sparkloom {

/// The clipboard type of a single property value (its JSON text; plain text beside it).
inline constexpr char kValueMimeType[] = "application/x-sparkloom-value-json";

template <class TFamily> class TAnimationEdit;
struct TColorFamily;
using TColorAnimationEdit = TAnimationEdit<TColorFamily>;

/// What writing a set's record into a node did.
enum class TRecordWrite { Written, Unchanged, Refused };

/// What a host needs of every set, whatever its record; the editors themselves work on the record's
/// slots, so only the conversion between a record and its slots depends on the record.
class TPropertiesControls {
public:
    TPropertiesControls() = default;
    TPropertiesControls(const TPropertiesControls&) = delete;
    TPropertiesControls& operator=(const TPropertiesControls&) = delete;
    /// Frees the editors, which leave the container.
    virtual ~TPropertiesControls();

    /// Whether nodes of this class show the set.
    virtual bool ShownFor(TFxNode& node) const = 0;
    /// Loads the node's group; false (and nothing loaded) for a node of a class that does not show it.
    virtual bool LoadFrom(TFxNode& node) = 0;
    /// Writes the record the editors show into the node's group.
    virtual TRecordWrite WriteBack(TFxNode& node) const = 0;

    /// The editors in screen order, and the property each one edits.
    std::vector<TEditableWinControl*> Editors;
    std::vector<const TPropertyInfo*> EditorProperties;

protected:
    /// Creates the editor of each row in the container, for the row's property among a record's
    /// fields (only their types are looked at).
    void CreateEditors(QWidget* container, std::span<const TPropertyRow> rows, const TPropertyList& fields);
    /// Shows the values of a record's fields in the editors.
    void ShowFields(const TPropertyList& fields);
    /// Sets a record's fields to what the editors show.
    void TakeFields(const TPropertyList& fields) const;
    /// Whether every editor shows its field's value.
    bool ShowsFields(const TPropertyList& fields) const;
    /// Called after an editor committed.
    virtual void EditHandler() = 0;
    /// Called while an editor shows a change in progress.
    virtual void ShowingHandler() = 0;

    /// The set's Alpha changed or was shown: a gradient of the set's colour shows it.
    void AlphaShown();
    /// "Copy Value" and "Paste Value" in the editor's value menu, for an editor of a value of type T.
    template <class T> void AddValueClipboard(TEditableWinControl* editor);

private:
    std::vector<std::size_t> rowFields_; // per row, the index of its property in the record's slot list
    TColorAnimationEdit* colorWithAlpha_ = nullptr; // a colour whose gradients show the set's Alpha
};

template <class TProps> class TEditablePropertiesControls : public TPropertiesControls {
public:
    /// Creates the editors in the container, with the default ranges of each editor.
    explicit TEditablePropertiesControls(QWidget* container) {
        const TProps defaults{};
        CreateEditors(container, Rows(), FieldsOf(defaults));
    }

    /// Raised after an editor committed, with a complete record; empty until the host assigns it.
    std::function<void(const TProps& record)> OnChange;
    /// Raised while an editor shows a change in progress (a drag), with the record as shown; nothing
    /// is committed.
    std::function<void(const TProps& record)> OnShow;

    void SetValues(const TProps& record) { ShowFields(FieldsOf(record)); }
    /// A complete record from what the editors show now.
    TProps GetValues() const {
        TProps record{};
        TakeFields(FieldsOf(record));
        return record;
    }
    /// Whether every editor shows its value of the record.
    bool Shows(const TProps& record) const { return ShowsFields(FieldsOf(record)); }

    /// The rows of the set, top to bottom.
    static std::span<const TPropertyRow> Rows() { return PropertyGroupOf<TProps>().Rows; }
    /// The node's record of this group, or null for a node of a class that does not show it.
    static TProps* RecordOf(TFxNode& node) { return PropertyGroupOf<TProps>().RecordOf(node); }

    bool ShownFor(TFxNode& node) const override { return RecordOf(node) != nullptr; }
    bool LoadFrom(TFxNode& node) override {
        TProps* record = RecordOf(node);
        if (record == nullptr) return false;
        // Editors that already show the record keep their state: a commit elsewhere repaints nothing here.
        if (!loaded_ || !Shows(*record)) SetValues(*record);
        loaded_ = true;
        return true;
    }
    TRecordWrite WriteBack(TFxNode& node) const override { return Write(GetValues(), node); }
    /// Writes a record into the node's group: refused for a node of a class that does not show it,
    /// unchanged when the node holds equal values.
    static TRecordWrite Write(const TProps& record, TFxNode& node) {
        TProps* into = RecordOf(node);
        if (into == nullptr) return TRecordWrite::Refused;
        if (*into == record) return TRecordWrite::Unchanged;
        *into = record;
        return TRecordWrite::Written;
    }

private:
    static TPropertyList FieldsOf(const TProps& record) {
        TPropertyList fields;
        // Describe only hands out field addresses; reading through them leaves the record as it was.
        const_cast<TProps&>(record).Describe(fields);
        return fields;
    }
    void EditHandler() override {
        if (!OnChange) return;
        const TProps record = GetValues();
        OnChange(record);
    }
    void ShowingHandler() override {
        if (OnShow) OnShow(GetValues());
    }

    bool loaded_ = false; // a node's record was loaded into the editors
};

/// Writes one committed record into a node: refused for a node of a class that does not show the
/// record's set, unchanged when the node already holds equal values.
using TRecordWriter = std::function<TRecordWrite(TFxNode& node)>;

/// Creates, in table order, every set that the node's class shows, in the container; each set's
/// commits reach commit as a writer of the set's record, and its changes in progress reach show.
std::vector<std::unique_ptr<TPropertiesControls>>
CreatePropertyPanels(QWidget* container, TFxNode& node, const std::function<void(const TRecordWriter&)>& commit,
                     const std::function<void(const TRecordWriter&)>& show = {});

} // namespace sparkloom
