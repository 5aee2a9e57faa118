#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Atomic file writes and the JSON forms every project file uses.
namespace JsonFile {

enum class Style {
    pretty,   // two-space indent, sorted keys: every project file
    compact,  // one line, sorted keys: the connection settings file
};

// Sorted-key encoding (keys in code-point order). Invalid UTF-8 in strings is
// replaced rather than throwing.
QByteArray encode(const nlohmann::json& value, Style style = Style::pretty);

// Writes through a temporary file in the same folder, fsync, rename, fsync of
// the folder; missing folders are created. On failure the old file is intact
// and `error` (when given) says why. A new file gets 0666 less the umask, a
// replaced file keeps its mode, unless `mode` asks for one (0600 for secrets).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                     std::optional<unsigned> mode = std::nullopt);

bool write(const QString& path, const nlohmann::json& value, QString* error = nullptr,
           Style style = Style::pretty, std::optional<unsigned> mode = std::nullopt);

// The file's JSON, or nothing when it is missing, unreadable or not JSON.
std::optional<nlohmann::json> read(const QString& path);

}  // namespace JsonFile
