/*
 * Asks for one factor and multiplies the given nodes by it in a modal dialog. Run stores the node
 * pointers and blocks in exec; the button then stops the preview, scales each node and commits
 * once, so the whole batch is a single history entry. Both ways out pass through done, which drops
 * the pointers.
 */
#include "NodeScalingForm.h"

#include "ALEStore.h"
#include "EffectEditing.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include <limits>

namespace sparkloom {

TNodeScalingForm::TNodeScalingForm(TALEStore& store, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      store_(store) {
    setObjectName("NodeScalingForm");
    setWindowTitle("Node Scaling");
    setModal(true);
    InputLabel = new QLabel("Scaling Factor", this);
    ScaleInput = new QDoubleSpinBox(this);
    ScaleInput->setObjectName("ScaleInput");
    ScaleInput->setDecimals(6);
    // Ending the range at the largest single keeps the later cast to float from overflowing; zero
    // is accepted as a factor.
    ScaleInput->setRange(0, std::numeric_limits<float>::max());
    ScaleInput->setValue(1);
    ScaleInput->setMinimumWidth(160);
    ApplyButton = new QPushButton("Apply Scaling", this);
    ApplyButton->setObjectName("ApplyButton");
    ApplyButton->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(InputLabel);
    row->addWidget(ScaleInput, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(ApplyButton, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
}

void TNodeScalingForm::Run(const std::vector<TFxNode*>& nodes) {
    Nodes = nodes;
    if (parentWidget() != nullptr) move(parentWidget()->window()->geometry().center() - rect().center());
    exec();
}

void TNodeScalingForm::ApplyButtonClick() {
    const auto factor = static_cast<float>(ScaleInput->value());
    if (StopPreview) StopPreview();
    std::size_t spoilt = 0;
    // ScaleNode's results add up to the number of values spoilt over all nodes, which picks
    // "value" or "values" in the message.
    for (TFxNode* node : Nodes) spoilt += ScaleNode(*node, factor);
    store_.Commit();
    if (spoilt > 0)
        store_.Tell("Scaling made " + std::to_string(spoilt) +
                    (spoilt == 1 ? " value" : " values") +
                    " infinite or not a number (beyond the largest single, or infinity times 0); Undo brings "
                    "them back.");
    accept();
}

// Accepting, Escape and the close button all arrive here, so no node pointer outlives the dialog's
// use.
void TNodeScalingForm::done(int result) {
    Nodes.clear();
    QDialog::done(result);
}

} // namespace sparkloom
