#pragma once

#include <string>
#include <string_view>

// UTF-8 helpers shared by the tokenizer and the template engine. Text in
// src/llm is UTF-8 in std::string; these are the few Unicode rules we need.
namespace llm::text {

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart, as
// web text decoders do (so decoded byte soup reads the same everywhere).
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

void appendUtf8(std::string& out, char32_t codePoint);
// Code points of valid UTF-8 (sanitise first when unsure).
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view codePoints);
size_t codePointCount(std::string_view utf8);

// Canonical composition; ill-formed input is sanitised on the way.
std::string nfc(std::string_view utf8);
// Full, locale-independent case mappings ("ß" upper-cases to "SS").
std::string uppercased(std::string_view utf8);
std::string lowercased(std::string_view utf8);

// White space as Python's str.isspace() sees it.
bool isSpace(char32_t codePoint);
// Letters, digits and the underscore, as Python's \w sees them.
bool isWordCharacter(char32_t codePoint);
bool isUppercaseLetter(char32_t codePoint);
bool isLowercaseLetter(char32_t codePoint);
bool isCased(char32_t codePoint);

}  // namespace llm::text
