/*
 * Shows the document's nodes as a tree under category headings and lets the user select, add,
 * edit, copy, drag and delete them. Handlers change store_.Document and then commit; the store's
 * notice runs Rebuild, which makes the tree anew only when what it shows has changed. Tree items
 * carry positions in Document.Nodes, while selectedNodes_ keeps pointers, so that the selection
 * outlives a rebuild. Selection changes pass through TreeSelectionChanged, which refreshes
 * selectedNodes_ and calls NodesSelected when the list differs from the last one reported. Opening
 * and scaling nodes and stopping the preview go out through callbacks that may be unset.
 */
#include "NodeLibraryForm.h"

#include "MenuEntry.h"

#include "ALEStore.h"
#include "ActionIcons.h"
#include "DocumentClipboard.h"
#include "DocumentMerge.h"
#include "DocumentUndoKeys.h"
#include "NodeDrag.h"
#include "NodeEditing.h"
#include "NodeNaming.h"
#include "QtText.h"

#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sparkloom {

namespace {

// Holds the node's position in Document.Nodes. A category heading has no such data and would read
// as 0, the first node, so headings must be ruled out by their null parent() before the value is
// used.
constexpr int kNodeIndexRole = Qt::UserRole;
// Indexed by the value CategoryOf gives, so the order must match it. The tree sorts its headings
// too, so Appearances stands above Emitters on screen.
constexpr const char* kCategoryTexts[] = {"Emitters", "Appearances", "Fields", "Miscellaneous"};

// Items sort by their text ignoring case, as people read names; ties keep a stable case order.
class TNodeItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Puts "arc" before "Beam", which a plain comparison would turn round because capitals come
    // first. "Arc" and "arc" are equal in the first comparison, so the second decides and puts
    // "Arc" first.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int c = text(0).compare(other.text(0), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : text(0) < other.text(0);
    }
};

// One entry of the "Add" menu; TypeName is what AddNode creates and what AddAction searches for.
struct TAddEntry {
    const char* Submenu; // null: directly in "Add"
    const char* Caption;
    const char* TypeName;
};
// Entries of one submenu must stand together: BuildMenu starts a new submenu whenever the name
// differs from the one before.
constexpr TAddEntry kAddEntries[] = {
    {"Appearance", "Basic", "FxBasicAppearance"},
    {"Appearance", "Beam", "FLBeamAppearance"},
    {"Appearance", "Dust", "FLDustAppearance"},
    {"Appearance", "Mesh", "FxMeshAppearance"},
    {"Appearance", "Oriented", "FxOrientedAppearance"},
    {"Appearance", "Particle", "FxParticleAppearance"},
    {"Appearance", "Perp", "FxPerpAppearance"},
    {"Appearance", "Rectangular", "FxRectAppearance"},
    {"Emitter", "Cone", "FxConeEmitter"},
    {"Emitter", "Cube", "FxCubeEmitter"},
    {"Emitter", "Dust Field", "FLDustField"},
    {"Emitter", "Sphere", "FxSphereEmitter"},
    {"Field", "Air", "FxAirField"},
    {"Field", "BeamField", "FLBeamField"},
    {"Field", "Collide", "FxCollideField"},
    {"Field", "Gravity", "FxGravityField"},
    {"Field", "Radial", "FxRadialField"},
    {"Field", "Turbulence", "FxTurbulenceField"},
    {nullptr, "Miscellaneous", "FxNode"},
};

/// The library tree: a drag carries the selected nodes as the program's own payload.
class TNodeLibraryTree : public QTreeWidget {
public:
    TNodeLibraryTree(const TNodeLibraryForm& form, QWidget* parent) : QTreeWidget(parent), form_(form) {}

protected:
    QStringList mimeTypes() const override { return {kNodesMimeType}; }
    // The items passed in are ignored: the form's selectedNodes_ already leaves out the headings.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>&) const override { return form_.DragData(); }

private:
    const TNodeLibraryForm& form_;
};

} // namespace

