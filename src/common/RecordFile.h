#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The files that hold a project's records (design, site chrome, page rows,
// connection settings, schema). Readers treat a damaged file as missing;
// before a save would overwrite such a file it is copied aside, so a user's
// hand edit or a half-written file is never lost silently.
namespace RecordFile {

enum class State {
    missing,   // no file: the record's empty value, nothing to keep
    readable,  // the record decoded
    damaged,   // the file exists but could not be read or decoded
};

// The file's JSON, or nothing when it is missing, unreadable or not JSON.
// `state` (when given) is `readable` for parsed JSON; the caller lowers it to
// `damaged` when its own decoder rejects the value.
std::optional<nlohmann::json> readJson(const QString& path, State* state = nullptr);

// Whether a JSON value on disk decodes as the record the file holds.
using Decodes = std::function<bool(const nlohmann::json&)>;

// Whether the file at `path` is damaged in the sense above.
bool isDamaged(const QString& path, const Decodes& decodes);

// Copies the file to "<name>.unreadable-<UTC timestamp>" beside it with the
// same mode, and returns the copy's path; empty when it could not be copied.
QString keepCopy(const QString& path);

// Writes `bytes` atomically (missing folders created; `mode` as for
// JsonFile::writeAtomically). A damaged file already at `path` is copied
// aside first; the returned text then tells the user where it went (empty
// otherwise). Throws FileError when the copy or the write fails; the old file
// is then untouched.
QString save(const QString& path, const QByteArray& bytes, const Decodes& decodes,
             std::optional<unsigned> mode = std::nullopt);

// "The unreadable file “design-system.json” was kept as “…”."
QString keptCopyMessage(const QString& original, const QString& copy);

}  // namespace RecordFile
