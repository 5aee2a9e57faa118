/*
 * Gives the dynamic template Value its Python-like behavior: truthiness, str and repr text in
 * Python's format, JSON output, equality and ordering, and conversion from nlohmann JSON. It also
 * holds the insertion-ordered Dict and argument lookup for CallArguments. repr, equals and compare
 * recurse through lists and dicts under a shared thread-local DepthGuard, while writeJson keeps
 * its own depth count, so values that contain themselves end in an error. Dict keeps entries in
 * insertion order, with a key-to-position index beside them.
 */
#include "llm/JinjaValue.h"

#include "llm/TokenizerText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

namespace llm::jinja {

namespace {

// Python's repr() of a float: the shortest digits that read back exactly,
// fixed notation for exponents -4..15, scientific (two-digit exponent) else.
std::string formatFloat(double d, bool forJson) {
    // The JSON spellings NaN and Infinity follow Python's json.dumps, which writes them even
    // though strict JSON has no such literals.
    if (std::isnan(d)) return forJson ? "NaN" : "nan";
    if (std::isinf(d)) return d > 0 ? (forJson ? "Infinity" : "inf") : (forJson ? "-Infinity" : "-inf");
    char buffer[64];
    // Scientific to_chars without a precision gives the shortest digits that read back exactly.
    // Example: 1234.5 becomes "1.2345e+03", which splits into digits "12345" and exponent 3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const size_t ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits += c;
    std::string out = negative ? "-" : "";
    // Examples: 1234.5 (digits "12345", exponent 3) gives "1234.5". 100.0 (digits "1", exponent 2)
    // is padded to "100.0". 0.001 (exponent -3) gives "0." followed by two zeros and "1".
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            out += digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                   digits.substr(static_cast<size_t>(exponent + 1));
        }
        return out;
    }
    // Examples: 1e16 gives "1e+16", and 1.5e-7 gives "1.5e-07", with the exponent padded to two
    // digits.
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

// Classifies by ICU general category. The plain space is the only separator treated as printable,
// and controls, format characters, surrogates, private-use and unassigned code points are not.
bool isPrintable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR:
        return false;
    default:
        return true;
    }
}

// Lowercase hex, zero-padded to exactly width digits. Bits beyond the width are dropped. Example:
// hex(0x1F, 4) gives "001f".
std::string hex(uint32_t value, int width) {
    static const char* digits = "0123456789abcdef";
    std::string out(static_cast<size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = digits[value & 15];
    return out;
}

// Single quotes are used unless the string contains a single quote and no double quote. Example:
// it's gives "it's", while a string with both kinds of quote keeps single quotes and escapes the
// inner single quote.
std::string pythonStringRepr(const std::string& s) {
    const bool hasSingle = s.find('\'') != std::string::npos, hasDouble = s.find('"') != std::string::npos;
    const char quote = hasSingle && !hasDouble ? '"' : '\'';
    std::string out(1, quote);
    // The text is decoded into code points, so escaping applies to whole characters rather than to
    // UTF-8 bytes.
    for (const char32_t c : text::toCodePoints(s)) {
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x" + hex(c, 2);
        } else if (c >= 0x80 && !isPrintable(c)) {
            if (c <= 0xFF) out += "\\x" + hex(c, 2);
            else if (c <= 0xFFFF) out += "\\u" + hex(c, 4);
            else out += "\\U" + hex(c, 8);
        } else {
            text::appendUtf8(out, c);
        }
    }
    out += quote;
    return out;
}

void jsonString(std::string& out, const std::string& s) {
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) out += "\\u" + hex(c, 4);
            else out += ch;
        }
    }
    out += '"';
}

// A negative indent writes everything on one line. Otherwise each item goes on its own line,
// indented by indent * (depth + 1) spaces, and the closing bracket sits at indent * depth.
// Example: indent 2 with itemSep "," turns [1, 2] into "[\n  1,\n  2\n]". Empty lists and dicts
// stay as [] and {}.
void writeJson(std::string& out, const Value& v, int indent, int depth, const std::string& itemSep,
               const std::string& keySep, bool sortKeys) {
    if (depth > 200) throw Error(0, "tojson: the value is nested too deeply");
    auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<size_t>(indent * level), ' ');
    };
    if (v.isNone()) {
        out += "null";
    } else if (v.isBool()) {
        // Bools are checked before ints, so True is written as true, not 1.
        out += v.boolean() ? "true" : "false";
    } else if (v.isInt()) {
        out += std::to_string(v.integer());
    } else if (v.isFloat()) {
        out += formatFloat(v.number(), true);
    } else if (v.isString()) {
        jsonString(out, v.string());
    } else if (v.isList()) {
        const auto& items = v.listRef().items;
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += itemSep;
            if (indent >= 0) newline(depth + 1);
            writeJson(out, items[i], indent, depth + 1, itemSep, keySep, sortKeys);
        }
        if (indent >= 0) newline(depth);
        out += ']';
    } else if (v.isDict() && !v.dictRef().isNamespace) {
        // Sorting works on a copy of the entries, so sort_keys never reorders the dict itself. The
        // stable sort compares keys byte by byte.
        auto entries = v.dictRef().entries;
        if (entries.empty()) {
            out += "{}";
            return;
        }
        if (sortKeys)
            std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i) out += itemSep;
            if (indent >= 0) newline(depth + 1);
            jsonString(out, entries[i].first);
            out += keySep;
            writeJson(out, entries[i].second, indent, depth + 1, itemSep, keySep, sortKeys);
        }
        if (indent >= 0) newline(depth);
        out += '}';
    } else {
        throw Error(0, "Object of type " + v.typeName() + " is not JSON serializable");
    }
}

