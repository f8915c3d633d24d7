#include "AtomicFile.h"

#include "SystemFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace sparkloom {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkDepth = 40;
constexpr std::string_view kTemporaryMark = ".sparkloom-save.";
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string Describe(const fs::path& p) {
    return "\"" + PathToUtf8(p) + "\"";
}

bool IsLink(const fs::path& p) {
    try {
        return ReadLink(p).has_value();
    } catch (const fs::filesystem_error&) {
        return true; // a link all the same, only one that cannot be read
    }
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
    const std::string fileName = PathToUtf8(file.filename());
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto owner = TemporaryOwner(PathToUtf8(it->path().filename()), fileName);
        std::error_code entryError;
        if (!owner || !it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        const auto written = fs::last_write_time(it->path(), entryError);
        if (entryError) continue;
        if (ProcessMayRun(*owner) && now - written < kStaleSaveAge) continue; // a save in progress
        fs::remove(it->path(), entryError);
    }
}

} // namespace

fs::path SaveTemporaryPath(const fs::path& target, std::uint64_t pid, std::uint32_t tag) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(tag));
    fs::path name = ".";
    name += target.filename();
    name += std::string(kTemporaryMark) + std::to_string(pid) + "." + hex + std::string(kTemporaryEnd);
    return target.parent_path() / name;
}

fs::path ResolveLinks(const fs::path& target, const TLinkReader& readLink) {
    fs::path p = target;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        std::optional<fs::path> next;
        try {
            next = readLink ? readLink(p) : ReadLink(p);
        } catch (const fs::filesystem_error& e) {
            throw TFileError("Cannot follow the link " + Describe(p) + ": " + e.code().message());
        }
        if (!next) return p;
        p = next->is_absolute() ? *next : p.parent_path() / *next;
    }
    throw TFileError("Cannot save " + Describe(target) + ": too many levels of symbolic links");
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& file) {
    std::FILE* f = OpenCFile(file, "rb");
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
    const fs::path file = options.FollowLinks ? ResolveLinks(target) : target;
    std::error_code ec;
    // Unfollowed, a link counts as no file: the move below replaces the link itself.
    const fs::file_status status = !options.FollowLinks && IsLink(file)
                                       ? fs::file_status(fs::file_type::not_found)
                                       : fs::status(file, ec);
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status))
        throw TFileError("Cannot save " + Describe(target) + ": it is not a plain file");
    // Checked on the bits, not by trying: an administrator could write it anyway, and would then
    // silently overwrite a file someone marked read-only.
    if (exists && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw TFileError("Cannot save " + Describe(target) + ": the file is read-only");

    RemoveLeftovers(file);
    std::random_device random;
    const fs::path temp = SaveTemporaryPath(file, CurrentProcessId(), random());
    std::FILE* f = CreateNewFile(temp, exists || options.OwnerOnly);
    if (f == nullptr) throw TFileError("Cannot create " + Describe(target) + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
    if (ok && exists) KeepOwnerAndAttributes(f, file);
    ok = ok && FlushToDisk(f);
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
    const std::string why = MoveOver(temp, file);
    if (!why.empty()) {
        fs::remove(temp, ec);
        throw TFileError("Cannot replace " + Describe(target) + ": " + why + "; it was left as it was");
    }
}

} // namespace sparkloom
