#pragma once
// "Effect Transforms": the previewed effect's instance tree, in which a child follows its parent's
// transform; instances are attached to the root instance, detached to the top level or moved by
// dragging them inside the tree.

#include "EffectStructureForm.h"

class QMenu;

namespace sparkloom {

class TTransformForm : public TEffectStructureForm {
    Q_OBJECT
public:
    explicit TTransformForm(TALEStore& store, QWidget* parent = nullptr);

    TInstanceTree* TransformTree() const { return tree_; }
    QLineEdit* TransformTreeFilterEdit() const { return filter_; }
    QMenu* ContextMenu() const { return menu_; }

    // Handlers, public so that the menu, the store and tests reach them.
    void Rebuild();
    void ContextMenuPopup();
    void AttachToRootClick();
    void DetachEntirelyClick();
    void EditItemClick();
    void TreeDoubleClick();
    bool CanDrop(QObject* source, QTreeWidgetItem* target) const;
    void Drop(QObject* source, QTreeWidgetItem* target);

private:
    void SelectionChanged();
    /// The selected instances that have a node, in selection order.
    std::vector<TNodeListData*> SelectedInstances() const;

    TInstanceTree* tree_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* attachItem_ = nullptr;
    QAction* detachItem_ = nullptr;
    QAction* closeIdGapsItem_ = nullptr;
    bool selectionEventsSuspended_ = false;
};

} // namespace sparkloom
