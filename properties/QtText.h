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

/// A file name from a dialog or the command line as the file system takes it.
inline std::filesystem::path ToPath(const QString& fileName) {
#ifdef _WIN32
    return std::filesystem::path(fileName.toStdWString());
#else
    return std::filesystem::path(fileName.toStdString());
#endif
}

} // namespace sparkloom