TNodeLibraryForm::TNodeLibraryForm(TALEStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("NodeLibraryForm");
    setWindowTitle("Node Library");
    tree_ = new TNodeLibraryTree(*this, this);
    tree_->setObjectName("NodeLibraryTree");
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setRootIsDecorated(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->setDragEnabled(true);
    // Nodes can be dragged out of the tree, but it takes no drops.
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    filter_ = new QLineEdit(this);
    filter_->setObjectName("NodeLibraryFilterEdit");
    filter_->setPlaceholderText("(Filter)");
    filter_->setClearButtonEnabled(true);
    PassDocumentUndoKeys(filter_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(tree_, 1);
    layout->addWidget(filter_);
    // Needs tree_, which receives the shortcuts. The filter box is its sibling, not its child, so
    // Delete pressed there edits the text and leaves the nodes alone.
    BuildMenu();

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!selectionEventsSuspended_) TreeSelectionChanged();
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { TreeDoubleClick(); });
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(tree_->viewport()->mapToGlobal(p)); });
    connect(filter_, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    store_.Subscribe(this, [this](TALEStore&) { Rebuild(); });
    Rebuild();
}

TNodeLibraryForm::~TNodeLibraryForm() {
    // The subscribed callback holds this, so it has to go before the form does.
    store_.Unsubscribe(this);
}

void TNodeLibraryForm::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName("NodeLibraryContextMenu");
    auto item = [&](const char* caption, TActionIcon icon, QKeySequence shortcut,
                    void (TNodeLibraryForm::*handler)()) {
        return AddMenuEntry(menu_, tree_, caption, icon, shortcut, [this, handler] { (this->*handler)(); });
    };
    editItem_ = item("Edit", TActionIcon::Edit, QKeySequence(Qt::Key_Return), &TNodeLibraryForm::EditItemClick);
    duplicateItem_ = item("Duplicate", TActionIcon::Duplicate, QKeySequence(Qt::CTRL | Qt::Key_D),
                          &TNodeLibraryForm::DuplicateItemClick);
    deleteItem_ =
        item("Delete", TActionIcon::Delete, QKeySequence(Qt::Key_Delete), &TNodeLibraryForm::DeleteItemClick);
    clipboardSeparator_ = menu_->addSeparator();
    cutItem_ = item("Cut", TActionIcon::Cut, QKeySequence(Qt::CTRL | Qt::Key_X), &TNodeLibraryForm::CutItemClick);
    copyItem_ = item("Copy", TActionIcon::Copy, QKeySequence(Qt::CTRL | Qt::Key_C), &TNodeLibraryForm::CopyItemClick);
    pasteItem_ =
        item("Paste", TActionIcon::Paste, QKeySequence(Qt::CTRL | Qt::Key_V), &TNodeLibraryForm::PasteItemClick);
    firstSeparator_ = menu_->addSeparator();
    scaleItem_ = item("Scale Node", TActionIcon::Scale, QKeySequence(), &TNodeLibraryForm::ScaleItemClick);
    secondSeparator_ = menu_->addSeparator();
    auto* add = new QMenu("Add", menu_);
    add->setObjectName("AddMenu");
    add->setIcon(ActionIcon(TActionIcon::Add));
    addItem_ = menu_->addMenu(add);
    QMenu* submenu = nullptr;
    for (const TAddEntry& e : kAddEntries) {
        QMenu* target = add;
        if (e.Submenu != nullptr) {
            // A null submenu covers the first entry that names one; after that the title tells
            // whether the entry still belongs to the same group.
            if (submenu == nullptr || submenu->title() != e.Submenu) submenu = add->addMenu(e.Submenu);
            target = submenu;
        }
        QAction* a = target->addAction(e.Caption);
        a->setData(QString(e.TypeName));
        // Capturing the bare pointer is enough, since the type names are string literals and live
        // as long as the program.
        connect(a, &QAction::triggered, this, [this, type = e.TypeName] { AddNode(type); });
    }
    connect(menu_, &QMenu::aboutToShow, this, [this] { ContextMenuPopup(); });
}

