#include "NodePropertiesForm.h"

#include "ALEStore.h"
#include "DockHostSite.h"
#include "NodeEditing.h"
#include "NodeNaming.h"
#include "NodePropertiesContainerForm.h"
#include "QtText.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <typeinfo>

namespace sparkloom {

namespace {

std::vector<TNodePropertiesForm*>& Windows() {
    static std::vector<TNodePropertiesForm*> windows;
    return windows;
}

} // namespace

const std::vector<TNodePropertiesForm*>& TNodePropertiesForm::OpenWindows() {
    return Windows();
}

TNodePropertiesForm::TNodePropertiesForm(TALEStore& store, int nodeIndex, QWidget* parent)
    : TNodePropertiesForm(store, std::vector<int>{nodeIndex}, parent) {}

TNodePropertiesForm::TNodePropertiesForm(TALEStore& store, std::vector<int> nodeIndices, QWidget* parent)
    : QWidget(parent), store_(store), nodeIndices_(nodeIndices.empty() ? std::vector<int>{-1} : std::move(nodeIndices)) {
    // Unique names keep the dock area's saved state apart for every window.
    static int created = 0;
    setObjectName(QString("NodePropertiesForm%1").arg(++created));
    setWindowTitle("Node Properties");
    ScrollBox = new QScrollArea(this);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setWidgetResizable(true);
    column_ = new QWidget;
    ScrollBox->setWidget(column_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox);
    Windows().push_back(this);
    store_.Subscribe(this, [this](TALEStore&) { Refresh(); });
}

TNodePropertiesForm::~TNodePropertiesForm() {
    store_.Unsubscribe(this);
    auto& windows = Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // The editors go before the rest of the window: their handlers point into the sets.
    Panels.clear();
}

void TNodePropertiesForm::Refresh() {
    if (closing_) return;
    const auto& nodes = store_.Document.Nodes;
    std::vector<TFxNode*> found;
    for (int index : nodeIndices_) {
        if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) {
            Close();
            return;
        }
        found.push_back(nodes[static_cast<std::size_t>(index)].get());
        if (typeid(*found.back()) != typeid(*found.front())) { // nodes edited together share a class
            Close();
            return;
        }
    }
    TFxNode& node = *found.front();
    // Another class at the index (a deletion moved it here): its own sets replace the old ones, so
    // that caption and editors always describe the same node. Only then is the column laid out and
    // painted anew; otherwise only the editors whose values changed repaint.
    const bool rebuild = currentNode_ == nullptr || std::type_index(typeid(node)) != panelClass_;
    if (rebuild) {
        column_->setUpdatesEnabled(false);
        Panels.clear();
        Panels =
            CreatePropertyPanels(column_, node, [this](const TRecordWriter& write) { CommitRecord(write); },
                                 [this](const TRecordWriter& write) { ShowRecord(write); });
        panelClass_ = typeid(node);
    }
    currentNode_ = &node;
    currentNodes_ = found;
    std::string title = node.Name();
    for (std::size_t i = 1; i < found.size(); ++i) title += ", " + found[i]->Name();
    if (found.size() > 1) title = std::to_string(found.size()) + " nodes: " + title;
    setWindowTitle(ToQString(title + " (" + DisplayNameOf(ClassNameOf(node)) + ")"));
    for (auto& panel : Panels) panel->LoadFrom(node);
    MarkMixed();
    if (rebuild) column_->setUpdatesEnabled(true);
}

void TNodePropertiesForm::MarkMixed() {
    if (currentNodes_.size() < 2) return;
    std::vector<std::uint32_t> mixed;
    for (std::size_t i = 1; i < currentNodes_.size(); ++i)
        for (const TPropertyInfo* info : DifferingProperties(*currentNodes_.front(), *currentNodes_[i]))
            mixed.push_back(info->Id);
    for (auto& panel : Panels)
        for (std::size_t e = 0; e < panel->Editors.size(); ++e)
            panel->Editors[e]->SetMixed(std::find(mixed.begin(), mixed.end(), panel->EditorProperties[e]->Id) !=
                                        mixed.end());
}

