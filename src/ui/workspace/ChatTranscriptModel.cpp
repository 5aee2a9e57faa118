/*
 * Presents the state's chat messages as flat list rows without copying them. It remembers only how
 * many rows it shows, the id of the last one and the project they belong to. transcriptChanged
 * compares each chatMessagesChanged against that record, then either inserts the new tail rows or
 * resets the model, and afterwards reports any count change. data and message fetch the message
 * from the state on each call.
 */
#include "ui/workspace/ChatTranscriptModel.h"

#include "state/AppState.h"

namespace {

std::optional<QString> openProjectName(const AppState& state)
{
    // With no open project the name is nullopt, which compares unequal to any named project, so
    // opening or closing a project resets the rows.
    if (!state.activeProject())
        return std::nullopt;
    return state.activeProject()->name;
}

}  // namespace

ChatTranscriptModel::ChatTranscriptModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(&state), m_projectName(openProjectName(state))
{
    const QList<ChatMessage> messages = state.chatMessages();
    m_count = int(messages.size());
    if (!messages.isEmpty())
        m_lastId = messages.last().id;
    // The list is read once at construction to set the starting count and last id that the first
    // change is compared against.
    connect(&state, &AppState::chatMessagesChanged, this, &ChatTranscriptModel::transcriptChanged);
}

int ChatTranscriptModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

ChatMessage ChatTranscriptModel::message(int row) const
{
    // Looked up each time: the state's list stays unshared, so appends stay cheap.
    const QList<ChatMessage> messages = m_state->chatMessages();
    // Rows at or past m_count are refused even if the state already holds them, so rows the model
    // has not yet announced stay out of view.
    if (row < 0 || row >= m_count || row >= messages.size())
        return {};
    return messages.at(row);
}

QVariant ChatTranscriptModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const ChatMessage line = message(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return line.text;
    case roleRole:
        // The role is passed as its integer value, and the delegate converts it back to
        // ChatMessage::Role.
        return int(line.role);
    case idRole:
        return line.id;
    default:
        return {};
    }
}

void ChatTranscriptModel::transcriptChanged()
{
    const std::optional<QString> project = openProjectName(*m_state);
    const QList<ChatMessage> messages = m_state->chatMessages();
    const int count = int(messages.size());
    const int previous = m_count;
    const QUuid last = messages.isEmpty() ? QUuid() : messages.last().id;
    const bool sameProject = project == m_projectName;
    // The rows shown so far are still the list's first rows when the line
    // that was last is still at its place.
    const bool keepsRows = sameProject && count >= previous
                           && (previous == 0 || messages.at(previous - 1).id == m_lastId);
    // Same project, same count and same last id means nothing visible changed, so no signal goes
    // out.
    if (keepsRows && count == previous)
        return;
    if (keepsRows) {
        beginInsertRows({}, previous, count - 1);
        m_count = count;
        m_lastId = last;
        endInsertRows();
    } else {
        beginResetModel();
        m_projectName = project;
        m_count = count;
        m_lastId = last;
        endResetModel();
    }
    // Sent only after the insertion or reset has ended, so receivers see the new rows. A reset
    // that leaves the count unchanged sends nothing.
    if (count != previous)
        emit messageCountChanged(previous, count);
}
