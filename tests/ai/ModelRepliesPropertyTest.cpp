// Salvage and the lenient reader over generated hostile input: the salvage
// contract held against the shipped catalog, and no reply, however mangled,
// crashes or hangs the readers.
#include "ai/VarnelithCoreModel.h"

#include "support/QtPrinters.h"
#include "surface/SurfaceValidator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <random>

using nlohmann::json;
using Model = VarnelithCoreModel;

namespace {

// Builds random, often invalid, surface-like trees from a seeded mt19937, so each seed always
// yields the same tree. node, value, children and items call one another, and m_maxDepth stops the
// nesting; only chain goes deeper.
class HostileTrees {
public:
    explicit HostileTrees(unsigned seed) : m_rng(seed) {}

    // The type is missing, a number or null, one of two names, a name outside the usual list or an
    // empty string, or, in five of nine draws, one of nine ordinary types.
    json node(int depth)
    {
        json n = json::object();
        switch (pick(9)) {
        case 0: break;  // no type
        case 1: n["type"] = pick(2) ? json(7) : json(nullptr); break;
        case 2: n["type"] = oneOf({"Form", "Color"}); break;
        case 3: n["type"] = oneOf({"Section", "Hero", "Wrapper", "field", ""}); break;
        default: n["type"] = oneOf({"Stack", "Text", "Card", "Field", "Tabs", "Grid", "DataGrid", "Button", "Accordion"});
        }
        // In three of six draws the id is a fresh "n0", "n1", …; otherwise it is missing, an
        // ill-formed string, a number or null.
        switch (pick(6)) {
        case 0: break;
        case 1: n["id"] = oneOf({"9lives", "a b", "", "caf\u00e9"}); break;
        case 2: n["id"] = pick(2) ? json(3) : json(nullptr); break;
        default: n["id"] = "n" + std::to_string(m_next++);
        }
        // Zero to five extra properties with random values; a key drawn twice is overwritten, so a
        // node can end up with fewer.
        for (int i = pick(6); i > 0; --i)
            n[oneOf(keys)] = value(depth);
        // Nested containers are only added below m_maxDepth; nodes inside item content are built
        // at depth + 2, so they reach the limit one level sooner.
        if (depth < m_maxDepth) {
            if (pick(3) == 0)
                n["children"] = children(depth + 1);
            if (pick(5) == 0)
                n["items"] = items(depth + 2);
            // "content" directly on a node: a single node in two of three draws, otherwise a
            // children-style array.
            if (pick(6) == 0)
                n["content"] = pick(3) ? node(depth + 1) : children(depth + 1);
        }
        return n;
    }

    // A straight chain, past the validator's depth limit.
    json chain(int length)
    {
        // Nodes built at m_maxDepth get no nested containers, and their object values are empty,
        // so each link has exactly one child; 24 links over the base node give 25 levels, past the
        // validator's limit of 20.
        json n = node(m_maxDepth);
        for (int i = 0; i < length; ++i) {
            json parent = node(m_maxDepth);
            parent["children"] = json::array({n});
            n = parent;
        }
        return n;
    }

    // Uniform in [0, n - 1]; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    void setMaxDepth(int depth) { m_maxDepth = depth; }

private:
    std::string oneOf(std::initializer_list<const char*> options)
    {
        // Two overloads: literal lists at the call site, and the stored keys vector.
        return *(options.begin() + pick(int(options.size())));
    }
    std::string oneOf(const std::vector<const char*>& options) { return options[size_t(pick(int(options.size())))]; }

    // Ten kinds of property value. Case 6 gives strings meant to miss the catalog's enums, and
    // case 5 nests a node only while below the depth limit.
    json value(int depth)
    {
        switch (pick(10)) {
        case 0: return nullptr;
        case 1: return pick(2) == 0;
        case 2: return pick(100) - 50;
        case 3: return 2.5;
        case 4: return json::array({"a", 1});
        case 5: return depth < m_maxDepth ? node(depth + 1) : json::object();
        case 6: return oneOf({"zzz", "middle", "purple", "slider"});  // enum misses
        case 7: return oneOf({"small", "large", "center", "input", "color", "danger", "email"});
        case 8: return "";
        default: return "  text ";
        }
    }

    // Zero to three nodes, and in one draw of six a stray string or number that makes the array
    // mixed.
    json children(int depth)
    {
        json list = json::array();
        for (int i = pick(4); i > 0; --i)
            list.push_back(node(depth));
        if (pick(6) == 0)
            list.push_back(pick(2) ? json("stray") : json(1));
        return list;
    }

