/*
 * Lays out the head rows of the animation editors and keeps their expanded state. The base head
 * puts a hidden arrow and a caption into row_; derived heads add inputs to the same row and pass a
 * finished edit on as their own OnEditingDone. Clicks go through the virtual SetExpanded: the base
 * settles Expanded and tells the owner, then the derived heads show or hide what belongs to that
 * state. The arrow's visibility doubles as the expandable flag, so SetExpandable has to come
 * before an expansion.
 */
#include "AnimationHeads.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace sparkloom {

namespace {

// With the 4 pixels of spacing before the button this makes the 24 pixels that a list's header row
// keeps free at its right end, so the two change together.
constexpr int kMoreButtonWidth = 20;
constexpr int kInterpolationWidth = 256;
constexpr int kLoopWidth = 192;
constexpr int kArrowSize = 12;
// The narrowest a drop-down of a head may get before its text is cut.
constexpr int kNarrowDropDown = 64;

// A captioned drop-down of a head: as wide as width where the row has room, narrower in a narrow
// window (down to its caption and a short drop-down), so that a row fits the default column.
template <class TEdit> void ShrinkableTo(TEdit* edit, int width) {
    // Preferred lets the layout go below the size hint, the minimum on the input stops it at a
    // short drop-down, and the maximum caps what a stretch factor would give.
    edit->Input->setMinimumWidth(kNarrowDropDown);
    edit->setMaximumWidth(width);
    edit->setSizePolicy(QSizePolicy::Preferred, edit->sizePolicy().verticalPolicy());
}
// Captions start after the arrow and this gap, shown or not.
constexpr int kArrowGap = 4;
constexpr int kBesideLabelGap = 4;

// A key value or constant: any single, one step per wheel notch, 8 decimal places.
TFloatEdit* NewHeadFloat(QWidget* owner, const QString& caption) {
    auto* edit = new TFloatEdit(owner, caption, -kMaxSingle, kMaxSingle, 1, 8, false);
    edit->AttachInputToLabel();
    return edit;
}

} // namespace

TMoreButton::TMoreButton(QWidget* owner) : QPushButton("...", owner) {
    setFixedWidth(kMoreButtonWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        if (menu_ != nullptr) PopupAtPointer(menu_);
    });
    // Qt emits customContextMenuRequested only under this policy; a right click then opens the
    // same menu at the clicked point, in screen coordinates.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (menu_ != nullptr) menu_->popup(mapToGlobal(at));
    });
}

void TMoreButton::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
}

TAnimationArrow::TAnimationArrow(QWidget* parent) : QWidget(parent) {
    setFixedSize(kArrowSize, kArrowSize);
    // Hidden until the head becomes expandable, yet keeping its place so that captions never jump.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
}

void TAnimationArrow::SetPointsDown(bool down) {
    if (down_ == down) return;
    down_ = down;
    update();
}

void TAnimationArrow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    QPainterPath path;
    if (down_) {
        path.moveTo(1, 3);
        path.lineTo(11, 3);
        path.lineTo(6, 9);
    } else {
        path.moveTo(3, 1);
        path.lineTo(9, 6);
        path.lineTo(3, 11);
    }
    path.closeSubpath();
    painter.drawPath(path);
}

TAnimationPanelHead::TAnimationPanelHead(QWidget* owner, const QString& caption)
    : TEditableWinControl(owner) {
    AnchorBelowPrevious(this);
    SetHeight(kEditorRowHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    Arrow = new TAnimationArrow(this);
    // Presses reach the children first; the filter makes one on the arrow or the caption toggle
    // the head like one on its bare area.
    Arrow->installEventFilter(this);
    row_->addWidget(Arrow);
    row_->addSpacing(kArrowGap);
    Arrow->hide();
    Label = new QLabel(caption, this);
    Label->installEventFilter(this);
    row_->addWidget(Label, 1);
}

void TAnimationPanelHead::AddBesideLabel(QWidget* widget) {
    widget->setParent(this);
    // Arrow 12, gap 4, caption and gap 4 then add up to kInputColumn, where the widget starts. As
    // a minimum it lets a longer caption push the widget to the right.
    Label->setMinimumWidth(kInputColumn - kArrowSize - kArrowGap - kBesideLabelGap);
    // The spare width moves from the caption to a stretch after the widget, so the widget stays
    // beside the caption instead of being pushed to the far end.
    row_->setStretchFactor(Label, 0);
    // In a plain head the arrow is item 0, the gap 1 and the caption 2, so the new gap becomes 3,
    // the widget 4 and the stretch 5; later items move up behind them.
    int at = row_->indexOf(Label) + 1;
    row_->insertSpacing(at++, kBesideLabelGap);
    row_->insertWidget(at++, widget, 0, Qt::AlignVCenter);
    row_->insertStretch(at, 1);
}

// Appends at the end of the row, so derived constructors call it after their other inputs are in
// place.
void TAnimationPanelHead::AddMoreButton() {
    row_->addSpacing(4);
    MoreButton = new TMoreButton(this);
    row_->addWidget(MoreButton);
}

void TAnimationPanelHead::AssignPopupMenu(QMenu* menu) {
    SetPopupMenu(menu);
    if (MoreButton != nullptr) MoreButton->SetPopupMenu(menu);
}

// The arrow changes first because SetExpanded reads it through GetExpandable. Becoming expandable
// does not expand the head, whereas false raises OnCollapse even on a collapsed head, so a panel
// that loads an empty value reports a resize each time.
void TAnimationPanelHead::SetExpandable(bool expandable) {
    SetShown(Arrow, expandable);
    if (!expandable) SetExpanded(false);
}

void TAnimationPanelHead::SetExpanded(bool expanded) {
    // A request to expand a head without an arrow ends collapsed and raises OnCollapse. Expanded
    // is set before the handlers run, since TAnimationPanel reads it there to compute its height.
    Expanded = expanded && GetExpandable();
    Arrow->SetPointsDown(Expanded);
    if (Expanded) {
        if (OnExpand) OnExpand(this);
    } else if (OnCollapse) {
        OnCollapse(this);
    }
}

void TAnimationPanelHead::HeadMouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton) SetExpanded(!Expanded);
}