// Values can hold themselves through namespace attributes; printing or
// comparing such a value must end with an error, not a stack overflow.
class DepthGuard {
public:
    // The counter is per thread and shared by repr, equals and compare, so mixed recursion counts
    // together. The guard that would reach depth 201 undoes its own increment before throwing,
    // because a destructor does not run when the constructor throws.
    DepthGuard() {
        if (++depth() > 200) {
            --depth();
            throw Error(0, "the value is nested too deeply (or contains itself)");
        }
    }
    ~DepthGuard() { --depth(); }

private:
    static int& depth() {
        thread_local int d = 0;
        return d;
    }
};

}  // namespace

Value Value::list(std::vector<Value> items, bool tuple) {
    auto l = std::make_shared<List>();
    l->items = std::move(items);
    l->tuple = tuple;
    return Value(std::move(l));
}

Value Value::dict() {
    return Value(std::make_shared<Dict>());
}

// Unsigned numbers above INT64_MAX become doubles, which can lose precision. Kinds without a case,
// such as binary data, become None.
Value Value::fromJson(const nlohmann::ordered_json& j) {
    switch (j.type()) {
    case nlohmann::ordered_json::value_t::null: return Value(None{});
    case nlohmann::ordered_json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return Value(j.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
        const auto u = j.get<uint64_t>();
        return u > static_cast<uint64_t>(INT64_MAX) ? Value(static_cast<double>(u)) : Value(static_cast<int64_t>(u));
    }
    case nlohmann::ordered_json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::ordered_json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
        std::vector<Value> items;
        items.reserve(j.size());
        for (const auto& item : j) items.push_back(fromJson(item));
        return list(std::move(items));
    }
    case nlohmann::ordered_json::value_t::object: {
        Value d = dict();
        for (const auto& [key, item] : j.items()) d.dictRef().set(key, fromJson(item));
        return d;
    }
    default: return Value(None{});
    }
}

// A bool reads as 0 or 1. For any value that is neither bool nor int, std::get throws
// std::bad_variant_access.
int64_t Value::integer() const {
    if (isBool()) return boolean() ? 1 : 0;
    return std::get<int64_t>(m_v);
}

double Value::number() const {
    if (isFloat()) return std::get<double>(m_v);
    return static_cast<double>(integer());
}

// Undefined, None, zero, empty strings, empty lists and empty dicts are false. A namespace is true
// even when empty, and functions are always true.
bool Value::truthy() const {
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Undefined> || std::is_same_v<T, None>) return false;
            else if constexpr (std::is_same_v<T, bool>) return v;
            else if constexpr (std::is_same_v<T, int64_t>) return v != 0;
            else if constexpr (std::is_same_v<T, double>) return v != 0.0;
            else if constexpr (std::is_same_v<T, std::string>) return !v.empty();
            else if constexpr (std::is_same_v<T, std::shared_ptr<List>>) return !v->items.empty();
            else if constexpr (std::is_same_v<T, std::shared_ptr<Dict>>) return v->isNamespace || !v->entries.empty();
            else return true;
        },
        m_v);
}

// Undefined renders as nothing and strings render raw. Everything else uses repr, so the list [1,
// 'a'] prints as "[1, 'a']".
std::string Value::str() const {
    if (isUndefined()) return {};
    if (isString()) return string();
    return repr();
}

std::string Value::repr() const {
    const DepthGuard guard;
    if (isUndefined()) return "Undefined";
    if (isNone()) return "None";
    if (isBool()) return boolean() ? "True" : "False";
    if (isInt()) return std::to_string(integer());
    if (isFloat()) return formatFloat(number(), false);
    if (isString()) return pythonStringRepr(string());
    if (isList()) {
        const List& l = listRef();
        std::string out = l.tuple ? "(" : "[";
        for (size_t i = 0; i < l.items.size(); ++i) {
            if (i) out += ", ";
            out += l.items[i].repr();
        }
        // A one-element tuple gets Python's trailing comma: (1,).
        if (l.tuple && l.items.size() == 1) out += ',';
        out += l.tuple ? ")" : "]";
        return out;
    }
    if (isDict()) {
        const Dict& d = dictRef();
        std::string out = d.isNamespace ? "<Namespace {" : "{";
        for (size_t i = 0; i < d.entries.size(); ++i) {
            if (i) out += ", ";
            out += pythonStringRepr(d.entries[i].first) + ": " + d.entries[i].second.repr();
        }
        out += d.isNamespace ? "}>" : "}";
        return out;
    }
    return "<function " + functionRef().name + ">";
}

