/*
 * Carries the error for a local PHP server that did not start, with a fixed message shown to the
 * user. The private constructor means instances come only from the factory, and equality compares
 * the case alone.
 */
#pragma once

#include "common/Error.h"

// Errors of the local PHP server; the message is shown as is.
class PHPRuntimeError : public VarnelithError {
public:
    enum class Case { serverDidNotStart };

    static PHPRuntimeError serverDidNotStart()
    {
        return PHPRuntimeError(Case::serverDidNotStart,
                               QStringLiteral("The PHP server did not start. Check the project folder and PHP version."));
    }

    Case kind() const { return m_case; }
    bool operator==(const PHPRuntimeError& other) const { return m_case == other.m_case; }

private:
    PHPRuntimeError(Case kind, QString message) : VarnelithError(std::move(message)), m_case(kind) {}
    Case m_case;
};
