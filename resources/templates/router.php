<?php
declare(strict_types=1);
// Router of the local PHP server: maps request paths to page files and assets,
// and serves the site header and footer on their own for the chrome editor.
// Managed by Varnelith; it is rewritten whenever the project is opened.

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

// Route 1: the header or footer fragment.
if (isset($_GET['corva_chrome'])) {
    $corvaWhich = $_GET['corva_chrome'] === 'footer' ? 'footer' : 'header';
    $corvaSettings = null;
    $corvaChromeFile = __DIR__ . '/assets/site-chrome.json';
    if (is_file($corvaChromeFile)) {
        $corvaDecoded = json_decode((string) file_get_contents($corvaChromeFile), true);
        $corvaDecoded = (is_array($corvaDecoded) && array_key_exists('settings', $corvaDecoded))
            ? $corvaDecoded['settings'] : $corvaDecoded;
        $corvaSettings = is_array($corvaDecoded) ? $corvaDecoded : null;
    }
    // The project's design, as every page wears it; the support library is
    // loaded without its database step, which a header has no use for.
    $corvaDesign = ['attr' => '', 'style' => ''];
    try {
        if (is_file(__DIR__ . '/includes/app.php')) {
            define('CORVA_CHROME_FRAGMENT', true);
            require_once __DIR__ . '/includes/app.php';
            $corvaDesign = design_system();
        }
    } catch (Throwable $ignored) {
        // Without the design the fragment still shows the library's look.
    }
    header('Content-Type: text/html; charset=utf-8');
    echo '<!doctype html><html' . $corvaDesign['attr'] . '><head><meta charset="utf-8">'
        . '<link rel="stylesheet" href="/assets/corvanelle.css">'
        . '<link rel="stylesheet" href="/assets/corvanelle-blocks.css">'
        . $corvaDesign['style'] . '</head><body style="margin:0">';
    if ($corvaSettings !== null) {
        try {
            require_once __DIR__ . '/assets/corvanelle-surface.php';
            $corvaText = static fn ($v): string => is_scalar($v) ? (string) $v : '';
            $corvaLinks = static function ($entries): array {
                $items = [];
                foreach (is_array($entries) ? $entries : [] as $entry) {
                    if (is_array($entry) && ($item = chrome_nav_item($entry)) !== null) {
                        $items[] = $item;
                    }
                }
                return $items;
            };
            if ($corvaWhich === 'header' && !empty($corvaSettings['headerEnabled'])) {
                $corvaBrand = $corvaText($corvaSettings['brand'] ?? '');
                $corvaNode = ['type' => 'AppHeader', 'id' => 'site-header', 'brand' => $corvaBrand,
                    'items' => $corvaLinks($corvaSettings['navLinks'] ?? [])];
                $corvaLogo = trim($corvaText($corvaSettings['logoUrl'] ?? ''));
                if ($corvaLogo !== '' && !preg_match('#^(https?://|/|\./|\.\./)#', $corvaLogo)) {
                    $corvaLogo = './' . $corvaLogo;
                }
                if ($corvaLogo !== '') {
                    $corvaNode['logo'] = ['src' => $corvaLogo, 'alt' => $corvaBrand,
                        'size' => (int) ($corvaSettings['logoSize'] ?? 28)];
                }
                echo CorvanelleSurface::render(['surface' => 'site-header', 'root' => $corvaNode]);
            } elseif ($corvaWhich === 'footer' && !empty($corvaSettings['footerEnabled'])) {
                $corvaNode = ['type' => 'Footer', 'id' => 'site-footer',
                    'text' => $corvaText($corvaSettings['footerText'] ?? ''),
                    'links' => $corvaLinks($corvaSettings['footerLinks'] ?? [])];
                echo CorvanelleSurface::render(['surface' => 'site-footer', 'root' => $corvaNode]);
            }
        } catch (Throwable $ignored) {
            // The editor still gets its document frame.
        }
    }
    echo '<script src="/assets/corvanelle.js" defer></script></body></html>';
    exit;
}

// Origin-form targets are cut at "?" by hand: parse_url() would read a
// leading "//" as a host name.
$corvaPath = (string) ($_SERVER['REQUEST_URI'] ?? '');
$corvaPath = str_starts_with($corvaPath, '/') ? strtok($corvaPath, '?#') : parse_url($corvaPath, PHP_URL_PATH);
$corvaPath = (is_string($corvaPath) && $corvaPath !== '') ? rawurldecode($corvaPath) : '/';
$corvaPath = rtrim($corvaPath, '/');
$corvaPath = $corvaPath === '' ? '/' : preg_replace('#/+#', '/', $corvaPath);

// Whatever the request names, only files that really lie inside the project
// are served: symbolic links and dot-segments are resolved before the check,
// so "/assets/../config.php" or a link to a file elsewhere never leaks.
$corvaRoot = (string) realpath(__DIR__);
$corvaInside = static function (string $relative, string $folder) use ($corvaRoot): ?string {
    if ($folder === '' || str_contains($relative, "\0")) {
        return null;
    }
    $real = realpath($corvaRoot . $relative);
    return ($real !== false && is_file($real) && str_starts_with($real, $folder . '/')) ? $real : null;
};

// The application's own records and the page backups it keeps beside the
// pages are never a visitor's business, under their own name or a link's.
$corvaInternal = static function (string $relative): bool {
    $relative = ltrim($relative, '/');
    $name = basename($relative);
    return $relative === 'app.json' || $relative === 'assets/database.json'
        || str_starts_with($relative, 'assets/bindings/')
        || str_ends_with($name, '.pre-surface') || str_contains($name, '.pre-dashboard-');
};
$corvaServable = static function (?string $real) use ($corvaRoot, $corvaInternal): ?string {
    return ($real !== null && !$corvaInternal(substr($real, strlen($corvaRoot)))) ? $real : null;
};

if ($corvaPath === '/') {
    require __DIR__ . '/index.php';
    return;
}

if (str_contains($corvaPath, '/assets/') && !$corvaInternal($corvaPath)) {
    $corvaAsset = $corvaServable($corvaInside($corvaPath, (string) realpath(__DIR__ . '/assets')));
    if ($corvaAsset !== null) {
        $corvaTypes = ['css' => 'text/css', 'js' => 'application/javascript', 'svg' => 'image/svg+xml'];
        $corvaExtension = strtolower(pathinfo($corvaAsset, PATHINFO_EXTENSION));
        header('Content-Type: ' . ($corvaTypes[$corvaExtension] ?? 'application/octet-stream'));
        readfile($corvaAsset);
        return;
    }
}

$corvaPage = $corvaInternal($corvaPath . '.php') ? null : $corvaServable($corvaInside($corvaPath . '.php', $corvaRoot));
if ($corvaPage !== null) {
    $corvaRelative = substr($corvaPage, strlen($corvaRoot) + 1);
    $corvaHidden = str_starts_with($corvaRelative, 'data/') || str_starts_with($corvaRelative, 'includes/')
        || $corvaRelative === 'config.php' || $corvaRelative === 'router.php';
    if (!$corvaHidden) {
        require $corvaPage;
        return;
    }
}

http_response_code(404);
require __DIR__ . '/index.php';