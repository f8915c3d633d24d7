#include "LoadProblemsDialog.h"

#include "QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace sparkloom {

QString TLoadProblemsDialog::ProblemsText(const TLoadIssues& issues) {
    QStringList lines;
    for (const TLoadIssue& issue : issues) lines << ToQString(FormatIssue(issue));
    return lines.join('\n');
}

TLoadProblemsDialog::TLoadProblemsDialog(const QString& fileName, const TLoadIssues& issues, QWidget* parent)
    : QDialog(parent) {
    setObjectName("LoadProblemsDialog");
    setWindowTitle("Problems while loading");
    auto* label = new QLabel(QString("%1 was opened, but %2 problem(s) were found. What could not be read "
                                     "was skipped; unknown properties are kept and saved again.")
                                 .arg(fileName)
                                 .arg(issues.size()),
                             this);
    label->setWordWrap(true);
    auto* list = new QPlainTextEdit(ProblemsText(issues), this);
    list->setObjectName("LoadProblemsList");
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    resize(640, 360);
}

} // namespace sparkloom
