/*
 * Renders a parsed template body against a JSON context. render() turns the context object into a
 * root Scope, and a Renderer walks the node list, appending text to one output string. Scopes form
 * a parent-linked chain: the Renderer holds the current one, and ScopeSwap installs a child scope
 * for each loop round and macro call, then restores the old one when it ends, even when an
 * exception unwinds. Expressions are evaluated recursively by eval, and statements by renderNode,
 * each stamping its line on any jinja Error that passes through. Break and continue travel up as a
 * flag that render checks after each node and that loops and macro calls reset.
 */
#include "llm/JinjaTemplate.h"

#include "llm/JinjaAst.h"
#include "llm/JinjaBuiltins.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

namespace llm {

using namespace jinja;

namespace {

// Fallback result of evalUnchecked when no case of its switch matches the expression kind.
const Value kNoValue;

// One level of variables. Lookups walk from this scope up through its parents, so a name bound in
// an inner scope shadows the same name in an outer one.
struct Scope {
    std::unordered_map<std::string, Value> vars;
    std::shared_ptr<Scope> parent;

    // Returns a pointer into the map of the level that holds the name, or nullptr when no level
    // defines it. The pointer stays valid only while that map is not changed and the scope is
    // alive.
    const Value* find(const std::string& name) const {
        for (const Scope* s = this; s; s = s->parent.get()) {
            const auto it = s->vars.find(name);
            if (it != s->vars.end()) return &it->second;
        }
        return nullptr;
    }
};

// Runs a parsed template. Loop bodies and macros get a scope of their own,
// as in Jinja: a `set` inside a loop body does not outlive its round, so
// state that must cross rounds lives in a namespace.
class Renderer {
public:
    // Globals are installed for each Renderer, because range captures this Renderer to charge its
    // own budget.
    Renderer(const JinjaLimits& limits, std::shared_ptr<Scope> root) : m_budget(limits), m_scope(std::move(root)) {
        installGlobals();
    }

    // Stops after the first node that sets break or continue and leaves the flag set, so that
    // nested branch bodies pass it up until the enclosing loop or macro call clears it.
    void render(const Body& body, std::string& out) {
        for (const NodePtr& node : body) {
            renderNode(*node, out);
            if (m_flow != Flow::normal) return;
        }
    }

private:
    enum class Flow { normal, breakLoop, continueLoop };

    // RAII swap of the current scope. The constructor moves the old scope out and installs s, and
    // the destructor moves it back, so an Error thrown inside a loop body or macro still restores
    // the caller's scope. Swaps must nest the way block-scoped locals do.
    struct ScopeSwap {
        ScopeSwap(Renderer& r, std::shared_ptr<Scope> s) : renderer(r), saved(std::move(r.m_scope)) {
            renderer.m_scope = std::move(s);
        }
        ~ScopeSwap() { renderer.m_scope = std::move(saved); }
        Renderer& renderer;
        std::shared_ptr<Scope> saved;
    };

    // A fresh, empty scope whose parent is the current one. The shared parent pointer keeps the
    // outer scope alive for as long as the child lives.
    std::shared_ptr<Scope> childScope() const {
        auto s = std::make_shared<Scope>();
        s->parent = m_scope;
        return s;
    }

    // The budget is checked after the text is appended, against the full length of the string
    // being built. Captured text in a set block is therefore measured against its own buffer.
    void append(std::string& out, const std::string& text) {
        out += text;
        m_budget.checkText(out.size());
    }

