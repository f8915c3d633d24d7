#include "ScalarEditors.h"

#include "QtText.h"

#include <QValidator>

#include <cmath>

namespace sparkloom {

namespace {

const TComboEdit<TIntegerPair>::TItems kBlendModes{
    {"Additive", {2, 2}}, {"Opaque", {5, 2}}, {"Normal", {5, 6}}};
// Codes 5 and 6 have no name in the game; files use them, so they stay choosable.
const TComboEdit<TInterpolation>::TItems kInterpolations{{"None", TInterpolation::None},
                                                         {"Linear", TInterpolation::Linear},
                                                         {"Ease In", TInterpolation::EaseIn},
                                                         {"Ease Out", TInterpolation::EaseOut},
                                                         {"Ease In and Out", TInterpolation::EaseInOut},
                                                         {"???", TInterpolation{5}},
                                                         {"???", TInterpolation{6}}};
const TComboEdit<TLoop>::TItems kLoops{{"None", TLoop::None},
                                       {"Reset", TLoop::Reset},
                                       {"Oscillate", TLoop::Oscillate},
                                       {"Continue", TLoop::Continue},
                                       {"???", TLoop{51}}};

// The document's strings are single bytes: a character beyond Latin-1 has no byte to be stored as,
// so it is refused as it is typed or pasted instead of turning into another character.
class TSingleByteValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (const QChar c : input)
            if (c.unicode() > 0xFF) return Invalid;
        return Acceptable;
    }
};

} // namespace

TSingleSpinBox::TSingleSpinBox(QWidget* parent) : TFocusedWheel<QDoubleSpinBox>(parent) {
    // Qt would keep room for 18 digits; a narrow docked window rather shows fewer and scrolls less.
    setMinimumWidth(72);
}

void TSingleSpinBox::Configure(double minimum, double maximum, double step, int decimals) {
    // Decimals first: each call reformats the box, and formatting the largest single is not cheap.
    setDecimals(decimals);
    setRange(minimum, maximum);
    setSingleStep(step);
}

void TSingleSpinBox::SetSingle(float value) {
    const QSignalBlocker quiet(this);
    loaded_ = value;
    setValue(std::isnan(value) ? 0.0 : static_cast<double>(value));
    shown_ = cleanText();
}

float TSingleSpinBox::Single() const {
    // Compared as text: stepping up and down again need not land on the very same double.
    return cleanText() == shown_ ? loaded_ : static_cast<float>(value());
}

TStringEdit::TStringEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TLabelInput(owner, caption, anchorBelowPrevious) {
    // Names of any length stay whole (a line edit cuts at 32,767 characters by default).
    Input->setMaxLength(std::numeric_limits<int>::max());
    Input->setValidator(new TSingleByteValidator(Input));
    connect(Input, &QLineEdit::editingFinished, this, [this] { InputEditingDone(); });
}

std::string TStringEdit::GetInputValue() const {
    return ToStdString(Input->text());
}

void TStringEdit::SetValue(const std::string& value) {
    Value = value;
    const QSignalBlocker quiet(Input);
    Input->setText(ToQString(value));
}

TIntegerEdit::TIntegerEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TLabelInput(owner, caption, anchorBelowPrevious) {
    Input->setRange(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    Input->setSingleStep(1);
    connect(Input, &QSpinBox::editingFinished, this, [this] { InputEditingDone(); });
}

void TIntegerEdit::SetValue(const std::int32_t& value) {
    Value = value;
    const QSignalBlocker quiet(Input);
    Input->setValue(value);
}

TFloatEdit::TFloatEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TFloatEdit(owner, caption, 0, kMaxSingle, 1, 8, anchorBelowPrevious) {}

TFloatEdit::TFloatEdit(QWidget* owner, const QString& caption, double minimum, double maximum, double step,
                       int decimals, bool anchorBelowPrevious)
    : TLabelInput(owner, caption, anchorBelowPrevious) {
    Input->Configure(minimum, maximum, step, decimals);
    connect(Input, &QDoubleSpinBox::editingFinished, this, [this] { InputEditingDone(); });
}

void TFloatEdit::SetValue(const float& value) {
    Value = value;
    Input->SetSingle(value);
}

TFloatEditInfinite::TFloatEditInfinite(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TFloatEdit(owner, caption, anchorBelowPrevious) {
    Infinite = new QCheckBox("Infinite", this);
    Infinite->setFixedWidth(64);
    row_->addWidget(Infinite);
    connect(Infinite, &QCheckBox::stateChanged, this, [this] { InfiniteChanged(); });
}

float TFloatEditInfinite::GetInputValue() const {
    if (!Infinite->isChecked()) return Input->Single();
    return Value == kMaxSingle ? Value : std::numeric_limits<float>::infinity();
}

void TFloatEditInfinite::SetValue(const float& value) {
    TFloatEdit::SetValue(value);
    const bool infinite = value == kMaxSingle || value == std::numeric_limits<float>::infinity();
    {
        const QSignalBlocker quiet(Infinite);
        Infinite->setChecked(infinite);
    }
    Input->setEnabled(!infinite);
    if (infinite) Input->SetSingle(0);
}

void TFloatEditInfinite::InfiniteChanged() {
    Input->SetSingle(0);
    Input->setEnabled(!Infinite->isChecked());
    InputEditingDone();
}

TBooleanEdit::TBooleanEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TLabelInput(owner, caption, anchorBelowPrevious) {
    // The box keeps its natural width; the rest of the row stays empty.
    row_->setStretchFactor(Input, 0);
    row_->addStretch(1);
    connect(Input, &QCheckBox::stateChanged, this, [this] { InputEditingDone(); });
    UpdateCaption();
}

void TBooleanEdit::SetValue(const bool& value) {
    Value = value;
    {
        const QSignalBlocker quiet(Input);
        Input->setChecked(value);
    }
    UpdateCaption();
}

void TBooleanEdit::InputEditingDone() {
    TLabelInput::InputEditingDone();
    UpdateCaption();
}

void TBooleanEdit::UpdateCaption() {
    Input->setText(Input->isChecked() ? "True" : "False");
}

TBlendModeEdit::TBlendModeEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TComboEdit(owner, caption, anchorBelowPrevious, kBlendModes, TIntegerPair{2, 2}) {}

TInterpolationEdit::TInterpolationEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TComboEdit(owner, caption, anchorBelowPrevious, kInterpolations, TInterpolation::None) {}

TLoopEdit::TLoopEdit(QWidget* owner, const QString& caption, bool anchorBelowPrevious)
    : TComboEdit(owner, caption, anchorBelowPrevious, kLoops, TLoop::None) {}

} // namespace sparkloom
