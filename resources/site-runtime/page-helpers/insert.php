<?php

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