    // Every statement costs one tick before dispatch. Any jinja Error raised while rendering the
    // node, including errors from nested nodes, passes through setLine with this node's line and
    // is then rethrown.
    void renderNode(const Node& node, std::string& out) {
        try {
            m_budget.tick();
            switch (node.kind) {
            case Node::Kind::text: append(out, node.text); break;
            case Node::Kind::output: append(out, eval(*node.exprs[0]).str()); break;
            case Node::Kind::branch: renderBranch(node, out); break;
            case Node::Kind::loop: renderLoop(node, out); break;
            case Node::Kind::assign: assign(node); break;
            // A set block: the body renders into a separate string, which is then bound as a
            // string value in the current scope instead of being written to out.
            case Node::Kind::capture: {
                std::string captured;
                render(node.bodies[0], captured);
                m_scope->vars[node.targets[0]] = Value(std::move(captured));
                break;
            }
            case Node::Kind::macro: defineMacro(node); break;
            // Only the flag is set here. render returns up through enclosing bodies until
            // renderLoop sees the flag.
            case Node::Kind::loopBreak: m_flow = Flow::breakLoop; break;
            case Node::Kind::loopContinue: m_flow = Flow::continueLoop; break;
            }
        } catch (Error& e) {
            e.setLine(node.line);
            throw;
        }
    }

    // exprs holds one condition per if/elif and bodies holds one body for each, plus an optional
    // trailing else body. The first truthy condition wins, and later conditions are never
    // evaluated. Example: with two conditions and three bodies, and both conditions false,
    // bodies[2] is rendered.
    void renderBranch(const Node& node, std::string& out) {
        for (size_t i = 0; i < node.exprs.size(); ++i) {
            if (eval(*node.exprs[i]).truthy()) {
                render(node.bodies[i], out);
                return;
            }
        }
        if (node.bodies.size() > node.exprs.size()) render(node.bodies.back(), out);
    }

    // A single target takes the value whole. Several targets unpack it by iterating, and the
    // counts must match exactly. Example: targets (k, v) with value ['a', 1, 2] throws "too many
    // values to unpack (expected 2, got 3)". The 0 line in the Error is replaced later by eval or
    // renderNode.
    void bindTargets(Scope& scope, const std::vector<std::string>& targets, const Value& value) {
        if (targets.size() == 1) {
            scope.vars[targets[0]] = value;
            return;
        }
        const std::vector<Value> parts = iterate(value);
        if (parts.size() != targets.size())
            throw Error(0, std::string(parts.size() > targets.size() ? "too many" : "not enough") +
                               " values to unpack (expected " + std::to_string(targets.size()) + ", got " +
                               std::to_string(parts.size()) + ")");
        for (size_t i = 0; i < targets.size(); ++i) scope.vars[targets[i]] = parts[i];
    }