void TAnimationPanelHead::mousePressEvent(QMouseEvent* event) {
    HeadMouseDown(event->button());
    event->accept();
}

bool TAnimationPanelHead::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Arrow || watched == Label) && event->type() == QEvent::MouseButtonPress) {
        HeadMouseDown(static_cast<QMouseEvent*>(event)->button());
        // Consumes the press: passed on, it would climb from the child to mousePressEvent and
        // toggle the head back.
        return true;
    }
    return TEditableWinControl::eventFilter(watched, event);
}

TAnimationPanelInterpolationHead::TAnimationPanelInterpolationHead(QWidget* owner, const QString& caption)
    : TAnimationPanelHead(owner, caption) {
    InterpolationEdit = new TInterpolationEdit(this, "Interpolation", false);
    InterpolationEdit->AttachInputToLabel();
    ShrinkableTo(InterpolationEdit, kInterpolationWidth);
    InterpolationEdit->OnEditingDone = [this](TEditableWinControl*) { RaiseEditingDone(); };
    row_->addWidget(InterpolationEdit, 1);
}

void TAnimationPanelInterpolationHead::SetInterpolation(TInterpolation mode) {
    InterpolationEdit->SetValue(mode);
}

// The base runs first because it may turn an expansion down; the drop-down follows the resulting
// Expanded, not the argument.
void TAnimationPanelInterpolationHead::SetExpanded(bool expanded) {
    TAnimationPanelHead::SetExpanded(expanded);
    SetShown(InterpolationEdit, Expanded);
}

TAnimationPanelKeyInterpolationHead::TAnimationPanelKeyInterpolationHead(QWidget* owner,
                                                                         const QString& caption)
    : TAnimationPanelInterpolationHead(owner, caption) {
    // Row: arrow, caption, key (taking the spare width), gap, interpolation, 4 pixels, "...".
    row_->setStretchFactor(Label, 0);
    KeyEdit = NewHeadFloat(this, "Key");
    KeyEdit->OnEditingDone = [this](TEditableWinControl*) { RaiseEditingDone(); };
    row_->insertWidget(row_->indexOf(InterpolationEdit), KeyEdit, 1);
    keyGap_ = new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Looked up again because inserting the key moved the drop-down from index 3 to 4; the gap
    // takes 4, between the two.
    row_->insertItem(row_->indexOf(InterpolationEdit), keyGap_);
    AddMoreButton();
}

void TAnimationPanelKeyInterpolationHead::SetKey(float key) {
    KeyEdit->SetValue(key);
}

void TAnimationPanelKeyInterpolationHead::SetExpanded(bool expanded) {
    TAnimationPanelInterpolationHead::SetExpanded(expanded);
    if (keyGap_ == nullptr) return; // still being built
    // Collapsed, the interpolation is hidden and the key reaches to 4 pixels before "...".
    keyGap_->changeSize(Expanded ? 8 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // A spacer changed after it joined a layout takes effect once the layout is invalidated.
    row_->invalidate();
}

// Key and value share a container, which takes one share of row_ beside the loop drop-down.
// Expanding and collapsing touches the loop drop-down and its gap, not these two.
TCurveAnimationKeyHead::TCurveAnimationKeyHead(QWidget* owner, const QString& caption)
    : TAnimationPanelHead(owner, caption) {
    row_->setStretchFactor(Label, 0);
    ValuesContainer = new QWidget(this);
    ConfigureRowLayout(ValuesContainer);
    row_->addWidget(ValuesContainer, 1);
    KeyEdit = NewHeadFloat(ValuesContainer, "Key");
    ValueEdit = NewHeadFloat(ValuesContainer, "Value");
    AddToRow(ValuesContainer, KeyEdit);
    AddToRow(ValuesContainer, ValueEdit);
    KeyEdit->OnEditingDone = [this](TEditableWinControl*) { RaiseEditingDone(); };
    ValueEdit->OnEditingDone = [this](TEditableWinControl*) { RaiseEditingDone(); };
    valuesGap_ = new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row_->addItem(valuesGap_);
    LoopEdit = new TLoopEdit(this, "Loop", false);
    LoopEdit->AttachInputToLabel();
    ShrinkableTo(LoopEdit, kLoopWidth);
    LoopEdit->OnEditingDone = [this](TEditableWinControl*) { RaiseEditingDone(); };
    row_->addWidget(LoopEdit, 1);
    AddMoreButton();
}

void TCurveAnimationKeyHead::SetKey(float key) {
    KeyEdit->SetValue(key);
}

void TCurveAnimationKeyHead::SetLoop(TLoop loop) {
    LoopEdit->SetValue(loop);
}

void TCurveAnimationKeyHead::SetKeyValue(float value) {
    ValueEdit->SetValue(value);
}

void TCurveAnimationKeyHead::SetExpanded(bool expanded) {
    TAnimationPanelHead::SetExpanded(expanded);
    if (LoopEdit == nullptr) return; // still being built
    SetShown(LoopEdit, Expanded);
    valuesGap_->changeSize(Expanded ? 8 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row_->invalidate();
}

} // namespace sparkloom
