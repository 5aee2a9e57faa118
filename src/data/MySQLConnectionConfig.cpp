#include "data/MySQLConnectionConfig.h"

#include "common/FileError.h"
#include "common/JsonFile.h"
#include "project/AppProject.h"

#include <QFile>
#include <nlohmann/json.hpp>

namespace {

constexpr unsigned ownerOnly = 0600;

QString jsonPath(const AppProject& project) { return project.path() + QStringLiteral("/data/mysql-connection.json"); }
QString configPath(const AppProject& project) { return project.path() + QStringLiteral("/config.php"); }

}  // namespace

QString MySQLConnectionConfig::unsafeCharacterMessage()
{
    return QStringLiteral("The host and database name cannot contain “;”.");
}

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
    if (port == json.end() || !port->is_number_integer())
        return std::nullopt;
    if (port->is_number_unsigned()) {
        if (port->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
    }
    config.port = port->get<qint64>();
    return config;
}

QString MySQLConnectionConfig::phpQuoted(const QString& value)
{
    // Backslashes first, so the ones put in front of quotes are not doubled.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString MySQLConnectionConfig::configPhp() const
{
    QString text;
    text += QStringLiteral("<?php\n");
    text += QStringLiteral("// Database connection for the live MySQL source. Managed by Varnelith\n");
    text += QStringLiteral("// (Database tab); delete this file to fall back to local SQLite.\n");
    text += QStringLiteral("return [\n");
    text += QStringLiteral("    'driver' => 'mysql',\n");
    text += QStringLiteral("    'host' => ") + phpQuoted(host) + QStringLiteral(",\n");
    text += QStringLiteral("    'port' => ") + QString::number(port) + QStringLiteral(",\n");
    text += QStringLiteral("    'database' => ") + phpQuoted(database) + QStringLiteral(",\n");
    text += QStringLiteral("    'user' => ") + phpQuoted(user) + QStringLiteral(",\n");
    text += QStringLiteral("    'password' => ") + phpQuoted(password) + QStringLiteral(",\n");
    text += QStringLiteral("];\n");
    return text;
}

namespace MySQLSource {

QString saveConnection(const MySQLConnectionConfig& config, const AppProject& project)
{
    if (const auto problem = config.validationError())
        throw VarnelithError(*problem);
    const QByteArray json = JsonFile::encode(config.toJson(), JsonFile::Style::compact);
    const QString notice = RecordFile::save(
        jsonPath(project), json,
        [](const nlohmann::json& value) { return MySQLConnectionConfig::fromJson(value).has_value(); },
        ownerOnly);
    QString error;
    if (!JsonFile::writeAtomically(configPath(project), config.configPhp().toUtf8(), &error, ownerOnly))
        throw FileError::writeFailed(error);
    QFile::remove(project.path() + QStringLiteral("/data/mysql-connection.php"));
    return notice;
}

void removeConnectionFiles(const AppProject& project)
{
    QFile::remove(jsonPath(project));
    QFile::remove(configPath(project));
}

std::optional<MySQLConnectionConfig> loadConnection(const AppProject& project, RecordFile::State* state)
{
    RecordFile::State found = RecordFile::State::missing;
    std::optional<MySQLConnectionConfig> config;
    if (const auto json = RecordFile::readJson(jsonPath(project), &found)) {
        config = MySQLConnectionConfig::fromJson(*json);
        if (!config)
            found = RecordFile::State::damaged;
    }
    if (state)
        *state = found;
    return config;
}

}  // namespace MySQLSource
