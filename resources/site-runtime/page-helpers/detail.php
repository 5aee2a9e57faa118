<?php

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
