#pragma once

#include <QString>
#include <QStringList>

// The vetted PHP that page files carry: data reads, key figures, charts, the
// record detail, and the form and row editing handlers. The page writer copies
// each piece only when the page's declarations use it. None of these texts may
// contain the strings the page readers search for (the declaration openers),
// since the helpers stand before the declarations in the file.
namespace SurfacePageHelpers {

// corva_db, corva_log, corva_table_meta, corva_ident, corva_row_where, corva_list_scope,
// corva_lists_scope, corva_list_keys, corva_list_node, corva_require_columns.
QString sqlHelpers();
// corva_read_rows, corva_inject_rows.
QString readHelpers();
// corva_resolve_kpis.
QString kpiHelpers();
// corva_chart_bucket, corva_chart_number, corva_chart_data, corva_split_series, corva_fill_charts.
QString chartHelpers();
// Top-level statements answering ?corva_detail=<into>&id=<key>; needs $corvaReads,
// and $surface (with $corvaBinding when the page has a form) to know the shown columns.
QString detailFragment();
// A PHP single-quoted literal holding the detail script for the given list
// ids and drawer id, to be appended to the page's echo.
QString detailScriptOperand(const QStringList& listIds, const QString& drawerId);

// Changes: corva_csrf_token, corva_csrf_valid, corva_form_error, corva_required_posted, corva_redirect.
// Every state-changing post must carry the session's token.
QString tokenHelpers();
// corva_bound_insert, redirecting to `pagePath` ("/" or "/<page>").
QString insertHelper(const QString& pagePath);
// corva_posted_row, corva_handle_delete, corva_editing_lists, corva_handle_update, corva_edit_row,
// corva_row_actions_js. Changes and the edit card reach only rows the page's lists show.
QString mutationHelpers(const QString& pagePath);
// Statements inside the page closure that print the edit card for $corvaEditRow.
QString editCardBlock(const QString& pagePath);

}  // namespace SurfacePageHelpers
