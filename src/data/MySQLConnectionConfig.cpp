/*
 * Stores and loads a project's MySQL connection settings. The JSON record is what loadConnection
 * reads back, and a PHP config file returning the same values is written next to it.
 * saveConnection validates first, writes the JSON through RecordFile with a decode check, then
 * writes config.php atomically, and finally removes a data/mysql-connection.php file. Both files
 * use owner-only permissions because they hold the password.
 */
#include "data/MySQLConnectionConfig.h"

#include "common/FileError.h"
#include "common/JsonDecode.h"
#include "common/JsonFile.h"
#include "common/PhpLiteral.h"
#include "project/AppProject.h"

#include <QFile>
#include <nlohmann/json.hpp>

namespace {

// Octal mode: the owner can read and write, and group and others get no access.
constexpr unsigned ownerOnly = 0600;

QString jsonPath(const AppProject& project) { return project.path() + QStringLiteral("/data/mysql-connection.json"); }
QString configPath(const AppProject& project) { return project.path() + QStringLiteral("/config.php"); }

}  // namespace

QString MySQLConnectionConfig::unsafeCharacterMessage()
{
    return QStringLiteral("The host and database name cannot contain “;”.");
}

// Only host and database are checked, and only for ";". User and password are not checked here.
std::optional<QString> MySQLConnectionConfig::validationError() const
{
    if (host.contains(QLatin1Char(';')) || database.contains(QLatin1Char(';')))
        return unsafeCharacterMessage();
    return std::nullopt;
}

nlohmann::json MySQLConnectionConfig::toJson() const
{
    return {{"host", host.toStdString()},
            {"port", port},
            {"user", user.toStdString()},
            {"password", password.toStdString()},
            {"database", database.toStdString()}};
}

// All four text keys must be strings, and "port" must decode through JsonDecode::integer. A
// missing or non-integer port rejects the whole record.
std::optional<MySQLConnectionConfig> MySQLConnectionConfig::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    MySQLConnectionConfig config;
    const auto text = [&](const char* key, QString& out) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    if (!text("host", config.host) || !text("user", config.user) || !text("password", config.password)
        || !text("database", config.database))
        return std::nullopt;
    const auto port = json.find("port");
    const auto number = port == json.end() ? std::nullopt : JsonDecode::integer(*port);
    if (!number)
        return std::nullopt;
    config.port = *number;
    return config;
}

// Texts go through PhpLiteral::singleQuoted, and the port is written as a bare number.
QString MySQLConnectionConfig::configPhp() const
{
    QString text;
    text += QStringLiteral("<?php\n");
    text += QStringLiteral("// Database connection for the live MySQL source. Managed by Varnelith\n");
    text += QStringLiteral("// (Database tab); delete this file to fall back to local SQLite.\n");
    text += QStringLiteral("return [\n");
    text += QStringLiteral("    'driver' => 'mysql',\n");
    text += QStringLiteral("    'host' => ") + PhpLiteral::singleQuoted(host) + QStringLiteral(",\n");
    text += QStringLiteral("    'port' => ") + QString::number(port) + QStringLiteral(",\n");
    text += QStringLiteral("    'database' => ") + PhpLiteral::singleQuoted(database) + QStringLiteral(",\n");
    text += QStringLiteral("    'user' => ") + PhpLiteral::singleQuoted(user) + QStringLiteral(",\n");
    text += QStringLiteral("    'password' => ") + PhpLiteral::singleQuoted(password) + QStringLiteral(",\n");
    text += QStringLiteral("];\n");
    return text;
}

namespace MySQLSource {

// A validation error throws before any file is touched. Either failed write throws FileError. The
// returned notice comes from keptCopyNotice for the JSON path and the copy RecordFile may have
// made.
QString saveConnection(const MySQLConnectionConfig& config, const AppProject& project)
{
    if (const auto problem = config.validationError())
        throw VarnelithError(*problem);
    QString error;
    QString copy;
    if (!RecordFile::write(
            jsonPath(project), config.toJson(),
            [](const nlohmann::json& value) { return MySQLConnectionConfig::fromJson(value).has_value(); }, &error,
            JsonFile::Style::compact, ownerOnly, &copy))
        throw FileError::writeFailed(error);
    if (!JsonFile::writeAtomically(configPath(project), config.configPhp().toUtf8(), &error, ownerOnly))
        throw FileError::writeFailed(error);
    // The removal result is ignored, so a missing file is not an error.
    QFile::remove(project.path() + QStringLiteral("/data/mysql-connection.php"));
    return keptCopyNotice(jsonPath(project), copy);
}

void removeConnectionFiles(const AppProject& project)
{
    QFile::remove(jsonPath(project));
    QFile::remove(configPath(project));
}

// A config is returned only for the readable state, even though the callback may have decoded one.
// The state is reported through the optional pointer.
std::optional<MySQLConnectionConfig> loadConnection(const AppProject& project, RecordFile::State* state)
{
    std::optional<MySQLConnectionConfig> config;
    const auto found = RecordFile::read(jsonPath(project), [&](const nlohmann::json& json) {
        config = MySQLConnectionConfig::fromJson(json);
        return config.has_value();
    });
    if (state)
        *state = found;
    return found == RecordFile::State::readable ? config : std::nullopt;
}

}  // namespace MySQLSource
