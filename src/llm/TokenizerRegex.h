#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace llm {

// A compiled PCRE2 pattern with Unicode classes, used by the pre-tokeniser.
// Matching is bounded (match and depth limits), so a hostile pattern ends
// with an error instead of running away.
class TokenizerRegex {
public:
    // Throws std::invalid_argument with PCRE2's message when the pattern does not compile.
    TokenizerRegex(const std::string& pattern, bool literal);
    ~TokenizerRegex();
    TokenizerRegex(const TokenizerRegex&) = delete;
    TokenizerRegex& operator=(const TokenizerRegex&) = delete;

    // Calls `onMatch(begin, end)` for each non-overlapping match of valid
    // UTF-8 `subject`, left to right (byte offsets). Throws TokenizerError
    // when a limit is hit.
    void forEachMatch(std::string_view subject, const std::function<void(size_t, size_t)>& onMatch) const;

private:
    void* m_code = nullptr;  // pcre2_code_8
    bool m_jit = false;
};

}  // namespace llm
