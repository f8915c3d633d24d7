#pragma once
// Lists every problem found while a file was opened, so the user knows what the editor kept or skipped.

#include "LoadIssue.h"

#include <QDialog>

namespace sparkloom {

class TLoadProblemsDialog : public QDialog {
    Q_OBJECT
public:
    TLoadProblemsDialog(const QString& fileName, const TLoadIssues& issues, QWidget* parent = nullptr);
    /// One line per problem, as the dialog lists them.
    static QString ProblemsText(const TLoadIssues& issues);
};

} // namespace sparkloom
