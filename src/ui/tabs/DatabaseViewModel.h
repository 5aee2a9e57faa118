#pragma once

#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "ui/common/Binding.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

class AppState;

// What the database tab shows and does, apart from its widgets: the two
// table lists, the header's connection line, the connect form's parsing and
// every control's call into the application state.
class DatabaseViewModel {
public:
    // The connect sheet's five texts, exactly as typed.
    struct ConnectFields {
        QString host = QStringLiteral("127.0.0.1");
        QString port = QStringLiteral("3306");
        QString database;
        QString user;
        QString password;
    };

    struct TableLists {
        QList<DatabaseSchema::Table> included;
        QList<DatabaseSchema::Table> notIncluded;
    };

    explicit DatabaseViewModel(AppState& state);

    // Both lists in schema order; a table without fields is never included.
    static TableLists tableLists(const DatabaseSchema& schema);
    // user@host:port/database; the password never appears.
    static QString connectionLine(const MySQLConnectionConfig& config);
    static QString fieldCountText(const DatabaseSchema::Table& table);
    // An optional sign and ASCII digits only, within 64 bits.
    static std::optional<qint64> parsePort(const QString& text);
    // Why a typed port cannot be used (outside 1…65535 or no number); empty
    // when it can, and for an empty field, which says nothing yet.
    static QString portProblem(const QString& text);
    // None unless the port parses within 1…65535 and host, database and user are filled in.
    static std::optional<MySQLConnectionConfig> connectionConfig(const ConnectFields& fields);
    // A result as the user reads it: what went wrong in a sentence, with the
    // driver's own words as the detail; a success or notice stays as it is.
    struct ResultText {
        QString sentence;
        QString detail;
    };
    static ResultText resultText(const QString& result);
    // What the disconnect leaves as the test result.
    static QString disconnectedText();

    bool canRefresh() const;
    bool canSubmit(const ConnectFields& fields) const;

    // "Connect MySQL…": the sheet opens without an earlier result.
    void openConnectSheet(const Binding<bool>& isShowingConnectSheet);
    void refresh();
    void disconnect();
    // The box of a row in the included list.
    void setIncludedFromList(const QString& table, bool included);
    // The box of a not-included row: only ticking it does something.
    void includeFromNotIncluded(const QString& table, bool ticked);
    void openInPreview(const QString& table);
    void regenerate(const DatabaseSchema::Table& table);
    void exclude(const QString& table);
    void testConnection(const ConnectFields& fields);
    void connect(const ConnectFields& fields);

    // The connect this tab started last, refresh or sheet.
    const QFuture<void>& runningConnect() const { return m_connect; }

private:
    AppState& m_state;
    QFuture<void> m_connect;
};
