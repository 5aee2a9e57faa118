// The Corvanelle PHP renderer, run with the real php: the markup contract that
// the page scripts, the preview and the inline editor rely on, the node data the
// page writers fill in, and escaping of everything a surface can carry.
#include "HtmlTree.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QSet>

using nlohmann::json;

namespace {

// Builds the path of the PHP renderer under the test resources directory; every php run in this
// file loads it through require with this path passed as $argv[1].
QString rendererPath()
{
    return TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/corvanelle-surface.php");
}

// Renders a document with container() (or render()) in a fresh php process.
QString renderWith(const json& document, const char* method)
{
    // The inline PHP decodes the JSON on stdin into associative arrays (the true argument) and
    // calls render only when $argv[2] is exactly 'render'; any other method name goes to
    // container.
    const QString code = QStringLiteral(
        "require $argv[1]; $d = json_decode(stream_get_contents(STDIN), true);"
        "echo $argv[2] === 'render' ? CorvanelleSurface::render($d) : CorvanelleSurface::container($d);");
    // display_errors=stderr with error_reporting=-1 sends every notice and warning to stderr so
    // the check below catches them; "--" ends php's own options, which makes the renderer path
    // $argv[1] and the method $argv[2]. The document goes in as dumped JSON on stdin.
    const auto result = TestSupport::run(TestSupport::phpPath(),
                                         {QStringLiteral("-d"), QStringLiteral("display_errors=stderr"),
                                          QStringLiteral("-d"), QStringLiteral("error_reporting=-1"),
                                          QStringLiteral("-r"), code, QStringLiteral("--"), rendererPath(),
                                          QString::fromLatin1(method)},
                                         QByteArray::fromStdString(document.dump()));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; a failed run
    // still returns whatever stdout held, and the caller's HtmlTree checks then fail on it as
    // well.
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_TRUE(result.err.isEmpty()) << "php reported: " << result.err.constData();
    // Decoded as UTF-8 so non-ASCII text such as the accented and dashed strings below compares
    // equal to the QString literals.
    return QString::fromUtf8(result.out);
}

// container() output is wrapped in the surface element; most tests look nodes up inside it by
// data-corva-id.
QString container(const json& document) { return renderWith(document, "container"); }

// Wraps a root node in a document whose surface is "test"; container writes the surface name into
// data-corva-surface, as the exact-string check in ContainerWrapsOnceAndRenderNever shows for "x".
json doc(const json& root) { return json{{"surface", "test"}, {"root", root}}; }

// Reads the editor's default properties from the source tree, as an object keyed by component
// type; json::parse throws on a malformed file, which fails the calling test.
json defaultProperties()
{
    const QByteArray bytes = TestSupport::readFile(TestSupport::sourceDir() +
                                                   QStringLiteral("/tests/surface/data/default-node-properties.json"));
    return json::parse(bytes.toStdString());
}

// Every component of the editor's defaults, plus the three containers that have
// none, nested content in tab items, and a few children to show nesting.
json gallery()
{
    // Every default entry becomes one child; because JSON object keys are unique, the generated
    // ids are unique too, e.g. key "Button" gives id "n-Button".
    json children = json::array();
    const json defaults = defaultProperties();
    for (const auto& [type, props] : defaults.items()) {
        json node = props;
        node["type"] = type;
        node["id"] = "n-" + type;
        children.push_back(node);
    }
    // These containers have no defaults, so each gets one Text child with id "c-<type>-text";
    // "c-Grid-text" is checked for nesting in the first test.
    for (const char* type : {"Cluster", "Grid", "SplitPane", "Card", "Dialog", "Drawer", "AppShell"})
        children.push_back({{"type", type},
                            {"id", std::string("c-") + type},
                            {"children", json::array({{{"type", "Text"}, {"id", std::string("c-") + type + "-text"}, {"text", "Inside"}}})}});
    // The Button sits in an item's content rather than in children, so collectNodes' second path
    // and the renderer's tab content are both exercised.
    children.push_back({{"type", "Tabs"},
                        {"id", "tabs-nested"},
                        {"items", json::array({{{"label", "A"}, {"value", "a"},
                                                {"content", json::array({{{"type", "Button"}, {"id", "in-tab"}, {"label", "Deep"}}})}}})}});
    // All children hang under one Stack with id "gallery", which collectNodes counts as a node
    // too.
    return doc({{"type", "Stack"}, {"id", "gallery"}, {"gap", "large"}, {"children", children}});
}

// The ids and types of every node of a document, through children and item content.
void collectNodes(const json& node, std::vector<std::pair<std::string, std::string>>& out)
{
    // value() with a default gives "" for a missing id or type instead of throwing; every node
    // built in gallery() has both.
    out.emplace_back(node.value("id", ""), node.value("type", ""));
    // contains() comes first because operator[] on a const json with a missing key is undefined
    // behaviour in nlohmann::json; non-array children are skipped.
    if (node.contains("children") && node["children"].is_array())
        for (const json& child : node["children"])
            collectNodes(child, out);
    // Items that are not objects, or whose content is missing or not an array, contribute no
    // nodes.
    if (node.contains("items") && node["items"].is_array())
        for (const json& item : node["items"])
            if (item.is_object() && item.contains("content") && item["content"].is_array())
                for (const json& inner : item["content"])
                    collectNodes(inner, out);
}

// Records a non-fatal failure unless exactly one element carries the id, and returns 0 when none
// does, so the caller's later checks fail on element 0 instead of indexing past the end.
int onlyNode(const HtmlTree& tree, const QString& id)
{
    const auto found = tree.withAttr(QStringLiteral("data-corva-id"), id);
    EXPECT_EQ(found.size(), 1u) << "elements for node " << id.toStdString();
    return found.empty() ? 0 : found.front();
}

}  // namespace

// Walks the document rather than the markup, so a node the renderer drops or duplicates shows up
// as a failed onlyNode count.
TEST(CorvanelleSurface, EveryNodeHasOneElementWithItsIdAndType)
{
    const json document = gallery();
    const HtmlTree tree(container(document));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();
    std::vector<std::pair<std::string, std::string>> nodes;
    collectNodes(document["root"], nodes);
    // Guards against a vacuous pass: the non-default nodes are root, 7 containers, 7 texts, the
    // Tabs and its Button, 17 in all, so more than 55 requires at least 39 entries in the defaults
    // file.
    ASSERT_GT(nodes.size(), 55u);
    for (const auto& [id, type] : nodes) {
        const int el = onlyNode(tree, QString::fromStdString(id));
        // The element's type attribute must equal the node's type string exactly.
        EXPECT_EQ(tree.at(el).attr(QStringLiteral("data-corva-type")).toStdString(), type) << id;
    }
    // A node element holds its child node elements.
    const int grid = onlyNode(tree, QStringLiteral("c-Grid"));
    // isInside is the descendant relation, so extra wrapper elements between a container and its
    // child are allowed.
    EXPECT_TRUE(tree.isInside(onlyNode(tree, QStringLiteral("c-Grid-text")), grid));
    EXPECT_TRUE(tree.isInside(onlyNode(tree, QStringLiteral("in-tab")), onlyNode(tree, QStringLiteral("tabs-nested"))));
}

