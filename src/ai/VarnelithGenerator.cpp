#include "ai/VarnelithGenerator.h"

#include "ai/VarnelithCoreModel.h"

#include <QMutexLocker>
#include <QStringList>

namespace {

const char kDataGuide[] =
    "\nPersisting data: add a top-level \"database\" object — {\"table\":\"<table>\",\"map\":{\"<field "
    "name>\":\"<column>\"}} — and set each bound Field's name to its map key. Reading data: to fill a DataGrid "
    "or Table, add \"lists\":[{\"into\":\"<grid id>\",\"table\":\"<table>\"}] to the same object — the grid's "
    "column keys select the table columns. KPIs: a Card's value accepts @count(<table>) or @sum(<table>.<col>) "
    "(also @avg, @min, @max), optionally filtered: @count(<table>:<col>=<Value>). Charts: add "
    "\"charts\":[{\"into\":\"<chart "
    "id>\",\"table\":\"<table>\",\"labelColumn\":\"<col>\",\"valueColumn\":\"<col>\",\"aggregate\":\"count\"}] "
    "(aggregate \"count\" or \"sum\"). Deleting or editing rows: add \"mutations\":[{\"into\":\"<grid "
    "id>\",\"table\":\"<table>\",\"allow\":[\"delete\",\"update\"]}]. Tables: ";

constexpr qsizetype kGuideTables = 3;

}  // namespace

QString VarnelithGenerator::dataGuide(const QList<DatabaseSchema::Table>& tables)
{
    if (tables.isEmpty())
        return {};
    QStringList signatures;
    for (qsizetype i = 0; i < tables.size() && i < kGuideTables; ++i)
        signatures << tables[i].promptSignature();
    return QString::fromUtf8(kDataGuide) + signatures.join(QStringLiteral("; ")) + QLatin1Char('.');
}

VarnelithGenerator::VarnelithGenerator(QString instructions) : m_instructions(std::move(instructions)) {}

VarnelithGenerator::~VarnelithGenerator() = default;

std::shared_ptr<VarnelithCoreModel> VarnelithGenerator::varnelithCore() const
{
    QMutexLocker lock(&m_modelMutex);
    return m_varnelithCore;
}
