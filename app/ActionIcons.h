#pragma once
// The icons of the main menu and of every tool window's context menu, from one place so that the same
// command looks the same everywhere. Theme icons where the desktop has them, the style's otherwise.

#include <QIcon>

namespace sparkloom {

enum class TActionIcon {
    New,
    Open,
    Save,
    SaveAs,
    Quit,
    Undo,
    Redo,
    Textures,
    Window,
    Help,
    Edit,
    Duplicate,
    Delete,
    Scale,
    Add,
    Preview,
    Rename,
    Clipboard,
    Cut,
    Copy,
    Paste,
    Import,
    Template
};

QIcon ActionIcon(TActionIcon icon);

} // namespace sparkloom
