/*
 * Derives the names shown for nodes and classes, keeps node names unique within a library and
 * sorts nodes into categories. ClassNameOf turns a stored type name into a class name, which
 * DisplayNameOf makes readable; UniqueNodeName then numbers a base name until NodeNameTaken finds
 * no clash.
 */
#include "NodeNaming.h"

#include <cctype>

namespace sparkloom {

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

std::string ClassNameOf(const TFxNode& node) {
    const std::string_view type = node.TypeName();
    // The file stores the rectangular appearance under a shorter type name than its class has.
    if (type == "FxRectAppearance") return "TFxRectangularAppearance";
    return "T" + std::string(type);
}

std::string DisplayNameOf(std::string_view className) {
    // The three-letter prefixes are tried before the single T, which would otherwise leave "Fx" in
    // the name.
    std::string_view rest = className;
    if (StartsWithIgnoringCase(rest, "TFx") || StartsWithIgnoringCase(rest, "TFL"))
        rest.remove_prefix(3);
    else if (StartsWithIgnoringCase(rest, "T"))
        rest.remove_prefix(1);
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Every character below 'a' gets a space before it, digits as well as capitals:
        // "TFxMeshLOD2" becomes "Mesh L O D 2".
        if (i > 0 && static_cast<unsigned char>(rest[i]) < 'a') out += ' ';
        out += rest[i];
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

bool NodeNameTaken(const TEffectLibrary& document, std::string_view name, const TFxNode* except) {
    // Passing a node as except lets it keep its own name; null leaves none out.
    for (const auto& node : document.Nodes)
        if (node.get() != except && node->Name() == name) return true;
    return false;
}

std::string UniqueNodeName(const TEffectLibrary& document, const std::string& base) {
    // Names are counted by prefix: with "Smoke" and "Smoke (2)" present the count is 2, "Smoke
    // (2)" is taken, and the result is "Smoke (3)". A count of 0 means that base itself is free.
    std::size_t count = 0;
    for (const auto& node : document.Nodes)
        if (node->Name().starts_with(base)) ++count;
    if (count == 0) return base;
    // Counting alone repeats a name once a numbered one was deleted: the number goes up until the
    // name is free, since effects find their nodes by name.
    std::string name;
    do name = base + " (" + std::to_string(count++) + ")";
    while (NodeNameTaken(document, name));
    return name;
}

TNodeCategory CategoryOf(const TFxNode& node) {
    switch (node.Family()) {
    case TNodeFamily::Emitter:
        return TNodeCategory::Emitters;
    case TNodeFamily::Appearance:
        return TNodeCategory::Appearances;
    case TNodeFamily::Field:
        return TNodeCategory::Fields;
    case TNodeFamily::Other:
        break;
    }
    // Reached by the family Other, and by any value without a case above.
    return TNodeCategory::Miscellaneous;
}

} // namespace sparkloom
