#pragma once

#include "llm/JinjaValue.h"

#include <memory>
#include <string>
#include <vector>

// The parsed form of a template: what JinjaParser builds and JinjaTemplate runs.
namespace llm::jinja {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind {
        literal,    // value
        name,       // name
        attribute,  // children[0].name
        item,       // children[0][children[1]]
        slice,      // children[0][children[1]:children[2]:children[3]], parts may be null
        call,       // children[0](children[1..], named)
        filter,     // children[0] | name(children[1..], named)
        test,       // children[0] is [not] name(children[1..], named)
        unary,      // name is "-", "+" or "not"
        binary,     // children[0] name children[1]; name is the operator
        compare,    // children[0] ops[0] children[1] ops[1] children[2] ...
        logicalAnd,
        logicalOr,
        condition,  // children[0] if children[1] else children[2] (may be null)
        list,
        tuple,
        dict,       // children alternate key, value
    };
    Kind kind;
    int line = 0;
    Value value;
    std::string name;
    std::vector<ExprPtr> children;
    std::vector<std::pair<std::string, ExprPtr>> named;
    std::vector<std::string> ops;
    bool negated = false;

    Expr(Kind k, int l) : kind(k), line(l) {}
};

struct Node;
using NodePtr = std::unique_ptr<Node>;
using Body = std::vector<NodePtr>;

struct Node {
    enum class Kind {
        text,        // text
        output,      // exprs[0]
        branch,      // if/elif: exprs[i] guards bodies[i]; an extra body is the else
        loop,        // for targets in exprs[0] [if exprs[1]]: bodies[0], else bodies[1]
        assign,      // set targets = exprs[0]; attribute set when `attribute` is non-empty
        capture,     // set targets[0] %}bodies[0]{% endset
        macro,       // macro text(targets with defaults exprs, null when none): bodies[0]
        loopBreak,
        loopContinue,
    };
    Kind kind;
    int line = 0;
    std::string text;
    std::vector<ExprPtr> exprs;
    std::vector<Body> bodies;
    std::vector<std::string> targets;
    std::string attribute;
    bool hasLoopFilter = false;

    Node(Kind k, int l) : kind(k), line(l) {}
};

// Parses template source; throws Error naming the line.
Body parseTemplate(const std::string& source);

}  // namespace llm::jinja