    // exprs[0] is the iterable and exprs[1] the optional loop filter. bodies[0] is the loop body
    // and bodies[1] the optional else body, which renders when nothing is left after filtering.
    // The iterable is expanded into a vector before any round runs.
    void renderLoop(const Node& node, std::string& out) {
        std::vector<Value> items = iterate(eval(*node.exprs[0]));
        if (node.hasLoopFilter) {
            std::vector<Value> kept;
            for (const Value& item : items) {
                m_budget.tick();
                // Each candidate is bound in a throwaway child scope. The filter therefore sees
                // the loop targets but not the loop object, and nothing it binds survives the
                // candidate.
                auto probe = childScope();
                bindTargets(*probe, node.targets, item);
                ScopeSwap swap(*this, probe);
                if (eval(*node.exprs[1]).truthy()) kept.push_back(item);
            }
            items = std::move(kept);
        }
        if (items.empty()) {
            if (node.bodies.size() > 1) render(node.bodies[1], out);
            return;
        }
        // One loop object for the whole loop, advanced in place each round,
        // as Jinja's own loop context is.
        const auto length = static_cast<int64_t>(items.size());
        // Held by shared pointer so that the cycle closure reads the round index written below.
        // Example: in round 4, loop.cycle('odd', 'even') returns positional[4 % 2], which is
        // 'odd'.
        auto round = std::make_shared<int64_t>(0);
        Value loop = Value::dict();
        Dict& d = loop.dictRef();
        // Set first, in this order, on an empty dict. Because Dict::set appends each new key,
        // entries[0..10] line up with these names, and the loop below can write fields by position
        // instead of by key. cycle, added afterwards, sits at index 11.
        const char* const kFields[] = {"index", "index0", "revindex", "revindex0", "first", "last",
                                       "length", "depth", "depth0", "previtem", "nextitem"};
        for (const char* field : kFields) d.set(field, Value());
        d.set("length", Value(length));
        d.set("depth", Value(1));
        d.set("depth0", Value(0));
        auto cycle = std::make_shared<Function>();
        cycle->name = "cycle";
        cycle->call = [round](const CallArguments& a) {
            if (a.positional.empty()) throw Error(0, "no items for cycling given");
            return a.positional[static_cast<size_t>(*round) % a.positional.size()];
        };
        d.set("cycle", Value(std::move(cycle)));
        auto& e = d.entries;  // fields in kFields order
        for (int64_t i = 0; i < length; ++i) {
            m_budget.tick();
            *round = i;
            // Example with length 3 in round i = 0: index is 1, index0 is 0, revindex is 3,
            // revindex0 is 2, first is true and last is false.
            e[0].second = Value(i + 1);
            e[1].second = Value(i);
            e[2].second = Value(length - i);
            e[3].second = Value(length - i - 1);
            e[4].second = Value(i == 0);
            e[5].second = Value(i == length - 1);
            // previtem is undefined in the first round and nextitem in the last, each carrying the
            // message that using it reports.
            e[9].second = i > 0 ? items[static_cast<size_t>(i - 1)] : Value::undefined("there is no previous item");
            e[10].second = i + 1 < length ? items[static_cast<size_t>(i + 1)] : Value::undefined("there is no next item");
            auto scope = childScope();
            bindTargets(*scope, node.targets, items[static_cast<size_t>(i)]);
            // Bound after the targets, so a loop target named loop is overwritten by the loop
            // object in the body.
            scope->vars["loop"] = loop;
            ScopeSwap swap(*this, scope);
            render(node.bodies[0], out);
            // break ends the whole loop. continue and a normal end both just reset the flag and go
            // on to the next round.
            if (m_flow == Flow::breakLoop) {
                m_flow = Flow::normal;
                break;
            }
            m_flow = Flow::normal;
        }
    }

    // A plain set binds in the current scope, so inside a loop round or macro the binding vanishes
    // when that scope is swapped out. "set ns.attr = ..." instead finds ns anywhere up the chain
    // and writes into the namespace dict itself. The value is evaluated before the target is
    // checked, so an error in the expression is reported first.
    void assign(const Node& node) {
        Value value = eval(*node.exprs[0]);
        if (node.attribute.empty()) {
            bindTargets(*m_scope, node.targets, value);
            return;
        }
        const Value* target = m_scope->find(node.targets[0]);
        if (!target || !target->isDict() || !target->dictRef().isNamespace)
            throw Error(0, "cannot assign attribute on non-namespace object");
        target->dictRef().set(node.attribute, std::move(value));
    }

    // node.text is the macro name, targets are its parameter names, exprs are the default
    // expressions (null where a parameter has none), and bodies[0] is the body. The macro is bound
    // in the current scope, and its closure captures this Renderer and the node by pointer.
    void defineMacro(const Node& node) {
        auto macro = std::make_shared<Function>();
        macro->name = node.text;
        // A weak link: the scope holds the macro, so a strong one would leak both.
        std::weak_ptr<Scope> home = m_scope;
        const Node* definition = &node;
        macro->call = [this, home, definition](const CallArguments& args) {
            // Locking fails once the defining scope is gone. Example: a macro defined inside a
            // loop round, stored in a namespace and called after that round has ended.
            const std::shared_ptr<Scope> scope = home.lock();
            if (!scope) throw Error(0, "macro '" + definition->text + "' is called outside its scope");
            return callMacro(*definition, scope, args);
        };
        m_scope->vars[node.text] = Value(std::move(macro));
    }

