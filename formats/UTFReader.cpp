/*
 * Reads a UTF container into a tree of nodes and writes such a tree back to bytes. Loading checks
 * the header, then follows the entry chains recursively, hanging each node under its parent; leaf
 * contents stay in the loaded buffer and are handed out as spans. A tree can also be built with
 * AddChild and SetData, whose bytes are held by the nodes and are what saving writes. Nodes, names
 * and buffer belong to the TUTFFile, so clearing it or loading again invalidates node pointers and
 * spans obtained earlier.
 */
#include "UTFReader.h"

#include "AtomicFile.h"
#include "ByteStream.h"
#include "SystemFiles.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

namespace sparkloom {

namespace {

// Deeper trees than this are not written by any tool; the bound keeps a crafted chain from
// exhausting the stack.
constexpr int kMaxDepth = 256;

// Thrown by the reading functions and caught in LoadFromBytes, which turns it into the Damaged
// status with the byte offset in the message.
struct TDamage {
    std::string What;
    std::size_t Offset;
};

// Rounds up to a multiple of 4: 0 stays 0, 5 becomes 8, 8 stays 8. The sum is made in 64 bits so
// that a size just under 4 GiB throws instead of wrapping to 0.
std::uint32_t RoundUp4(std::uint64_t n) {
    std::uint64_t r = (n + 3) & ~std::uint64_t{3};
    if (r > 0xFFFFFFFFu) throw std::range_error("UTF container larger than 4 GiB");
    return static_cast<std::uint32_t>(r);
}

// The casts matter because tolower is undefined for negative values, which bytes above 127 can
// have as char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

constexpr std::string_view kRootName = "StartNode";

} // namespace

std::ostream& operator<<(std::ostream& out, const TUTFName& name) {
    return out << name.View();
}

TUTFFile::TUTFFile() {
    Clear();
}

// Leaves a tree with just the root, which is the first element of pool_. The root has to exist
// before nodes are added, since NewNode links a node through its parent.
void TUTFFile::Clear() {
    pool_.clear();
    ownedNames_.clear();
    bytes_.clear();
    bytes_.shrink_to_fit();
    visited_.clear();
    namesEnd_ = 0;
    status_ = TUTFStatus::Empty;
    error_.clear();
    pool_.emplace_back();
    pool_.front().NodeData.Name = TUTFName(kRootName);
}

// Clear comes first because it resets the status and the message; it also drops nodes already
// read, so a failed load leaves no half-built tree.
bool TUTFFile::Fail(TUTFStatus status, const std::string& message) {
    Clear();
    status_ = status;
    error_ = message;
    return false;
}

bool TUTFFile::LoadFromFile(const std::filesystem::path& fileName) {
    return LoadFromBytes(ReadWholeFile(fileName), PathToUtf8(fileName));
}

bool TUTFFile::LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& sourceName) {
    Clear();
    source_ = sourceName;
    bytes_ = std::move(bytes);
    // Signature and version take 8 bytes. Anything shorter is NotUTF, while a file with the right
    // first 8 bytes but an incomplete header is Damaged.
    if (bytes_.size() < 8)
        return Fail(TUTFStatus::NotUTF, "\"" + source_ + "\" is not a UTF file: it is only " +
                                            std::to_string(bytes_.size()) + " bytes long");
    ByteReader header(bytes_);
    const std::uint32_t signature = header.U32();
    const std::uint32_t version = header.U32();
    if (signature != kUTFSignature || version != kUTFVersion)
        return Fail(TUTFStatus::NotUTF,
                    "\"" + source_ + "\" is not a UTF file (no \"UTF \" signature of version 0x101)");
    try {
        if (bytes_.size() < kUTFHeaderSize) throw TDamage{"the header is cut short", bytes_.size()};
        treeOffset_ = header.U32();
        // The header fields read here lie at bytes 8 (tree), 24 (names) and 36 (data), the places
        // where SaveToBytes writes them.
        header.Seek(24);
        namesOffset_ = header.U32();
        header.Seek(36);
        dataOffset_ = header.U32();
        if (treeOffset_ > bytes_.size() || namesOffset_ > bytes_.size())
            throw TDamage{"block offset beyond the end of the file", 8};
        // The names block ends where the data block starts when that follows it; written in
        // another order, it runs to the end of the file.
        namesEnd_ = dataOffset_ > namesOffset_ && dataOffset_ <= bytes_.size() ? dataOffset_ : bytes_.size();
        // One flag per byte of the file, indexed by the absolute position where an entry starts;
        // released once the tree is read.
        visited_.assign(bytes_.size(), false);
        ReadEntries(0, Root(), 0);
        visited_.clear();
    } catch (const TDamage& d) {
        return Fail(TUTFStatus::Damaged, "\"" + source_ + "\" is a damaged UTF file: " + d.What + " (byte " +
                                             std::to_string(d.Offset) + ")");
    }
    status_ = TUTFStatus::Loaded;
    return true;
}

