/*
 * Decodes, checks and repairs UTF-8 by hand, and hands normalisation, case mapping and character
 * properties to ICU. decodeAt is the single decoding step behind validation, sanitising and
 * code-point conversion, so all three agree on what counts as ill-formed. ICU works on UTF-16
 * UnicodeString, so text is converted in before each ICU call and back to UTF-8 after it.
 */
#include "llm/TokenizerText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace llm::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i`; on an ill-formed sequence gives U+FFFD and
// stops before the first byte that broke it, so that byte is read again.
char32_t decodeAt(std::string_view s, size_t& i, bool& ok) {
    const auto b = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b < 0x80) {
        ++i;
        return b;
    }
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Leads 0xC0 and 0xC1 could only encode ASCII in overlong form. They fall to the else branch
    // together with 0x80–0xC1 continuation bytes and 0xF5–0xFF.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        // The narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4). For example, with E0 80, the byte 0x80 is below lo 0xA0, so
        // U+FFFD is returned with i on 0x80, and that byte then yields a second U+FFFD.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
        need = 2;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
        need = 3;
        cp = b & 0x07;
    } else {
        ++i;
        ok = false;
        return kReplacement;
    }
    size_t j = i + 1;
    for (int k = 0; k < need; ++k) {
        // A sequence cut off by the end of the input leaves i at the input's size, which ends the
        // callers' loops.
        if (j >= s.size()) {
            i = j;
            ok = false;
            return kReplacement;
        }
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < lo || c > hi) {
            i = j;
            ok = false;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
        ++j;
        // Only the first continuation byte has the narrowed bounds.
        lo = 0x80;
        hi = 0xBF;
    }
    i = j;
    return cp;
}

std::string fromUnicodeString(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString toUnicodeString(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // The extra room covers a few replacements, since each U+FFFD takes three bytes where the bad
    // byte took one.
    out.reserve(bytes.size() + 8);
    size_t i = 0;
    while (i < bytes.size()) {
        bool ok = true;
        // decodeAt always advances i by at least one byte, so this loop ends; `ok` is not needed
        // here.
        appendUtf8(out, decodeAt(bytes, i, ok));
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        bool ok = true;
        decodeAt(bytes, i, ok);
        if (!ok) return false;
    }
    return true;
}

// For U+00E9: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string toCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        bool ok = true;
        out += decodeAt(utf8, i, ok);
    }
    return out;
}

std::string fromCodePoints(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t cp : codePoints) appendUtf8(out, cp);
    return out;
}

size_t codePointCount(std::string_view utf8) {
    size_t n = 0;
    // Counts every byte that is not a 10xxxxxx continuation byte, so "é" (C3 A9) counts as 1. The
    // result is exact only for valid UTF-8.
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string nfc(std::string_view utf8) {
    // ASCII is already in NFC, so ICU is skipped.
    if (isAscii(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot supply the normaliser, the text is only sanitised.
    if (U_FAILURE(status)) return sanitizeUtf8(utf8);
    const icu::UnicodeString source = toUnicodeString(utf8);
    // Text that is already normalised is returned without building a new string. The status is
    // reset because isNormalized may have set an error.
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return fromUnicodeString(source);
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    // If normalisation fails, the converted source is returned unchanged.
    return U_SUCCESS(status) ? fromUnicodeString(normalized) : fromUnicodeString(source);
}

std::string uppercased(std::string_view utf8) {
    icu::UnicodeString s = toUnicodeString(utf8);
    // The root locale gives language-neutral mappings, so no locale-specific rule such as the
    // Turkish dotted i applies.
    s.toUpper(icu::Locale::getRoot());
    return fromUnicodeString(s);
}

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString s = toUnicodeString(utf8);
    s.toLower(icu::Locale::getRoot());
    return fromUnicodeString(s);
}

bool isSpace(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // U+2000 through U+200A are the typographic spaces from the en quad to the hair space.
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isWordCharacter(char32_t c) {
    return c == U'_' || u_isalnum(static_cast<UChar32>(c));
}

bool isUppercaseLetter(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool isLowercaseLetter(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
bool isCased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

}  // namespace llm::text
