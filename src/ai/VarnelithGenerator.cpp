/*
 * Turns a request into a project edit through one of four providers. generateProjectEditNow first
 * builds the page line, intent line and project body (request, reference text, context dump) for
 * every provider, then branches. The system-model path runs one worker and, when the on-device
 * window overflows, runs once more on the large model. The local path fetches or lazily loads the
 * shared model, guarded by m_modelMutex, then builds its own prompt, validates the reply and
 * applies it. The QFuture forms run the blocking forms on a private pool and pass down OffThread's
 * stop check.
 */
#include "ai/VarnelithGenerator.h"

#include "ai/AIWorker.h"
#include "ai/CoreAIModelStore.h"
#include "ai/CorvanelleReference.h"
#include "ai/SystemModels.h"
#include "ai/VarnelithAIError.h"
#include "ai/VarnelithCoreModel.h"
#include "common/OffThread.h"
#include "common/Text.h"
#include "project/AppProject.h"
#include "project/ProjectManager.h"

#include <QMutexLocker>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>

namespace {

// dataGuide puts the table signatures after the closing "Tables: ", joined by "; " and ended with
// a period.
const char kDataGuide[] =
    "\nPersisting data: add a top-level \"database\" object — {\"table\":\"<table>\",\"map\":{\"<field "
    "name>\":\"<column>\"}} — and set each bound Field's name to its map key. Reading data: to fill a DataGrid "
    "or Table, add \"lists\":[{\"into\":\"<grid id>\",\"table\":\"<table>\"}] to the same object — the grid's "
    "column keys select the table columns. KPIs: a Card's value accepts @count(<table>) or @sum(<table>.<col>) "
    "(also @avg, @min, @max), optionally filtered: @count(<table>:<col>=<Value>). Charts: add "
    "\"charts\":[{\"into\":\"<chart "
    "id>\",\"table\":\"<table>\",\"labelColumn\":\"<col>\",\"valueColumn\":\"<col>\",\"aggregate\":\"count\"}] "
    "(aggregate \"count\" or \"sum\"). Deleting or editing rows: add \"mutations\":[{\"into\":\"<grid "
    "id>\",\"table\":\"<table>\",\"allow\":[\"delete\",\"update\"]}]. Tables: ";

// With five tables, dataGuide lists only tables 0, 1 and 2.
constexpr qsizetype kGuideTables = 3;

// One worker run of a project edit may take this long (seconds).
constexpr double kEditRunTimeout = 300;

// Becomes the result's provider note only when the retry on the large model returns a result.
const char kProviderNote[] =
    "Switched to the large language model for this update because it needs a larger context window.";

// The worker's signal that a request did not fit the system model's window.
const char kContextOverflow[] = "contextSizeExceeded";

// The detail of varnelithCoreUnavailable when modelDirectory finds no installed folder.
const char kInstallDetail[] =
    "The surface specialist is an optional install. Place the varnelithcore-mlx model folder in "
    "~/.local/share/Varnelith/Models to enable it.";

const char kKeepIdsStart[] = "IMPORTANT: apply the change to the surface below — keep node ids ";
const char kKeepIdsEnd[] = " and all existing content unless the change removes it.\n\n";

QString pageLine(const QString& page)
{
    // The index page adds no line; page "about" gives "Page: about.\n\n".
    if (page == QStringLiteral("index"))
        return {};
    return QStringLiteral("Page: ") + page + QStringLiteral(".\n\n");
}

QString intentLine(ChatIntent intent)
{
    // General and question intents add no line, so their prompt starts directly with the project
    // body or surface block.
    switch (intent) {
    case ChatIntent::add:
        return QStringLiteral("Intent: the user wants to ADD new content to the page.\n\n");
    case ChatIntent::edit:
        return QStringLiteral("Intent: the user wants to EDIT existing content on the page.\n\n");
    case ChatIntent::delete_:
        return QStringLiteral(
            "Intent: the user wants to REMOVE content from the page; return the page without it.\n\n");
    case ChatIntent::general:
    case ChatIntent::question:
        break;
    }
    return {};
}

QString projectBody(const QString& projectName, const QString& request, const QString& reference,
                    const QString& contextDump)
{
    // The system-model prompt keeps these labels; the local model's prompt has none of them.
    return QStringLiteral("Project: ") + projectName + QStringLiteral("\n\nRequest: ") + request
        + QStringLiteral("\n\n") + reference + QStringLiteral("\n\nCurrent project files:\n") + contextDump;
}

QString keepIdsBlock(const QSet<QString>& ids)
{
    // Code-point order makes the block the same for the same set, whatever order the hash set
    // yields.
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) < 0; });
    return QString::fromUtf8(kKeepIdsStart) + sorted.join(QStringLiteral(", ")) + QString::fromUtf8(kKeepIdsEnd);
}

// The settings keep the bundle folder as a path; a file URL is read as one too.
QUrl bundleURL(const QString& location)
{
    const QUrl url(location);
    // A location that parses as a file URL is used as it is; a plain path such as "/a/b" becomes a
    // file URL.
    return url.isLocalFile() ? url : QUrl::fromLocalFile(location);
}

