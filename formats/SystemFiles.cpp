/*
 * Wraps the file and process calls that differ between Windows and POSIX, with one of two parallel
 * sets of functions chosen by _WIN32. Names travel between UTF-8 and the system's own encoding,
 * and PathToUtf8 at the end builds on whichever Utf8FromNative was compiled. The remaining
 * functions cover the steps of a careful save: create a new file, carry over ownership or
 * attributes, flush it, then move it over the old one. Failures are reported in several ways: null
 * or false with errno, an exception from ReadLink, and a message text from MoveOver.
 */
#include "SystemFiles.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <system_error>
#if defined(_WIN32)
#include <windows.h> // first: the other system headers need it

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <thread>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sparkloom {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

// Converts in two calls: the first has no output buffer and returns the length needed, the second
// fills the string. Empty text returns early because the system call rejects a length of 0.
std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

/// A symbolic link's reparse data as the system hands it out: the names are UTF-16 in PathBuffer.
struct TSymbolicLinkData {
    // ReadLink casts the system's raw buffer to this type, so the order and width of the fields
    // must stay as the system lays them out.
    ULONG ReparseTag;
    USHORT ReparseDataLength;
    USHORT Reserved;
    USHORT SubstituteNameOffset;
    USHORT SubstituteNameLength;
    USHORT PrintNameOffset;
    USHORT PrintNameLength;
    ULONG Flags;
    // The first unit of a longer run: both names lie from here on, so its offset is also the size
    // of the fixed part.
    WCHAR PathBuffer[1];
};
constexpr ULONG kRelativeLink = 1;

// Reads the thread's last error, so it must run before another system call replaces that value.
[[noreturn]] void ThrowLastError(const char* what, const fs::path& p) {
    throw fs::filesystem_error(what, p,
                               std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

} // namespace

std::string Utf8FromNative(const fs::path::string_type& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Without WC_ERR_INVALID_CHARS a lone surrogate becomes U+FFFD instead of failing.
    std::string utf8(static_cast<std::size_t>(
                         ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
                     '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                          nullptr);
    return utf8;
}

fs::path PathFromUtf8(std::string_view text) {
    return fs::path(WideFromUtf8(text));
}

std::FILE* OpenCFile(const fs::path& file, const char* mode) {
    return ::_wfopen(file.c_str(), WideFromUtf8(mode).c_str());
}

std::FILE* CreateNewFile(const fs::path& file, bool /*ownerOnly*/) {
    // _O_EXCL makes the existence test and the creation one step. _O_BINARY keeps line ends from
    // being translated.
    const int fd = ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = ::_fdopen(fd, "wb");
    // Once _fdopen succeeds, closing the stream closes the descriptor too; when it fails, the
    // descriptor must be closed here.
    if (f == nullptr) ::_close(fd);
    return f;
}

bool FlushToDisk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
    // FlushFileBuffers sees just what has reached the system, so fflush comes first. It reports
    // failure through GetLastError, hence the errno set below for callers that read it.
    if (::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f))))) return true;
    errno = EIO;
    return false;
}

void KeepOwnerAndAttributes(std::FILE* copy, const fs::path& original) {
    // The owner and the access rights come from the folder, as for any file the saver creates.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD attributes = ::GetFileAttributesW(original.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kKept) == 0) return;
    FILE_BASIC_INFO info{}; // times of 0 stay as they are
    // Other attributes are masked out: hidden plus archive, 0x22, becomes 0x02.
    info.FileAttributes = attributes & kKept;
    ::SetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(copy))), FileBasicInfo,
                                 &info, sizeof info);
}

