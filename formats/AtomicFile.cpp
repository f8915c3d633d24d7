#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace sparkloom {

namespace {
std::string Describe(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }
} // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file) {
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

void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    std::random_device rd;
    const std::filesystem::path temp =
        target.parent_path() / (target.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
    std::FILE* f = std::fopen(temp.string().c_str(), "wb");
    if (f == nullptr) throw TFileError("Cannot create " + Describe(target) + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
#if defined(__unix__) || defined(__APPLE__)
    ok = ok && ::fsync(fileno(f)) == 0;
#endif
    const int err = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::filesystem::remove(temp);
        throw TFileError("Cannot write " + Describe(target) + ": " + std::strerror(err));
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp);
        throw TFileError("Cannot replace " + Describe(target) + ": " + ec.message());
    }
}

} // namespace sparkloom
