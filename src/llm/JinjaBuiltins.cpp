#include "llm/JinjaBuiltins.h"

#include "llm/TokenizerText.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace llm::jinja {

namespace {

// These are the defaults passed to CallArguments::get. Which one is passed decides whether an
// omitted argument later reads as undefined or as None.
const Value kUndefined;
const Value kNone{None{}};


// A missing attribute yields an undefined value that carries the message instead of throwing, so
// `is defined` can test it; failUndefined raises that message if the value is used.
Value undefinedAttribute(const Value& object, const std::string& name) {
    const std::string owner = object.isNone() ? "'None'" : "'" + object.typeName() + " object'";
    return Value::undefined(owner + " has no attribute '" + name + "'");
}

const std::string& requireText(const Value& v, const char* what) {
    if (!v.isString()) throw Error(0, std::string(what) + " expects a string, not '" + v.typeName() + "'");
    return v.string();
}

// Bool values are accepted alongside ints.
int64_t requireInt(const Value& v, const char* what) {
    if (!v.isInt() && !v.isBool()) throw Error(0, std::string(what) + " expects an integer, not '" + v.typeName() + "'");
    return v.integer();
}

// Python's str.strip family: white space by default, else any of `chars`.
std::string stripText(const std::string& s, const Value& chars, bool left, bool right) {
    // Works in code points, so the strip characters match whole characters rather than UTF-8
    // bytes.
    const std::u32string cps = text::toCodePoints(s);
    std::u32string set;
    // A chars argument of None or undefined means strip white space.
    const bool useSet = !chars.isNone() && !chars.isUndefined();
    if (useSet) set = text::toCodePoints(requireText(chars, "strip"));
    auto strippable = [&](char32_t c) { return useSet ? set.find(c) != std::u32string::npos : text::isSpace(c); };
    size_t begin = 0, end = cps.size();
    if (left)
        while (begin < end && strippable(cps[begin])) ++begin;
    if (right)
        while (end > begin && strippable(cps[end - 1])) --end;
    return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

std::vector<Value> splitText(const std::string& s, const Value& separator, int64_t maxSplit) {
    std::vector<Value> parts;
    // Without a separator, runs of white space separate the parts and no empty parts come out. "
    // a b  c " with maxsplit 1 gives ["a", "b  c"]: once the limit is reached, the rest is kept
    // with only its trailing space trimmed.
    if (separator.isNone() || separator.isUndefined()) {
        const std::u32string cps = text::toCodePoints(s);
        size_t i = 0;
        while (true) {
            while (i < cps.size() && text::isSpace(cps[i])) ++i;
            if (i >= cps.size()) break;
            if (maxSplit >= 0 && static_cast<int64_t>(parts.size()) == maxSplit) {
                size_t end = cps.size();
                while (end > i && text::isSpace(cps[end - 1])) --end;
                parts.emplace_back(text::fromCodePoints(std::u32string_view(cps).substr(i, end - i)));
                break;
            }
            size_t j = i;
            while (j < cps.size() && !text::isSpace(cps[j])) ++j;
            parts.emplace_back(text::fromCodePoints(std::u32string_view(cps).substr(i, j - i)));
            i = j;
        }
        return parts;
    }
    // An explicit separator is matched on UTF-8 bytes and keeps empty pieces. "a,,b" split on ","
    // gives ["a", "", "b"]; with maxsplit 1 it gives ["a", ",b"].
    const std::string& sep = requireText(separator, "split");
    // An empty separator would match at the same position forever without advancing.
    if (sep.empty()) throw Error(0, "empty separator");
    size_t pos = 0;
    while (true) {
        if (maxSplit >= 0 && static_cast<int64_t>(parts.size()) == maxSplit) break;
        const size_t hit = s.find(sep, pos);
        if (hit == std::string::npos) break;
        parts.emplace_back(s.substr(pos, hit - pos));
        pos = hit + sep.size();
    }
    parts.emplace_back(s.substr(pos));
    return parts;
}

std::string replaceText(const std::string& s, const std::string& from, const std::string& to, int64_t count,
                        Budget& budget) {
    std::string out;
    // "ab" with to "-" and no count gives "-a-b-"; with count 2 it gives "-a-b". The budget is
    // checked after each character.
    if (from.empty()) {
        // Python inserts the replacement around every character.
        const std::u32string cps = text::toCodePoints(s);
        int64_t done = 0;
        for (size_t i = 0; i <= cps.size(); ++i) {
            if (count < 0 || done < count) {
                out += to;
                ++done;
            }
            if (i < cps.size()) text::appendUtf8(out, cps[i]);
            budget.checkText(out.size());
        }
        return out;
    }
    size_t pos = 0;
    int64_t done = 0;
    // A negative count means replace every match; a count of 0 returns the text unchanged.
    while (count < 0 || done < count) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
        ++done;
        budget.checkText(out.size());
    }
    out.append(s, pos);
    budget.checkText(out.size());
    return out;
}

// Each character is upper-cased after an uncased one (space, digit, punctuation) and lower-cased
// after a cased one, so "hello WORLD-x" becomes "Hello World-X".
std::string titleCase(const std::string& s) {
    std::string out;
    bool previousCased = false;
    for (const char32_t c : text::toCodePoints(s)) {
        std::string one;
        text::appendUtf8(one, c);
        out += previousCased ? text::lowercased(one) : text::uppercased(one);
        previousCased = text::isCased(c);
    }
    return out;
}

// Upper-cases the first code point and lower-cases the rest; an empty string comes back unchanged.
std::string capitalized(const std::string& s) {
    const std::u32string cps = text::toCodePoints(s);
    if (cps.empty()) return s;
    return text::uppercased(text::fromCodePoints(cps.substr(0, 1))) + text::lowercased(text::fromCodePoints(cps.substr(1)));
}

// Wraps a lambda as a callable Function value, so `s.split(",")` in a template first resolves the
// attribute and then calls it.
Value boundMethod(const std::string& name, std::function<Value(const CallArguments&)> call) {
    auto f = std::make_shared<Function>();
    f->name = name;
    f->call = std::move(call);
    return Value(std::move(f));
}

// With a list, any matching affix is enough. Matching is byte-wise on UTF-8.
bool startsOrEnds(const std::string& s, const Value& affix, bool start) {
    auto one = [&](const Value& v) {
        const std::string& a = requireText(v, start ? "startswith" : "endswith");
        if (a.size() > s.size()) return false;
        return start ? s.compare(0, a.size(), a) == 0 : s.compare(s.size() - a.size(), a.size(), a) == 0;
    };
    if (affix.isList()) {
        for (const Value& v : affix.listRef().items)
            if (one(v)) return true;
        return false;
    }
    return one(affix);
}

// Each method captures the string by value. replace and join capture the Budget by reference,
// which ties the returned Function to that Budget's lifetime. An unknown name returns undefined,
// so getAttribute can report the missing attribute.
Value stringMethod(const std::string& s, const std::string& name, Budget& budget) {
    if (name == "startswith" || name == "endswith")
        return boundMethod(name, [s, start = name == "startswith"](const CallArguments& a) {
            return Value(startsOrEnds(s, a.get(0, "prefix", kUndefined), start));
        });
    if (name == "split")
        return boundMethod(name, [s](const CallArguments& a) {
            // When maxsplit is not given, -1 is passed, which means no limit.
            return Value::list(splitText(s, a.get(0, "sep", kNone), a.has(1, "maxsplit") ? requireInt(a.get(1, "maxsplit", kNone), "split") : -1));
        });
    if (name == "strip" || name == "lstrip" || name == "rstrip")
        return boundMethod(name, [s, name](const CallArguments& a) {
            // The name sets the sides: strip trims both ends, lstrip only the left and rstrip only
            // the right.
            return Value(stripText(s, a.get(0, "chars", kNone), name != "rstrip", name != "lstrip"));
        });
    if (name == "upper") return boundMethod(name, [s](const CallArguments&) { return Value(text::uppercased(s)); });
    if (name == "lower") return boundMethod(name, [s](const CallArguments&) { return Value(text::lowercased(s)); });
    if (name == "title") return boundMethod(name, [s](const CallArguments&) { return Value(titleCase(s)); });
    if (name == "capitalize") return boundMethod(name, [s](const CallArguments&) { return Value(capitalized(s)); });
    if (name == "replace")
        return boundMethod(name, [s, &budget](const CallArguments& a) {
            return Value(replaceText(s, requireText(a.get(0, "old", kUndefined), "replace"),
                                     requireText(a.get(1, "new", kUndefined), "replace"),
                                     a.has(2, "count") ? requireInt(a.get(2, "count", kNone), "replace") : -1, budget));
        });
    if (name == "join")
        return boundMethod(name, [s, &budget](const CallArguments& a) {
            std::string out;
            bool first = true;
            // Every item must already be a string, or requireText throws. The join filter instead
            // converts items with str().
            for (const Value& v : iterate(a.get(0, "iterable", kUndefined))) {
                if (!first) out += s;
                out += requireText(v, "join");
                first = false;
                budget.checkText(out.size());
            }
            return Value(out);
        });
    // Value() is undefined, the same as kUndefined.
    return Value();
}

// get matches only string keys; any other key falls through to the default, which is None when
// omitted.
Value dictMethod(const Value& object, const std::string& name) {
    if (name == "get")
        return boundMethod(name, [object](const CallArguments& a) {
            const Value& key = a.get(0, "key", kUndefined);
            const Value* found = key.isString() ? object.dictRef().find(key.string()) : nullptr;
            return found ? *found : a.get(1, "default", kNone);
        });
    if (name == "items" || name == "keys" || name == "values")
        return boundMethod(name, [object, name](const CallArguments&) {
            std::vector<Value> out;
            for (const auto& [key, value] : object.dictRef().entries) {
                // items yields 2-element lists flagged as tuples, in the dict's entry order.
                if (name == "items") out.push_back(Value::list({Value(key), value}, true));
                else if (name == "keys") out.emplace_back(key);
                else out.push_back(value);
            }
            return Value::list(std::move(out));
        });
    return Value();
}

// Python's slice index rules.
void adjustSlice(int64_t length, const Value& startV, const Value& stopV, const Value& stepV, int64_t& start,
                 int64_t& stop, int64_t& step) {
    auto given = [](const Value& v) { return !v.isNone() && !v.isUndefined(); };
    step = given(stepV) ? requireInt(stepV, "slice") : 1;
    if (step == 0) throw Error(0, "slice step cannot be zero");
    // With length 5 and step 1, a start of -2 becomes 3, -9 becomes 0 and 9 becomes 5. With step
    // -1 an overlarge index becomes 4, and -1 stands for "before index 0".
    auto clamp = [&](const Value& v, int64_t fallback) {
        if (!given(v)) return fallback;
        int64_t i = requireInt(v, "slice");
        if (i < 0) {
            i += length;
            if (i < 0) i = step < 0 ? -1 : 0;
        } else if (i >= length) {
            i = step < 0 ? length - 1 : length;
        }
        return i;
    };
    // The defaults walk the whole sequence in the direction of the step: 0 to length going
    // forward, length - 1 down to -1 going backward.
    start = clamp(startV, step < 0 ? length - 1 : 0);
    stop = clamp(stopV, step < 0 ? -1 : length);
}

Value toList(const Value& v) {
    return Value::list(iterate(v));
}

// A string is trimmed and must parse entirely: " 2.5 " gives 2.5, while "2.5x" or "" gives the
// fallback's number.
double toFloat(const Value& v, const Value& fallback) {
    if (v.isNumber()) return v.number();
    if (v.isString()) {
        const std::string s = stripText(v.string(), kNone, true, true);
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        if (!s.empty() && end == s.c_str() + s.size()) return d;
    }
    return fallback.number();
}

Value toInt(const Value& v, const Value& fallback, int64_t base) {
    if (v.isInt() || v.isBool()) return Value(v.integer());
    if (v.isFloat()) {
        const double d = v.number();
        // Floats truncate toward zero, and the 9.2e18 bound keeps the cast inside the int64 range.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return Value(static_cast<int64_t>(d));
        return fallback;
    }
    if (v.isString()) {
        std::string s = stripText(v.string(), kNone, true, true);
        // Underscores are dropped first, so "1_000" reads as 1000.
        s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
        // strtoll sets errno only on failure, so a stale value must be cleared before the call.
        errno = 0;
        char* end = nullptr;
        const long long i = std::strtoll(s.c_str(), &end, static_cast<int>(base));
        if (!s.empty() && end == s.c_str() + s.size() && errno == 0) return Value(static_cast<int64_t>(i));
        // Jinja reads "3.7" through float.
        const double d = std::strtod(s.c_str(), &end);
        if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d) && std::fabs(d) < 9.2e18)
            return Value(static_cast<int64_t>(d));
    }
    return fallback;
}

