/*
 * Turns an action into an icon by using the enum value as an index into a table of theme names and
 * style fallbacks.
 */
#include "ActionIcons.h"

#include <QApplication>
#include <QStyle>

namespace sparkloom {

QIcon ActionIcon(TActionIcon icon) {
    struct TEntry {
        const char* Theme;
        QStyle::StandardPixmap Fallback;
    };
    // The rows must stand in the order of TActionIcon, one for each value: Undo is 5 and takes the
    // sixth row, "edit-undo". A value inserted in the enum without a row at the same place shifts
    // the icons of those after it.
    static constexpr TEntry kEntries[] = {
        {"document-new", QStyle::SP_FileIcon},
        {"document-open", QStyle::SP_DialogOpenButton},
        {"document-save", QStyle::SP_DialogSaveButton},
        {"document-save-as", QStyle::SP_DialogSaveButton},
        {"application-exit", QStyle::SP_DialogCloseButton},
        {"edit-undo", QStyle::SP_ArrowBack},
        {"edit-redo", QStyle::SP_ArrowForward},
        {"image-x-generic", QStyle::SP_DirIcon},
        {"window-new", QStyle::SP_TitleBarNormalButton},
        {"help-about", QStyle::SP_MessageBoxInformation},
        {"document-properties", QStyle::SP_FileDialogDetailedView},
        {"edit-copy", QStyle::SP_FileDialogNewFolder},
        {"edit-delete", QStyle::SP_TrashIcon},
        {"zoom-fit-best", QStyle::SP_TitleBarMaxButton},
        {"list-add", QStyle::SP_FileDialogNewFolder},
        {"media-playback-start", QStyle::SP_MediaPlay},
        {"edit-rename", QStyle::SP_FileDialogContentsView},
        {"edit-paste", QStyle::SP_DialogApplyButton},
        {"edit-cut", QStyle::SP_DialogDiscardButton},
        {"edit-copy", QStyle::SP_FileDialogNewFolder},
        {"edit-paste", QStyle::SP_DialogApplyButton},
        {"document-import", QStyle::SP_ArrowDown},
        {"document-new", QStyle::SP_FileIcon},
    };
    const TEntry& entry = kEntries[static_cast<int>(icon)];
    // The fallback is built on each call, even when the theme has the icon, so the application
    // object must already exist.
    return QIcon::fromTheme(entry.Theme, QApplication::style()->standardIcon(entry.Fallback));
}

} // namespace sparkloom