// Reads one chain of siblings in a loop and recurses just for children, so a long chain costs no
// stack. Offsets are relative to the tree block, and 0 ends a chain or means no children, as the
// first entry lies there.
void TUTFFile::ReadEntries(std::uint32_t offset, PTreeNode parent, int depth) {
    if (depth > kMaxDepth) throw TDamage{"the tree is nested too deeply", treeOffset_ + std::size_t{offset}};
    for (;;) {
        // Added in 64 bits, since two large 32-bit offsets could wrap round and pass the bounds
        // test.
        const std::uint64_t at = std::uint64_t{treeOffset_} + offset;
        if (at + kUTFEntrySize > bytes_.size()) throw TDamage{"tree entry beyond the end of the file", at};
        // Every entry is read once; an offset seen before means the chain loops.
        if (visited_[at]) throw TDamage{"tree entries form a loop", at};
        // The mark is kept after the chain is done, so an entry reached from two different parents
        // is refused as well.
        visited_[at] = true;

        ByteReader entry(std::span<const std::uint8_t>(bytes_).subspan(at, kUTFEntrySize));
        const std::uint32_t next = entry.U32();
        const std::uint32_t nameOffset = entry.U32();
        const std::uint32_t flags = entry.U32();
        entry.Skip(4);
        const std::uint32_t childOrData = entry.U32();
        const std::uint32_t allocated = entry.U32();
        const std::uint32_t size = entry.U32();
        const std::uint32_t uncompressed = entry.U32();

        PTreeNode node = NewNode(parent, ReadName(nameOffset, at));
        node->NodeData.AllocatedSize = allocated;
        node->NodeData.Size = size;
        node->NodeData.UncompressedSize = uncompressed;
        // A leaf is recognised by the low byte of the flags, an inner entry by the whole value. An
        // entry that matches neither stays in the tree without data or children.
        if ((flags & 0xFF) == kUTFLeafFlags) {
            const std::uint64_t dataAt = std::uint64_t{dataOffset_} + childOrData;
            // Checks Size but not AllocatedSize, which is why LeafAllocatedBytes has to clamp.
            if (dataAt + size > bytes_.size())
                throw TDamage{"data of \"" + std::string(node->NodeData.Name) +
                                  "\" beyond the end of the file",
                              at + 16};
            node->NodeData.DataOffset = static_cast<std::uint32_t>(dataAt);
            node->NodeData.IsLeaf = true;
        } else if (flags == kUTFInnerFlags && childOrData != 0) {
            ReadEntries(childOrData, node, depth + 1);
        }
        if (next == 0) return;
        offset = next;
    }
}

TUTFName TUTFFile::ReadName(std::uint32_t nameOffset, std::uint64_t entryAt) const {
    const std::uint64_t nameAt = std::uint64_t{namesOffset_} + nameOffset;
    if (nameAt >= namesEnd_) throw TDamage{"entry name beyond the names block", entryAt + 4};
    // A name is looked for no further than the longest one allowed, so entries that all point
    // into one long run of non-zero bytes cost no more than short names.
    const auto searched =
        static_cast<std::size_t>(std::min<std::uint64_t>(namesEnd_ - nameAt, kUTFMaxNameLength + 1));
    const char* first = reinterpret_cast<const char*>(bytes_.data() + nameAt);
    const void* zero = std::memchr(first, 0, searched);
    // With no zero byte found, a window larger than the longest name means the name is too long; a
    // smaller one means the names block ended first. The error points to the name field, 4 bytes
    // into the entry.
    if (zero == nullptr)
        throw TDamage{searched > kUTFMaxNameLength
                          ? "entry name longer than " + std::to_string(kUTFMaxNameLength) + " bytes"
                          : std::string("entry name not ended by a zero byte within the names block"),
                      entryAt + 4};
    return TUTFName(std::string_view(first, static_cast<const char*>(zero) - first));
}

// Appends a child without walking its siblings: the first sibling's LastChild holds the tail of
// the list it starts, so that is where the new node is linked and recorded. Nodes refer to each
// other by address, so pool_ must leave its elements in place as it grows.
PTreeNode TUTFFile::NewNode(PTreeNode parent, TUTFName name) {
    RTreeNode& node = pool_.emplace_back();
    node.Index = static_cast<std::uint32_t>(pool_.size() - 1);
    node.NodeData.Name = name;
    node.Parent = parent;
    if (parent->FirstChild == nullptr) {
        parent->FirstChild = &node;
    } else {
        parent->FirstChild->LastChild->Next = &node;
    }
    parent->FirstChild->LastChild = &node;
    return &node;
}

