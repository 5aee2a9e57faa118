// The visual editor as the user meets it: the workspace's Editor tab over a
// real state, a fixture page served by php and shown by the web engine.
// Clicks land in the page, the outline, the palette and the inspector, and
// what they change is read back from the page file and the served page.
#include "EditorTabFixture.h"

#include "state/EditorSession.h"
#include "state/PreviewSession.h"
#include "support/WebPageTesting.h"
#include "surface/SurfaceCatalog.h"
#include "surface/SurfacePageOperations.h"
#include "surface/SurfacePageReaders.h"
#include "surface/SurfacePageWriter.h"
#include "surface/SurfaceTree.h"
#include "surface/SurfaceValidator.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/SurfacePaletteView.h"
#include "ui/editor/inspector/SurfaceInspectorView.h"
#include "ui/editor/inspector/SurfacePropertyRow.h"
#include "ui/preview/PreviewWebView.h"

#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWebEngineView>

using nlohmann::json;

namespace {

// The home page of the fixture: a heading, a card holding a paragraph, a button.
json fixtureSurface()
{
    return json::parse(R"({"surface": "index", "root": {"type": "Stack", "id": "page", "children": [
        {"type": "Text", "id": "headline", "as": "h1", "text": "Fresh bread daily"},
        {"type": "Card", "id": "intro", "title": "Our bakery", "children": [
            {"type": "Text", "id": "story", "text": "Baked since 1921."}]},
        {"type": "Button", "id": "order", "label": "Order now"}]}})");
}

// The fixture with a grid of two columns after the heading, and as many
// more paragraphs after everything else as `extra` asks for.
json gridSurface(int extra)
{
    json surface = fixtureSurface();
    json& children = surface["root"]["children"];
    children.insert(children.begin() + 1,
                    json::parse(R"({"type": "Grid", "id": "cells", "columns": 2, "children": [
                        {"type": "Text", "id": "cell-a", "text": "Rye"}, {"type": "Text", "id": "cell-b", "text": "Spelt"}]})"));
    for (int i = 0; i < extra; ++i)
        children.push_back({{"type", "Text"}, {"id", "more-" + std::to_string(i)}, {"text", "Line " + std::to_string(i)}});
    return surface;
}

std::optional<json> nodeWithId(const json& surface, const QString& id)
{
    const std::optional<SurfaceTree::Path> path = SurfaceTree::path(id, surface);
    return path ? SurfaceTree::node(*path, surface) : std::nullopt;
}

}  // namespace

class EditorEndToEndTest : public EditorTabTest {
protected:
    void TearDown() override
    {
        SurfaceCatalog::resetShared();
        EditorTabTest::TearDown();
    }

    // The fixture page open in the Editor tab, drawn by the web engine.
    SurfaceEditorView* openEditor(QSize size = {1280, 800}, const json& surface = fixtureSurface())
    {
        openDataProject();
        writeIndex(surface);
        startServer();
        EditorTabView* tab = showEditorTab(size);
        editor = tab ? tab->editor() : nullptr;
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return nullptr;
        EXPECT_TRUE(WebPageTesting::waitFor(page(), "!!document.querySelector('[data-corva-id=\"story\"]')", 60000));
        return editor;
    }

