/*
 * Runs one single-column table per case through MySQLSchemaImport::schema and checks whether it
 * survives. Names with a line break at the end or inside are dropped, while plain names and a
 * 64-character table name are kept unchanged.
 */
#include "data/MySQLSchemaImport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// A name that only looks like an identifier would reach page files and SQL:
// the import keeps exactly the names that obey the identifier rule.
TEST(MySQLSchemaImportNames, OnlyWholeIdentifiersAreImported)
{
    using MySQLSchemaImport::IntrospectedColumn;
    using MySQLSchemaImport::IntrospectedTable;
    // Every column gets the same varchar type and is nullable, so only the names decide each case.
    const auto column = [](const QString& name) {
        return IntrospectedColumn{name, QStringLiteral("varchar"), QStringLiteral("varchar(20)"), true};
    };
    struct Case {
        const char* name;
        QString table;
        QString column;
        bool imported;
    } cases[] = {
        {"plain names", QStringLiteral("notes"), QStringLiteral("body"), true},
        {"table ending in a line break", QStringLiteral("notes\n"), QStringLiteral("body"), false},
        {"column ending in a line break", QStringLiteral("notes"), QStringLiteral("body\n"), false},
        {"line break inside", QStringLiteral("no\ntes"), QStringLiteral("body"), false},
        {"64 characters", QString(64, u'a'), QStringLiteral("body"), true},
    };
    for (const Case& c : cases) {
        const DatabaseSchema schema = MySQLSchemaImport::schema({IntrospectedTable{c.table, {column(c.column)}}});
        EXPECT_EQ(schema.tables.size(), c.imported ? 1 : 0) << c.name;
        // The size check keeps a failed count expectation from turning into an out-of-range index.
        if (c.imported && schema.tables.size() == 1) {
            EXPECT_EQ(schema.tables[0].name, c.table) << c.name;
            ASSERT_EQ(schema.tables[0].fields.size(), 1) << c.name;
            EXPECT_EQ(schema.tables[0].fields[0].name, c.column) << c.name;
        }
    }
}
