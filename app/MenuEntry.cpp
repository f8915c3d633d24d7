/*
 * Builds a context menu entry and a separate shortcut object beside it, both ending in copies of
 * the same handler.
 */
#include "MenuEntry.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

namespace sparkloom {

QAction* AddMenuEntry(QMenu* menu, QWidget* keyTarget, const QString& caption, TActionIcon icon,
                      const QKeySequence& shortcut, std::function<void()> handler) {
    QAction* entry = menu->addAction(ActionIcon(icon), caption);
    entry->setShortcut(shortcut);
    QObject::connect(entry, &QAction::triggered, menu, [handler] { handler(); });
    if (!shortcut.isEmpty()) {
        auto* key = new QShortcut(shortcut, keyTarget);
        // Keeps the key to keyTarget and its children, so that it does nothing while another part
        // holds the focus.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(key, &QShortcut::activated, keyTarget, [handler] { handler(); });
    }
    return entry;
}

} // namespace sparkloom
