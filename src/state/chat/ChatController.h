#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <memory>
#include <optional>

class AppState;
class DataController;
class DesignFlow;
class EditsController;
class VarnelithGenerator;
struct AppProject;

// The chat router: every assistant message becomes a data page, an AI edit,
// the help text or a question, tried in that order. Questions are answered
// from the live MySQL source or from the current page, changing no file.
class ChatController : public QObject {
    Q_OBJECT
public:
    ChatController(AppState& state, DataController& data, EditsController& edits, VarnelithGenerator& generator,
                   DesignFlow& design, QObject* parent = nullptr);

    static const QString& chatHelpText();
    static std::optional<QString> aiEditPrompt(const QString& message);
    bool chatMessageChangesProject(const QString& message) const;
    QFuture<QString> respond(const QString& message);
    QFuture<QString> routeChatMessage(const QString& message);
    QFuture<QString> answerQuestion(const QString& question);

private:
    // The page path. The page is the one the user looks at now while the
    // asked project is still open; once another project is open, its current
    // page means nothing for the asked one, so the page of the question's
    // start holds.
    void answerFromPage(const std::shared_ptr<QPromise<QString>>& reply, const QString& question,
                        const AppProject& project, const QString& pageAtStart);

    AppState& m_state;
    DataController& m_data;
    EditsController& m_edits;
    VarnelithGenerator& m_generator;
    DesignFlow& m_design;
};
