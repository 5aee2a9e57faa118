#pragma once

#include "data/DashboardDeclarations.h"
#include "data/DashboardRules.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <nlohmann/json.hpp>
#include <optional>

// A page file's data declarations and form binding as PHP array literals
// ($corvaReads, $corvaSearches, $corvaValues, $corvaCharts, $corvaMutations,
// $corvaBinding): the exact text the page writer emits, and the reader that
// takes them back out of page text the user may have edited.
//
// Strings stand between single quotes with no escaping in either direction,
// so the writer refuses (SurfaceError::invalidOutput) any
// value holding "'" or "\", or "];", which would end the literal early.
namespace PageDataLiterals {

using DashboardGenerator::ChartDecl;
using DashboardGenerator::Filter;
using DashboardGenerator::FormBinding;
using DashboardGenerator::ListDecl;
using DashboardGenerator::MutationDecl;
using DashboardGenerator::SearchDecl;
using DashboardGenerator::ValueDecl;

// A parsed literal: a string, an integer, a list, or a string-keyed map.
using Value = nlohmann::json;

// One entry each, without separators.
QString phpLiteral(const ListDecl& list);
QString phpLiteral(const SearchDecl& search);  // a keyed entry: "'<into>' => [...]"
QString phpLiteral(const ValueDecl& value);
QString phpLiteral(const ChartDecl& chart);
QString phpLiteral(const MutationDecl& mutation);
// The whole statement "$corvaBinding = [...];". Its table, map names and
// required inputs must be identifiers: they reach SQL and form names.
QString bindingStatement(const FormBinding& binding);
// Besides unquotable text, the writers refuse every value the reader would
// drop or change (a target that is no node id, a table, column or order that
// is no name, an unknown aggregate, bucket or date format, a filter value
// outside its pattern, a chart top below 1, a binding without pairs), so
// that what is written reads back whole.
//
// The first value of these declarations the writers would refuse, or nothing.
std::optional<QString> refusedValue(const std::optional<FormBinding>& binding, const QList<ListDecl>& lists,
                                    const QList<ValueDecl>& values, const QList<ChartDecl>& charts,
                                    const QList<MutationDecl>& mutations, const QList<SearchDecl>& searches);

// The value assigned by "$<name> = [" up to the first "];", or nothing.
std::optional<Value> parsePHPArrayLiteral(const QString& name, QStringView text);
// Scanner and parser behind it; they advance `position` and return nothing on failure.
void skipWhitespace(qsizetype& position, QStringView text);
std::optional<QString> parseQuotedString(qsizetype& position, QStringView text);
std::optional<Value> parsePHPValue(qsizetype& position, QStringView text);

// The entry's string under `key`, else "".
QString stringField(const char* key, const Value& entry);
std::optional<Filter> validatedFilter(const Value& entry);

std::optional<ListDecl> decodeList(const Value& entry);
std::optional<ValueDecl> decodeValue(const Value& entry);
std::optional<ChartDecl> decodeChart(const Value& entry);
std::optional<SearchDecl> decodeSearch(const QString& into, const Value& entry);
std::optional<MutationDecl> decodeMutation(const Value& entry);

// The search entries (maps, each with its "into"), or nothing.
std::optional<QList<Value>> readSearches(QStringView text);

// Every valid declaration of one kind in page text, in order; bad entries are dropped.
QList<ListDecl> readLists(QStringView text);
QList<ValueDecl> readValues(QStringView text);
QList<ChartDecl> readCharts(QStringView text);
QList<MutationDecl> readMutations(QStringView text);
QList<SearchDecl> readSearchDecls(QStringView text);

bool bindingPairAllowed(const QString& input, const QString& column, const QSet<QString>& inputs,
                        const QSet<QString>& columns);

}  // namespace PageDataLiterals