TEST(CorvanelleSurface, WelcomeSurfaceRendersWholeTree)
{
    // An immediately invoked lambda builds a Card whose single Text child takes the card id plus
    // "-1", here "f-editor-1".
    const json card = [](const char* id, const char* title, const char* text) {
        return json{{"type", "Card"}, {"id", id}, {"title", title},
                    {"children", json::array({{{"type", "Text"}, {"id", std::string(id) + "-1"}, {"text", text}}})}};
    }("f-editor", "Editor", "Compose pages from Corvanelle components: pick, edit, move, delete.");
    const json welcome = {
        {"surface", "welcome"},
        {"root", {{"type", "Stack"}, {"id", "welcome"}, {"gap", "medium"}, {"children", json::array({
            {{"type", "PageHeader"}, {"id", "welcome-head"}, {"title", "Welcome to Café \"Rosa\""},
             {"description", "A local-first page composed from Corvanelle components."}},
            {{"type", "Card"}, {"id", "welcome-intro"}, {"title", "This page is yours"},
             {"children", json::array({{{"type", "Text"}, {"id", "welcome-intro-1"},
                                        {"text", "Replace it any time — build your own pages in the Editor tab."}}})}},
            {{"type", "Grid"}, {"id", "welcome-grid"}, {"children", json::array({card})}}})}}}};
    // Mirrors a real page: a header, a card and a grid of cards, including a title with an
    // accented letter and double quotes.
    const HtmlTree tree(container(welcome));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();
    // contains rather than equality because the header element also holds the description; the
    // quotes and the accent must come back decoded after escaping.
    EXPECT_TRUE(tree.textContent(onlyNode(tree, QStringLiteral("welcome-head"))).contains(QStringLiteral("Welcome to Café \"Rosa\"")));
    EXPECT_EQ(tree.textContent(onlyNode(tree, QStringLiteral("welcome-intro-1"))),
              QStringLiteral("Replace it any time — build your own pages in the Editor tab."));
    // The card nested inside the grid must keep its text node inside the grid element.
    EXPECT_TRUE(tree.isInside(onlyNode(tree, QStringLiteral("f-editor-1")), onlyNode(tree, QStringLiteral("welcome-grid"))));
    EXPECT_TRUE(tree.at(onlyNode(tree, QStringLiteral("welcome-intro"))).hasClass(QStringLiteral("corva-card")));
}

// render gives the root node's markup alone; container adds exactly one surface wrapper around it.
TEST(CorvanelleSurface, ContainerWrapsOnceAndRenderNever)
{
    const json header = {{"surface", "site-header"},
                         {"root", {{"type", "AppHeader"}, {"id", "site-header"}, {"brand", "Shop"}, {"items", json::array()}}}};
    const HtmlTree rendered(renderWith(header, "render"));
    ASSERT_TRUE(rendered.ok());
    EXPECT_TRUE(rendered.withClass(QStringLiteral("corva-surface")).empty());
    // With render there is no wrapper, so the first child of the tree's first element must already
    // be the header node itself.
    EXPECT_EQ(rendered.at(rendered.elements().front().children.front()).attr(QStringLiteral("data-corva-id")), QStringLiteral("site-header"));

    const HtmlTree contained(container(gallery()));
    EXPECT_EQ(contained.withClass(QStringLiteral("corva-surface")).size(), 1u);
    // A container result has a single top-level element, the surface div.
    EXPECT_EQ(contained.elements().front().children.size(), 1u) << "one top-level element";
    // A document without an object root still gives the (empty) surface element.
    EXPECT_EQ(container(json{{"surface", "x"}, {"root", json::array({1, 2})}}).toStdString(),
              "<div class=\"corva-surface\" data-corva-surface=\"x\"></div>");
    // Without a root, render writes nothing at all, not even a wrapper.
    EXPECT_EQ(renderWith(json{{"surface", "x"}}, "render").toStdString(), "");
}

TEST(CorvanelleSurface, NeverEmitsFormsOrScriptsAndButtonsHaveTypes)
{
    const HtmlTree tree(container(gallery()));
    ASSERT_TRUE(tree.ok());
    // None of these tags may appear anywhere, including inside every default component of the
    // gallery.
    for (const char* tag : {"form", "script", "iframe", "object", "embed"})
        EXPECT_TRUE(tree.find([&](const HtmlTree::Element& e) { return e.tag == QLatin1String(tag); }).empty()) << tag;
    // HTML treats a button with no type as a submit button, so every button must state button or
    // submit.
    for (int el : tree.find([](const HtmlTree::Element& e) { return e.tag == QLatin1String("button"); })) {
        const QString type = tree.at(el).attr(QStringLiteral("type"));
        EXPECT_TRUE(type == QLatin1String("button") || type == QLatin1String("submit"))
            << "button without explicit type: " << tree.textContent(el).toStdString();
    }
    // corva-button marks Button nodes only: the pages' scripts pick their submit button by it.
    for (int el : tree.withClass(QStringLiteral("corva-button")))
        EXPECT_EQ(tree.at(el).attr(QStringLiteral("data-corva-type")), QStringLiteral("Button"));
}

