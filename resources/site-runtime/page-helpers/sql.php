<?php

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
