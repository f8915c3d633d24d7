#pragma once
// Whole .ale files: a UTF container holding the effect library and the node library blocks.

#include "ALELibrary.h"
#include "LoadIssue.h"

#include <filesystem>
#include <string>

namespace sparkloom {

struct TALELoadResult {
    bool Ok = false;
    std::string Error;  // why the file could not be loaded at all
    TLoadIssues Issues; // problems found in a file that did load
};

/// Reads the file into a fresh document; only when that succeeds is it moved into document, so a
/// failed load leaves the caller's document untouched. Never throws for bad input.
TALELoadResult LoadALE(const std::filesystem::path& fileName, TEffectLibrary& document);
/// The same for file bytes in memory; sourceName appears in messages.
TALELoadResult LoadALEFromBytes(std::vector<std::uint8_t> bytes, const std::string& sourceName,
                                TEffectLibrary& document);

/// The file's bytes. Throws TWriteLimitError when a value does not fit the format.
std::vector<std::uint8_t> SaveALEToBytes(const TEffectLibrary& document);
/// Builds the whole file in memory, then replaces the target atomically; a failure (TFileError,
/// TWriteLimitError) leaves an existing file as it was.
void SaveALE(const std::filesystem::path& fileName, const TEffectLibrary& document);

} // namespace sparkloom
