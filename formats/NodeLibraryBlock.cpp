/*
 * Converts the node library block between its bytes and the nodes of a TEffectLibrary. Reading
 * goes record by record: the type name selects the node to create, then each property head is
 * passed to that node until an end mark. Stream errors and unknown type codes end the reading and
 * become issues, while the nodes read up to then stay in the document. Writing emits the same
 * layout from the node list.
 */
#include "NodeLibraryBlock.h"

#include "NameHash.h"
#include "ValueCodec.h"

#include <cstdio>

namespace sparkloom {

namespace {

struct TReader {
    ByteReader& in;
    TLoadIssues& issues;
    void Report(TIssueSeverity severity, std::string message, std::size_t position) {
        issues.push_back({severity, std::move(message), kNodeLibraryName, position});
    }
};

// Reads the property heads of one record until its end mark; read(id, typeField, headPosition)
// decodes or skips each value.
template <class Read> void ReadProperties(ByteReader& in, Read read) {
    for (;;) {
        const std::size_t head = in.Position();
        const std::uint16_t typeField = in.U16();
        if ((typeField & ~kBooleanBit) == 0) return;
        const std::uint32_t id = in.U32();
        if (id == 0) return;
        read(id, typeField, head);
    }
}

// The index is the first record not counted as read: count 10 and index 3 give "7 of 10". Callers
// that fail inside record 3 pass 4, giving "6 of 10".
std::string NotRead(std::uint32_t count, std::uint32_t index) {
    return std::to_string(count - index) + " of " + std::to_string(count) + " node records not read";
}

} // namespace

namespace {

// The old nodes are dropped before the header is read, so a failure does not bring them back.
// False means reading stopped early; a node left out for its unknown type still gives true.
bool ReadNodes(TEffectLibrary& document, std::span<const std::uint8_t> bytes, TLoadIssues& issues) {
    ByteReader in(bytes);
    TReader r{in, issues};
    document.CrcMap.clear();
    document.Nodes.clear();
    std::uint32_t count = 0;
    try {
        document.NodeLibraryVersion = in.F32();
        count = in.U32();
    } catch (const StreamError& e) {
        r.Report(TIssueSeverity::Error, std::string("the node library header is cut short: ") + e.what(),
                 e.Position());
        return false;
    }

    TPropertyList slots; // one list, filled again for each node
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t recordStart = in.Position();
        // Separates data that ends exactly between two records from a record cut in the middle,
        // which the StreamError handler reports.
        if (in.AtEnd()) {
            r.Report(TIssueSeverity::Error, "the node library ends early: " + NotRead(count, i), recordStart);
            return false;
        }
        std::unique_ptr<TFxNode> node;
        std::string typeName;
        try {
            typeName = ReadString(in);
            node = CreateNode(typeName);
            if (!node) {
                r.Report(TIssueSeverity::Warning,
                         "Unknown Node Type " + typeName + " on position " + std::to_string(recordStart) +
                             "; the node is left out",
                         recordStart);
                // The values must still be stepped over, or the next record would start inside
                // this one.
                ReadProperties(in, [&](std::uint32_t id, std::uint16_t typeField, std::size_t) {
                    SkipProperty(in, id, typeField & ~kBooleanBit);
                });
                continue;
            }
            node->PropertiesInto(slots); // they point into the node, which stays put
            ReadProperties(in, [&](std::uint32_t id, std::uint16_t typeField, std::size_t head) {
                node->ReadProperty(in, id, typeField, head, &issues, &slots);
            });
            // The name is taken after the properties are read and before the move below empties
            // the pointer.
            document.CrcMap.push_back({NameHash(node->Name()), node->Name()});
            document.Nodes.push_back(std::move(node));
        } catch (const TUnknownTypeCode& e) {
            // A value of unknown size: nothing after it can be found again.
            char code[8];
            std::snprintf(code, sizeof code, "0x%04X", e.Code);
            r.Report(TIssueSeverity::Error,
                     std::string("unknown value type code ") + code + " in node record " + std::to_string(i) +
                         " (" + typeName + ") on position " + std::to_string(e.Position) +
                         ": reading stopped there, " + NotRead(count, i + 1) +
                         (node ? "; the node keeps the properties before it" : ""),
                     e.Position);
            // Moved only after the report, whose text tests whether node is set.
            if (node) document.Nodes.push_back(std::move(node));
            return false;
        } catch (const StreamError& e) {
            r.Report(TIssueSeverity::Error,
                     "node record " + std::to_string(i) + (typeName.empty() ? "" : " (" + typeName + ")") +
                         " is cut short on position " + std::to_string(e.Position()) +
                         (node ? "; the node keeps the properties read so far" : "") +
                         (i + 1 < count ? "; " + NotRead(count, i + 1) : ""),
                     e.Position());
            if (node) document.Nodes.push_back(std::move(node));
            return false;
        }
    }
    if (!in.AtEnd())
        r.Report(TIssueSeverity::Warning,
                 std::to_string(in.Remaining()) + " bytes after the last node record are ignored", in.Position());
    return true;
}

} // namespace

bool ReadNodeLibrary(TEffectLibrary& document, std::span<const std::uint8_t> bytes, TLoadIssues& issues) {
    const std::size_t first = issues.size();
    const bool ok = ReadNodes(document, bytes, issues);
    // Property messages are made inside the node, which does not know the block.
    for (std::size_t i = first; i < issues.size(); ++i) issues[i].Block = kNodeLibraryName;
    return ok;
}

std::vector<std::uint8_t> WriteNodeLibrary(const TEffectLibrary& document) {
    ByteWriter out;
    out.F32(document.NodeLibraryVersion);
    out.U32(static_cast<std::uint32_t>(document.Nodes.size()));
    for (const auto& node : document.Nodes) {
        WriteString(out, TypeNameOf(*node));
        node->WriteProperties(out);
        // A zero type field is the end mark ReadProperties stops at.
        out.U16(0);
    }
    return out.Take();
}

} // namespace sparkloom
