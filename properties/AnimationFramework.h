#pragma once
// The generic pieces every animation editor is made of: a collapsible panel (head, indentation
// bevel, list), a list of element editors with a Clone/Delete menu per element, and a one-line row
// of inputs with a "..." button. Every element editor and panel is a value control: it compares
// what it assembles with what it loaded and passes a commit upward only for a difference (heads and
// lists pass their inputs' edits on for the panel to compare); heights travel upward through OnResize.

#include "AnimationEditPopupMenu.h"
#include "AnimationHeads.h"

#include <QBoxLayout>
#include <QFrame>

#include <span>
#include <vector>

namespace sparkloom {

/// An element editor of an animation (a row, a key, a whole animation) with the element's menu.
template <class T> class TAnimationPopupValueControl : public TValueControl<T> {
public:
    using TValueControl<T>::TValueControl;
    virtual void AssignPopupMenu(TAnimationEditPopupMenu* menu) { this->SetPopupMenu(menu); }
};

/// One line of equally wide inputs (in RowPanel) and the element's "..." button.
template <class T> class TAnimationPopupValueRowControl : public TAnimationPopupValueControl<T> {
public:
    explicit TAnimationPopupValueRowControl(QWidget* owner) : TAnimationPopupValueControl<T>(owner) {
        AnchorBelowPrevious(this);
        this->SetHeight(kEditorRowHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        RowPanel = new QWidget(this);
        ConfigureRowLayout(RowPanel);
        row->addWidget(RowPanel, 1);
        MoreButton = new TMoreButton(this);
        row->addWidget(MoreButton);
    }

    QWidget* RowPanel = nullptr;
    TMoreButton* MoreButton = nullptr;

    void AssignPopupMenu(TAnimationEditPopupMenu* menu) override {
        TAnimationPopupValueControl<T>::AssignPopupMenu(menu);
        MoreButton->SetPopupMenu(menu);
    }
};

/// The editors of an array's elements, one below the other, reused by position on every load.
template <class T> class TAnimationListPanel : public TEditableWinControl {
public:
    /// headerCaptions: column captions of a header row above the items (none: no header);
    /// deleteLoneElement: whether a single element may be deleted too.
    TAnimationListPanel(QWidget* owner, const QStringList& headerCaptions, bool deleteLoneElement);
    ~TAnimationListPanel() override { Items.clear(); }

    std::vector<TValueControl<T>*> Items;
    QWidget* Header = nullptr;

    std::vector<T> GetValues() const;
    void SetValues(std::span<const T> values);
    TAnimationEditPopupMenu* ItemMenu(std::size_t index) const {
        return index < menus_.size() ? menus_[index] : nullptr;
    }

protected:
    virtual TValueControl<T>* CreateItemControl() = 0;
    virtual void SetupItemControl(TValueControl<T>* item, int index);
    virtual void UpdateHeight();
    void ItemEditingDone() { RaiseEditingDone(); }
    void ItemResized();
    void CloneItem(QAction* sender);
    void DeleteItem(QAction* sender);

private:
    void FreeLastItem();

    std::vector<TAnimationEditPopupMenu*> menus_;
    bool deleteLoneElement_;
    bool loading_ = false;
    bool resizedWhileLoading_ = false;
};

/// A head row over an indented list that the head's arrow shows and hides.
template <class THead, class TList, class T> class TAnimationPanel : public TAnimationPopupValueControl<T> {
public:
    TAnimationPanel(QWidget* owner, const QString& caption = {});

    THead* Head = nullptr;

    /// The caption row's menu.
    QMenu* ValueMenu() override { return Head->ValueMenu(); }
    QFrame* Bevel = nullptr;
    TList* List = nullptr;

    /// Stores the value and updates whether the head can expand; the concrete editors show it.
    void SetValue(const T& value) override {
        this->Value = value;
        UpdateExpandable(value);
    }
    /// True when the value's array has no element.
    virtual bool IsEmpty(const T& value) const = 0;

protected:
    virtual void UpdateHeight();
    void UpdateExpandable(const T& value) { Head->SetExpandable(!IsEmpty(value)); }
    virtual void HeadExpanded();
    /// A commit of the head or the list goes on only when the assembled value differs from the
    /// base, which then takes it.
    virtual void ChildEditingDone() { this->CommitChange(); }
    /// The list shows a change in progress: passed on upward, uncommitted.
    virtual void ChildShowing() { this->RaiseShowing(); }
    virtual void ListResized() {
        UpdateHeight();
        UpdateExpandable(this->GetInputValue());
        this->RaiseResize();
    }

    QWidget* body_ = nullptr;
};

// ---- template members ----

template <class T>
TAnimationListPanel<T>::TAnimationListPanel(QWidget* owner, const QStringList& headerCaptions,
                                            bool deleteLoneElement)
    : TEditableWinControl(owner), deleteLoneElement_(deleteLoneElement) {
    if (!headerCaptions.isEmpty()) {
        Header = new QWidget(this);
        AnchorBelowPrevious(Header);
        Header->setFixedHeight(kEditorRowHeight);
        ConfigureRowLayout(Header);
        // The captions stand over the row's inputs, which leave room for the "..." button.
        Header->layout()->setContentsMargins(0, 0, 24, 0);
        for (const QString& caption : headerCaptions) AddToRow(Header, new QLabel(caption, Header));
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
    }
    UpdateHeight();
}

template <class T> std::vector<T> TAnimationListPanel<T>::GetValues() const {
    std::vector<T> values;
    values.reserve(Items.size());
    for (const auto* item : Items) values.push_back(item->GetInputValue());
    return values;
}

template <class T> void TAnimationListPanel<T>::SetValues(std::span<const T> values) {
    const int heightBefore = height();
    const std::size_t countBefore = Items.size();
    loading_ = true;
    resizedWhileLoading_ = false;
    while (Items.size() < values.size()) {
        Items.push_back(CreateItemControl());
        SetupItemControl(Items.back(), static_cast<int>(Items.size()) - 1);
    }
    while (Items.size() > values.size()) FreeLastItem();
    for (std::size_t i = 0; i < values.size(); ++i) Items[i]->SetValue(values[i]);
    if (!menus_.empty()) menus_.front()->SetDeleteVisible(Items.size() > 1 || deleteLoneElement_);
    loading_ = false;
    // One height update and one notification for the whole load instead of one per item.
    UpdateHeight();
    if (height() != heightBefore || Items.size() != countBefore || resizedWhileLoading_) RaiseResize();
}

template <class T> void TAnimationListPanel<T>::SetupItemControl(TValueControl<T>* item, int index) {
    item->OnEditingDone = [this](TEditableWinControl*) { ItemEditingDone(); };
    item->OnShowing = [this](TEditableWinControl*) { RaiseShowing(); };
    item->OnResize = [this](TEditableWinControl*) { ItemResized(); };
    auto* popupItem = dynamic_cast<TAnimationPopupValueControl<T>*>(item);
    if (popupItem == nullptr) {
        menus_.push_back(nullptr);
        return;
    }
    auto* menu = new TAnimationEditPopupMenu(this, index);
    menu->SetOnClone([this](QAction* sender) { CloneItem(sender); });
    menu->SetOnDelete([this](QAction* sender) { DeleteItem(sender); });
    menus_.push_back(menu);
    popupItem->AssignPopupMenu(menu);
}

template <class T> void TAnimationListPanel<T>::FreeLastItem() {
    TValueControl<T>* item = Items.back();
    Items.pop_back();
    TAnimationEditPopupMenu* menu = menus_.back();
    menus_.pop_back();
    // The item may hold the focus or be the one whose menu is being clicked: it leaves quietly now
    // and is deleted once the event that got here has been handled.
    item->OnEditingDone = nullptr;
    item->OnShowing = nullptr;
    item->OnResize = nullptr;
    item->hide();
    if (QLayout* column = layout()) column->removeWidget(item);
    item->deleteLater();
    if (menu != nullptr) menu->deleteLater();
}

template <class T> void TAnimationListPanel<T>::UpdateHeight() {
    int sum = Header != nullptr ? Header->height() : 0;
    for (const auto* item : Items) sum += item->height();
    SetHeight(sum);
}

template <class T> void TAnimationListPanel<T>::ItemResized() {
    if (loading_) {
        resizedWhileLoading_ = true;
        return;
    }
    UpdateHeight();
    RaiseResize();
}

template <class T> void TAnimationListPanel<T>::CloneItem(QAction* sender) {
    std::vector<T> values = GetValues();
    const int index = TAnimationEditPopupMenu::IndexOfSender(sender);
    if (index < 0 || index >= static_cast<int>(values.size())) return;
    values.insert(values.begin() + index + 1, values[index]);
    SetValues(values);
    RaiseEditingDone();
}

template <class T> void TAnimationListPanel<T>::DeleteItem(QAction* sender) {
    std::vector<T> values = GetValues();
    const int index = TAnimationEditPopupMenu::IndexOfSender(sender);
    if (index < 0 || index >= static_cast<int>(values.size())) return;
    values.erase(values.begin() + index);
    SetValues(values);
    RaiseEditingDone();
}

template <class THead, class TList, class T>
TAnimationPanel<THead, TList, T>::TAnimationPanel(QWidget* owner, const QString& caption)
    : TAnimationPopupValueControl<T>(owner) {
    AnchorBelowPrevious(this);
    this->SetHeight(kEditorRowHeight);
    Head = new THead(this, caption);
    Head->OnExpand = [this](TAnimationPanelHead*) { HeadExpanded(); };
    Head->OnCollapse = [this](TAnimationPanelHead*) { HeadExpanded(); };
    Head->OnEditingDone = [this](TEditableWinControl*) { ChildEditingDone(); };
    body_ = new QWidget(this);
    AnchorBelowPrevious(body_);
    auto* indent = new QHBoxLayout(body_);
    indent->setContentsMargins(5, 0, 0, 0);
    indent->setSpacing(4);
    Bevel = new QFrame(body_);
    Bevel->setFrameShape(QFrame::VLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    Bevel->setFixedWidth(3);
    indent->addWidget(Bevel);
    List = new TList(body_);
    indent->addWidget(List, 1, Qt::AlignTop);
    List->OnEditingDone = [this](TEditableWinControl*) { ChildEditingDone(); };
    List->OnShowing = [this](TEditableWinControl*) { ChildShowing(); };
    List->OnResize = [this](TEditableWinControl*) { ListResized(); };
    UpdateHeight();
}

template <class THead, class TList, class T> void TAnimationPanel<THead, TList, T>::UpdateHeight() {
    body_->setFixedHeight(List->height());
    this->SetHeight(Head->height() + (Head->Expanded ? List->height() : 0));
}

template <class THead, class TList, class T> void TAnimationPanel<THead, TList, T>::HeadExpanded() {
    SetShown(body_, Head->Expanded);
    UpdateHeight();
    this->RaiseResize();
}

} // namespace sparkloom