TEST(CorvanelleSurface, FormControlsAreLabelledAndNamed)
{
    // Covers each control kind: search, number input, textarea, select with a chosen value,
    // colour, switch, and a field with neither name nor label.
    const json root = {{"type", "Stack"}, {"id", "form"}, {"children", json::array({
        {{"type", "Field"}, {"id", "orders-q"}, {"control", "search"}, {"name", "q"}, {"label", "Search"}, {"placeholder", "Search Orders…"}},
        {{"type", "Field"}, {"id", "orders-f-total"}, {"control", "input"}, {"inputType", "number"}, {"name", "total"}, {"label", "Total"}},
        {{"type", "Field"}, {"id", "f-note"}, {"control", "textarea"}, {"name", "note"}, {"label", "Note"}, {"hint", "Optional"}},
        {{"type", "Field"}, {"id", "f-pick"}, {"control", "select"}, {"name", "pick"}, {"label", "Pick"}, {"value", "b"},
         {"options", json::array({{{"label", "A"}, {"value", "a"}}, {{"label", "B"}, {"value", "b"}}})}},
        {{"type", "Field"}, {"id", "f-color"}, {"control", "color"}, {"label", "Accent"}, {"value", "#12ABEF"}},
        {{"type", "Switch"}, {"id", "orders-f-paid"}, {"name", "paid"}, {"label", "Paid"}},
        {{"type", "Field"}, {"id", "f-bare"}, {"control", "input"}}})}};
    const HtmlTree tree(container(doc(root)));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();

    // One expected control per node: its tag plus the type and name attributes; an empty type or
    // name means attr() must read back empty.
    struct Row {
        const char* node;
        const char* tag;
        const char* type;
        const char* name;
    };
    const Row rows[] = {
        {"orders-q", "input", "search", "q"},
        {"orders-f-total", "input", "number", "total"},
        {"f-note", "textarea", "", "note"},
        {"f-pick", "select", "", "pick"},
        {"f-color", "input", "color", ""},
        {"orders-f-paid", "input", "checkbox", "paid"},
    };
    for (const Row& row : rows) {
        // Hidden inputs are excluded, so only the visible control counts towards the one expected
        // per node.
        const auto controls = tree.descendants(onlyNode(tree, QLatin1String(row.node)), [&](const HtmlTree::Element& e) {
            return e.tag == QLatin1String(row.tag) && e.attr(QStringLiteral("type")) != QLatin1String("hidden");
        });
        // ASSERT stops the test here because front() below needs one element.
        ASSERT_EQ(controls.size(), 1u) << row.node;
        const auto& control = tree.at(controls.front());
        EXPECT_EQ(control.attr(QStringLiteral("type")), QLatin1String(row.type)) << row.node;
        EXPECT_EQ(control.attr(QStringLiteral("name")), QLatin1String(row.name)) << row.node;
        // Tied to a visible label.
        const QString id = control.attr(QStringLiteral("id"));
        const auto labels = tree.find([&](const HtmlTree::Element& e) { return e.tag == QLatin1String("label") && e.attr(QStringLiteral("for")) == id; });
        const bool wrapped = tree.at(control.parent).tag == QLatin1String("label");
        EXPECT_TRUE(!id.isEmpty() && (labels.size() == 1 || wrapped)) << row.node << " has no label";
    }
    const auto paid = tree.descendants(onlyNode(tree, QStringLiteral("orders-f-paid")), [](const HtmlTree::Element& e) { return e.tag == QLatin1String("input"); });
    // The switch's checkbox carries value 1, which is what a checked switch posts.
    EXPECT_EQ(tree.at(paid.front()).attr(QStringLiteral("value")), QStringLiteral("1")) << "a switch posts 1";
    // Exactly one option in the whole tree is selected, and it is the one matching the field's
    // value "b".
    const auto picked = tree.find([](const HtmlTree::Element& e) { return e.tag == QLatin1String("option") && e.hasAttr(QStringLiteral("selected")); });
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(tree.at(picked.front()).attr(QStringLiteral("value")), QStringLiteral("b"));
    const auto color = tree.descendants(onlyNode(tree, QStringLiteral("f-color")), [](const HtmlTree::Element& e) { return e.tag == QLatin1String("input"); });
    // The colour given as "#12ABEF" is expected back in lower case.
    EXPECT_EQ(tree.at(color.front()).attr(QStringLiteral("value")), QStringLiteral("#12abef"));
    // A field without a name posts nothing: no empty name attribute either.
    const auto bare = tree.descendants(onlyNode(tree, QStringLiteral("f-bare")), [](const HtmlTree::Element& e) { return e.tag == QLatin1String("input"); });
    // f-bare is given no name, so its input must not carry a name attribute.
    EXPECT_FALSE(tree.at(bare.front()).hasAttr(QStringLiteral("name")));
}

TEST(CorvanelleSurface, HiddenNodesKeepTheirElementWithTheHiddenAttribute)
{
    // Only the boolean true hides: false and the string "yes" must both leave the element visible,
    // and a Drawer keeps its own element like a Card.
    const json root = {{"type", "Stack"}, {"id", "s"}, {"children", json::array({
        {{"type", "Card"}, {"id", "gone"}, {"title", "Gone"}, {"hidden", true}},
        {{"type", "Drawer"}, {"id", "gone-drawer"}, {"title", "D"}, {"hidden", true}},
        {{"type", "Card"}, {"id", "shown"}, {"title", "Shown"}, {"hidden", false}},
        {{"type", "Card"}, {"id", "odd"}, {"title", "Odd"}, {"hidden", "yes"}}})}};
    const HtmlTree tree(container(doc(root)));
    ASSERT_TRUE(tree.ok());
    EXPECT_TRUE(tree.at(onlyNode(tree, QStringLiteral("gone"))).hasAttr(QStringLiteral("hidden")));
    EXPECT_TRUE(tree.at(onlyNode(tree, QStringLiteral("gone-drawer"))).hasAttr(QStringLiteral("hidden")));
    EXPECT_FALSE(tree.at(onlyNode(tree, QStringLiteral("shown"))).hasAttr(QStringLiteral("hidden")));
    EXPECT_FALSE(tree.at(onlyNode(tree, QStringLiteral("odd"))).hasAttr(QStringLiteral("hidden")));
}

TEST(CorvanelleSurface, UnknownAndUntypedNodesKeepTheirChildren)
{
    // The root has no type at all, and the second child's type contains quote and markup
    // characters.
    const json root = {{"id", "page"}, {"children", json::array({
        {{"type", "Hero"}, {"id", "hero"}, {"title", "<b>x</b>"},
         {"children", json::array({{{"type", "Text"}, {"id", "hero-text"}, {"text", "Hi"}}})}},
        {{"type", "bad type\"><script>"}, {"id", "weird"}}})}};
    const QString html = container(doc(root));
    const HtmlTree tree(html);
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();
    const int page = onlyNode(tree, QStringLiteral("page"));
    // An untyped node still gets an element with its id but no type attribute.
    EXPECT_FALSE(tree.at(page).hasAttr(QStringLiteral("data-corva-type")));
    const int hero = onlyNode(tree, QStringLiteral("hero"));
    EXPECT_EQ(tree.at(hero).attr(QStringLiteral("data-corva-type")), QStringLiteral("Hero"));
    // The unknown type Hero keeps its type attribute and renders its children inside it.
    EXPECT_TRUE(tree.isInside(onlyNode(tree, QStringLiteral("hero-text")), hero));
    // The hostile type string must survive escaping: the parsed attribute equals the original,
    // while the raw markup never holds "<script".
    EXPECT_EQ(tree.at(onlyNode(tree, QStringLiteral("weird"))).attr(QStringLiteral("data-corva-type")), QStringLiteral("bad type\"><script>"));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
}

TEST(CorvanelleSurface, TextOfEditableComponentsIsExactlyTheNodeText)
{
    // The inline editor saves an element's trimmed text content back into the node.
    const QString odd = QStringLiteral("Tom & \"Jerry\" <b>’s</b> \u202Eevil\u202C e\u0301 🧪");
    const json root = {{"type", "Stack"}, {"id", "s"}, {"children", json::array({
        {{"type", "Text"}, {"id", "t"}, {"text", odd.toStdString()}, {"as", "h2"}},
        {{"type", "Button"}, {"id", "b"}, {"label", odd.toStdString()}, {"icon", "check"}, {"variant", "primary"}},
        {{"type", "Badge"}, {"id", "g"}, {"label", odd.toStdString()}, {"icon", "star"}}})}};
    const HtmlTree tree(container(doc(root)));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();
    // The whole text content must equal the node text even for the Button and Badge that carry
    // icons, so their icons add no text.
    for (const char* id : {"t", "b", "g"})
        EXPECT_EQ(tree.textContent(onlyNode(tree, QLatin1String(id))), odd) << id;
    const auto& button = tree.at(onlyNode(tree, QStringLiteral("b")));
    // The variant adds a modifier class next to the base corva-button class.
    EXPECT_TRUE(button.hasClass(QStringLiteral("corva-button")) && button.hasClass(QStringLiteral("corva-button--primary")));
    // The "as" property chooses the Text element's tag.
    EXPECT_EQ(tree.at(onlyNode(tree, QStringLiteral("t"))).tag, QStringLiteral("h2"));
}

