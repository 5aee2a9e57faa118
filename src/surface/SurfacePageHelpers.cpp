#include "surface/SurfacePageHelpers.h"

#include "common/PhpLiteral.h"

#include <nlohmann/json.hpp>

namespace SurfacePageHelpers {

QString sqlHelpers()
{
    return QStringLiteral(R"php(
/** Request's database connection, or null when it cannot be opened (blocks then show their error state) */
function corva_db(): ?PDO
{
    try {
        return db();
    } catch (Throwable $error) {
        corva_log($error);
        return null;
    }
}

/** A failure's detail goes to the PHP error log only: visitors never see driver messages, users or hosts */
function corva_log(Throwable $error): void
{
    error_log('Varnelith page: ' . $error->getMessage());
}

/** Live table metadata: columns and key column, cached per request */
function corva_table_meta(PDO $pdo, string $table): array
{
    static $cache = [];
    if (isset($cache[$table])) {
        return $cache[$table];
    }
    $q = $pdo->quote($table);
    if ($pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'mysql') {
        $columns = $pdo->query('SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ' . $q . ' ORDER BY ORDINAL_POSITION')->fetchAll(PDO::FETCH_COLUMN);
        $keys = $pdo->query('SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ' . $q . " AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX")->fetchAll(PDO::FETCH_COLUMN);
        $pk = count($keys) === 1 ? (string) $keys[0] : null;
    } else {
        $columns = $pdo->query('SELECT name FROM pragma_table_info(' . $q . ')')->fetchAll(PDO::FETCH_COLUMN);
        $keys = $pdo->query('SELECT name FROM pragma_table_info(' . $q . ') WHERE pk > 0 ORDER BY pk')->fetchAll(PDO::FETCH_COLUMN);
        $pk = count($keys) === 1 ? (string) $keys[0] : 'rowid';
    }
    return $cache[$table] = ['columns' => array_map('strval', $columns), 'pk' => $pk];
}

/** Driver-safe identifier quoting (names are validated upstream; quotes are doubled all the same) */
function corva_ident(PDO $pdo, string $name): string
{
    $quote = $pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'mysql' ? '`' : '"';
    return $quote . str_replace($quote, $quote . $quote, $name) . $quote;
}

/** Shared range and filter condition of key figures and charts */
function corva_row_where(PDO $pdo, array $spec): array
{
    $conditions = [];
    $params = [];
    $range = (int) ($spec['range'] ?? 0);
    $rangeColumn = (string) ($spec['rangeColumn'] ?? '');
    if ($range > 0 && $rangeColumn !== '') {
        $conditions[] = corva_ident($pdo, $rangeColumn) . ($pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'mysql'
            ? ' >= NOW() - INTERVAL ' . $range . ' DAY'
            : " >= datetime('now', '-" . $range . " DAY')");
    }
    if ((string) ($spec['filterColumn'] ?? '') !== '') {
        $conditions[] = corva_ident($pdo, (string) $spec['filterColumn']) . ' = ?';
        $params[] = (string) ($spec['filterValue'] ?? '');
    }
    return [$conditions ? ' WHERE ' . implode(' AND ', $conditions) : '', $params];
}

/** The rows a list shows: its range and filter over the live columns as [conditions, parameters]; no search, no limit */
function corva_list_scope(PDO $pdo, array $spec, array $columns): array
{
    $conditions = [];
    $params = [];
    $rangeColumn = (string) ($spec['rangeColumn'] ?? '');
    if ((int) ($spec['range'] ?? 0) > 0 && in_array($rangeColumn, $columns, true)) {
        $conditions[] = substr(corva_row_where($pdo, ['range' => $spec['range'], 'rangeColumn' => $rangeColumn])[0], 7);
    }
    $filterColumn = (string) ($spec['filterColumn'] ?? '');
    if ($filterColumn !== '' && in_array($filterColumn, $columns, true)) {
        $conditions[] = corva_ident($pdo, $filterColumn) . ' = ?';
        $params[] = (string) ($spec['filterValue'] ?? '');
    }
    return [$conditions, $params];
}

/**
 * Condition text (" AND (...)") and parameters that keep a change or a lookup to rows the page's
 * lists with these ids show of the table. Without such a list the declaration stands for the whole table.
 */
function corva_lists_scope(PDO $pdo, string $table, array $intos): array
{
    $columns = corva_table_meta($pdo, $table)['columns'];
    $any = [];
    $params = [];
    foreach ((array) ($GLOBALS['corvaReads'] ?? []) as $spec) {
        if (!is_array($spec) || !in_array($spec['into'] ?? null, $intos, true) || ($spec['table'] ?? null) !== $table) {
            continue;
        }
        [$conditions, $scopeParams] = corva_list_scope($pdo, $spec, $columns);
        if (!$conditions) {
            return ['', []];
        }
        $any[] = '(' . implode(' AND ', $conditions) . ')';
        array_push($params, ...$scopeParams);
    }
    return [$any ? ' AND (' . implode(' OR ', $any) . ')' : '', $params];
}

/** The table columns a list node shows: its column keys that the table has, else the first three */
function corva_list_keys(array $node, array $columns): array
{
    $keys = [];
    foreach (is_array($node['columns'] ?? null) ? $node['columns'] : [] as $column) {
        if (is_array($column) && is_string($column['key'] ?? null) && in_array($column['key'], $columns, true)) {
            $keys[] = $column['key'];
        }
    }
    return $keys ?: array_slice($columns, 0, 3);
}

/** The DataGrid or Table node with this id, through children and item content, or null */
function corva_list_node(array $node, string $id): ?array
{
    if (($node['id'] ?? null) === $id && in_array($node['type'] ?? null, ['DataGrid', 'Table'], true)) {
        return $node;
    }
    $inside = is_array($node['children'] ?? null) ? $node['children'] : [];
    foreach (is_array($node['items'] ?? null) ? $node['items'] : [] as $item) {
        if (is_array($item) && is_array($item['content'] ?? null)) {
            $inside = array_merge($inside, array_values($item['content']));
        }
    }
    foreach ($inside as $child) {
        if (is_array($child) && ($found = corva_list_node($child, $id)) !== null) {
            return $found;
        }
    }
    return null;
}

/** Fails when a named column is missing: SQLite would read a quoted unknown name as a text literal */
function corva_require_columns(PDO $pdo, string $table, array $names): void
{
    $columns = corva_table_meta($pdo, $table)['columns'];
    foreach ($names as $name) {
        if ((string) $name !== '' && !in_array((string) $name, $columns, true)) {
            throw new RuntimeException('Unknown column.');
        }
    }
}
)php");
}

QString readHelpers()
{
    return QStringLiteral(R"php(
/** Vetted reads: one query per list, placeholders only, columns re-checked live */
function corva_read_rows(?PDO $pdo, array $reads, array $searches = []): array
{
    $result = [];
    $q = is_string($_GET['q'] ?? null) ? trim($_GET['q']) : '';
    foreach ($reads as $spec) {
        if (!is_array($spec)) {
            continue;
        }
        $into = (string) ($spec['into'] ?? '');
        try {
            if ($pdo === null) {
                throw new RuntimeException('No database connection.');
            }
            $meta = corva_table_meta($pdo, (string) ($spec['table'] ?? ''));
            if (!$meta['columns']) {
                throw new RuntimeException('The table does not exist.');
            }
            if ($meta['pk'] === null) {
                continue;
            }
            $table = corva_ident($pdo, (string) $spec['table']);
            $key = corva_ident($pdo, $meta['pk']);
            $conditions = [];
            $params = [];
            if ($q !== '') {
                $like = [];
                foreach ((array) ($searches[$into]['columns'] ?? []) as $column) {
                    if (is_string($column) && in_array($column, $meta['columns'], true)) {
                        $like[] = corva_ident($pdo, $column) . ' LIKE ?';
                        $params[] = '%' . $q . '%';
                    }
                }
                if ($like) {
                    $conditions[] = '(' . implode(' OR ', $like) . ')';
                }
            }
            [$scope, $scopeParams] = corva_list_scope($pdo, $spec, $meta['columns']);
            $conditions = array_merge($conditions, $scope);
            $params = array_merge($params, $scopeParams);
            $where = $conditions ? ' WHERE ' . implode(' AND ', $conditions) : '';
            $order = ' ORDER BY ' . $key . ' DESC';
            $orderSpec = (string) ($spec['order'] ?? '');
            if (str_contains($orderSpec, ':')) {
                [$column, $direction] = explode(':', $orderSpec, 2);
                if (in_array($column, $meta['columns'], true)) {
                    $order = ' ORDER BY ' . corva_ident($pdo, $column) . (strtoupper($direction) === 'ASC' ? ' ASC' : ' DESC');
                }
            }
            $limit = max(1, min(500, (int) ($spec['limit'] ?? 0) ?: 200));
            $statement = $pdo->prepare('SELECT ' . $key . ' AS corva_rowid, ' . $table . '.* FROM ' . $table
                . $where . $order . ' LIMIT ' . $limit);
            $statement->execute($params);
            $result[$into] = ['columns' => $meta['columns'], 'rows' => $statement->fetchAll(PDO::FETCH_ASSOC)];
            // A list cut at its limit says how many rows its scope holds, search included.
            if (count($result[$into]['rows']) === $limit) {
                $count = $pdo->prepare('SELECT COUNT(*) FROM ' . $table . $where);
                $count->execute($params);
                $result[$into]['total'] = (int) $count->fetchColumn();
            }
        } catch (Throwable $error) {
            corva_log($error);
            $result[$into] = ['columns' => [], 'rows' => [], 'error' => true];
        }
    }
    return $result;
}

/** Fetched rows written into the page's DataGrid and Table nodes */
function corva_inject_rows(array &$node, array $data, array $reads): void
{
    $id = $node['id'] ?? null;
    if (is_string($id) && isset($data[$id]) && in_array($node['type'] ?? null, ['DataGrid', 'Table'], true)) {
        $read = $data[$id];
        if (!empty($read['error'])) {
            $node['rows'] = [];
            $node['emptyText'] = 'This data could not be loaded.';
            if ($node['type'] === 'DataGrid') {
                $node['state'] = 'error';
            }
        } else {
            $spec = [];
            foreach ($reads as $candidate) {
                if (is_array($candidate) && ($candidate['into'] ?? null) === $id) {
                    $spec = $candidate;
                    break;
                }
            }
            $keys = corva_list_keys($node, $read['columns']);
            $format = (string) ($spec['dateFormat'] ?? '');
            $dateColumns = is_array($spec['dateColumns'] ?? null) ? $spec['dateColumns'] : [];
            $rows = [];
            foreach ($read['rows'] as $row) {
                $cells = [];
                foreach ($keys as $key) {
                    $value = $row[$key] ?? null;
                    $value = is_scalar($value) ? (string) $value : '';
                    if ($format !== '' && $value !== '' && in_array($key, $dateColumns, true)) {
                        $time = strtotime($value);
                        if ($time !== false) {
                            $value = date($format, $time);
                        }
                    }
                    $cells[$key] = $value;
                }
                $rows[] = ['id' => (string) ($row['corva_rowid'] ?? ''), 'cells' => $cells];
            }
            $node['rows'] = $rows;
            if (isset($read['total'])) {
                $node['rowsTotal'] = $read['total'];
            }
        }
    }
    if (is_array($node['children'] ?? null)) {
        foreach ($node['children'] as &$child) {
            if (is_array($child)) {
                corva_inject_rows($child, $data, $reads);
            }
        }
        unset($child);
    }
    if (is_array($node['items'] ?? null)) {
        foreach ($node['items'] as &$item) {
            if (is_array($item) && is_array($item['content'] ?? null)) {
                foreach ($item['content'] as &$content) {
                    if (is_array($content)) {
                        corva_inject_rows($content, $data, $reads);
                    }
                }
                unset($content);
            }
        }
        unset($item);
    }
}
)php");
}

QString kpiHelpers()
{
    return QStringLiteral(R"php(
/** Vetted KPI aggregates resolved into Card values */
function corva_resolve_kpis(array &$node, array $specs, ?PDO $pdo): void
{
    $id = $node['id'] ?? null;
    if (is_string($id) && ($node['type'] ?? null) === 'Card') {
        foreach ($specs as $spec) {
            if (!is_array($spec) || ($spec['into'] ?? null) !== $id) {
                continue;
            }
            try {
                if ($pdo === null) {
                    throw new RuntimeException('No database connection.');
                }
                $aggregate = (string) ($spec['aggregate'] ?? '');
                corva_require_columns($pdo, (string) ($spec['table'] ?? ''), [$aggregate === 'count' ? '' : ($spec['column'] ?? ''),
                    ($spec['range'] ?? 0) > 0 ? ($spec['rangeColumn'] ?? '') : '', $spec['filterColumn'] ?? '']);
                [$where, $params] = corva_row_where($pdo, $spec);
                $table = corva_ident($pdo, (string) ($spec['table'] ?? ''));
                if ($aggregate === 'count') {
                    $sql = 'SELECT COUNT(*) FROM ' . $table . $where;
                } else {
                    $function = ['sum' => 'SUM', 'avg' => 'AVG', 'min' => 'MIN'][$aggregate] ?? 'MAX';
                    $sql = 'SELECT ' . $function . '(' . corva_ident($pdo, (string) ($spec['column'] ?? '')) . ') FROM ' . $table . $where;
                }
                $statement = $pdo->prepare($sql);
                $statement->execute($params);
                $value = $statement->fetchColumn();
                $value = ($value === null || $value === false) ? 0 : $value;
                // MySQL hands DECIMAL results over as text such as "12.5000".
                if (is_string($value) && is_numeric($value)) {
                    $value = $value + 0;
                }
                // A sum past the largest double has no figure to show.
                $node['value'] = is_float($value) ? (is_finite($value) ? (string) round($value, 2) : '') : (string) $value;
            } catch (Throwable $error) {
                $node['value'] = '';
            }
        }
    }
    if (is_array($node['children'] ?? null)) {
        foreach ($node['children'] as &$child) {
            if (is_array($child)) {
                corva_resolve_kpis($child, $specs, $pdo);
            }
        }
        unset($child);
    }
}
)php");
}

QString chartHelpers()
{
    return QStringLiteral(R"php(
/** Chart label of one row, put into its date, ISO week or month bucket */
function corva_chart_bucket($label, string $bucket): string
{
    $label = is_scalar($label) ? (string) $label : '';
    if ($bucket === 'date') {
        return substr($label, 0, 10);
    }
    if ($bucket === 'month') {
        return substr($label, 0, 7);
    }
    if ($bucket === 'week' && $label !== '') {
        $time = strtotime($label);
        return $time === false ? $label : date('o-\WW', $time);
    }
    return $label;
}

/** Chart number as text-ready value: an integer when two decimals add nothing; null for a sum past the doubles */
function corva_chart_number(float $number)
{
    if (!is_finite($number)) {
        return null;
    }
    return abs($number) < 1e15 && round($number, 2) == (int) $number ? (int) $number : round($number, 2);
}

/** Groups a chart draws at most: one per distinct value of a large column would make a page of megabytes */
const CORVA_CHART_GROUPS = 200;

/** Too many groups cut down: a time axis keeps its latest buckets, categories their largest groups and "Other" for the rest */
function corva_chart_cut(array $groups, bool $timeAxis): array
{
    if ($timeAxis) {
        return array_slice($groups, -CORVA_CHART_GROUPS, null, true);
    }
    $largest = $groups;
    uasort($largest, static fn ($a, $b) => $b['sum'] <=> $a['sum']);
    $kept = array_intersect_key($groups, array_slice($largest, 0, CORVA_CHART_GROUPS, true));
    // A group that is itself called "Other" takes the rest in.
    $other = $kept['Other'] ?? ['n' => 0, 'sum' => 0.0];
    foreach (array_diff_key($groups, $kept) as $group) {
        $other['n'] += $group['n'];
        $other['sum'] += $group['sum'];
    }
    $kept['Other'] = $other;
    return $kept;
}

/** Vetted chart aggregation: groups are counted and summed over every row in SQL, bucketed here */
function corva_chart_data(?PDO $pdo, array $specs): array
{
    $result = [];
    foreach ($specs as $spec) {
        if (!is_array($spec)) {
            continue;
        }
        $into = (string) ($spec['into'] ?? '');
        try {
            if ($pdo === null) {
                throw new RuntimeException('No database connection.');
            }
            $counting = ($spec['aggregate'] ?? '') === 'count' || (string) ($spec['valueColumn'] ?? '') === '';
            corva_require_columns($pdo, (string) ($spec['table'] ?? ''), [$spec['labelColumn'] ?? '', $counting ? '' : $spec['valueColumn'],
                $spec['split'] ?? '', ($spec['range'] ?? 0) > 0 ? ($spec['rangeColumn'] ?? '') : '', $spec['filterColumn'] ?? '']);
            if ((string) ($spec['labelColumn'] ?? '') === '') {
                throw new RuntimeException('No label column.');
            }
            [$where, $params] = corva_row_where($pdo, $spec);
            $bucket = (string) ($spec['bucket'] ?? '');
            $label = corva_ident($pdo, (string) ($spec['labelColumn'] ?? ''));
            if ($bucket === 'date' || $bucket === 'month') {
                $label = 'SUBSTR(' . $label . ', 1, ' . ($bucket === 'date' ? 10 : 7) . ')';
            } elseif ($bucket === 'week') {
                // A plain date-time falls in the week of its date, so such labels are grouped by
                // day in SQL; anything else (time zones, free text) reaches strtotime() whole.
                $label = 'CASE WHEN ' . $label . " LIKE '____-__-__' OR " . $label . " LIKE '____-__-__ __:__:__' OR "
                    . $label . " LIKE '____-__-__T__:__:__' THEN SUBSTR(" . $label . ', 1, 10) ELSE ' . $label . ' END';
            }
            $valueColumn = (string) ($spec['valueColumn'] ?? '');
            $sum = $counting ? 'COUNT(*)' : 'SUM(COALESCE(' . corva_ident($pdo, $valueColumn) . ', 0))';
            $split = (string) ($spec['split'] ?? '');
            $splitColumn = $split !== '' ? corva_ident($pdo, $split) : '';
            $statement = $pdo->prepare('SELECT ' . $label . ' AS corva_label, COUNT(*) AS corva_n, ' . $sum . ' AS corva_sum'
                . ($split !== '' ? ', ' . $splitColumn . ' AS corva_split' : '') . ' FROM ' . corva_ident($pdo, (string) ($spec['table'] ?? ''))
                . $where . ' GROUP BY ' . $label . ($split !== '' ? ', ' . $splitColumn : ''));
            $statement->execute($params);
            $rows = $statement->fetchAll(PDO::FETCH_ASSOC);
            if ($split !== '') {
                $result[$into] = corva_split_series($rows, $spec, $split);
                continue;
            }
            $groups = [];
            foreach ($rows as $row) {
                $key = corva_chart_bucket($row['corva_label'], $bucket);
                if ($key === '') {
                    continue;
                }
                $groups[$key]['n'] = ($groups[$key]['n'] ?? 0) + (int) $row['corva_n'];
                $groups[$key]['sum'] = ($groups[$key]['sum'] ?? 0.0) + (float) $row['corva_sum'];
            }
            ksort($groups);
            if ((int) ($spec['top'] ?? 0) > 0) {
                uasort($groups, static fn ($a, $b) => $b['sum'] <=> $a['sum']);
                $groups = array_slice($groups, 0, (int) $spec['top'], true);
            } elseif (count($groups) > CORVA_CHART_GROUPS) {
                $groups = corva_chart_cut($groups, $bucket !== '');
            }
            $average = ($spec['aggregate'] ?? '') === 'avg';
            $labels = [];
            $texts = [];
            foreach ($groups as $key => $group) {
                $labels[] = (string) $key;
                $texts[] = (string) corva_chart_number($average ? $group['sum'] / $group['n'] : $group['sum']);
            }
            $result[$into] = [$labels, $texts];
        } catch (Throwable $error) {
            $result[$into] = [[], []];
        }
    }
    return $result;
}

/** Chart series per split value: the eight largest totals, one point per bucket where a series has data */
function corva_split_series(array $rows, array $spec, string $split): array
{
    $bucket = (string) ($spec['bucket'] ?? '');
    $average = ($spec['aggregate'] ?? '') === 'avg';
    $cells = [];
    $labels = [];
    foreach ($rows as $row) {
        $label = corva_chart_bucket($row['corva_label'] ?? null, $bucket);
        if ($label === '') {
            continue;
        }
        $name = is_scalar($row['corva_split'] ?? null) ? (string) $row['corva_split'] : '';
        $name = $name === '' ? '—' : $name;
        $labels[$label] = true;
        $cells[$name][$label]['n'] = ($cells[$name][$label]['n'] ?? 0) + (int) $row['corva_n'];
        $cells[$name][$label]['sum'] = ($cells[$name][$label]['sum'] ?? 0.0) + (float) $row['corva_sum'];
    }
    $labels = array_map('strval', array_keys($labels));
    sort($labels);
    // Split charts run along time: the latest buckets, as a plain time chart keeps them.
    $labels = array_slice($labels, -CORVA_CHART_GROUPS);
    $shown = array_flip($labels);
    foreach ($cells as $name => $points) {
        $cells[$name] = array_intersect_key($points, $shown);
        if (!$cells[$name]) {
            unset($cells[$name]);
        }
    }
    ksort($cells);
    $totals = [];
    foreach ($cells as $name => $points) {
        $totals[$name] = array_sum(array_column($points, 'sum'));
    }
    uasort($totals, static fn ($a, $b) => $b <=> $a);
    $series = [];
    foreach (array_slice(array_keys($totals), 0, 8) as $name) {
        $points = [];
        foreach ($labels as $label) {
            if (isset($cells[$name][$label])) {
                $cell = $cells[$name][$label];
                $points[] = ['x' => $label, 'y' => corva_chart_number($average ? $cell['sum'] / $cell['n'] : $cell['sum'])];
            }
        }
        if ($points) {
            $series[] = ['label' => (string) $name, 'points' => $points];
        }
    }
    return [$labels, [], $series];
}

/** Chart data written into the page's Chart nodes */
function corva_fill_charts(array &$node, array $data): void
{
    $id = $node['id'] ?? null;
    if (is_string($id) && isset($data[$id]) && ($node['type'] ?? null) === 'Chart') {
        if (!empty($data[$id][2])) {
            $node['series'] = $data[$id][2];
            $node['labels'] = $data[$id][0];
        } else {
            $node['labels'] = $data[$id][0];
            $node['values'] = $data[$id][1];
        }
    }
    if (is_array($node['children'] ?? null)) {
        foreach ($node['children'] as &$child) {
            if (is_array($child)) {
                corva_fill_charts($child, $data);
            }
        }
        unset($child);
    }
}
)php");
}

QString detailFragment()
{
    return QStringLiteral(R"php(
// Record detail for the drawer: answers the row fetch of the detail script, then stops.
// Only rows the list shows are found, and only the columns the list or the page's form shows.
if (isset($_GET['corva_detail'])) {
    $corvaDetailSpec = null;
    foreach ($corvaReads as $corvaCandidate) {
        if (is_array($corvaCandidate) && ($corvaCandidate['into'] ?? null) === $_GET['corva_detail']) {
            $corvaDetailSpec = $corvaCandidate;
            break;
        }
    }
    $corvaRecord = null;
    $corvaDetailColumns = [];
    $corvaDetailFailed = false;
    if ($corvaDetailSpec !== null) {
        try {
            $corvaPdo = db();
            $corvaMeta = corva_table_meta($corvaPdo, (string) ($corvaDetailSpec['table'] ?? ''));
            $corvaId = is_string($_GET['id'] ?? null) ? $_GET['id'] : '';
            if ($corvaMeta['pk'] !== null && $corvaId !== '' && $corvaMeta['columns']) {
                $corvaNode = is_array($surface['root'] ?? null)
                    ? corva_list_node($surface['root'], (string) $corvaDetailSpec['into']) : null;
                $corvaShown = corva_list_keys($corvaNode ?? [], $corvaMeta['columns']);
                if (isset($corvaBinding) && is_array($corvaBinding) && ($corvaBinding['table'] ?? null) === $corvaDetailSpec['table']) {
                    $corvaShown = array_merge($corvaShown, array_values((array) ($corvaBinding['map'] ?? [])));
                }
                $corvaDetailColumns = array_values(array_filter($corvaMeta['columns'],
                    static fn ($column) => in_array($column, $corvaShown, true)));
                [$corvaScope, $corvaScopeParams] = corva_list_scope($corvaPdo, $corvaDetailSpec, $corvaMeta['columns']);
                $corvaStatement = $corvaPdo->prepare('SELECT * FROM ' . corva_ident($corvaPdo, (string) $corvaDetailSpec['table'])
                    . ' WHERE ' . corva_ident($corvaPdo, $corvaMeta['pk']) . ' = ?'
                    . ($corvaScope ? ' AND ' . implode(' AND ', $corvaScope) : '') . ' LIMIT 1');
                $corvaStatement->execute(array_merge([$corvaId], $corvaScopeParams));
                $corvaRecord = $corvaStatement->fetch(PDO::FETCH_ASSOC) ?: null;
            }
        } catch (Throwable $error) {
            corva_log($error);
            $corvaDetailFailed = true;
        }
    }
    header('Content-Type: text/html; charset=utf-8');
    if ($corvaRecord !== null) {
        echo '<style>.corva-detail-row{display:flex;justify-content:space-between;gap:var(--corva-space-4);',
            'padding-block:var(--corva-space-2);border-bottom:1px solid var(--corva-divider);margin:0}',
            '.corva-detail-row dt{color:var(--corva-text-secondary)}.corva-detail-row dd{margin:0;text-align:end}</style><dl>';
        foreach ($corvaDetailColumns as $corvaColumn) {
            $corvaValue = $corvaRecord[$corvaColumn] ?? '';
            echo '<div class="corva-detail-row"><dt>', e(ucfirst(str_replace('_', ' ', $corvaColumn))), '</dt><dd>',
                e(is_scalar($corvaValue) ? (string) $corvaValue : ''), '</dd></div>';
        }
        echo '</dl>';
    } elseif ($corvaDetailFailed) {
        echo '<p>Could not load the record.</p>';
    } else {
        http_response_code(404);
        echo '<p>Record not found.</p>';
    }
    exit;
}
)php");
}
namespace {

// Redirect targets and form actions are the page's path, as a PHP literal.
QString withPagePath(QString text, const QString& pagePath)
{
    return text.replace(QLatin1String("CORVA_PAGE_PATH"), PhpLiteral::singleQuoted(pagePath));
}

}  // namespace

QString tokenHelpers()
{
    return QStringLiteral(R"php(
/** Per-session token that every state-changing post of the page must carry */
function corva_csrf_token(): string
{
    if (session_status() !== PHP_SESSION_ACTIVE) {
        session_set_cookie_params(['httponly' => true, 'samesite' => 'Lax']);
        session_start();
    }
    if (!is_string($_SESSION['corva_token'] ?? null)) {
        $_SESSION['corva_token'] = bin2hex(random_bytes(32));
    }
    return $_SESSION['corva_token'];
}

/** True when the post carries this session's token */
function corva_csrf_valid(): bool
{
    return is_string($_POST['corva_token'] ?? null) && hash_equals(corva_csrf_token(), $_POST['corva_token']);
}

/** A failed change of this request, shown to the visitor instead of being swallowed */
function corva_form_error(?string $message = null): string
{
    static $error = '';
    if ($message !== null) {
        $error = $message;
    }
    return $error === '' ? '' : '<p class="corva-form-error" role="alert">' . e($error) . '</p>';
}

/** True when every required input of the binding is posted as text that is not blank */
function corva_required_posted(array $binding): bool
{
    foreach ((array) ($binding['required'] ?? []) as $input) {
        if (!is_string($_POST[$input] ?? null) || trim($_POST[$input]) === '') {
            return false;
        }
    }
    return true;
}

/** Back to the page after a change, so a reload does not post again */
function corva_redirect(string $path): void
{
    header('Location: ' . $path);
    exit;
}
)php");
}

QString insertHelper(const QString& pagePath)
{
    return withPagePath(QStringLiteral(R"php(
/** One INSERT, placeholders only, columns re-checked live */
function corva_bound_insert(array $binding): void
{
    // Update and delete posts carry corva_action; a failed one must not insert.
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || isset($_POST['corva_action']) || !corva_csrf_valid()) {
        return;
    }
    if (!corva_required_posted($binding)) {
        return;
    }
    try {
        $pdo = db();
        $meta = corva_table_meta($pdo, (string) ($binding['table'] ?? ''));
        if (!$meta['columns']) {
            throw new RuntimeException('The table does not exist.');
        }
        $columns = [];
        $values = [];
        foreach ((array) ($binding['map'] ?? []) as $input => $column) {
            if (!in_array($column, $meta['columns'], true) || !is_string($_POST[$input] ?? null) || trim($_POST[$input]) === '') {
                continue;
            }
            $columns[] = corva_ident($pdo, (string) $column);
            $values[] = trim($_POST[$input]);
        }
        if (!$columns) {
            return;
        }
        $pdo->prepare('INSERT INTO ' . corva_ident($pdo, (string) $binding['table']) . ' (' . implode(', ', $columns)
            . ') VALUES (' . implode(', ', array_fill(0, count($columns), '?')) . ')')->execute($values);
    } catch (Throwable $error) {
        corva_log($error);
        corva_form_error('The entry could not be saved.');
        return;
    }
    corva_redirect(CORVA_PAGE_PATH);
}
)php"), pagePath);
}

QString mutationHelpers(const QString& pagePath)
{
    return withPagePath(QStringLiteral(R"php(
/** The all-digit row id of a POST carrying corva_action=<action> and this session's token, or null */
function corva_posted_row(string $action): ?int
{
    $rowId = $_POST['corva_rowid'] ?? null;
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST' || ($_POST['corva_action'] ?? null) !== $action
        || !is_string($rowId) || !ctype_digit($rowId) || !corva_csrf_valid()) {
        return null;
    }
    return (int) $rowId;
}

/** Row delete: the list the row came from names the table; placeholders only */
function corva_handle_delete(?PDO $pdo, array $specs): void
{
    $rowId = corva_posted_row('delete');
    if ($rowId === null) {
        return;
    }
    $into = is_string($_POST['corva_into'] ?? null) ? $_POST['corva_into'] : '';
    foreach ($specs as $spec) {
        if (!is_array($spec) || ($spec['into'] ?? null) !== $into || ($spec['delete'] ?? null) !== '1') {
            continue;
        }
        try {
            if ($pdo === null) {
                throw new RuntimeException('No database connection.');
            }
            $meta = corva_table_meta($pdo, (string) ($spec['table'] ?? ''));
            if ($meta['pk'] === null || !$meta['columns']) {
                return;
            }
            // A row the list does not show is not there for the visitor: nothing is deleted.
            [$scope, $params] = corva_lists_scope($pdo, (string) $spec['table'], [$into]);
            $pdo->prepare('DELETE FROM ' . corva_ident($pdo, (string) $spec['table']) . ' WHERE '
                . corva_ident($pdo, $meta['pk']) . ' = ?' . $scope)->execute(array_merge([$rowId], $params));
        } catch (Throwable $error) {
            corva_log($error);
            corva_form_error('The row could not be deleted.');
            return;
        }
        corva_redirect(CORVA_PAGE_PATH);
    }
}

/** Ids of the lists whose rows offer Edit: their mutation allows update on the binding's table */
function corva_editing_lists(array $binding): array
{
    $intos = [];
    foreach ((array) ($GLOBALS['corvaMutations'] ?? []) as $spec) {
        if (is_array($spec) && ($spec['update'] ?? null) === '1' && ($spec['table'] ?? null) === ($binding['table'] ?? null)) {
            $intos[] = $spec['into'] ?? null;
        }
    }
    return $intos;
}

/** Prefilled edit form posts corva_action=update; always the binding's table and map */
function corva_handle_update(?PDO $pdo, array $binding): void
{
    $rowId = corva_posted_row('update');
    if ($rowId === null || !corva_required_posted($binding)) {
        return;
    }
    try {
        if ($pdo === null) {
            throw new RuntimeException('No database connection.');
        }
        $meta = corva_table_meta($pdo, (string) ($binding['table'] ?? ''));
        if ($meta['pk'] === null || !$meta['columns']) {
            return;
        }
        $assignments = [];
        $values = [];
        foreach ((array) ($binding['map'] ?? []) as $input => $column) {
            if (!in_array($column, $meta['columns'], true) || !is_string($_POST[$input] ?? null)) {
                continue;
            }
            $assignments[] = corva_ident($pdo, (string) $column) . ' = ?';
            $values[] = trim($_POST[$input]);
        }
        if (!$assignments) {
            return;
        }
        $values[] = $rowId;
        [$scope, $params] = corva_lists_scope($pdo, (string) $binding['table'], corva_editing_lists($binding));
        $pdo->prepare('UPDATE ' . corva_ident($pdo, (string) $binding['table']) . ' SET ' . implode(', ', $assignments)
            . ' WHERE ' . corva_ident($pdo, $meta['pk']) . ' = ?' . $scope)->execute(array_merge($values, $params));
    } catch (Throwable $error) {
        corva_log($error);
        corva_form_error('The changes could not be saved.');
        return;
    }
    corva_redirect(CORVA_PAGE_PATH);
}

/** The row the edit card shows (?corva_edit=<key>), or null */
function corva_edit_row(?PDO $pdo, array $binding): ?array
{
    $id = $_GET['corva_edit'] ?? null;
    if (!is_string($id) || !ctype_digit($id) || $pdo === null) {
        return null;
    }
    try {
        $meta = corva_table_meta($pdo, (string) ($binding['table'] ?? ''));
        if ($meta['pk'] === null || !$meta['columns']) {
            return null;
        }
        $table = corva_ident($pdo, (string) $binding['table']);
        $key = corva_ident($pdo, $meta['pk']);
        [$scope, $params] = corva_lists_scope($pdo, (string) $binding['table'], corva_editing_lists($binding));
        $statement = $pdo->prepare('SELECT ' . $key . ' AS corva_rowid, ' . $table . '.* FROM ' . $table . ' WHERE ' . $key . ' = ?' . $scope);
        $statement->execute(array_merge([(int) $id], $params));
        $row = $statement->fetch(PDO::FETCH_ASSOC);
        return is_array($row) ? $row : null;
    } catch (Throwable $error) {
        corva_log($error);
        return null;
    }
}

/** Delete and Edit buttons on the rows of lists that allow them (Edit only where the binding's table is listed) */
function corva_row_actions_js(bool $canDelete, bool $canUpdate, array $mutations = [], ?array $binding = null): string
{
    $actions = [];
    foreach ($mutations as $spec) {
        if (!is_array($spec) || !is_string($spec['into'] ?? null)) {
            continue;
        }
        $delete = $canDelete && ($spec['delete'] ?? null) === '1';
        $update = $canUpdate && ($spec['update'] ?? null) === '1' && $binding !== null
            && ($spec['table'] ?? null) === ($binding['table'] ?? null);
        if ($delete || $update) {
            $actions[$spec['into']] = ['delete' => $delete, 'update' => $update];
        }
    }
    $json = JSON_HEX_TAG | JSON_HEX_AMP | JSON_HEX_APOS | JSON_HEX_QUOT;
    return '<script>var CAN_DELETE = ' . var_export($canDelete, true) . ';var CAN_UPDATE = ' . var_export($canUpdate, true)
        . ';var ACTIONS = ' . json_encode((object) $actions, $json) . ';var TOKEN = ' . json_encode(corva_csrf_token(), $json) . ';'
        . <<<'CORVA_ACTIONS_JS'
(function () {
    var form = null;
    function postForm() {
        if (form && document.body.contains(form)) { return form; }
        form = document.createElement('form');
        form.method = 'post';
        form.style.display = 'none';
        ['corva_action', 'corva_rowid', 'corva_into', 'corva_token'].forEach(function (name) {
            var input = document.createElement('input');
            input.type = 'hidden';
            input.name = name;
            form.appendChild(input);
        });
        form.elements.corva_token.value = TOKEN;
        document.body.appendChild(form);
        return form;
    }
    // The one place that turns this page's decision (ACTIONS) into buttons:
    // the library calls it again for rows of a surface swapped in place.
    function addRowActions(scope) {
        var rows = [];
        if (scope.matches && scope.matches('tr[data-row-id]')) { rows.push(scope); }
        Array.prototype.push.apply(rows, scope.querySelectorAll('tr[data-row-id]'));
        rows.forEach(function (row) {
            var id = row.getAttribute('data-row-id');
            if (!/^[0-9]+$/.test(id) || row.querySelector('[data-corva-row-actions]')) { return; }
            var owner = row.closest('[data-corva-id]');
            var into = owner ? owner.getAttribute('data-corva-id') : '';
            var allowed = Object.prototype.hasOwnProperty.call(ACTIONS, into) ? ACTIONS[into] : null;
            var canDelete = CAN_DELETE && allowed && allowed.delete;
            var canUpdate = CAN_UPDATE && allowed && allowed.update;
            if (!canDelete && !canUpdate) { return; }
            var table = row.closest('table');
            var head = table ? table.querySelector('thead tr') : null;
            if (head && !head.dataset.corvaActions) {
                head.appendChild(document.createElement('th'));
                head.dataset.corvaActions = '1';
            }
            var cell = document.createElement('td');
            cell.setAttribute('data-corva-row-actions', '');
            // A click here is an action, never the row's own click that opens its record.
            cell.addEventListener('click', function (event) { event.stopPropagation(); });
            if (canDelete) {
                var button = document.createElement('button');
                button.type = 'button';
                button.className = 'corva-button corva-button--danger';
                button.textContent = '\u2715';
                button.setAttribute('aria-label', 'Delete row');
                button.addEventListener('click', function () {
                    if (!window.confirm('Delete this row?')) { return; }
                    var post = postForm();
                    post.elements.corva_action.value = 'delete';
                    post.elements.corva_rowid.value = id;
                    post.elements.corva_into.value = into;
                    post.submit();
                });
                cell.appendChild(button);
            }
            if (canUpdate) {
                var link = document.createElement('a');
                link.className = 'corva-button corva-button--quiet';
                link.textContent = 'Edit';
                link.href = location.pathname + '?corva_edit=' + id;
                cell.appendChild(link);
            }
            row.appendChild(cell);
        });
    }
    window.corvaRowActions = addRowActions;
    // The script stands before the tables it edits.
    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', function () { addRowActions(document); });
    } else {
        addRowActions(document);
    }
})();
CORVA_ACTIONS_JS
        . '</script>';
}
)php"), pagePath);
}

