/*
 * Runs property checks of moveNodes, duplicate, wrapInGrid and deleteNodes over many random trees,
 * once with unique ids and once with ids that may repeat. Generator builds each tree from a fixed
 * seed, so a failing round replays identically, and it returns the ids it handed out so targets
 * can be picked from them. Helpers such as countUids, parents, firstPath and at read the trees
 * directly. Each test uses them to predict refusals from first-in-pre-order id lookups and then
 * compares the documents before and after the edit.
 */
#include "surface/SurfaceTree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

// Randomised checks of the editing operations over generated trees. Every
// generated node carries a "uid" that no operation reads, so nodes can be
// followed through an edit even when their ids repeat. Expectations are
// worked out here by plain walks of the tree, not through SurfaceTree.

using nlohmann::json;
using SurfaceTree::Path;

namespace {

// Number of trees per test and per parameter. Each round draws a new tree from the same engine, so
// rounds differ while the whole sequence stays fixed by the seed.
constexpr int rounds = 400;

// A generated document paired with the ids handed out while building it; pickIds draws targets
// from this list.
struct Generated {
    json document;
    std::vector<std::string> ids;  // every id of the outline, repeats included
};

// Random tree builder. The random engine is the only state carried between trees; the uid counter
// and the id list restart with each tree.
class Generator {
public:
    Generator(unsigned seed, bool repeatIds) : m_rng(seed), m_repeatIds(repeatIds) {}

    // The root is built at depth 0 as a container and then forced to type Stack. At depth 0 it is
    // never id-less, and it cannot reuse an id because the list is still empty, so its id is
    // always n0.
    Generated tree()
    {
        m_uid = 0;
        m_ids.clear();
        json root = node(0, true);
        root["type"] = "Stack";
        return {json{{"surface", "test"}, {"root", root}}, m_ids};
    }

    // Uniform integer from 0 to below - 1; below must be at least 1.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_rng); }
    // Gives tests the same engine for std::shuffle, so shuffling stays part of the seeded
    // sequence.
    std::mt19937& rng() { return m_rng; }

private:
    // Builds one node and, recursively, its children, drawing from the engine in a fixed order so
    // a seed always gives the same tree. One in ten non-root nodes gets no id. With repeats on,
    // roughly one in four of the rest reuses an id already handed out; otherwise the id is n
    // followed by the uid.
    json node(int depth, bool container)
    {
        static const char* const containerTypes[] = {"Stack", "Card", "Grid"};
        static const char* const leafTypes[] = {"Text", "Button", "Tabs"};
        // Uids count up within a tree, so each node built here has a distinct uid even when ids
        // repeat.
        json n = {{"uid", m_uid++}};
        n["type"] = container ? containerTypes[pick(3)] : leafTypes[pick(3)];
        if (depth > 0 && pick(10) == 0) {
            // an id-less node: never selected, but it must travel along
        } else if (m_repeatIds && !m_ids.empty() && pick(4) == 0) {
            n["id"] = m_ids[static_cast<size_t>(pick(static_cast<int>(m_ids.size())))];
        } else {
            n["id"] = "n" + std::to_string(n["uid"].get<int>());
        }
        if (n.contains("id"))
            m_ids.push_back(n["id"]);
        // The Text inside items content carries a uid, so the count checks notice nodes that live
        // outside children.
        if (n["type"] == "Tabs") {
            // Nested nodes in items travel with their owner; they have no id.
            n["items"] = json::array({{{"label", "t"}, {"content", json::array({{{"type", "Text"}, {"uid", m_uid++}}})}}});
        }
        // Containers above depth 4 get up to five children at the root and up to three below it.
        // Each child is a container with probability one half, and containers at depth 4 stay
        // childless.
        if (container && depth < 4) {
            const int count = pick(depth == 0 ? 6 : 4);
            json kids = json::array();
            for (int i = 0; i < count; ++i)
                kids.push_back(node(depth + 1, pick(2) == 0));
            n["children"] = kids;
        }
        return n;
    }

