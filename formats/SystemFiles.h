#pragma once
// Everything about files that differs between POSIX systems and Windows, in one place: how a file
// name written as UTF-8 text becomes a path and back, how a file is opened, made durable and put in
// place of another, and whether the process that wrote a file still runs. The rest of the code names
// files by std::filesystem::path and shows them with PathToUtf8.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sparkloom {

/// A file name given as UTF-8 text (a command-line argument, a name in a message) as the system takes
/// it; on Windows a narrow string would be read in the ANSI code page instead.
std::filesystem::path PathFromUtf8(std::string_view text);
/// A path as UTF-8 text with '/' between its parts, as every message and listing shows it on every
/// system.
std::string PathToUtf8(const std::filesystem::path& path);
/// Text in the system's own encoding of file names (UTF-16 on Windows, bytes taken for UTF-8
/// elsewhere) as UTF-8; on Windows what is no character (a lone surrogate) becomes U+FFFD.
std::string Utf8FromNative(const std::filesystem::path::string_type& text);

/// Opens a file for C stdio with a mode such as "rb", whatever characters its name holds; null with
/// errno set when it cannot be opened.
std::FILE* OpenCFile(const std::filesystem::path& file, const char* mode);

/// Creates a file for writing, failing when it exists; null with errno set on failure. ownerOnly asks
/// for a file only its owner may read and write (POSIX permissions; on Windows the folder decides).
/// The file is not handed down to programs this process starts.
std::FILE* CreateNewFile(const std::filesystem::path& file, bool ownerOnly);

/// Writes what the C library buffers and then what the system buffers of f to the disk.
bool FlushToDisk(std::FILE* f);

/// Gives a new copy of original, open for writing as copy, what the system keeps of a file besides its
/// bytes and permissions, as far as this process may: the owner and group on POSIX systems (changing
/// the owner clears set-user and set-group bits, so this comes before the permissions are copied), the
/// hidden and system attributes on Windows. A refusal is no failure: the copy is then the
/// saver's, as any file the saver creates.
void KeepOwnerAndAttributes(std::FILE* copy, const std::filesystem::path& original);

/// What the symbolic link at path names, as written in the link; nothing when path is no symbolic link
/// (or does not exist). Throws std::filesystem::filesystem_error when a link cannot be read.
std::optional<std::filesystem::path> ReadLink(const std::filesystem::path& path);

/// Puts from in place of to in one step, from vanishing. On Windows a file that another program holds
/// open cannot be replaced; that is tried again for about a second. Returns why it failed, or "" when
/// it did not; from and to are then as they were.
std::string MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

std::uint64_t CurrentProcessId();
/// Whether a process of that id may still be running; true where that cannot be told.
bool ProcessMayRun(std::uint64_t pid);

} // namespace sparkloom
