<?php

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

/** Group keys by sum, largest first, ties in their order (arsort is stable): a sort by callback was most of the time of a chart over 100,000 groups */
function corva_keys_by_sum(array $groups): array
{
    $sums = array_map(static fn ($group) => $group['sum'], $groups);
    arsort($sums);
    return array_keys($sums);
}

/** Too many groups cut down: a time axis keeps its latest buckets, categories their largest groups and "Other" for the rest */
function corva_chart_cut(array $groups, bool $timeAxis): array
{
    if ($timeAxis) {
        return array_slice($groups, -CORVA_CHART_GROUPS, null, true);
    }
    $kept = array_intersect_key($groups, array_flip(array_slice(corva_keys_by_sum($groups), 0, CORVA_CHART_GROUPS)));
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
                $largest = [];
                foreach (array_slice(corva_keys_by_sum($groups), 0, (int) $spec['top']) as $key) {
                    $largest[$key] = $groups[$key];
                }
                $groups = $largest;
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