    std::mt19937 m_rng;
    bool m_repeatIds;
    int m_uid = 0;
    std::vector<std::string> m_ids;
};

// Returns a shared empty array when children is missing or not an array, so every walk can loop
// without checks.
const json& kidsOf(const json& node)
{
    static const json none = json::array();
    return node.contains("children") && node["children"].is_array() ? node["children"] : none;
}

// uid -> number of occurrences, over children and items content.
void countUids(const json& node, std::map<int, int>& counts)
{
    if (node.contains("uid"))
        ++counts[node["uid"].get<int>()];
    for (const json& child : kidsOf(node))
        countUids(child, counts);
    // Content inside items is counted too, so an edit that drops or copies a Tabs node's items
    // shows up in the totals.
    if (node.contains("items"))
        for (const json& item : node["items"])
            if (item.contains("content") && item["content"].is_array())
                for (const json& inner : item["content"])
                    countUids(inner, counts);
}

// A multiset of uids: a lost node lowers a count, and a copied subtree raises counts to two.
std::map<int, int> uids(const json& document)
{
    std::map<int, int> counts;
    countUids(document["root"], counts);
    return counts;
}

// Merges counts per uid. DuplicateCopiesExactlyTheSubtree uses this to form the expected multiset:
// the document plus the copied subtree.
std::map<int, int> operator+(std::map<int, int> a, const std::map<int, int>& b)
{
    for (const auto& [uid, n] : b)
        a[uid] += n;
    return a;
}

// uid -> uid of its parent (-1 for a new node without uid), for unique uids.
void parents(const json& node, std::map<int, int>& out)
{
    for (const json& child : kidsOf(node)) {
        if (child.contains("uid"))
            out[child["uid"].get<int>()] = node.contains("uid") ? node["uid"].get<int>() : -1;
        parents(child, out);
    }
}

// Depth-first pre-order search that tests the node before its children and shares one path buffer.
// An index is pushed before descending and popped on a miss, so the returned copy is the path to
// the first hit; an empty path means the root matched.
std::optional<Path> firstPath(const json& node, const std::string& id, Path& at)
{
    if (node.contains("id") && node["id"] == id)
        return at;
    const json& kids = kidsOf(node);
    for (size_t i = 0; i < kids.size(); ++i) {
        at.push_back(static_cast<int>(i));
        if (auto found = firstPath(kids[i], id, at))
            return found;
        at.pop_back();
    }
    return std::nullopt;
}

std::optional<Path> firstPath(const json& document, const std::string& id)
{
    Path at;
    return firstPath(document["root"], id, at);
}

// Follows a path from the root through children only. Any out-of-range index, negatives included,
// gives nullptr.
const json* at(const json& document, const Path& path)
{
    const json* n = &document["root"];
    for (const int i : path) {
        const json& kids = kidsOf(*n);
        if (i < 0 || i >= static_cast<int>(kids.size()))
            return nullptr;
        n = &kids[static_cast<size_t>(i)];
    }
    return n;
}

void outlineIds(const json& node, std::vector<std::string>& out)
{
    if (node.contains("id"))
        out.push_back(node["id"]);
    for (const json& child : kidsOf(node))
        outlineIds(child, out);
}

// Ids are collected over children in pre-order and counted against a set of them. Id-less nodes
// add nothing, so they never make ids look repeated.
bool idsUnique(const json& document)
{
    std::vector<std::string> ids;
    outlineIds(document["root"], ids);
    return std::set<std::string>(ids.begin(), ids.end()).size() == ids.size();
}

// Lists every path with parents before their children, starting with at itself; the default empty
// path stands for the root.
std::vector<Path> allPaths(const json& node, Path at = {})
{
    std::vector<Path> out{at};
    const json& kids = kidsOf(node);
    for (size_t i = 0; i < kids.size(); ++i) {
        Path child = at;
        child.push_back(static_cast<int>(i));
        for (Path& p : allPaths(kids[i], child))
            out.push_back(std::move(p));
    }
    return out;
}

// True when prefix is path itself or an ancestor path of it; the empty path is a prefix of every
// path.
bool startsWith(const Path& path, const Path& prefix)
{
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Draws from 1 to most ids, where repeats are possible. About one in twelve is the text missing,
// which no generated id (n plus a number) can equal.
QStringList pickIds(Generator& g, const std::vector<std::string>& ids, int most)
{
    QStringList out;
    const int count = 1 + g.pick(most);
    for (int i = 0; i < count; ++i)
        out << (g.pick(12) == 0 ? QStringLiteral("missing")
                                : QString::fromStdString(ids[static_cast<size_t>(g.pick(static_cast<int>(ids.size())))]));
    return out;
}

// The bool parameter turns repeated ids on in the generator.
class SurfaceTreeProperties : public testing::TestWithParam<bool> {};

}  // namespace

TEST_P(SurfaceTreeProperties, MoveNeitherLosesNorInventsNodes)
{
    Generator g(11, GetParam());
    for (int round = 0; round < rounds; ++round) {
        const auto [before, ids] = g.tree();
        if (ids.size() < 2)
            continue;
        const QStringList moving = pickIds(g, ids, 3);
        const std::vector<Path> paths = allPaths(before["root"]);
        const Path destination = paths[static_cast<size_t>(g.pick(static_cast<int>(paths.size())))];
        // The index ranges from 0 to the destination's child count plus one, so both the exact end
        // and one past it are tried.
        const int index = g.pick(static_cast<int>(kidsOf(*at(before, destination)).size()) + 2);
        const json after = SurfaceTree::moveNodes(moving, destination, index, before);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + moving.join(',').toStdString());

        // Whether the move was refused or not, no node may be lost or doubled.
        ASSERT_EQ(uids(after), uids(before));
        // Uniqueness is only checked in the unique-ids run, where GetParam() is false.
        EXPECT_TRUE(GetParam() || idsUnique(after)) << "unique ids stay unique";

        // The nodes that should move: first match per id, nested and repeated ones dropped.
        std::vector<Path> found;
        for (const QString& id : moving)
            if (auto p = firstPath(before, id.toStdString()); p && std::find(found.begin(), found.end(), *p) == found.end())
                found.push_back(*p);
        std::vector<int> moved;
        // When every picked id is missing, nothing is found and the move must be refused.
        bool refused = found.empty();
        for (const Path& p : found) {
            // A found node under another found node travels inside it, so only the outermost found
            // paths count as moved, kept in the given order.
            const bool nested = std::any_of(found.begin(), found.end(),
                                            [&](const Path& o) { return o.size() < p.size() && startsWith(p, o); });
            if (nested)
                continue;
            moved.push_back((*at(before, p))["uid"].get<int>());
            // A destination inside or equal to a moving node is refused. The root's empty path is
            // a prefix of every destination, so listing the root always refuses.
            if (startsWith(destination, p))
                refused = true;
        }
        if (refused) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Moved nodes sit side by side under the destination, in the given order;
        // every other node keeps its parent.
        std::map<int, int> parentBefore, parentAfter;
        parents(before["root"], parentBefore);
        parents(after["root"], parentAfter);
        // The destination never moves, because that case was refused above, so its uid from the
        // old tree still identifies it.
        const int destinationUid = (*at(before, destination))["uid"].get<int>();
        // Every child with a uid is checked: moved ones must now hang under the destination, and
        // all others under their old parent. Items content is left out because parents reads
        // children only.
        for (const auto& [uid, parent] : parentBefore) {
            const bool isMoved = std::find(moved.begin(), moved.end(), uid) != moved.end();
            EXPECT_EQ(parentAfter[uid], isMoved ? destinationUid : parent) << "uid " << uid;
        }
        // order holds the uids of the destination's children after the edit, in sibling order,
        // found through their parent's uid.
        std::vector<int> order;
        for (const auto& path : allPaths(after["root"]))
            if (path.size() && (*at(after, Path(path.begin(), path.end() - 1)))["uid"] == destinationUid)
                order.push_back((*at(after, path))["uid"].get<int>());
        // The moved uids must form one run, in the given order, among the destination's children;
        // the exact index is not checked here.
        const auto first = std::find(order.begin(), order.end(), moved.front());
        ASSERT_NE(first, order.end());
        ASSERT_GE(order.end() - first, static_cast<long>(moved.size()));
        EXPECT_TRUE(std::equal(moved.begin(), moved.end(), first));
    }
}