// select/reject and their attribute forms share one walk.
Value selectItems(const Value& input, const CallArguments& args, bool byAttribute, bool keep, Budget& budget) {
    size_t next = 0;
    std::string attribute;
    if (byAttribute) attribute = requireText(args.get(next++, "attribute", kUndefined), "selectattr");
    std::string test;
    CallArguments testArgs;
    if (next < args.positional.size()) {
        test = requireText(args.positional[next++], "select");
        testArgs.positional.assign(args.positional.begin() + static_cast<long>(next), args.positional.end());
    }
    std::vector<Value> out;
    for (const Value& item : iterate(input)) {
        budget.tick();
        const Value subject = byAttribute ? getAttribute(item, attribute, budget) : item;
        const bool passes = test.empty() ? subject.truthy() : applyTest(test, subject, testArgs);
        if (passes == keep) out.push_back(item);
    }
    return Value::list(std::move(out));
}

using FilterFunction = std::function<Value(const Value&, const CallArguments&, Budget&)>;

// The table is built once by a function-local static, which C++ initialises once even when first
// calls run at the same time.
const std::unordered_map<std::string, FilterFunction>& filters() {
    static const std::unordered_map<std::string, FilterFunction> table = [] {
        std::unordered_map<std::string, FilterFunction> t;
        t["trim"] = [](const Value& v, const CallArguments& a, Budget&) {
            return Value(stripText(v.str(), a.get(0, "chars", kNone), true, true));
        };
        // Without an indent, the output is one line with ", " between items. With an indent, items
        // end in ",", because line breaks follow. The indent is clamped to 0..64, and a two-string
        // separators list replaces both separators.
        t["tojson"] = [](const Value& v, const CallArguments& a, Budget& budget) {
            const Value& indentV = a.get(0, "indent", kNone);
            const int indent = indentV.isNone() ? -1 : static_cast<int>(std::clamp<int64_t>(requireInt(indentV, "tojson"), 0, 64));
            std::string itemSep = indent >= 0 ? "," : ", ", keySep = ": ";
            const Value& separators = a.get(2, "separators", kNone);
            if (separators.isList() && separators.listRef().items.size() == 2) {
                itemSep = requireText(separators.listRef().items[0], "tojson");
                keySep = requireText(separators.listRef().items[1], "tojson");
            }
            std::string out = v.toJson(indent, itemSep, keySep, a.get(3, "sort_keys", Value(false)).truthy());
            budget.checkText(out.size());
            return Value(std::move(out));
        };
        // Strings count code points, not bytes; undefined has length 0.
        auto length = [](const Value& v, const CallArguments&, Budget&) {
            if (v.isString()) return Value(static_cast<int64_t>(text::codePointCount(v.string())));
            if (v.isList()) return Value(static_cast<int64_t>(v.listRef().items.size()));
            if (v.isDict()) return Value(static_cast<int64_t>(v.dictRef().entries.size()));
            if (v.isUndefined()) return Value(0);
            throw Error(0, "object of type '" + v.typeName() + "' has no len()");
        };
        t["length"] = length;
        t["count"] = length;
        t["join"] = [](const Value& v, const CallArguments& a, Budget& budget) {
            // The separator defaults to empty. Each item, or its named attribute, is converted
            // with str().
            const std::string separator = a.get(0, "d", Value("")).str();
            const Value& attribute = a.get(1, "attribute", kNone);
            std::string out;
            bool first = true;
            for (const Value& item : iterate(v)) {
                if (!first) out += separator;
                out += (attribute.isNone() ? item : getAttribute(item, attribute.str(), budget)).str();
                first = false;
                budget.checkText(out.size());
            }
            return Value(std::move(out));
        };
        // Only undefined values are replaced, unless boolean is true, in which case falsy values
        // are replaced too. The replacement defaults to an empty string.
        auto byDefault = [](const Value& v, const CallArguments& a, Budget&) {
            const bool boolean = a.get(1, "boolean", Value(false)).truthy();
            if (v.isUndefined() || (boolean && !v.truthy())) return a.get(0, "default_value", Value(""));
            return v;
        };
        t["default"] = byDefault;
        t["d"] = byDefault;
        t["upper"] = [](const Value& v, const CallArguments&, Budget&) { return Value(text::uppercased(v.str())); };
        t["lower"] = [](const Value& v, const CallArguments&, Budget&) { return Value(text::lowercased(v.str())); };
        t["title"] = [](const Value& v, const CallArguments&, Budget&) { return Value(titleCase(v.str())); };
        t["capitalize"] = [](const Value& v, const CallArguments&, Budget&) { return Value(capitalized(v.str())); };
        t["replace"] = [](const Value& v, const CallArguments& a, Budget& budget) {
            const Value& count = a.get(2, "count", kNone);
            return Value(replaceText(v.str(), a.get(0, "old", kUndefined).str(), a.get(1, "new", kUndefined).str(),
                                     count.isNone() ? -1 : requireInt(count, "replace"), budget));
        };
        t["items"] = [](const Value& v, const CallArguments&, Budget&) {
            // An undefined input gives an empty list instead of an error.
            if (v.isUndefined()) return Value::list();
            if (!v.isDict()) throw Error(0, "Can only get item pairs from a mapping.");
            std::vector<Value> out;
            for (const auto& [key, value] : v.dictRef().entries) out.push_back(Value::list({Value(key), value}, true));
            return Value::list(std::move(out));
        };
        t["first"] = [](const Value& v, const CallArguments&, Budget&) {
            const auto items = iterate(v);
            // An empty sequence gives an undefined value with a message rather than throwing, so
            // `is defined` can check the result.
            return items.empty() ? Value::undefined("No first item, sequence was empty.") : items.front();
        };
        t["last"] = [](const Value& v, const CallArguments&, Budget&) {
            const auto items = iterate(v);
            return items.empty() ? Value::undefined("No last item, sequence was empty.") : items.back();
        };
        t["selectattr"] = [](const Value& v, const CallArguments& a, Budget& b) { return selectItems(v, a, true, true, b); };
        t["rejectattr"] = [](const Value& v, const CallArguments& a, Budget& b) { return selectItems(v, a, true, false, b); };
        t["select"] = [](const Value& v, const CallArguments& a, Budget& b) { return selectItems(v, a, false, true, b); };
        t["reject"] = [](const Value& v, const CallArguments& a, Budget& b) { return selectItems(v, a, false, false, b); };
        t["map"] = [](const Value& v, const CallArguments& a, Budget& budget) {
            std::vector<Value> out;
            // With no positional arguments, map reads the named attribute argument; index 99 is
            // never reached, so get effectively reads only the named value. The default is used
            // only when the attribute is undefined and a default was given.
            if (a.positional.empty()) {
                const std::string attribute = requireText(a.get(99, "attribute", kUndefined), "map");
                const Value& fallback = a.get(99, "default", kUndefined);
                for (const Value& item : iterate(v)) {
                    budget.tick();
                    Value mapped = getAttribute(item, attribute, budget);
                    out.push_back(mapped.isUndefined() && a.has(99, "default") ? fallback : mapped);
                }
            } else {
                // Otherwise the first positional argument names a filter, which is applied to each
                // item with the remaining arguments.
                const std::string filter = requireText(a.positional[0], "map");
                CallArguments rest;
                rest.positional.assign(a.positional.begin() + 1, a.positional.end());
                rest.named = a.named;
                for (const Value& item : iterate(v)) {
                    budget.tick();
                    out.push_back(applyFilter(filter, item, rest, budget));
                }
            }
            return Value::list(std::move(out));
        };
        t["string"] = [](const Value& v, const CallArguments&, Budget&) { return Value(v.str()); };
        t["list"] = [](const Value& v, const CallArguments&, Budget&) { return toList(v); };
        t["safe"] = [](const Value& v, const CallArguments&, Budget&) { return v; };
        t["int"] = [](const Value& v, const CallArguments& a, Budget&) {
            // An undefined input raises its own message instead of falling back to the default.
            if (v.isUndefined()) failUndefined(v);
            return toInt(v, a.get(0, "default", Value(0)), requireInt(a.get(1, "base", Value(10)), "int"));
        };
        t["float"] = [](const Value& v, const CallArguments& a, Budget&) {
            if (v.isUndefined()) failUndefined(v);
            return Value(toFloat(v, a.get(0, "default", Value(0.0))));
        };
        t["abs"] = [](const Value& v, const CallArguments&, Budget&) {
            if (v.isFloat()) return Value(std::fabs(v.number()));
            const int64_t i = requireInt(v, "abs");
            // INT64_MIN has no positive counterpart in int64.
            if (i == INT64_MIN) throw Error(0, "integer overflow");
            return Value(i < 0 ? -i : i);
        };
        t["reverse"] = [](const Value& v, const CallArguments&, Budget&) {
            // Strings are reversed by code point. Other inputs go through iterate, so a dict gives
            // its keys in reverse order.
            if (v.isString()) {
                std::u32string cps = text::toCodePoints(v.string());
                std::reverse(cps.begin(), cps.end());
                return Value(text::fromCodePoints(cps));
            }
            auto items = iterate(v);
            std::reverse(items.begin(), items.end());
            return Value::list(std::move(items));
        };
        return t;
    }();
    return table;
}

