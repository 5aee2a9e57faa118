#pragma once

#include "common/RecordFile.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct AppProject;

// Where a project's live MySQL (or MariaDB) source is. The password sits in
// plain text in data/mysql-connection.json and config.php because the site
// needs it at run time: both are written owner-only and never logged.
struct MySQLConnectionConfig {
    QString host;
    qint64 port = 3306;
    QString user;
    QString password;
    QString database;

    bool operator==(const MySQLConnectionConfig&) const = default;

    // Host and database are put into a PDO connection string by formatting,
    // where ";" would start a further option. Checked before anything is saved
    // and before any MySQL script runs: the message to show, or nothing when
    // the settings are safe to use.
    std::optional<QString> validationError() const;
    static QString unsafeCharacterMessage();

    // JSON form of data/mysql-connection.json: all five keys required, the
    // port an integer.
    nlohmann::json toJson() const;
    static std::optional<MySQLConnectionConfig> fromJson(const nlohmann::json& json);

    // The project-root config.php that the site's db() loads.
    QString configPhp() const;
};

// The live source's operations; the connection test, schema import and data
// query runners live beside these in the same namespace.
namespace MySQLSource {

// Writes data/mysql-connection.json and config.php (mode 0600) and removes
// the legacy data/mysql-connection.php. Throws VarnelithError for settings
// that fail validation (nothing written) and FileError for a failed write.
// Returns a notice when an unreadable settings file was kept aside, else empty.
QString saveConnection(const MySQLConnectionConfig& config, const AppProject& project);

// Removes data/mysql-connection.json and config.php; failures are ignored.
void removeConnectionFiles(const AppProject& project);

// The project's saved live source, or nothing (missing or undecodable file).
std::optional<MySQLConnectionConfig> loadConnection(const AppProject& project,
                                                    RecordFile::State* state = nullptr);

}  // namespace MySQLSource
