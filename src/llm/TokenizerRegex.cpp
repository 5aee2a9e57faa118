/*
 * Compiles one pattern with PCRE2 in UTF and Unicode-property mode, JIT-compiling it when PCRE2
 * allows, and then walks a subject reporting each non-empty match as byte offsets. The constructor
 * owns the compiled code and the destructor frees it. forEachMatch builds its own match data and
 * context on every call, so the const object keeps no per-call state, and a JIT stack is kept per
 * thread. Match and depth limits turn runaway matching into a TokenizerError.
 */
#include "llm/TokenizerRegex.h"

#include "llm/TokenizerError.h"

#include <memory>
#include <stdexcept>

// This must be set before including pcre2.h; 8 selects the byte-wide API, so the unsuffixed
// pcre2_* names refer to the UTF-8 functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace llm {

namespace {

// These limits are set on every match context. When a match exceeds one, pcre2_match returns a
// negative code, which forEachMatch reports as TokenizerError::unsupported.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;

// m_code is stored as void* so that the header need not include pcre2.h; this casts it back.
pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

// One JIT stack per thread, grown up to a few megabytes: long runs of one
// character class recurse deeper than the default 32 KiB allows.
pcre2_jit_stack* threadJitStack() {
    struct Holder {
        pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        ~Holder() { pcre2_jit_stack_free(stack); }
    };
    // The stack is created lazily on each thread's first call and freed by Holder's destructor
    // when that thread exits. Because it is per thread, two threads never match on the same stack.
    thread_local Holder holder;
    return holder.stack;
}

}  // namespace

TokenizerRegex::TokenizerRegex(const std::string& pattern, bool literal) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UCP makes \w, \d, \s and the POSIX classes follow Unicode properties. With `literal`,
    // the pattern text is matched as plain characters.
    const uint32_t options = PCRE2_UTF | PCRE2_UCP | (literal ? PCRE2_LITERAL : 0);
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                         &error, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::invalid_argument(reinterpret_cast<const char*>(message) + std::string(" at offset ") +
                                    std::to_string(offset));
    }
    m_code = compiled;
    // A failed JIT compile is not an error: m_jit stays false and matching uses the interpreter.
    m_jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
}

TokenizerRegex::~TokenizerRegex() {
    pcre2_code_free(code(m_code));
}

void TokenizerRegex::forEachMatch(std::string_view subject, const std::function<void(size_t, size_t)>& onMatch) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code(m_code), nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!data || !context) throw std::bad_alloc();
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    // The JIT stack is only assigned when JIT compilation succeeded.
    if (m_jit) pcre2_jit_stack_assign(context.get(), nullptr, threadJitStack());

    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    size_t start = 0;
    // `<=` lets a pattern that can match the empty string be tried once at the very end of the
    // subject.
    while (start <= subject.size()) {
        // PCRE2_NO_UTF_CHECK skips validation, so `subject` must already be valid UTF-8.
        const int rc = pcre2_match(code(m_code), text, subject.size(), start, PCRE2_NO_UTF_CHECK, data.get(),
                                   context.get());
        if (rc == PCRE2_ERROR_NOMATCH) return;
        if (rc < 0) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(rc, message, sizeof message);
            throw TokenizerError::unsupported(std::string("The pre-tokenizer pattern failed: ") +
                                              reinterpret_cast<const char*>(message) + ".");
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const size_t begin = ovector[0], end = ovector[1];
        // Suppose `\s*` is matched against "éa": it matches empty at 0. next starts at 1, which
        // holds the continuation byte 0xA9, so start moves to 2. Without this step the loop would
        // match empty at the same offset forever.
        if (end == begin) {
            // An empty match yields nothing; step over one whole character.
            size_t next = begin + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
            start = next;
            continue;
        }
        onMatch(begin, end);
        start = end;
    }
}

}  // namespace llm
