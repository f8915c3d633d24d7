/*
 * Turns nodes into a drag payload of text fields and back: first the origin, then one index per
 * node. DraggedNodes computes the origin afresh and compares it, so an index is looked up only in
 * the document state it was written for.
 */
#include "NodeDrag.h"

#include "ALEStore.h"

#include <QCoreApplication>
#include <QStringList>

namespace sparkloom {

namespace {

/// The editor and document state a payload belongs to: "process store generation".
QString Origin(const TALEStore& store) {
    return QString("%1 %2 %3")
        .arg(QCoreApplication::applicationPid())
        .arg(reinterpret_cast<quintptr>(&store))
        .arg(store.Generation());
}

} // namespace

std::unique_ptr<QMimeData> NodesDragData(const TALEStore& store, const std::vector<TFxNode*>& nodes) {
    QStringList fields{Origin(store)};
    for (const TFxNode* node : nodes) {
        const int index = IndexOfNode(store.Document, node);
        // A node outside the document is left out; the origin is still written.
        if (index >= 0) fields << QString::number(index);
    }
    auto data = std::make_unique<QMimeData>();
    data->setData(kNodesMimeType, fields.join(' ').toUtf8());
    return data;
}

std::vector<TFxNode*> DraggedNodes(const TALEStore& store, const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(kNodesMimeType)) return {};
    const QStringList fields = QString::fromUtf8(data->data(kNodesMimeType)).split(' ', Qt::SkipEmptyParts);
    const QString origin = Origin(store);
    // With origin "41 9000 3" and payload "41 9000 3 0 5", originFields is 3 and the indices are 0
    // and 5.
    const qsizetype originFields = origin.count(' ') + 1;
    if (fields.size() < originFields || fields.mid(0, originFields).join(' ') != origin) return {};
    std::vector<TFxNode*> nodes;
    for (qsizetype i = originFields; i < fields.size(); ++i) {
        bool ok = false;
        const qulonglong index = fields[i].toULongLong(&ok);
        // One bad index refuses the whole payload, not just that node.
        if (!ok || index >= store.Document.Nodes.size()) return {};
        nodes.push_back(store.Document.Nodes[index].get());
    }
    return nodes;
}

} // namespace sparkloom
