#pragma once

#include "project/AIProviderOption.h"
#include "ai/ChatIntent.h"
#include "ai/GenerationResult.h"
#include "common/CancellationError.h"
#include "data/DashboardDeclarations.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLSource.h"
#include "surface/SurfacePageReaders.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct AppProject;
struct MySQLConnectionConfig;
class VarnelithCoreModel;
class QThreadPool;

// Turns requests into project changes, and answers questions, through the
// language models. The application state owns one for the life of the
// process. Every operation has a blocking form (suffix `Now`, with a stop
// check, never on the main thread) and a QFuture form that runs it on the
// generator's own pool; cancelling the future stops the request. The QFuture
// forms the application state uses are virtual, so a test can script them.
class VarnelithGenerator {
public:
    // `instructions` are the builder instructions: the system text of every
    // system-model run of a project edit.
    explicit VarnelithGenerator(QString instructions);
    virtual ~VarnelithGenerator();
    VarnelithGenerator(const VarnelithGenerator&) = delete;
    VarnelithGenerator& operator=(const VarnelithGenerator&) = delete;

    const QString& instructions() const { return m_instructions; }

    // ---- Project edits (VarnelithGenerator.cpp) ----

    // The loaded local model, or none; never cleared once set.
    std::shared_ptr<VarnelithCoreModel> varnelithCore() const;

    virtual QFuture<void> prepareVarnelithCore();
    void prepareVarnelithCoreNow(const StopCheck& stop = {});

    virtual QFuture<GenerationResult> generateProjectEdit(const QString& prompt, const AppProject& project,
                                                          AIProviderOption provider,
                                                          const std::optional<QString>& coreAIResourceURL,
                                                          const QString& page, ChatIntent intent, bool preserve);
    GenerationResult generateProjectEditNow(const QString& prompt, const AppProject& project,
                                            AIProviderOption provider,
                                            const std::optional<QString>& coreAIResourceURL, const QString& page,
                                            ChatIntent intent, bool preserve, const StopCheck& stop = {});

    // ---- Answers (VarnelithGeneratorAnswers.cpp) ----

    virtual QFuture<QString> answerPageQuestion(const QString& question, const AppProject& project,
                                                const QString& page);
    QString answerPageQuestionNow(const QString& question, const AppProject& project, const QString& page,
                                  const StopCheck& stop = {});

    // None when the question is not answerable as one query.
    virtual QFuture<std::optional<QString>> planDatabaseQuery(const QString& question,
                                                              const MySQLConnectionConfig& connection,
                                                              const QList<DatabaseSchema::Table>& tables);
    std::optional<QString> planDatabaseQueryNow(const QString& question, const MySQLConnectionConfig& connection,
                                                const QList<DatabaseSchema::Table>& tables,
                                                const StopCheck& stop = {});

    QFuture<QString> answerFromQueryResult(const QString& question, const QString& description,
                                           const QStringList& columns,
                                           const QList<QHash<QString, MySQLSource::DataCell>>& rows);
    QString answerFromQueryResultNow(const QString& question, const QString& description,
                                     const QStringList& columns,
                                     const QList<QHash<QString, MySQLSource::DataCell>>& rows,
                                     const StopCheck& stop = {});

    // ---- System-model replies (VarnelithGeneratorEdits.cpp) ----

    // Appended to the instructions of project-edit runs: the reply's shape.
    static QString replyShapeParagraph();
    // The first "{" through the last "}" of a reply, decoded strictly. Throws
    // VarnelithAIError: noSafeChanges without braced text,
    // varnelithCoreInvalidOutput when it is no edit.
    static GeneratedProjectEdit decodeProjectEdit(const QString& reply);

    // ---- Local-model output pipeline and apply step
    //      (VarnelithGeneratorPipeline.cpp, VarnelithGeneratorApply.cpp) ----

    // Validates, salvages and at most once repairs a surface text. Throws
    // VarnelithAIError, the fix turn's VarnelithCoreError or CancellationError.
    static QString validatedSurfaceText(const QString& surfaceText, const VarnelithCoreModel& model,
                                        const StopCheck& stop = {});

    static double keptNodeIdRatio(const QSet<QString>& currentIds, const QString& surfaceText);
    static QSet<QString> nodeIds(const QString& type, const QString& surfaceText);

    static std::optional<SurfacePage::Binding> deriveFormBinding(const QString& reply, const QString& surfaceText,
                                                                 const DatabaseSchema& schema);
    static QList<DashboardGenerator::ListDecl> deriveLists(const QString& reply, const QString& surfaceText,
                                                           const DatabaseSchema& schema);
    static QList<DashboardGenerator::ValueDecl> deriveValues(const QString& reply, const QString& surfaceText,
                                                             const DatabaseSchema& schema);
    static QList<DashboardGenerator::ChartDecl> deriveCharts(const QString& reply, const QString& surfaceText,
                                                             const DatabaseSchema& schema);
    static QList<DashboardGenerator::MutationDecl> deriveMutations(const QString& reply, const QString& surfaceText,
                                                                   const DatabaseSchema& schema);

    static GenerationResult localEditResult(const QString& surfaceText, const QString& appName,
                                            const std::optional<SurfacePage::Binding>& binding, const QString& page,
                                            const SurfacePage::DataSpecs& declarations);
    static QString extractJSONObjectText(const QString& text);

    // What a local-model request gathers before the model call.
    struct LocalEditInputs {
        QString projectName;
        QString page;
        ChatIntent intent;
        bool preserve = false;
        bool hasCurrentSurface = false;
        QSet<QString> currentIds;
        std::optional<SurfacePage::Binding> currentBinding;
        std::optional<SurfacePage::DataSpecs> currentDeclarations;  // none: the page file was unreadable
        DatabaseSchema schema = DatabaseSchema::empty();
        QString reply;  // the full reply, "database" object included
    };
    // Binding names, preservation check, binding, declarations, carry-over and
    // the rendered result for the pipeline's accepted text.
    static GenerationResult applyLocalEdit(const LocalEditInputs& inputs, const QString& acceptedText);

    // ---- Prompt pieces ----

    // How a surface declares its use of the project's tables, followed by the
    // first three tables' signatures; empty when there are no tables.
    static QString dataGuide(const QList<DatabaseSchema::Table>& tables);

private:
    // The generator's own pool: a request may hold a thread for minutes.
    static QThreadPool* requestPool();
    // Loads the local model and stores it; throws the load's error unchanged.
    std::shared_ptr<VarnelithCoreModel> loadVarnelithCore();

    const QString m_instructions;
    mutable QMutex m_modelMutex;
    std::shared_ptr<VarnelithCoreModel> m_varnelithCore;  // guarded by m_modelMutex
};