    // Arguments fill a fresh scope whose parent is the scope the macro was defined in, not the
    // caller's scope, so the body sees names from where it was defined. The checks run in order:
    // depth, positional count, then keyword names.
    Value callMacro(const Node& node, const std::shared_ptr<Scope>& home, const CallArguments& args) {
        if (m_callDepth >= m_budget.limits().maxCallDepth)
            throw Error(0, "macro calls nest too deeply (a macro that calls itself without end?)");
        const auto& params = node.targets;
        if (args.positional.size() > params.size())
            throw Error(0, "macro '" + node.text + "' takes not more than " + std::to_string(params.size()) +
                               " argument(s)");
        auto scope = std::make_shared<Scope>();
        scope->parent = home;
        for (const auto& [key, value] : args.named) {
            if (std::find(params.begin(), params.end(), key) == params.end())
                throw Error(0, "macro '" + node.text + "' takes no keyword argument '" + key + "'");
            scope->vars[key] = value;
        }
        // The scope is swapped in before defaults are evaluated, so a default can use earlier
        // parameters. Example: macro m(a, b=a) called as m(1) gives b = 1, because a is already
        // set when index 1 is reached.
        ScopeSwap swap(*this, scope);
        for (size_t i = 0; i < params.size(); ++i) {
            if (i < args.positional.size()) scope->vars[params[i]] = args.positional[i];
            else if (!scope->vars.count(params[i]))
                scope->vars[params[i]] = node.exprs[i] ? eval(*node.exprs[i])
                                                       : Value::undefined("parameter '" + params[i] + "' was not provided");
        }
        // The depth counter covers only the body rendering, not default evaluation. The catch-all
        // restores it on any exception before rethrowing.
        ++m_callDepth;
        std::string out;
        try {
            render(node.bodies[0], out);
        } catch (...) {
            --m_callDepth;
            throw;
        }
        --m_callDepth;
        // A break or continue left pending in the macro body does not leak into the caller's loop.
        m_flow = Flow::normal;
        return Value(std::move(out));
    }

    // children[0] is the callee, or the input of a filter or test, so arguments start at index 1.
    // Positional arguments are evaluated left to right, then named ones in source order.
    CallArguments arguments(const Expr& e) {
        CallArguments args;
        for (size_t i = 1; i < e.children.size(); ++i) args.positional.push_back(eval(*e.children[i]));
        for (const auto& [key, value] : e.named) args.named.emplace_back(key, eval(*value));
        return args;
    }

    // Template variables are searched first, then globals, so a context key or set named range
    // shadows the built-in. An unknown name yields an Undefined that carries its message instead
    // of throwing here.
    Value lookup(const std::string& name) const {
        if (const Value* v = m_scope->find(name)) return *v;
        const auto it = m_globals.find(name);
        if (it != m_globals.end()) return it->second;
        return Value::undefined("'" + name + "' is undefined");
    }

    // Any jinja Error from this expression or its subexpressions passes through setLine with this
    // expression's line before it is rethrown.
    Value eval(const Expr& e) {
        try {
            return evalUnchecked(e);
        } catch (Error& error) {
            error.setLine(e.line);
            throw;
        }
    }

