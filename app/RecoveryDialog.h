#pragma once
// Lists the kept copies of unsaved documents, each with its file name and when it last changed, to
// open one of them or discard some; the rest are kept.

#include "DocumentRecovery.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace sparkloom {

class TRecoveryDialog : public QDialog {
    Q_OBJECT
public:
    /// atStart: the offer at start (the copies' editors are gone); commandLineFile: the file given to
    /// the editor at start, which an opened copy keeps from opening unless the user asks for it.
    TRecoveryDialog(const std::vector<TRecoveryCopy>& copies, bool atStart, const QString& commandLineFile,
                    QWidget* parent = nullptr);
    TRecoveryChoice Choice() const { return choice_; }

    /// "fountain.ale", or "Unsaved document" for one never saved.
    static QString DocumentName(const TRecoveryCopy& copy);

    QTreeWidget* List = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* DiscardButton = nullptr;
    QPushButton* KeepButton = nullptr;
    /// Shown at start when a file was given: open it after the recovered document.
    QCheckBox* OpenCommandLineFile = nullptr;

private:
    void SelectionChanged();
    void OpenClick();
    void DiscardClick();
    QStringList SelectedIds() const;

    TRecoveryChoice choice_;
};

} // namespace sparkloom
