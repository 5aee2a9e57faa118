#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace llm {

// Bounds on one rendering, so that a hostile template ends with an error.
struct JinjaLimits {
    size_t maxOutputBytes = 8u << 20;  // also the largest single text value
    size_t maxListItems = 1'000'000;
    int maxCallDepth = 64;             // nested macro calls
    uint64_t maxSteps = 2'000'000;     // statements, loop rounds and calls
};

// The subset of Jinja that chat templates use, rendered with trim_blocks and
// lstrip_blocks on, no autoescaping, and one trailing newline dropped.
// Globals: `raise_exception`, `namespace`, `range`, `dict`. Errors throw
// `jinja::Error` (see JinjaValue.h), which carries the template line.
class JinjaTemplate {
public:
    explicit JinjaTemplate(const std::string& source);
    ~JinjaTemplate();
    JinjaTemplate(const JinjaTemplate&) = delete;
    JinjaTemplate& operator=(const JinjaTemplate&) = delete;

    // `context` is a JSON object of template variables.
    std::string render(const nlohmann::ordered_json& context, const JinjaLimits& limits = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace llm
