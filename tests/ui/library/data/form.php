<?php
// A bound form page as the page writer emits it: the surface inside a POST
// form, the script that makes the primary button submit, and row actions.
require __DIR__ . '/assets/corvanelle-surface.php';
$surface = ['surface' => 'orders', 'root' => ['type' => 'Stack', 'id' => 'orders-page', 'children' => [
    ['type' => 'Tabs', 'id' => 'tabs', 'items' => [['label' => 'One', 'value' => 'one', 'content' => 'First'], ['label' => 'Two', 'value' => 'two', 'content' => 'Second']]],
    ['type' => 'DataGrid', 'id' => 'orders-grid', 'label' => 'All Orders', 'columns' => [['key' => 'title', 'label' => 'Title'], ['key' => 'total', 'label' => 'Total']],
        'rows' => [['id' => '1', 'cells' => ['title' => 'Lamp', 'total' => '1200']], ['id' => '2', 'cells' => ['title' => 'Desk', 'total' => '80']], ['id' => '3', 'cells' => ['title' => 'Chair', 'total' => '9']]]],
    ['type' => 'Drawer', 'id' => 'orders-detail', 'title' => 'Orders'],
    ['type' => 'Dialog', 'id' => 'confirm', 'title' => 'Confirm', 'triggerLabel' => 'Open dialog'],
    ['type' => 'Cluster', 'id' => 'orders-form', 'children' => [
        ['type' => 'Field', 'id' => 'orders-f-title', 'label' => 'Title', 'name' => 'title', 'control' => 'input'],
        ['type' => 'Button', 'id' => 'orders-add', 'label' => 'Add Orders', 'variant' => 'primary']]]]]];
?><!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Orders</title><link rel="stylesheet" href="/assets/corvanelle.css"></head><body>
<script>var CAN_DELETE = true;var CAN_UPDATE = true;
window.corvaRowActions = function (scope) {
  scope.querySelectorAll('tr[data-row-id]').forEach(function (row) {
    if (row.querySelector('[data-corva-row-actions]')) return;
    var head = row.closest('table').querySelector('thead tr');
    if (!head.dataset.corvaActions) { head.appendChild(document.createElement('th')); head.dataset.corvaActions = '1'; }
    var cell = document.createElement('td'); cell.setAttribute('data-corva-row-actions', '');
    var del = document.createElement('button'); del.type = 'button'; del.className = 'corva-button corva-button--danger'; del.textContent = '\u2715';
    var edit = document.createElement('a'); edit.className = 'corva-button corva-button--quiet'; edit.textContent = 'Edit'; edit.href = '?corva_edit=' + row.getAttribute('data-row-id');
    cell.appendChild(del); cell.appendChild(edit); row.appendChild(cell);
  });
};
document.addEventListener('DOMContentLoaded', function () { window.corvaRowActions(document); });</script>
<main class="corva-container"><form method="post" action="/form.php" data-corva-bound><?= CorvanelleSurface::container($surface) ?><script>(function(){var f=document.querySelector('[data-corva-bound]');var b=f.querySelector('.corva-button--primary')||f.querySelector('.corva-button');if(b)b.type='submit';})();</script></form></main>
<script src="/assets/corvanelle.js" defer></script></body></html>
