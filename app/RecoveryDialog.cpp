/*
 * Shows the kept copies as rows and gathers the user's decisions in choice_, which the caller
 * reads through Choice. Nothing is opened or deleted on disk here: Open records one id and ends
 * the dialog, while Discard records ids, removes their rows and lets the user go on. Each row
 * carries the id of its copy, so the decisions do not depend on row order or on the vector passed
 * in.
 */
#include "RecoveryDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace sparkloom {

namespace {
constexpr int kIdRole = Qt::UserRole;
}

QString TRecoveryDialog::DocumentName(const TRecoveryCopy& copy) {
    return copy.SourceFile.isEmpty() ? QString("Unsaved document") : QFileInfo(copy.SourceFile).fileName();
}

TRecoveryDialog::TRecoveryDialog(const std::vector<TRecoveryCopy>& copies, bool atStart,
                                 const QString& commandLineFile, QWidget* parent)
    : QDialog(parent) {
    setObjectName("RecoveryDialog");
    setWindowTitle(atStart ? "Unsaved documents of the last session" : "Recover Unsaved");
    QString intro;
    // The empty case is tested first, so it wins at start too.
    if (copies.empty())
        intro = "No unsaved documents are kept.";
    else if (atStart)
        intro = "These documents had changes that were not saved when Sparkloom last ended (it was closed "
                "with them, or did not end normally). Open one to go on with it, or discard those you do not "
                "need; the others are kept and offered again at the next start.";
    else
        intro = "These documents have changes that were never saved. Open one to go on with it, or discard "
                "those you do not need; the others are kept.";
    auto* label = new QLabel(intro, this);
    label->setWordWrap(true);

    List = new QTreeWidget(this);
    List->setObjectName("RecoveryList");
    List->setHeaderLabels({"Document", "Last changed", "Folder"});
    List->setRootIsDecorated(false);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const QLocale locale;
    for (const TRecoveryCopy& copy : copies) {
        auto* item = new QTreeWidgetItem(List);
        item->setText(0, DocumentName(copy));
        item->setText(1, locale.toString(copy.Changed, QLocale::ShortFormat));
        item->setText(2, copy.SourceFile.isEmpty() ? QString()
                                                   : QDir::toNativeSeparators(QFileInfo(copy.SourceFile).path()));
        item->setToolTip(0, copy.SourceFile.isEmpty() ? DocumentName(copy) : QDir::toNativeSeparators(copy.SourceFile));
        // The id sits in column 0 only; SelectedIds must read it from the same column and role.
        item->setData(0, kIdRole, copy.Id);
    }
    List->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    List->header()->setStretchLastSection(true);
    // Making the first row current also selects it. The selection signal is not connected yet, so
    // the buttons learn of it from the SelectionChanged call at the end of the constructor.
    if (List->topLevelItemCount() > 0) List->setCurrentItem(List->topLevelItem(0));

    // Without a file from the command line, or without copies, the box is not created and its
    // pointer stays null; the layout and OpenClick test for that.
    if (atStart && !commandLineFile.isEmpty() && !copies.empty()) {
        OpenCommandLineFile = new QCheckBox(
            QString("Then open %1 as well, as asked at start (the recovered document stays kept)")
                .arg(QFileInfo(commandLineFile).fileName()),
            this);
        OpenCommandLineFile->setObjectName("OpenCommandLineFile");
        OpenCommandLineFile->setToolTip(QDir::toNativeSeparators(commandLineFile));
    }

    auto* buttons = new QDialogButtonBox(this);
    OpenButton = buttons->addButton("Open", QDialogButtonBox::AcceptRole);
    DiscardButton = buttons->addButton("Discard", QDialogButtonBox::DestructiveRole);
    KeepButton = buttons->addButton(atStart ? "Keep for Later" : "Close", QDialogButtonBox::RejectRole);
    OpenButton->setDefault(true);
    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenClick(); });
    connect(DiscardButton, &QPushButton::clicked, this, [this] { DiscardClick(); });
    // Rejecting leaves the id to open empty, but ids already discarded stay in choice_.
    connect(KeepButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(List, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(List, &QTreeWidget::itemDoubleClicked, this, [this] { OpenClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(List, 1);
    if (OpenCommandLineFile != nullptr) layout->addWidget(OpenCommandLineFile);
    layout->addWidget(buttons);
    resize(620, 300);
    // Sets the buttons for the initial selection; with an empty list both Open and Discard start
    // disabled.
    SelectionChanged();
}

QStringList TRecoveryDialog::SelectedIds() const {
    QStringList ids;
    for (const QTreeWidgetItem* item : List->selectedItems()) ids << item->data(0, kIdRole).toString();
    return ids;
}

// Open needs exactly one row, Discard at least one: with three rows selected only Discard is
// enabled, with none neither is.
void TRecoveryDialog::SelectionChanged() {
    const qsizetype selected = SelectedIds().size();
    OpenButton->setEnabled(selected == 1);
    DiscardButton->setEnabled(selected > 0);
}

void TRecoveryDialog::OpenClick() {
    const QStringList ids = SelectedIds();
    // A double click gets here without passing the button's enabled state, and with Ctrl held it
    // can leave no row or several selected, so the count is checked again.
    if (ids.size() != 1) return;
    choice_.Open = ids.front();
    choice_.OpenCommandLineFile = OpenCommandLineFile != nullptr && OpenCommandLineFile->isChecked();
    accept();
}

// Discards add up over several clicks: with three copies, discarding one and then the other two
// leaves three ids in choice_.Discard and closes the dialog, as no row is left.
void TRecoveryDialog::DiscardClick() {
    // The ids must be read before the rows are deleted, since they are stored in the rows.
    // Deleting an item also takes it out of the tree.
    choice_.Discard << SelectedIds();
    qDeleteAll(List->selectedItems());
    if (List->topLevelItemCount() == 0) reject();
}

} // namespace sparkloom
