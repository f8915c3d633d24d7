#pragma once
// The program's own drag payload for nodes of the node library: it names the editor it comes from
// (the process and its store), the state of the document (its generation) and the nodes' indices, so
// that a window takes only nodes of its own document as it is, and refuses anything else cleanly.

#include <QMimeData>

#include <memory>
#include <vector>

namespace sparkloom {

class TALEStore;
class TFxNode;

inline constexpr char kNodesMimeType[] = "application/x-sparkloom-nodes";

/// The payload for the nodes, which are nodes of the store's document.
std::unique_ptr<QMimeData> NodesDragData(const TALEStore& store, const std::vector<TFxNode*>& nodes);
/// The nodes a payload names, in its order, when it comes from this store in its current document;
/// empty for anything else (another editor, another document, no payload of ours, a damaged one).
std::vector<TFxNode*> DraggedNodes(const TALEStore& store, const QMimeData* data);

} // namespace sparkloom