    // Zero to two items labelled "tab"; three in four get content, which is usually a children
    // array and sometimes a plain string.
    json items(int depth)
    {
        json list = json::array();
        for (int i = pick(3); i > 0; --i) {
            json item = {{"label", "tab"}};
            if (pick(4) != 0)
                item["content"] = pick(5) ? children(depth) : json("plain");
            list.push_back(item);
        }
        return list;
    }

    // The property names drawn for a node's extra properties.
    const std::vector<const char*> keys = {"gap", "align", "padding", "text", "as", "tone", "title", "value",
                                           "control", "inputType", "label", "name", "placeholder", "hint",
                                           "columns", "hidden", "description", "subtitle", "caption", "selected",
                                           "multiple", "onClick", "style", "html"};
    std::mt19937 m_rng;
    int m_maxDepth = 5;
    // Counter behind the "n…" ids, unique within one generator.
    int m_next = 0;
};

// Wraps a root into a {"surface", "root"} document, the text validateSurfaceJSON takes.
QString documentText(const json& root) { return QString::fromStdString(json{{"surface", "s"}, {"root", root}}.dump()); }

}  // namespace

TEST(ModelRepliesProperties, SalvageIsIdempotentAndLeavesOnlyStructuralProblems)
{
    // Salvage goes by the catalog rules, so without them the problem check below would mean
    // nothing.
    ASSERT_FALSE(SurfaceValidator::catalogRules().isEmpty()) << "the shipped catalog did not load";
    // What salvage cannot mend: missing types, ids, required properties, size.
    const QRegularExpression allowed(QStringLiteral(
        R"re(^surface\.root(\.children\[\d+\]|\.items\[\d+\]\.content\[\d+\])*)re"
        R"re((: exceeds maximum nodes of 500|: exceeds maximum depth of 20|\.type: node must be an object with a type|)re"
        R"re(\.id: id must match \^\[A-Za-z\]\[A-Za-z0-9\._:-\]\{0,127\}\$|\.id: id is required and must be a string|)re"
        R"re(\.(\w+): property "\w+" is required)$)re"));
    ASSERT_TRUE(allowed.isValid());

    int problemsSeen = 0;
    // 400 seeds. The 8 multiples of 50 build a chain, the 8 seeds of the form 50k + 1 build a wide
    // Section, and the rest build an ordinary random tree from depth 0.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        HostileTrees trees(seed);
        json tree;
        if (seed % 50 == 0) {
            tree = trees.chain(24);
        } else if (seed % 50 == 1) {
            // With depth limit 2, each of the 300 children can carry its own descendants, so the
            // total can pass the 500-node limit.
            trees.setMaxDepth(2);
            tree = {{"type", "Section"}, {"id", "wide"}, {"children", json::array()}};
            for (int i = 0; i < 300; ++i)
                tree["children"].push_back(trees.node(1));
        } else {
            tree = trees.node(0);
        }
        const json salvaged = Model::salvageSurface(tree);
        // Salvaging a salvaged tree must change nothing.
        ASSERT_EQ(Model::salvageSurface(salvaged), salvaged) << "seed " << seed << "\n" << tree.dump();

        const auto problems = SurfaceValidator::validateSurfaceJSON(documentText(salvaged));
        // The optional must hold a problem list, which shows the document could be read; every
        // problem in it must then match the allowed patterns.
        ASSERT_TRUE(problems) << "seed " << seed;
        for (const QString& problem : *problems) {
            ++problemsSeen;
            EXPECT_TRUE(allowed.match(problem).hasMatch())
                << "seed " << seed << ": " << problem.toStdString() << "\n" << salvaged.dump();
        }
    }
    // Checks that the trees still produce problems salvage cannot mend, so the pattern check is
    // not passing on empty lists.
    EXPECT_GT(problemsSeen, 0) << "the generator no longer produces what salvage cannot mend";
}

