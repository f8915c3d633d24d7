#include "NodePropertiesForm.h"

#include "ALEStore.h"
#include "DockHostSite.h"
#include "NodeNaming.h"
#include "NodePropertiesContainerForm.h"
#include "QtText.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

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
    : QWidget(parent), store_(store), nodeIndex_(nodeIndex) {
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
    if (nodeIndex_ < 0 || static_cast<std::size_t>(nodeIndex_) >= nodes.size()) {
        Close();
        return;
    }
    TFxNode& node = *nodes[static_cast<std::size_t>(nodeIndex_)];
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
    setWindowTitle(ToQString(node.Name() + " (" + DisplayNameOf(ClassNameOf(node)) + ")"));
    for (auto& panel : Panels) panel->LoadFrom(node);
    if (rebuild) column_->setUpdatesEnabled(true);
}

void TNodePropertiesForm::CommitRecord(const TRecordWriter& write) {
    if (currentNode_ == nullptr || closing_) return;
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
    auto bringForward = [](QWidget* widget) {
        if (widget == nullptr) return;
        widget->show();
        widget->raise();
    };
    bringForward(container.parentWidget());
    for (TNodePropertiesForm* window : TNodePropertiesForm::OpenWindows())
        if (window->NodeIndex() == nodeIndex) {
            bringForward(window->parentWidget());
            window->show();
            return window;
        }
    auto* window = new TNodePropertiesForm(store, nodeIndex);
    container.DockWindow(window);
    window->Refresh();
    return window;
}

} // namespace sparkloom