TEST_P(SurfaceTreeProperties, DuplicateCopiesExactlyTheSubtree)
{
    Generator g(23, GetParam());
    for (int round = 0; round < rounds; ++round) {
        const auto [before, ids] = g.tree();
        const QStringList chosen = pickIds(g, ids, 3);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + chosen.join(',').toStdString());

        // One id at a time: the copy is the first match's subtree, right after it.
        json current = before;
        QStringList copies;
        for (const QString& id : chosen) {
            // The lookup uses the current document, which already holds earlier copies.
            const auto p = firstPath(current, id.toStdString());
            const auto step = SurfaceTree::duplicate({id}, current);
            // A missing id or the root must give no change and no copy id.
            if (!p || p->empty()) {
                EXPECT_EQ(step.document, current);
                EXPECT_TRUE(step.ids.isEmpty());
                continue;
            }
            std::map<int, int> subtree;
            countUids(*at(current, *p), subtree);
            // Exactly the first match's subtree is added, so each of its uids is counted once
            // more.
            EXPECT_EQ(uids(step.document), uids(current) + subtree);
            // The copy must sit right after the original: the same path with the last index one
            // higher, so {1, 2} becomes {1, 3}.
            Path next = *p;
            ++next.back();
            const json* copy = at(step.document, next);
            ASSERT_TRUE(copy);
            // Copies keep the uid of the node they were made from, which lets the copy be matched
            // to its original.
            EXPECT_EQ((*copy)["uid"], (*at(current, *p))["uid"]);
            ASSERT_EQ(step.ids.size(), 1);
            EXPECT_EQ((*copy)["id"], step.ids.front().toStdString());
            EXPECT_FALSE(firstPath(current, step.ids.front().toStdString())) << "a copy's id is new";
            EXPECT_TRUE(GetParam() || idsUnique(step.document)) << "unique ids stay unique";
            current = step.document;
            copies << step.ids;
        }
        // Duplicating every chosen id in one call must equal applying them one at a time, both in
        // the document and in the order of the returned ids.
        const auto all = SurfaceTree::duplicate(chosen, before);
        EXPECT_EQ(all.document, current);
        EXPECT_EQ(all.ids, copies);
    }
}