// Searches first and its following siblings, without descending. A null first gives null, and
// among equal names the earliest wins.
PTreeNode TUTFFile::FindChild(PTreeNode first, std::string_view name) {
    for (PTreeNode n = first; n != nullptr; n = n->Next)
        if (EqualsIgnoringCase(n->NodeData.Name, name)) return n;
    return nullptr;
}

// A null node or one not loaded as a leaf gives an empty span. Bytes given to SetData are not seen
// here, since the span looks into the loaded file.
std::span<const std::uint8_t> TUTFFile::LeafBytes(const RTreeNode* node) const {
    if (node == nullptr || !node->NodeData.IsLeaf) return {};
    return std::span<const std::uint8_t>(bytes_).subspan(node->NodeData.DataOffset, node->NodeData.Size);
}

std::span<const std::uint8_t> TUTFFile::LeafAllocatedBytes(const RTreeNode* node) const {
    if (node == nullptr || !node->NodeData.IsLeaf) return {};
    const std::size_t available = bytes_.size() - node->NodeData.DataOffset;
    // The allocated size comes unchecked from the file, so it is cut off at the end of the file.
    // The subtraction above cannot wrap, because loading checked that the data starts within the
    // file.
    const std::size_t n = std::min<std::size_t>(node->NodeData.AllocatedSize, available);
    return std::span<const std::uint8_t>(bytes_).subspan(node->NodeData.DataOffset, n);
}

PTreeNode TUTFFile::AddChild(PTreeNode parent, std::string name) {
    // The string is first stored in ownedNames_, and the node's name is made from that stored
    // string rather than from the parameter, which ends with this call.
    return NewNode(parent, TUTFName(ownedNames_.emplace_back(std::move(name))));
}

void TUTFFile::SetData(PTreeNode node, std::vector<std::uint8_t> data) {
    node->NodeData.Data = std::make_unique<std::vector<std::uint8_t>>(std::move(data));
}

