#pragma once
// A problem found while reading a file: kept in a list and shown to the user, never silent.

#include <cstddef>
#include <string>
#include <vector>

namespace sparkloom {

enum class TIssueSeverity { Warning, Error };

struct TLoadIssue {
    TIssueSeverity Severity = TIssueSeverity::Warning;
    std::string Message;
    std::string Block;        // where the position counts from, e.g. "AlchemyNodeLibrary"
    std::size_t Position = 0; // byte offset inside Block
};

using TLoadIssues = std::vector<TLoadIssue>;

/// One line: "<block> @<position>: <severity>: <message>".
std::string FormatIssue(const TLoadIssue& issue);

} // namespace sparkloom
