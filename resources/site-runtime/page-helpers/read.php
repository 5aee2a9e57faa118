<?php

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