TEST(CorvanelleSurface, DrawerIsTheDialogWithABody)
{
    // The Drawer has no children and no trigger; the Dialog has a trigger label and one Text
    // child.
    const json root = {{"type", "Stack"}, {"id", "s"}, {"children", json::array({
        {{"type", "Drawer"}, {"id", "orders-detail"}, {"title", "Orders"}},
        {{"type", "Dialog"}, {"id", "d"}, {"title", "Confirm"}, {"triggerLabel", "Open"},
         {"children", json::array({{{"type", "Text"}, {"id", "d-t"}, {"text", "Sure?"}}})}}})}};
    const HtmlTree tree(container(doc(root)));
    ASSERT_TRUE(tree.ok());
    const int drawer = onlyNode(tree, QStringLiteral("orders-detail"));
    // The Drawer's own element is the dialog, with a body inside and without the open attribute,
    // so it starts closed.
    EXPECT_EQ(tree.at(drawer).tag, QStringLiteral("dialog"));
    EXPECT_EQ(tree.descendants(drawer, [](const HtmlTree::Element& e) { return e.hasClass(QStringLiteral("corva-dialog__body")); }).size(), 1u);
    EXPECT_FALSE(tree.at(drawer).hasAttr(QStringLiteral("open")));
    // A Dialog node is an outer element holding a trigger and a nested dialog; the Text child must
    // sit inside that dialog.
    const int dialog = onlyNode(tree, QStringLiteral("d"));
    const auto dialogs = tree.descendants(dialog, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("dialog"); });
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(tree.isInside(onlyNode(tree, QStringLiteral("d-t")), dialogs.front()));
    const auto triggers = tree.descendants(dialog, [](const HtmlTree::Element& e) { return e.hasAttr(QStringLiteral("data-corva-open")); });
    ASSERT_EQ(triggers.size(), 1u);
    // The trigger's data-corva-open names the dialog's id, which is how the trigger is tied to its
    // dialog.
    EXPECT_EQ(tree.at(triggers.front()).attr(QStringLiteral("data-corva-open")), tree.at(dialogs.front()).attr(QStringLiteral("id")));
}

TEST(CorvanelleSurface, GridsShowTheRowsThePageInjected)
{
    // Rows carry an id and cells keyed by column key; the same rows feed a DataGrid and a Table.
    const json rows = json::array({{{"id", "7"}, {"cells", {{"title", "Lamp"}, {"total", "12.5"}}}},
                                   {{"id", "9"}, {"cells", {{"title", "Desk"}, {"total", "80"}}}}});
    const json root = {{"type", "Stack"}, {"id", "s"}, {"children", json::array({
        {{"type", "DataGrid"}, {"id", "orders-grid"}, {"label", "All Orders"},
         {"columns", json::array({{{"key", "title"}, {"label", "Title"}}, {{"key", "total"}, {"label", "Total"}}})}, {"rows", rows}},
        {{"type", "Table"}, {"id", "t"}, {"columns", json::array({{{"key", "nope"}, {"label", "Nope"}}})}, {"rows", rows}},
        {{"type", "DataGrid"}, {"id", "empty-grid"}, {"label", "None"}, {"columns", json::array({{{"key", "a"}, {"label", "A"}}})}},
        {{"type", "DataGrid"}, {"id", "bare-grid"}}})}};
    const HtmlTree tree(container(doc(root)));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();

    const int grid = onlyNode(tree, QStringLiteral("orders-grid"));
    // The grid attribute and the per-row attributes are what the page scripts rely on.
    EXPECT_TRUE(tree.at(grid).hasAttr(QStringLiteral("data-corva-data-grid")));
    const auto gridRows = tree.descendants(grid, [](const HtmlTree::Element& e) { return e.hasAttr(QStringLiteral("data-grid-row")); });
    ASSERT_EQ(gridRows.size(), 2u);
    for (int row : gridRows) {
        // Each grid row is a table row whose data-row-id equals its data-grid-row.
        EXPECT_EQ(tree.at(row).tag, QStringLiteral("tr"));
        EXPECT_EQ(tree.at(row).attr(QStringLiteral("data-row-id")), tree.at(row).attr(QStringLiteral("data-grid-row")));
    }
    EXPECT_EQ(tree.at(gridRows[0]).attr(QStringLiteral("data-row-id")), QStringLiteral("7"));
    // The text concatenates the cells; the Total column also holds 12.5, so "80" is expected as
    // "80.00".
    EXPECT_EQ(tree.textContent(gridRows[1]), QStringLiteral("Desk80.00"));
    // Header rows are rows directly under thead; there must be exactly one.
    const auto headRows = tree.descendants(grid, [&](const HtmlTree::Element& e) {
        return e.tag == QLatin1String("tr") && tree.at(e.parent).tag == QLatin1String("thead");
    });
    ASSERT_EQ(headRows.size(), 1u);
    EXPECT_EQ(tree.textContent(headRows.front()), QStringLiteral("TitleTotal"));
    // A column of figures aligns its heading with them; a text column does not.
    const auto& heads0 = tree.at(headRows.front()).children;
    EXPECT_FALSE(tree.at(heads0[0]).hasClass(QStringLiteral("is-numeric")));
    EXPECT_TRUE(tree.at(heads0[1]).hasClass(QStringLiteral("is-numeric")));

    // No column key matches the cells: the cells' own keys are shown.
    const int table = onlyNode(tree, QStringLiteral("t"));
    const auto heads = tree.descendants(table, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("th"); });
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(tree.textContent(heads[0]) + tree.textContent(heads[1]), QStringLiteral("TitleTotal"));
    // A Table marks its rows with data-row-id but not data-grid-row, which stays specific to
    // DataGrid.
    EXPECT_EQ(tree.descendants(table, [](const HtmlTree::Element& e) { return e.hasAttr(QStringLiteral("data-row-id")); }).size(), 2u);
    EXPECT_TRUE(tree.descendants(table, [](const HtmlTree::Element& e) { return e.hasAttr(QStringLiteral("data-grid-row")); }).empty());

    // Without rows the grid element, its table head and an empty-state row remain.
    for (const char* id : {"empty-grid", "bare-grid"}) {
        const int el = onlyNode(tree, QLatin1String(id));
        EXPECT_TRUE(tree.at(el).hasAttr(QStringLiteral("data-corva-data-grid"))) << id;
        EXPECT_EQ(tree.descendants(el, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("thead"); }).size(), 1u) << id;
        EXPECT_TRUE(tree.descendants(el, [](const HtmlTree::Element& e) { return e.hasAttr(QStringLiteral("data-row-id")); }).empty()) << id;
    }
}

