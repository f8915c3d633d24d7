#pragma once
// The JSON interchange format of documents: every node with its properties by their game names
// (unknown ones byte for byte), every effect with its instances and links. Lossless both ways.

#include "ALELibrary.h"
#include "LoadIssue.h"

#include <stdexcept>
#include <string>

namespace sparkloom {

inline constexpr const char* kJsonFormatName = "sparkloom-ale-json";
constexpr int kJsonFormatVersion = 1;

/// A JSON text that does not describe a document; the message says where and what.
class TJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string DocumentToJson(const TEffectLibrary& document);
/// Replaces document with the one the text describes, or throws TJsonError and leaves it as it was.
/// What the .ale reader would also accept with a warning (an instance id used twice in an effect)
/// is accepted with the same warning, appended to issues.
void DocumentFromJson(const std::string& text, TEffectLibrary& document, TLoadIssues& issues);

inline constexpr const char* kValueJsonFormatName = "sparkloom-value-json";
/// The name a value's type has in its JSON text ("float animation").
std::string ValueTypeName(const TPropertyField& field);
/// One property value alone: its format, its type's name and the value as a document holds it.
std::string ValueToJsonText(const TPropertyField& field);
/// Reads a value text into the field when it holds a value of the field's type; otherwise throws
/// TJsonError (saying why) and leaves the field as it was.
void ValueFromJsonText(const std::string& text, const TPropertyField& field);

/// A document string (single bytes) as UTF-8 text, bytes 0x80 to 0xFF as the Latin-1 characters of
/// the same code, as the JSON of a document writes them.
std::string Latin1ToUtf8(const std::string& bytes);

/// Shortest text that reads back as the same single; "inf", "-inf", "nan", "-nan" where JSON has
/// no number.
std::string FormatSingle(float value);

} // namespace sparkloom
