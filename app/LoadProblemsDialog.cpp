/*
 * Builds the dialog that reports what went wrong while a file was opened: a message with the
 * file's name above a scrolling list of problems. ProblemsText makes the list's text, and the
 * constructor uses the same text for the list and for the Copy button.
 */
#include "LoadProblemsDialog.h"

#include "QtText.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sparkloom {

// Joins the lines without a newline at the end, so no issues give an empty string.
QString TLoadProblemsDialog::ProblemsText(const TLoadIssues& issues) {
    QStringList lines;
    for (const TLoadIssue& issue : issues) lines << ToQString(FormatIssue(issue));
    return lines.join('\n');
}

TLoadProblemsDialog::TLoadProblemsDialog(const QString& fileName, const TLoadIssues& issues, QWidget* parent)
    : QDialog(parent) {
    setObjectName("LoadProblemsDialog");
    setWindowTitle("Problems while loading");
    // A path has no spaces to break at: it may break after each separator, and in a long stretch
    // without one every so many characters.
    QString breakable;
    // Characters since the last break. A name of 30 letters gets one break, after the 24th.
    int run = 0;
    for (const QChar c : fileName) {
        breakable += c;
        if (c == '/' || c == '\\' || c == '_' || c == '.' || ++run == 24) {
            // A zero-width space: invisible, but a place where the label may wrap. The Copy button
            // uses fileName itself, so a pasted path does not contain these characters.
            breakable += QChar(0x200B);
            run = 0;
        }
    }
    auto* label = new QLabel(QString("%1 was opened, but %2 problem(s) were found. What could not be read "
                                     "was skipped; unknown properties are kept and saved again.")
                                 .arg(breakable)
                                 .arg(issues.size()),
                             this);
    label->setObjectName("LoadProblemsLabel");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString problems = ProblemsText(issues);
    auto* list = new QPlainTextEdit(problems, this);
    list->setObjectName("LoadProblemsList");
    list->setReadOnly(true);
    // Long lines wrap (anywhere, for paths); the list scrolls; its text can be selected and copied.
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* copy = buttons->addButton("Copy", QDialogButtonBox::ActionRole);
    copy->setObjectName("CopyProblemsButton");
    // Both texts are captured by value, because the button is clicked after the constructor's
    // references and locals are gone.
    connect(copy, &QPushButton::clicked, this,
            [fileName, problems] { QGuiApplication::clipboard()->setText(fileName + "\n" + problems); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    resize(640, 360);
}

} // namespace sparkloom