    // The page file with this surface, as the codec writes it, whatever the
    // validator would say of it.
    // validator would say of it. A surface without its name is written with
    // one, which is then taken out of the file.
    void writeIndex(const json& surface)
    {
        json named = surface;
        if (!named.contains("surface"))
            named["surface"] = "index";
        const std::vector<GeneratedProjectFile> files =
            SurfacePage::render(named, project.name, std::nullopt, QStringLiteral("index"), {}, {}, {}, {}, {});
        for (const GeneratedProjectFile& file : files) {
            QString contents = file.contents;
            if (!surface.contains("surface"))
                contents.remove(QStringLiteral(",\n  \"surface\": \"index\""));
            QFile out(projectFile(file.path));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(out.fileName()).path()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.path.toStdString();
            out.write(contents.toUtf8());
        }
        EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("index")), surface);
    }

    // The open editor on another version of the page, as after an edit elsewhere.
    void showIndex(const json& surface)
    {
        writeIndex(surface);
        state->reloadEditorSurface();
        state->preview().requestReload();
        settle();
        ASSERT_TRUE(WebPageTesting::waitFor(page(), "!!document.querySelector('[data-corva-id=\"story\"]')", 60000));
    }

    QWebEnginePage& page() const { return *editor->preview()->webView()->page(); }
    WorkspaceState& workspace() const { return window->workspaceState(); }

    void turnOnSelectMode()
    {
        auto* select = editor->findChild<QToolButton*>("selectButton");
        ASSERT_NE(select, nullptr);
        QTest::mouseClick(select, Qt::LeftButton);
        ASSERT_TRUE(workspace().editorSelecting());
        ASSERT_TRUE(WebPageTesting::waitFor(page(), "document.body.classList.contains('corva-select-mode')", 30000));
    }

    // The centre of a node's element, in the web view's coordinates, once the page has stopped moving:
    // a busy machine may still be loading styles and fonts, and a click aimed before that misses.
    QPoint centreInPage(const QString& id) const
    {
        const QString script =
            QStringLiteral("(() => { if (document.readyState !== 'complete') return [];"
                           " const r = document.querySelector('[data-corva-id=\"%1\"]').getBoundingClientRect();"
                           " return [r.left + Math.min(r.width / 2, 40), r.top + r.height / 2]; })()")
                .arg(id);
        QPoint last(-1, -1);
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            const QVariantList box = WebPageTesting::evaluate(page(), script).toList();
            const QPoint point = box.size() == 2 ? QPoint(int(box[0].toDouble()), int(box[1].toDouble())) : QPoint(-1, -1);
            if (point == last && point != QPoint(-1, -1))
                return point;
            last = point;
            QTest::qWait(200);
        }
        return last;
    }

    // Mouse input goes to the widget that draws the page.
    QWidget* pageInput() const { return editor->preview()->webView()->focusProxy(); }

    // Two presses close in time and place, as the page counts a double-click.
    // (QTest spaces its clicks apart so that they never make one.)
    void doubleClickInPage(QPoint point) const
    {
        QWidget* target = pageInput();
        const QPointF local(point);
        const QPointF global = target->mapToGlobal(local);
        ulong time = ulong(QDateTime::currentMSecsSinceEpoch() % 1000000000) + 100000;
        for (int click = 0; click < 2; ++click)
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, local, global, Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                event.setTimestamp(time += 20);
                QApplication::sendEvent(target, &event);
            }
    }

    std::optional<json> savedNode(const QString& id) const
    {
        const std::optional<json> surface = SurfacePage::readSurface(project, QStringLiteral("index"));
        return surface ? nodeWithId(*surface, id) : std::nullopt;
    }

    QString inspectedType() const
    {
        auto* type = editor->inspector()->findChild<QLabel*>(QStringLiteral("titleType"));
        return type && type->isVisible() ? type->text() : QString();
    }

    // A click on the outline row of a node, as the user makes it.
    void clickOutlineRow(const QString& id)
    {
        const std::vector<SurfaceOutlineModel::VisibleRow> rows = editor->outline()->model().visibleRows();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; });
        ASSERT_NE(found, rows.end()) << id.toStdString();
        const int index = int(found - rows.begin());
        QTest::mouseClick(editor->outline()->rowStack(), Qt::LeftButton, {},
                          SurfaceOutlineView::rowRect(index, editor->outline()->width()).center());
        settle();
    }

    // Types into a property row of the selected node as the user does:
    // click, select all, type; then a click on the outline's own node ends it.
    QLineEdit* typeIntoRow(const QString& rowId, const QString& text)
    {
        SurfacePropertyRow* row = editor->inspector()->propertyRow(rowId);
        EXPECT_NE(row, nullptr) << rowId.toStdString();
        auto* field = row ? row->findChild<QLineEdit*>() : nullptr;
        if (!field)
            return nullptr;
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        return field;
    }

    // The red caption under a row, once shown.
    static QLabel* refusalCaption(QWidget* row)
    {
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QStringLiteral("Not a number \u2014 not applied"))
                return label;
        return nullptr;
    }

    // The user binds the form "signup" to the table "orders" in the inspector.
    void bindSignupToOrders()
    {
        clickOutlineRow("signup");
        auto* tables = editor->inspector()->findChild<QComboBox*>(QStringLiteral("tablePicker"));
        ASSERT_NE(tables, nullptr);
        tables->setFocus();
        QTest::keyClick(tables, Qt::Key_Down);
        ASSERT_EQ(tables->currentText(), QStringLiteral("orders"));
        settle();
        auto* bind = editor->inspector()->findChild<QPushButton*>(QStringLiteral("bindForm"));
        ASSERT_TRUE(bind && bind->isVisible() && bind->isEnabled());
        QTest::mouseClick(bind, Qt::LeftButton);
        settle();
    }

    // The Editor tab's line beside the page, while it is shown.
    QString editorNotice() const
    {
        auto* tab = qobject_cast<EditorTabView*>(window->tabContent());
        auto* notice = tab ? tab->findChild<QLabel*>(QStringLiteral("editorNoticeText")) : nullptr;
        return notice && notice->isVisible() ? notice->text() : QString();
    }

    SurfaceEditorView* editor = nullptr;
};

