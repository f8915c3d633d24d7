#pragma once
// Writing a whole file so that a failure leaves the old file as it was: the bytes go to a
// temporary file in the same folder, which then replaces the target.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace sparkloom {

/// A file that could not be opened, created or written; the message names the file.
class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A temporary file of a save that is older than this is taken for a leftover of one that died,
/// even where it cannot be told whether the process that wrote it still runs.
inline constexpr std::chrono::minutes kStaleSaveAge{60};

/// How a file is replaced. The defaults suit a user's documents; a program's own private files
/// (recovery copies) are replaced without following links and kept readable by their owner alone.
struct TAtomicWriteOptions {
    /// A symbolic link at the target is followed and the file it names replaced; otherwise the link
    /// itself is replaced by the new file, and nothing outside the target's folder changes.
    bool FollowLinks = true;
    /// The new file is readable and writable by its owner alone, whatever the old one allowed.
    bool OwnerOnly = false;
};

/// Replaces target with bytes. The target keeps its permissions, and its owner and group where the
/// saver may give them (an administrator; the group for a member of it), or on Windows its hidden
/// and system attributes; a target without write permission for its owner (on Windows: a
/// read-only file) is refused with a TFileError (even for a user who could write it anyway); a
/// symbolic link stays a link and the file it names is replaced. On Windows a target that another
/// program holds open is tried again for about a second; a save that fails leaves the target as it
/// was and no temporary file. Leftover temporary files of earlier saves of the same target that died
/// are removed first.
void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         const TAtomicWriteOptions& options = {});
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file);

/// What a symbolic link names, as written in it; nothing for a path that is no link.
using TLinkReader = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;
/// The file a save of target replaces: target itself, or the file its chain of links names, whether
/// that exists or not (a relative link is read from the link's folder). A chain of more than 40 links
/// (a loop) or a link that cannot be read is a TFileError. readLink is the system's by default.
std::filesystem::path ResolveLinks(const std::filesystem::path& target, const TLinkReader& readLink = {});

/// The name of the temporary file a save of target by the process pid writes first:
/// ".<target's name>.sparkloom-save.<pid>.<tag>.tmp", beside the target.
std::filesystem::path SaveTemporaryPath(const std::filesystem::path& target, std::uint64_t pid,
                                        std::uint32_t tag);

} // namespace sparkloom
