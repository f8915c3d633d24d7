#pragma once
// The property window of one library node, or of several nodes of one class edited together: the
// editor sets of the class stacked in a scroll box. The window is bound to indices into the document's
// node array, refreshes on every store notification, and writes each committed record into the node
// at its index as one history entry. With several nodes, an editor shows the first node's value,
// marked as mixed where the nodes differ, and an edit sets only the property edited, on every node.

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
    /// The window of the nodes at the indices (at least one; several of one class), in that order.
    TNodePropertiesForm(TALEStore& store, std::vector<int> nodeIndices, QWidget* parent = nullptr);
    /// Unsubscribes and leaves the list of open windows.
    ~TNodePropertiesForm() override;

    /// The first node's index, and all of them.
    int NodeIndex() const { return nodeIndices_.front(); }
    const std::vector<int>& NodeIndices() const { return nodeIndices_; }
    /// The node found at NodeIndex by the last refresh; null before the first.
    TFxNode* CurrentNode() const { return currentNode_; }
    /// The nodes found at NodeIndices by the last refresh.
    const std::vector<TFxNode*>& CurrentNodes() const { return currentNodes_; }
    QScrollArea* ScrollBox = nullptr;
    std::vector<std::unique_ptr<TPropertiesControls>> Panels;

    /// Re-reads the node at NodeIndex: caption and every editor; the editor sets are built anew when a
    /// node of another class has moved into the index. A window whose index is past the last node
    /// closes; so does a window of several nodes once they are no longer of one class.
    void Refresh();

    /// Every property window alive, in creation order.
    static const std::vector<TNodePropertiesForm*>& OpenWindows();

private:
    void CommitRecord(const TRecordWriter& write);
    /// A change in progress: shown to the store's followers, not committed.
    void ShowRecord(const TRecordWriter& write);
    void Close();
    /// With several nodes: the properties that differ between them, marked in the editors.
    void MarkMixed();
    /// With several nodes: copies of them, each given the properties the writer changes in the first.
    std::vector<std::unique_ptr<TFxNode>> EditedCopies(const TRecordWriter& write) const;

    TALEStore& store_;
    const std::vector<int> nodeIndices_;
    TFxNode* currentNode_ = nullptr;
    std::vector<TFxNode*> currentNodes_;
    QWidget* column_ = nullptr;
    std::type_index panelClass_ = typeid(void);
    bool closing_ = false;
    bool showing_ = false; // a change in progress was shown and has not ended yet
};

/// Brings the window of that node to the front, or opens a new one docked into the container.
TNodePropertiesForm* OpenNodeProperties(TALEStore& store, TNodePropertiesContainerForm& container,
                                        int nodeIndex);
/// The same for the window of several nodes edited together (one index: the node's own window).
TNodePropertiesForm* OpenNodeProperties(TALEStore& store, TNodePropertiesContainerForm& container,
                                        const std::vector<int>& nodeIndices);

} // namespace sparkloom
