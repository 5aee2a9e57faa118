#pragma once

#include "common/Error.h"

// A file that could not be written, or a damaged file that could not be kept
// aside before a save; the message names the file and the system's reason.
class FileError : public VarnelithError {
public:
    enum class Case { writeFailed, keepCopyFailed };

    static FileError writeFailed(const QString& detail) { return {Case::writeFailed, detail}; }
    static FileError keepCopyFailed(const QString& path)
    {
        return {Case::keepCopyFailed,
                QStringLiteral("“%1” could not be read and no copy of it could be kept, so it was not replaced.")
                    .arg(path)};
    }

    Case kind() const { return m_case; }

private:
    FileError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}
    Case m_case;
};