std::vector<std::unique_ptr<TFxNode>> TNodePropertiesForm::EditedCopies(const TRecordWriter& write) const {
    std::vector<std::unique_ptr<TFxNode>> copies;
    std::unique_ptr<TFxNode> first = currentNode_->Clone();
    if (write(*first) == TRecordWrite::Refused) return copies;
    const std::vector<const TPropertyInfo*> edited = DifferingProperties(*currentNode_, *first);
    for (TFxNode* node : currentNodes_) {
        copies.push_back(node->Clone());
        CopyProperties(*copies.back(), *first, edited);
    }
    return copies;
}

void TNodePropertiesForm::CommitRecord(const TRecordWriter& write) {
    if (currentNode_ == nullptr || closing_) return;
    if (currentNodes_.size() > 1) {
        // Only the property edited changes, on every node; the others keep their own values.
        const bool shown = showing_;
        showing_ = false;
        const std::vector<std::unique_ptr<TFxNode>> copies = EditedCopies(write);
        if (!copies.empty() && copies.front()->Name() != currentNode_->Name()) {
            store_.Tell("Nodes edited together keep their own names; rename them one by one.");
            for (auto& panel : Panels) panel->LoadFrom(*currentNode_);
            if (shown) store_.ShowCommitted();
            return;
        }
        bool changed = false;
        for (std::size_t i = 0; i < copies.size(); ++i)
            changed = CopyProperties(*currentNodes_[i], *copies[i], DifferingProperties(*currentNodes_[i], *copies[i])) ||
                      changed;
        if (changed)
            store_.Commit();
        else if (shown)
            store_.ShowCommitted();
        return;
    }
    // Effects find their nodes by name: a name another node has is refused, and the editors show the
    // node as it is again.
    std::unique_ptr<TFxNode> trial = currentNode_->Clone();
    if (write(*trial) != TRecordWrite::Written) return;
    if (trial->Name() != currentNode_->Name() && NodeNameTaken(store_.Document, trial->Name(), currentNode_)) {
        store_.Tell("Another node is named \"" + trial->Name() + "\"; \"" + currentNode_->Name() +
                    "\" keeps its name.");
        for (auto& panel : Panels) panel->LoadFrom(*currentNode_);
        return;
    }
    // A record equal to the node's values costs no history entry; one for another class is refused.
    const bool shown = showing_;
    showing_ = false;
    if (write(*currentNode_) == TRecordWrite::Written)
        store_.Commit();
    else if (shown)
        store_.ShowCommitted(); // the change in progress came back to where it started
}

void TNodePropertiesForm::ShowRecord(const TRecordWriter& write) {
    if (currentNode_ == nullptr || closing_) return;
    if (currentNodes_.size() > 1) {
        const std::vector<std::unique_ptr<TFxNode>> copies = EditedCopies(write);
        if (copies.empty()) return;
        std::vector<std::pair<TFxNode*, const TFxNode*>> shown;
        for (std::size_t i = 0; i < copies.size(); ++i) shown.emplace_back(currentNodes_[i], copies[i].get());
        showing_ = true;
        store_.ShowUncommitted(shown);
        return;
    }
    std::unique_ptr<TFxNode> trial = currentNode_->Clone();
    if (write(*trial) == TRecordWrite::Refused) return;
    showing_ = true;
    store_.ShowUncommitted(*currentNode_, *trial);
}

void TNodePropertiesForm::Close() {
    closing_ = true;
    store_.Unsubscribe(this);
    // Freed after the notification that got here; the site goes with it when it hosts the window.
    QWidget* owner = qobject_cast<TSparkloomDockHostSite*>(parentWidget());
    if (owner == nullptr) owner = this;
    owner->hide();
    owner->deleteLater();
}

TNodePropertiesForm* OpenNodeProperties(TALEStore& store, TNodePropertiesContainerForm& container,
                                        int nodeIndex) {
    return OpenNodeProperties(store, container, std::vector<int>{nodeIndex});
}

TNodePropertiesForm* OpenNodeProperties(TALEStore& store, TNodePropertiesContainerForm& container,
                                        const std::vector<int>& nodeIndices) {
    auto bringForward = [](QWidget* widget) {
        if (widget == nullptr) return;
        widget->show();
        widget->raise();
    };
    bringForward(container.parentWidget());
    for (TNodePropertiesForm* window : TNodePropertiesForm::OpenWindows())
        if (window->NodeIndices() == nodeIndices) {
            bringForward(window->parentWidget());
            window->show();
            return window;
        }
    auto* window = new TNodePropertiesForm(store, nodeIndices);
    container.DockWindow(window);
    window->Refresh();
    return window;
}

} // namespace sparkloom
