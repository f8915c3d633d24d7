#pragma once
// "Effect Doctor": what the doctor finds in the previewed effect, listed under the preview. Each entry
// gives the severity, the place and what is wrong, with the fix in its tool tip; activating an entry
// selects the node or instance it names. The list follows every change of the document.

#include "EffectDoctor.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace sparkloom {

class TALEStore;
class TFxNode;

class TEffectDoctorForm : public QWidget {
    Q_OBJECT
public:
    explicit TEffectDoctorForm(TALEStore& store, QWidget* parent = nullptr);
    ~TEffectDoctorForm() override;

    /// Set by the application: whether any texture library is selected, and whether one holds a
    /// texture of that name. Without libraries texture names are not checked.
    std::function<bool()> TexturesSelected;
    std::function<bool(const std::string& name)> HasTexture;
    /// Set by the application: shows the node (in the node library) or the previewed effect's instance
    /// (in the effect nodes window) an entry names.
    std::function<void(TFxNode* node)> SelectNode;
    std::function<void(std::int32_t instanceId)> SelectInstance;

    /// Examines the previewed effect again and lists what was found.
    void Refresh();
    /// What an entry names is selected: the instance when it names one, else the node.
    void Activate(QTreeWidgetItem* item);

    QTreeWidget* FindingsList() const { return list_; }
    QLabel* Summary() const { return summary_; }
    const std::vector<TDoctorFinding>& Findings() const { return findings_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TALEStore& store_;
    QLabel* summary_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::vector<TDoctorFinding> findings_;
    int shownEffect_ = -1;
};

} // namespace sparkloom
