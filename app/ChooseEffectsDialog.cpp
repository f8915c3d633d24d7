/*
 * Shows one checkable row per effect name and keeps the rows in the order given, so a row number
 * is also the index of the effect. The filter only hides rows, which leaves their numbers and
 * check marks alone. Changes to the check marks, by hand or by the buttons, arrive through the
 * list's itemChanged signal, which keeps the accept button enabled only while something is
 * checked. The caller reads Chosen once the dialog is accepted.
 */
#include "ChooseEffectsDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace sparkloom {

TChooseEffectsDialog::TChooseEffectsDialog(const QString& title, const QString& prompt,
                                           const QStringList& effectNames, const QString& accept, QWidget* parent)
    : QDialog(parent) {
    setObjectName("ChooseEffectsDialog");
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    Filter = new QLineEdit(this);
    Filter->setObjectName("ChooseEffectsFilter");
    Filter->setPlaceholderText("(Filter)");
    Filter->setClearButtonEnabled(true);
    layout->addWidget(Filter);
    List = new QListWidget(this);
    List->setObjectName("ChooseEffectsList");
    for (const QString& name : effectNames) {
        auto* item = new QListWidgetItem(name, List);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(List, 1);
    auto* buttons = new QDialogButtonBox(this);
    // The reset role lets both buttons act on the list without closing the dialog.
    QPushButton* all = buttons->addButton("Select All", QDialogButtonBox::ResetRole);
    QPushButton* none = buttons->addButton("Select None", QDialogButtonBox::ResetRole);
    AcceptButton = buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(Filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(all, &QPushButton::clicked, this, [this] { SetAllShown(true); });
    connect(none, &QPushButton::clicked, this, [this] { SetAllShown(false); });
    // Connected after the rows are filled in, so building the list does not trigger it; the call
    // at the end of the constructor sets the first state.
    connect(List, &QListWidget::itemChanged, this, [this] { UpdateAcceptButton(); });
    // A double click takes that effect alone.
    connect(List, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Rows hidden by the filter are unchecked as well, or an earlier choice would be taken
        // along.
        for (int row = 0; row < List->count(); ++row)
            List->item(row)->setCheckState(List->item(row) == item ? Qt::Checked : Qt::Unchecked);
        // Qualified because the constructor's parameter accept hides the method of that name.
        QDialog::accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateAcceptButton();
    resize(360, 420);
}

// Checked rows count even while the filter hides them, so effects can be gathered over several
// filter texts.
std::vector<int> TChooseEffectsDialog::Chosen() const {
    std::vector<int> chosen;
    for (int row = 0; row < List->count(); ++row)
        if (List->item(row)->checkState() == Qt::Checked) chosen.push_back(row);
    return chosen;
}

void TChooseEffectsDialog::ApplyFilter() {
    // An empty text is contained in every name, so clearing the filter shows the whole list again.
    const QString text = Filter->text();
    for (int row = 0; row < List->count(); ++row)
        List->item(row)->setHidden(!List->item(row)->text().contains(text, Qt::CaseInsensitive));
}

void TChooseEffectsDialog::SetAllShown(bool checked) {
    // Only what the filter shows: "Select All" after filtering for "smoke" takes the smoke effects.
    for (int row = 0; row < List->count(); ++row)
        if (!List->item(row)->isHidden()) List->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TChooseEffectsDialog::UpdateAcceptButton() {
    AcceptButton->setEnabled(!Chosen().empty());
}

} // namespace sparkloom
