#pragma once
// A list of strings whose items can be renamed in place: a frameless line edit is laid over the
// item, Enter or leaving it accepts, Escape cancels. The owner validates the new text in OnEdited.

#include <QListWidget>
#include <functional>

class QLineEdit;

namespace sparkloom {

class TCustomInlineEditListBox : public QListWidget {
    Q_OBJECT
public:
    /// The new text arrives by reference: the handler may change it before the item takes it.
    using TEditedEvent = std::function<void(TCustomInlineEditListBox* sender, int index, QString& text)>;
    /// Raised by every EndEdit once the editor exists: also for a cancelled edit, and with index -1
    /// when none was running.
    using TEditingEndEvent = std::function<void(TCustomInlineEditListBox* sender, int index, bool cancelled)>;

    explicit TCustomInlineEditListBox(QWidget* parent = nullptr);

    TEditedEvent OnEdited;
    TEditingEndEvent OnEditingEnd;

    /// The line edit, created by the first BeginEdit and reused afterwards.
    QLineEdit* Editor() const { return editor_; }
    /// The row being edited, -1 when none is.
    int EditIndex() const { return editIndex_; }

    /// Starts editing the row, accepting an edit already running first; an invalid row does nothing.
    void BeginEdit(int index);
    /// Finishes the edit: accepted unless cancel.
    void EndEdit(bool cancel);

protected:
    /// The editor lost the focus to something else in this window: the edit is accepted.
    virtual void EditorEditingDone();
    /// Enter accepts and Escape cancels; both set key to 0 so that the editor does not see them.
    virtual void EditorKeyDown(int& key);

    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Items leave the list only as copies: a drop elsewhere never takes one out of it.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    void FollowViewportWidth();

    QLineEdit* editor_ = nullptr;
    int editIndex_ = -1;
    bool ending_ = false; // hiding the focused editor reports a focus loss that must not end the edit twice
};

/// The list box as windows place it.
class TInlineEditListBox : public TCustomInlineEditListBox {
    Q_OBJECT
public:
    using TCustomInlineEditListBox::TCustomInlineEditListBox;
};

} // namespace sparkloom
