/*
 * Lists what ExamineDocument finds in the previewed effect and leads from an entry to the thing it
 * names. A change in the store, or showing the widget, runs Refresh, which replaces findings_ and
 * rebuilds the rows from it. Each row carries only its index into findings_, so the two must
 * change together. Activate follows that index back to the finding and passes its instance or node
 * to the SelectInstance and SelectNode callbacks, if they are set.
 */
#include "EffectDoctorForm.h"

#include "ALEStore.h"
#include "QtText.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace sparkloom {

namespace {

// The item data role, on column 0, that holds a row's index into findings_.
constexpr int kFindingRole = Qt::UserRole;

QIcon SeverityIcon(TFindingSeverity severity) {
    QStyle* style = QApplication::style();
    switch (severity) {
    case TFindingSeverity::Error:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TFindingSeverity::Warning:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TFindingSeverity::Note:
        break;
    }
    // Reached by notes, and by a value outside the enumeration.
    return style->standardIcon(QStyle::SP_MessageBoxInformation);
}

// Only 1 takes the singular: "0 errors", "1 error", "2 errors".
QString Counted(std::size_t n, const char* one, const char* many) {
    return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace

TEffectDoctorForm::TEffectDoctorForm(TALEStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("EffectDoctorForm");
    setWindowTitle("Effect Doctor");
    summary_ = new QLabel(this);
    summary_->setObjectName("EffectDoctorSummary");
    // However long the summary, it never widens the dock: what does not fit is cut.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    list_ = new QTreeWidget(this);
    list_->setObjectName("EffectDoctorList");
    list_->setHeaderLabels({"Severity", "Where", "Problem"});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(1, 220);
    list_->setToolTip("Click an entry to select what it names; its tool tip says how to fix it.");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    // Both signals are needed: itemClicked answers a single click, itemActivated the keyboard.
    connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Activate(item); });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Activate(item); });
    store_.Subscribe(this, [this](TALEStore&) {
        // A hidden list waits until it is shown; the doctor walks every emitter's steps.
        if (isVisible()) Refresh();
    });
    Refresh();
}

// The subscribed callback captures this, so it must be gone from the store before the widget is.
TEffectDoctorForm::~TEffectDoctorForm() {
    store_.Unsubscribe(this);
}

void TEffectDoctorForm::showEvent(QShowEvent* event) {
    // Makes up for the store changes that the callback passed over while the widget was hidden.
    Refresh();
    QWidget::showEvent(event);
}

void TEffectDoctorForm::Refresh() {
    const TEffect* effect = store_.PreviewedEffectOrNull();
    shownEffect_ = store_.PreviewedEffect;
    findings_.clear();
    if (effect != nullptr) {
        TDoctorOptions options;
        options.Effect = effect;
        // The texture test is handed over only when texture libraries are reported as selected and
        // a test is set; otherwise the option keeps its default.
        if (TexturesSelected && TexturesSelected() && HasTexture) options.HasTexture = HasTexture;
        findings_ = ExamineDocument(store_.Document, options);
    }
    list_->clear();
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        const TDoctorFinding& f = findings_[i];
        auto* item = new QTreeWidgetItem(
            list_, {SeverityName(f.Severity), ToQString(FindingPlace(f)), ToQString(f.Message)});
        item->setIcon(0, SeverityIcon(f.Severity));
        // An index rather than a pointer, because the next Refresh replaces the findings. It is
        // read back from column 0 whichever column was clicked.
        item->setData(0, kFindingRole, static_cast<int>(i));
        const QString tip = ToQString(f.Message) + "\nFix: " + ToQString(f.Hint) + "\n(" +
                            QString::fromUtf8(f.Rule.c_str()) + ")";
        for (int column = 0; column < 3; ++column) item->setToolTip(column, tip);
    }
    if (effect == nullptr)
        summary_->setText("No effect is previewed.");
    else if (findings_.empty())
        summary_->setText(QString("Nothing found in \"%1\".").arg(ToQString(effect->Name)));
    else {
        std::size_t errors = 0, warnings = 0;
        for (const TDoctorFinding& f : findings_) {
            // A comparison adds 1 when true and 0 when false.
            errors += f.Severity == TFindingSeverity::Error;
            warnings += f.Severity == TFindingSeverity::Warning;
        }
        // Whatever is neither error nor warning counts as a note: 5 findings with 1 error and 2
        // warnings read "1 error, 2 warnings, 2 notes". Passing the four texts in one arg call
        // keeps a "%2" in the effect's name from being taken for a placeholder.
        summary_->setText(QString("\"%1\": %2, %3, %4")
                              .arg(ToQString(effect->Name), Counted(errors, "error", "errors"),
                                   Counted(warnings, "warning", "warnings"),
                                   Counted(findings_.size() - errors - warnings, "note", "notes")));
    }
}

void TEffectDoctorForm::Activate(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    const int index = item->data(0, kFindingRole).toInt();
    // Guards the access below against an index that findings_ does not hold.
    if (index < 0 || static_cast<std::size_t>(index) >= findings_.size()) return;
    const TDoctorFinding& finding = findings_[static_cast<std::size_t>(index)];
    // A finding may name an instance, a node, both or neither; with both, the instance is selected
    // first.
    if (finding.Instance && SelectInstance) SelectInstance(*finding.Instance);
    if (!finding.Node.empty() && SelectNode)
        if (TFxNode* node = FindNodeByName(store_.Document, finding.Node)) SelectNode(node);
}

} // namespace sparkloom
