#pragma once
// "Effect Transforms": the previewed effect's instance tree, in which a child follows its parent's
// transform; instances are attached to the root instance, detached to the top level or moved by
// dragging them inside the tree.

#include "EffectStructureForm.h"

class QMenu;

namespace sparkloom {

class TTransformForm : public TEffectTreeForm {
    Q_OBJECT
public:
    explicit TTransformForm(TALEStore& store, QWidget* parent = nullptr);

    /// How deep items nest; instances deeper in the tree stand below the item at this depth.
    static constexpr int kMaxNestedItems = 64;

    TInstanceTree* TransformTree() const { return tree_; }
    QLineEdit* TransformTreeFilterEdit() const { return filter_; }
    QMenu* ContextMenu() const { return menu_; }

    // Handlers, public so that the menu, the store and tests reach them.
    void Rebuild() override;
    void ContextMenuPopup();
    void AttachToRootClick();
    void DetachEntirelyClick();
    void EditItemClick();
    void TreeDoubleClick() override;
    bool CanDrop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) const override;
    void Drop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) override;

private:
    QMenu* menu_ = nullptr;
    QAction* attachItem_ = nullptr;
    QAction* detachItem_ = nullptr;
    QAction* closeIdGapsItem_ = nullptr;
};

} // namespace sparkloom
