/*
 * Puts a graph under a key chooser and keeps the two in step. A choice in the box goes to the
 * graph, whose KeyChanged signal, like each new animation, leads back to UpdateChooser, which
 * brings captions and current entry in line with the graph.
 */
#include "CurveGraphWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sparkloom {

TCurveGraphWindow::TCurveGraphWindow(const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName("CurveGraphWindow");
    setWindowTitle(caption.isEmpty() ? QString("Graph") : "Graph - " + caption);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("&Key:", this);
    keyChooser_ = new QComboBox(this);
    keyChooser_->setObjectName("KeyChooser");
    label->setBuddy(keyChooser_);
    row->addWidget(label);
    row->addWidget(keyChooser_, 1);
    layout->addLayout(row);
    graph_ = new TCurveGraph(this);
    layout->addWidget(graph_, 1);
    auto* hint = new QLabel(graph_->toolTip() + "; the right button opens every action.", this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    resize(560, 420);
    // Entry 0 passes -1, which follows the game parameter; entry 3 edits key 2. QComboBox emits
    // activated only for a user's choice, so setCurrentIndex in UpdateChooser cannot call back
    // into the graph.
    connect(keyChooser_, &QComboBox::activated, this, [this](int index) { graph_->ChooseKey(index - 1); });
    connect(graph_, &TCurveGraph::KeyChanged, this, [this] { UpdateChooser(); });
}

void TCurveGraphWindow::SetAnimation(const TGraphAnimation& animation) {
    graph_->SetAnimation(animation);
    UpdateChooser();
}

void TCurveGraphWindow::UpdateChooser() {
    QStringList entries{"Selected by the game parameter"};
    std::visit(
        [&entries](const auto& a) {
            for (std::size_t i = 0; i < a.Keys.size(); ++i)
                entries << TCurveGraph::KeyCaption(static_cast<int>(i), a.Keys[i].Time);
        },
        graph_->Animation());
    const QSignalBlocker quiet(keyChooser_);
    QStringList shown;
    for (int i = 0; i < keyChooser_->count(); ++i) shown << keyChooser_->itemText(i);
    // Refilling only when a caption differs leaves the list alone while just the selected key
    // changes.
    if (shown != entries) {
        keyChooser_->clear();
        keyChooser_->addItems(entries);
    }
    keyChooser_->setCurrentIndex(graph_->FollowsGameParameter() ? 0 : graph_->Key() + 1);
}

} // namespace sparkloom
