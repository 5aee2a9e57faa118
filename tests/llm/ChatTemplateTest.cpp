/*
 * Checks the chat template engine against a reference renderer and against fixed expectations.
 * Each hand-written case, plus the real chat template of the reference package applied to several
 * conversations, is sent in one request to a Python script. Its per-case output or error is then
 * compared, by position, with what `ChatTemplate` produces. Further tests check that parse and
 * render errors report the right line, and that runaway templates stop with a size, depth, step or
 * cycle error. The last test checks that `render` passes messages, the generation flag and extra
 * variables through.
 */
#include "TokenizerReference.h"

#include "llm/ChatTemplate.h"
#include "llm/JinjaTemplate.h"
#include "llm/JinjaValue.h"
#include "llm/TokenizerBPE.h"
#include "llm/TokenizerError.h"

#include <gtest/gtest.h>

#include <fstream>

using llm::ChatTemplate;
using llm::TokenizerError;
using json = nlohmann::ordered_json;

namespace {

// One template run: `name` only labels the trace and selects the extra `raise_exception` message
// check, while `source` and `context` go unchanged to both engines. `context` is an
// `ordered_json`, so key order survives the trip, which matters wherever a template prints a
// mapping or loops over its items.
struct TemplateCase {
    const char* name;
    std::string source;
    json context;
};

// Shared context built to hit edge cases. The user content mixes markup characters, quotes, a
// newline, accented, CJK and emoji text for escaping and length. `extra` nests null, float and
// bool values for printing. `numbers` holds a negative and a zero for branch cases. `mapping` keys
// are out of alphabetical order so `sort_keys` differs from insertion order, and `mapping.c` is
// null for `is none`. `text` has padding for the trim and strip cases.
const json kChat = {{"messages",
                     {{{"role", "system"}, {"content", "Be brief."}},
                      {{"role", "user"}, {"content", "Hi <there> & \"you\"\n  é 中文 😀"}},
                      {{"role", "assistant"}, {"content", "Hello!"}, {"extra", {{"n", 2}, {"list", {1, 2.5, nullptr, true}}}}},
                      {{"role", "user"}, {"content", "  again  "}}}},
                    {"add_generation_prompt", true},
                    {"eos_token", "<|im_end|>"},
                    {"numbers", {3, -7, 2, 0}},
                    {"mapping", {{"b", 1}, {"a", {{"z", "x"}}}, {"c", nullptr}}},
                    {"text", "  Some Text, with words  "}};

// Every construct chat templates use, each rendered by both engines.
std::vector<TemplateCase> handWrittenTemplates() {
    // Several cases are meant to fail (undefined attribute or arithmetic, mixed-type comparison,
    // undefined to int, `raise_exception`). For those, the test only requires that both engines
    // fail. The `raise_exception` case carries its own context, whose second message has the role
    // "robot".
    return {
        {"chatml loop",
         "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n'}}{% endfor %}"
         "{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}",
         kChat},
        {"loop object",
         "{% for m in messages %}{{ loop.index }}/{{ loop.index0 }}/{{ loop.revindex }}/{{ loop.revindex0 }}/"
         "{{ loop.length }} {{ loop.first }} {{ loop.last }} {{ loop.previtem.role if loop.previtem is defined else '-' }}"
         " {{ loop.nextitem.role | default('-') }} {{ loop.cycle('odd', 'even') }}\n{% endfor %}",
         kChat},
        {"for else, filter, break and continue",
         "{% for n in numbers if n > 0 %}[{{ n }}]{% else %}none{% endfor %}|"
         "{% for n in [] %}x{% else %}empty{% endfor %}|"
         "{% for n in numbers %}{% if n == 2 %}{% break %}{% endif %}{% if n < 0 %}{% continue %}{% endif %}{{ n }}{% endfor %}",
         kChat},
        {"unpacking items", "{% for k, v in mapping.items() %}{{ k }}={{ v }};{% endfor %}{% for k, v in mapping|items %}{{ k }}{% endfor %}",
         kChat},
        {"if elif else",
         "{% for n in numbers %}{% if n > 2 %}big{% elif n < 0 %}neg{% elif n == 0 %}zero{% else %}small{% endif %} {% endfor %}",
         kChat},
        {"set, block set and tuple set",
         "{% set a = 'x' ~ 1 %}{% set b, c = [1, 2] %}{% set block %}in {{ a }}{% endset %}{{ a }} {{ b + c }} {{ block | upper }}",
         kChat},
        {"set inside a loop stays in its round",
         "{% set x = 5 %}{% for i in [1, 2] %}{{ x }}{% set x = i %}{{ x }}{% endfor %}{{ x }}", kChat},
        {"namespace carries state out of loops",
         "{% set ns = namespace(found=false, last=none, count=0) %}{% for m in messages %}{% if m.role == 'user' %}"
         "{% set ns.found = true %}{% set ns.last = loop.index0 %}{% set ns.count = ns.count + 1 %}{% endif %}{% endfor %}"
         "{{ ns.found }} {{ ns.last }} {{ ns.count }}",
         kChat},
        {"macro with defaults and keywords",
         "{% macro tag(name, body='', close=true) %}<{{ name }}>{{ body }}{% if close %}</{{ name }}>{% endif %}{% endmacro %}"
         "{{ tag('a') }}{{ tag('b', 'x') }}{{ tag('c', close=false, body='y') }}",
         kChat},
        {"recursive macro",
         "{% macro count(n) %}{% if n > 0 %}{{ n }},{{ count(n - 1) }}{% endif %}{% endmacro %}{{ count(5) }}", kChat},
        {"macro sees later globals", "{% macro m() %}{{ y }}{% endmacro %}{% set y = 3 %}{{ m() }}", kChat},
        {"whitespace control",
         "a  {{- ' b ' -}}  c\n  {%- if true -%}  d  {%- endif %}\n{{ 'e' }}   {#- c -#}   f{%+ if true %} g{% endif +%}\nh",
         kChat},
        {"trim and lstrip blocks",
         "<ul>\n  {% for n in numbers %}\n    <li>{{ n }}</li>\n  {% endfor %}\n</ul>\n  {# comment #}\n"
         "  {%+ if true %}kept{% endif %}\n  {{ 'var' }}\n{% if true %}  x{% endif %}\n\n",
         kChat},
        {"raw block", "{% raw %}{{ not parsed }} {% if %}{% endraw %}|\n  {% raw -%}  x  {%- endraw %}|", kChat},
        {"line breaks in the source", "a\r\n{% if true %}\r\nb\r\n{% endif %}\rc\n", kChat},
        {"arithmetic",
         "{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 // 2 }} {{ -7 // 2 }} {{ 7 % -3 }} {{ -7.5 // 2 }} {{ 2 ** 10 }}"
         " {{ 2 ** -1 }} {{ 10 / 4 }} {{ 4 / 2 }} {{ -(3) }} {{ 1e20 }} {{ 1.5e-7 }} {{ 0.1 + 0.2 }} {{ 1_000 }}"
         " {{ 0x1F }} {{ 3 * 'ab' }} {{ [1] * 2 + [3] }} {{ 'a' ~ 1 ~ none ~ true }} {{ 123456789.0 * 1000000000 }}",
         kChat},
        {"comparisons and logic",
         "{{ 1 < 2 < 3 }} {{ 1 < 2 > 3 }} {{ 'ab' < 'b' }} {{ [1, 2] < [1, 3] }} {{ 1 == 1.0 }} {{ true == 1 }}"
         " {{ 'a' in 'cat' }} {{ 'x' not in ['x'] }} {{ 'b' in mapping }} {{ not 0 }} {{ true and 'x' }} {{ 0 or [] }}"
         " {{ none or 'y' }} {{ 'yes' if numbers else 'no' }} [{{ 'never' if false }}] {{ none == none }}",
         kChat},
        {"slicing",
         "{{ messages[::-1] | map(attribute='role') | join(',') }} {{ numbers[1:] }} {{ numbers[:-1] }} {{ numbers[::2] }}"
         " {{ numbers[-1] }} {{ 'héllo'[1] }} {{ 'héllo'[::-1] }} {{ 'abc'[1:2] }} {{ numbers[10:] }} {{ numbers[-100:2] }}",
         kChat},
        {"printing values",
         "{{ numbers }} {{ mapping }} {{ none }} {{ true }} {{ [1, 'a', none, 1.0, {'k': \"it's\"}] }} {{ (1,) }}"
         " {{ ('a', 2) }} {{ messages[2].extra }} {{ \"tab\\there\" }} {{ ['q\"uote', 'new\\nline', 'a\\'b\"c'] }}",
         kChat},
        {"string literals", "{{ 'it\\'s' }} {{ \"\\u00e9\\x41\\101\\q\" }} {{ 'a' 'b' }} {{ \"\\\\\" }}", kChat},
        {"tojson",
         "{{ messages | tojson }}\n{{ mapping | tojson(indent=2) }}\n{{ 'é\"<>&\\n' | tojson }} {{ numbers | tojson }}"
         " {{ 1.0 | tojson }} {{ none | tojson }} {{ [] | tojson(indent=4) }} {{ {} | tojson }}"
         " {{ mapping | tojson(separators=(',', ':')) }} {{ mapping | tojson(sort_keys=true) }}",
         kChat},
        {"text filters",
         "[{{ text | trim }}] [{{ text | upper }}] [{{ text | lower }}] [{{ text | replace('o', '0') }}]"
         " [{{ text | replace('o', '0', 1) }}] [{{ 'ab' | replace('', '-') }}] [{{ 42 | string ~ '!' }}]"
         " [{{ 'xxhixx' | trim('x') }}] [{{ 'hello world' | title }}] [{{ 'hELLO' | capitalize }}]",
         kChat},
        {"length, join, first, last",
         "{{ messages | length }} {{ 'héllo' | length }} {{ mapping | length }} {{ undefined_thing | length }}"
         " {{ numbers | join('-') }} {{ 'abc' | join('.') }} {{ messages | join(', ', attribute='role') }}"
         " {{ numbers | first }} {{ numbers | last }} {{ 'xyz' | first }} [{{ [] | first }}] {{ mapping | first }}",
         kChat},
        {"default",
         "{{ missing | default('d') }} [{{ '' | default('d') }}] {{ '' | default('d', true) }} {{ none | default('d') }}"
         " {{ missing | d('short') }} {{ messages[0].missing | default('none here') }}",
         kChat},
        {"selectattr and map",
         "{{ messages | selectattr('role', 'equalto', 'user') | map(attribute='content') | list }}"
         " {{ messages | selectattr('extra') | list | length }} {{ messages | selectattr('extra', 'defined') | list | length }}"
         " {{ messages | rejectattr('role', 'in', ['user', 'system']) | map(attribute='role') | first }}"
         " {{ numbers | map('string') | join }} {{ [' a ', 'b '] | map('trim') | list }} {{ numbers | select('odd') | list }}",
         kChat},
        {"tests",
         "{{ messages is defined }} {{ missing is defined }} {{ missing is not defined }} {{ none is none }}"
         " {{ true is true }} {{ 1 is true }} {{ false is false }} {{ 'a' is string }} {{ 1 is string }}"
         " {{ mapping is mapping }} {{ numbers is mapping }} {{ numbers is sequence }} {{ 'a' is sequence }}"
         " {{ 1 is number }} {{ 1.5 is number }} {{ 'a' is not number }} {{ 2 is in numbers }} {{ 9 is not in numbers }}"
         " {{ 4 is even }} {{ 3 is odd }} {{ 6 is divisibleby 3 }} {{ 'a' is equalto 'a' }} {{ true is number }}"
         " {{ true is boolean }} {{ 1 is integer }} {{ 1.0 is float }} {{ mapping.c is none }}",
         kChat},
        {"string methods",
         "{{ text.startswith('  So') }} {{ text.endswith(('x', 'ds  ')) }} {{ text.split(',') }} {{ text.split() }}"
         " {{ 'a b c'.split(none, 1) }} {{ 'a,b,,c'.split(',', 2) }} [{{ text.strip() }}] [{{ text.lstrip() }}]"
         " [{{ text.rstrip() }}] [{{ '\\n\\nx\\n'.strip('\\n') }}] {{ 'abc'.upper() }} {{ 'ABC'.lower() }}"
         " {{ 'a-b'.replace('-', '+') }} {{ ', '.join(['x', 'y']) }} {{ 'ß'.upper() }}",
         kChat},
        {"dict methods",
         "{{ mapping.get('b') }} {{ mapping.get('nope') }} {{ mapping.get('nope', 'fb') }} {{ mapping.items() | list }}"
         " {{ mapping.keys() | list }} {{ mapping.values() | list | length }} {{ mapping['a']['z'] }} {{ mapping.a.z }}",
         kChat},
        {"think splitting as real templates do it",
         "{% set content = '<think>\\nreason\\n</think>\\n\\nanswer' %}{% if '</think>' in content %}"
         "{{ content.split('</think>')[0].rstrip('\\n').split('<think>')[-1].lstrip('\\n') }}|"
         "{{ content.split('</think>')[-1].lstrip('\\n') }}{% endif %}",
         kChat},
        {"list and dict literals",
         "{% set d = {'k': [1, 2], 'n': {'x': none}} %}{{ d.k[1] }} {{ d['n'].x }} {{ d | tojson }} {{ [] }} {{ {} }}"
         " {{ dict(a=1, b='2') }} {{ range(3) | list }} {{ range(1, 10, 3) | list }} {{ range(5, 0, -2) | list }}",
         kChat},
        {"conversions",
         "{{ '42' | int + 1 }} {{ '4.5' | float }} {{ 'x' | int }} {{ 3.9 | int }} {{ -3 | abs }} {{ 'abc' | list }}"
         " {{ numbers | reverse | list }} {{ 'abc' | reverse }} {{ '0x1A' | int(0, 16) }}",
         kChat},
        {"raise_exception",
         "{% for m in messages %}{% if m.role not in ['system', 'user', 'assistant'] %}{{ raise_exception('Unknown role ' + m.role) }}{% endif %}{% endfor %}ok",
         {{"messages", {{{"role", "user"}, {"content", "x"}}, {{"role", "robot"}, {"content", "y"}}}}}},
        {"undefined attribute is an error", "{{ nothing.field }}", kChat},
        {"undefined arithmetic is an error", "{{ nothing + 1 }}", kChat},
        {"undefined prints nothing", "[{{ nothing }}] [{{ messages[0].nothing }}] [{{ nothing ~ 'x' }}] {{ 'a' in nothing }}",
         kChat},
        {"type errors", "{{ 1 < 'a' }}", kChat},
        {"undefined is an empty sequence", "{{ missing is sequence }} {{ missing is iterable }} {{ missing is mapping }}", kChat},
        {"undefined has no number", "{{ missing | int }}", kChat},
        {"unicode text passes through", "{{ messages[1].content }}|{{ messages[1].content | length }}", kChat},
        {"trailing newline is dropped once", "x\n\n", kChat},
    };
}

// Conversations for the real chat template of the reference package.
std::vector<json> qwenConversations() {
    // The system, user and assistant messages carry quotes, a blank line, a dash and non-ASCII
    // text, so the real template's escaping and byte output are compared on more than plain ASCII.
    const json system = {{"role", "system"}, {"content", "You are VarnelithCore. Reply with JSON only."}};
    const json user = {{"role", "user"}, {"content", "Build a page with a \"title\" and a list.\n\nThanks — ünïcødé 😀"}};
    // An assistant turn with a think block, so the real template's splitting of reasoning from the
    // answer runs inside history.
    const json assistant = {{"role", "assistant"}, {"content", "<think>\nplan it\n</think>\n\n{\"surface\": \"x\"}"}};
    // Empty content with the call arguments given as an object, not a string, including a
    // non-ASCII value, so the template must serialise them itself.
    const json toolCall = {{"role", "assistant"},
                           {"content", ""},
                           {"tool_calls", {{{"type", "function"}, {"function", {{"name", "lookup"}, {"arguments", {{"q", "é"}, {"n", 1}}}}}}}}};
    // Appended twice in a row in the fourth conversation, so consecutive tool results are grouped
    // by the template's own logic.
    const json toolResult = {{"role", "tool"}, {"content", "{\"result\": 42}"}};
    const json tools = {{{"type", "function"},
                         {"function", {{"name", "lookup"}, {"description", "Find things"}, {"parameters", {{"type", "object"}}}}}}};
    // Six contexts varying the generation prompt, the presence of tools, `enable_thinking` set to
    // false, and whether history ends on a user or an assistant turn.
    return {
        {{"messages", {system, user}}, {"add_generation_prompt", true}},
        {{"messages", {user}}, {"add_generation_prompt", false}},
        {{"messages", {system, user, assistant, user}}, {"add_generation_prompt", true}},
        {{"messages", {system, user, toolCall, toolResult, toolResult}}, {"add_generation_prompt", true}, {"tools", tools}},
        {{"messages", {user}}, {"add_generation_prompt", true}, {"enable_thinking", false}},
        {{"messages", {system, user, assistant}}, {"add_generation_prompt", false}},
    };
}

// Turns a render-time `TokenizerError` into its message plus `failed = true`, so the caller can
// print either outcome as text. Only render errors are caught here; errors thrown while
// constructing `t` happen at the call site and are caught there.
std::string renderOrError(const ChatTemplate& t, const json& context, bool& failed) {
    try {
        // Reset before rendering so a `true` left in the caller's variable from an earlier case
        // cannot survive a successful render.
        failed = false;
        return t.renderContext(context);
    } catch (const TokenizerError& e) {
        failed = true;
        return e.what();
    }
}

// Parsing and rendering `source` must fail with a message holding `expected`.
void expectTemplateFailure(const char* name, const std::string& source, const char* expected) {
    // Construction and rendering share one try, so a failure at either stage counts. The empty
    // object context leaves every variable undefined. Exceptions of any other type escape and fail
    // the test through gtest.
    SCOPED_TRACE(name);
    try {
        ChatTemplate t(source);
        t.renderContext(json::object());
        // Reached only when neither parsing nor rendering threw.
        ADD_FAILURE() << "rendered";
    } catch (const TokenizerError& e) {
        EXPECT_EQ(e.reason(), TokenizerError::Reason::templateFailed);
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
}

}  // namespace

// One python call renders every case; ours must match byte for byte, and
// fail exactly where the reference fails.
TEST(ChatTemplateTest, RendersLikeTheReferenceRenderer) {
    std::vector<TemplateCase> cases = handWrittenTemplates();
    // When the reference packages are absent, only the hand-written cases are compared and the
    // test still runs.
    const auto modules = TokenizerReference::nodeModules();
    if (modules) {
        std::ifstream in(TokenizerReference::qwen3Folder(*modules) + "/tokenizer_config.json");
        const json config = json::parse(in);
        // The same template source is added once per conversation, so each conversation becomes a
        // separate compared case.
        for (const json& conversation : qwenConversations())
            cases.push_back({"real qwen3 chat template", config["chat_template"].get<std::string>(), conversation});
    } else {
        std::fprintf(stderr, "*** reference npm packages missing: the real chat template is not compared ***\n");
    }
    // Request shape: `cases` is an array of `template` and `context` objects, in the same order as
    // `cases`, which is what lets `reference[i]` be matched to `cases[i]`.
    json request = {{"cases", json::array()}};
    for (const auto& c : cases) request["cases"].push_back({{"template", c.source}, {"context", c.context}});
    const json reference = TokenizerReference::runPython("render.py", request);
    // A hard assertion, so the loop below never indexes past the reference results.
    ASSERT_EQ(reference.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        // The trace holds the index and full source, since the real-template cases share one name
        // and differ only by position.
        SCOPED_TRACE(std::string(cases[i].name) + " #" + std::to_string(i) + ":\n" + cases[i].source);
        bool failed = false;
        std::string ours;
        // The constructor throws on parse errors, which `renderOrError` would not catch; this
        // outer catch records them the same way as render errors.
        try {
            ours = renderOrError(ChatTemplate(cases[i].source), cases[i].context, failed);
        } catch (const TokenizerError& e) {
            failed = true;
            ours = e.what();
        }
        // When the reference fails, matching messages are not required, only that ours fails too.
        // The `raise_exception` case must additionally carry the template's own text, "Unknown
        // role robot", built from the "robot" role.
        if (reference[i].contains("error")) {
            EXPECT_TRUE(failed) << "reference failed with: " << reference[i]["error"] << "\nwe rendered: " << ours;
            if (std::string(cases[i].name) == "raise_exception") {
                EXPECT_NE(ours.find("Unknown role robot"), std::string::npos) << ours;
            }
        } else {
            // When the reference succeeds, ours must not fail and must match byte for byte.
            EXPECT_FALSE(failed) << ours;
            EXPECT_EQ(ours, reference[i]["output"].get<std::string>());
        }
    }
}

TEST(ChatTemplateTest, ErrorsNameTheLine) {
    struct Case {
        const char* name;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"unclosed if", "a\n{% if x %}\nb\n", "line "},
        {"bad expression", "line one\nline two {{ 1 + }}\n", "line 2"},
        {"unknown tag", "\n\n{% frobnicate %}", "line 3"},
        {"unknown filter", "x\n{{ 'a' | nosuchfilter }}", "line 2"},
        {"unknown test", "{{ 1 is frob }}", "line 1"},
        {"missing end of print", "a\nb\n{{ x ", "line 3"},
        {"unterminated string", "{{ 'abc }}", "line 1"},
        {"unclosed comment", "{# never closed", "line 1"},
        {"raise inside a macro", "{% macro m() %}\n\n{{ raise_exception('stop here') }}{% endmacro %}\n{{ m() }}", "line 3: stop here"},
        {"undefined attribute deep down", "{% for m in [1] %}\n{% if true %}\n{{ m.x.y }}{% endif %}{% endfor %}", "line 3"},
        {"break outside a loop", "\n{% break %}", "line 2"},
        {"mismatched bracket", "{{ (1, 2] }}", "line 1"},
        {"assignment to a plain value", "{% set d = {} %}\n{% set d.x = 1 %}", "line 2"},
    };
    for (const Case& c : cases) expectTemplateFailure(c.name, c.source, c.expected);
}

