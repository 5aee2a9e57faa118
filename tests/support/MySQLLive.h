#pragma once

#include "data/MySQLConnectionConfig.h"
#include "data/MySQLSource.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace TestSupport {

// Scripts of the MySQL runner go to a private temporary folder per test, so
// "nothing left behind" sees only this test's files; settings go to a private
// folder too.
class MySQLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir m_settings;
    TempDir m_tmp;
    QByteArray m_oldTmp;
};

// A database of its own per test on the shared MariaDB server, dropped
// afterwards; skipped loudly without the server.
class MySQLLive : public MySQLTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs set-up statements through PDO; the password goes on stdin.
    void execute(const QStringList& statements, bool inDatabase = true);
    // A query through the application's runner.
    MySQLSource::QueryResult query(const QString& sql, int rowLimit = 50, const QStringList& params = {});

    // The folder holding the build's php link.
    static QString executableDirectory();

    QString m_database;
    MySQLConnectionConfig m_config;
};

}  // namespace TestSupport
