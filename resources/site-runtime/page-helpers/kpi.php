<?php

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
