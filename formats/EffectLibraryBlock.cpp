/*
 * Converts the effect library block between its bytes and the effects of a TEffectLibrary. Reading
 * needs the document's CrcMap and Nodes filled beforehand, because instance entries name their
 * nodes by hash. Each effect is read in stages: its entries go into a flat list, the list becomes
 * a tree of instances, the links join these, and repeated ids are renumbered last, since parents
 * and links are still found by the ids as stored. Problems become issues, and what could be read
 * before an error is kept. Writing walks the effects in the same layout and throws where the
 * result would not read back.
 */
#include "EffectLibraryBlock.h"

#include "NameHash.h"
#include "ValueCodec.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace sparkloom {

namespace {

// One 16-byte instance entry as stored, with what it led to. Node stays null when the hash names
// no known node; Instance stays null until BuildInstances fills it. Neither pointer owns its
// object.
struct TEntry {
    std::uint32_t Flags = 0;
    std::uint32_t Hash = 0;
    std::uint32_t Parent = 0;
    std::int32_t Id = 0;
    TFxNode* Node = nullptr;
    TNodeListData* Instance = nullptr;
};

std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// All methods share the cursor in_, so the order in which they read is the layout of the block.
class TEffectReader {
public:
    TEffectReader(TEffectLibrary& document, std::span<const std::uint8_t> bytes, TLoadIssues& issues)
        : doc_(document), in_(bytes), issues_(issues) {
        // The names are looked at where the document keeps them: neither list changes while the
        // effects are read.
        names_.reserve(document.CrcMap.size());
        // emplace leaves a key that is already present alone, so with two entries of one hash the
        // first one decides.
        for (const auto& entry : document.CrcMap) names_.emplace(entry.Crc, entry.Name);
        nodes_.reserve(document.Nodes.size());
        for (const auto& node : document.Nodes) nodes_.emplace(node->Name(), node.get());
    }

    // Returns false once an error was reported; warnings leave the result true. Effects read
    // before an error stay in the document.
    bool Read() {
        std::uint32_t count = 0;
        try {
            doc_.EffectLibraryVersion = in_.F32();
            count = in_.U32();
        } catch (const StreamError& e) {
            Report(TIssueSeverity::Error, std::string("the effect library header is cut short: ") + e.what(),
                   e.Position());
            return false;
        }
        const bool withHeader = VersionHasHeader(doc_.EffectLibraryVersion);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Tested before each effect so that a missing tail is reported as a number: with a
            // count of 10 and the data ending after 7 effects, the message says 3 of 10 were not
            // read.
            if (in_.AtEnd()) {
                Report(TIssueSeverity::Error,
                       "the effect library ends early: " + std::to_string(count - i) + " of " +
                           std::to_string(count) + " effects not read",
                       in_.Position());
                return false;
            }
            if (!ReadEffect(withHeader)) return false;
        }
        if (!in_.AtEnd())
            Report(TIssueSeverity::Warning,
                   std::to_string(in_.Remaining()) + " bytes after the last effect are ignored",
                   in_.Position());
        // Can be false even here: an effect whose links are cut short reports an error but does
        // not stop the loop.
        return ok_;
    }

private:
    // An issue of severity Error also makes the whole read count as failed.
    void Report(TIssueSeverity severity, std::string message, std::size_t position) {
        if (severity == TIssueSeverity::Error) ok_ = false;
        issues_.push_back({severity, std::move(message), kEffectLibraryName, position});
    }

    // Goes from hash to name and from name to node. A hash without a name is looked up as its own
    // decimal text, so hash 1234 finds a node named "1234". Returns null when no node has the
    // name.
    TFxNode* Resolve(std::uint32_t hash) {
        auto it = names_.find(hash);
        // Held in a local because the lookup below takes only a view of the text.
        const std::string unnamed = it != names_.end() ? std::string() : std::to_string(hash);
        auto node = nodes_.find(it != names_.end() ? it->second : std::string_view(unnamed));
        return node != nodes_.end() ? node->second : nullptr;
    }