TEST(ModelRepliesProperties, MangledRepliesNeitherCrashNorHang)
{
    // Two starting replies: one full reply with prose around it and every kind of database
    // declaration, and one with a missing comma and trailing commas.
    const std::vector<std::string> replies = {
        R"(Sure! {"surface": "shop", "root": {"type": "Stack", "id": "page", "children": [
            {"type": "Form", "id": "signup", "label": "Sign up", "children": [{"type": "Field", "id": "email_input"}]},
            {"type": "DataGrid", "id": "orders", "columns": [{"key": "total"}]},
            {"type": "Tabs", "id": "t", "items": [{"label": "A", "content": [{"type": "Hero", "title": "Hi"}]}]}]},
          "database": {"table": "signups", "map": {"email": "email"}, "lists": [{"into": "orders", "table": "orders"}],
            "values": [{"into": "total", "table": "orders", "aggregate": "count", "filter": "status=open"}],
            "charts": [{"into": "c", "table": "orders", "labelColumn": "city", "aggregate": "sum", "valueColumn": "total"}],
            "mutations": [{"into": "orders", "table": "orders", "allow": ["delete"]}]}} Done.)",
        "{\n  \"surface\": \"s\"\n  \"root\": {\"type\": \"Color\", \"id\": \"c\",},\n}",
    };
    // Characters inserted by the edits: JSON punctuation, a quote, a backslash, white space and a
    // combining acute accent.
    const std::string structural = "{}[],:\"\\\n\r\t \u0301";
    // A fixed seed makes the 1500 rounds repeat exactly.
    std::mt19937 rng(20261213);
    const auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    // Runs every reader on the text and ignores the results, apart from the salvage check.
    // doc->at("root") is only reached after the lenient reader has returned a document, which it
    // does only when "root" is an object.
    const auto exercise = [](const std::string& text) {
        const QString reply = QString::fromStdString(text);
        if (const auto doc = Model::lenientJSONObject(reply)) {
            const json salvaged = Model::salvageSurface(doc->at("root"));
            EXPECT_EQ(Model::salvageSurface(salvaged), salvaged);
            Model::documentNodeCount(*doc);
        }
        Model::stripDatabaseSection(reply);
        Model::bindingFromDatabaseSection(reply);
        Model::listDeclarations(reply);
        Model::valueDeclarations(reply);
        Model::chartDeclarations(reply);
        Model::mutationDeclarations(reply);
        Model::fillFieldNames(reply, {{QStringLiteral("email"), QStringLiteral("email")}});
        Model::fieldNames(reply);
        Model::gridColumns(reply);
    };

    for (int round = 0; round < 1500; ++round) {
        std::string text = replies[pick(replies.size())];
        // Each round starts from a fresh copy of a reply and applies one to four edits.
        for (size_t edits = 1 + pick(4); edits > 0; --edits) {
            switch (pick(5)) {
            // Cuts at any length from 0 up to the whole text.
            case 0: text = text.substr(0, pick(text.size() + 1)); break;  // cut
            case 1: {                                                       // a slice duplicated
                // length is limited to what is left after from, so the slice stays inside the
                // text.
                const size_t from = pick(text.size() + 1);
                const size_t length = pick(text.size() - from + 1);
                text.insert(pick(text.size() + 1), text.substr(from, length));
                break;
            }
            case 2: text.insert(pick(text.size() + 1), 1, structural[pick(structural.size())]); break;
            case 3:
                // pick needs n of at least 1, so an empty text gets no deletion.
                if (!text.empty())
                    text.erase(pick(text.size()), 1);
                break;
            // Doubling at most four times multiplies a round's text by 16 at most.
            default: text = text + text; break;
            }
        }
        exercise(text);
    }

    // Nested 100,000 deep: objects through "root", arrays, children, cut short.
    const int deep = 100000;
    // 100,000 objects nested through "root"; the children string nests 100,000 objects and 100,000
    // arrays in turn; arrays nests 100,000 arrays under root.x.
    std::string roots;
    for (int i = 0; i < deep; ++i)
        roots += R"({"root": )";
    roots += "{}" + std::string(deep, '}');
    std::string children = R"({"root": )";
    for (int i = 0; i < deep; ++i)
        children += R"({"type": "Hero", "children": [)";
    children += "{}";
    for (int i = 0; i < deep; ++i)
        children += "]}";
    children += "}";
    const std::string arrays = R"({"root": {"x": )" + std::string(deep, '[') + std::string(deep, ']') + "}}";
    // Also a children text cut in half and closed with "}", arrays with ",}" added, and 100,000
    // bare braces with nothing inside.
    for (const std::string& text : {roots, children, arrays, children.substr(0, children.size() / 2) + "}",
                                    arrays + ",}", std::string(deep, '{') + std::string(deep, '}')}) {
        // Each text lies far past the 256-level limit or cannot be read, so the reader must return
        // nothing, and exercise must still finish.
        EXPECT_EQ(Model::lenientJSONObject(QString::fromStdString(text)), std::nullopt);
        exercise(text);
    }
}
