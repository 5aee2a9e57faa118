#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The independent reference implementations the tokenizer and template tests
// compare against: npm packages run with node, and Debian's python3 jinja2.
namespace TokenizerReference {

// The node_modules folder holding the reference packages (installed into the
// test cache on first use), or nothing when they cannot be installed.
std::optional<std::string> nodeModules();
// The folder of the real qwen3 tokenizer files inside those packages.
std::string qwen3Folder(const std::string& nodeModules);

// Runs a script of tests/llm/reference with `request` as JSON on stdin and
// returns its JSON answer; fails the current test (and returns null) when the
// script fails.
nlohmann::json runNodeText(const std::string& nodeModules, const std::string& script, const std::string& request);
nlohmann::json runPythonText(const std::string& script, const std::string& request);
// Requests keep their key order (ordered_json) when the answer depends on it.
template <typename Json>
nlohmann::json runNode(const std::string& nodeModules, const std::string& script, const Json& request) {
    return runNodeText(nodeModules, script, request.dump());
}
template <typename Json>
nlohmann::json runPython(const std::string& script, const Json& request) {
    return runPythonText(script, request.dump());
}

}  // namespace TokenizerReference

#define REQUIRE_NODE_REFERENCE(var)                                                                           \
    const auto var##Opt = TokenizerReference::nodeModules();                                                \
    if (!var##Opt)                                                                                           \
        GTEST_SKIP() << "*** the reference npm packages could not be installed (no network?): skipped ***"; \
    const std::string& var = *var##Opt
