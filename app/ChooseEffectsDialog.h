#pragma once
// The list the user picks effects from, to import them from another file or to start from templates:
// every effect of the file with a check box, a filter above, Select All and Select None below.

#include <QDialog>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace sparkloom {

class TChooseEffectsDialog : public QDialog {
    Q_OBJECT
public:
    /// accept: the caption of the button that takes the checked effects ("Import").
    TChooseEffectsDialog(const QString& title, const QString& prompt, const QStringList& effectNames,
                         const QString& accept, QWidget* parent = nullptr);

    /// The indices of the checked effects, in the file's order.
    std::vector<int> Chosen() const;

    QLineEdit* Filter = nullptr;
    QListWidget* List = nullptr;
    QPushButton* AcceptButton = nullptr;

private:
    void ApplyFilter();
    void SetAllShown(bool checked);
    void UpdateAcceptButton();
};

} // namespace sparkloom
