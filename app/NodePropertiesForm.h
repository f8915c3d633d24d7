#pragma once
// The property window of one library node: the editor sets of the node's class stacked in a scroll
// box. The window is bound to an index into the document's node array, refreshes on every store
// notification, and writes each committed record into the node at its index as one history entry.

#include "PropertyPanels.h"

#include <QWidget>

#include <memory>
#include <typeindex>
#include <vector>

class QScrollArea;

namespace sparkloom {

class TALEStore;
class TNodePropertiesContainerForm;

class TNodePropertiesForm : public QWidget {
    Q_OBJECT
public:
    /// The window of the node at nodeIndex in the library; it follows the store from now on (the
    /// first Refresh fills it).
    TNodePropertiesForm(TALEStore& store, int nodeIndex, QWidget* parent = nullptr);
    /// Unsubscribes and leaves the list of open windows.
    ~TNodePropertiesForm() override;

    int NodeIndex() const { return nodeIndex_; }
    /// The node found at NodeIndex by the last refresh; null before the first.
    TFxNode* CurrentNode() const { return currentNode_; }
    QScrollArea* ScrollBox = nullptr;
    std::vector<std::unique_ptr<TPropertiesControls>> Panels;

    /// Re-reads the node at NodeIndex: caption and every editor; the editor sets are built anew when a
    /// node of another class has moved into the index. A window whose index is past the last node
    /// closes.
    void Refresh();

    /// Every property window alive, in creation order.
    static const std::vector<TNodePropertiesForm*>& OpenWindows();

private:
    void CommitRecord(const TRecordWriter& write);
    /// A change in progress: shown to the store's followers, not committed.
    void ShowRecord(const TRecordWriter& write);
    void Close();

    TALEStore& store_;
    const int nodeIndex_;
    TFxNode* currentNode_ = nullptr;
    QWidget* column_ = nullptr;
    std::type_index panelClass_ = typeid(void);
    bool closing_ = false;
    bool showing_ = false; // a change in progress was shown and has not ended yet
};

/// Brings the window of that node to the front, or opens a new one docked into the container.
TNodePropertiesForm* OpenNodeProperties(TALEStore& store, TNodePropertiesContainerForm& container,
                                        int nodeIndex);

} // namespace sparkloom