TEST(CorvanelleSurface, CardsAndChartsShowTheirValuesAndRenderWithout)
{
    const json labels = json::array({"2024-01", "2024-02", "2024-03"});
    // The series are sparse: North has points for the first and third labels, South only for the
    // second.
    const json series = json::array({{{"label", "North"}, {"points", json::array({{{"x", "2024-01"}, {"y", 3}}, {{"x", "2024-03"}, {"y", 4.5}}})}},
                                     {{"label", "South"}, {"points", json::array({{{"x", "2024-02"}, {"y", 2}}})}}});
    // Cards cover a numeric string, a JSON number, an unresolved placeholder and no value;
    // empty-chart has a mark but no data.
    json children = json::array({
        {{"type", "Card"}, {"id", "k1"}, {"title", "Total Orders"}, {"value", "1284"}},
        {{"type", "Card"}, {"id", "k2"}, {"title", "Average"}, {"value", 12.5}},
        {{"type", "Card"}, {"id", "k3"}, {"title", "Unresolved"}, {"value", "@count(orders)"}},
        {{"type", "Card"}, {"id", "k4"}},
        {{"type", "Chart"}, {"id", "empty-chart"}, {"label", "Nothing"}, {"mark", "bar"}},
    });
    // The empty mark checks the renderer's fallback when no mark is given.
    const char* marks[] = {"bar", "line", "area", "sparkline", "stacked-bar", "donut", "bubble", ""};
    for (const char* mark : marks) {
        // Values are given as numeric strings, which must still be drawn and listed.
        children.push_back({{"type", "Chart"}, {"id", std::string("v-") + mark}, {"label", "Amount"}, {"mark", mark}, {"x", "Month"},
                            {"labels", labels}, {"values", json::array({"3", "8.25", "5"})}});
        children.push_back({{"type", "Chart"}, {"id", std::string("s-") + mark}, {"label", "By region"}, {"mark", mark},
                            {"labels", labels}, {"series", series}});
    }
    const HtmlTree tree(container(doc({{"type", "Stack"}, {"id", "s"}, {"children", children}})));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();

    // The value text of a card, or an empty string when the card shows no value element.
    const auto valueOf = [&](const char* id) {
        const auto v = tree.descendants(onlyNode(tree, QLatin1String(id)), [](const HtmlTree::Element& e) { return e.hasClass(QStringLiteral("corva-card__value")); });
        return v.empty() ? QString() : tree.textContent(v.front());
    };
    // "1284" gets a thousands separator, 12.5 gets two decimals, and the placeholder is left as it
    // is.
    EXPECT_EQ(valueOf("k1"), QStringLiteral("1,284"));
    EXPECT_EQ(valueOf("k2"), QStringLiteral("12.50"));
    EXPECT_EQ(valueOf("k3"), QStringLiteral("@count(orders)"));
    // A card with neither title nor value still renders as a card.
    EXPECT_TRUE(tree.at(onlyNode(tree, QStringLiteral("k4"))).hasClass(QStringLiteral("corva-card")));
    // Without data the chart still shows some text rather than an empty element.
    EXPECT_FALSE(tree.textContent(onlyNode(tree, QStringLiteral("empty-chart"))).isEmpty());

    for (const char* mark : marks) {
        for (const char* prefix : {"v-", "s-"}) {
            const QString id = QLatin1String(prefix) + QLatin1String(mark);
            const int chart = onlyNode(tree, id);
            // Only an svg with a role attribute counts as the chart drawing.
            const auto svgs = tree.descendants(chart, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("svg") && e.hasAttr(QStringLiteral("role")); });
            ASSERT_EQ(svgs.size(), 1u) << id.toStdString();
            // Bars, lines and slices are the three shape classes; at least one must be drawn for
            // every mark.
            const auto shapes = tree.descendants(svgs.front(), [](const HtmlTree::Element& e) {
                return e.hasClass(QStringLiteral("corva-chart__bar")) || e.hasClass(QStringLiteral("corva-chart__line")) ||
                       e.hasClass(QStringLiteral("corva-chart__slice"));
            });
            EXPECT_FALSE(shapes.empty()) << id.toStdString() << " draws nothing";
            // Text alternative: every label and value in a data table.
            const auto tables = tree.descendants(chart, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("table"); });
            ASSERT_EQ(tables.size(), 1u) << id.toStdString();
            const QString data = tree.textContent(tables.front());
            EXPECT_TRUE(data.contains(QStringLiteral("2024-02"))) << id.toStdString();
            EXPECT_TRUE(data.contains(QLatin1String(prefix) == QLatin1String("v-") ? QStringLiteral("8.25") : QStringLiteral("4.5"))) << id.toStdString();
        }
    }
    // A stacked bar of two series draws one bar per present point; a grouped bar the same.
    const auto stacked = tree.descendants(onlyNode(tree, QStringLiteral("s-stacked-bar")), [](const HtmlTree::Element& e) { return e.hasClass(QStringLiteral("corva-chart__bar")); });
    EXPECT_EQ(stacked.size(), 3u);
}

TEST(CorvanelleSurface, HeaderAndFooterChrome)
{
    // One internal link and one opening in a new tab, plus a logo with a relative src.
    const json header = {{"surface", "site-header"}, {"root", {{"type", "AppHeader"}, {"id", "site-header"}, {"brand", "Shop"},
        {"items", json::array({{{"label", "Home"}, {"href", "/"}}, {{"label", "Docs"}, {"href", "https://example.org"}, {"target", "_blank"}}})},
        {"logo", {{"src", "./img/logo.png"}, {"alt", "Shop"}, {"size", 28}}}}}};
    const HtmlTree head(renderWith(header, "render"));
    ASSERT_TRUE(head.ok());
    // Each structural class appears exactly once, including the menu element.
    for (const char* cls : {"corva-app-header", "corva-app-header__brand", "corva-app-header__nav", "corva-app-header__menu"})
        EXPECT_EQ(head.withClass(QLatin1String(cls)).size(), 1u) << cls;
    EXPECT_EQ(head.withClass(QStringLiteral("corva-app-header__link")).size(), 2u);
    const auto logo = head.find([](const HtmlTree::Element& e) { return e.tag == QLatin1String("img"); });
    ASSERT_EQ(logo.size(), 1u);
    // The relative logo path is kept as written, and the image carries an alt attribute.
    EXPECT_EQ(head.at(logo.front()).attr(QStringLiteral("src")), QStringLiteral("./img/logo.png"));
    EXPECT_TRUE(head.at(logo.front()).hasAttr(QStringLiteral("alt")));

    const json footer = {{"surface", "site-footer"}, {"root", {{"type", "Footer"}, {"id", "site-footer"}, {"text", "© 2026 Shop"},
        {"links", json::array({{{"label", "Imprint"}, {"href", "/imprint"}}, {{"label", "Blog"}, {"href", "https://blog.example.org"}, {"target", "_blank"}}})}}}};
    const HtmlTree foot(renderWith(footer, "render"));
    ASSERT_TRUE(foot.ok());
    // The Footer node renders as a footer element directly under the tree's first element.
    EXPECT_EQ(foot.at(foot.elements().front().children.front()).tag, QStringLiteral("footer"));
    // Element 0's text covers the whole output, so the footer text must appear somewhere in it.
    EXPECT_TRUE(foot.textContent(0).contains(QStringLiteral("© 2026 Shop")));
    // In both outputs every link that opens a new tab must list noopener in its rel.
    for (const HtmlTree* tree : {&head, &foot}) {
        for (int a : tree->find([](const HtmlTree::Element& e) { return e.attr(QStringLiteral("target")) == QLatin1String("_blank"); }))
            EXPECT_TRUE(tree->at(a).attr(QStringLiteral("rel")).split(QLatin1Char(' ')).contains(QStringLiteral("noopener")));
    }
}