    // Returns false when the block cannot be read further.
    bool ReadEffect(bool withHeader) {
        const std::size_t start = in_.Position();
        TEffect effect;
        std::uint32_t count = 0;
        try {
            effect.Name = ReadString(in_);
            if (withHeader) std::memcpy(effect.Header.data(), in_.Bytes(16).data(), 16);
            count = in_.U32();
        } catch (const StreamError& e) {
            Report(TIssueSeverity::Error,
                   "the effect record starting on position " + std::to_string(start) +
                       " is cut short before its instances",
                   e.Position());
            return false;
        }
        const std::string what = "effect \"" + effect.Name + "\"";

        std::vector<TEntry> entries;
        bool cut = false;
        for (std::uint32_t k = 0; k < count; ++k) {
            // An entry is four fields of 4 bytes. Checking for 16 bytes up front means an entry is
            // read whole or not at all.
            if (in_.Remaining() < 16) {
                Report(TIssueSeverity::Error,
                       what + " is cut short: " + std::to_string(k) + " of " + std::to_string(count) +
                           " instance entries read, its links are lost",
                       in_.Position());
                cut = true;
                break;
            }
            TEntry e;
            e.Flags = in_.U32();
            e.Hash = in_.U32();
            e.Parent = in_.U32();
            e.Id = in_.I32();
            e.Node = Resolve(e.Hash);
            // Flag 1 marks a root, which is expected to have no node, so it gives no warning.
            if (e.Node == nullptr && e.Flags != 1)
                Report(TIssueSeverity::Warning,
                       what + ": instance " + std::to_string(e.Id) + " refers to node hash " + Hex8(e.Hash) +
                           ", which is not in the node library; it is kept without a node",
                       in_.Position() - 16);
            entries.push_back(e);
        }
        // Runs for a cut effect too, so the entries that did arrive are kept. The links would
        // follow the lost entries and cannot be located then, hence the test on the next line.
        BuildInstances(effect, entries, what, start);
        if (!cut) ReadLinks(entries, what);
        // Once parents and links have found the first instance of each id, a later one with the same
        // id gets one of its own: written back with the repeated id, it could take the first one's
        // place on the next load.
        std::vector<TNodeListData*> inOrder;
        // The list is in stored order, with a root made by BuildInstances at its end, so the first
        // instance of an id is the first one in the block.
        for (const TEntry& e : entries) inOrder.push_back(e.Instance);
        for (const auto& [instance, old] : RenumberRepeatedIds(inOrder))
            Report(TIssueSeverity::Warning, RepeatedInstanceIdWarning(effect.Name, old, instance->Id), start);
        doc_.Effects.push_back(std::move(effect));
        return !cut;
    }

