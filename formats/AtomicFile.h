#pragma once
// Writing a whole file so that a failure leaves the old file as it was: the bytes go to a
// temporary file in the same folder, which then replaces the target.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace sparkloom {

/// A file that could not be opened, created or written; the message names the file.
class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file);

} // namespace sparkloom
