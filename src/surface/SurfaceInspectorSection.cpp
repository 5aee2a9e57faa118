/*
 * Groups a component type's catalog properties into the inspector's sections, and converts section
 * titles to and from their display text. `sections` looks the type up in the catalog and sorts its
 * properties. Array and object kinds go to Data, names in the fixed content set go to Content, and
 * the rest go to Options. Each section keeps the catalog's order, and empty sections are dropped.
 */
#include "surface/SurfaceInspectorSection.h"

#include "surface/SurfaceCatalog.h"

QString SurfaceInspectorSection::rawValue(Title title)
{
    switch (title) {
    case Title::content:
        return QStringLiteral("Content");
    case Title::options:
        return QStringLiteral("Options");
    case Title::data:
        return QStringLiteral("Data");
    }
    // Reached only by a Title value outside the three enumerators, which gets empty text.
    return {};
}

std::optional<SurfaceInspectorSection::Title> SurfaceInspectorSection::titleFromRawValue(const QString& rawValue)
{
    // The reverse lookup goes through rawValue, so the two cannot drift apart; matching is
    // case-sensitive, so "content" gives nothing.
    for (const Title candidate : {Title::content, Title::options, Title::data})
        if (SurfaceInspectorSection::rawValue(candidate) == rawValue)
            return candidate;
    return std::nullopt;
}

const QSet<QString>& SurfaceInspectorSection::contentPropertyNames()
{
    // The function-local static is built once, on the first call, and is shared by every later
    // call.
    static const QSet<QString> names = {
        QStringLiteral("title"),   QStringLiteral("label"),       QStringLiteral("text"),    QStringLiteral("value"),
        QStringLiteral("description"), QStringLiteral("message"), QStringLiteral("placeholder"), QStringLiteral("hint"),
        QStringLiteral("summary"), QStringLiteral("caption"),     QStringLiteral("initials"), QStringLiteral("tooltip"),
        QStringLiteral("brand"),   QStringLiteral("targetLabel"), QStringLiteral("error"),   QStringLiteral("status")};
    return names;
}

QList<SurfaceInspectorSection> SurfaceInspectorSection::sections(const QString& type, const SurfaceCatalog& catalog)
{
    const SurfaceComponentSpec* component = catalog.component(type);
    // A type the catalog does not know gives no sections at all.
    if (!component)
        return {};
    SurfaceInspectorSection content{Title::content, {}};
    SurfaceInspectorSection options{Title::options, {}};
    SurfaceInspectorSection data{Title::data, {}};
    for (const SurfacePropertySpec& property : component->properties) {
        // The kind is tested before the name, so a property named "value" whose kind is array
        // lands in Data, not Content.
        if (property.kind.isCollection())
            data.properties.append(property);
        else if (contentPropertyNames().contains(property.id))
            content.properties.append(property);
        else
            options.properties.append(property);
    }
    QList<SurfaceInspectorSection> result;
    // The result order is fixed as Content, Options, Data; moving out of the locals is fine
    // because they are not used afterwards.
    for (SurfaceInspectorSection* section : {&content, &options, &data})
        if (!section->properties.isEmpty())
            result.append(std::move(*section));
    return result;
}
