#pragma once

#include "common/Error.h"

// Errors of the project store and the page operations; the message is shown as is.
class ProjectError : public VarnelithError {
public:
    enum class Case { alreadyExists, missingBundledAsset, emptyName, invalidManifest, invalidName, controlCharacter, tooLong };

    static ProjectError alreadyExists(const QString& name)
    {
        return {Case::alreadyExists, QStringLiteral("A project named “%1” already exists.").arg(name), name};
    }
    static ProjectError missingBundledAsset(const QString& fileName)
    {
        return {Case::missingBundledAsset,
                QStringLiteral("Varnelith is missing the bundled asset “%1”.").arg(fileName), fileName};
    }
    static ProjectError emptyName() { return {Case::emptyName, QStringLiteral("Project name cannot be empty.")}; }
    static ProjectError invalidManifest()
    {
        return {Case::invalidManifest, QStringLiteral("This project’s app.json file is invalid.")};
    }

    // A name that would leave the projects folder or name it.
    static ProjectError invalidName()
    {
        return {Case::invalidName, QStringLiteral("Project name cannot contain “/” or be “.” or “..”.")};
    }

    // A name that would print as more than one line, or with hidden characters.
    static ProjectError controlCharacter()
    {
        return {Case::controlCharacter,
                QStringLiteral("Project name cannot contain line breaks or other control characters.")};
    }
    // A name longer than a folder's name may be.
    static ProjectError tooLong() { return {Case::tooLong, QStringLiteral("Project name is too long.")}; }

    Case kind() const { return m_case; }
    const QString& payload() const { return m_payload; }

private:
    ProjectError(Case kind, QString message, QString payload = {})
        : VarnelithError(std::move(message)), m_case(kind), m_payload(std::move(payload)) {}

    Case m_case;
    QString m_payload;
};