using TestFunction = std::function<bool(const Value&, const CallArguments&)>;

const std::unordered_map<std::string, TestFunction>& tests() {
    // The tests table is built the same way as the filter table, once on first use.
    static const std::unordered_map<std::string, TestFunction> table = [] {
        std::unordered_map<std::string, TestFunction> t;
        t["defined"] = [](const Value& v, const CallArguments&) { return !v.isUndefined(); };
        t["undefined"] = [](const Value& v, const CallArguments&) { return v.isUndefined(); };
        t["none"] = [](const Value& v, const CallArguments&) { return v.isNone(); };
        t["true"] = [](const Value& v, const CallArguments&) { return v.isBool() && v.boolean(); };
        t["false"] = [](const Value& v, const CallArguments&) { return v.isBool() && !v.boolean(); };
        t["boolean"] = [](const Value& v, const CallArguments&) { return v.isBool(); };
        t["string"] = [](const Value& v, const CallArguments&) { return v.isString(); };
        // Dicts flagged isNamespace are not treated as mappings, sequences or iterables.
        t["mapping"] = [](const Value& v, const CallArguments&) { return v.isDict() && !v.dictRef().isNamespace; };
        // An undefined value iterates as empty, so it counts as a sequence.
        t["sequence"] = [](const Value& v, const CallArguments&) {
            return v.isUndefined() || v.isString() || v.isList() || (v.isDict() && !v.dictRef().isNamespace);
        };
        t["iterable"] = t["sequence"];
        t["number"] = [](const Value& v, const CallArguments&) { return v.isNumber(); };
        t["integer"] = [](const Value& v, const CallArguments&) { return v.isInt(); };
        t["float"] = [](const Value& v, const CallArguments&) { return v.isFloat(); };
        t["callable"] = [](const Value& v, const CallArguments&) { return v.isFunction(); };
        t["in"] = [](const Value& v, const CallArguments& a) { return contains(a.get(0, "seq", kUndefined), v); };
        auto eq = [](const Value& v, const CallArguments& a) { return v.equals(a.get(0, "other", kUndefined)); };
        // Chained assignment registers one lambda under several names.
        t["eq"] = t["equalto"] = t["=="] = eq;
        auto ne = [](const Value& v, const CallArguments& a) { return !v.equals(a.get(0, "other", kUndefined)); };
        t["ne"] = t["!="] = ne;
        t["lt"] = t["lessthan"] = t["<"] = [](const Value& v, const CallArguments& a) { return v.compare(a.get(0, "other", kUndefined)) < 0; };
        t["gt"] = t["greaterthan"] = t[">"] = [](const Value& v, const CallArguments& a) { return v.compare(a.get(0, "other", kUndefined)) > 0; };
        t["le"] = t["<="] = [](const Value& v, const CallArguments& a) { return v.compare(a.get(0, "other", kUndefined)) <= 0; };
        t["ge"] = t[">="] = [](const Value& v, const CallArguments& a) { return v.compare(a.get(0, "other", kUndefined)) >= 0; };
        // C++ keeps the sign in %, so -3 % 2 is -1, which is non-zero, and -3 counts as odd.
        t["odd"] = [](const Value& v, const CallArguments&) { return requireInt(v, "odd") % 2 != 0; };
        t["even"] = [](const Value& v, const CallArguments&) { return requireInt(v, "even") % 2 == 0; };
        t["divisibleby"] = [](const Value& v, const CallArguments& a) {
            const int64_t d = requireInt(a.get(0, "num", kUndefined), "divisibleby");
            // A zero divisor throws instead of dividing.
            if (d == 0) throw Error(0, "integer division or modulo by zero");
            return requireInt(v, "divisibleby") % d == 0;
        };
        // Any string without upper-case letters passes, including "" and "123".
        t["lower"] = [](const Value& v, const CallArguments&) { return v.isString() && text::lowercased(v.string()) == v.string(); };
        t["upper"] = [](const Value& v, const CallArguments&) { return v.isString() && text::uppercased(v.string()) == v.string(); };
        return t;
    }();
    return table;
}