TEST_P(SurfaceTreeProperties, WrapInGridKeepsEveryNode)
{
    Generator g(37, GetParam());
    for (int round = 0; round < rounds; ++round) {
        const auto [before, ids] = g.tree();
        // Siblings under a random parent, or now and then ids from anywhere.
        const std::vector<Path> paths = allPaths(before["root"]);
        const Path parent = paths[static_cast<size_t>(g.pick(static_cast<int>(paths.size())))];
        QStringList chosen;
        // One round in five uses ids from anywhere, which may be scattered, missing or repeated,
        // to exercise refusals. Otherwise a random subset of the parent's id-bearing children is
        // used, shuffled so the given order differs from document order.
        if (g.pick(5) == 0) {
            chosen = pickIds(g, ids, 3);
        } else {
            for (const json& child : kidsOf(*at(before, parent)))
                if (child.contains("id") && g.pick(2) == 0)
                    chosen << QString::fromStdString(child["id"]);
            std::shuffle(chosen.begin(), chosen.end(), g.rng());
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + chosen.join(',').toStdString());
        const auto result = SurfaceTree::wrapInGrid(chosen, before);

        std::vector<Path> found;
        bool refuse = chosen.isEmpty();
        for (const QString& id : chosen) {
            // A refusal is expected when an id is unknown, names the root, or resolves to a path
            // already found by first match. That covers an id listed twice and a repeated id whose
            // first match is the same node.
            const auto p = firstPath(before, id.toStdString());
            if (!p || p->empty() || std::find(found.begin(), found.end(), *p) != found.end()) {
                refuse = true;
                break;
            }
            found.push_back(*p);
        }
        // All found nodes must share the parent of the first one.
        for (const Path& p : found)
            if (Path(p.begin(), p.end() - 1) != Path(found.front().begin(), found.front().end() - 1))
                refuse = true;
        ASSERT_EQ(result.has_value(), !refuse);
        if (!result)
            continue;

        EXPECT_EQ(uids(result->document), uids(before));
        EXPECT_TRUE(GetParam() || idsUnique(result->document)) << "unique ids stay unique";
        // The grid's id must not occur anywhere in the children outline of the old document.
        EXPECT_FALSE(firstPath(before, result->gridId.toStdString()));
        // Sorting the paths gives document order. The grid takes the place of the earliest node,
        // so found {0, 2} and {0, 0} put it at {0, 0} with the wrapped nodes in that order.
        std::sort(found.begin(), found.end());
        const json* grid = at(result->document, found.front());
        ASSERT_TRUE(grid);
        EXPECT_EQ((*grid)["id"], result->gridId.toStdString());
        ASSERT_EQ(kidsOf(*grid).size(), found.size());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(kidsOf(*grid)[i]["uid"], (*at(before, found[i]))["uid"]);
    }
}

TEST_P(SurfaceTreeProperties, DeleteRemovesExactlyTheListedSubtrees)
{
    Generator g(53, GetParam());
    for (int round = 0; round < rounds; ++round) {
        const auto [before, ids] = g.tree();
        const QStringList chosen = pickIds(g, ids, 3);
        // deleteNodes takes a set, so ids picked twice collapse into one entry.
        const QSet<QString> set(chosen.begin(), chosen.end());
        SCOPED_TRACE("round " + std::to_string(round) + ": " + chosen.join(',').toStdString());
        const json after = SurfaceTree::deleteNodes(set, before);

        // Expected survivors: every node not listed (the root always) whose
        // ancestors are not listed either.
        std::map<int, int> expected;
        // Walks the old tree. A listed id cuts off its node with the whole subtree, while the root
        // is kept even when listed. Items content of a kept node is counted through a wrapper
        // object that holds only the items and no uid.
        std::function<void(const json&, bool)> keep = [&](const json& node, bool isRoot) {
            if (!isRoot && node.contains("id") && set.contains(QString::fromStdString(node["id"])))
                return;
            ++expected[node["uid"].get<int>()];
            for (const json& child : kidsOf(node))
                keep(child, false);
            if (node.contains("items"))
                countUids(json{{"items", node["items"]}}, expected);
        };
        keep(before["root"], true);
        EXPECT_EQ(uids(after), expected);
        EXPECT_TRUE(GetParam() || idsUnique(after)) << "unique ids stay unique";
    }
}

// Runs every property test twice, without and with repeated ids, labelled Unique and Repeated in
// the test names.
INSTANTIATE_TEST_SUITE_P(Ids, SurfaceTreeProperties, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Repeated" : "Unique"; });
