#pragma once

#include "project/AIProviderOption.h"
#include "ai/ChatIntent.h"
#include "state/PreservationChoice.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class AppState;
class EditorController;
class PreviewSession;
class ServerFlow;
class SourceStore;
class VarnelithGenerator;
struct AppProject;
struct GenerationResult;

// AI edits of the state's open project and the user's decision on a proposed
// full replacement. Generation runs on the generator's pool; every step that
// touches state is a continuation on the main thread.
class EditsController : public QObject {
    Q_OBJECT
public:
    EditsController(AppState& state, EditorController& editor, VarnelithGenerator& generator, ServerFlow& server,
                    SourceStore& sources, PreviewSession& preview, QObject* parent = nullptr);

    // The status line's name of a provider in "Generating with <label>…".
    static QString providerLabel(AIProviderOption provider);
    QFuture<QString> generateEdit(const QString& prompt, ChatIntent intent);
    void applyPreservationChoice(PreservationChoice choice);
    QFuture<void> retryWithPreservation(PreservationChoice choice);
    void cancelPreservationChoice();

private:
    // The status text and assistant message of a decision.
    void reportDecision(const QString& status, const QString& message);
    // After generated files were written: source list, page list and editor
    // of whichever project is open now, and every preview.
    void refreshAfterGeneratedFiles(bool reloadEditor);
    // Writes a generation's files into the project the request kept, when it
    // is still there, and refreshes. Every outcome but written files goes to
    // `report` (status, then reply or message); returns the written paths.
    // The files the project store refused are named in `skipped` ("Skipped
    // <path>: <reason>.", one a line), which the message of a report ends with.
    using GeneratedWriteReport = std::function<void(const QString& status, const QString& message)>;
    QStringList writeGeneratedResult(const AppProject& kept, const GenerationResult& result,
                                     const QString& nothingWritten, const GeneratedWriteReport& report,
                                     QString* skipped = nullptr);

    AppState& m_state;
    EditorController& m_editor;
    VarnelithGenerator& m_generator;
    ServerFlow& m_server;
    SourceStore& m_sources;
    PreviewSession& m_preview;
};
