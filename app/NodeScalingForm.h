#pragma once
// "Node Scaling": multiplies the size-like properties of the nodes it is given by one factor, as one
// history entry. The factor stays between uses; closing the dialog scales nothing.

#include <QDialog>

#include <functional>
#include <vector>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace sparkloom {

class TALEStore;
class TFxNode;

class TNodeScalingForm : public QDialog {
    Q_OBJECT
public:
    explicit TNodeScalingForm(TALEStore& store, QWidget* parent = nullptr);

    QLabel* InputLabel = nullptr;
    QDoubleSpinBox* ScaleInput = nullptr;
    QPushButton* ApplyButton = nullptr;
    /// The nodes to scale; emptied when the dialog closes.
    std::vector<TFxNode*> Nodes;
    /// Set by the application: stops the preview before the nodes change.
    std::function<void()> StopPreview;

    /// Shows the dialog modally for the nodes.
    void Run(const std::vector<TFxNode*>& nodes);
    void ApplyButtonClick();

protected:
    void done(int result) override;

private:
    TALEStore& store_;
};

} // namespace sparkloom