    Value evalUnchecked(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::literal: return e.value;
        case Expr::Kind::name: return lookup(e.name);
        case Expr::Kind::attribute: return getAttribute(eval(*e.children[0]), e.name, m_budget);
        case Expr::Kind::item: return getItem(eval(*e.children[0]), eval(*e.children[1]), m_budget);
        case Expr::Kind::slice: {
            const Value object = eval(*e.children[0]);
            // A missing slice bound becomes None, so that a[::2] passes None for the start and
            // stop.
            auto part = [&](size_t i) { return e.children[i] ? eval(*e.children[i]) : Value(None{}); };
            return sliceOf(object, part(1), part(2), part(3));
        }
        case Expr::Kind::call: {
            const Value callee = eval(*e.children[0]);
            // Calling an undefined name fails through failUndefined, which uses the message the
            // Undefined carries.
            if (callee.isUndefined()) failUndefined(callee);
            if (!callee.isFunction()) throw Error(0, "'" + callee.typeName() + "' object is not callable");
            const CallArguments args = arguments(e);
            // One tick for each call, charged after the arguments are evaluated and before the
            // function runs.
            m_budget.tick();
            return callee.functionRef().call(args);
        }
        case Expr::Kind::filter: {
            const Value input = eval(*e.children[0]);
            return applyFilter(e.name, input, arguments(e), m_budget);
        }
        case Expr::Kind::test: {
            const Value input = eval(*e.children[0]);
            // negated flips the test's result for "is not". Example: "x is not none" with x = None
            // gives true != true, which is false.
            return Value(applyTest(e.name, input, arguments(e)) != e.negated);
        }
        case Expr::Kind::unary: {
            const Value v = eval(*e.children[0]);
            // not accepts any value, including Undefined. The other unary operators need a number.
            if (e.name == "not") return Value(!v.truthy());
            if (v.isUndefined()) failUndefined(v);
            if (!v.isNumber()) throw Error(0, "bad operand type for unary " + e.name + ": '" + v.typeName() + "'");
            // Unary plus turns a bool into an int, so +True is 1, while a float is returned
            // unchanged.
            if (e.name == "+") return v.isFloat() ? v : Value(v.integer());
            if (v.isFloat()) return Value(-v.number());
            // -INT64_MIN has no int64 value.
            if (v.integer() == INT64_MIN) throw Error(0, "integer overflow");
            return Value(-v.integer());
        }
        case Expr::Kind::binary:
            return binaryOperation(e.name, eval(*e.children[0]), eval(*e.children[1]), m_budget);
        // Comparison chains work as in Python. Each operand is evaluated once, and evaluation
        // stops at the first link that fails. Example: 1 < 3 < 2 checks 1 < 3, then 3 < 2, returns
        // false, and would not evaluate any further operands.
        case Expr::Kind::compare: {
            Value left = eval(*e.children[0]);
            for (size_t i = 0; i < e.ops.size(); ++i) {
                Value right = eval(*e.children[i + 1]);
                const std::string& op = e.ops[i];
                bool holds;
                if (op == "==") holds = left.equals(right);
                else if (op == "!=") holds = !left.equals(right);
                else if (op == "in") holds = contains(right, left);
                else if (op == "not in") holds = !contains(right, left);
                else {
                    // Ordering operators go through compare, which throws for types it cannot
                    // order.
                    const int c = left.compare(right);
                    holds = op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
                }
                if (!holds) return Value(false);
                left = std::move(right);
            }
            return Value(true);
        }
        // and and or return one of their operands, not a bool. Example: '' or 'x' gives 'x', and 0
        // and f() gives 0 without calling f.
        case Expr::Kind::logicalAnd: {
            Value left = eval(*e.children[0]);
            return left.truthy() ? eval(*e.children[1]) : left;
        }
        case Expr::Kind::logicalOr: {
            Value left = eval(*e.children[0]);
            return left.truthy() ? left : eval(*e.children[1]);
        }
        case Expr::Kind::condition:
            if (eval(*e.children[1]).truthy()) return eval(*e.children[0]);
            // An inline if without an else yields Undefined when the condition is false, and str()
            // renders that as an empty string.
            return e.children[2] ? eval(*e.children[2]) : Value::undefined("the inline if has no else");
        case Expr::Kind::list:
        case Expr::Kind::tuple: {
            std::vector<Value> items;
            for (const ExprPtr& child : e.children) items.push_back(eval(*child));
            return Value::list(std::move(items), e.kind == Expr::Kind::tuple);
        }
        case Expr::Kind::dict: {
            Value d = Value::dict();
            // Children alternate key and value. A repeated key overwrites the earlier value but
            // keeps its first position, because Dict::set updates an existing key in place.
            for (size_t i = 0; i + 1 < e.children.size(); i += 2) {
                const Value key = eval(*e.children[i]);
                if (!key.isString()) throw Error(0, "dictionary keys must be strings here");
                d.dictRef().set(key.string(), eval(*e.children[i + 1]));
            }
            return d;
        }
        }
        return kNoValue;
    }

    void addGlobal(const std::string& name, std::function<Value(const CallArguments&)> call) {
        auto f = std::make_shared<Function>();
        f->name = name;
        f->call = std::move(call);
        m_globals[name] = Value(std::move(f));
    }

