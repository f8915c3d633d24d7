#pragma once
// "Node Library": every node of the document in a tree grouped by category, where nodes are added,
// duplicated and deleted. Rebuilt from the store at every change; the selection follows node objects.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

class QAction;
class QLineEdit;
class QMimeData;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace sparkloom {

class TALEStore;
class TFxNode;

class TNodeLibraryForm : public QWidget {
    Q_OBJECT
public:
    explicit TNodeLibraryForm(TALEStore& store, QWidget* parent = nullptr);
    ~TNodeLibraryForm() override;

    /// Set by the application: stops the preview before nodes are deleted.
    std::function<void()> StopPreview;
    /// Set by the application: opens (or brings forward) the property window of the node at an index.
    std::function<void(int nodeIndex)> OpenNodeProperties;
    /// Set by the application: opens one property window for several nodes of one class.
    std::function<void(const std::vector<int>& nodeIndices)> OpenNodesTogether;
    /// Set by the application: the selection changed (by the user, or lost with its nodes).
    std::function<void(const std::vector<TFxNode*>& nodes)> NodesSelected;
    /// Set by the application: runs the node scaling dialog on the nodes.
    std::function<void(const std::vector<TFxNode*>& nodes)> ScaleNodes;

    void ClearFilter();
    /// Selects the node alone and scrolls to it (the filter cleared when it hides it).
    void SelectNode(const TFxNode* node);
    QTreeWidget* NodeLibraryTree() const { return tree_; }
    QLineEdit* NodeLibraryFilterEdit() const { return filter_; }
    QMenu* ContextMenu() const { return menu_; }
    const std::vector<TFxNode*>& SelectedNodes() const { return selectedNodes_; }
    /// What a drag from the tree carries: the selected nodes as the program's own payload.
    QMimeData* DragData() const;
    /// The Add entry creating nodes of this type name ("FxConeEmitter"), null for none.
    QAction* AddAction(const QString& typeName) const;

    // Handlers, public so that the menu, the store and tests reach them.
    void Rebuild();
    void TreeSelectionChanged();
    void ContextMenuPopup();
    void EditItemClick();
    void ScaleItemClick();
    void TreeDoubleClick();
    void DuplicateItemClick();
    void DeleteItemClick();
    /// The selected nodes to the clipboard (as a document holding copies of them).
    void CopyItemClick();
    void CutItemClick();
    /// The clipboard's nodes and effects into the document, as one change; the pasted nodes selected.
    void PasteItemClick();
    void AddNode(const char* typeName);

private:
    void BuildMenu();
    void ApplyFilter();
    std::vector<int> SelectedNodeIndices() const;
    std::vector<TFxNode*> SelectedLibraryNodes() const;

    TALEStore& store_;
    QTreeWidget* tree_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* editItem_ = nullptr;
    QAction* duplicateItem_ = nullptr;
    QAction* deleteItem_ = nullptr;
    QAction* clipboardSeparator_ = nullptr;
    QAction* cutItem_ = nullptr;
    QAction* copyItem_ = nullptr;
    QAction* pasteItem_ = nullptr;
    QAction* firstSeparator_ = nullptr;
    QAction* scaleItem_ = nullptr;
    QAction* secondSeparator_ = nullptr;
    QAction* addItem_ = nullptr;
    std::array<QTreeWidgetItem*, 4> categories_{};
    std::vector<TFxNode*> reportedNodes_; // the selection NodesSelected last told
    std::vector<TFxNode*> selectedNodes_;
    std::uint64_t selectionGeneration_ = 0; // the store's generation the selected nodes belong to
    bool selectionEventsSuspended_ = false;
    bool filtered_ = false; // some item is hidden by the filter
    // What the tree shows, node by node, as last built: a commit that changes none of it (a property
    // edit) leaves the tree as it is.
    struct TShown {
        const TFxNode* Node;
        const std::type_info* Class;
        std::string Name;
        bool operator==(const TShown&) const = default;
    };
    std::vector<TShown> shown_;
    std::uint64_t shownGeneration_ = ~std::uint64_t{0};
    bool ShowsTheDocument() const;
};

} // namespace sparkloom
