// Time one message appended to the open transcript with the chat panel shown,
// layout and paint included, for transcripts of 10 and of 10,000 messages:
// the goal is about the same cost for both (the new bubble is measured, the
// others are not measured or built again).
#include "BenchOptions.h"
#include "state/AppState.h"
#include "ui/workspace/AssistantPanel.h"
#include "ui/workspace/ChatTranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

double microsecondsPerAppend(int existing)
{
    AppState state;
    const AppProject project{QStringLiteral("Shop"), QUrl::fromLocalFile(QStringLiteral("/nowhere/Shop"))};
    state.setProjects({project});
    state.setActiveProject(project);
    QList<ChatMessage> messages;
    for (int i = 0; i < existing; ++i)
        messages << ChatMessage::make(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                      QStringLiteral("Line %1 of a conversation about the shop's orders.").arg(i));
    state.setChatsByProjectID({{project.name, messages}});
    messages.clear();  // the state's list alone, as in the application

    QString input;
    bool streaming = false;
    std::optional<QFuture<void>> task;
    AssistantPanel panel(state, {Binding<QString>::over(input), Binding<bool>::over(streaming),
                                 Binding<std::optional<QFuture<void>>>::over(task)});
    panel.resize(300, 700);
    panel.show();
    QApplication::processEvents();

    const int appends = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < appends; ++i) {
        state.appendChatMessage(ChatMessage::make(ChatMessage::Role::assistant, QStringLiteral("One more reply.")));
        panel.transcript()->viewport()->repaint();
    }
    return double(timer.nsecsElapsed()) / 1e3 / appends;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_chat_transcript_append\n"
            "\n"
            "Times one message appended to the open transcript with the chat panel\n"
            "shown (layout and paint included), for transcripts of 10 and of 10,000\n"
            "messages; the goal is about the same cost for both. Draws offscreen.\n"))
        return *end;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double small = microsecondsPerAppend(10);
    const double large = microsecondsPerAppend(10000);
    std::printf("chat append, 10 messages: %.1f us per append\n", small);
    std::printf("chat append, 10,000 messages: %.1f us per append (goal: about the same, ratio %.2f)\n", large,
                large / small);
    return 0;
}
