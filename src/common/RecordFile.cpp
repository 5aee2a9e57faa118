#include "common/RecordFile.h"

#include "common/FileError.h"
#include "common/JsonFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace RecordFile {

std::optional<nlohmann::json> readJson(const QString& path, State* state)
{
    const QFileInfo info(path);
    // A dangling link or a missing file is simply no record yet.
    if (!info.exists()) {
        if (state)
            *state = State::missing;
        return std::nullopt;
    }
    auto value = JsonFile::read(path);
    if (state)
        *state = value ? State::readable : State::damaged;
    return value;
}

bool isDamaged(const QString& path, const Decodes& decodes)
{
    State state = State::missing;
    const auto value = readJson(path, &state);
    if (state == State::missing)
        return false;
    return !value || !decodes(*value);
}

QString keepCopy(const QString& path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};

    const QString stem = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString copy = stem;
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = stem + QLatin1Char('-') + QString::number(n);
    if (!JsonFile::writeAtomically(copy, bytes, nullptr, unsigned(st.st_mode & 07777)))
        return {};
    return copy;
}

QString save(const QString& path, const QByteArray& bytes, const Decodes& decodes,
             std::optional<unsigned> mode)
{
    QString notice;
    if (isDamaged(path, decodes)) {
        const QString copy = keepCopy(path);
        if (copy.isEmpty())
            throw FileError::keepCopyFailed(path);
        notice = keptCopyMessage(path, copy);
    }
    QString error;
    if (!JsonFile::writeAtomically(path, bytes, &error, mode))
        throw FileError::writeFailed(error);
    return notice;
}

QString keptCopyMessage(const QString& original, const QString& copy)
{
    return QStringLiteral("The unreadable file “%1” was kept as “%2”.")
        .arg(QFileInfo(original).fileName(), QFileInfo(copy).fileName());
}

}  // namespace RecordFile
