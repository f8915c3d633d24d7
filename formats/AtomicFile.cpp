#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#define SPARKLOOM_POSIX_FILES 1
#elif defined(_WIN32)
#include <process.h>
#endif

namespace sparkloom {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkDepth = 40;
constexpr std::string_view kTemporaryMark = ".sparkloom-save.";
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string Describe(const fs::path& p) {
    return "\"" + p.string() + "\"";
}

std::uint64_t ProcessId() {
#if defined(SPARKLOOM_POSIX_FILES)
    return static_cast<std::uint64_t>(::getpid());
#elif defined(_WIN32)
    return static_cast<std::uint64_t>(::_getpid());
#else
    return 0;
#endif
}

/// Whether a process of that id may still be running; true where that cannot be told.
bool ProcessMayRun(std::uint64_t pid) {
#if defined(SPARKLOOM_POSIX_FILES)
    const auto id = static_cast<pid_t>(pid);
    if (id <= 0 || static_cast<std::uint64_t>(id) != pid) return false;
    return ::kill(id, 0) == 0 || errno == EPERM;
#else
    (void)pid;
    return true;
#endif
}

/// The file a save of target replaces: target itself, or the file its chain of links names.
fs::path FollowLinks(const fs::path& target) {
    fs::path p = target;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) throw TFileError("Cannot follow the link " + Describe(p) + ": " + ec.message());
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    throw TFileError("Cannot save " + Describe(target) + ": too many levels of symbolic links");
}

bool AllDigits(std::string_view s, bool hex) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
    return true;
}

/// The process id in the name of a temporary file that a save of the file named fileName wrote,
/// or nothing when the name is not one of ours.
std::optional<std::uint64_t> TemporaryOwner(const std::string& name, const std::string& fileName) {
    const std::string prefix = "." + fileName + std::string(kTemporaryMark);
    if (!name.starts_with(prefix) || !name.ends_with(kTemporaryEnd)) return std::nullopt;
    const std::string_view rest =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - kTemporaryEnd.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !AllDigits(rest.substr(0, dot), false) || dot > 19 ||
        !AllDigits(rest.substr(dot + 1), true))
        return std::nullopt;
    return std::stoull(std::string(rest.substr(0, dot)));
}

/// Removes what saves of the file that died left behind: temporary files of our naming for this
/// file whose process is gone, or that are older than any save takes. Anything else in the folder,
/// and anything that cannot be removed, is left alone; the save goes on either way.
void RemoveLeftovers(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string fileName = file.filename().string();
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto owner = TemporaryOwner(it->path().filename().string(), fileName);
        std::error_code entryError;
        if (!owner || !it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        const auto written = fs::last_write_time(it->path(), entryError);
        if (entryError) continue;
        if (ProcessMayRun(*owner) && now - written < kStaleSaveAge) continue; // a save in progress
        fs::remove(it->path(), entryError);
    }
}

/// Creates the temporary file, failing when it exists. An existing target's copy starts readable by
/// its owner alone and gets the target's permissions once written, so its bytes are never more
/// exposed than the target's.
std::FILE* CreateTemporary(const fs::path& temp, bool ownerOnly) {
#if defined(SPARKLOOM_POSIX_FILES)
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
    return f;
#else
    (void)ownerOnly;
    return std::fopen(temp.string().c_str(), "wb");
#endif
}

/// Gives the new copy the old file's owner and group as far as the saver may: an administrator saving
/// someone else's file leaves it theirs, a member of the file's group keeps the group. Anyone else
/// saves a file of their own, as with any editor; that never fails the save.
void KeepOwner(std::FILE* copy, const fs::path& file) {
#if defined(SPARKLOOM_POSIX_FILES)
    const int savedErrno = errno; // a refusal here is no error of the save's
    struct stat old {};
    const int fd = fileno(copy);
    // Owner and group, else the group alone; when neither is allowed the copy stays the saver's.
    if (::stat(file.c_str(), &old) == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    errno = savedErrno;
#else
    // No owner is given away here: the copy is the saver's, as any file the saver creates.
    (void)copy;
    (void)file;
#endif
}

} // namespace

fs::path SaveTemporaryPath(const fs::path& target, std::uint64_t pid, std::uint32_t tag) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(tag));
    return target.parent_path() / ("." + target.filename().string() + std::string(kTemporaryMark) +
                                   std::to_string(pid) + "." + hex + std::string(kTemporaryEnd));
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& file) {
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    if (f == nullptr) throw TFileError("Cannot open " + Describe(file) + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw TFileError("Cannot read " + Describe(file));
    return bytes;
}

void WriteFileAtomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                         const TAtomicWriteOptions& options) {
    const fs::path file = options.FollowLinks ? FollowLinks(target) : target;
    std::error_code ec;
    // Unfollowed, a link counts as no file: the rename below replaces the link itself.
    const fs::file_status status = options.FollowLinks ? fs::status(file, ec) : fs::symlink_status(file, ec);
    const bool exists = fs::exists(status) && !fs::is_symlink(status);
    if (exists && !fs::is_regular_file(status))
        throw TFileError("Cannot save " + Describe(target) + ": it is not a plain file");
    // Checked on the bits, not by trying: an administrator could write it anyway, and would then
    // silently overwrite a file someone marked read-only.
    if (exists && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw TFileError("Cannot save " + Describe(target) + ": the file is read-only");

    RemoveLeftovers(file);
    std::random_device random;
    const fs::path temp = SaveTemporaryPath(file, ProcessId(), random());
    std::FILE* f = CreateTemporary(temp, exists || options.OwnerOnly);
    if (f == nullptr) throw TFileError("Cannot create " + Describe(target) + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    // Before the permissions are copied: a change of owner clears set-user and set-group bits.
    if (ok && exists) KeepOwner(f, file);
#if defined(SPARKLOOM_POSIX_FILES)
    ok = ok && ::fsync(fileno(f)) == 0;
#endif
    const int err = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        fs::remove(temp, ec);
        throw TFileError("Cannot write " + Describe(target) + ": " + std::strerror(err));
    }
    if (exists && !options.OwnerOnly) {
        fs::permissions(temp, status.permissions(), fs::perm_options::replace, ec);
        if (ec) {
            fs::remove(temp, ec);
            throw TFileError("Cannot give the new " + Describe(target) +
                             " the old one's permissions: " + ec.message());
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(temp, ec);
        throw TFileError("Cannot replace " + Describe(target) + ": " + why);
    }
}

} // namespace sparkloom