TEST_F(EditorEndToEndTest, AClickInThePageSelectsThatComponent)
{
    ASSERT_NE(openEditor(), nullptr);
    turnOnSelectMode();
    QTest::mouseClick(pageInput(), Qt::LeftButton, {}, centreInPage("story"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().editorSelectedIds() == QSet<QString>{"story"}; }, 30000))
        << workspace().editorSelectedIds().values().join(',').toStdString();
    settle();
    EXPECT_TRUE(editor->outline()->model().isSelected("story"));
    EXPECT_EQ(editor->inspector()->shownDisplay(), SurfaceInspectorModel::Display::singleNode);
    EXPECT_EQ(inspectedType(), "Text");
    EXPECT_TRUE(WebPageTesting::waitFor(
        page(), "document.querySelector('[data-corva-id=\"story\"]').classList.contains('corva-select-selected')", 10000));
    // Nothing in the page acted on the click: the page is still the home page.
    EXPECT_EQ(editor->preview()->webView()->url().path(), "/");

    // Another pick moves the selection in all three.
    QTest::mouseClick(pageInput(), Qt::LeftButton, {}, centreInPage("order"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().editorSelectedIds() == QSet<QString>{"order"}; }, 30000));
    settle();
    EXPECT_FALSE(editor->outline()->model().isSelected("story"));
    EXPECT_TRUE(editor->outline()->model().isSelected("order"));
    EXPECT_EQ(inspectedType(), "Button");
}

TEST_F(EditorEndToEndTest, TypingIntoAPropertyRowChangesTheServedPage)
{
    ASSERT_NE(openEditor(), nullptr);
    clickOutlineRow("headline");
    EXPECT_EQ(workspace().editorSelectedIds(), QSet<QString>{"headline"});
    EXPECT_EQ(inspectedType(), "Text");
    SurfacePropertyRow* row = editor->inspector()->propertyRow("headline.text");
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Fresh bread daily");
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "Crusty loaves");
    // The row commits after its pause, the state saves after its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto node = nodeWithId(state->editor().surface().value_or(json()), "headline");
            return node && node->value("text", "") == "Crusty loaves";
        },
        10000));
    ASSERT_TRUE(waitForDebouncedSave());
    EXPECT_EQ(savedNode("headline")->value("text", ""), "Crusty loaves");
    const int port = state->server().previewURL()->port();
    const TestSupport::HttpResponse served = TestSupport::httpGet(port, QStringLiteral("/"));
    ASSERT_EQ(served.status, 200);
    EXPECT_TRUE(served.body.contains("Crusty loaves")) << served.body.left(2000).toStdString();
    EXPECT_FALSE(served.body.contains("Fresh bread daily"));
    // The preview swaps the saved surface in, and the field kept its text and focus throughout.
    EXPECT_TRUE(WebPageTesting::waitFor(
        page(), "document.querySelector('[data-corva-id=\"headline\"]').textContent.includes('Crusty loaves')", 30000));
    EXPECT_EQ(editor->inspector()->propertyRow("headline.text"), row);
    EXPECT_EQ(field->text(), "Crusty loaves");
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(EditorEndToEndTest, FrameScreenshots)
{
    struct Shot {
        const char* name;
        QSize size;
        bool dark;
    };
    for (const Shot shot : {Shot{"editor-frame.png", {1280, 800}, false}, Shot{"editor-frame-dark.png", {1280, 800}, true},
                            Shot{"editor-frame-narrow.png", {980, 640}, false},
                            Shot{"editor-frame-wide.png", {1680, 960}, false}}) {
        SCOPED_TRACE(shot.name);
        std::optional<GuiTest::PaletteScope> scope;
        if (shot.dark)
            scope.emplace(GuiTest::darkPalette());
        if (!editor) {
            ASSERT_NE(openEditor(shot.size), nullptr);
            turnOnSelectMode();
        }
        window->resize(shot.size);
        settle();
        QTest::mouseClick(pageInput(), Qt::LeftButton, {}, centreInPage("story"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().editorSelectedIds() == QSet<QString>{"story"}; }, 30000));
        settle();
        ASSERT_TRUE(WebPageTesting::waitFor(
            page(), "document.querySelector('[data-corva-id=\"story\"]').classList.contains('corva-select-selected')",
            10000));
        WebPageTesting::grabDrawn(*editor->preview()->webView(), 200);
        EXPECT_TRUE(GuiTest::saveScreenshot(*window, shot.name));
    }
}