// What a failed load says about itself, for the user.
QString loadFailureDescription(const std::exception& error)
{
    // The project's own errors give their errorDescription; any other exception gives its what()
    // text read as UTF-8.
    if (const auto* own = dynamic_cast<const VarnelithError*>(&error))
        return own->errorDescription();
    return QString::fromUtf8(error.what());
}

bool isContextOverflow(const VarnelithAIError& error)
{
    // Overflow is recognised only as a foundationUnavailable error whose detail contains the
    // worker's marker text.
    return error.kind() == VarnelithAIError::Case::foundationUnavailable
        && error.detail().contains(QLatin1String(kContextOverflow));
}

GenerationResult resultOf(GeneratedProjectEdit edit, std::optional<QString> providerNote)
{
    return {std::move(edit.summary), std::move(edit.files), std::move(providerNote)};
}

// One project-edit run in a worker; the reply decoded.
GeneratedProjectEdit editRun(const QString& instructions, const QString& prompt, bool pcc, const StopCheck& stop)
{
    // The system text is the instructions plus the reply-shape paragraph; pcc is false only on the
    // system model's first run and true on every large-model run.
    const QString reply = AIWorker::run(instructions + VarnelithGenerator::replyShapeParagraph(), prompt,
                                        QStringLiteral("generate"), pcc, kEditRunTimeout, stop);
    return VarnelithGenerator::decodeProjectEdit(reply);
}

GenerationResult onSystemModel(const QString& instructions, const QString& prompt, const QString& request,
                               const StopCheck& stop)
{
    // The availability check comes before any worker run, so an unavailable system model never
    // reaches the overflow retry.
    if (const auto reason = SystemModels::systemModelUnavailableReason())
        throw VarnelithAIError::foundationUnavailable(SystemModels::describe(*reason));
    // The default-initialised value stays when the overflow detail cannot be parsed.
    VarnelithAIError::ContextOverflow overflow{};
    try {
        return resultOf(editRun(instructions, prompt, false, stop), std::nullopt);
    } catch (const VarnelithAIError& error) {
        // Only overflow leads to a retry; every other error from the first run propagates
        // unchanged.
        if (!isContextOverflow(error))
            throw;
        overflow = VarnelithAIError::parseContextOverflow(error.detail()).value_or(overflow);
    }
    if (!SystemModels::isLargeModelAvailable())
        throw VarnelithAIError::onDeviceContextLimitReached(overflow, int(request.toUtf8().size()));
    // The second run's failure replaces the first, which only said "too large".
    return resultOf(editRun(instructions, prompt, true, stop), QString::fromUtf8(kProviderNote));
}

GenerationResult onLocalModel(const VarnelithCoreModel& model, const QString& request, const AppProject& project,
                              const QString& lines, const QString& page, ChatIntent intent, bool preserve,
                              const StopCheck& stop)
{
    VarnelithGenerator::LocalEditInputs inputs;
    inputs.projectName = project.name;
    inputs.page = page;
    inputs.intent = intent;
    inputs.preserve = preserve;
    // The loaded schema's tables feed the data guide, and applyLocalEdit checks declarations
    // against the whole schema.
    inputs.schema = DatabaseSchema::load(project).schema;
    const std::optional<SurfacePage::SurfacePrompt> surface = SurfacePage::currentSurfacePrompt(project, page);
    // Without a current surface, currentIds stays empty and the prompt gets no kept-ids or surface
    // block even when preserve is set.
    inputs.hasCurrentSurface = surface.has_value();
    if (surface)
        inputs.currentIds = surface->ids;
    // Not part of the prompt: the apply step carries them over.
    inputs.currentBinding = SurfacePage::readBinding(project, page);
    inputs.currentDeclarations = SurfacePage::readDataSpecs(project, page);

    // No "Project:" or "Request:" labels here: the request follows the
    // blocks directly, as the local model was taught.
    QString prompt = lines;
    if (surface) {
        if (preserve)
            prompt += keepIdsBlock(surface->ids);
        prompt += surface->block;
    }
    // dataGuide is empty when there are no tables, so the request then ends the prompt.
    prompt += request + VarnelithGenerator::dataGuide(inputs.schema.tables);

    // The full reply, "database" object included, is kept for applyLocalEdit, while validation
    // sees only the stripped surface.
    inputs.reply = model.generate(prompt, stop);
    const QString accepted = VarnelithGenerator::validatedSurfaceText(
        VarnelithCoreModel::stripDatabaseSection(inputs.reply), model, stop);
    return VarnelithGenerator::applyLocalEdit(inputs, accepted);
}

}  // namespace

QString VarnelithGenerator::dataGuide(const QList<DatabaseSchema::Table>& tables)
{
    // No tables gives empty text rather than a guide that ends in "Tables: ." with nothing after
    // it.
    if (tables.isEmpty())
        return {};
    QStringList signatures;
    // The loop stops at whichever comes first, the table count or kGuideTables.
    for (qsizetype i = 0; i < tables.size() && i < kGuideTables; ++i)
        signatures << tables[i].promptSignature();
    return QString::fromUtf8(kDataGuide) + signatures.join(QStringLiteral("; ")) + QLatin1Char('.');
}

