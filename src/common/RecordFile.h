#pragma once

#include "common/JsonFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Project record files that users keep for years. Readers treat a damaged file
// as missing, so the next save would silently replace it; these helpers keep
// one rule for every record: the loader says the file was unreadable, and the
// writer first copies such a file aside beside it.
namespace RecordFile {

enum class State {
    missing,     // no file: the record's empty value, nothing to protect
    readable,    // decoded
    unreadable,  // there, but not readable, not JSON or not the record's shape
};

// Takes the parsed JSON and returns whether it decodes as the record (a
// decoder that stores its result through a capture).
using Decoder = std::function<bool(const nlohmann::json&)>;

State read(const QString& path, const Decoder& decode);

// "<base>.unreadable-<UTC yyyyMMdd-HHmmss>.<suffix>" beside `path`
// ("database.json" → "database.unreadable-20260102-030405.json").
QString setAsidePath(const QString& path, const QDateTime& when);

// Copies an unreadable file at `path` aside (same folder, same mode). Returns
// false only when such a file exists and could not be copied; `copiedTo`
// receives the copy's path, or stays empty when nothing needed copying.
bool setAsideIfUnreadable(const QString& path, const Decoder& decode, QString* copiedTo = nullptr,
                          QString* error = nullptr);

// setAsideIfUnreadable, then JsonFile::write. A copy that fails fails the
// write, so a damaged file is never replaced unseen.
bool write(const QString& path, const nlohmann::json& value, const Decoder& decode, QString* error = nullptr,
           JsonFile::Style style = JsonFile::Style::pretty, std::optional<unsigned> mode = std::nullopt,
           QString* copiedTo = nullptr);

}  // namespace RecordFile