    // Creates the instances of all entries before it looks for a parent, so an entry may name a
    // parent that is stored after it. entries is changed: it gains a root if none has flag 1, and
    // each Instance is set.
    void BuildInstances(TEffect& effect, std::vector<TEntry>& entries, const std::string& what,
                        std::size_t at) {
        bool hasRoot = false;
        for (const auto& e : entries) hasRoot = hasRoot || e.Flags == 1;
        if (!hasRoot) {
            // Done before the made root is added, so that the root keeps its own place at the top
            // level instead of becoming its own parent.
            for (auto& e : entries)
                if (e.Parent == kTopLevelParent) e.Parent = static_cast<std::uint32_t>(kMadeRootId);
            // Must come before byId is filled: growing the vector later could move the entries and
            // leave the pointers in the map dangling.
            entries.push_back({1, kRootNodeHash, kTopLevelParent, kMadeRootId, nullptr, nullptr});
        }
        std::unordered_map<std::int32_t, TEntry*> byId;
        for (auto& e : entries) {
            e.Instance = CreateInstance(effect, e.Node, e.Id);
            byId.emplace(e.Id, &e);
        }
        std::vector<std::pair<TNodeListData*, TNodeListData*>> links; // (parent, child)
        std::vector<const TEntry*> linked;
        for (const TEntry& e : entries) {
            if (e.Parent == kTopLevelParent) continue;
            // Ids are signed but the parent field is read unsigned, so a stored 0xFFFFFFFF is
            // looked up as id -1.
            auto parent = byId.find(static_cast<std::int32_t>(e.Parent));
            if (parent == byId.end()) {
                Report(TIssueSeverity::Warning,
                       what + ": instance " + std::to_string(e.Id) + " has parent id " +
                           std::to_string(e.Parent) +
                           ", which matches no instance; it stays at the top level",
                       at);
                continue;
            }
            // links and linked grow together. SetParents answers with indexes into links, and
            // linked turns these back into entries: if the first of three entries is at the top
            // level, index 1 means the third entry.
            links.emplace_back(parent->second->Instance, e.Instance);
            linked.push_back(&e);
        }
        for (std::size_t k : SetParents(effect, links)) {
            const TEntry& e = *linked[k];
            Report(TIssueSeverity::Warning,
                   what + ": instance " + std::to_string(e.Id) + " cannot hang below instance " +
                       std::to_string(e.Parent) + ", which lies below it; it stays where it is",
                   at);
        }
        MoveRootToFront(effect);
    }

    // Must run before ids are renumbered, since links use the stored ids. A faulty link is
    // reported and passed over; the good ones around it are kept.
    void ReadLinks(const std::vector<TEntry>& entries, const std::string& what) {
        if (in_.Remaining() < 4) {
            Report(TIssueSeverity::Error, what + " is cut short before its link count", in_.Position());
            return;
        }
        const std::uint32_t count = in_.U32();
        std::unordered_map<std::int32_t, const TEntry*> byId;
        for (const auto& e : entries) byId.emplace(e.Id, &e);
        for (std::uint32_t j = 0; j < count; ++j) {
            if (in_.Remaining() < 8) {
                Report(TIssueSeverity::Error,
                       what + " declares " + std::to_string(count) + " links but holds only " +
                           std::to_string(j) + "; the complete ones are kept",
                       in_.Position());
                // Uses up the rest so that a partial link is not taken for the start of another
                // effect. With 3 links declared and 20 bytes left, two links take 16 bytes, the
                // last 4 are skipped, and Read then finds the end if more effects are due.
                in_.Skip(in_.Remaining());
                return;
            }
            const std::size_t at = in_.Position();
            const auto a = static_cast<std::int32_t>(in_.U32());
            const auto b = static_cast<std::int32_t>(in_.U32());
            auto first = byId.find(a);
            auto second = byId.find(b);
            const std::string link = what + ": link " + std::to_string(a) + " -> " + std::to_string(b);
            if (first == byId.end() || second == byId.end()) {
                Report(TIssueSeverity::Warning, link + " names no instance and is skipped", at);
                continue;
            }
            TNodeListData* from = first->second->Instance;
            TNodeListData* to = second->second->Instance;
            if (from->Node == nullptr || to->Node == nullptr) {
                Report(TIssueSeverity::Warning, link + " joins an instance without a node and is skipped",
                       at);
                continue;
            }
            const TNodeFamily f = FamilyOf(*from), t = FamilyOf(*to);
            // The families tested here are what makes the casts valid. An emitter has one
            // Appearance, so of two links from the same emitter the later one stays; fields are
            // added to the appearance instead.
            if (f == TNodeFamily::Emitter && t == TNodeFamily::Appearance)
                static_cast<TEmitterData*>(from)->Appearance = static_cast<TAppearanceData*>(to);
            else if (f == TNodeFamily::Appearance && t == TNodeFamily::Field)
                AddFieldLink(static_cast<TAppearanceData*>(from), to);
            else
                Report(TIssueSeverity::Warning,
                       link +
                           " joins neither an emitter to an appearance nor an appearance to a field; ignored",
                       at);
        }
    }

