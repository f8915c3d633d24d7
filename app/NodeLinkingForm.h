#pragma once
// "Effect Nodes": the instances of the previewed effect as the links show them (emitters with their
// appearance and its fields, and the other instances), with adding library nodes, linking, removing
// and closing id gaps by menu and by drag and drop.

#include "EffectStructureForm.h"

class QMenu;

namespace sparkloom {

class TFxNode;
enum class TLinkTarget;

class TNodeLinkingForm : public TEffectTreeForm {
    Q_OBJECT
public:
    explicit TNodeLinkingForm(TALEStore& store, QWidget* parent = nullptr);

    TInstanceTree* NodeLinkingTree() const { return tree_; }
    QLineEdit* NodeLinkingTreeFilterEdit() const { return filter_; }
    QMenu* ContextMenu() const { return menu_; }

    // Handlers, public so that the menu, the store and tests reach them.
    void Rebuild() override;
    /// Fills the menu for the item under the pointer (null: empty space).
    void ContextMenuPopup(QTreeWidgetItem* at);
    void EditItemClick();
    void RemoveItemClick();
    void TreeDoubleClick() override;
    bool CanDrop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) const override;
    void Drop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) override;
    /// The menu's Add New and Add Existing entries.
    void AddNewInstance(TFxNode* node, TNodeListData* parent);
    void AddExisting(TNodeListData* parent, TNodeListData* element);

private:
    /// Ends a linking edit as CommitChange does, and tells in the status bar which instances it removed.
    void CommitLinking(const TEffect& effect, const std::vector<std::pair<std::int32_t, const TFxNode*>>& before,
                       bool changed);
    /// What an item (null: empty space) stands for as a place to add or link to.
    TLinkTarget TargetAt(QTreeWidgetItem* item) const;

    QMenu* menu_ = nullptr;
    QMenu* addMenu_ = nullptr;
    QMenu* newMenu_ = nullptr;
    QMenu* existingMenu_ = nullptr;
    QAction* editItem_ = nullptr;
    QAction* removeItem_ = nullptr;
    QAction* separator_ = nullptr;
    QAction* addItem_ = nullptr;
    QAction* closeIdGapsItem_ = nullptr;
    QTreeWidgetItem* emitters_ = nullptr;
    QTreeWidgetItem* miscellaneous_ = nullptr;
};

} // namespace sparkloom