TEST(CorvanelleSurface, NothingFromASurfaceCanInjectMarkupOrScript)
{
    struct Row {
        const char* name;
        json node;
    };
    // One payload is a script element, the other closes a quoted attribute and opens an image with
    // an error handler.
    const std::string script = "<script>alert(1)</script>";
    const std::string breakout = "\"><img src=x onerror=alert(1)>";
    // Rows cover text, attributes, link schemes in mixed case, with a leading space or an embedded
    // tab, data URIs, nav and footer links, grid keys and cells, chart labels and mark, icon
    // names, a style value through Grid columns, media sources, map coordinates, tabs and the type
    // and id themselves.
    const std::vector<Row> rows = {
        {"text", {{"type", "Text"}, {"text", script}}},
        {"attribute breakout", {{"type", "Field"}, {"label", breakout}, {"placeholder", breakout}, {"value", breakout}, {"name", breakout}}},
        {"javascript link", {{"type", "Button"}, {"label", "Go"}, {"href", "javascript:alert(1)"}}},
        {"mixed-case scheme", {{"type", "Button"}, {"label", "Go"}, {"href", " JaVaScRiPt:alert(1)"}}},
        {"tab in scheme", {{"type", "Button"}, {"label", "Go"}, {"href", "java\tscript:alert(1)"}}},
        {"data image", {{"type", "Avatar"}, {"src", "data:image/svg+xml,<svg onload=alert(1)>"}, {"initials", "AB"}}},
        {"vbscript nav", {{"type", "AppHeader"}, {"brand", script}, {"items", json::array({{{"label", "x"}, {"href", "vbscript:msgbox"}}})}}},
        {"footer link", {{"type", "Footer"}, {"text", breakout}, {"links", json::array({{{"label", script}, {"href", "javascript:void(0)"}}})}}},
        {"grid cells", {{"type", "DataGrid"}, {"columns", json::array({{{"key", "a\"><b>"}, {"label", script}}})},
                        {"rows", json::array({{{"id", breakout}, {"cells", {{"a\"><b>", script}}}}})}}},
        {"chart labels", {{"type", "Chart"}, {"label", script}, {"mark", "donut\"><script>"}, {"labels", json::array({script})}, {"values", json::array({1})}}},
        {"icon name", {{"type", "Icon"}, {"name", "x\"><script>"}}},
        {"style via number text", {{"type", "Grid"}, {"columns", "3;background:url(javascript:alert(1))"}}},
        {"media", {{"type", "MediaPlayer"}, {"mediaType", "video"}, {"src", "javascript:alert(1)"}, {"poster", "javascript:x"}}},
        {"map", {{"type", "Map"}, {"latitude", "47\"><script>"}, {"longitude", 8}}},
        {"tabs", {{"type", "Tabs"}, {"selected", breakout}, {"items", json::array({{{"label", script}, {"value", breakout}, {"content", script}}})}}},
        {"type", {{"type", script}, {"id", breakout}}},
    };
    for (const Row& row : rows) {
        json node = row.node;
        // Nodes get id "x" unless given one; the last row keeps its breakout id to test escaping
        // of data-corva-id.
        if (!node.contains("id"))
            node["id"] = "x";
        const QString html = container(doc(node));
        const HtmlTree tree(html);
        ASSERT_TRUE(tree.ok()) << row.name << ": " << tree.error().toStdString();
        // Raw-markup checks: no script or image tag in any letter case, and no literal "<b>" from
        // the grid key.
        EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) << row.name;
        EXPECT_FALSE(html.contains(QStringLiteral("<img src=x"), Qt::CaseInsensitive)) << row.name;
        EXPECT_FALSE(html.contains(QStringLiteral("<b>"))) << row.name;
        for (const auto& el : tree.elements()) {
            // Every attribute of every parsed element is checked: no event-handler names starting
            // with "on".
            for (auto it = el.attrs.begin(); it != el.attrs.end(); ++it) {
                EXPECT_FALSE(it.key().startsWith(QStringLiteral("on"))) << row.name << " event attribute " << it.key().toStdString();
                // simplified() turns the tab into a space and trims, then spaces are removed and
                // the text lowered, so " JaVaScRiPt:" and "java<tab>script:" both become
                // "javascript:".
                const QString value = it.value().simplified().remove(QLatin1Char(' ')).toLower();
                // The script schemes are refused anywhere in a value, which also covers a url()
                // inside a style, while data: is refused only at the start.
                EXPECT_FALSE(value.contains(QStringLiteral("javascript:")) || value.contains(QStringLiteral("vbscript:")) ||
                             value.startsWith(QStringLiteral("data:")))
                    << row.name << " " << it.key().toStdString() << "=" << it.value().toStdString();
            }
        }
    }
}

TEST(CorvanelleSurface, SafeAddressesAreKept)
{
    // Absolute, mail and phone schemes, rooted, relative and fragment paths, and a query with an
    // ampersand.
    const char* kept[] = {"https://example.org/a?b=1&c=2", "http://x.test", "mailto:hi@example.org", "tel:+41 44 000", "/about",
                          "./img/a.png", "../up", "#section", "page?x=1"};
    for (const char* href : kept) {
        const HtmlTree tree(container(doc({{"type", "Button"}, {"id", "b"}, {"label", "Go"}, {"href", href}})));
        ASSERT_TRUE(tree.ok());
        // The parsed href must equal the input exactly, so escaping of the ampersand and the space
        // must decode back unchanged.
        EXPECT_EQ(tree.at(onlyNode(tree, QStringLiteral("b"))).attr(QStringLiteral("href")), QLatin1String(href)) << href;
    }
}