TEST_F(EditorEndToEndTest, ADoubleClickEditSavesTheText)
{
    ASSERT_NE(openEditor(), nullptr);
    turnOnSelectMode();
    doubleClickInPage(centreInPage("headline"));
    ASSERT_TRUE(WebPageTesting::waitFor(
        page(), "document.querySelector('[data-corva-id=\"headline\"]').isContentEditable", 10000));
    // Replace the text the way a user does: select all, type, Return.
    QTest::keyClick(pageInput(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(pageInput(), "Warm rolls");
    QTest::keyClick(pageInput(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto node = nodeWithId(state->editor().surface().value_or(json()), "headline");
            return node && node->value("text", "") == "Warm rolls";
        },
        30000));
    EXPECT_TRUE(state->editor().hasScheduledSave());
    ASSERT_TRUE(waitForDebouncedSave());
    const std::optional<json> saved = savedNode("headline");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->value("text", ""), "Warm rolls");
}

TEST_F(EditorEndToEndTest, APaletteInsertWritesAValidPage)
{
    ASSERT_NE(openEditor(), nullptr);
    // The card in the outline, then a Card from the palette goes inside it.
    workspace().setEditorSelectedIds({QStringLiteral("intro")});
    settle();
    auto* components = editor->findChild<QToolButton*>("componentsButton");
    QTest::mouseClick(components, Qt::LeftButton);
    ASSERT_TRUE(workspace().editorPaletteVisible());
    SurfacePaletteView* palette = editor->paletteView();
    ASSERT_NE(palette, nullptr);
    QWidget* card = palette->row(QStringLiteral("Card"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    EXPECT_FALSE(workspace().editorPaletteVisible());
    EXPECT_EQ(workspace().editorSelectedIds(), QSet<QString>{"card"});
    EXPECT_TRUE(editor->outline()->model().isSelected("card"));
    ASSERT_TRUE(waitForDebouncedSave());

    const std::optional<json> surface = SurfacePage::readSurface(project, QStringLiteral("index"));
    ASSERT_TRUE(surface.has_value());
    const std::optional<json> intro = nodeWithId(*surface, "intro");
    ASSERT_TRUE(intro.has_value());
    EXPECT_EQ(SurfaceTree::children(*intro).back().value("id", ""), "card");
    const auto lint = TestSupport::run(TestSupport::phpPath(), {QStringLiteral("-l"), pagePath(project, "index")});
    EXPECT_EQ(lint.exitCode, 0) << lint.out.toStdString() << lint.err.toStdString();
    EXPECT_EQ(SurfaceValidator::validateSurfaceJSON(QString::fromStdString(surface->dump())), QStringList{});
    // The preview swaps in the saved surface, with the new card in it.
    EXPECT_TRUE(WebPageTesting::waitFor(page(), "!!document.querySelector('[data-corva-id=\"card\"]')", 30000));
}

TEST_F(EditorEndToEndTest, PaletteScreenshots)
{
    // Shown, at rest: full size and drawn without the fade's offscreen pass.
    const auto settledPalette = [&] {
        return QTest::qWaitFor(
            [&] {
                QWidget* overlay = editor->paletteOverlay();
                QWidget* panel = overlay ? overlay->findChild<QWidget*>(QStringLiteral("palettePanel")) : nullptr;
                return panel && !overlay->graphicsEffect() &&
                       panel->geometry() == SurfaceEditorView::palettePanelRect(editor->mainRow()->size());
            },
            3000);
    };
    const auto gone = [&] {
        return QTest::qWaitFor(
            [&] { return !editor->mainRow()->findChild<QWidget*>(QStringLiteral("paletteOverlay")); }, 3000);
    };
    struct Shot {
        QSize size;
        bool dark;
        QString suffix;
    };
    for (const Shot& shot : {Shot{{1280, 800}, false, ""}, Shot{{1280, 800}, true, "-dark"},
                             Shot{{1680, 960}, false, "-wide"}, Shot{{1000, 620}, false, "-narrow"}}) {
        SCOPED_TRACE(shot.suffix.toStdString());
        std::optional<GuiTest::PaletteScope> scope;
        if (shot.dark)
            scope.emplace(GuiTest::darkPalette());
        if (!editor) {
            ASSERT_NE(openEditor(shot.size), nullptr);
        }
        window->resize(shot.size);
        settle();
        WebPageTesting::grabDrawn(*editor->preview()->webView(), 200);
        QTest::mouseClick(editor->findChild<QToolButton*>("componentsButton"), Qt::LeftButton);
        ASSERT_NE(editor->paletteView(), nullptr);
        ASSERT_TRUE(settledPalette());
        EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-palette" + shot.suffix + ".png"));
        // Typed into the field the user clicked; Escape there closes the palette.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QLineEdit* field = editor->paletteView()->filterField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, "card");
        EXPECT_TRUE(editor->paletteView()->clearButton()->isVisible());
        EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-palette-filtered" + shot.suffix + ".png"));
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(workspace().editorPaletteVisible());
        ASSERT_TRUE(gone());
    }

    // A catalog that could not be read: the notice, the filter row above it.
    // The resources keep their symbols and lose the catalog.
    TestSupport::TempDir withoutCatalog;
    ASSERT_TRUE(QFile::link(TestSupport::resourcesDir() + QStringLiteral("/icons"), withoutCatalog.file("icons")));
    for (const bool dark : {false, true}) {
        std::optional<GuiTest::PaletteScope> scope;
        if (dark)
            scope.emplace(GuiTest::darkPalette());
        Platform::setResourcesDirectoryOverride(withoutCatalog.path());
        SurfaceCatalog::resetShared();
        editor->togglePalette();
        ASSERT_NE(editor->paletteView(), nullptr);
        ASSERT_NE(editor->paletteView()->unavailableNotice(), nullptr);
        ASSERT_TRUE(settledPalette());
        EXPECT_TRUE(GuiTest::saveScreenshot(*window, dark ? "editor-palette-unavailable-dark.png"
                                                          : "editor-palette-unavailable.png"));
        editor->closePalette();
        ASSERT_TRUE(gone());
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
        SurfaceCatalog::resetShared();
    }
}

// Text typed into a number row never reaches the page, and no edit made
// after it is lost: a small page and one larger than the model's size limit.
TEST_F(EditorEndToEndTest, ARefusedValueNeverCostsAnEdit)
{
    for (const int extra : {0, 600}) {
        SCOPED_TRACE(extra);
        if (editor) {
            showIndex(gridSurface(extra));
        } else {
            ASSERT_NE(openEditor({1280, 800}, gridSurface(extra)), nullptr);
        }
        const QByteArray before = fileBytes(QStringLiteral("index.php"));

        clickOutlineRow("cells");
        QLineEdit* columns = typeIntoRow("cells.columns", "abc");
        ASSERT_NE(columns, nullptr);
        QWidget* columnsRow = editor->inspector()->propertyRow("cells.columns");
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusalCaption(columnsRow) != nullptr; }, 10000));
        EXPECT_EQ(columns->text(), "abc");
        EXPECT_EQ(nodeWithId(*state->editor().surface(), "cells")->value("columns", json()), json(2));
        EXPECT_FALSE(state->editor().hasScheduledSave());
        EXPECT_EQ(fileBytes(QStringLiteral("index.php")), before);

        clickOutlineRow("headline");
        ASSERT_NE(typeIntoRow("headline.text", "Saved now"), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return savedNode("headline")->value("text", "") == "Saved now"; }, 20000))
            << editorNotice().toStdString() << " / " << state->statusLine().toStdString();
        EXPECT_EQ(savedNode("cells")->value("columns", json()), json(2));

        clickOutlineRow("cells");
        ASSERT_NE(typeIntoRow("cells.columns", "3"), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return savedNode("cells")->value("columns", json()) == json(3); }, 20000))
            << editorNotice().toStdString() << " / " << state->statusLine().toStdString();
        EXPECT_EQ(savedNode("headline")->value("text", ""), "Saved now");
        if (extra) {
            EXPECT_TRUE(savedNode("more-599").has_value());
        }
        EXPECT_EQ(editorNotice(), QString());
    }
}