// Returns the result of op, or throws when it reports an overflow, instead of letting the value
// wrap.
template <typename Op>
int64_t checked(Op op, int64_t a, int64_t b) {
    int64_t result = 0;
    if (op(a, b, &result)) throw Error(0, "integer overflow");
    return result;
}

// The GCC/Clang builtins compute the wrapped result and return true when it overflowed.
bool addOverflows(int64_t a, int64_t b, int64_t* r) { return __builtin_add_overflow(a, b, r); }
bool subOverflows(int64_t a, int64_t b, int64_t* r) { return __builtin_sub_overflow(a, b, r); }
bool mulOverflows(int64_t a, int64_t b, int64_t* r) { return __builtin_mul_overflow(a, b, r); }

[[noreturn]] void unsupported(const std::string& op, const Value& a, const Value& b) {
    throw Error(0, "unsupported operand type(s) for " + op + ": '" + a.typeName() + "' and '" + b.typeName() + "'");
}

// A negative count gives an empty result. The budget is checked with the projected size before
// anything is built, so "ab" * 3 checks 6. The count in that product is capped at INT32_MAX so the
// multiplication cannot overflow 64 bits. Lists keep their tuple flag.
Value repeat(const Value& sequence, int64_t times, Budget& budget) {
    if (times < 0) times = 0;
    if (sequence.isString()) {
        const std::string& s = sequence.string();
        if (!s.empty()) budget.checkText(s.size() * static_cast<uint64_t>(std::min<int64_t>(times, INT32_MAX)));
        std::string out;
        for (int64_t i = 0; i < times && !s.empty(); ++i) out += s;
        return Value(std::move(out));
    }
    const auto& items = sequence.listRef().items;
    if (!items.empty()) budget.checkList(items.size() * static_cast<uint64_t>(std::min<int64_t>(times, INT32_MAX)));
    std::vector<Value> out;
    for (int64_t i = 0; i < times && !items.empty(); ++i) out.insert(out.end(), items.begin(), items.end());
    return Value::list(std::move(out), sequence.listRef().tuple);
}

}  // namespace

