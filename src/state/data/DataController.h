#pragma once

#include "state/chat/DesignRequestParser.h"

#include <QFuture>
#include <QObject>
#include <QString>

class AppState;
class DesignFlow;
struct AppProject;
struct MySQLConnectionConfig;

// The open project's live MySQL source (test and connect) and data pages
// built from chat requests, without any language model.
class DataController : public QObject {
    Q_OBJECT
public:
    // `executableDirectory` is where the MySQL runners look for the php
    // beside the program.
    DataController(AppState& state, DesignFlow& design, QString executableDirectory, QObject* parent = nullptr);

    QFuture<void> testMySQLConnection(const MySQLConnectionConfig& config);
    QFuture<void> connectMySQL(const MySQLConnectionConfig& config);
    // Turns a recognised data-page request into the primary row of a new or
    // the current page and regenerates it; returns the chat reply.
    QString buildPageFromRequest(const DesignRequestParser::Request& request);

private:
    bool isOpenProject(const AppProject& project) const;
    // The state's own notices go to the status line; its failures never do.
    void showNotice(const QString& notice);

    AppState& m_state;
    DesignFlow& m_design;
    const QString m_executableDirectory;
};
