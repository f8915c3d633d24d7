#pragma once
// Editors of single values: a caption on the left, the input from 160 pixels on. Each commits by
// comparing what its input shows with the value last loaded or committed, and raises OnEditingDone
// only for a difference; loading never commits.

#include "ALEDataTypes.h"
#include "EditableWinControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpinBox>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace sparkloom {

constexpr float kMaxSingle = std::numeric_limits<float>::max();
/// Height of every editor row and of a collapsed animation editor.
constexpr int kEditorRowHeight = 30;
/// Where the input starts when the caption sits in front of it.
constexpr int kInputColumn = 160;

/// A spin box for singles. It shows the value rounded to its decimals, yet gives back the very
/// single it was loaded with as long as the user has not changed what it shows, so that leaving an
/// untouched box (or one changed and changed back) never rewrites a stored value.
class TSingleSpinBox : public TFocusedWheel<QDoubleSpinBox> {
public:
    explicit TSingleSpinBox(QWidget* parent);
    /// Minimum, maximum, step and decimal places, in that order.
    void Configure(double minimum, double maximum, double step, int decimals);
    /// Shows the value without raising change notifications.
    void SetSingle(float value);
    float Single() const;

private:
    float loaded_ = 0;
    QString shown_;
};

template <class TInput, class TValue> class TLabelInput : public TValueControl<TValue> {
public:
    TLabelInput(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);

    QLabel* Label = nullptr;
    TInput* Input = nullptr;

    virtual void LabelMouseDown() { Input->setFocus(Qt::MouseFocusReason); }

    /// Lets the input follow the caption 4 pixels after it instead of starting at the input column.
    void AttachInputToLabel();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void MixedChanged(bool mixed) override {
        QFont font = Label->font();
        font.setItalic(mixed);
        Label->setFont(font);
    }

    QHBoxLayout* row_ = nullptr;
};

class TStringEdit : public TLabelInput<TFocusedWheel<QLineEdit>, std::string> {
public:
    TStringEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
    std::string GetInputValue() const override;
    void SetValue(const std::string& value) override;
};

class TIntegerEdit : public TLabelInput<TFocusedWheel<QSpinBox>, std::int32_t> {
public:
    TIntegerEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
    std::int32_t GetInputValue() const override { return Input->value(); }
    void SetValue(const std::int32_t& value) override;
};

class TFloatEdit : public TLabelInput<TSingleSpinBox, float> {
public:
    /// Minimum 0, maximum the largest single, step 1, 8 decimal places.
    TFloatEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
    TFloatEdit(QWidget* owner, const QString& caption, double minimum, double maximum, double step,
               int decimals, bool anchorBelowPrevious);
    float GetInputValue() const override { return Input->Single(); }
    void SetValue(const float& value) override;
};

/// A float that may also be infinite: the "Infinite" box at the right end stands for +infinity. The
/// box is also ticked for the largest single, which the game takes for "never" as well; such a value
/// is given back as it was loaded until the user changes the box.
class TFloatEditInfinite : public TFloatEdit {
public:
    TFloatEditInfinite(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
    float GetInputValue() const override;
    void SetValue(const float& value) override;

    QCheckBox* Infinite = nullptr;

private:
    void InfiniteChanged();
};

class TBooleanEdit : public TLabelInput<TFocusedWheel<QCheckBox>, bool> {
public:
    TBooleanEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
    bool GetInputValue() const override { return Input->isChecked(); }
    void SetValue(const bool& value) override;
    void InputEditingDone() override;

private:
    void UpdateCaption();
};

/// A read-only drop-down list of captioned values; a change of selection commits at once.
template <class TValue> class TComboEdit : public TLabelInput<TFocusedWheel<QComboBox>, TValue> {
public:
    using TItems = std::vector<std::pair<const char*, TValue>>;
    /// noneValue: the value before the first load. A loaded value that no item stands for selects
    /// nothing, and the list gives it back unchanged until the user chooses an item.
    TComboEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious, const TItems& items,
               TValue noneValue);
    TValue GetInputValue() const override;
    /// Selects the first item of that value, or none.
    void SetValue(const TValue& value) override;

private:
    const TItems& items_;
};

class TBlendModeEdit : public TComboEdit<TIntegerPair> {
public:
    TBlendModeEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
};

class TInterpolationEdit : public TComboEdit<TInterpolation> {
public:
    TInterpolationEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
};

class TLoopEdit : public TComboEdit<TLoop> {
public:
    TLoopEdit(QWidget* owner, const QString& caption = {}, bool anchorBelowPrevious = true);
};

// ---- template members ----

template <class TInput, class TValue>
TLabelInput<TInput, TValue>::TLabelInput(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TValueControl<TValue>(owner) {
    if (anchorBelowPrevious) AnchorBelowPrevious(this);
    this->SetHeight(kEditorRowHeight);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(2, 0, 0, 0);
    row_->setSpacing(0);
    Label = new QLabel(caption, this);
    Label->setFixedWidth(kInputColumn - 2);
    Label->setToolTip(caption);
    Label->installEventFilter(this);
    row_->addWidget(Label);
    Input = new TInput(this);
    Input->OnWheel = [this] { this->InputMouseWheel(); };
    row_->addWidget(Input, 1);
}

template <class TInput, class TValue> void TLabelInput<TInput, TValue>::AttachInputToLabel() {
    // The caption's own width, measured free of the input column's fixed width.
    Label->setMinimumWidth(0);
    Label->setMaximumWidth(QWIDGETSIZE_MAX);
    Label->setFixedWidth(Label->sizeHint().width());
    row_->setSpacing(4);
}

template <class TInput, class TValue> void TLabelInput<TInput, TValue>::mousePressEvent(QMouseEvent* event) {
    LabelMouseDown();
    event->accept();
}

template <class TInput, class TValue>
bool TLabelInput<TInput, TValue>::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label && event->type() == QEvent::MouseButtonPress) {
        LabelMouseDown();
        return true;
    }
    return TValueControl<TValue>::eventFilter(watched, event);
}

template <class TValue>
TComboEdit<TValue>::TComboEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious,
                               const TItems& items, TValue noneValue)
    : TLabelInput<TFocusedWheel<QComboBox>, TValue>(owner, caption, anchorBelowPrevious), items_(items) {
    this->Value = noneValue;
    auto* input = this->Input;
    input->setEditable(false);
    for (const auto& item : items) input->addItem(QString::fromUtf8(item.first));
    input->setCurrentIndex(-1);
    QObject::connect(input, &QComboBox::currentIndexChanged, this, [this] { this->InputEditingDone(); });
}

template <class TValue> TValue TComboEdit<TValue>::GetInputValue() const {
    const int index = this->Input->currentIndex();
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].second : this->Value;
}

template <class TValue> void TComboEdit<TValue>::SetValue(const TValue& value) {
    this->Value = value;
    int index = -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].second == value) {
            index = static_cast<int>(i);
            break;
        }
    const QSignalBlocker quiet(this->Input);
    this->Input->setCurrentIndex(index);
}

} // namespace sparkloom