void failUndefined(const Value& undefined) {
    const std::string& name = undefined.undefinedName();
    // Uses the message stored in the undefined value, or generic text when it has none.
    throw Error(0, name.empty() ? std::string("the value is undefined") : name);
}

// Strings expose only the bound methods. Ordinary dicts look for a method first, so `d.items` is
// the method even when a key "items" exists. Namespace dicts look up keys only, and any other type
// has no attributes.
Value getAttribute(const Value& object, const std::string& name, Budget& budget) {
    if (object.isUndefined()) failUndefined(object);
    if (object.isString()) {
        Value method = stringMethod(object.string(), name, budget);
        return method.isUndefined() ? undefinedAttribute(object, name) : method;
    }
    if (object.isDict()) {
        if (!object.dictRef().isNamespace) {
            Value method = dictMethod(object, name);
            if (!method.isUndefined()) return method;
        }
        const Value* found = object.dictRef().find(name);
        return found ? *found : undefinedAttribute(object, name);
    }
    return undefinedAttribute(object, name);
}

// For dicts a string key is looked up first, then as an attribute, so d["get"] gives the method
// when no "get" key exists. Any other key type is undefined.
Value getItem(const Value& object, const Value& key, Budget& budget) {
    if (object.isUndefined()) failUndefined(object);
    if (object.isDict()) {
        if (key.isString()) {
            const Value* found = object.dictRef().find(key.string());
            if (found) return *found;
            return getAttribute(object, key.string(), budget);
        }
        return Value::undefined("'dict object' has no attribute '" + key.str() + "'");
    }
    if ((object.isList() || object.isString()) && (key.isInt() || key.isBool())) {
        int64_t i = key.integer();
        if (object.isList()) {
            const auto& items = object.listRef().items;
            // Negative indices count from the end: for three items, -1 gives the item at index 2
            // and -4 gives undefined.
            if (i < 0) i += static_cast<int64_t>(items.size());
            if (i < 0 || i >= static_cast<int64_t>(items.size()))
                return Value::undefined("'" + object.typeName() + " object' has no element " + key.str());
            return items[static_cast<size_t>(i)];
        }
        // Strings are indexed by code point, and each element is a one-character string.
        const std::u32string cps = text::toCodePoints(object.string());
        if (i < 0) i += static_cast<int64_t>(cps.size());
        if (i < 0 || i >= static_cast<int64_t>(cps.size()))
            return Value::undefined("'str object' has no element " + key.str());
        return Value(text::fromCodePoints(cps.substr(static_cast<size_t>(i), 1)));
    }
    // A string key on anything other than a dict goes through attribute lookup, so "abc"["upper"]
    // gives the method.
    if (key.isString()) return getAttribute(object, key.string(), budget);
    return Value::undefined("'" + object.typeName() + " object' has no element " + key.str());
}

