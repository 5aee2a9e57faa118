#pragma once

#include "state/ChatMessage.h"

#include <QAbstractListModel>
#include <QUuid>
#include <optional>

class AppState;

// The open project's transcript as list rows, one per message, read from the
// state on demand. It keeps no copy of the messages: a copy would make each
// append in the state copy the whole transcript. A change that only adds
// lines at the end becomes an insertion of those rows; anything else (another
// project, a rename, a transcript replaced) resets the rows.
class ChatTranscriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { roleRole = Qt::UserRole + 1, idRole };

    explicit ChatTranscriptModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The message of a row; a default message for a row out of range.
    ChatMessage message(int row) const;

signals:
    // The number of messages changed from `previous` to `now`, after the
    // rows have changed.
    void messageCountChanged(qsizetype previous, qsizetype now);

private:
    void transcriptChanged();

    AppState* m_state;
    std::optional<QString> m_projectName;  // whose transcript the rows show
    int m_count = 0;
    QUuid m_lastId;  // the last row's message, to recognise an append
};
