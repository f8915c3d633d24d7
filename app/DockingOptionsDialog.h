#pragma once
// "General docking options": how dock headers look and how docks may be arranged.

#include "DockingLayout.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

namespace sparkloom {

class TDockingOptionsDialog : public QDialog {
    Q_OBJECT
public:
    TDockingOptionsDialog(const TDockingSettings& settings, QWidget* parent = nullptr);
    /// The settings given, with the options of the dialog as they are now (the other settings,
    /// such as the recent files, pass through unchanged).
    TDockingSettings Settings() const;

private:
    TDockingSettings given_;
    QComboBox* headerStyle_ = nullptr;
    QCheckBox* animated_ = nullptr;
    QCheckBox* nested_ = nullptr;
    QCheckBox* tabbed_ = nullptr;
    QCheckBox* grouped_ = nullptr;
    QCheckBox* verticalTabs_ = nullptr;
};

} // namespace sparkloom
