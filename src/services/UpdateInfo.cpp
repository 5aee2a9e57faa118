/*
 * Maps UpdateType to its feed spelling and back. The reverse lookup tries each of the three types
 * in turn, so any other spelling gives none.
 */
#include "services/UpdateInfo.h"

QString rawValue(UpdateType type)
{
    switch (type) {
    case UpdateType::major: return QStringLiteral("Major");
    case UpdateType::minor: return QStringLiteral("Minor");
    case UpdateType::patch: return QStringLiteral("Patch");
    }
    return {};
}

std::optional<UpdateType> updateTypeFromRawValue(const QString& text)
{
    for (const UpdateType type : {UpdateType::major, UpdateType::minor, UpdateType::patch})
        if (rawValue(type) == text)
            return type;
    return std::nullopt;
}
