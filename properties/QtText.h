#pragma once
// Names in the document are the game's single-byte strings; the windows show and take them as Latin-1.

#include <QString>
#include <filesystem>
#include <string>

namespace sparkloom {

inline QString ToQString(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) {
    return text.toLatin1().toStdString();
}

/// A file name from a dialog or the command line as the file system takes it (any characters, on
/// every system).
inline std::filesystem::path ToPath(const QString& fileName) {
    return std::filesystem::path(fileName.toStdU16String());
}

/// A path as the windows show it.
inline QString FromPath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

} // namespace sparkloom
