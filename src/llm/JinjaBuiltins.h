#pragma once

#include "llm/JinjaTemplate.h"
#include "llm/JinjaValue.h"

#include <string>
#include <vector>

// Filters, tests, attribute and item access of the template language.
namespace llm::jinja {

// The limits of one rendering, checked wherever work or memory can grow.
class Budget {
public:
    explicit Budget(const JinjaLimits& limits) : m_limits(limits) {}
    void tick(uint64_t steps = 1) {
        m_steps += steps;
        if (m_steps > m_limits.maxSteps) throw Error(0, "the template takes too many steps to render");
    }
    void checkText(size_t bytes) const {
        if (bytes > m_limits.maxOutputBytes)
            throw Error(0, "the template output is too large (more than " + std::to_string(m_limits.maxOutputBytes) +
                               " bytes)");
    }
    void checkList(size_t items) const {
        if (items > m_limits.maxListItems) throw Error(0, "a list in the template grows too large");
    }
    const JinjaLimits& limits() const { return m_limits; }

private:
    const JinjaLimits& m_limits;
    uint64_t m_steps = 0;
};

// Python's getattr-then-item lookup; methods of texts and dicts come back
// bound, ready to call. Unknown attributes give an undefined value; any
// access on an undefined value is an error.
Value getAttribute(const Value& object, const std::string& name, Budget& budget);
Value getItem(const Value& object, const Value& key, Budget& budget);
Value sliceOf(const Value& object, const Value& start, const Value& stop, const Value& step);

// The items a for loop visits: list items, dict keys, characters; an
// undefined value visits nothing.
std::vector<Value> iterate(const Value& value);
bool contains(const Value& container, const Value& item);

Value applyFilter(const std::string& name, const Value& input, const CallArguments& args, Budget& budget);
bool applyTest(const std::string& name, const Value& input, const CallArguments& args);

// Arithmetic and concatenation with Python's rules.
Value binaryOperation(const std::string& op, const Value& left, const Value& right, Budget& budget);

// Throws the error an undefined value stands for.
[[noreturn]] void failUndefined(const Value& undefined);

}  // namespace llm::jinja
