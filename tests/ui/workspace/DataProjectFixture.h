#pragma once

#include "ui/workspace/WorkspaceFixture.h"

#include "data/DatabaseSchema.h"
#include "state/DesignFlow.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <nlohmann/json.hpp>

// A project with pages index, about and contact and a schema of four
// tables: one with a field of every type, one plain, one the user excluded
// and one without fields. The schema is on disk, so rows generate pages
// with the real builder and writer.
class DataProjectTest : public WorkspaceTest {
protected:
    using FT = DatabaseSchema::FieldType;

    static DatabaseSchema::Field field(const char* name, FT type) { return {QString::fromLatin1(name), type, false}; }

    static DatabaseSchema fixtureSchema()
    {
        DatabaseSchema schema;
        schema.tables = {
            {QStringLiteral("orders"),
             {field("customer", FT::text), field("total", FT::number), field("paid", FT::boolean),
              field("placed", FT::date), field("updated_at", FT::datetime)},
             std::nullopt, std::nullopt, std::nullopt},
            {QStringLiteral("customers"), {field("name", FT::text), field("visits", FT::number)}, true, std::nullopt,
             std::nullopt},
            {QStringLiteral("archive"), {field("title", FT::text), field("filed", FT::date)}, false, std::nullopt,
             std::nullopt},
            {QStringLiteral("drafts"), {}, std::nullopt, std::nullopt, std::nullopt},
        };
        return schema;
    }

    AppProject openDataProject(const DatabaseSchema& schema = fixtureSchema())
    {
        project = open(QStringLiteral("Shop"));
        addPage(project, QStringLiteral("about"));
        addPage(project, QStringLiteral("contact"));
        schema.save(project);
        state->design().setProjectDatabase(schema);
        return project;
    }

    QString projectFile(const QString& relative) const { return project.path() + QLatin1Char('/') + relative; }
    QByteArray fileBytes(const QString& relative) const { return TestSupport::readFile(projectFile(relative)); }
    nlohmann::json fileJson(const QString& relative) const
    {
        return nlohmann::json::parse(fileBytes(relative).toStdString(), nullptr, false);
    }

    AppProject project;
};