QAction* TNodeLibraryForm::AddAction(const QString& typeName) const {
    // The search is recursive, so it also reaches the entries inside the submenus of "Add".
    for (QAction* a : menu_->findChildren<QAction*>())
        if (a->data().toString() == typeName) return a;
    return nullptr;
}

QMimeData* TNodeLibraryForm::DragData() const {
    // Ownership passes to the caller, as Qt expects of mimeData.
    return NodesDragData(store_, selectedNodes_).release();
}

void TNodeLibraryForm::ClearFilter() {
    filter_->clear();
}

// Makes the node the only selected one and scrolls to it; a node that is not in the document
// leaves the selection as it was.
void TNodeLibraryForm::SelectNode(const TFxNode* node) {
    const int index = IndexOfNode(store_.Document, node);
    if (index < 0) return;
    for (QTreeWidgetItem* category : categories_)
        for (int c = 0; category != nullptr && c < category->childCount(); ++c) {
            QTreeWidgetItem* item = category->child(c);
            if (item->data(0, kNodeIndexRole).toInt() != index) continue;
            // Clearing the text runs ApplyFilter at once, which shows the item again. It only
            // changes visibility, so item stays valid.
            if (item->isHidden()) ClearFilter();
            category->setExpanded(true);
            tree_->clearSelection();
            tree_->setCurrentItem(item);
            item->setSelected(true);
            tree_->scrollToItem(item);
            return;
        }
}

// Compares place by place, so a node that moved counts as a change and the positions kept in the
// items stay right. A changed name gives false; a change to some other property gives true and
// spares the rebuild.
bool TNodeLibraryForm::ShowsTheDocument() const {
    const auto& nodes = store_.Document.Nodes;
    // The generation comes first: after undo or a new document, a new node may sit at an old
    // address and pass for the old one.
    if (store_.Generation() != shownGeneration_ || nodes.size() != shown_.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TShown& s = shown_[i];
        if (s.Node != nodes[i].get() || *s.Class != typeid(*nodes[i]) || s.Name != nodes[i]->Name()) return false;
    }
    return true;
}

void TNodeLibraryForm::Rebuild() {
    // The items show each node's name and class in the node's place: when none of that changed, a
    // rebuild would make the same tree with the same selection.
    if (ShowsTheDocument()) return;
    // Clearing the tree would otherwise run TreeSelectionChanged and empty selectedNodes_, from
    // which the selection is restored below.
    selectionEventsSuspended_ = true;
    tree_->setUpdatesEnabled(false);
    // Remembers which categories the user closed. An empty one does not count as closed, so it
    // stands open when its first node arrives; on the first build all of them open.
    std::array<bool, 4> collapsed{};
    for (std::size_t i = 0; i < categories_.size(); ++i)
        collapsed[i] =
            categories_[i] != nullptr && !categories_[i]->isExpanded() && categories_[i]->childCount() > 0;
    tree_->clear();
    // New items start out visible, so ApplyFilter has work to do only if there is a filter text.
    filtered_ = false;
    for (std::size_t i = 0; i < categories_.size(); ++i)
        categories_[i] = new TNodeItem(tree_, {kCategoryTexts[i]});
    const auto& nodes = store_.Document.Nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        auto* item = new TNodeItem(categories_[static_cast<std::size_t>(CategoryOf(*nodes[i]))],
                                   {ToQString(nodes[i]->Name())});
        item->setData(0, kNodeIndexRole, static_cast<int>(i));
        // The whole name, which a narrow window cuts off, and the class.
        item->setToolTip(0, ToQString(nodes[i]->Name() + " (" + DisplayNameOf(ClassNameOf(*nodes[i])) + ")"));
    }
    for (std::size_t i = 0; i < categories_.size(); ++i) categories_[i]->setExpanded(!collapsed[i]);
    tree_->setUpdatesEnabled(true);
    shown_.clear();
    shown_.reserve(nodes.size());
    // Records what the tree now shows, for ShowsTheDocument to compare at the next notice.
    for (const auto& node : nodes) shown_.push_back({node.get(), &typeid(*node), node->Name()});
    shownGeneration_ = store_.Generation();
    ApplyFilter();
    // Undo, redo and a new document replace every node object: the selection is lost with them, and
    // their old addresses (perhaps reused by new nodes) are never compared.
    if (store_.Generation() != selectionGeneration_) selectedNodes_.clear();
    selectionGeneration_ = store_.Generation();
    for (TFxNode* node : selectedNodes_)
        for (QTreeWidgetItem* category : categories_)
            for (int c = 0; c < category->childCount(); ++c) {
                QTreeWidgetItem* item = category->child(c);
                const int index = item->data(0, kNodeIndexRole).toInt();
                if (nodes[static_cast<std::size_t>(index)].get() == node) item->setSelected(true);
            }
    selectionEventsSuspended_ = false;
    // Called by hand because the signals were held back: it reads the restored selection from the
    // tree and reports it once. After an undo the list is empty, so listeners let go of the old
    // nodes.
    TreeSelectionChanged();
}

