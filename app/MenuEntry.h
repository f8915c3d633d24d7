#pragma once
// Context menu entries with a shortcut. Qt disables a hidden action together with its shortcut, and
// popups hide the entries that do not apply; so the entry only shows its key, and a shortcut on the
// window's widget does the work whatever the last popup hid.

#include "ActionIcons.h"

#include <QKeySequence>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace sparkloom {

/// Appends the entry; its click and, when shortcut is not empty, the shortcut pressed anywhere in
/// keyTarget run handler.
QAction* AddMenuEntry(QMenu* menu, QWidget* keyTarget, const QString& caption, TActionIcon icon,
                      const QKeySequence& shortcut, std::function<void()> handler);

} // namespace sparkloom