QString editCardBlock(const QString& pagePath)
{
    return withPagePath(QStringLiteral(R"php(
if (!empty($corvaEditRow)) {
    echo '<div class="corva-card corva-stack" id="corva-edit-card" style="margin-top: var(--corva-space-4);">',
        '<h3 class="corva-card__title">Edit entry</h3><form method="post" action="', e(CORVA_PAGE_PATH), '">',
        '<input type="hidden" name="corva_action" value="update">',
        '<input type="hidden" name="corva_rowid" value="', (int) $corvaEditRow['corva_rowid'], '">',
        '<input type="hidden" name="corva_token" value="', e(corva_csrf_token()), '">';
    foreach ((array) ($corvaBinding['map'] ?? []) as $corvaInput => $corvaColumn) {
        $corvaValue = $corvaEditRow[$corvaColumn] ?? '';
        echo '<div style="margin-bottom: var(--corva-space-3);"><label style="display: block; margin-bottom: var(--corva-space-1);">',
            e(ucfirst((string) $corvaInput)), '</label><input class="corva-input" style="width: 100%;" name="', e((string) $corvaInput),
            '" value="', e(is_scalar($corvaValue) ? (string) $corvaValue : ''), '"></div>';
    }
    echo '<div class="corva-cluster"><button type="submit" class="corva-button corva-button--primary">Save changes</button>',
        '<a class="corva-button" href="', e(CORVA_PAGE_PATH), '">Cancel</a></div></form></div>';
}
)php"), pagePath);
}

namespace {

// A JavaScript string literal that is also safe inside an HTML script element.
QString scriptString(const QString& text)
{
    QString json = QString::fromStdString(nlohmann::json(text.toStdString()).dump());
    json.replace(QLatin1Char('<'), QLatin1String("\\u003c"))
        .replace(QLatin1Char('>'), QLatin1String("\\u003e"))
        .replace(QLatin1Char('&'), QLatin1String("\\u0026"))
        .replace(QLatin1Char('\''), QLatin1String("\\u0027"));
    return json;
}

}  // namespace

QString detailScriptOperand(const QStringList& listIds, const QString& drawerId)
{
    QStringList ids;
    for (const QString& id : listIds)
        ids << scriptString(id);
    // The drawer id is quoted as a string inside the attribute selector, so
    // no id can change what the selector means.
    const QString script = QStringLiteral(
        "<script>(function () {\n"
        "var G = [%1];\n"
        "function drawer() { return document.querySelector('[data-corva-id=' + JSON.stringify(%2) + ']'); }\n"
        "if (!drawer()) { return; }\n"
        "document.addEventListener('click', function (event) {\n"
        "    var row = event.target && event.target.closest ? event.target.closest('[data-grid-row]') : null;\n"
        "    var grid = row ? row.closest('[data-corva-data-grid]') : null;\n"
        "    if (!grid || G.indexOf(grid.getAttribute('data-corva-id')) < 0) { return; }\n"
        "    if (event.target.closest('[data-corva-row-actions]')) { return; }\n"
        // A live swap replaces the drawer with the surface: look it up per click.
        "    var D = drawer();\n"
        "    if (!D) { return; }\n"
        "    event.preventDefault();\n"
        "    if (typeof D.showModal === 'function' && !D.open) { D.showModal(); }\n"
        "    var body = D.querySelector('.corva-dialog__body');\n"
        "    fetch(location.pathname + '?corva_detail=' + encodeURIComponent(grid.getAttribute('data-corva-id'))\n"
        "        + '&id=' + encodeURIComponent(row.getAttribute('data-grid-row')))\n"
        "        .then(function (response) { if (!response.ok) { throw new Error('HTTP ' + response.status); } return response.text(); })\n"
        "        .then(function (html) { if (body) { body.innerHTML = html; } })\n"
        "        .catch(function () { if (body) { body.textContent = 'Could not load the record.'; } });\n"
        "});\n"
        "})();</script>")
                               .arg(ids.join(QLatin1Char(',')), scriptString(drawerId));
    return PhpLiteral::singleQuoted(script);
}

}  // namespace SurfacePageHelpers