    void installGlobals() {
        // The message is the str() of the first positional argument, or a fixed text when none is
        // given.
        addGlobal("raise_exception", [](const CallArguments& a) -> Value {
            throw Error(0, a.positional.empty() ? std::string("raise_exception was called") : a.positional[0].str());
        });
        // Mapping arguments are merged in order and keyword arguments after them. For a repeated
        // key the later value wins but keeps the earlier position.
        auto makeDict = [](const CallArguments& a, bool isNamespace) {
            Value d = Value::dict();
            d.dictRef().isNamespace = isNamespace;
            for (const Value& v : a.positional) {
                if (!v.isDict()) throw Error(0, "expected a mapping argument");
                for (const auto& [key, value] : v.dictRef().entries) d.dictRef().set(key, value);
            }
            for (const auto& [key, value] : a.named) d.dictRef().set(key, value);
            return d;
        };
        addGlobal("namespace", [makeDict](const CallArguments& a) { return makeDict(a, true); });
        addGlobal("dict", [makeDict](const CallArguments& a) { return makeDict(a, false); });
        addGlobal("range", [this](const CallArguments& a) {
            auto arg = [&](size_t i) {
                // Bools count as 0 and 1 through integer(). Any other type throws.
                if (!a.positional[i].isInt() && !a.positional[i].isBool())
                    throw Error(0, "range() expects integers, not '" + a.positional[i].typeName() + "'");
                return a.positional[i].integer();
            };
            if (a.positional.empty() || a.positional.size() > 3) throw Error(0, "range expected 1 to 3 arguments");
            const int64_t start = a.positional.size() == 1 ? 0 : arg(0);
            const int64_t stop = a.positional.size() == 1 ? arg(0) : arg(1);
            const int64_t step = a.positional.size() == 3 ? arg(2) : 1;
            if (step == 0) throw Error(0, "range() arg 3 must not be zero");
            // The count is worked out in double, so stop - start cannot overflow int64. Example:
            // range(0, 10, 3) gives ceil(10 / 3) = 4 items (0, 3, 6, 9), and range(5, 0, -2) gives
            // ceil(5 / 2) = 3 items (5, 3, 1).
            const double count = step > 0 ? std::ceil((static_cast<double>(stop) - static_cast<double>(start)) / static_cast<double>(step))
                                          : std::ceil((static_cast<double>(start) - static_cast<double>(stop)) / static_cast<double>(-step));
            // A count of zero or less means an empty list. The list limit is checked before any
            // item is built.
            m_budget.checkList(count > 0 ? static_cast<size_t>(count) : 0);
            // Building the list is work too: a range inside a loop must not be free.
            m_budget.tick(count > 0 ? static_cast<uint64_t>(count) : 0);
            std::vector<Value> items;
            for (int64_t i = start; step > 0 ? i < stop : i > stop; i += step) items.emplace_back(i);
            return Value::list(std::move(items));
        });
    }

    Budget m_budget;
    // The innermost active scope. It changes only through ScopeSwap and returns to the root when
    // rendering ends.
    std::shared_ptr<Scope> m_scope;
    std::unordered_map<std::string, Value> m_globals;
    Flow m_flow = Flow::normal;
    // Number of macro bodies being rendered right now, compared against maxCallDepth before each
    // call.
    int m_callDepth = 0;
};

}  // namespace

struct JinjaTemplate::Impl {
    Body body;
};

// The source is parsed once, here, so parse errors are thrown by the constructor and not by
// render.
JinjaTemplate::JinjaTemplate(const std::string& source) : d(std::make_unique<Impl>()) {
    d->body = parseTemplate(source);
}

JinjaTemplate::~JinjaTemplate() = default;

// Each call builds its own root scope and Renderer, so one parsed template can render any number
// of times without carrying state over. A context that is not a JSON object gives an empty root
// scope.
std::string JinjaTemplate::render(const nlohmann::ordered_json& context, const JinjaLimits& limits) const {
    auto root = std::make_shared<Scope>();
    if (context.is_object())
        for (const auto& [key, value] : context.items()) root->vars[key] = Value::fromJson(value);
    Renderer renderer(limits, root);
    std::string out;
    renderer.render(d->body, out);
    return out;
}

}  // namespace llm
