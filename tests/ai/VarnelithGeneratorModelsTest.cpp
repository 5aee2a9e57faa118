/*
 * Runs VarnelithGenerator::generateProjectEditNow against model folders written by ModelKit. It
 * checks which model answers, the exact prompt that model receives, and the resulting outcome or
 * provider note. Each kit folder returns its scripted reply only when it is handed the exact
 * expected prompt, so a successful result also proves the prompt text. The system-model test
 * cycles system and large model folders through one generator and one project. The local-model
 * tests write a VarnelithCore folder, check its page-specific prompt, and confirm that a loaded
 * model keeps serving requests after its folder is damaged.
 */
#include "GeneratorFixture.h"

#include "ai/CorvanelleReference.h"
#include "ai/TransformersLoader.h"
#include "data/DatabaseSchema.h"
#include "llm/ModelContainer.h"
#include "project/ProjectManager.h"
#include "surface/SurfacePageOperations.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

namespace {

// Passed to every generator here. The prompts built below leave it out, because the rules are
// keyed on the text that follows the instructions.
const QString kInstructions = QStringLiteral("You build small PHP websites.");
const QString kRequest = QStringLiteral("add a banner");
// Prefix of every system-model failure passed on as that model's own error. The expected texts
// append the error and then a full stop.
const QString kUnavailable = QStringLiteral("The system language models are unavailable: ");

std::string utf8(const QString& text) { return text.toStdString(); }

// A valid edit reply with one index.php file. The given summary is the text the outcome reports on
// success.
std::string editJson(const char* summary)
{
    return nlohmann::json{{"summary", summary},
                          {"files", {{{"path", "index.php"}, {"contents", "<?php echo 'banner';\n"}}}}}
        .dump();
}

// Everything the system models get after the instructions, for `index` and `edit`.
QString indexEditPrompt(const AppProject& project)
{
    // The home page index gets no Page line, so this prompt starts at the intent line. The about
    // cases in the other tests start with "Page: about." instead.
    return QStringLiteral("Intent: the user wants to EDIT existing content on the page.\n\nProject: ") + project.name
        + QStringLiteral("\n\nRequest: ") + kRequest + QStringLiteral("\n\n") + CorvanelleReference::promptText()
        + QStringLiteral("\n\nCurrent project files:\n") + ProjectManager::contextDump(project);
}

std::filesystem::path fsPath(const QString& path)
{
    // QFile::encodeName turns the path into the local file-system encoding, so non-ASCII folder
    // names reach std::filesystem unchanged.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The loader's own description of a folder it cannot load.
QString loadError(const QString& folder)
{
    // Returns the exception's text, or an empty string if the folder loaded. The caller asserts
    // that the text is non-empty before building the expected message from it.
    try {
        llm::ModelContainer::load(fsPath(folder), TransformersLoader{});
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

// The outcome table of the system models, run by the real worker over kit
// folders: a rule keyed on the whole expected prompt answers with an edit.
TEST_F(GeneratorTest, SystemModelOutcomesThroughTheWorker)
{
    // Requests go through the worker program itself, so each outcome comes from running the kit
    // folders placed below.
    useProgramAsWorker();
    const AppProject project = createProject(QStringLiteral("Shop"));
    // Both folders are keyed on this same prompt: the provider only picks the model and does not
    // change the text.
    const std::string prompt = utf8(indexEditPrompt(project));
    // The expected providerNote, set only when an overflowing system model hands the request to
    // the large model.
    const QString note = QStringLiteral(
        "Switched to the large language model for this update because it needs a larger context window.");

    // A folder that answers the exact prompt with `reply`, else `other`.
    struct Model {
        // none leaves the folder absent, answers keys reply to the exact prompt, and overflows
        // sets a 256-token context window.
        enum Kind { none, answers, overflows, broken } kind = none;
        std::string reply;
    };
    struct Case {
        const char* name;
        AIProviderOption provider;
        Model system;
        Model large;
        Outcome outcome;
        // nullopt except in the one case where the large model answered after the system model
        // overflowed.
        std::optional<QString> providerNote;
    };
    // Only an overflow with both models present reaches the large model. A reply without braces,
    // or a braced reply that is not an edit, ends with the system model's decode error, so the
    // large model's "Never asked" edit is never read.
    const Case cases[] = {
        {"decoded edit", AIProviderOption::foundation, {Model::answers, "Sure! " + editJson("Banner") + " Enjoy."},
         {}, {QStringLiteral("result"), QStringLiteral("Banner")}, std::nullopt},
        {"overflow, the large model answers", AIProviderOption::foundation, {Model::overflows},
         {Model::answers, editJson("Banner, larger")}, {QStringLiteral("result"), QStringLiteral("Banner, larger")},
         note},
        {"overflow without a large model", AIProviderOption::foundation, {Model::overflows}, {},
         {QStringLiteral("ai"),
          QStringLiteral("The project context alone fills the system model’s context window of 256 tokens, so no "
                         "request fits: use a system model with a larger context window, or add the large language "
                         "model at ~/.local/share/Varnelith/LargeModel.")},
         std::nullopt},
        {"overflow, the large model overflows too", AIProviderOption::foundation, {Model::overflows},
         {Model::overflows},
         {QStringLiteral("ai"),
          kUnavailable + QStringLiteral("The request does not fit in the model's context window of 256 tokens..")},
         std::nullopt},
        {"reply without braces is not rerun", AIProviderOption::foundation, {Model::answers, "No edit today."},
         {Model::answers, editJson("Never asked")},
         {QStringLiteral("ai"),
          QStringLiteral("The model did not return a safe project edit. Try describing one small change.")},
         std::nullopt},
        {"braced reply that is no edit", AIProviderOption::foundation, {Model::answers, R"({"summary": "x"})"},
         {Model::answers, editJson("Never asked")},
         {QStringLiteral("ai"),
          QStringLiteral("VarnelithCore returned JSON that could not be turned into safe project files.")},
         std::nullopt},
        {"the large model chosen", AIProviderOption::privateCloud, {}, {Model::answers, editJson("From the large")},
         {QStringLiteral("result"), QStringLiteral("From the large")}, std::nullopt},
    };
    // Rewrites one folder from scratch per case, so nothing carries over. Any prompt but the
    // expected one gets the default reply, which has no braces and would end as the "did not
    // return a safe project edit" outcome.
    const auto place = [&](const Model& model, const QString& folder) {
        QDir(folder).removeRecursively();
        if (model.kind == Model::none)
            return;
        ModelKit::Script script;
        script.defaultReply = "I cannot see that prompt.";
        if (model.kind == Model::answers)
            script.rules = {{prompt, model.reply}};
        if (model.kind == Model::overflows)
            script.contextWindow = 256;  // the prompt alone is thousands of tokens
        ModelKit::write(script, fsPath(folder));
    };
    VarnelithGenerator generator(kInstructions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are replaced on every iteration, the system folder first and then the large
        // one.
        place(c.system, systemModelFolder());
        place(c.large, largeModelFolder());
        std::optional<QString> seenNote;
        // outcomeOf keeps only the outcome, so the lambda records providerNote before handing the
        // result back.
        EXPECT_EQ(outcomeOf([&] {
                      GenerationResult result =
                          generator.generateProjectEditNow(kRequest, project, c.provider, std::nullopt,
                                                           QStringLiteral("index"), ChatIntent::edit, false);
                      seenNote = result.providerNote;
                      return result;
                  }),
                  c.outcome);
        EXPECT_EQ(seenNote, c.providerNote);
        // No leftovers may remain after any case, whether it succeeded or failed.
        EXPECT_EQ(leftovers(), QStringList());
    }

    // A system folder that cannot be loaded is a model failure: it is
    // reported, and the large model, which would answer, is not asked.
    place({Model::answers, editJson("Never asked")}, largeModelFolder());
    // A config.json cut off mid-value makes the system folder unloadable. The large folder placed
    // just above would answer if it were asked.
    writeFile(systemModelFolder() + QStringLiteral("/config.json"), "{\"model_type\": ");
    // The expected text is the loader's own error for this folder, wrapped with kUnavailable and a
    // full stop.
    const QString broken = loadError(systemModelFolder());
    ASSERT_FALSE(broken.isEmpty());
    EXPECT_EQ(outcomeOf([&] {
                  return generator.generateProjectEditNow(kRequest, project, AIProviderOption::foundation,
                                                          std::nullopt, QStringLiteral("index"), ChatIntent::edit,
                                                          false);
              }),
              (Outcome{QStringLiteral("ai"), kUnavailable + broken + QLatin1Char('.')}));
}

// The local model's prompt: page line, intent line, keep-ids block, the
// current surface, the request as it stands and the data guide, without
// labels. Each kit answers a valid surface only to its exact prompt.
TEST_F(GeneratorTest, LocalModelGetsItsExactPrompt)
{
    const AppProject project = createProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), project);
    ProjectManager::addPage(QStringLiteral("contact"), project);
    // The child ids Zed and Alpha are saved out of order, so the keep-ids line must sort them.
    // Alpha, Zed, b-zone is code-point order, because upper-case letters come before lower-case.
    const nlohmann::json surface = {
        {"surface", "About"},
        {"root",
         {{"type", "Stack"},
          {"id", "b-zone"},
          {"children",
           {{{"type", "Text"}, {"id", "Zed"}, {"text", "Last"}},
            {{"type", "Text"}, {"id", "Alpha"}, {"text", "First"}}}}}}};
    SurfacePage::save(surface, project, QStringLiteral("about"));
    // The about page's prompt block goes verbatim into the expected prompts. contact has no saved
    // surface, so it gets neither a block nor a keep line.
    const QString aboutBlock = SurfacePage::currentSurfacePrompt(project, QStringLiteral("about"))->block;
    ASSERT_FALSE(SurfacePage::currentSurfacePrompt(project, QStringLiteral("contact")));

    DatabaseSchema schema;
    // Five tables are saved, one of them without fields. The expected guide below names only
    // orders, customers and items, in save order, with items as "()"; notes and tags do not
    // appear.
    for (const auto& [name, fields] : std::vector<std::pair<QString, QStringList>>{
             {QStringLiteral("orders"), {QStringLiteral("id"), QStringLiteral("total")}},
             {QStringLiteral("customers"), {QStringLiteral("id"), QStringLiteral("name")}},
             {QStringLiteral("items"), {}},
             {QStringLiteral("notes"), {QStringLiteral("body")}},
             {QStringLiteral("tags"), {QStringLiteral("label")}}}) {
        DatabaseSchema::Table table;
        table.name = name;
        for (const QString& field : fields)
            table.fields.append({field, DatabaseSchema::FieldType::text, false});
        schema.tables.append(table);
    }
    schema.save(project);
    // The guide's header is taken from dataGuide for the notes table alone, by cutting off its
    // "notes (body)." list. Only the table list is spelled out by hand.
    const QString oneTable = VarnelithGenerator::dataGuide({schema.tables[3]});
    const QString guide = oneTable.left(oneTable.size() - QStringLiteral("notes (body).").size())
        + QStringLiteral("orders (id, total); customers (id, name); items ().");

    const QString edit = QStringLiteral("Intent: the user wants to EDIT existing content on the page.\n\n");
    // The ids are listed sorted and comma-separated inside one fixed sentence, which ends with a
    // blank line before the surface block.
    const QString keep = QStringLiteral("IMPORTANT: apply the change to the surface below — keep node ids Alpha, Zed, "
                                        "b-zone and all existing content unless the change removes it.\n\n");
    struct Case {
        const char* name;
        QString page;
        ChatIntent intent;
        bool preserve;
        QString prompt;
    } cases[] = {
        {"keep ids in code-point order", QStringLiteral("about"), ChatIntent::edit, true,
         QStringLiteral("Page: about.\n\n") + edit + keep + aboutBlock + kRequest + guide},
        {"no keep ids without preserve", QStringLiteral("about"), ChatIntent::edit, false,
         QStringLiteral("Page: about.\n\n") + edit + aboutBlock + kRequest + guide},
        {"no keep ids without a surface", QStringLiteral("contact"), ChatIntent::add, true,
         QStringLiteral("Page: contact.\n\nIntent: the user wants to ADD new content to the page.\n\n") + kRequest
             + guide},
        {"general: no intent line", QStringLiteral("contact"), ChatIntent::general, false,
         QStringLiteral("Page: contact.\n\n") + kRequest + guide},
    };
    // One valid surface answers every case. It differs from the saved surface only in Alpha's
    // text.
    const std::string answer =
        R"({"surface": "About", "root": {"type": "Stack", "id": "b-zone", "children": [)"
        R"({"type": "Text", "id": "Zed", "text": "Last"}, {"type": "Text", "id": "Alpha", "text": "Banner"}]}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelKit::Script script;
        // Keyed on the full expected prompt, so any change in line order or wording gets the
        // default reply. That reply is not a surface, so the result kind would not be result.
        script.rules = {{utf8(c.prompt), answer}};
        script.defaultReply = "not the prompt";
        // A fresh folder and generator per case, so no model loaded from an earlier script can
        // answer.
        writeLocalModel(script);
        VarnelithGenerator generator(kInstructions);
        EXPECT_EQ(outcomeOf([&] {
                      return generator.generateProjectEditNow(kRequest, project, AIProviderOption::varnelithCore,
                                                              std::nullopt, c.page, c.intent, c.preserve);
                  }).kind,
                  QStringLiteral("result"));
    }
}

// A reply the pipeline accepts becomes a page file php can read, and the
// model, loaded by the first request, serves the next one even after its
// folder was damaged.
TEST_F(GeneratorTest, LocalReplyBecomesAPageFileAndTheModelIsLoadedOnce)
{
    const AppProject project = createProject(QStringLiteral("Shop"));
    ProjectManager::addPage(QStringLiteral("about"), project);
    ModelKit::Script script;
    // The text holds an apostrophe, angle brackets, an ampersand and double quotes. The generated
    // about.php must carry them and still pass php -l.
    script.defaultReply =
        R"({"surface": "About", "root": {"type": "Stack", "id": "about", "children": [)"
        R"({"type": "Text", "id": "about-text", "text": "It's <ours> & \"yours\""}]}})";
    writeLocalModel(script);

    VarnelithGenerator generator(kInstructions);
    const auto request = [&] {
        return generator.generateProjectEditNow(kRequest, project, AIProviderOption::varnelithCore, std::nullopt,
                                                QStringLiteral("about"), ChatIntent::add, false);
    };
    const GenerationResult first = request();
    // The summary is built from the surface name, About, not from the request.
    EXPECT_EQ(first.summary, QStringLiteral("Updated the page with Corvanelle surface “About”."));
    EXPECT_EQ(first.providerNote, std::nullopt);
    QStringList refusals;
    // refusals collects any files the writer declined. None are expected, and about.php must be
    // among the files written.
    const QStringList written = ProjectManager::writeGeneratedFiles(first.files, project, &refusals);
    EXPECT_EQ(refusals, QStringList());
    ASSERT_TRUE(written.contains(QStringLiteral("about.php"))) << written.join(' ').toStdString();
    // php -l only checks syntax, so exit code 0 means the generated page parses.
    const auto lint = TestSupport::run(TestSupport::phpPath(),
                                       {QStringLiteral("-l"), project.path() + QStringLiteral("/about.php")});
    EXPECT_EQ(lint.exitCode, 0) << lint.out.constData() << lint.err.constData();
    ASSERT_TRUE(SurfacePage::readSurface(project, QStringLiteral("about")));
    EXPECT_EQ(SurfacePage::readSurface(project, QStringLiteral("about"))->at("root").at("id"), "about");

    // The first request loaded the model. The pointer is kept so its identity can be compared
    // after the folder is damaged.
    const auto loaded = generator.varnelithCore();
    ASSERT_NE(loaded, nullptr);
    // After this overwrite a reload would fail. A second request that still returns the same
    // summary, with the same pointer, shows the loaded model was reused.
    writeFile(localModelFolder() + QStringLiteral("/config.json"), "garbage");
    EXPECT_EQ(outcomeOf(request), (Outcome{QStringLiteral("result"), first.summary}));
    EXPECT_EQ(generator.varnelithCore(), loaded);
}
