#pragma once
// The effect doctor: finds what makes an effect show nothing, or less than its author meant, and what
// the game may read differently from this editor. Each finding names its rule, the place and a fix.

#include "ALELibrary.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sparkloom {

enum class TFindingSeverity { Error, Warning, Note };

/// "error", "warning" or "note".
const char* SeverityName(TFindingSeverity severity);

/// One rule of the doctor: a stable id for scripts and a severity that never changes.
struct TDoctorRule {
    const char* Id;
    TFindingSeverity Severity;
    const char* Summary;
};

/// Every rule the doctor knows.
const std::vector<TDoctorRule>& DoctorRules();
/// The rule with this id, or null.
const TDoctorRule* FindDoctorRule(std::string_view id);

struct TDoctorFinding {
    TFindingSeverity Severity = TFindingSeverity::Warning;
    std::string Rule;
    /// Where: the effect (for instances and effect names), the node, the instance id inside the
    /// effect, and the property; each empty or absent where it does not apply.
    std::string Effect;
    std::string Node;
    std::optional<std::int32_t> Instance;
    std::string Property;
    std::string Message;
    std::string Hint;
};

struct TDoctorOptions {
    /// Only this effect (one of the document's) and the nodes it uses; null for the whole document,
    /// which also reports nodes no effect uses.
    const TEffect* Effect = nullptr;
    /// The names of the textures the selected libraries hold (case does not matter, as in the texture
    /// lookup); absent when no library is selected, which leaves texture names unchecked.
    std::optional<std::vector<std::string>> TextureNames;
    /// Whether a selected library holds a texture of that name; when set, decides in place of
    /// TextureNames (the editor asks its texture cache).
    std::function<bool(const std::string&)> HasTexture;
};

/// Examines the document and returns the findings: effects in document order, then nodes.
std::vector<TDoctorFinding> ExamineDocument(const TEffectLibrary& document,
                                            const TDoctorOptions& options = {});

/// "effect \"x\", node \"y\", instance 3, BasicApp_Alpha", the parts that apply.
std::string FindingPlace(const TDoctorFinding& finding);

} // namespace sparkloom
