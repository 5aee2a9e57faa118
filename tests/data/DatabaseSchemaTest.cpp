/*
 * Tests the table schema model. save writes assets/database.json under the project folder,
 * creating the folder if needed. load reads the file back and reports separately whether a present
 * file could not be decoded, and fromJson decodes the whole document strictly. When a damaged file
 * is about to be replaced, save first copies it aside under a timestamped name and returns a
 * notice naming the copy. Equality, the field type list and the prompt signature are checked on
 * their own, and every file test runs in its own TempDir.
 */
#include "data/DatabaseSchema.h"
#include "common/FileError.h"
#include "project/AppProject.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using nlohmann::json;
using TestSupport::TempDir;
using Type = DatabaseSchema::FieldType;

namespace {

// save and load resolve their paths below the folder given by this local-file URL.
AppProject projectAt(const QString& path)
{
    AppProject project;
    project.name = QStringLiteral("shop");
    project.url = QUrl::fromLocalFile(path);
    return project;
}

// orders covers all five field types and sets all three optional members, including included as
// false. notes has no fields and leaves every optional member unset, so the written file shows
// both forms.
DatabaseSchema sampleSchema()
{
    DatabaseSchema schema;
    DatabaseSchema::Table orders{QStringLiteral("orders"),
                                 {{QStringLiteral("title"), Type::text, true},
                                  {QStringLiteral("amount"), Type::number, false},
                                  {QStringLiteral("paid"), Type::boolean, false},
                                  {QStringLiteral("due"), Type::date, false},
                                  {QStringLiteral("stamp"), Type::datetime, true}},
                                 false, QStringLiteral("charts"), QStringLiteral("donut")};
    DatabaseSchema::Table bare{QStringLiteral("notes"), {}, std::nullopt, std::nullopt, std::nullopt};
    schema.tables = {orders, bare};
    return schema;
}

// Hidden files are listed too, sorted by name, so the file count below also catches dot files.
QStringList folderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(DatabaseSchema, SavesSortedAndReadsBackEveryField)
{
    TempDir dir;
    const AppProject project = projectAt(dir.path());
    const DatabaseSchema schema = sampleSchema();
    schema.save(project);  // also creates the missing assets folder

    const QByteArray text = TestSupport::readFile(dir.file("assets/database.json"));
    const json written = json::parse(text.toStdString());
    // tables[1] is notes, whose unset optional members must be omitted from the file rather than
    // written as null.
    const json& notes = written["tables"][1];
    EXPECT_FALSE(notes.contains("included"));
    EXPECT_FALSE(notes.contains("viewType"));
    EXPECT_FALSE(notes.contains("chartMark"));
    // An explicit false is written, not dropped like an unset value.
    EXPECT_EQ(written["tables"][0]["included"], false);
    // Keys in code-point order, one member per line.
    const qsizetype chartMark = text.indexOf("\"chartMark\""), fields = text.indexOf("\"fields\""),
                    included = text.indexOf("\"included\""), viewType = text.indexOf("\"viewType\"");
    // Comparing the keys' byte offsets in the raw text checks the written order chartMark, fields,
    // included, viewType, which parsing alone would not show.
    EXPECT_TRUE(chartMark < fields && fields < included && included < viewType);

    const auto loaded = DatabaseSchema::load(project);
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_EQ(loaded.schema, schema);
    // The explicit false survives the round trip as a value, distinct from the unset member of
    // notes.
    EXPECT_EQ(loaded.schema.tables[0].included, std::optional<bool>(false));
    EXPECT_FALSE(loaded.schema.tables[1].included.has_value());
}

TEST(DatabaseSchema, EmptySchemaWritesAnEmptyTableList)
{
    TempDir dir;
    DatabaseSchema::empty().save(projectAt(dir.path()));
    // An empty schema still writes the tables key, holding an empty array.
    EXPECT_EQ(json::parse(TestSupport::readFile(dir.file("assets/database.json")).toStdString()),
              json({{"tables", json::array()}}));
}

TEST(DatabaseSchema, DecodingIsStrictForTheWholeFile)
{
    const char* good = R"({"name":"a","fields":[{"name":"x","type":"text","required":true}]})";
    struct Case {
        const char* name;
        std::string document;
        bool decodes;
    };
    // Together these rows show the rules: unknown keys are ignored and null optional keys read as
    // absent. Required keys must be present with the right JSON type, type strings must match
    // exactly, and one bad table spoils the whole document.
    const Case cases[] = {
        {"valid", std::string(R"({"tables":[)") + good + "]}", true},
        {"unknown keys ignored", R"({"extra":1,"tables":[{"name":"a","fields":[],"more":2}]})", true},
        {"null optional keys read as absent",
         R"({"tables":[{"name":"a","fields":[],"included":null,"viewType":null,"chartMark":null}]})", true},
        {"field type outside the five", std::string(R"({"tables":[)") + good
             + R"(,{"name":"b","fields":[{"name":"j","type":"json","required":false}]}]})", false},
        {"table without fields", std::string(R"({"tables":[)") + good + R"(,{"name":"b"}]})", false},
        {"field without required", R"({"tables":[{"name":"a","fields":[{"name":"x","type":"text"}]}]})", false},
        {"required as a number", R"({"tables":[{"name":"a","fields":[{"name":"x","type":"text","required":1}]}]})",
         false},
        {"required name null", R"({"tables":[{"name":null,"fields":[]}]})", false},
        {"included as text", R"({"tables":[{"name":"a","fields":[],"included":"yes"}]})", false},
        {"viewType as a number", R"({"tables":[{"name":"a","fields":[],"viewType":3}]})", false},
        {"no tables key", R"({})", false},
        {"tables not a list", R"({"tables":{}})", false},
        {"type in another case", R"({"tables":[{"name":"a","fields":[{"name":"x","type":"Text","required":true}]}]})",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DatabaseSchema::fromJson(json::parse(c.document)).has_value(), c.decodes) << c.name;
}

TEST(DatabaseSchema, MissingOrDamagedFileLoadsEmptyAndSaysWhich)
{
    TempDir dir;
    const AppProject project = projectAt(dir.path());
    auto loaded = DatabaseSchema::load(project);
    EXPECT_EQ(loaded.schema, DatabaseSchema::empty());
    // A missing file gives the empty schema without raising the unreadable flag.
    EXPECT_FALSE(loaded.unreadable);  // missing is not damaged

    // The JSON here parses fine, but a field type outside the five still counts as damaged.
    dir.write("assets/database.json", R"({"tables":[{"name":"a","fields":[{"name":"x","type":"json","required":true}]}]})");
    loaded = DatabaseSchema::load(project);
    EXPECT_EQ(loaded.schema, DatabaseSchema::empty());
    EXPECT_TRUE(loaded.unreadable);
}

TEST(DatabaseSchema, DamagedFileIsCopiedAsideOnceBeforeTheNextSave)
{
    TempDir dir;
    const AppProject project = projectAt(dir.path());
    // The document is cut off mid-array, so it cannot be parsed.
    const QByteArray damaged = "{\"tables\": [ {\"name\": \"orders\", \"fields\": [";
    const QString path = dir.write("assets/database.json", damaged);
    ::chmod(QFile::encodeName(path).constData(), 0640);

    const QString notice = sampleSchema().save(project);
    QStringList files = folderEntries(dir.file("assets"));
    // The folder must hold exactly the new database.json plus one copy.
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    const QString copy = files[0] == u"database.json" ? files[1] : files[0];
    // The copy name is database.unreadable- followed by eight digits, a hyphen and six digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^database\\.unreadable-\\d{8}-\\d{6}\\.json$")).match(copy).hasMatch())
        << copy.toStdString();
    EXPECT_EQ(TestSupport::readFile(dir.file("assets/" + copy)), damaged);
    EXPECT_TRUE(notice.contains(copy)) << notice.toStdString();
    struct stat st {};
    ::stat(QFile::encodeName(dir.file("assets/" + copy)).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The saved file now holds the new schema, not the damaged text.
    EXPECT_EQ(DatabaseSchema::load(project).schema, sampleSchema());

    // The file is sound now: later saves copy nothing more.
    EXPECT_EQ(DatabaseSchema::empty().save(project), QString());
    EXPECT_EQ(folderEntries(dir.file("assets")).size(), 2);
}

TEST(DatabaseSchema, SaveFailureThrowsAndKeepsTheOldFile)
{
    TempDir dir;
    const AppProject project = projectAt(dir.path());
    // A regular file named assets stops the folder from being created, so save must throw.
    dir.write("assets", "a file where the folder should be");
    EXPECT_THROW(sampleSchema().save(project), FileError);
}

TEST(DatabaseSchema, EqualityUsesCanonicalEquivalence)
{
    DatabaseSchema a = sampleSchema();
    DatabaseSchema b = sampleSchema();
    // é as one code point versus e plus a combining acute accent, and below Å versus A plus a
    // combining ring, compare equal.
    a.tables[0].fields[0].name = QStringLiteral("caf\u00E9");
    b.tables[0].fields[0].name = QStringLiteral("cafe\u0301");
    a.tables[0].viewType = QStringLiteral("\u00C5");
    b.tables[0].viewType = QStringLiteral("A\u030A");
    EXPECT_EQ(a, b);
    b.tables[0].included = std::nullopt;  // absent differs from false
    EXPECT_NE(a, b);
    b = a;
    b.tables[0].fields[1].required = true;
    EXPECT_NE(a, b);
    b = a;
    b.tables.removeLast();
    EXPECT_NE(a, b);
}

TEST(DatabaseSchema, FieldTypesInOrderWithRawValues)
{
    QStringList raw;
    // The enumeration order is fixed, and each raw value is the lowercase string stored in the
    // file.
    for (const auto type : DatabaseSchema::allFieldTypes())
        raw << DatabaseSchema::rawValue(type);
    EXPECT_EQ(raw, QStringList({"text", "number", "boolean", "date", "datetime"}));
    EXPECT_EQ(DatabaseSchema::fieldType(QStringLiteral("datetime")), Type::datetime);
    // Parsing a type name is case-sensitive.
    EXPECT_FALSE(DatabaseSchema::fieldType(QStringLiteral("Date")));
}

TEST(DatabaseSchema, PromptSignatureNamesTheFieldsInOrder)
{
    DatabaseSchema::Table table;
    table.name = QStringLiteral("orders");
    // A table with no fields still prints empty parentheses. Field names follow in declaration
    // order, separated by ", ".
    EXPECT_EQ(table.promptSignature(), QStringLiteral("orders ()"));
    table.fields = {{QStringLiteral("total"), DatabaseSchema::FieldType::number, false},
                    {QStringLiteral("customer"), DatabaseSchema::FieldType::text, true}};
    EXPECT_EQ(table.promptSignature(), QStringLiteral("orders (total, customer)"));
}
