<?php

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
