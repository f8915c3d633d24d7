/*
 * Turns a load issue into one line, such as "error: AlchemyNodeLibrary @12: message"; without a
 * block the position is left out.
 */
#include "LoadIssue.h"

namespace sparkloom {

std::string FormatIssue(const TLoadIssue& issue) {
    std::string s = issue.Severity == TIssueSeverity::Error ? "error: " : "warning: ";
    if (!issue.Block.empty()) s += issue.Block + " @" + std::to_string(issue.Position) + ": ";
    return s + issue.Message;
}

} // namespace sparkloom
