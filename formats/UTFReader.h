#pragma once
// The game's tree-structured container of .ale and .txm files. TUTFFile reads a whole file into a
// tree whose leaves address the loaded bytes, finds entries by name, and writes a built tree back.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sparkloom {

constexpr std::uint32_t kUTFSignature = 0x20465455; // "UTF "
constexpr std::uint32_t kUTFVersion = 0x101;
constexpr std::uint32_t kUTFHeaderSize = 56;
constexpr std::uint32_t kUTFEntrySize = 44;
constexpr std::uint32_t kUTFInnerFlags = 0x10;
constexpr std::uint32_t kUTFLeafFlags = 0x80;
/// The longest entry name read or written. The game's names are a few dozen characters at most; a
/// name that runs on for longer is a damaged names block.
constexpr std::size_t kUTFMaxNameLength = 255;

/// An entry's name. A loaded entry's name views the file's names block, so entries that point at
/// the same name share its bytes and nothing is copied; a node built for writing views a copy that
/// its file keeps. Valid as long as the node is.
class TUTFName {
public:
    TUTFName() = default;
    explicit TUTFName(std::string_view text) : text_(text) {}

    std::string_view View() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    operator std::string_view() const { return text_; }
    operator std::string() const { return std::string(text_); }

    friend bool operator==(const TUTFName& a, std::string_view b) { return a.text_ == b; }

private:
    std::string_view text_;
};

std::ostream& operator<<(std::ostream& out, const TUTFName& name);

struct RNodeData {
    std::uint32_t AllocatedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint32_t DataOffset = 0; // loaded leaf: offset of its bytes in the file
    std::uint32_t NameIndex = 0;
    TUTFName Name;
    std::unique_ptr<std::vector<std::uint8_t>> Data; // set on nodes built for writing
    bool IsLeaf = false;                             // loaded with the leaf flag
};

struct RTreeNode {
    RNodeData NodeData;
    std::uint32_t Index = 0;
    RTreeNode* Next = nullptr;
    RTreeNode* FirstChild = nullptr;
    RTreeNode* Parent = nullptr;
    RTreeNode* LastChild = nullptr; // kept on a first child: the end of its sibling chain
};
using PTreeNode = RTreeNode*;

enum class TUTFStatus { Empty, Loaded, NotUTF, Damaged };

class TUTFFile {
public:
    TUTFFile();

    /// Reads the file. Throws TFileError when it cannot be opened; returns false, with Status() and
    /// LastError() telling why, when it is not a UTF file or is damaged.
    bool LoadFromFile(const std::filesystem::path& fileName);
    /// The same for bytes already in memory; sourceName appears in messages.
    bool LoadFromBytes(std::vector<std::uint8_t> bytes, const std::string& sourceName);

    TUTFStatus Status() const { return status_; }
    const std::string& LastError() const { return error_; }
    bool Loaded() const { return status_ == TUTFStatus::Loaded; }

    /// The synthetic root "StartNode"; the file's top-level entries are its children.
    PTreeNode Root() { return &pool_.front(); }
    /// First node of the chain starting at first whose name equals name ignoring ASCII case.
    static PTreeNode FindChild(PTreeNode first, std::string_view name);
    /// A loaded leaf's bytes (Size of them).
    std::span<const std::uint8_t> LeafBytes(const RTreeNode* node) const;
    /// A loaded leaf's bytes counted by AllocatedSize, cut at the end of the file.
    std::span<const std::uint8_t> LeafAllocatedBytes(const RTreeNode* node) const;

    PTreeNode AddChild(PTreeNode parent, std::string name);
    void SetData(PTreeNode node, std::vector<std::uint8_t> data);
    /// The whole container as bytes; throws std::range_error when sizes pass 32 bits.
    std::vector<std::uint8_t> SaveToBytes();
    /// Writes the container; a failure leaves an existing file intact.
    void SaveToFile(const std::filesystem::path& fileName);
    void Clear();

    std::size_t NodeCount() const { return pool_.size(); }

private:
    bool Fail(TUTFStatus status, const std::string& message);
    void ReadEntries(std::uint32_t offset, PTreeNode parent, int depth);
    PTreeNode NewNode(PTreeNode parent, TUTFName name);
    TUTFName ReadName(std::uint32_t nameOffset, std::uint64_t entryAt) const;

    std::vector<std::uint8_t> bytes_;
    std::string source_;
    std::uint32_t treeOffset_ = 0, namesOffset_ = 0, dataOffset_ = 0;
    TUTFStatus status_ = TUTFStatus::Empty;
    std::string error_;
    std::deque<RTreeNode> pool_;         // addresses stay valid as it grows
    std::deque<std::string> ownedNames_; // the names of nodes built for writing
    std::size_t namesEnd_ = 0;           // where a name must have ended
    std::vector<bool> visited_;
};

} // namespace sparkloom
