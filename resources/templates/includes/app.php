<?php
declare(strict_types=1);
// Support library of every page: database, escaping, schema, site chrome,
// design and the common HTML shell. Managed by Varnelith; it is rewritten
// whenever the project is opened.

function db(): PDO
{
    static $pdo = null;
    if ($pdo instanceof PDO) {
        return $pdo;
    }
    $root = __DIR__ . '/..';
    // A live MySQL source wins over the local SQLite file; the data/ file is
    // where earlier versions kept the connection.
    foreach ([$root . '/config.php', $root . '/data/mysql-connection.php'] as $file) {
        if (!is_file($file)) {
            continue;
        }
        $config = require $file;
        $config = is_array($config) ? $config : [];
        $text = static fn ($v): string => is_scalar($v) ? (string) $v : '';
        $dsn = 'mysql:host=' . $text($config['host'] ?? '') . ';port=' . (int) ($config['port'] ?? 0)
            . ';dbname=' . $text($config['database'] ?? '') . ';charset=utf8mb4';
        $pdo = new PDO($dsn, $text($config['user'] ?? ''), $text($config['password'] ?? ''), [
            PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
            PDO::ATTR_EMULATE_PREPARES => false,
        ]);
        return $pdo;
    }
    if (!is_dir($root . '/data')) {
        @mkdir($root . '/data', 0777, true);
    }
    $pdo = new PDO('sqlite:' . $root . '/data/project.sqlite', null, null, [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
    ]);
    return $pdo;
}

