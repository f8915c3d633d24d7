#pragma once
// The graph of a float or curve animation in a window of its own, under a chooser of the key it
// edits ("Selected by the game parameter" or one of the keys).

#include "CurveGraph.h"

#include <QDialog>

class QComboBox;

namespace sparkloom {

class TCurveGraphWindow : public QDialog {
    Q_OBJECT
public:
    TCurveGraphWindow(const QString& caption, QWidget* parent);
    TCurveGraph* Graph() const { return graph_; }
    QComboBox* KeyChooser() const { return keyChooser_; }
    /// Shows the animation in the graph and its keys in the chooser.
    void SetAnimation(const TGraphAnimation& animation);

private:
    void UpdateChooser();

    TCurveGraph* graph_ = nullptr;
    QComboBox* keyChooser_ = nullptr;
};

} // namespace sparkloom
