/*
 * Shows the docking settings as a combo box and check boxes and hands back an edited copy. The
 * constructor stores what it was given in given_ and fills the widgets from it; Settings reads the
 * widgets back over a copy of given_. Nothing is applied or saved here, so the caller has to ask
 * for Settings once the dialog is accepted.
 */
#include "DockingOptionsDialog.h"

#include "DockHostSite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace sparkloom {

TDockingOptionsDialog::TDockingOptionsDialog(const TDockingSettings& settings, QWidget* parent)
    : QDialog(parent), given_(settings) {
    setObjectName("DockingOptionsDialog");
    setWindowTitle("General docking options");
    auto* form = new QFormLayout;
    headerStyle_ = new QComboBox(this);
    headerStyle_->setObjectName("HeaderStyleCombo");
    headerStyle_->addItems(DockHeaderStyles());
    // In a combo box that is not editable, a text missing from the list changes nothing: an
    // unknown HeaderStyle leaves the first style current, and Settings then returns that one.
    headerStyle_->setCurrentText(settings.HeaderStyle);
    form->addRow("Header style:", headerStyle_);
    auto check = [&](const char* name, const char* caption, bool value) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        box->setChecked(value);
        form->addRow(box);
        return box;
    };
    animated_ = check("AnimatedDocksCheck", "Animate docking", settings.AnimatedDocks);
    nested_ =
        check("AllowNestedDocksCheck", "Allow docks side by side within one edge", settings.AllowNestedDocks);
    tabbed_ = check("AllowTabbedDocksCheck", "Allow docks stacked as tabs", settings.AllowTabbedDocks);
    grouped_ = check("GroupedDraggingCheck", "Drag tabbed docks together", settings.GroupedDragging);
    verticalTabs_ = check("VerticalTabsCheck", "Vertical tabs", settings.VerticalTabs);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TDockingSettings TDockingOptionsDialog::Settings() const {
    // Starting from given_ means that a field added to TDockingSettings needs a line here only if
    // the dialog gets a widget for it.
    TDockingSettings s = given_;
    s.HeaderStyle = headerStyle_->currentText();
    s.AnimatedDocks = animated_->isChecked();
    s.AllowNestedDocks = nested_->isChecked();
    s.AllowTabbedDocks = tabbed_->isChecked();
    s.GroupedDragging = grouped_->isChecked();
    s.VerticalTabs = verticalTabs_->isChecked();
    return s;
}

} // namespace sparkloom