Value sliceOf(const Value& object, const Value& startV, const Value& stopV, const Value& stepV) {
    if (object.isUndefined()) failUndefined(object);
    int64_t start = 0, stop = 0, step = 1;
    if (object.isString()) {
        const std::u32string cps = text::toCodePoints(object.string());
        adjustSlice(static_cast<int64_t>(cps.size()), startV, stopV, stepV, start, stop, step);
        std::u32string out;
        // adjustSlice keeps every visited index inside the sequence. "hello"[::-1] gets start 4,
        // stop -1 and step -1 and gives "olleh"; [1:4] gives "ell".
        for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) out += cps[static_cast<size_t>(i)];
        return Value(text::fromCodePoints(out));
    }
    if (object.isList()) {
        const auto& items = object.listRef().items;
        adjustSlice(static_cast<int64_t>(items.size()), startV, stopV, stepV, start, stop, step);
        std::vector<Value> out;
        for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) out.push_back(items[static_cast<size_t>(i)]);
        return Value::list(std::move(out), object.listRef().tuple);
    }
    throw Error(0, "'" + object.typeName() + "' object is not subscriptable");
}

// Undefined iterates as empty. Dicts yield their keys in entry order, strings yield one-code-point
// strings, and namespace dicts and all other types throw.
std::vector<Value> iterate(const Value& value) {
    if (value.isUndefined()) return {};
    if (value.isList()) return value.listRef().items;
    if (value.isDict() && !value.dictRef().isNamespace) {
        std::vector<Value> keys;
        for (const auto& entry : value.dictRef().entries) keys.emplace_back(entry.first);
        return keys;
    }
    if (value.isString()) {
        std::vector<Value> chars;
        for (const char32_t c : text::toCodePoints(value.string())) chars.emplace_back(text::fromCodePoints(std::u32string(1, c)));
        return chars;
    }
    throw Error(0, "'" + value.typeName() + "' object is not iterable");
}

