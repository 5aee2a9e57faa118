<?php
// Every component in one page, as a site shows it: header, surface, footer.
// ?theme=light|dark, ?material=..., ?part=1|2 (half of the components).
require __DIR__ . '/assets/corvanelle-surface.php';
$surface = json_decode(file_get_contents(__DIR__ . '/gallery.json'), true);
$part = (int) ($_GET['part'] ?? 0);
if ($part > 0) {
    $kids = $surface['root']['children'];
    $half = intdiv(count($kids), 2);
    $surface['root']['children'] = $part === 1 ? array_slice($kids, 0, $half) : array_slice($kids, $half);
}
$theme = in_array($_GET['theme'] ?? '', ['light', 'dark'], true) ? ' data-theme="' . $_GET['theme'] . '"' : '';
$material = in_array($_GET['material'] ?? '', ['liquid', 'minimal', 'relief'], true) ? ' data-material="' . $_GET['material'] . '"' : '';
?><!doctype html>
<html lang="en"<?= $theme . $material ?>><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>Gallery</title>
<link rel="stylesheet" href="/assets/corvanelle.css"><link rel="stylesheet" href="/assets/corvanelle-blocks.css"></head>
<body><?= CorvanelleSurface::render(['surface' => 'site-header', 'root' => ['type' => 'AppHeader', 'id' => 'site-header', 'brand' => 'Northwind',
    'items' => [['label' => 'Home', 'href' => '/'], ['label' => 'Orders', 'href' => '/orders'], ['label' => 'Docs', 'href' => 'https://example.org', 'target' => '_blank']]]]) ?>
<main class="corva-container" style="padding-block: var(--corva-space-6);"><h1 class="corva-card__title" style="margin-block-end: var(--corva-space-4);">Gallery</h1>
<?= CorvanelleSurface::container($surface) ?></main>
<?= CorvanelleSurface::render(['surface' => 'site-footer', 'root' => ['type' => 'Footer', 'id' => 'site-footer', 'text' => '© 2026 Northwind',
    'links' => [['label' => 'Imprint', 'href' => '/imprint']]]]) ?>
<script src="/assets/corvanelle.js" defer></script></body></html>
