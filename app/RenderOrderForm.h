#pragma once
// "Render Order": the previewed effect's appearance instances in drawing order; dragging selected
// ones moves them as one block, a double click opens their property windows.

#include "EffectStructureForm.h"

#include <QListWidget>

namespace sparkloom {

/// The list of appearances: drags only inside itself, and the window decides what a drop does.
class TAppearancesList : public QListWidget {
    Q_OBJECT
public:
    explicit TAppearancesList(QWidget* parent);
    std::function<bool(QObject* source, QListWidgetItem* target)> AcceptsDrop;
    std::function<void(QObject* source, QListWidgetItem* target)> Dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TRenderOrderForm : public TEffectStructureForm {
    Q_OBJECT
public:
    explicit TRenderOrderForm(TALEStore& store, QWidget* parent = nullptr);

    TAppearancesList* AppearancesList() const { return list_; }

    void Rebuild() override;
    /// Empties the list (New and Open, before the new document arrives).
    void Clear();
    void ListDoubleClick();
    bool CanDrop(QObject* source, QListWidgetItem* target) const;
    void Drop(QObject* source, QListWidgetItem* target);

private:
    TAppearancesList* list_ = nullptr;
};

} // namespace sparkloom