// Hides the nodes whose names do not contain the text, ignoring case. When the text has just been
// cleared, filtered_ is still true, so one more pass runs and shows everything again, since every
// name contains the empty text.
void TNodeLibraryForm::ApplyFilter() {
    const QString text = filter_->text();
    // Without a filter nothing is hidden: a rebuilt tree (every commit) needs no pass over its items.
    if (text.isEmpty() && !filtered_) return;
    filtered_ = !text.isEmpty();
    for (QTreeWidgetItem* category : categories_) {
        if (category == nullptr) continue;
        bool anyShown = false;
        for (int c = 0; c < category->childCount(); ++c) {
            QTreeWidgetItem* item = category->child(c);
            const bool shown = item->text(0).contains(text, Qt::CaseInsensitive);
            item->setHidden(!shown);
            anyShown = anyShown || shown;
        }
        // A heading stays if a node under it matches or its own name does. With "field" and no
        // matching node, "Fields" remains, with its nodes hidden, and "Emitters" goes.
        category->setHidden(!anyShown && !text.isEmpty() &&
                            !category->text(0).contains(text, Qt::CaseInsensitive));
    }
}

void TNodeLibraryForm::TreeSelectionChanged() {
    // Deselecting headings below would emit the selection signal again and re-enter this method.
    const QSignalBlocker blocker(tree_);
    QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    // A Shift range from one category into the next also takes in the heading between them; only
    // nodes may stay selected.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if ((*it)->parent() == nullptr) (*it)->setSelected(false);
    selectedNodes_.clear();
    const auto& nodes = store_.Document.Nodes;
    for (QTreeWidgetItem* item : tree_->selectedItems()) {
        const int index = item->data(0, kNodeIndexRole).toInt();
        if (index >= 0 && static_cast<std::size_t>(index) < nodes.size())
            selectedNodes_.push_back(nodes[static_cast<std::size_t>(index)].get());
    }
    tree_->viewport()->update();
    if (selectedNodes_ != reportedNodes_) {
        // Stored before the call, so that a listener which brings control back here is not told
        // the same list twice.
        reportedNodes_ = selectedNodes_;
        if (NodesSelected) NodesSelected(selectedNodes_);
    }
}

// Reads the tree, not selectedNodes_, and gives the positions in the order Qt lists the items; a
// caller that needs library order has to sort.
std::vector<int> TNodeLibraryForm::SelectedNodeIndices() const {
    std::vector<int> indices;
    for (QTreeWidgetItem* item : tree_->selectedItems())
        if (item->parent() != nullptr) indices.push_back(item->data(0, kNodeIndexRole).toInt());
    return indices;
}