namespace {

// Documents a careless hand or a hostile visitor can produce: type names that
// match the renderer's own helpers, chart values at the edges of the doubles,
// and every numeric property given each wrong JSON type.
std::vector<std::pair<std::string, json>> oddDocuments()
{
    // Each odd type gets one Text child "inner" with text "kept"; the "type " name prefix lets
    // OddDocumentsNeverThrow pick these cases out.
    std::vector<std::pair<std::string, json>> out;
    for (const char* type : {"oordinates", "hartTable", "hartData", "hildren", "ontent", "ontainer", "ontrolId",
                             "hoiceInput", "ender", "ode", "pen"})
        out.push_back({std::string("type ") + type,
                       doc({{"type", type}, {"id", "odd"},
                            {"children", json::array({{{"type", "Text"}, {"id", "inner"}, {"text", "kept"}}})}})});

    // Values at the edges of doubles: the largest magnitudes, subnormals, equal and single values,
    // strings beyond the double range, null and a non-numeric string.
    const json extremes[] = {
        json::array({1e308, -1e308}), json::array({1.7976931348623157e308, -1.7976931348623157e308}),
        json::array({1e308, 1e308}), json::array({5e-324}), json::array({5e-324, 1e-323}), json::array({-5e-324, 5e-324}),
        json::array({0, 0}), json::array({-3, -3}), json::array({7}), json::array({-5, 5}),
        json::array({1, 1.0000000000001}), json::array({1e308, 5e-324}), json::array({"1e999", 3}),
        json::array({"-1e999", "1e999"}), json::array({nullptr, "x"}), json::array({-1e308}),
    };
    // Each mark and value array gives two documents, 6 marks times 16 arrays times 2 = 192.
    for (const char* mark : {"bar", "stacked-bar", "line", "area", "sparkline", "donut"})
        for (const json& values : extremes) {
            json series = json::array();
            for (const char* name : {"a", "b"}) {
                json points = json::array();
                // Both series get identical points with x "0", "1", …; e.g. {7} gives one point
                // with x "0" and y 7.
                for (std::size_t i = 0; i < values.size(); ++i)
                    points.push_back({{"x", std::to_string(i)}, {"y", values[i]}});
                series.push_back({{"label", name}, {"points", points}});
            }
            out.push_back({std::string(mark) + " values " + values.dump(),
                           doc({{"type", "Chart"}, {"id", "odd"}, {"mark", mark}, {"values", values}})});
            out.push_back({std::string(mark) + " series " + values.dump(),
                           doc({{"type", "Chart"}, {"id", "odd"}, {"mark", mark}, {"series", series}})});
        }

    // Thirteen wrong values: an array, an object, a string, null, a boolean, double extremes,
    // out-of-range strings, a negative, zero and a fraction.
    const json wrong[] = {json::array({1}), json::object({{"a", 1}}), "x", nullptr, true, 1e308, -1e308, 5e-324,
                          "1e999", "-1e999", -1, 0, 1.5};
    // Each entry pairs a node that is valid apart from one numeric property with a JSON pointer to
    // that property.
    const struct {
        json node;
        std::string pointer;
    } numeric[] = {
        {{{"type", "Grid"}}, "/columns"},
        {{{"type", "Field"}, {"control", "textarea"}}, "/rows"},
        {{{"type", "Field"}, {"inputType", "number"}}, "/min"},
        {{{"type", "Field"}, {"inputType", "number"}}, "/max"},
        {{{"type", "Field"}, {"inputType", "number"}}, "/step"},
        {{{"type", "Progress"}, {"value", 5}}, "/max"},
        {{{"type", "Progress"}, {"variant", "ring"}, {"max", 10}}, "/value"},
        {{{"type", "Progress"}, {"max", 1e-300}}, "/value"},
        {{{"type", "AppHeader"}, {"logo", {{"src", "/l.png"}}}}, "/logo/size"},
        {{{"type", "Stepper"}, {"steps", json::array({{{"label", "A"}}, {{"label", "B"}}})}}, "/step"},
        {{{"type", "Payment"}}, "/amount"},
        {{{"type", "Map"}, {"longitude", 8.5}}, "/latitude"},
        {{{"type", "Map"}, {"latitude", 47.3}}, "/longitude"},
        {{{"type", "Map"}}, "/zoom"},
        {{{"type", "Map"}}, "/height"},
        {{{"type", "Map"}, {"markers", json::array({{{"title", "m"}, {"longitude", 1}}})}}, "/markers/0/latitude"},
        {{{"type", "SplitPane"}}, "/ratio"},
        {{{"type", "Chart"}, {"values", json::array({1, 2})}}, "/height"},
        {{{"type", "Chart"}, {"values", json::array({1, 2})}}, "/values/0"},
        {{{"type", "Chart"}}, "/values"},
        {{{"type", "Chart"}, {"values", json::array({1, 2})}}, "/labels"},
        {{{"type", "Chart"}, {"series", json::array({{{"label", "s"}, {"points", json::array({{{"x", "a"}, {"y", 1}}})}}})}},
         "/series/0/points/0/y"},
        {{{"type", "Chart"}, {"mark", "donut"}, {"values", json::array({1, 2})}}, "/values/1"},
        {{{"type", "Card"}, {"title", "t"}}, "/value"},
    };
    for (const auto& n : numeric)
        for (const json& value : wrong) {
            json node = n.node;
            node["id"] = "odd";
            // Assigning through a json_pointer replaces the value at that path, or adds it when
            // the key is absent, e.g. Grid "/columns" set to 1.5.
            node[json::json_pointer(n.pointer)] = value;
            // Every base node has a string type, so get<std::string>() cannot throw here; names
            // read like "Grid/columns = 1.5".
            out.push_back({node["type"].get<std::string>() + n.pointer + " = " + value.dump(), doc(node)});
        }
    return out;
}

}  // namespace

TEST(CorvanelleSurface, OddDocumentsNeverThrow)
{
    const auto documents = oddDocuments();
    json all = json::array();
    for (const auto& [name, document] : documents)
        all.push_back(document);
    // One php process renders every document on its own; notices count as failures.
    const QString code = QStringLiteral(
        "require $argv[1]; set_error_handler(function ($no, $text) { throw new ErrorException($text, 0, $no); });"
        "foreach (json_decode(stream_get_contents(STDIN), true) as $d) {"
        " try { $html = CorvanelleSurface::container($d); echo json_encode(['ok' => true, 'html' => $html]), \"\\n\"; }"
        " catch (Throwable $e) { echo json_encode(['ok' => false, 'html' => get_class($e) . ': ' . $e->getMessage()]), \"\\n\"; } }");
    const auto result = TestSupport::run(TestSupport::phpPath(),
                                         {QStringLiteral("-d"), QStringLiteral("display_errors=stderr"), QStringLiteral("-d"),
                                          QStringLiteral("error_reporting=-1"), QStringLiteral("-r"), code,
                                          QStringLiteral("--"), rendererPath()},
                                         QByteArray::fromStdString(all.dump()));
    // A fatal error outside the try would end php with a nonzero exit code.
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    // One line per document is expected; a missing or extra line fails the count check below.
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(documents.size()));
    // Matches NAN, INF or -INF as whole words in any case, as PHP prints non-finite floats, e.g.
    // in an svg coordinate.
    const QRegularExpression undefined(QStringLiteral("\\b(nan|-?inf)\\b"), QRegularExpression::CaseInsensitiveOption);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(documents[i].first);
        const json line = json::parse(lines[qsizetype(i)].toStdString());
        const QString html = QString::fromStdString(line["html"].get<std::string>());
        // A thrown document reports its class and message in "html", which becomes the failure
        // text.
        ASSERT_TRUE(line["ok"].get<bool>()) << html.toStdString();
        const HtmlTree tree(html);
        ASSERT_TRUE(tree.ok()) << tree.error().toStdString();
        // Whatever the property values, the node keeps exactly one element with its id.
        EXPECT_EQ(tree.withAttr(QStringLiteral("data-corva-id"), QStringLiteral("odd")).size(), 1u);
        EXPECT_FALSE(undefined.match(html).hasMatch()) << "undefined figure: " << undefined.match(html).captured(0).toStdString();
        const std::string type = documents[i].second["root"]["type"];
        // rfind at position 0 is a starts-with test on the case name.
        if (documents[i].first.rfind("type ", 0) == 0) {
            // Unknown types render as the neutral element and keep their children.
            const int odd = tree.withAttr(QStringLiteral("data-corva-id"), QStringLiteral("odd")).front();
            // An unknown type falls back to the neutral corva-node element and still renders the
            // Text child's "kept".
            EXPECT_TRUE(tree.at(odd).hasClass(QStringLiteral("corva-node"))) << html.toStdString();
            EXPECT_EQ(tree.withAttr(QStringLiteral("data-corva-id"), QStringLiteral("inner")).size(), 1u);
            EXPECT_EQ(tree.textContent(odd), QStringLiteral("kept"));
        }
    }
}

