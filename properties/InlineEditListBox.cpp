#include "InlineEditListBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace sparkloom {

TCustomInlineEditListBox::TCustomInlineEditListBox(QWidget* parent) : QListWidget(parent) {
    // Items change only through BeginEdit, never through the view's own editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->installEventFilter(this);
}

void TCustomInlineEditListBox::BeginEdit(int index) {
    if (index < 0 || index >= count()) return;
    if (editIndex_ >= 0) {
        EndEdit(false);
        // Accepting the running edit may have made the owner refill the list.
        if (index >= count()) return;
    }
    editIndex_ = index;
    if (editor_ == nullptr) {
        editor_ = new QLineEdit(viewport());
        editor_->setObjectName("InlineEditor");
        editor_->setFrame(false);
        editor_->installEventFilter(this);
    }
    QListWidgetItem* edited = item(index);
    scrollToItem(edited);
    const QRect rect = visualItemRect(edited);
    editor_->setGeometry(0, rect.y(), viewport()->width(), rect.height());
    editor_->show();
    editor_->setText(edited->text());
    editor_->selectAll();
    editor_->setFocus(Qt::OtherFocusReason);
}

void TCustomInlineEditListBox::EndEdit(bool cancel) {
    // The edit is over before the handlers run: one that refills the list (and so ends edits) finds
    // none running.
    const int index = editIndex_;
    editIndex_ = -1;
    if (editor_ != nullptr) {
        QString text = cancel ? QString() : editor_->text();
        ending_ = true;
        // Hand the focus back before hiding, or Qt would pass it on to the next widget of the window.
        if (editor_->hasFocus()) setFocus(Qt::OtherFocusReason);
        editor_->hide();
        ending_ = false;
        if (!cancel && index >= 0 && index < count()) {
            if (OnEdited) OnEdited(this, index, text);
            if (QListWidgetItem* edited = item(index)) edited->setText(text);
        }
        if (OnEditingEnd) OnEditingEnd(this, index, cancel);
    }
    viewport()->update();
}

void TCustomInlineEditListBox::EditorEditingDone() {
    // A focus loss while EndEdit hides the editor, or after it, belongs to an edit already ended.
    if (ending_ || editIndex_ < 0) return;
    const bool hadFocus = editor_->hasFocus();
    EndEdit(false);
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

void TCustomInlineEditListBox::EditorKeyDown(int& key) {
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return;
    const bool hadFocus = editor_->hasFocus();
    EndEdit(key == Qt::Key_Escape);
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    key = 0;
}

bool TCustomInlineEditListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) FollowViewportWidth();
    if (editor_ == nullptr || watched != editor_) return QListWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // While the editor is open every key is its own: the window's shortcuts (Delete, Ctrl+C,
        // Enter ...) must not act on the list behind it.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        int key = static_cast<QKeyEvent*>(event)->key();
        EditorKeyDown(key);
        return key == 0;
    }
    case QEvent::FocusOut: {
        // Opening the editor's own context menu or switching to another application keeps the edit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) EditorEditingDone();
        return false;
    }
    default:
        return false;
    }
}

void TCustomInlineEditListBox::FollowViewportWidth() {
    if (editor_ != nullptr) editor_->setGeometry(0, editor_->y(), viewport()->width(), editor_->height());
}

} // namespace sparkloom