VarnelithGenerator::VarnelithGenerator(QString instructions) : m_instructions(std::move(instructions)) {}

VarnelithGenerator::~VarnelithGenerator() = default;

std::shared_ptr<VarnelithCoreModel> VarnelithGenerator::varnelithCore() const
{
    // Returns a copy of the pointer, so the caller keeps the model alive after the lock is
    // released.
    QMutexLocker lock(&m_modelMutex);
    return m_varnelithCore;
}

QThreadPool* VarnelithGenerator::requestPool()
{
    // A request may wait 300 s for its worker, twice: the shared pool must
    // never be held by one. Never deleted: at exit nobody waits for a request,
    // and workers die with us through their parent-death signal.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At most eight requests run at once; a ninth waits for a free thread.
        p->setMaxThreadCount(8);
        return p;
    }();
    return pool;
}

std::shared_ptr<VarnelithCoreModel> VarnelithGenerator::loadVarnelithCore()
{
    // Loading runs outside the lock: it takes seconds, and questions and
    // other requests go on meanwhile. Of two overlapping loads the later
    // replaces the earlier; the weights are mapped, so both cost little.
    std::shared_ptr<VarnelithCoreModel> model = VarnelithCoreModel::init();
    // Only the store is guarded; a load that ends later overwrites the pointer from one that ended
    // earlier.
    QMutexLocker lock(&m_modelMutex);
    m_varnelithCore = model;
    return model;
}

QFuture<void> VarnelithGenerator::prepareVarnelithCore()
{
    return OffThread::run<void>(requestPool(), [this](const StopCheck& stop) { prepareVarnelithCoreNow(stop); });
}

void VarnelithGenerator::prepareVarnelithCoreNow(const StopCheck& stop)
{
    // Nothing happens without an installed folder or once a model is stored; stop is asked once,
    // before the load, since init takes no stop check.
    if (!VarnelithCoreModel::modelDirectory() || varnelithCore())
        return;
    if (stop && stop())
        throw CancellationError();
    loadVarnelithCore();
}

QFuture<GenerationResult> VarnelithGenerator::generateProjectEdit(const QString& prompt, const AppProject& project,
                                                                  AIProviderOption provider,
                                                                  const std::optional<QString>& coreAIResourceURL,
                                                                  const QString& page, ChatIntent intent,
                                                                  bool preserve)
{
    // Captures by copy, so the prompt, project and page outlive the caller's references while the
    // worker runs.
    return OffThread::run<GenerationResult>(requestPool(), [=, this](const StopCheck& stop) {
        return generateProjectEditNow(prompt, project, provider, coreAIResourceURL, page, intent, preserve, stop);
    });
}

GenerationResult VarnelithGenerator::generateProjectEditNow(const QString& prompt, const AppProject& project,
                                                            AIProviderOption provider,
                                                            const std::optional<QString>& coreAIResourceURL,
                                                            const QString& page, ChatIntent intent, bool preserve,
                                                            const StopCheck& stop)
{
    // The common steps come first for every provider, so a project file that
    // cannot be read fails the bundle provider too.
    const QString lines = pageLine(page) + intentLine(intent);
    const QString dump = ProjectManager::contextDump(project);
    const QString body = projectBody(project.name, prompt, CorvanelleReference::promptText(), dump);

    switch (provider) {
    case AIProviderOption::foundation:
        return onSystemModel(m_instructions, lines + body, prompt, stop);
    case AIProviderOption::privateCloud:
        // The private-cloud option skips the system model entirely and goes straight to the large
        // model, with no provider note.
        if (!SystemModels::isLargeModelAvailable())
            throw VarnelithAIError::privateCloudUnavailable();
        return resultOf(editRun(m_instructions, lines + body, true, stop), std::nullopt);
    case AIProviderOption::coreAI:
        // Core AI always throws: the adapter error when the bundle is a valid asset, the
        // missing-model error otherwise.
        if (coreAIResourceURL && AIModelAsset::isValid(bundleURL(*coreAIResourceURL)))
            throw VarnelithAIError::coreAIAdapterUnavailable();
        throw VarnelithAIError::coreAIModelMissing();
    case AIProviderOption::varnelithCore:
        break;
    }

    // Checked before looking up the loaded model, so a missing folder fails with the install
    // detail even while another load is running.
    if (!VarnelithCoreModel::modelDirectory())
        throw VarnelithAIError::varnelithCoreUnavailable(QString::fromUtf8(kInstallDetail));
    std::shared_ptr<VarnelithCoreModel> model = varnelithCore();
    if (!model) {
        // Two requests that find no model may each load one; any std::exception from the load
        // becomes varnelithCoreUnavailable with its description.
        try {
            model = loadVarnelithCore();
        } catch (const std::exception& error) {
            throw VarnelithAIError::varnelithCoreUnavailable(loadFailureDescription(error));
        }
    }
    // The local turn's own errors, cancellation included, propagate here without being wrapped.
    return onLocalModel(*model, prompt, project, lines, page, intent, preserve, stop);
}