// Strings use a byte-wise substring search, dicts test for a string key, lists compare with
// equals, and undefined contains nothing.
bool contains(const Value& container, const Value& item) {
    if (container.isString()) {
        if (!item.isString())
            throw Error(0, "'in <string>' requires string as left operand, not " + item.typeName());
        return container.string().find(item.string()) != std::string::npos;
    }
    if (container.isDict() && !container.dictRef().isNamespace)
        return item.isString() && container.dictRef().find(item.string()) != nullptr;
    if (container.isList()) {
        for (const Value& v : container.listRef().items)
            if (v.equals(item)) return true;
        return false;
    }
    if (container.isUndefined()) return false;
    throw Error(0, "argument of type '" + container.typeName() + "' is not iterable");
}

Value applyFilter(const std::string& name, const Value& input, const CallArguments& args, Budget& budget) {
    const auto& table = filters();
    const auto it = table.find(name);
    if (it == table.end()) throw Error(0, "No filter named '" + name + "'.");
    // Each filter call ticks the budget once before it runs.
    budget.tick();
    return it->second(input, args, budget);
}

bool applyTest(const std::string& name, const Value& input, const CallArguments& args) {
    const auto& table = tests();
    const auto it = table.find(name);
    if (it == table.end()) throw Error(0, "No test named '" + name + "'.");
    return it->second(input, args);
}