// What the validator still refuses, and how a form binding ends, is said in
// the Editor tab beside the page; the unsaved page stays in the editor.
TEST_F(EditorEndToEndTest, RefusalsShowBesideThePage)
{
    json refused = fixtureSurface();
    refused["root"]["children"][2]["loud"] = true;
    refused["root"]["children"].push_back(json::parse(R"({"type": "Stack", "id": "signup", "children": [
        {"type": "Field", "id": "customer-field", "control": "input", "label": "Customer", "name": "customer"}]})"));
    ASSERT_NE(openEditor({1280, 800}, refused), nullptr);
    const QByteArray before = fileBytes(QStringLiteral("index.php"));
    clickOutlineRow("headline");
    ASSERT_NE(typeIntoRow("headline.text", "Kept in the editor"), nullptr);
    const QString problem = QStringLiteral("Not saved \u2014 surface.root.children[2].loud: unknown property \"loud\"");
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorNotice() == problem; }, 10000)) << editorNotice().toStdString();
    for (const bool dark : {false, true}) {
        std::optional<GuiTest::PaletteScope> scope;
        if (dark)
            scope.emplace(GuiTest::darkPalette());
        settle();
        WebPageTesting::grabDrawn(*editor->preview()->webView(), 200);
        EXPECT_TRUE(GuiTest::saveScreenshot(*window, dark ? "editor-not-saved-dark.png" : "editor-not-saved.png"));
    }
    EXPECT_EQ(fileBytes(QStringLiteral("index.php")), before);

    // Another page and back: the edit is still there, and so is the reason.
    state->selectPage(QStringLiteral("about"));
    settle();
    EXPECT_EQ(editorNotice(), QString());
    state->selectPage(QStringLiteral("index"));
    settle();
    // The tab may have drawn another content meanwhile: the editor shown now.
    editor = qobject_cast<EditorTabView*>(window->tabContent())->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WebPageTesting::waitFor(page(), "!!document.querySelector('[data-corva-id=\"story\"]')", 60000));
    EXPECT_EQ(nodeWithId(*state->editor().surface(), "headline")->value("text", ""), "Kept in the editor");
    EXPECT_EQ(editorNotice(), problem);

    // Binding the form is refused for the same reason, in the same place.
    bindSignupToOrders();
    EXPECT_TRUE(editorNotice().startsWith(QStringLiteral("Form not bound \u2014 "))) << editorNotice().toStdString();
    EXPECT_EQ(fileBytes(QStringLiteral("index.php")), before);
}