// Works in passes: list the nodes, collect the names, write the tree and data blocks side by side,
// then join them behind the header once their sizes are known. It stores a NameIndex in each
// listed node. A size beyond what 32-bit offsets can hold throws std::range_error.
std::vector<std::uint8_t> TUTFFile::SaveToBytes() {
    // Depth-first walk, parent before children.
    std::vector<PTreeNode> order;
    // The lambda receives itself as a parameter because it has no name to call itself by. The root
    // is not listed, so it is not written.
    auto walk = [&](auto&& self, PTreeNode first) -> void {
        for (PTreeNode n = first; n != nullptr; n = n->Next) {
            order.push_back(n);
            self(self, n->FirstChild);
        }
    };
    walk(walk, Root()->FirstChild);

    // Names: each distinct name once, in order of first use.
    std::vector<std::string_view> names;
    // Compares names exactly, unlike FindChild: "MIP0" and "mip0" are stored as two names.
    std::unordered_map<std::string_view, std::uint32_t> nameIndex;
    std::vector<std::uint32_t> nameOffsets;
    std::uint64_t namesUsed = 0;
    for (PTreeNode n : order) {
        const std::string_view name = n->NodeData.Name;
        if (name.size() > kUTFMaxNameLength)
            throw std::range_error("UTF entry name \"" + std::string(name.substr(0, 40)) +
                                   "...\" longer than " + std::to_string(kUTFMaxNameLength) + " bytes");
        const auto [it, added] = nameIndex.try_emplace(name, static_cast<std::uint32_t>(names.size()));
        if (added) {
            names.push_back(name);
            // The offset may be narrowed here because RoundUp4 below throws if the whole block
            // does not fit 32 bits.
            nameOffsets.push_back(static_cast<std::uint32_t>(namesUsed));
            namesUsed += name.size() + 1;
        }
        n->NodeData.NameIndex = it->second;
    }
    // For the names "a" and "bc" the block uses 2 + 3 bytes plus 2 extra zeros, 7 in all, and is
    // rounded up to 8.
    namesUsed += names.size(); // the block ends with one more zero byte per name
    const std::uint32_t namesAllocated = RoundUp4(namesUsed);

    std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    const std::uint32_t dosDate = static_cast<std::uint32_t>(((local.tm_year + 1900 - 1980) << 9) |
                                                             ((local.tm_mon + 1) << 5) | local.tm_mday);
    // The DOS time format has 5 bits for seconds and so counts in steps of two: 13:30:20 becomes
    // 13 << 11 | 30 << 5 | 10 = 27594.
    const std::uint32_t dosTime =
        static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    // Time in the high half, date in the low half; the mask keeps year bits beyond the date's 16
    // out of the time.
    const std::uint32_t stamp = (dosTime << 16) | (dosDate & 0xFFFF);

    ByteWriter tree, data;
    std::uint64_t dataSize = 0;
    // Sums the same padded sizes that writeNodes will produce, so the buffer is reserved once. A
    // total over 4 GiB reserves nothing, as writing it will throw.
    for (PTreeNode n : order)
        if (n->FirstChild == nullptr && n->NodeData.Data) dataSize += RoundUp4(n->NodeData.Data->size());
    if (dataSize <= 0xFFFFFFFFu) data.Reserve(static_cast<std::size_t>(dataSize));
    auto writeNodes = [&](auto&& self, PTreeNode first) -> void {
        for (PTreeNode n = first; n != nullptr; n = n->Next) {
            // An entry is 11 fields of 4 bytes, 44 in all, and kUTFEntrySize has to agree with
            // that.
            const std::size_t at = tree.Size();
            tree.U32(0);
            tree.U32(nameOffsets[n->NodeData.NameIndex]);
            // Children decide the kind of entry: data set on a node that has children is not
            // written, and a node with neither becomes an empty leaf.
            if (n->FirstChild != nullptr) {
                tree.U32(kUTFInnerFlags);
                tree.U32(0);
                // The first child is written directly after its parent, so its offset is known
                // already.
                tree.U32(static_cast<std::uint32_t>(at + kUTFEntrySize));
                tree.U32(0);
                tree.U32(0);
                tree.U32(0);
            } else {
                const auto* bytes = n->NodeData.Data.get();
                const std::uint64_t size = bytes != nullptr ? bytes->size() : 0;
                const std::uint32_t allocated = RoundUp4(size);
                tree.U32(kUTFLeafFlags);
                tree.U32(0);
                tree.U32(static_cast<std::uint32_t>(data.Size()));
                tree.U32(allocated);
                tree.U32(static_cast<std::uint32_t>(size));
                tree.U32(static_cast<std::uint32_t>(size));
                if (bytes != nullptr) data.Bytes(*bytes);
                data.Zeros(allocated - size);
                // Tested after each leaf, so the data offset narrowed for the next one still fits
                // 32 bits.
                if (data.Size() > 0xFFFFFFFFu) throw std::range_error("UTF data block larger than 4 GiB");
            }
            tree.U32(stamp);
            tree.U32(stamp);
            tree.U32(stamp);
            self(self, n->FirstChild);
            // The next sibling's position is known only after the whole subtree is written, so the
            // link is patched afterwards. With two childless children under an entry at 0, they
            // land at 44 and 88 and its sibling at 132. The last sibling keeps its 0, which ends
            // the chain on reading.
            if (n->Next != nullptr) tree.PatchU32(at, static_cast<std::uint32_t>(tree.Size()));
        }
    };
    writeNodes(writeNodes, Root()->FirstChild);

    const std::uint64_t namesAt = kUTFHeaderSize + std::uint64_t{tree.Size()};
    const std::uint64_t dataAt = namesAt + namesAllocated;
    // This bounds the tree and names offsets as well, since both lie before the end of the data.
    if (dataAt + data.Size() > 0xFFFFFFFFu) throw std::range_error("UTF container larger than 4 GiB");

    ByteWriter out;
    out.Reserve(static_cast<std::size_t>(dataAt + data.Size()));
    out.U32(kUTFSignature);
    out.U32(kUTFVersion);
    out.U32(kUTFHeaderSize);
    // From here the order of the fields is the format: the reader seeks to fixed positions, so
    // inserting or moving one shifts what it finds.
    out.U32(static_cast<std::uint32_t>(tree.Size()));
    out.U32(0);
    out.U32(kUTFEntrySize);
    out.U32(static_cast<std::uint32_t>(namesAt));
    out.U32(namesAllocated);
    out.U32(static_cast<std::uint32_t>(namesUsed));
    out.U32(static_cast<std::uint32_t>(dataAt));
    out.U32(0);
    out.U32(0);
    out.U32(dosDate);
    out.U32(dosTime);
    out.Bytes(tree.Data());
    for (const auto& name : names) {
        out.Bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
        out.U8(0);
    }
    // namesUsed - names.size() is what the loop has written, so this adds the extra zero per name
    // and the padding: 8 - (7 - 2) = 3 bytes for "a" and "bc".
    out.Zeros(namesAllocated - (namesUsed - names.size()));
    out.Bytes(data.Data());
    return out.Take();
}

void TUTFFile::SaveToFile(const std::filesystem::path& fileName) {
    // The bytes are complete before the file is touched, so a size error thrown by SaveToBytes
    // leaves the existing file as it was.
    WriteFileAtomically(fileName, SaveToBytes());
}

} // namespace sparkloom
