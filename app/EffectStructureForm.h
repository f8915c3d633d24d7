#pragma once
// What the windows showing the previewed effect's structure share: the effect they work on, being
// disabled without one, the caption "<base> - <effect name>", the selection kept by instance id
// across rebuilds, the filter box re-applied while the same effect stays shown, Close ID Gaps, and
// opening the property windows of instances' nodes.

#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QMimeData;

namespace sparkloom {

class TALEStore;
struct TEffect;
struct TNodeListData;

/// Item data of the instance items: the instance id for the selection, the instance record itself
/// for the operations (valid until the next rebuild), so that an operation acts on the very instance
/// the user clicked even where a damaged file repeats an id.
constexpr int kInstanceIdRole = Qt::UserRole;
constexpr int kInstanceRole = Qt::UserRole + 1;
TNodeListData* ItemInstance(const QTreeWidgetItem* item);
std::int32_t ItemId(const QTreeWidgetItem* item);

class TEffectStructureForm : public QWidget {
    Q_OBJECT
public:
    /// captionBase: the caption without a previewed effect, followed by " - " and its name with one.
    TEffectStructureForm(TALEStore& store, const QString& captionBase, QWidget* parent = nullptr);
    ~TEffectStructureForm() override;

    /// Set by the application: stops the preview before the structure changes.
    std::function<void()> StopPreview;
    /// Set by the application: opens the property window of the node at a library index.
    std::function<void(int nodeIndex)> OpenNodeProperties;

    /// The previewed effect, null when there is none.
    TEffect* Effect() const;
    /// Ids of the selected instances, kept across rebuilds.
    std::vector<std::int32_t> SelectedIds;

    void CloseIdGapsClick();
    /// Shows the store's previewed effect anew. The window runs it at every change of the store,
    /// from its construction to its destruction (subscribed and unsubscribed here).
    virtual void Rebuild() = 0;

protected:
    /// Whether the window shows the previewed effect's structure as it is now: the same effect record
    /// and name, and the same instances with their ids, nodes, node names, parents and links. A commit
    /// that changed none of it (a property edit) needs no rebuild, however large the effect. Compares
    /// and remembers in one pass over the instances.
    bool ShowsCurrentStructure();
    /// The first steps of every rebuild: enabled exactly with a previewed effect, caption. Returns it.
    TEffect* BeginRebuild();
    /// Whether the effect shown now is the one shown by the previous rebuild (no undo, redo or other
    /// change that replaced the effect records since).
    bool SameEffectShown() const;
    void EndRebuild();
    /// Opens the property windows of the instances' nodes.
    void EditInstances(const std::vector<TNodeListData*>& instances);
    /// Ends an edit of the effect: a real change stops the preview and becomes one history entry; an
    /// edit that changed nothing does neither. The preview runs on a copy of the document of its own,
    /// so it may stop after the change.
    void CommitChange(bool changed);

    /// A filter box under a tree: it hides the items whose text and whose descendants' texts do not
    /// contain it.
    QLineEdit* CreateFilter(QTreeWidget* tree, const QString& objectName);
    /// Re-applies the filter while the same effect is shown, clears it otherwise.
    void RefreshFilter(QTreeWidget* tree);
    /// Selects the items of SelectedIds (those that accept: instances with a node), then rebuilds it.
    void SelectByIds(QTreeWidget* tree);
    void ReadSelectedIds(QTreeWidget* tree);

    TALEStore& store_;
    /// The items the filter hides now; a rebuild that clears the tree forgets them.
    std::unordered_set<const QTreeWidgetItem*> hiddenItems_;
    /// The filter box CreateFilter made, null before.
    QLineEdit* filter_ = nullptr;

private:
    void ApplyFilter(QTreeWidget* tree);

    QString captionBase_;
    const TEffect* shownEffect_ = nullptr;
    std::uint64_t shownGeneration_ = 0;
    const TEffect* rebuiltEffect_ = nullptr;
    // What ShowsCurrentStructure compares: per instance its address, id, node, parent and links, and
    // the node names; the effect, its name and the document generation.
    struct TShownStructure {
        const TEffect* Effect = nullptr;
        std::uint64_t Generation = 0;
        std::string EffectName;
        std::vector<std::uintptr_t> Words;
        std::vector<std::string> Names;
        bool operator==(const TShownStructure&) const = default;
    };
    TShownStructure shownStructure_;
    bool structureKnown_ = false;
};

class TInstanceTree;

/// A structure window made of an instance tree over its filter box: rebuilds that keep the selection
/// and the filter, only instances of nodes selectable, drops and double clicks handed to the window.
class TEffectTreeForm : public TEffectStructureForm {
    Q_OBJECT
public:
    using TEffectStructureForm::TEffectStructureForm;

    /// Whether a drop would change anything: source is the widget the drag comes from (null from
    /// outside the program), data what it carries, target the item under the pointer (null: empty space).
    virtual bool CanDrop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) const = 0;
    virtual void Drop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) = 0;
    virtual void TreeDoubleClick() = 0;
    /// Selects the instance with this id alone and scrolls to it.
    void SelectInstance(std::int32_t id);
    /// Set by the application: the user changed the selected instances (ids in the shown effect).
    std::function<void(const std::vector<std::int32_t>& ids)> InstancesSelected;

protected:
    /// Creates the tree and the filter box below it, filling the window.
    TInstanceTree* CreateInstanceTree(const QString& treeName, const QString& filterName);
    /// Empties the tree for a rebuild and returns the effect to show (null: none).
    TEffect* BeginTreeRebuild();
    /// The filter, the selection by id, the end of the rebuild.
    void EndTreeRebuild();
    /// An item for the instance ("[id] name", "<Root>" for the instance without node).
    QTreeWidgetItem* AddInstanceItem(QTreeWidgetItem* parent, TNodeListData* instance);
    /// The selected instances of nodes, in selection order.
    std::vector<TNodeListData*> SelectedInstances() const;

    TInstanceTree* tree_ = nullptr;

private:
    void SelectionChanged();

    bool selectionEventsSuspended_ = false;
    std::vector<std::int32_t> reportedIds_; // what InstancesSelected last told
};

/// An item of the structure windows' trees. Items sort by their text in character order, the same on
/// every system and in every locale ("<Root>" before "[2] Spark"), not by the system's collation.
class TInstanceItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

/// The trees of the structure windows: read-only, extended selection by whole rows, sorted by text,
/// dragging its items; what a drop onto it does is decided by the window.
class TInstanceTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TInstanceTree(QWidget* parent);

    /// Whether the drop may happen, given the item under the pointer (null: empty space).
    std::function<bool(QDropEvent* event, QTreeWidgetItem* target)> AcceptsDrop;
    std::function<void(QDropEvent* event, QTreeWidgetItem* target)> Dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QTreeWidgetItem* TargetOf(const QDropEvent* event) const;
};

} // namespace sparkloom