Value binaryOperation(const std::string& op, const Value& a, const Value& b, Budget& budget) {
    // Concatenation uses each operand's str() form and runs before the undefined checks below, so
    // undefined operands do not throw here.
    if (op == "~") {
        std::string out = a.str() + b.str();
        budget.checkText(out.size());
        return Value(std::move(out));
    }
    if (a.isUndefined()) failUndefined(a);
    if (b.isUndefined()) failUndefined(b);
    // Bools count as ints, so an integer result comes back whenever both sides are int or bool.
    const bool ints = (a.isInt() || a.isBool()) && (b.isInt() || b.isBool());
    const bool numbers = a.isNumber() && b.isNumber();
    if (op == "+") {
        if (ints) return Value(checked(addOverflows, a.integer(), b.integer()));
        if (numbers) return Value(a.number() + b.number());
        if (a.isString() && b.isString()) {
            budget.checkText(a.string().size() + b.string().size());
            return Value(a.string() + b.string());
        }
        // Lists join only list to list or tuple to tuple, and the result keeps that kind.
        if (a.isList() && b.isList() && a.listRef().tuple == b.listRef().tuple) {
            budget.checkList(a.listRef().items.size() + b.listRef().items.size());
            std::vector<Value> items = a.listRef().items;
            items.insert(items.end(), b.listRef().items.begin(), b.listRef().items.end());
            return Value::list(std::move(items), a.listRef().tuple);
        }
        unsupported(op, a, b);
    }
    if (op == "-") {
        if (ints) return Value(checked(subOverflows, a.integer(), b.integer()));
        if (numbers) return Value(a.number() - b.number());
        unsupported(op, a, b);
    }
    if (op == "*") {
        if (ints) return Value(checked(mulOverflows, a.integer(), b.integer()));
        if (numbers) return Value(a.number() * b.number());
        if ((a.isString() || a.isList()) && (b.isInt() || b.isBool())) return repeat(a, b.integer(), budget);
        if ((b.isString() || b.isList()) && (a.isInt() || a.isBool())) return repeat(b, a.integer(), budget);
        unsupported(op, a, b);
    }
    // The remaining operators need numbers on both sides.
    if (!numbers) unsupported(op, a, b);
    if (op == "/") {
        if (b.number() == 0) throw Error(0, "division by zero");
        // True division always gives a float, so 7 / 2 is 3.5.
        return Value(a.number() / b.number());
    }
    if (op == "//" || op == "%") {
        if (ints) {
            const int64_t x = a.integer(), y = b.integer();
            if (y == 0) throw Error(0, "integer division or modulo by zero");
            // INT64_MIN / -1 would overflow int64.
            if (x == INT64_MIN && y == -1) throw Error(0, "integer overflow");
            int64_t q = x / y, m = x % y;
            // C++ truncates toward zero, so the result is moved to floor. For -7 // 2 the first
            // step gives q = -3 and m = -1; the signs differ, so q becomes -4 and m becomes 1.
            if (m != 0 && ((m < 0) != (y < 0))) {
                --q;
                m += y;
            }
            return Value(op == "//" ? q : m);
        }
        // Python's float divmod, so both results agree with each other.
        const double x = a.number(), y = b.number();
        if (y == 0) throw Error(0, "float division by zero");
        // For x = -7.5 and y = 2, fmod gives -1.5 and div gives -3. The signs differ, so mod
        // becomes 0.5 and div becomes -4.
        double mod = std::fmod(x, y), div = (x - mod) / y;
        if (mod != 0) {
            if ((y < 0) != (mod < 0)) {
                mod += y;
                div -= 1.0;
            }
        } else {
            // A zero remainder takes the divisor's sign.
            mod = std::copysign(0.0, y);
        }
        if (op == "%") return Value(mod);
        // A zero quotient keeps the sign of x / y. Otherwise div is floored and rounded up when it
        // is more than half above that floor, which corrects rounding error from (x - mod) / y.
        double floorDiv = std::copysign(0.0, x / y);
        if (div != 0) {
            floorDiv = std::floor(div);
            if (div - floorDiv > 0.5) floorDiv += 1.0;
        }
        return Value(floorDiv);
    }
    if (op == "**") {
        // Exponentiation by squaring with overflow checks. 3 ** 5 goes from result 3 with base 9,
        // to base 81, to result 243. Base squaring stops before the last bit so that it cannot
        // overflow needlessly. A negative integer exponent falls through to pow and gives a float.
        if (ints && b.integer() >= 0) {
            int64_t result = 1, base = a.integer();
            for (int64_t e = b.integer(); e > 0; e >>= 1) {
                if (e & 1) result = checked(mulOverflows, result, base);
                if (e > 1) base = checked(mulOverflows, base, base);
            }
            return Value(result);
        }
        // Zero raised to a negative power is refused rather than giving infinity.
        if (a.number() == 0 && b.number() < 0) throw Error(0, "0.0 cannot be raised to a negative power");
        return Value(std::pow(a.number(), b.number()));
    }
    throw Error(0, "unknown operator " + op);
}

}  // namespace llm::jinja