// A page whose surface has lost its name: binding its form says so, in the
// Editor tab, and a working binding says it worked there too.
TEST_F(EditorEndToEndTest, BindFormReportsInTheEditorTab)
{
    json nameless = fixtureSurface();
    nameless["root"]["children"].push_back(json::parse(R"({"type": "Stack", "id": "signup", "children": [
        {"type": "Field", "id": "customer-field", "control": "input", "label": "Customer", "name": "customer"}]})"));
    json named = nameless;
    nameless.erase("surface");
    for (const json& surface : {nameless, named}) {
        const bool hasName = surface.contains("surface");
        SCOPED_TRACE(hasName);
        if (editor) {
            showIndex(surface);
        } else {
            ASSERT_NE(openEditor({1280, 800}, surface), nullptr);
        }
        bindSignupToOrders();
        if (hasName) {
            EXPECT_EQ(editorNotice(), QStringLiteral("Form bound to \u201corders\u201d \u2014 new submissions save to it."));
            EXPECT_TRUE(fileBytes(QStringLiteral("index.php")).contains("'table' => 'orders'"));
        } else {
            EXPECT_EQ(editorNotice(), QStringLiteral("Form not bound \u2014 \u201cindex.php\u201d was not saved: its "
                                                     "surface has no name (its \u201csurface\u201d key). The file was "
                                                     "left unchanged."));
        }
        for (const bool dark : {false, true}) {
            std::optional<GuiTest::PaletteScope> scope;
            if (dark)
                scope.emplace(GuiTest::darkPalette());
            settle();
            WebPageTesting::grabDrawn(*editor->preview()->webView(), 200);
            const QString name = QStringLiteral("editor-bind-") + (hasName ? "bound" : "refused") + (dark ? "-dark" : "");
            EXPECT_TRUE(GuiTest::saveScreenshot(*window, name + QStringLiteral(".png")));
        }
    }
}