// Hides what needs a selection each time the menu opens. The shortcuts work even for hidden
// entries, so the handlers have to cope with an empty selection themselves.
void TNodeLibraryForm::ContextMenuPopup() {
    const bool any = !tree_->selectedItems().isEmpty();
    for (QAction* a : {editItem_, duplicateItem_, deleteItem_, cutItem_, copyItem_, scaleItem_, secondSeparator_})
        a->setVisible(any);
    pasteItem_->setEnabled(ClipboardMayHoldDocument());
}

// Commits only if a node was made, so a failed attempt does not notify the store's subscribers.
void TNodeLibraryForm::AddNode(const char* typeName) {
    if (AddNewNode(store_.Document, typeName) != nullptr) store_.Commit();
}

// Opens several nodes of one class in a single editor, if OpenNodesTogether is set; otherwise each
// node opens by itself. Positions 4 and 1 are handled as 1, 4.
void TNodeLibraryForm::EditItemClick() {
    std::vector<int> indices = SelectedNodeIndices();
    std::sort(indices.begin(), indices.end()); // in library order, whatever order the tree shows
    const auto& nodes = store_.Document.Nodes;
    // With nothing selected, all_of never calls the lambda, so front() is not reached on an empty
    // list.
    const bool oneClass = std::all_of(indices.begin(), indices.end(), [&](int index) {
        return typeid(*nodes[static_cast<std::size_t>(index)]) == typeid(*nodes[static_cast<std::size_t>(indices.front())]);
    });
    if (indices.size() > 1 && oneClass && OpenNodesTogether) {
        OpenNodesTogether(indices);
        return;
    }
    if (!OpenNodeProperties) return;
    for (int index : indices) OpenNodeProperties(index);
}

void TNodeLibraryForm::TreeDoubleClick() {
    QTreeWidgetItem* focused = tree_->currentItem();
    // A double click on a heading opens nothing here.
    if (!OpenNodeProperties || focused == nullptr || focused->parent() == nullptr) return;
    OpenNodeProperties(focused->data(0, kNodeIndexRole).toInt());
}

void TNodeLibraryForm::ScaleItemClick() {
    if (!ScaleNodes) return;
    const std::vector<TFxNode*> nodes = SelectedLibraryNodes();
    if (!nodes.empty()) ScaleNodes(nodes);
}

void TNodeLibraryForm::DuplicateItemClick() {
    if (DuplicateNodes(store_.Document, SelectedNodeIndices())) store_.Commit();
}

std::vector<TFxNode*> TNodeLibraryForm::SelectedLibraryNodes() const {
    std::vector<TFxNode*> nodes;
    for (int index : SelectedNodeIndices()) nodes.push_back(store_.Document.Nodes[static_cast<std::size_t>(index)].get());
    return nodes;
}

void TNodeLibraryForm::CopyItemClick() {
    const std::vector<TFxNode*> nodes = SelectedLibraryNodes();
    // An empty selection leaves the clipboard as it is.
    if (!nodes.empty()) CopyToClipboard(ExtractNodes({nodes.begin(), nodes.end()}));
}

void TNodeLibraryForm::CutItemClick() {
    if (SelectedNodeIndices().empty()) return;
    // Copying has to come first, because it reads the nodes that the deletion removes.
    CopyItemClick();
    DeleteItemClick();
}

void TNodeLibraryForm::PasteItemClick() {
    const std::optional<TPasteResult> pasted = PasteFromClipboard(store_);
    if (!pasted || !pasted->Changed()) return;
    // The pasted nodes come up selected once the commit has rebuilt the tree.
    selectedNodes_ = pasted->AddedNodes;
    // Rebuild drops selectedNodes_ if this differs from the store's generation, so both are set
    // together, and before Commit, which runs Rebuild.
    selectionGeneration_ = store_.Generation();
    store_.Commit();
}

void TNodeLibraryForm::DeleteItemClick() {
    const std::vector<int> indices = SelectedNodeIndices();
    if (indices.empty()) return;
    // Stops the preview while the nodes still exist; with nothing selected the method has already
    // returned and the preview runs on.
    if (StopPreview) StopPreview();
    if (DeleteNodes(store_.Document, indices)) store_.Commit();
}

} // namespace sparkloom
