/*
 * Groups the catalog's component types for the editor's palette. Three fixed, ordered name lists
 * are kept only where the catalog defines each name, and a group left empty is dropped. Every
 * catalog type not placed in a fixed group goes into a final "Other" group. pageComponentTypes
 * returns one fixed set, built on first use.
 */
#include "surface/SurfacePaletteSection.h"

#include "common/Text.h"
#include "surface/SurfaceCatalog.h"

#include <algorithm>

namespace {

struct FixedList {
    const char* title;
    std::initializer_list<const char*> names;
};

// The order of the groups and of the names within each group is the palette's order. Names the
// catalog lacks are skipped, not shown.
const FixedList fixedLists[] = {
    {"Layout", {"Stack", "Cluster", "Grid", "Text"}},
    {"Foundation",
     {"Button", "Icon", "Field", "Choice", "Switch", "SegmentedControl", "Card", "Badge", "Tabs", "Accordion", "Dialog",
      "Drawer", "PopoverMenu", "Tooltip", "Toast", "Progress"}},
    {"Application patterns",
     {"Table", "Pagination", "Alert", "FormErrors", "Breadcrumbs", "Empty", "Avatar", "List", "Chip", "PageHeader",
      "AppShell", "AppHeader", "Footer", "Stepper", "CommandPalette", "Chart", "Payment", "Carousel", "RichText",
      "Board", "Conversation", "Composer", "Map", "DataGrid", "MediaPlayer", "SignaturePad", "Tree", "ContextMenu",
      "SplitPane", "FilterBar", "NotificationCenter"}},
};

}  // namespace

QList<SurfacePaletteSection> SurfacePaletteSection::sections(const SurfaceCatalog& catalog)
{
    QList<SurfacePaletteSection> result;
    // Collects each type shown in a fixed group, so "Other" holds only the rest and never repeats
    // a type.
    QSet<QString> placed;
    for (const FixedList& list : fixedLists) {
        SurfacePaletteSection section{QString::fromLatin1(list.title), {}};
        for (const char* name : list.names) {
            const QString type = QString::fromLatin1(name);
            if (catalog.component(type)) {
                section.names << type;
                placed.insert(type);
            }
        }
        // For example, a catalog with none of the Layout names gives no Layout section at all.
        if (!section.names.isEmpty())
            result.append(section);
    }
    QStringList others;
    for (auto it = catalog.components.constBegin(); it != catalog.components.constEnd(); ++it)
        if (!placed.contains(it.key()))
            others << it.key();
    // Code-point order, not the locale's: "Zeta" comes before "alpha".
    std::sort(others.begin(), others.end(),
              [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) < 0; });
    if (!others.isEmpty())
        result.append({QStringLiteral("Other"), others});
    return result;
}

const QSet<QString>& SurfacePaletteSection::pageComponentTypes()
{
    // A function-local static: built once on first call, and the same set is returned by reference
    // afterwards.
    static const QSet<QString> types = {QStringLiteral("Stack"), QStringLiteral("Cluster"), QStringLiteral("Grid"),
                                        QStringLiteral("Text"), QStringLiteral("Card")};
    return types;
}