TEST(CorvanelleSurface, ExtremeChartsDrawOrShowTheirEmptyState)
{
    // Each case states whether the chart draws an svg and one figure its data table must contain.
    const struct {
        const char* name;
        json values;
        bool drawn;
        const char* data;  // a figure of the text alternative
    } cases[] = {
        {"largest of both signs", json::array({1e308, -1e308}), true, "1e+308"},
        {"smallest subnormal", json::array({5e-324}), true, "4.941e-324"},
        {"all zero", json::array({0, 0}), true, "0"},
        {"single point", json::array({7}), true, "7"},
        {"only non-finite", json::array({"1e999", "-1e999"}), false, nullptr},
    };
    for (const auto& c : cases)
        for (const char* mark : {"bar", "line", "donut"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mark);
            // Every case is drawn as a bar, a line and a donut.
            const HtmlTree tree(container(doc({{"type", "Chart"}, {"id", "c"}, {"mark", mark}, {"values", c.values}})));
            ASSERT_TRUE(tree.ok());
            const int chart = onlyNode(tree, QStringLiteral("c"));
            const auto empty = tree.descendants(chart, [](const HtmlTree::Element& e) { return e.hasClass(QStringLiteral("corva-chart__empty")); });
            const auto svgs = tree.descendants(chart, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("svg") && e.hasAttr(QStringLiteral("role")); });
            // A chart either draws exactly one svg or shows exactly one empty state, never both.
            EXPECT_EQ(svgs.size(), c.drawn ? 1u : 0u);
            EXPECT_EQ(empty.size(), c.drawn ? 0u : 1u);
            if (c.data) {
                const auto tables = tree.descendants(chart, [](const HtmlTree::Element& e) { return e.tag == QLatin1String("table"); });
                ASSERT_EQ(tables.size(), 1u);
                EXPECT_TRUE(tree.textContent(tables.front()).contains(QLatin1String(c.data))) << tree.textContent(tables.front()).toStdString();
            }
        }
}

namespace {

// The texts of the elements of a class below the node, in document order.
QStringList textsOf(const HtmlTree& tree, const QString& id, const QString& cls)
{
    QStringList texts;
    // Element 0 stands in when the node is missing, after onlyNode has already recorded the
    // failure.
    for (int el : tree.descendants(onlyNode(tree, id), [&](const HtmlTree::Element& e) { return e.hasClass(cls); }))
        texts << tree.textContent(el);
    return texts;
}

}  // namespace

// Figures read as figures: grouped thousands, one number of decimals per
// column (whole columns stay whole), and chart axes on 1, 2, 5 steps.
TEST(CorvanelleSurface, FiguresAreGroupedAndAxesTickOnRoundSteps)
{
    const struct {
        const char* value;
        const char* shown;
    } cards[] = {
        {"405142.98", "405,142.98"}, {"10000", "10,000"}, {"127.8", "127.80"}, {"-3200.5", "-3,200.50"},
        {"0", "0"}, {"007", "007"}, {"@count(orders)", "@count(orders)"}, {"12 open", "12 open"},
    };
    json children = json::array();
    for (size_t i = 0; i < std::size(cards); ++i)
        children.push_back({{"type", "Card"}, {"id", "k" + std::to_string(i)}, {"title", "T"}, {"value", cards[i].value}});
    // A JSON integer is grouped as well, with no decimals.
    children.push_back({{"type", "Card"}, {"id", "kint"}, {"value", 1500000}});
    // The columns have no labels; id and year stay ungrouped, total mixes fractions and whole
    // numbers, qty has an empty cell, and note mixes words with "1000".
    children.push_back({{"type", "DataGrid"}, {"id", "g"}, {"label", "Orders"},
                        {"columns", json::array({{{"key", "id"}}, {{"key", "year"}}, {{"key", "total"}}, {{"key", "qty"}},
                                                 {{"key", "note"}}})},
                        {"rows", json::array({
                             {{"id", "1"}, {"cells", {{"id", "10001"}, {"year", "2024"}, {"total", "127.8"}, {"qty", "3"}, {"note", "a"}}}},
                             {{"id", "2"}, {"cells", {{"id", "10002"}, {"year", "2025"}, {"total", "405142.98"}, {"qty", "10000"}, {"note", "1000"}}}},
                             {{"id", "3"}, {"cells", {{"id", "10003"}, {"year", "2026"}, {"total", "10000"}, {"qty", ""}, {"note", "b"}}}},
                         })}});
    // Expected y-axis tick texts joined by "|".
    const struct {
        const char* id;
        json values;
        const char* ticks;
    } charts[] = {
        {"whole-175", json::array({"0", "175", "40"}), "0|50|100|150|200"},
        {"whole-small", json::array({1, 3, 2}), "0|1|2|3"},
        {"whole-two", json::array({1, 2}), "0|1|2"},
        {"fractions", json::array({0.3, 1.2}), "0|0.5|1|1.5"},
        {"thousands", json::array({43000, 12000}), "0|20k|40k|60k"},
        {"negative", json::array({-7, 12}), "-10|-5|0|5|10|15"},
    };
    for (const auto& c : charts)
        children.push_back({{"type", "Chart"}, {"id", c.id}, {"mark", "bar"}, {"values", c.values}});
    // A line chart of 1, 2, 3 is also expected to start its axis at 0.
    children.push_back({{"type", "Chart"}, {"id", "line-whole"}, {"mark", "line"}, {"values", json::array({1, 2, 3})}});
    const HtmlTree tree(container(doc({{"type", "Stack"}, {"id", "s"}, {"children", children}})));
    ASSERT_TRUE(tree.ok()) << tree.error().toStdString();

    for (size_t i = 0; i < std::size(cards); ++i)
        EXPECT_EQ(textsOf(tree, QStringLiteral("k%1").arg(i), QStringLiteral("corva-card__value")),
                  QStringList{QString::fromUtf8(cards[i].shown)});
    EXPECT_EQ(textsOf(tree, QStringLiteral("kint"), QStringLiteral("corva-card__value")), QStringList{QStringLiteral("1,500,000")});

    QStringList cells;
    for (int row : tree.descendants(onlyNode(tree, QStringLiteral("g")), [](const HtmlTree::Element& e) { return e.hasAttr(QStringLiteral("data-grid-row")); })) {
        QStringList texts;
        // A row's children are its cells in column order, joined by "|" so an empty cell shows as
        // "||".
        for (int cell : tree.at(row).children)
            texts << tree.textContent(cell);
        cells << texts.join(QLatin1Char('|'));
    }
    // Total has a fractional value, so 10000 in it shows as "10,000.00"; qty is whole, so 10000
    // shows as "10,000"; note keeps "1000" as it is.
    EXPECT_EQ(cells, (QStringList{QStringLiteral("10001|2024|127.80|3|a"), QStringLiteral("10002|2025|405,142.98|10,000|1000"),
                                  QStringLiteral("10003|2026|10,000.00||b")}));

    for (const auto& c : charts)
        EXPECT_EQ(textsOf(tree, QString::fromUtf8(c.id), QStringLiteral("corva-chart__ytick")).join(QLatin1Char('|')),
                  QString::fromUtf8(c.ticks)) << c.id;
    EXPECT_EQ(textsOf(tree, QStringLiteral("line-whole"), QStringLiteral("corva-chart__ytick")).join(QLatin1Char('|')),
              QStringLiteral("0|1|2|3"));
}