function e(?string $value): string
{
    return htmlspecialchars($value ?? '', ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

// Failures of the schema steps, shown by page() instead of breaking every request.
$GLOBALS['corvaSchemaErrors'] = [];

function ensure_schema(): void
{
    static $done = false;
    if ($done) {
        return;
    }
    $done = true;
    $root = __DIR__ . '/..';
    // A live MySQL database is never altered.
    if (is_file($root . '/data/mysql-connection.php') || is_file($root . '/config.php')) {
        return;
    }
    $file = $root . '/assets/database.json';
    if (!is_file($file)) {
        return;
    }
    $schema = json_decode((string) file_get_contents($file), true);
    if (!is_array($schema) || !is_array($schema['tables'] ?? null)) {
        return;
    }
    $types = ['text' => 'TEXT', 'number' => 'REAL', 'boolean' => 'INTEGER', 'date' => 'TEXT', 'datetime' => 'TEXT'];
    $valid = static fn ($name): bool => is_string($name) && preg_match('/^[a-z][a-z0-9_]{0,63}$/', $name) === 1;
    $fail = static function (Throwable $error): void {
        $GLOBALS['corvaSchemaErrors'][] = $error->getMessage();
    };
    try {
        $pdo = db();
    } catch (Throwable $error) {
        $fail($error);
        return;
    }
    foreach ($schema['tables'] as $table) {
        if (!is_array($table) || !$valid($table['name'] ?? null)) {
            continue;
        }
        $name = $table['name'];
        try {
            $existing = $pdo->query('SELECT name FROM pragma_table_info(' . $pdo->quote($name) . ')')
                ->fetchAll(PDO::FETCH_COLUMN);
        } catch (Throwable $ignored) {
            $existing = [];
        }
        $collected = [];
        foreach (is_array($table['fields'] ?? null) ? $table['fields'] : [] as $field) {
            if (!is_array($field) || !$valid($field['name'] ?? null)) {
                continue;
            }
            $type = $field['type'] ?? 'text';
            $sqlType = (is_string($type) && isset($types[$type])) ? $types[$type] : 'TEXT';
            // A hand-edited flag of another JSON type counts as absent.
            $required = ($field['required'] ?? null) === true || (is_int($field['required'] ?? null) && $field['required'] !== 0);
            $column = '"' . $field['name'] . '" ' . $sqlType . ($required ? ' NOT NULL' : '');
            if (!$existing) {
                $collected[] = $column;
            } elseif (!in_array($field['name'], $existing, true)) {
                // SQLite adds a NOT NULL column to a table with rows only with a default.
                if ($required) {
                    $column .= $sqlType === 'TEXT' ? " DEFAULT ''" : ' DEFAULT 0';
                }
                try {
                    $pdo->exec('ALTER TABLE "' . $name . '" ADD COLUMN ' . $column);
                } catch (Throwable $error) {
                    $fail($error);
                }
            }
        }
        if (!$existing) {
            $collected[] = 'id INTEGER PRIMARY KEY AUTOINCREMENT';
            $collected[] = "created_at TEXT NOT NULL DEFAULT (datetime('now'))";
            try {
                $pdo->exec('CREATE TABLE IF NOT EXISTS "' . $name . '" (' . implode(', ', $collected) . ')');
            } catch (Throwable $error) {
                $fail($error);
            }
        }
    }
}

if (!function_exists('chrome_nav_item')) {
    function chrome_nav_item(array $link): ?array
    {
        $text = static fn ($v): string => is_scalar($v) ? (string) $v : '';
        $label = trim($text($link['label'] ?? ''));
        if ($label === '') {
            return null;
        }
        $kind = array_key_exists('kind', $link) ? $text($link['kind']) : 'page';
        if ($kind === 'external') {
            $href = trim($text($link['href'] ?? ''));
        } else {
            $page = trim($text($link['page'] ?? ''));
            $href = ($page === '' || $page === 'index') ? '/' : '/' . $page;
        }
        if ($href === '') {
            return null;
        }
        $item = ['label' => $label, 'href' => $href];
        if ($kind === 'external' && !empty($link['openInNew'])) {
            $item['target'] = '_blank';
        }
        return $item;
    }
}

function site_chrome(string $which): string
{
    $file = __DIR__ . '/../assets/site-chrome.json';
    $settings = is_file($file) ? json_decode((string) file_get_contents($file), true) : null;
    if (is_array($settings) && array_key_exists('settings', $settings)) {
        $settings = $settings['settings'];
    }
    if (!is_array($settings)) {
        return '';
    }
    try {
        require_once __DIR__ . '/../assets/corvanelle-surface.php';
        // Values of another JSON type than the settings write count as absent.
        $text = static fn ($v): string => is_string($v) ? $v : '';
        $enabled = static fn ($v): bool => $v === true || (is_int($v) && $v !== 0);
        $links = static function ($entries): array {
            $items = [];
            foreach (is_array($entries) ? $entries : [] as $entry) {
                if (is_array($entry) && ($item = chrome_nav_item($entry)) !== null) {
                    $items[] = $item;
                }
            }
            return $items;
        };
        if ($which === 'header') {
            if (!$enabled($settings['headerEnabled'] ?? null)) {
                return '';
            }
            $brand = $text($settings['brand'] ?? '');
            $node = ['type' => 'AppHeader', 'id' => 'site-header', 'brand' => $brand,
                'items' => $links($settings['navLinks'] ?? [])];
            $logo = trim($text($settings['logoUrl'] ?? ''));
            if ($logo !== '' && !preg_match('#^(https?://|/|\./|\.\./)#', $logo)) {
                $logo = './' . $logo;
            }
            if ($logo !== '') {
                $size = $settings['logoSize'] ?? null;
                $size = (is_int($size) || is_float($size)) && $size >= 0 && $size <= 10000 ? (int) $size : 28;
                $node['logo'] = ['src' => $logo, 'alt' => $brand, 'size' => $size];
            }
            return (string) CorvanelleSurface::render(['surface' => 'site-header', 'root' => $node]);
        }
        if (!$enabled($settings['footerEnabled'] ?? null)) {
            return '';
        }
        $node = ['type' => 'Footer', 'id' => 'site-footer', 'text' => $text($settings['footerText'] ?? ''),
            'links' => $links($settings['footerLinks'] ?? [])];
        return (string) CorvanelleSurface::render(['surface' => 'site-footer', 'root' => $node]);
    } catch (Throwable $ignored) {
        return '';
    }
}

function design_system(): array
{
    $file = __DIR__ . '/../assets/design-system.json';
    $stored = is_file($file) ? json_decode((string) file_get_contents($file), true) : null;
    $d = is_array($stored) ? $stored : [];
    // A hand-edited value of another JSON type counts as absent; the other
    // keys are checked where they are read.
    foreach (['appearance' => 'auto', 'accent' => '', 'corners' => 'medium', 'density' => 'standard',
        'font' => 'system'] as $key => $default) {
        $d[$key] = is_string($d[$key] ?? null) ? $d[$key] : $default;
    }
    $theme = in_array($d['appearance'], ['light', 'dark'], true) ? $d['appearance'] : null;
    $material = in_array($d['material'] ?? null, ['liquid', 'minimal', 'relief'], true) ? $d['material'] : null;
    $colour = static fn ($v): ?string => (is_string($v) && preg_match('/^#[0-9A-Fa-f]{6}$/', $v)) ? $v : null;
    $number = static fn (float $v): string => rtrim(rtrim(sprintf('%.3f', $v), '0'), '.');
    // Plain colours for engines without color-mix(): the same sRGB mix, precomputed.
    $mix = static function (string $hex, float $share, bool $white): string {
        $out = '#';
        foreach ([1, 3, 5] as $at) {
            $channel = hexdec(substr($hex, $at, 2)) * $share + ($white ? 255 : 0) * (1 - $share);
            $out .= sprintf('%02x', (int) round($channel));
        }
        return $out;
    };

    // $entries is the text inside :root for current engines; the fallback lists
    // the same design as plain declarations and top-level rules, light and dark.
    $entries = [];
    $fallbackRoot = [];
    $fallbackDark = [];
    $fallbackRules = [];
    $fallbackDarkRules = [];
    $declare = static function (string $text) use (&$entries, &$fallbackRoot): void {
        $entries[] = $text;
        $fallbackRoot[] = $text;
    };
    $rule = static function (string $text) use (&$entries, &$fallbackRules): void {
        $entries[] = $text;
        $fallbackRules[] = $text;
    };

    if (($accent = $colour($d['accent'])) !== null) {
        $entries[] = "--corva-accent: light-dark($accent, color-mix(in srgb, $accent 74%, white));";
        $entries[] = "--corva-accent-hover: light-dark(color-mix(in srgb, $accent 86%, black), color-mix(in srgb, $accent 84%, white));";
        $entries[] = "--corva-accent-strong: light-dark(color-mix(in srgb, $accent 74%, black), color-mix(in srgb, $accent 62%, white));";
        $entries[] = '--corva-on-accent: light-dark(#ffffff, #101014);';
        $fallbackRoot[] = "--corva-accent: $accent;";
        $fallbackRoot[] = '--corva-accent-hover: ' . $mix($accent, 0.86, false) . ';';
        $fallbackRoot[] = '--corva-accent-strong: ' . $mix($accent, 0.74, false) . ';';
        $fallbackRoot[] = '--corva-on-accent: #ffffff;';
        $fallbackDark[] = '--corva-accent: ' . $mix($accent, 0.74, true) . ';';
        $fallbackDark[] = '--corva-accent-hover: ' . $mix($accent, 0.84, true) . ';';
        $fallbackDark[] = '--corva-accent-strong: ' . $mix($accent, 0.62, true) . ';';
        $fallbackDark[] = '--corva-on-accent: #101014;';
        // The first chart series takes the accent: a series colour close to it
        // (in either appearance) gives way to the library's own first colour.
        $distance = static function (string $a, string $b): float {
            [$r1, $g1, $b1] = [hexdec(substr($a, 1, 2)), hexdec(substr($a, 3, 2)), hexdec(substr($a, 5, 2))];
            [$r2, $g2, $b2] = [hexdec(substr($b, 1, 2)), hexdec(substr($b, 3, 2)), hexdec(substr($b, 5, 2))];
            $red = ($r1 + $r2) / 2;
            return sqrt((2 + $red / 256) * ($r1 - $r2) ** 2 + 4 * ($g1 - $g2) ** 2 + (2 + (255 - $red) / 256) * ($b1 - $b2) ** 2);
        };
        $series = [2 => ['#0ea5a4', '#2dd4bf'], 3 => ['#f59e0b', '#fbbf24'], 4 => ['#e11d48', '#fb7185'],
            5 => ['#7c3aed', '#a78bfa'], 6 => ['#16a34a', '#4ade80'], 7 => ['#0284c7', '#38bdf8'], 8 => ['#a16207', '#d6a35c']];
        $darkAccent = $mix($accent, 0.74, true);
        foreach ($series as $slot => [$light, $night]) {
            if ($distance(strtolower($accent), $light) < 60 || $distance($darkAccent, $night) < 60) {
                $entries[] = "--corva-chart-$slot: light-dark(#4f46e5, #8b8cff);";
                $fallbackRoot[] = "--corva-chart-$slot: #4f46e5;";
                $fallbackDark[] = "--corva-chart-$slot: #8b8cff;";
            }
        }
    }
    $corners = ['small' => 0.65, 'large' => 1.4][$d['corners']] ?? 1.0;
    if ($corners !== 1.0) {
        foreach (['xs' => 0.375, 'sm' => 0.625, 'md' => 0.875, 'lg' => 1.25, 'xl' => 1.75] as $step => $base) {
            $declare("--corva-radius-$step: " . $number($base * $corners) . 'rem;');
        }
    }
    $density = ['compact' => 0.85, 'comfortable' => 1.2][$d['density']] ?? 1.0;
    if ($density !== 1.0) {
        foreach ([0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 7] as $i => $base) {
            $declare("--corva-space-$i: " . $number($base * $density) . 'rem;');
        }
    }
    if ($d['font'] === 'rounded') {
        $declare('--corva-font-sans: ui-rounded, -apple-system, BlinkMacSystemFont, "SF Pro Rounded", "Segoe UI", sans-serif;');
    } elseif ($d['font'] === 'serif') {
        $declare('--corva-font-sans: ui-serif, "New York", Georgia, "Times New Roman", serif;');
    }
    foreach (['primaryButton' => '.corva-button--primary',
        'secondaryButton' => '.corva-button:not(.corva-button--primary)'] as $key => $selector) {
        $button = is_array($d[$key] ?? null) ? $d[$key] : [];
        $background = $colour($button['background'] ?? null);
        $hooks = '';
        if ($background !== null) {
            $hooks .= "--_button-bg: $background;--_button-border: transparent;";
        }
        if (($textColour = $colour($button['text'] ?? null)) !== null) {
            $hooks .= "--_button-color: $textColour;";
        }
        if (($button['border'] ?? null) === 'none') {
            $hooks .= '--_button-border: transparent;';
        } elseif (($border = $colour($button['border'] ?? null)) !== null) {
            $hooks .= "--_button-border: $border;";
        }
        if ($hooks !== '') {
            $rule($selector . '{' . $hooks . '}');
        }
        if ($background !== null) {
            $entries[] = $selector . ":hover{background:light-dark(color-mix(in srgb, $background 86%, black), color-mix(in srgb, $background 84%, white));}";
            $fallbackRules[] = $selector . ':hover{background:' . $mix($background, 0.86, false) . ';}';
            $fallbackDarkRules[] = $selector . ':hover{background:' . $mix($background, 0.84, true) . ';}';
        }
        $radius = ['small' => '0.375rem', 'medium' => '0.625rem', 'large' => '1.25rem', 'pill' => '999px'];
        if (is_string($button['corners'] ?? null) && isset($radius[$button['corners']])) {
            $rule($selector . '{border-radius:' . $radius[$button['corners']] . ';}');
        }
    }
    if (($c = $colour($d['pageBackground'] ?? null)) !== null) {
        $declare("--corva-canvas:$c;");
    }
    if (($c = $colour($d['cardBackground'] ?? null)) !== null) {
        $rule(".corva-card{background:$c;}");
    }
    if (($c = $colour($d['linkColor'] ?? null)) !== null) {
        $rule("a{color:$c;}");
    }
    if (($c = $colour($d['headingColor'] ?? null)) !== null) {
        $rule("h1,h2,h3,h4,h5,h6{color:$c;}");
    }
    if (($c = $colour($d['headerBackground'] ?? null)) !== null) {
        $rule(".corva-app-header{background:$c;}");
    }
    if (($c = $colour($d['headerText'] ?? null)) !== null) {
        $rule(".corva-app-header{color:$c;}");
        $rule(".corva-app-header .corva-app-header__brand,.corva-app-header .corva-app-header__link{color:$c;}");
    }

    $style = '';
    if ($entries) {
        // Engines without color-mix() also lack light-dark() and nesting: they
        // drop the nested rules above, so the design is repeated flat for them.
        $dark = static function (string $scope) use ($fallbackDark, $fallbackDarkRules): string {
            $text = $fallbackDark ? $scope . '{' . implode('', $fallbackDark) . '}' : '';
            foreach ($fallbackDarkRules as $darkRule) {
                $text .= $scope . ' ' . $darkRule;
            }
            return $text;
        };
        $fallback = ($fallbackRoot ? ':root{' . implode('', $fallbackRoot) . '}' : '') . implode('', $fallbackRules)
            . $dark(':root[data-theme="dark"]')
            . (($fallbackDark || $fallbackDarkRules)
                ? '@media (prefers-color-scheme: dark){' . $dark(':root:not([data-theme="light"])') . '}' : '');
        $style = '<style>:root{' . implode('', $entries) . '}'
            . '@supports not (color: color-mix(in srgb, red, blue)){' . $fallback . '}</style>';
    }
    $attr = ($theme !== null ? ' data-theme="' . $theme . '"' : '')
        . ($material !== null ? ' data-material="' . $material . '"' : '');
    return ['attr' => $attr, 'style' => $style];
}

function page(string $title, callable $content): void
{
    global $designSystem, $corvaSchemaErrors;
    echo "<!doctype html>\n";
    echo '<html lang="en"' . ($designSystem['attr'] ?? '') . ">\n";
    echo "    <head>\n";
    echo "        <meta charset=\"utf-8\">\n";
    echo "        <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    echo '        <title>' . e($title) . "</title>\n";
    echo "        <link rel=\"stylesheet\" href=\"/assets/corvanelle.css\">\n";
    echo "        <link rel=\"stylesheet\" href=\"/assets/corvanelle-blocks.css\">\n";
    echo '        ' . ($designSystem['style'] ?? '') . "\n";
    echo "    </head>\n";
    echo "    <body>\n";
    echo '        ' . site_chrome('header') . "\n";
    echo "        <main class=\"corva-container\" style=\"padding-block: var(--corva-space-6);\">\n";
    echo '            <h1 class="corva-card__title" style="margin-block-end: var(--corva-space-4);">' . e($title) . "</h1>\n";
    foreach ($corvaSchemaErrors ?: [] as $message) {
        echo '            <p class="corva-schema-error" role="alert">The database could not be prepared: '
            . e((string) $message) . "</p>\n";
    }
    $content();
    echo "\n        </main>\n";
    echo '        ' . site_chrome('footer') . "\n";
    echo "        <script src=\"/assets/corvanelle.js\" defer></script>\n";
    echo "    </body>\n";
    echo '</html>';
}

// The router's header and footer fragment loads this file for the design
// alone and leaves the database as it is.
if (!defined('CORVA_CHROME_FRAGMENT')) {
    ensure_schema();
}
$GLOBALS['designSystem'] = design_system();