std::optional<fs::path> ReadLink(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return std::nullopt;
    // The reparse flag opens the link itself instead of its target, and the backup flag is needed
    // to open a directory. Access 0 is enough for the query.
    const HANDLE h =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError("cannot open the link", path);
    alignas(ULONG) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    const BOOL read =
        ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr);
    // Saved because CloseHandle may change the last error; it is put back before ThrowLastError
    // reads it.
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (!read) {
        ::SetLastError(error);
        ThrowLastError("cannot read the link", path);
    }
    const auto* link = reinterpret_cast<const TSymbolicLinkData*>(buffer);
    // Other reparse points (cloud placeholders, deduplicated files) are the file itself.
    if (got < offsetof(TSymbolicLinkData, PathBuffer) || link->ReparseTag != IO_REPARSE_TAG_SYMLINK)
        return std::nullopt;
    // Offsets and lengths are in bytes, while PathBuffer counts UTF-16 units: a length of 24 gives
    // 12 units.
    const auto name = [&](USHORT offset, USHORT length) {
        return std::wstring(link->PathBuffer + offset / sizeof(WCHAR), length / sizeof(WCHAR));
    };
    std::wstring target = name(link->PrintNameOffset, link->PrintNameLength);
    if (target.empty()) {
        target = name(link->SubstituteNameOffset, link->SubstituteNameLength);
        // An absolute substitute name can carry a four-character system prefix that is no part of
        // an ordinary path, so it is cut off.
        if ((link->Flags & kRelativeLink) == 0 && target.starts_with(L"\\??\\")) target.erase(0, 4);
    }
    return fs::path(target);
}

std::string MoveOver(const fs::path& from, const fs::path& to) {
    // Another program reading the old file (a viewer, a virus scanner, the indexer) keeps it from being
    // replaced while it has it open without sharing its deletion; most let go soon.
    constexpr int kTries = 20;
    // 20 tries have 19 pauses between them, so the waiting adds up to at most about 950 ms.
    constexpr auto kPause = std::chrono::milliseconds(50);
    DWORD error = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kPause);
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        error = ::GetLastError();
        // Just these three errors can pass when another program lets go; another error ends the
        // loop at once.
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
            break;
    }
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return "it is open in another program, or this user may not change it";
    return std::system_category().message(static_cast<int>(error));
}

std::uint64_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

bool ProcessMayRun(std::uint64_t pid) {
    // The id is narrowed to 32 bits below; without this test 0x100000001 would ask about process
    // 1.
    if (pid > 0xffffffffu) return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // No such process is told apart from one this user may not ask about, which runs.
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // STILL_ACTIVE is an ordinary exit code value, so a process that ended with it counts as
    // running, as does one whose code cannot be read.
    const bool running = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

#else // POSIX

std::string Utf8FromNative(const fs::path::string_type& text) {
    return text;
}

fs::path PathFromUtf8(std::string_view text) {
    return fs::path(std::string(text));
}

std::FILE* OpenCFile(const fs::path& file, const char* mode) {
    return std::fopen(file.c_str(), mode);
}

std::FILE* CreateNewFile(const fs::path& file, bool ownerOnly) {
    // The umask still applies: 0666 under a umask of 022 gives 0644.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
    return f;
}

bool FlushToDisk(std::FILE* f) {
    return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
}

void KeepOwnerAndAttributes(std::FILE* copy, const fs::path& original) {
    const int savedErrno = errno; // a refusal here is no error of the save's
    struct stat old {};
    const int fd = ::fileno(copy);
    // Owner and group, else the group alone; when neither is allowed the copy stays the saver's.
    if (::stat(original.c_str(), &old) == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // An owner of -1 tells fchown to leave the owner as it is.
        [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    errno = savedErrno;
}

std::optional<fs::path> ReadLink(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link without following it. An error, such as a missing path,
    // also ends as "no link".
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
    // This overload throws filesystem_error when the link cannot be read.
    return fs::read_symlink(path);
}

std::string MoveOver(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // POSIX rename replaces an existing target in one step; the error_code overload turns a
    // failure into the returned text.
    fs::rename(from, to, ec);
    return ec ? ec.message() : std::string();
}

std::uint64_t CurrentProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

bool ProcessMayRun(std::uint64_t pid) {
    const auto id = static_cast<pid_t>(pid);
    // kill gives 0 and negative ids a meaning as process groups, so they are refused, as is an id
    // changed by the narrowing to pid_t.
    if (id <= 0 || static_cast<std::uint64_t>(id) != pid) return false;
    // Signal 0 tests for the process without sending anything. EPERM means it exists but belongs
    // to someone this user may not signal.
    return ::kill(id, 0) == 0 || errno == EPERM;
}

#endif

std::string PathToUtf8(const fs::path& path) {
    // Asking for the native character type keeps Windows names in UTF-16 until Utf8FromNative
    // converts them, away from the ANSI code page.
    return Utf8FromNative(path.generic_string<fs::path::value_type>());
}

} // namespace sparkloom