// Each hostile template must end with an error, not hang or exhaust memory.
TEST(ChatTemplateTest, HostileTemplatesEndWithAClearError) {
    struct Case {
        const char* name;
        std::string source;
        const char* expected;
    };
    // Each case pushes one limit. "doubling text" would reach 8·2^64 characters after 64
    // doublings. "enormous output" writes 100000 characters 100000 times, 10^10 bytes. The
    // repetition, list and range cases ask for 10^11 elements at once. "endless work" runs 10^12
    // empty iterations that print nothing, so only a step count can stop it. "deep nesting" puts
    // 100000 parentheses around one literal.
    const Case cases[] = {
        {"endless recursion", "{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}", "nest too deeply"},
        {"mutual recursion", "{% macro a() %}{{ b() }}{% endmacro %}{% macro b() %}{{ a() }}{% endmacro %}{{ a() }}",
         "nest too deeply"},
        {"doubling text", "{% set ns = namespace(s='xxxxxxxx') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}",
         "too large"},
        {"enormous output", "{% set s = '0123456789' * 10000 %}{% for i in range(100000) %}{{ s }}{% endfor %}", "too large"},
        {"huge repetition", "{{ 'x' * 100000000000 }}", "too large"},
        {"huge list", "{{ [1] * 100000000000 }}", "too large"},
        {"huge range", "{{ range(100000000000) | length }}", "too large"},
        {"endless work, no output",
         "{% for i in range(1000000) %}{% for j in range(1000000) %}{% endfor %}{% endfor %}", "too many steps"},
        {"deep nesting", "{{ " + std::string(100000, '(') + "1" + std::string(100000, ')') + " }}", "nested too deeply"},
        {"deep blocks", [] {
             // 5000 `if` tags with no `endif`; the expected message shows the depth limit must
             // fire before the missing end tags are reported.
             std::string s;
             for (int i = 0; i < 5000; ++i) s += "{% if true %}";
             return s;
         }(),
         "nested too deeply"},
        {"value containing itself", "{% set ns = namespace() %}{% set ns.me = ns %}{{ ns }}", "contains itself"},
    };
    for (const Case& c : cases) expectTemplateFailure(c.name, c.source, c.expected);
}

// Exercises `render` rather than `renderContext`: the messages, the generation flag and the extra
// variables must all reach the template under the names it reads.
TEST(ChatTemplateTest, MessagesAndVariablesReachTheTemplate) {
    const ChatTemplate t(
        "{% for m in messages %}<{{ m.role }}>{{ m.content }}{% endfor %}{% if add_generation_prompt %}+{% endif %}{{ eos_token }}");
    // Each pair becomes a message whose role and content are the pair's two strings, as the
    // expected output shows. `eos_token` arrives through the extra variables object.
    EXPECT_EQ(t.render({{"system", "s"}, {"user", "u"}}, true, {{"eos_token", "</s>"}}), "<system>s<user>u+</s>");
    // With the flag false, no "+" is printed. With no extra variables, `eos_token` is undefined
    // and prints nothing, so the output ends right after the last content.
    EXPECT_EQ(t.render({{"user", "u"}}, false, json::object()), "<user>u");
}
