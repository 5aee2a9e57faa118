#pragma once

#include "common/Error.h"

#include <QFileInfo>

// A file operation that failed; the message names the file and the system's reason.
class FileError : public VarnelithError {
public:
    enum class Case { writeFailed, readFailed };

    static FileError writeFailed(const QString& detail) { return {Case::writeFailed, detail}; }
    static FileError readFailed(const QString& detail) { return {Case::readFailed, detail}; }

    Case kind() const { return m_case; }

private:
    FileError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}
    Case m_case;
};

// The status-line text after a save kept an unreadable record file aside
// (RecordFile::write's `copiedTo`); empty when nothing was kept.
inline QString keptCopyNotice(const QString& original, const QString& copy)
{
    if (copy.isEmpty())
        return {};
    return QStringLiteral("The unreadable file “%1” was kept as “%2”.")
        .arg(QFileInfo(original).fileName(), QFileInfo(copy).fileName());
}
