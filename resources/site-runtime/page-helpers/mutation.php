<?php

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