std::string Value::typeName() const {
    if (isUndefined()) return "Undefined";
    if (isNone()) return "NoneType";
    if (isBool()) return "bool";
    if (isInt()) return "int";
    if (isFloat()) return "float";
    if (isString()) return "str";
    if (isList()) return listRef().tuple ? "tuple" : "list";
    if (isDict()) return dictRef().isNamespace ? "Namespace" : "dict";
    return "function";
}

std::string Value::toJson(int indent, const std::string& itemSeparator, const std::string& keySeparator,
                          bool sortKeys) const {
    std::string out;
    writeJson(out, *this, indent, 0, itemSeparator, keySeparator, sortKeys);
    return out;
}

// Numbers compare across int, float and bool, so True == 1 and 1 == 1.0. Two int or bool values
// compare as int64, which avoids the rounding that converting large integers to double would
// bring.
bool Value::equals(const Value& other) const {
    const DepthGuard guard;
    if (isNumber() && other.isNumber()) {
        if ((isInt() || isBool()) && (other.isInt() || other.isBool())) return integer() == other.integer();
        return number() == other.number();
    }
    // Apart from numbers, both values must hold the same variant alternative. A list and a string
    // are never equal.
    if (m_v.index() != other.m_v.index()) return false;
    if (isUndefined() || isNone()) return true;
    if (isString()) return string() == other.string();
    if (isList()) {
        const List &a = listRef(), &b = other.listRef();
        if (a.tuple != b.tuple || a.items.size() != b.items.size()) return false;
        for (size_t i = 0; i < a.items.size(); ++i)
            if (!a.items[i].equals(b.items[i])) return false;
        return true;
    }
    if (isDict()) {
        const Dict &a = dictRef(), &b = other.dictRef();
        if (&a == &b) return true;
        // A namespace equals only itself. Ordinary dicts compare by key, whatever the order of
        // their entries.
        if (a.isNamespace || b.isNamespace || a.entries.size() != b.entries.size()) return false;
        for (const auto& [key, value] : a.entries) {
            const Value* theirs = b.find(key);
            if (!theirs || !value.equals(*theirs)) return false;
        }
        return true;
    }
    return &functionRef() == &other.functionRef();
}

// Returns -1, 0 or 1. Lists and tuples compare element by element, the first unequal pair decides,
// and otherwise the shorter one sorts first. Example: [1, 2] < [1, 3], and [1] < [1, 0]. A list
// and a tuple cannot be ordered against each other.
int Value::compare(const Value& other) const {
    const DepthGuard guard;
    if (isNumber() && other.isNumber()) {
        if ((isInt() || isBool()) && (other.isInt() || other.isBool()))
            return integer() < other.integer() ? -1 : integer() > other.integer() ? 1 : 0;
        const double a = number(), b = other.number();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (isString() && other.isString()) {
        const int c = string().compare(other.string());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (isList() && other.isList() && listRef().tuple == other.listRef().tuple) {
        const auto &a = listRef().items, &b = other.listRef().items;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i].equals(b[i])) continue;
            return a[i].compare(b[i]);
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    // The message names '<' whatever operator the caller used.
    throw Error(0, "'<' not supported between instances of '" + typeName() + "' and '" + other.typeName() + "'");
}

// index maps each key to its position in entries, so a lookup does not scan the entries.
const Value* Dict::find(const std::string& key) const {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &entries[it->second].second;
}

// An existing key is replaced in place and keeps its position. A new key is appended, and its
// position is recorded in index, which keeps index and entries in step.
void Dict::set(const std::string& key, Value value) {
    const auto it = index.find(key);
    if (it != index.end()) {
        entries[it->second].second = std::move(value);
        return;
    }
    index.emplace(key, entries.size());
    entries.emplace_back(key, std::move(value));
}

// A positional argument wins over a keyword argument of the same name, and fallback is used when
// neither is present. The returned reference points into these arguments or into fallback, so both
// must outlive its use.
const Value& CallArguments::get(size_t position, const std::string& name, const Value& fallback) const {
    if (position < positional.size()) return positional[position];
    for (const auto& [key, value] : named)
        if (key == name) return value;
    return fallback;
}

// Same lookup order as get. It reports only whether a value was supplied, not what the value is.
bool CallArguments::has(size_t position, const std::string& name) const {
    if (position < positional.size()) return true;
    for (const auto& entry : named)
        if (entry.first == name) return true;
    return false;
}

}  // namespace llm::jinja
