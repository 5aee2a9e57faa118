#pragma once

#include "common/Error.h"

// Loading and the chat turns of the local model fail with one of these.
class VarnelithCoreError : public VarnelithError {
public:
    enum class Case { generationFailed, bundleNotFound };

    // `description` is the runtime's own, passed on as it stands.
    static VarnelithCoreError generationFailed(const QString& description);
    static VarnelithCoreError bundleNotFound();

    Case kind() const { return m_case; }
    // The runtime's description (generationFailed); empty otherwise.
    const QString& detail() const { return m_detail; }

private:
    VarnelithCoreError(Case kind, QString message, QString detail = {})
        : VarnelithError(std::move(message)), m_case(kind), m_detail(std::move(detail)) {}

    Case m_case;
    QString m_detail;
};
