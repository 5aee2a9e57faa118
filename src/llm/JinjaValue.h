#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace llm::jinja {

// A rendering or parsing failure at a template line (0 when unknown).
class Error : public std::runtime_error {
public:
    Error(int line, const std::string& message) : std::runtime_error(message), m_line(line) {}
    int line() const { return m_line; }
    void setLine(int line) {
        if (m_line == 0) m_line = line;
    }

private:
    int m_line;
};

class Value;
struct List;
struct Dict;
struct Function;

struct Undefined {
    std::string name;  // what was looked up, for the error when it is used
};
struct None {};

// Template values follow the template language's (Python's) data model:
// printing, truth, equality and ordering as a Python template would see them.
class Value {
public:
    using Storage = std::variant<Undefined, None, bool, int64_t, double, std::string, std::shared_ptr<List>,
                                 std::shared_ptr<Dict>, std::shared_ptr<Function>>;

    Value() : m_v(Undefined{}) {}
    Value(None) : m_v(None{}) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(static_cast<int64_t>(i)) {}
    Value(int64_t i) : m_v(i) {}
    Value(double d) : m_v(d) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(std::shared_ptr<List> l) : m_v(std::move(l)) {}
    Value(std::shared_ptr<Dict> d) : m_v(std::move(d)) {}
    Value(std::shared_ptr<Function> f) : m_v(std::move(f)) {}
    static Value undefined(std::string name) { Value v; v.m_v = Undefined{std::move(name)}; return v; }
    static Value list(std::vector<Value> items = {}, bool tuple = false);
    static Value dict();
    // Objects keep their key order, so tojson writes keys as they came.
    static Value fromJson(const nlohmann::ordered_json& j);

    bool isUndefined() const { return std::holds_alternative<Undefined>(m_v); }
    bool isNone() const { return std::holds_alternative<None>(m_v); }
    bool isBool() const { return std::holds_alternative<bool>(m_v); }
    bool isInt() const { return std::holds_alternative<int64_t>(m_v); }
    bool isFloat() const { return std::holds_alternative<double>(m_v); }
    bool isNumber() const { return isInt() || isFloat() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(m_v); }
    bool isList() const { return std::holds_alternative<std::shared_ptr<List>>(m_v); }
    bool isDict() const { return std::holds_alternative<std::shared_ptr<Dict>>(m_v); }
    bool isFunction() const { return std::holds_alternative<std::shared_ptr<Function>>(m_v); }

    bool boolean() const { return std::get<bool>(m_v); }
    int64_t integer() const;  // ints and bools
    double number() const;    // any number
    const std::string& string() const { return std::get<std::string>(m_v); }
    List& listRef() const { return *std::get<std::shared_ptr<List>>(m_v); }
    Dict& dictRef() const { return *std::get<std::shared_ptr<Dict>>(m_v); }
    Function& functionRef() const { return *std::get<std::shared_ptr<Function>>(m_v); }
    const std::string& undefinedName() const { return std::get<Undefined>(m_v).name; }

    bool truthy() const;
    // str(): what `{{ value }}` prints.
    std::string str() const;
    // repr(): how the value appears inside a printed list or dict.
    std::string repr() const;
    // The template language's type name, for error messages.
    std::string typeName() const;
    // JSON text as Python's json.dumps writes it (no ASCII escaping).
    std::string toJson(int indent, const std::string& itemSeparator, const std::string& keySeparator,
                       bool sortKeys) const;

    bool equals(const Value& other) const;
    // Python ordering; throws Error for values that do not order.
    int compare(const Value& other) const;

private:
    Storage m_v;
};

struct List {
    std::vector<Value> items;
    bool tuple = false;
};

// Insertion-ordered, string-keyed mapping. A namespace is a dict whose
// attributes may be assigned from inside loops.
struct Dict {
    std::vector<std::pair<std::string, Value>> entries;
    std::unordered_map<std::string, size_t> index;
    bool isNamespace = false;

    const Value* find(const std::string& key) const;
    void set(const std::string& key, Value value);
};

struct CallArguments {
    std::vector<Value> positional;
    std::vector<std::pair<std::string, Value>> named;

    // The argument at `position` or named `name`, or `fallback` when absent.
    const Value& get(size_t position, const std::string& name, const Value& fallback) const;
    bool has(size_t position, const std::string& name) const;
};

struct Function {
    std::string name;
    std::function<Value(const CallArguments&)> call;
};

}  // namespace llm::jinja