    TEffectLibrary& doc_;
    ByteReader in_;
    TLoadIssues& issues_;
    std::unordered_map<std::uint32_t, std::string_view> names_; // first entry of each hash
    std::unordered_map<std::string_view, TFxNode*> nodes_;      // first node of each name
    // Cleared by Report and not set again.
    bool ok_ = true;
};

} // namespace

std::string RepeatedInstanceIdWarning(const std::string& effectName, std::int32_t id, std::int32_t newId) {
    return "effect \"" + effectName + "\": instance id " + std::to_string(id) +
           " occurs twice; parents and links name the first, the later one is numbered " +
           std::to_string(newId);
}

// Compares the bits and not the value, so a version that differs in the last bit, such as
// 0x3F8CCCCC, counts as having no header. Reader and writer both ask here and so agree on the
// layout.
bool VersionHasHeader(float version) {
    std::uint32_t bits;
    std::memcpy(&bits, &version, 4);
    return bits == kVersionWithHeaderBits;
}

// The old effects are dropped first, so a block with an unreadable header leaves the document
// without effects.
bool ReadEffectLibrary(TEffectLibrary& document, std::span<const std::uint8_t> bytes, TLoadIssues& issues) {
    document.Effects.clear();
    return TEffectReader(document, bytes, issues).Read();
}

// The bytes are handed out only at the end, so a TWriteLimitError leaves the caller with no
// partial block.
std::vector<std::uint8_t> WriteEffectLibrary(const TEffectLibrary& document) {
    ByteWriter out;
    const bool withHeader = VersionHasHeader(document.EffectLibraryVersion);
    out.F32(document.EffectLibraryVersion);
    out.U32(static_cast<std::uint32_t>(document.Effects.size()));
    for (const auto& effect : document.Effects) {
        try {
            WriteString(out, effect.Name);
        } catch (const TWriteLimitError& e) {
            throw TWriteLimitError("effect name: " + std::string(e.what()));
        }
        if (withHeader) out.Bytes(effect.Header);
        const auto instances = effect.AllInstances();
        out.U32(static_cast<std::uint32_t>(instances.size()));
        for (const TNodeListData* i : instances) {
            // An instance without a node gets flag 1 and the fixed root hash, the marks by which
            // the reader accepts it without a warning.
            out.U32(i->Node == nullptr ? 1 : 0);
            out.U32(i->Node == nullptr ? kRootNodeHash : NameHash(i->Node->Name()));
            const TEffectTreeNode* parent = i->TreeNode->Parent;
            // The top of the tree may be a node without Data, which stands for no instance and has
            // no id to write.
            const bool topLevel = parent == nullptr || parent->Data == nullptr;
            // The parent field reads 0x8000 as the top level: children of an instance with that id
            // would come back without their parent.
            if (!topLevel && static_cast<std::uint32_t>(parent->Data->Id) == kTopLevelParent)
                throw TWriteLimitError(
                    "effect \"" + effect.Name + "\": instance " + std::to_string(kTopLevelParent) +
                    " has children, but the file reads parent " + std::to_string(kTopLevelParent) +
                    " as the top level; give the instances new ids (Close ID Gaps) first");
            out.U32(topLevel ? kTopLevelParent : static_cast<std::uint32_t>(parent->Data->Id));
            out.I32(i->Id);
        }
        // Collected first because their count is stored ahead of them.
        std::vector<std::pair<std::int32_t, std::int32_t>> links;
        for (const auto& e : effect.Emitters)
            if (e->Appearance != nullptr) links.emplace_back(e->Id, e->Appearance->Id);
        for (const auto& a : effect.Appearances)
            for (const TNodeListData* f : a->Fields) links.emplace_back(a->Id, f->Id);
        out.U32(static_cast<std::uint32_t>(links.size()));
        for (auto [a, b] : links) {
            out.I32(a);
            out.I32(b);
        }
    }
    return out.Take();
}

} // namespace sparkloom
