#pragma once

#include "common/Error.h"

#include <QStringList>

// Why a page file was not written; the message is what the user sees.
class SurfaceError : public VarnelithError {
public:
    enum class Case {
        // The validator refused the surface; `problems()` lists why.
        surfaceRejected,
        // The writer refused the surface or a declaration: no name or root, or
        // text that cannot stand in the page's PHP.
        invalidOutput,
    };

    static SurfaceError surfaceRejected(const QStringList& problems);
    static SurfaceError invalidOutput();

    Case kind() const { return m_case; }
    const QStringList& problems() const { return m_problems; }

private:
    SurfaceError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}

    Case m_case;
    QStringList m_problems;
};
