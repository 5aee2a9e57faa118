<?php
declare(strict_types=1);

// Corvanelle surface renderer: turns a surface document (a tree of component
// nodes decoded from JSON) into HTML. Everything that comes from the document is
// escaped; addresses are limited to web, mail and phone links or relative paths.
// The output never holds a <form> (pages wrap surfaces in their own forms) and
// never an inline <script> (surfaces are swapped in place, where scripts do not run).

if (!class_exists('CorvanelleSurface', false)) {

final class CorvanelleSurface
{
    private const ICON_SPRITE = '/assets/corvanelle-icons.svg';
    private const MAX_DEPTH = 64;
    private const CHART_COLORS = 8;

    /**
     * The catalog's layout primitives and components, each with its drawing
     * method. Only these are dispatched: any other type name, even one that
     * spells a helper's name, renders as the neutral element.
     */
    private const TYPES = [
        'Stack' => 'cStack', 'Cluster' => 'cCluster', 'Grid' => 'cGrid', 'Text' => 'cText', 'Button' => 'cButton',
        'Icon' => 'cIcon', 'Field' => 'cField', 'Choice' => 'cChoice', 'Switch' => 'cSwitch',
        'SegmentedControl' => 'cSegmentedControl', 'Card' => 'cCard', 'Badge' => 'cBadge', 'Tabs' => 'cTabs',
        'Accordion' => 'cAccordion', 'Dialog' => 'cDialog', 'Drawer' => 'cDrawer', 'PopoverMenu' => 'cPopoverMenu',
        'Tooltip' => 'cTooltip', 'Toast' => 'cToast', 'Progress' => 'cProgress', 'Table' => 'cTable',
        'Pagination' => 'cPagination', 'Alert' => 'cAlert', 'FormErrors' => 'cFormErrors',
        'Breadcrumbs' => 'cBreadcrumbs', 'Empty' => 'cEmpty', 'Avatar' => 'cAvatar', 'List' => 'cList',
        'Chip' => 'cChip', 'PageHeader' => 'cPageHeader', 'AppShell' => 'cAppShell', 'AppHeader' => 'cAppHeader',
        'Footer' => 'cFooter', 'Stepper' => 'cStepper', 'CommandPalette' => 'cCommandPalette', 'Chart' => 'cChart',
        'Payment' => 'cPayment', 'Carousel' => 'cCarousel', 'RichText' => 'cRichText', 'Board' => 'cBoard',
        'Conversation' => 'cConversation', 'Composer' => 'cComposer', 'Map' => 'cMap', 'DataGrid' => 'cDataGrid',
        'MediaPlayer' => 'cMediaPlayer', 'SignaturePad' => 'cSignaturePad', 'Tree' => 'cTree',
        'ContextMenu' => 'cContextMenu', 'SplitPane' => 'cSplitPane', 'FilterBar' => 'cFilterBar',
        'NotificationCenter' => 'cNotificationCenter',
    ];

    /** @var array<string, true>|null */
    private static ?array $iconNames = null;
    private static int $serial = 0;
    /** Above zero while rendering inside a grid or row, where charts are drawn narrower. */
    private static int $narrow = 0;

    /** The page's surface inside its one `corva-surface` element. */
    public static function container($surface): string
    {
        $name = is_array($surface) ? self::text($surface['surface'] ?? '') : '';
        $root = is_array($surface) ? self::object($surface['root'] ?? null) : null;
        $html = '<div class="corva-surface"' . ($name !== '' ? ' data-corva-surface="' . self::e($name) . '"' : '') . '>';
        if ($root !== null) {
            $html .= self::node($root, 0);
        }
        return $html . '</div>';
    }

    /** A document's root alone, for fragments such as the site header and footer. */
    public static function render($document): string
    {
        $root = is_array($document) ? self::object($document['root'] ?? null) : null;
        return $root === null ? '' : self::node($root, 0);
    }

    // ---------------------------------------------------------------- nodes

    private static function node(array $node, int $depth): string
    {
        if ($depth > self::MAX_DEPTH) {
            return '';
        }
        $type = isset($node['type']) && is_string($node['type']) ? $node['type'] : '';
        $method = self::TYPES[$type] ?? null;
        if ($method !== null) {
            return self::$method($node, $depth);
        }
        return self::open('div', $node, 'corva-node') . self::children($node, $depth) . '</div>';
    }

    /** Opening tag of a node's own element: id, type, hidden and the component class. */
    private static function open(string $tag, array $node, string $class, array $attrs = []): string
    {
        $type = isset($node['type']) && is_string($node['type']) ? $node['type'] : '';
        $html = '<' . $tag;
        if (isset($node['id']) && (is_string($node['id']) || is_int($node['id']))) {
            $html .= ' data-corva-id="' . self::e((string) $node['id']) . '"';
        }
        if ($type !== '') {
            $html .= ' data-corva-type="' . self::e($type) . '"';
        }
        $html .= ' class="' . self::e(trim($class)) . '"';
        $html .= self::attrs($attrs);
        if (($node['hidden'] ?? null) === true) {
            $html .= ' hidden';
        }
        return $html . '>';
    }

    private static function children(array $node, int $depth): string
    {
        $html = '';
        foreach (self::nodeList($node['children'] ?? null) as $child) {
            $html .= self::node($child, $depth + 1);
        }
        return $html;
    }

    /** A decoded JSON object (an empty one decodes like an empty list). */
    private static function object($value): ?array
    {
        return is_array($value) && ($value === [] || !array_is_list($value)) ? $value : null;
    }

    /** @return list<array> the objects of a list; other elements are ignored. */
    private static function nodeList($value): array
    {
        if (!is_array($value)) {
            return [];
        }
        $out = [];
        foreach ($value as $entry) {
            if (is_array($entry) && !array_is_list($entry)) {
                $out[] = $entry;
            } elseif (is_array($entry) && $entry === []) {
                $out[] = [];
            }
        }
        return $out;
    }

    /** An item's "content": nested nodes, or text as a paragraph. */
    private static function content($content, int $depth): string
    {
        if (is_array($content)) {
            $html = '';
            foreach (self::nodeList($content) as $child) {
                $html .= self::node($child, $depth + 2);
            }
            return $html;
        }
        $text = self::text($content);
        return $text === '' ? '' : '<p class="corva-text">' . self::e($text) . '</p>';
    }

    // ---------------------------------------------------------------- layout

    private static function cStack(array $n, int $d): string
    {
        $class = 'corva-stack' . self::mod('corva-stack--gap-', $n, 'gap', ['none', 'xsmall', 'small', 'medium', 'large', 'xlarge'])
            . self::mod('corva-stack--align-', $n, 'align', ['stretch', 'start', 'center', 'end'])
            . self::mod('corva-stack--pad-', $n, 'padding', ['none', 'xsmall', 'small', 'medium', 'large', 'xlarge']);
        return self::open('div', $n, $class) . self::children($n, $d) . '</div>';
    }

    private static function cCluster(array $n, int $d): string
    {
        $class = 'corva-cluster' . self::mod('corva-cluster--gap-', $n, 'gap', ['none', 'xsmall', 'small', 'medium', 'large', 'xlarge'])
            . self::mod('corva-cluster--justify-', $n, 'justify', ['start', 'center', 'end', 'between'])
            . self::mod('corva-cluster--align-', $n, 'align', ['center', 'start', 'end', 'baseline', 'stretch']);
        return self::open('div', $n, $class) . self::children($n, $d) . '</div>';
    }

    private static function cGrid(array $n, int $d): string
    {
        $class = 'corva-grid' . self::mod('corva-grid--min-', $n, 'minimum', ['compact', 'small', 'medium', 'large'])
            . self::mod('corva-grid--gap-', $n, 'gap', ['none', 'xsmall', 'small', 'medium', 'large', 'xlarge']);
        $attrs = [];
        $columns = self::number($n['columns'] ?? null);
        if ($columns !== null && $columns >= 1) {
            $class .= ' corva-grid--fixed';
            $attrs['style'] = '--_grid-columns:' . (int) min(12, $columns);
        }
        self::$narrow++;
        $children = self::children($n, $d);
        self::$narrow--;
        return self::open('div', $n, $class, $attrs) . $children . '</div>';
    }

    private static function cText(array $n, int $d): string
    {
        $as = self::pick($n, 'as', ['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'lead', 'small', 'span', 'code', 'blockquote'], 'p');
        $tag = ['lead' => 'p', 'small' => 'p'][$as] ?? $as;
        $class = 'corva-text corva-text--' . $as
            . self::mod('corva-text--tone-', $n, 'tone', ['default', 'secondary', 'accent', 'success', 'warning', 'danger'])
            . self::mod('corva-text--align-', $n, 'align', ['start', 'center', 'end'])
            . self::mod('corva-text--weight-', $n, 'weight', ['regular', 'medium', 'semibold', 'bold']);
        // The element's text is exactly the node's text: in-place editing saves it back.
        return self::open($tag, $n, $class) . self::e(self::text($n['text'] ?? '')) . '</' . $tag . '>';
    }

    // ---------------------------------------------------------------- foundation

    private static function cButton(array $n, int $d): string
    {
        $variant = self::pick($n, 'variant', ['primary', 'secondary', 'quiet', 'danger'], 'secondary');
        $class = 'corva-button' . ($variant !== 'secondary' ? ' corva-button--' . $variant : '')
            . self::mod('corva-button--', $n, 'size', ['small', 'large']);
        $label = self::text($n['label'] ?? '');
        $icon = self::iconName($n['icon'] ?? null);
        $inner = ($icon !== null ? self::icon($icon) : '') . self::e($label);
        $attrs = ['title' => self::text($n['tooltip'] ?? '')];
        if ($label === '' && $icon !== null) {
            $attrs['aria-label'] = $icon;
        }
        $disabled = ($n['disabled'] ?? null) === true;
        $href = self::url($n['href'] ?? null);
        if ($href !== null && !$disabled) {
            $attrs['href'] = $href;
            return self::open('a', $n, $class, $attrs) . $inner . '</a>';
        }
        $attrs['type'] = ($n['submit'] ?? null) === true ? 'submit' : 'button';
        $attrs['disabled'] = $disabled;
        return self::open('button', $n, $class, $attrs) . $inner . '</button>';
    }

    private static function cIcon(array $n, int $d): string
    {
        $name = self::iconName($n['name'] ?? null) ?? 'dot';
        $label = self::text($n['label'] ?? '');
        $class = 'corva-icon-box' . self::mod('corva-icon-box--', $n, 'size', ['sm', 'md', 'lg', 'xl'])
            . self::mod('corva-tone-', $n, 'tone', ['default', 'secondary', 'accent', 'success', 'warning', 'danger']);
        $attrs = $label !== '' ? ['role' => 'img', 'aria-label' => $label] : [];
        return self::open('span', $n, $class, $attrs) . self::icon($name) . '</span>';
    }

    private static function cField(array $n, int $d): string
    {
        $control = self::pick($n, 'control', ['input', 'textarea', 'select', 'search', 'color'], 'input');
        $id = self::controlId($n);
        $label = self::text($n['label'] ?? '');
        $hint = self::text($n['hint'] ?? '');
        $error = self::text($n['error'] ?? '');
        $describedBy = trim(($hint !== '' ? $id . '-hint ' : '') . ($error !== '' ? $id . '-error' : ''));
        $common = [
            'id' => $id,
            'name' => self::text($n['name'] ?? ''),
            'required' => ($n['required'] ?? null) === true,
            'disabled' => ($n['disabled'] ?? null) === true,
            'aria-describedby' => $describedBy,
            'aria-invalid' => $error !== '' ? 'true' : '',
        ];
        $value = self::text($n['value'] ?? '');
        $placeholder = self::text($n['placeholder'] ?? '');
        switch ($control) {
            case 'textarea':
                $rows = self::number($n['rows'] ?? null);
                $input = '<textarea class="corva-input corva-textarea"' . self::attrs($common + [
                    'placeholder' => $placeholder,
                    'rows' => (string) (int) max(1, min(40, $rows ?? 4)),
                ]) . '>' . self::e($value) . '</textarea>';
                break;
            case 'select':
                $options = '';
                if ($placeholder !== '') {
                    $options .= '<option value="">' . self::e($placeholder) . '</option>';
                }
                foreach (self::options($n['options'] ?? null) as [$optLabel, $optValue]) {
                    $options .= '<option value="' . self::e($optValue) . '"' . ($optValue === $value ? ' selected' : '') . '>'
                        . self::e($optLabel) . '</option>';
                }
                $input = '<select class="corva-input corva-select"' . self::attrs($common) . '>' . $options . '</select>';
                break;
            case 'search':
                $button = self::text($n['buttonLabel'] ?? '');
                $input = '<div class="corva-search">' . self::icon('search', 'corva-search__icon')
                    . '<input class="corva-input corva-search__input" type="search"' . self::attrs($common + [
                        'value' => $value,
                        'placeholder' => $placeholder,
                    ]) . '>'
                    . ($button !== '' ? '<button type="submit" class="corva-search__button">' . self::e($button) . '</button>' : '')
                    . '</div>';
                break;
            case 'color':
                $color = preg_match('/^#[0-9A-Fa-f]{6}$/', $value) ? strtolower($value) : '#000000';
                $input = '<div class="corva-color"><input class="corva-color__swatch" type="color"' . self::attrs($common + ['value' => $color]) . '>'
                    . '<output class="corva-color__value" for="' . self::e($id) . '">' . self::e($color) . '</output></div>';
                break;
            default:
                $type = self::pick($n, 'inputType', ['text', 'email', 'password', 'number', 'tel', 'url', 'date', 'time',
                    'datetime-local', 'month', 'week', 'color', 'range'], 'text');
                $extra = ['value' => $type === 'password' ? '' : $value, 'placeholder' => $placeholder];
                foreach (['min', 'max', 'step'] as $bound) {
                    $number = self::number($n[$bound] ?? null);
                    if ($number !== null) {
                        $extra[$bound] = self::formatNumber($number);
                    }
                }
                if ($type === 'number' && !isset($extra['step'])) {
                    $extra['step'] = 'any';
                }
                $input = '<input class="corva-input" type="' . $type . '"' . self::attrs($common + $extra) . '>';
        }
        return self::open('div', $n, 'corva-field corva-field--' . $control . ($error !== '' ? ' corva-field--invalid' : ''))
            . ($label !== '' ? '<label class="corva-field__label" for="' . self::e($id) . '">' . self::e($label)
                . (($n['required'] ?? null) === true ? '<span class="corva-field__required" aria-hidden="true"> *</span>' : '') . '</label>' : '')
            . $input
            . ($hint !== '' ? '<p class="corva-field__hint" id="' . self::e($id) . '-hint">' . self::e($hint) . '</p>' : '')
            . ($error !== '' ? '<p class="corva-field__error" id="' . self::e($id) . '-error">' . self::e($error) . '</p>' : '')
            . '</div>';
    }

    private static function cChoice(array $n, int $d): string
    {
        $kind = self::pick($n, 'kind', ['checkbox', 'radio'], 'checkbox');
        $name = self::text($n['name'] ?? '');
        $label = self::text($n['label'] ?? '');
        $hint = self::text($n['hint'] ?? '');
        $disabled = ($n['disabled'] ?? null) === true;
        $options = self::nodeList($n['options'] ?? null);
        if ($options !== []) {
            $html = self::open('fieldset', $n, 'corva-choice-group') . '<legend class="corva-field__label">' . self::e($label) . '</legend>';
            foreach ($options as $option) {
                $html .= self::choiceInput($kind, $name, self::text($option['label'] ?? ''), self::text($option['value'] ?? ''),
                    ($option['checked'] ?? null) === true, $disabled);
            }
            return $html . ($hint !== '' ? '<p class="corva-field__hint">' . self::e($hint) . '</p>' : '') . '</fieldset>';
        }
        $value = self::text($n['value'] ?? '');
        return self::open('div', $n, 'corva-choice-wrap')
            . self::choiceInput($kind, $name, $label, $value === '' ? 'on' : $value, ($n['checked'] ?? null) === true, $disabled)
            . ($hint !== '' ? '<p class="corva-field__hint">' . self::e($hint) . '</p>' : '') . '</div>';
    }

    private static function choiceInput(string $kind, string $name, string $label, string $value, bool $checked, bool $disabled): string
    {
        return '<label class="corva-choice"><input class="corva-choice__input" type="' . $kind . '"'
            . self::attrs(['name' => $name, 'value' => $value, 'checked' => $checked, 'disabled' => $disabled])
            . '><span class="corva-choice__label">' . self::e($label) . '</span></label>';
    }

    private static function cSwitch(array $n, int $d): string
    {
        $hint = self::text($n['hint'] ?? '');
        $id = self::controlId($n);
        // A checked switch posts "1", which the bound insert stores for boolean columns.
        return self::open('div', $n, 'corva-switch-wrap')
            . '<label class="corva-switch"><input class="corva-switch__input" type="checkbox" role="switch" value="1"'
            . self::attrs([
                'id' => $id,
                'name' => self::text($n['name'] ?? ''),
                'checked' => ($n['checked'] ?? null) === true,
                'disabled' => ($n['disabled'] ?? null) === true,
                'aria-describedby' => $hint !== '' ? $id . '-hint' : '',
            ])
            . '><span class="corva-switch__track" aria-hidden="true"></span><span class="corva-switch__label">'
            . self::e(self::text($n['label'] ?? '')) . '</span></label>'
            . ($hint !== '' ? '<p class="corva-field__hint" id="' . self::e($id) . '-hint">' . self::e($hint) . '</p>' : '')
            . '</div>';
    }

    private static function cSegmentedControl(array $n, int $d): string
    {
        $name = self::text($n['name'] ?? '');
        if ($name === '') {
            $name = 'corva-segment-' . self::controlId($n);
        }
        $selected = self::text($n['selected'] ?? '');
        $options = self::options($n['options'] ?? null);
        if ($selected === '' && $options !== []) {
            $selected = $options[0][1];
        }
        $html = self::open('fieldset', $n, 'corva-segmented') . '<legend class="corva-visually-hidden">'
            . self::e(self::text($n['label'] ?? '')) . '</legend><div class="corva-segmented__track">';
        foreach ($options as [$label, $value]) {
            $html .= '<label class="corva-segmented__option"><input class="corva-segmented__input" type="radio"'
                . self::attrs(['name' => $name, 'value' => $value, 'checked' => $value === $selected])
                . '><span class="corva-segmented__label">' . self::e($label) . '</span></label>';
        }
        return $html . '</div></fieldset>';
    }

    private static function cCard(array $n, int $d): string
    {
        $class = 'corva-card' . self::mod('corva-card--', $n, 'tone', ['neutral', 'accent', 'info', 'success', 'warning', 'danger']);
        $title = self::text($n['title'] ?? '');
        $href = self::url($n['href'] ?? null);
        $icon = self::iconName($n['icon'] ?? null);
        $value = self::text($n['value'] ?? '');
        $description = self::text($n['description'] ?? '');
        $caption = self::text($n['caption'] ?? '');
        $children = self::children($n, $d);
        $titleHtml = $href !== null ? '<a class="corva-card__link" href="' . self::e($href) . '">' . self::e($title) . '</a>' : self::e($title);
        $html = self::open('section', $n, $class . ($value !== '' ? ' corva-card--metric' : ''));
        if ($icon !== null || $title !== '') {
            $html .= '<div class="corva-card__header">' . ($icon !== null ? self::icon($icon, 'corva-card__icon') : '')
                . ($title !== '' ? '<h3 class="corva-card__title">' . $titleHtml . '</h3>' : '') . '</div>';
        }
        if ($value !== '') {
            $figure = self::plainNumber($n['value'] ?? null);
            $value = $figure !== null ? self::figure($figure, self::decimalsOf($figure)) : $value;
            $html .= '<p class="corva-card__value">' . self::e($value) . '</p>';
        }
        if ($description !== '') {
            $html .= '<p class="corva-card__description">' . self::e($description) . '</p>';
        }
        if ($caption !== '') {
            $html .= '<p class="corva-card__caption">' . self::e($caption) . '</p>';
        }
        if ($children !== '') {
            $html .= '<div class="corva-card__body">' . $children . '</div>';
        }
        return $html . '</section>';
    }

    private static function cBadge(array $n, int $d): string
    {
        $icon = self::iconName($n['icon'] ?? null);
        $class = 'corva-badge' . self::mod('corva-badge--', $n, 'tone', ['neutral', 'accent', 'info', 'success', 'warning', 'danger']);
        return self::open('span', $n, $class) . ($icon !== null ? self::icon($icon) : '') . self::e(self::text($n['label'] ?? '')) . '</span>';
    }

    private static function cTabs(array $n, int $d): string
    {
        $items = self::nodeList($n['items'] ?? null);
        $base = self::controlId($n);
        $selected = self::text($n['selected'] ?? '');
        $values = [];
        foreach ($items as $i => $item) {
            $values[$i] = self::text($item['value'] ?? '') !== '' ? self::text($item['value']) : (string) $i;
        }
        $current = in_array($selected, $values, true) ? $selected : ($values[0] ?? '');
        $tabs = '';
        $panels = '';
        foreach ($items as $i => $item) {
            $on = $values[$i] === $current;
            $tabId = $base . '-tab-' . $i;
            $panelId = $base . '-panel-' . $i;
            $tabs .= '<button type="button" role="tab" class="corva-tabs__tab" id="' . self::e($tabId) . '" aria-controls="' . self::e($panelId)
                . '" aria-selected="' . ($on ? 'true' : 'false') . '" tabindex="' . ($on ? '0' : '-1') . '" data-value="' . self::e($values[$i]) . '">'
                . self::e(self::text($item['label'] ?? '')) . '</button>';
            // Inactive panels are hidden only once the script runs, so the content stays reachable without it.
            $panels .= '<div role="tabpanel" class="corva-tabs__panel' . ($on ? ' is-active' : '') . '" id="' . self::e($panelId)
                . '" aria-labelledby="' . self::e($tabId) . '" tabindex="0">' . self::content($item['content'] ?? null, $d) . '</div>';
        }
        return self::open('div', $n, 'corva-tabs') . '<div class="corva-tabs__list" role="tablist"'
            . self::attrs(['aria-label' => self::text($n['label'] ?? '')]) . '>' . $tabs . '</div>' . $panels . '</div>';
    }

    private static function cAccordion(array $n, int $d): string
    {
        $html = self::open('div', $n, 'corva-accordion', [
            'aria-label' => self::text($n['label'] ?? ''),
            'data-multiple' => ($n['multiple'] ?? null) === true ? 'true' : '',
        ]);
        foreach (self::nodeList($n['items'] ?? null) as $item) {
            $html .= '<details class="corva-accordion__item"' . (($item['open'] ?? null) === true ? ' open' : '') . '>'
                . '<summary class="corva-accordion__summary">' . self::e(self::text($item['label'] ?? ''))
                . self::icon('chevron-down', 'corva-accordion__chevron') . '</summary>'
                . '<div class="corva-accordion__content">' . self::content($item['content'] ?? null, $d) . '</div></details>';
        }
        return $html . '</div>';
    }

    private static function dialogInner(array $n, int $d, string $titleId): string
    {
        $title = self::text($n['title'] ?? '');
        $description = self::text($n['description'] ?? '');
        return '<div class="corva-dialog__header"><div class="corva-dialog__heading">'
            . '<h2 class="corva-dialog__title" id="' . self::e($titleId) . '">' . self::e($title) . '</h2>'
            . ($description !== '' ? '<p class="corva-dialog__description">' . self::e($description) . '</p>' : '')
            . '</div><button type="button" class="corva-dialog__close" data-corva-close aria-label="Close">' . self::icon('x') . '</button></div>'
            . '<div class="corva-dialog__body">' . self::children($n, $d) . '</div>';
    }

    private static function cDialog(array $n, int $d): string
    {
        $id = self::controlId($n);
        $trigger = self::text($n['triggerLabel'] ?? '');
        return self::open('div', $n, 'corva-dialog-host')
            . ($trigger !== '' ? '<button type="button" class="corva-dialog__trigger" data-corva-open="' . self::e($id) . '">' . self::e($trigger) . '</button>' : '')
            . '<dialog class="corva-dialog" id="' . self::e($id) . '" aria-labelledby="' . self::e($id) . '-title"'
            . (($n['open'] ?? null) === true ? ' open' : '') . '>' . self::dialogInner($n, $d, $id . '-title') . '</dialog></div>';
    }

    private static function cDrawer(array $n, int $d): string
    {
        // The drawer's own element is the dialog: the record-detail script opens it with showModal().
        $id = self::controlId($n);
        $side = self::pick($n, 'side', ['end', 'start'], 'end');
        $open = ($n['open'] ?? null) === true;
        return self::open('dialog', $n, 'corva-dialog corva-drawer corva-drawer--' . $side . ($open ? ' corva-drawer--inline' : ''), [
            'aria-labelledby' => $id . '-title',
            'open' => $open,
        ]) . self::dialogInner($n, $d, $id . '-title') . '</dialog>';
    }

    private static function cPopoverMenu(array $n, int $d): string
    {
        $icon = self::iconName($n['icon'] ?? null);
        return self::open('details', $n, 'corva-menu') . '<summary class="corva-menu__button">'
            . ($icon !== null ? self::icon($icon) : '') . self::e(self::text($n['label'] ?? '')) . self::icon('chevron-down', 'corva-menu__chevron')
            . '</summary>' . self::menuList($n['items'] ?? null) . '</details>';
    }

    private static function menuList($items): string
    {
        $html = '<ul class="corva-menu__list">';
        foreach (self::nodeList($items) as $item) {
            $label = self::text($item['label'] ?? '');
            $icon = self::iconName($item['icon'] ?? null);
            $inner = ($icon !== null ? self::icon($icon) : '') . '<span>' . self::e($label) . '</span>'
                . (self::text($item['shortcut'] ?? '') !== '' ? '<kbd class="corva-menu__shortcut">' . self::e(self::text($item['shortcut'])) . '</kbd>' : '');
            $href = self::url($item['href'] ?? null);
            $html .= '<li>' . ($href !== null
                ? '<a class="corva-menu__item" href="' . self::e($href) . '">' . $inner . '</a>'
                : '<button type="button" class="corva-menu__item" data-value="' . self::e(self::text($item['value'] ?? '')) . '">' . $inner . '</button>')
                . '</li>';
        }
        return $html . '</ul>';
    }

    private static function cTooltip(array $n, int $d): string
    {
        $id = self::controlId($n) . '-tip';
        $placement = self::pick($n, 'placement', ['top', 'bottom', 'start', 'end'], 'top');
        return self::open('span', $n, 'corva-tooltip corva-tooltip--' . $placement, ['tabindex' => '0', 'aria-describedby' => $id])
            . '<span class="corva-tooltip__label">' . self::e(self::text($n['label'] ?? '')) . '</span>'
            . '<span class="corva-tooltip__bubble" role="tooltip" id="' . self::e($id) . '">' . self::e(self::text($n['tooltip'] ?? '')) . '</span></span>';
    }

    private static function cToast(array $n, int $d): string
    {
        $tone = self::pick($n, 'tone', ['info', 'success', 'warning', 'danger'], 'info');
        $message = self::text($n['message'] ?? '');
        return self::open('div', $n, 'corva-toast corva-toast--' . $tone, ['role' => 'status'])
            . self::icon(self::toneIcon($tone), 'corva-toast__icon')
            . '<div class="corva-toast__text"><p class="corva-toast__title">' . self::e(self::text($n['title'] ?? '')) . '</p>'
            . ($message !== '' ? '<p class="corva-toast__message">' . self::e($message) . '</p>' : '')
            . '</div></div>';
    }

    private static function cProgress(array $n, int $d): string
    {
        $id = self::controlId($n);
        $label = self::text($n['label'] ?? '');
        $max = self::number($n['max'] ?? null);
        $max = $max !== null && $max > 0 ? $max : 100.0;
        $value = self::number($n['value'] ?? null);
        $indeterminate = ($n['indeterminate'] ?? null) === true || $value === null;
        $value = $value === null ? 0.0 : max(0.0, min($max, $value));
        $percent = (int) round($value / $max * 100);
        $variant = self::pick($n, 'variant', ['bar', 'ring'], 'bar');
        $html = self::open('div', $n, 'corva-progress corva-progress--' . $variant . ($indeterminate ? ' is-indeterminate' : ''));
        $html .= '<div class="corva-progress__header"><span class="corva-progress__label" id="' . self::e($id) . '-label">' . self::e($label) . '</span>'
            . (!$indeterminate ? '<span class="corva-progress__value">' . $percent . '%</span>' : '') . '</div>';
        if ($variant === 'ring') {
            $circumference = 2 * M_PI * 20;
            $dash = $indeterminate ? $circumference * 0.25 : $circumference * $percent / 100;
            $html .= '<svg class="corva-progress__ring" viewBox="0 0 48 48" role="progressbar" aria-labelledby="' . self::e($id) . '-label" aria-valuemin="0" aria-valuemax="100"'
                . ($indeterminate ? '' : ' aria-valuenow="' . $percent . '"') . '>'
                . '<circle class="corva-progress__ring-track" cx="24" cy="24" r="20"/>'
                . '<circle class="corva-progress__ring-fill" cx="24" cy="24" r="20" stroke-dasharray="' . sprintf('%.2f %.2f', $dash, $circumference) . '"/></svg>';
        } else {
            $html .= '<progress class="corva-progress__bar" aria-labelledby="' . self::e($id) . '-label" max="' . self::formatNumber($max) . '"'
                . ($indeterminate ? '' : ' value="' . self::formatNumber($value) . '"') . '></progress>';
        }
        return $html . '</div>';
    }

    // ---------------------------------------------------------------- application patterns

    /**
     * Columns and rows of a Table or DataGrid. When no declared column key
     * matches the cells, the cells' own keys are shown instead.
     * @return array{0: list<array{0:string,1:string}>, 1: list<array{0:string,1:array}>}
     */
    private static function tableModel(array $n): array
    {
        $columns = [];
        foreach (self::nodeList($n['columns'] ?? null) as $column) {
            $key = self::text($column['key'] ?? '');
            if ($key !== '') {
                $label = self::text($column['label'] ?? '');
                $columns[] = [$key, $label !== '' ? $label : self::humanize($key)];
            }
        }
        $rows = [];
        foreach (self::nodeList($n['rows'] ?? null) as $i => $row) {
            $cells = isset($row['cells']) && is_array($row['cells']) ? $row['cells'] : array_diff_key($row, ['id' => true]);
            $id = self::text($row['id'] ?? '');
            $rows[] = [$id, $cells];
        }
        if ($rows !== []) {
            $matched = false;
            foreach ($columns as [$key]) {
                foreach ($rows as [, $cells]) {
                    if (array_key_exists($key, $cells)) {
                        $matched = true;
                        break 2;
                    }
                }
            }
            if (!$matched) {
                $columns = [];
                foreach (array_keys($rows[0][1]) as $key) {
                    $columns[] = [(string) $key, self::humanize((string) $key)];
                }
            }
        }
        return [$columns, $rows];
    }

    private static function tableHtml(array $columns, array $rows, bool $gridRows, string $emptyText, string $caption, bool $striped): string
    {
        $html = '<div class="corva-table-wrap" tabindex="0"><table class="corva-table' . ($striped ? ' corva-table--striped' : '') . '">'
            . ($caption !== '' ? '<caption class="corva-table__caption">' . self::e($caption) . '</caption>' : '')
            . '<thead><tr>';
        $decimals = [];
        foreach ($columns as [$key, $label]) {
            // A column of numbers aligns its heading with its figures.
            $numeric = $rows !== [];
            foreach ($rows as [, $cells]) {
                $cell = self::text($cells[$key] ?? '');
                if ($cell !== '' && !is_numeric($cell)) {
                    $numeric = false;
                    break;
                }
            }
            $decimals[$key] = self::columnDecimals($key, array_map(static fn(array $row) => $row[1][$key] ?? null, $rows));
            $html .= '<th scope="col"' . ($numeric ? ' class="is-numeric"' : '') . ' data-key="' . self::e($key) . '">' . self::e($label) . '</th>';
        }
        $html .= '</tr></thead><tbody>';
        foreach ($rows as [$id, $cells]) {
            $escapedId = $id !== '' ? self::e($id) : '';
            $html .= '<tr' . ($id !== '' ? ($gridRows ? ' data-grid-row="' . $escapedId . '"' : '') . ' data-row-id="' . $escapedId . '"' : '') . '>';
            foreach ($columns as [$key]) {
                $cell = self::text($cells[$key] ?? '');
                $figure = $decimals[$key] !== null ? self::plainNumber($cells[$key] ?? null) : null;
                // A figure is digits, signs, separators and an exponent: nothing to escape.
                $shown = $figure !== null ? self::figure($figure, $decimals[$key]) : self::e($cell);
                $html .= '<td' . (is_numeric($cell) ? ' class="is-numeric"' : '') . '>' . $shown . '</td>';
            }
            $html .= '</tr>';
        }
        if ($rows === []) {
            $html .= '<tr class="corva-table__empty"><td colspan="' . max(1, count($columns)) . '">' . self::e($emptyText) . '</td></tr>';
        }
        return $html . '</tbody></table></div>';
    }

    private static function cTable(array $n, int $d): string
    {
        [$columns, $rows] = self::tableModel($n);
        $label = self::text($n['label'] ?? '');
        $empty = self::text($n['emptyText'] ?? '');
        return self::open('div', $n, 'corva-table-block', ['role' => $label !== '' ? 'region' : '', 'aria-label' => $label])
            . self::tableHtml($columns, $rows, false, $empty !== '' ? $empty : 'No rows yet.', self::text($n['caption'] ?? ''), ($n['striped'] ?? null) === true)
            . '</div>';
    }

    private static function cDataGrid(array $n, int $d): string
    {
        [$columns, $rows] = self::tableModel($n);
        $label = self::text($n['label'] ?? '');
        $state = self::pick($n, 'state', ['default', 'loading', 'empty', 'error'], 'default');
        $empty = self::text($n['emptyText'] ?? '');
        $empty = $empty !== '' ? $empty : 'No records yet.';
        $headingId = self::controlId($n) . '-label';
        $html = self::open('section', $n, 'corva-data-grid corva-data-grid--' . $state, [
            'data-corva-data-grid' => true,
            'aria-labelledby' => $label !== '' ? $headingId : '',
        ]);
        $html .= '<div class="corva-data-grid__header">' . ($label !== '' ? '<h3 class="corva-data-grid__title" id="' . self::e($headingId) . '">' . self::e($label) . '</h3>' : '')
            . '<span class="corva-data-grid__count">' . self::e(self::recordCount(count($rows), $n['rowsTotal'] ?? null)) . '</span></div>';
        if ($state === 'loading') {
            $html .= '<div class="corva-data-grid__state" role="status">' . self::icon('clock') . '<span>Loading…</span></div>';
        } elseif ($state === 'error') {
            $html .= '<div class="corva-data-grid__state corva-data-grid__state--error" role="alert">' . self::icon('alert') . '<span>This data could not be loaded.</span></div>';
        } else {
            $html .= self::tableHtml($columns, $state === 'empty' ? [] : $rows, true, $empty, '', false);
        }
        return $html . '</section>';
    }

    /** "12 records", or "First 200 of 4000 records" when the page cut the list at its limit ("rowsTotal"). */
    private static function recordCount(int $shown, $total): string
    {
        if (is_int($total) && $total > $shown) {
            return 'First ' . $shown . ' of ' . $total . ' records';
        }
        return $shown . ' ' . ($shown === 1 ? 'record' : 'records');
    }

    private static function cPagination(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $html = self::open('nav', $n, 'corva-pagination', ['aria-label' => $label !== '' ? $label : 'Pages']) . '<ul class="corva-pagination__list">';
        foreach (self::nodeList($n['pages'] ?? null) as $page) {
            $text = self::e(self::text($page['label'] ?? ''));
            $href = self::url($page['href'] ?? null);
            if (($page['current'] ?? null) === true) {
                $html .= '<li><span class="corva-pagination__item is-current" aria-current="page">' . $text . '</span></li>';
            } elseif ($href !== null) {
                $html .= '<li><a class="corva-pagination__item" href="' . self::e($href) . '">' . $text . '</a></li>';
            } else {
                $html .= '<li><span class="corva-pagination__item is-disabled">' . $text . '</span></li>';
            }
        }
        return $html . '</ul></nav>';
    }

    private static function cAlert(array $n, int $d): string
    {
        $tone = self::pick($n, 'tone', ['info', 'success', 'warning', 'danger'], 'info');
        $icon = self::iconName($n['icon'] ?? null) ?? self::toneIcon($tone);
        $message = self::text($n['message'] ?? '');
        return self::open('div', $n, 'corva-alert corva-alert--' . $tone, ['role' => in_array($tone, ['warning', 'danger'], true) ? 'alert' : 'status'])
            . self::icon($icon, 'corva-alert__icon') . '<div class="corva-alert__text">'
            . '<p class="corva-alert__title">' . self::e(self::text($n['title'] ?? '')) . '</p>'
            . ($message !== '' ? '<p class="corva-alert__message">' . self::e($message) . '</p>' : '') . '</div></div>';
    }

    private static function cFormErrors(array $n, int $d): string
    {
        $items = self::nodeList($n['items'] ?? null);
        $html = self::open('div', $n, 'corva-form-errors', ['role' => 'alert'])
            . '<p class="corva-form-errors__title">' . self::icon('alert') . self::e(self::text($n['title'] ?? '')) . '</p>';
        if ($items !== []) {
            $html .= '<ul class="corva-form-errors__list">';
            foreach ($items as $item) {
                $field = self::text($item['field'] ?? '');
                $html .= '<li>' . ($field !== '' ? '<strong>' . self::e(self::humanize($field)) . ':</strong> ' : '') . self::e(self::text($item['message'] ?? '')) . '</li>';
            }
            $html .= '</ul>';
        }
        return $html . '</div>';
    }

    private static function cBreadcrumbs(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $items = self::nodeList($n['items'] ?? null);
        $html = self::open('nav', $n, 'corva-breadcrumbs', ['aria-label' => $label !== '' ? $label : 'Breadcrumbs']) . '<ol class="corva-breadcrumbs__list">';
        $last = count($items) - 1;
        foreach ($items as $i => $item) {
            $text = self::e(self::text($item['label'] ?? ''));
            $href = self::url($item['href'] ?? null);
            if ($i === $last) {
                $html .= '<li class="corva-breadcrumbs__item"><span aria-current="page">' . $text . '</span></li>';
            } else {
                $html .= '<li class="corva-breadcrumbs__item">' . ($href !== null ? '<a href="' . self::e($href) . '">' . $text . '</a>' : '<span>' . $text . '</span>') . '</li>';
            }
        }
        return $html . '</ol></nav>';
    }

    private static function cEmpty(array $n, int $d): string
    {
        $icon = self::iconName($n['icon'] ?? null) ?? 'tray';
        $message = self::text($n['message'] ?? '');
        $action = self::text($n['actionLabel'] ?? '');
        $href = self::url($n['actionHref'] ?? null);
        return self::open('div', $n, 'corva-empty') . '<span class="corva-empty__icon">' . self::icon($icon) . '</span>'
            . '<h3 class="corva-empty__title">' . self::e(self::text($n['title'] ?? '')) . '</h3>'
            . ($message !== '' ? '<p class="corva-empty__message">' . self::e($message) . '</p>' : '')
            . ($action !== '' && $href !== null ? '<a class="corva-empty__action" href="' . self::e($href) . '">' . self::e($action) . '</a>' : '')
            . '</div>';
    }

    private static function cAvatar(array $n, int $d): string
    {
        $size = self::pick($n, 'size', ['sm', 'md', 'lg', 'xl'], 'md');
        $src = self::url($n['src'] ?? null);
        $alt = self::text($n['alt'] ?? '');
        $initials = self::text($n['initials'] ?? '');
        if ($src !== null) {
            return self::open('span', $n, 'corva-avatar corva-avatar--' . $size) . '<img class="corva-avatar__image" src="' . self::e($src)
                . '" alt="' . self::e($alt !== '' ? $alt : $initials) . '" loading="lazy"></span>';
        }
        $attrs = $alt !== '' ? ['role' => 'img', 'aria-label' => $alt] : [];
        return self::open('span', $n, 'corva-avatar corva-avatar--' . $size, $attrs) . self::e(mb_substr($initials, 0, 3)) . '</span>';
    }

    private static function cList(array $n, int $d): string
    {
        $tag = ($n['ordered'] ?? null) === true ? 'ol' : 'ul';
        $html = self::open($tag, $n, 'corva-list', ['aria-label' => self::text($n['label'] ?? '')]);
        foreach (is_array($n['items'] ?? null) ? $n['items'] : [] as $item) {
            if (!is_array($item)) {
                $html .= '<li class="corva-list__item"><span class="corva-list__title">' . self::e(self::text($item)) . '</span></li>';
                continue;
            }
            $title = self::text($item['title'] ?? ($item['label'] ?? ''));
            $href = self::url($item['href'] ?? null);
            $icon = self::iconName($item['icon'] ?? null);
            $description = self::text($item['description'] ?? '');
            $meta = self::text($item['meta'] ?? '');
            $html .= '<li class="corva-list__item">' . ($icon !== null ? self::icon($icon, 'corva-list__icon') : '')
                . '<div class="corva-list__main"><span class="corva-list__title">'
                . ($href !== null ? '<a href="' . self::e($href) . '">' . self::e($title) . '</a>' : self::e($title)) . '</span>'
                . ($description !== '' ? '<span class="corva-list__description">' . self::e($description) . '</span>' : '')
                . self::content($item['content'] ?? null, $d) . '</div>'
                . ($meta !== '' ? '<span class="corva-list__meta">' . self::e($meta) . '</span>' : '') . '</li>';
        }
        return $html . '</' . $tag . '>';
    }

    private static function cChip(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $icon = self::iconName($n['icon'] ?? null);
        $href = self::url($n['href'] ?? null);
        $selected = ($n['selected'] ?? null) === true;
        $text = ($icon !== null ? self::icon($icon) : '') . '<span class="corva-chip__label">' . self::e($label) . '</span>';
        $inner = $href !== null ? '<a class="corva-chip__link" href="' . self::e($href) . '">' . $text . '</a>' : $text;
        return self::open('span', $n, 'corva-chip' . ($selected ? ' is-selected' : ''))
            . $inner
            . (($n['removable'] ?? null) === true ? '<button type="button" class="corva-chip__remove" aria-label="Remove ' . self::e($label) . '">' . self::icon('x') . '</button>' : '')
            . '</span>';
    }

    private static function cPageHeader(array $n, int $d): string
    {
        $eyebrow = self::text($n['eyebrow'] ?? '');
        $description = self::text($n['description'] ?? '');
        $actions = '';
        foreach (self::nodeList($n['actions'] ?? null) as $action) {
            $href = self::url($action['href'] ?? null);
            $variant = ($action['variant'] ?? '') === 'primary' ? ' is-primary' : '';
            $text = self::e(self::text($action['label'] ?? ''));
            $actions .= $href !== null
                ? '<a class="corva-page-header__action' . $variant . '" href="' . self::e($href) . '">' . $text . '</a>'
                : '<span class="corva-page-header__action' . $variant . '">' . $text . '</span>';
        }
        return self::open('header', $n, 'corva-page-header') . '<div class="corva-page-header__text">'
            . ($eyebrow !== '' ? '<p class="corva-page-header__eyebrow">' . self::e($eyebrow) . '</p>' : '')
            . '<h2 class="corva-page-header__title">' . self::e(self::text($n['title'] ?? '')) . '</h2>'
            . ($description !== '' ? '<p class="corva-page-header__description">' . self::e($description) . '</p>' : '')
            . '</div>' . ($actions !== '' ? '<div class="corva-page-header__actions">' . $actions . '</div>' : '') . '</header>';
    }

    private static function navLinks($items, string $linkClass, bool $list = true): string
    {
        $html = '';
        foreach (self::nodeList($items) as $item) {
            $href = self::url($item['href'] ?? null);
            $label = self::text($item['label'] ?? '');
            if ($href === null || $label === '') {
                continue;
            }
            $html .= ($list ? '<li>' : '') . self::link($href, $label, $linkClass, $item) . ($list ? '</li>' : '');
        }
        return $html;
    }

    private static function link(string $href, string $label, string $class, array $item): string
    {
        $blank = ($item['target'] ?? '') === '_blank';
        $current = ($item['selected'] ?? null) === true || ($item['current'] ?? null) === true;
        return '<a class="' . $class . '" href="' . self::e($href) . '"' . ($blank ? ' target="_blank" rel="noopener noreferrer"' : '')
            . ($current ? ' aria-current="page"' : '') . '>' . self::e($label) . '</a>';
    }

    private static function cAppShell(array $n, int $d): string
    {
        $label = self::text($n['navigationLabel'] ?? '');
        $links = self::navLinks($n['items'] ?? null, 'corva-app-shell__link');
        return self::open('div', $n, 'corva-app-shell') . '<div class="corva-app-shell__bar"><span class="corva-app-shell__brand">'
            . self::e(self::text($n['brand'] ?? '')) . '</span>'
            . ($links !== '' ? '<nav class="corva-app-shell__nav" aria-label="' . self::e($label !== '' ? $label : 'Main') . '"><ul>' . $links . '</ul></nav>' : '')
            . '</div><div class="corva-app-shell__content">' . self::children($n, $d) . '</div></div>';
    }

    private static function cAppHeader(array $n, int $d): string
    {
        $brand = self::text($n['brand'] ?? '');
        $label = self::text($n['navigationLabel'] ?? '');
        $navId = self::controlId($n) . '-nav';
        $logo = '';
        if (isset($n['logo']) && is_array($n['logo'])) {
            $src = self::url($n['logo']['src'] ?? null);
            if ($src !== null) {
                $size = self::number($n['logo']['size'] ?? null);
                $size = (int) max(12, min(160, $size ?? 28));
                $logo = '<img class="corva-app-header__logo" src="' . self::e($src) . '" alt="' . self::e($brand === '' ? self::text($n['logo']['alt'] ?? '') : '')
                    . '" height="' . $size . '" style="height:' . $size . 'px">';
            }
        }
        $links = self::navLinks($n['items'] ?? null, 'corva-app-header__link');
        return self::open('header', $n, 'corva-app-header')
            . '<div class="corva-app-header__inner"><a class="corva-app-header__brand" href="/">' . $logo
            . ($brand !== '' ? '<span class="corva-app-header__brand-text">' . self::e($brand) . '</span>' : '') . '</a>'
            . ($links !== '' ? '<button type="button" class="corva-app-header__menu" aria-expanded="false" aria-controls="' . self::e($navId) . '" aria-label="Menu">'
                . self::icon('menu') . '</button>'
                . '<nav class="corva-app-header__nav" id="' . self::e($navId) . '" aria-label="' . self::e($label !== '' ? $label : 'Main') . '"><ul class="corva-app-header__list">'
                . $links . '</ul></nav>' : '')
            . '</div></header>';
    }

    private static function cFooter(array $n, int $d): string
    {
        $text = self::text($n['text'] ?? '');
        $links = self::navLinks($n['links'] ?? null, 'corva-footer__link');
        return self::open('footer', $n, 'corva-footer') . '<div class="corva-footer__inner">'
            . ($text !== '' ? '<p class="corva-footer__text">' . self::e($text) . '</p>' : '')
            . ($links !== '' ? '<nav class="corva-footer__nav" aria-label="Footer"><ul class="corva-footer__list">' . $links . '</ul></nav>' : '')
            . '</div></footer>';
    }

    private static function cStepper(array $n, int $d): string
    {
        $steps = self::nodeList($n['steps'] ?? null);
        $current = (int) max(0, min(count($steps) + 1, self::number($n['step'] ?? null) ?? 1));
        $html = self::open('ol', $n, 'corva-stepper', ['aria-label' => self::text($n['label'] ?? '')]);
        foreach ($steps as $i => $step) {
            $number = $i + 1;
            $state = $number < $current ? 'complete' : ($number === $current ? 'current' : 'upcoming');
            $description = self::text($step['description'] ?? '');
            $html .= '<li class="corva-stepper__step is-' . $state . '"' . ($state === 'current' ? ' aria-current="step"' : '') . '>'
                . '<span class="corva-stepper__marker" aria-hidden="true">' . ($state === 'complete' ? self::icon('check') : $number) . '</span>'
                . '<span class="corva-stepper__text"><span class="corva-stepper__label">' . self::e(self::text($step['label'] ?? ''))
                . ($state === 'complete' ? '<span class="corva-visually-hidden"> (done)</span>' : '') . '</span>'
                . ($description !== '' ? '<span class="corva-stepper__description">' . self::e($description) . '</span>' : '') . '</span></li>';
        }
        return $html . '</ol>';
    }

    private static function cCommandPalette(array $n, int $d): string
    {
        $id = self::controlId($n);
        $label = self::text($n['label'] ?? '');
        $placeholder = self::text($n['placeholder'] ?? '');
        return self::open('details', $n, 'corva-command') . '<summary class="corva-command__trigger">' . self::icon('search')
            . '<span>' . self::e($label) . '</span><kbd class="corva-command__key">Ctrl K</kbd></summary>'
            . '<div class="corva-command__panel"><label class="corva-visually-hidden" for="' . self::e($id) . '-q">' . self::e($label !== '' ? $label : 'Commands') . '</label>'
            . '<input class="corva-input corva-command__input" type="search" autocomplete="off" id="' . self::e($id) . '-q"' . self::attrs(['placeholder' => $placeholder !== '' ? $placeholder : 'Type a command…']) . '>'
            . self::menuList($n['items'] ?? null) . '<p class="corva-command__none" hidden>No matching commands.</p></div></details>';
    }

    private static function cPayment(array $n, int $d): string
    {
        $amount = self::number($n['amount'] ?? null) ?? 0.0;
        $currency = strtoupper(self::text($n['currency'] ?? ''));
        $currency = preg_match('/^[A-Z]{3}$/', $currency) ? $currency : 'USD';
        $formatted = self::money($amount, $currency);
        $label = self::text($n['label'] ?? '');
        $description = self::text($n['description'] ?? '');
        $button = self::text($n['buttonLabel'] ?? '');
        return self::open('section', $n, 'corva-payment', ['data-corva-payment' => true, 'data-amount' => self::formatNumber($amount), 'data-currency' => $currency])
            . '<h3 class="corva-payment__title">' . self::icon('credit-card') . self::e($label !== '' ? $label : 'Checkout') . '</h3>'
            . '<dl class="corva-payment__summary"><div class="corva-payment__row"><dt>' . self::e($description !== '' ? $description : 'Total') . '</dt>'
            . '<dd class="corva-payment__amount">' . self::e($formatted) . '</dd></div></dl>'
            . '<button type="button" class="corva-payment__button">' . self::icon('lock') . self::e($button !== '' ? $button : 'Pay ' . $formatted) . '</button>'
            . '<p class="corva-payment__note" role="status"></p></section>';
    }

    private static function cCarousel(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $slides = self::nodeList($n['items'] ?? null);
        $html = self::open('section', $n, 'corva-carousel', ['aria-roledescription' => 'carousel', 'aria-label' => $label !== '' ? $label : 'Carousel'])
            . '<div class="corva-carousel__controls"><button type="button" class="corva-carousel__prev" aria-label="Previous slide">' . self::icon('chevron-left') . '</button>'
            . '<button type="button" class="corva-carousel__next" aria-label="Next slide">' . self::icon('chevron-right') . '</button></div>'
            . '<ul class="corva-carousel__track">';
        $count = count($slides);
        foreach ($slides as $i => $slide) {
            $src = self::url($slide['src'] ?? null);
            $caption = self::text($slide['caption'] ?? '');
            $href = self::url($slide['href'] ?? null);
            $media = $src !== null
                ? '<img class="corva-carousel__image" src="' . self::e($src) . '" alt="' . self::e(self::text($slide['alt'] ?? '')) . '" loading="lazy">'
                : '<div class="corva-carousel__placeholder" aria-hidden="true">' . self::icon('image') . '</div>';
            $captionHtml = $caption !== '' ? '<figcaption class="corva-carousel__caption">' . ($href !== null ? '<a href="' . self::e($href) . '">' . self::e($caption) . '</a>' : self::e($caption)) . '</figcaption>' : '';
            $html .= '<li class="corva-carousel__slide" aria-roledescription="slide" aria-label="' . ($i + 1) . ' of ' . $count . '"><figure>' . $media . $captionHtml . '</figure></li>';
        }
        return $html . '</ul></section>';
    }

    private static function cRichText(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $content = self::text($n['content'] ?? '');
        if (($n['editable'] ?? null) === true) {
            $id = self::controlId($n);
            return self::open('div', $n, 'corva-rich-text corva-field')
                . '<label class="corva-field__label" for="' . self::e($id) . '">' . self::e($label) . '</label>'
                . '<textarea class="corva-input corva-textarea corva-rich-text__editor" rows="8"' . self::attrs([
                    'id' => $id,
                    'name' => self::text($n['name'] ?? ''),
                    'placeholder' => self::text($n['placeholder'] ?? ''),
                ]) . '>' . self::e($content) . '</textarea></div>';
        }
        $html = self::open('div', $n, 'corva-rich-text', ['role' => $label !== '' ? 'region' : '', 'aria-label' => $label]);
        $paragraphs = preg_split('/\R\s*\R/u', trim($content)) ?: [];
        foreach ($paragraphs as $paragraph) {
            if (trim($paragraph) !== '') {
                $html .= '<p>' . nl2br(self::e(trim($paragraph)), false) . '</p>';
            }
        }
        if ($content === '' && self::text($n['placeholder'] ?? '') !== '') {
            $html .= '<p class="corva-rich-text__placeholder">' . self::e(self::text($n['placeholder'])) . '</p>';
        }
        return $html . '</div>';
    }

    private static function cBoard(array $n, int $d): string
    {
        $html = self::open('div', $n, 'corva-board', ['role' => 'region', 'aria-label' => self::text($n['label'] ?? '') ?: 'Board']);
        foreach (self::nodeList($n['columns'] ?? null) as $column) {
            $cards = self::nodeList($column['items'] ?? null);
            $html .= '<section class="corva-board__column"><h3 class="corva-board__title">' . self::e(self::text($column['label'] ?? ''))
                . '<span class="corva-board__count">' . count($cards) . '</span></h3><ul class="corva-board__cards">';
            foreach ($cards as $card) {
                $description = self::text($card['description'] ?? '');
                $html .= '<li class="corva-board__card"' . (self::text($card['id'] ?? '') !== '' ? ' data-item-id="' . self::e(self::text($card['id'])) . '"' : '') . '>'
                    . '<span class="corva-board__card-title">' . self::e(self::text($card['title'] ?? '')) . '</span>'
                    . ($description !== '' ? '<span class="corva-board__card-text">' . self::e($description) . '</span>' : '') . '</li>';
            }
            $html .= '</ul></section>';
        }
        return $html . '</div>';
    }

    private static function cConversation(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $html = self::open('div', $n, 'corva-conversation', ['role' => 'log', 'aria-label' => $label !== '' ? $label : 'Conversation']);
        foreach (self::nodeList($n['messages'] ?? null) as $message) {
            $own = ($message['own'] ?? null) === true;
            $author = self::text($message['author'] ?? '');
            $time = self::text($message['time'] ?? '');
            $html .= '<article class="corva-message' . ($own ? ' corva-message--own' : '') . '"><p class="corva-message__meta">'
                . '<span class="corva-message__author">' . self::e($author) . '</span>'
                . ($time !== '' ? ' <span class="corva-message__time">' . self::e($time) . '</span>' : '') . '</p>'
                . '<p class="corva-message__text">' . nl2br(self::e(self::text($message['text'] ?? '')), false) . '</p></article>';
        }
        return $html . '</div>';
    }

    private static function cComposer(array $n, int $d): string
    {
        $id = self::controlId($n);
        $label = self::text($n['label'] ?? '');
        $button = self::text($n['buttonLabel'] ?? '');
        return self::open('div', $n, 'corva-composer')
            . '<label class="corva-visually-hidden" for="' . self::e($id) . '">' . self::e($label !== '' ? $label : 'Message') . '</label>'
            . '<textarea class="corva-composer__input" rows="2"' . self::attrs(['id' => $id, 'name' => self::text($n['name'] ?? ''), 'placeholder' => self::text($n['placeholder'] ?? '')]) . '></textarea>'
            . '<button type="button" class="corva-composer__send">' . self::icon('send') . '<span>' . self::e($button !== '' ? $button : 'Send') . '</span></button></div>';
    }

    private static function cMap(array $n, int $d): string
    {
        $lat = self::number($n['latitude'] ?? null);
        $lon = self::number($n['longitude'] ?? null);
        $zoom = (int) max(0, min(20, self::number($n['zoom'] ?? null) ?? 13));
        $height = (int) max(120, min(1200, self::number($n['height'] ?? null) ?? 280));
        $label = self::text($n['label'] ?? '');
        $type = self::pick($n, 'mapType', ['standard', 'satellite', 'hybrid', 'muted'], 'standard');
        $valid = $lat !== null && $lon !== null && abs($lat) <= 90 && abs($lon) <= 180;
        $coords = $valid ? self::coordinates($lat, $lon) : 'No location set';
        $markers = '';
        foreach (self::nodeList($n['markers'] ?? null) as $marker) {
            $mlat = self::number($marker['latitude'] ?? null);
            $mlon = self::number($marker['longitude'] ?? null);
            if ($mlat !== null && $mlon !== null) {
                $markers .= '<li>' . self::icon('map-pin') . self::e(self::text($marker['title'] ?? '')) . ' <span class="corva-map__coords">' . self::e(self::coordinates($mlat, $mlon)) . '</span></li>';
            }
        }
        $attrs = ['style' => '--_map-height:' . $height . 'px', 'data-zoom' => (string) $zoom];
        if ($valid) {
            $attrs['data-latitude'] = self::formatNumber($lat);
            $attrs['data-longitude'] = self::formatNumber($lon);
        }
        $link = $valid ? sprintf('https://www.openstreetmap.org/?mlat=%1$s&mlon=%2$s#map=%3$d/%1$s/%2$s', self::formatNumber($lat), self::formatNumber($lon), $zoom) : null;
        return self::open('figure', $n, 'corva-map corva-map--' . $type, $attrs)
            . '<div class="corva-map__canvas" role="img" aria-label="' . self::e(($label !== '' ? $label . ': ' : 'Map: ') . $coords) . '">'
            . '<span class="corva-map__pin">' . self::icon('map-pin') . '</span></div>'
            . '<figcaption class="corva-map__caption"><span class="corva-map__label">' . self::e($label) . '</span> <span class="corva-map__coords">' . self::e($coords) . '</span>'
            . ($link !== null ? ' <a class="corva-map__open" href="' . self::e($link) . '" target="_blank" rel="noopener noreferrer">Open map' . self::icon('external') . '</a>' : '')
            . '</figcaption>' . ($markers !== '' ? '<ul class="corva-map__markers">' . $markers . '</ul>' : '') . '</figure>';
    }

    private static function cMediaPlayer(array $n, int $d): string
    {
        $kind = self::pick($n, 'mediaType', ['audio', 'video'], 'audio');
        $src = self::url($n['src'] ?? null);
        $poster = self::url($n['poster'] ?? null);
        $title = self::text($n['title'] ?? '');
        $label = self::text($n['label'] ?? '');
        $caption = self::text($n['caption'] ?? '');
        $name = $title !== '' ? $title : $label;
        if ($src !== null) {
            $media = '<' . $kind . ' class="corva-media__element" controls preload="metadata" src="' . self::e($src) . '"'
                . ($kind === 'video' && $poster !== null ? ' poster="' . self::e($poster) . '"' : '') . ' aria-label="' . self::e($name) . '"></' . $kind . '>';
        } else {
            $media = '<div class="corva-media__placeholder" role="img" aria-label="' . self::e($name . ' — no media file yet') . '">' . self::icon('play') . '</div>';
        }
        return self::open('figure', $n, 'corva-media corva-media--' . $kind, ['data-corva-media' => true]) . $media
            . '<figcaption class="corva-media__caption"><span class="corva-media__title">' . self::e($name) . '</span>'
            . ($caption !== '' ? '<span class="corva-media__subtitle">' . self::e($caption) . '</span>' : '') . '</figcaption></figure>';
    }

    private static function cSignaturePad(array $n, int $d): string
    {
        $id = self::controlId($n);
        $label = self::text($n['label'] ?? '');
        $hint = self::text($n['hint'] ?? '');
        $clear = self::text($n['clearLabel'] ?? '');
        return self::open('div', $n, 'corva-signature corva-field', ['data-corva-signature' => true])
            . '<span class="corva-field__label" id="' . self::e($id) . '-label">' . self::e($label) . '</span>'
            . '<canvas class="corva-signature__canvas" width="600" height="200" role="img" tabindex="0" aria-labelledby="' . self::e($id) . '-label"></canvas>'
            . '<input type="hidden" class="corva-signature__value"' . self::attrs(['name' => self::text($n['name'] ?? '')]) . '>'
            . '<div class="corva-signature__footer">' . ($hint !== '' ? '<p class="corva-field__hint">' . self::e($hint) . '</p>' : '<span></span>')
            . '<button type="button" class="corva-signature__clear">' . self::e($clear !== '' ? $clear : 'Clear') . '</button></div></div>';
    }

    private static function cTree(array $n, int $d): string
    {
        return self::open('div', $n, 'corva-tree', ['role' => 'navigation', 'aria-label' => self::text($n['label'] ?? '') ?: 'Tree'])
            . self::treeList($n['items'] ?? null, 0) . '</div>';
    }

    private static function treeList($items, int $level): string
    {
        if ($level > 16) {
            return '';
        }
        $html = '<ul class="corva-tree__list">';
        foreach (self::nodeList($items) as $item) {
            $label = self::text($item['label'] ?? '');
            $href = self::url($item['href'] ?? null);
            $text = $href !== null ? '<a href="' . self::e($href) . '">' . self::e($label) . '</a>' : '<span>' . self::e($label) . '</span>';
            $children = self::nodeList($item['items'] ?? null);
            if ($children !== []) {
                $html .= '<li class="corva-tree__item"><details class="corva-tree__branch"' . (($item['open'] ?? true) !== false ? ' open' : '') . '><summary>'
                    . self::icon('chevron-right', 'corva-tree__chevron') . self::icon('folder') . $text . '</summary>'
                    . self::treeList($children, $level + 1) . '</details></li>';
            } else {
                $html .= '<li class="corva-tree__item corva-tree__leaf">' . self::icon('file') . $text . '</li>';
            }
        }
        return $html . '</ul>';
    }

    private static function cContextMenu(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $target = self::text($n['targetLabel'] ?? '');
        return self::open('div', $n, 'corva-context-menu', ['data-corva-context-menu' => true])
            . '<div class="corva-context-menu__target" tabindex="0">' . self::e($target) . '</div>'
            . '<details class="corva-menu corva-context-menu__menu"><summary class="corva-menu__button" aria-label="' . self::e($label !== '' ? $label : 'Options') . '">'
            . self::icon('more') . '</summary>' . self::menuList($n['items'] ?? null) . '</details></div>';
    }

    private static function cSplitPane(array $n, int $d): string
    {
        $orientation = self::pick($n, 'orientation', ['horizontal', 'vertical'], 'horizontal');
        $ratio = self::number($n['ratio'] ?? null);
        $ratio = $ratio === null ? 0.5 : max(0.1, min(0.9, $ratio));
        $children = self::nodeList($n['children'] ?? null);
        $first = isset($children[0]) ? self::node($children[0], $d + 1) : '';
        $rest = '';
        foreach (array_slice($children, 1) as $child) {
            $rest .= self::node($child, $d + 1);
        }
        return self::open('div', $n, 'corva-split-pane corva-split-pane--' . $orientation, ['style' => '--_split:' . round($ratio * 100, 1) . '%'])
            . '<div class="corva-split-pane__pane">' . $first . '</div><div class="corva-split-pane__divider" aria-hidden="true"></div>'
            . '<div class="corva-split-pane__pane">' . $rest . '</div></div>';
    }

    private static function cFilterBar(array $n, int $d): string
    {
        $id = self::controlId($n);
        $label = self::text($n['label'] ?? '');
        $name = self::text($n['name'] ?? '');
        $html = self::open('div', $n, 'corva-filter-bar', ['role' => 'search', 'aria-label' => $label])
            . '<div class="corva-search">' . self::icon('search', 'corva-search__icon')
            . '<label class="corva-visually-hidden" for="' . self::e($id) . '">' . self::e($label !== '' ? $label : 'Search') . '</label>'
            . '<input class="corva-input corva-search__input" type="search"' . self::attrs([
                'id' => $id,
                'name' => $name !== '' ? $name : 'q',
                'value' => self::text($n['value'] ?? ''),
                'placeholder' => self::text($n['placeholder'] ?? ''),
            ]) . '></div>';
        $filters = self::nodeList($n['filters'] ?? null);
        if ($filters !== []) {
            $html .= '<div class="corva-filter-bar__filters">';
            foreach ($filters as $filter) {
                $html .= '<button type="button" class="corva-chip corva-filter-bar__chip" aria-pressed="' . (($filter['selected'] ?? null) === true ? 'true' : 'false')
                    . '" data-value="' . self::e(self::text($filter['value'] ?? '')) . '">' . self::e(self::text($filter['label'] ?? '')) . '</button>';
            }
            $html .= '</div>';
        }
        return $html . '</div>';
    }

    private static function cNotificationCenter(array $n, int $d): string
    {
        $items = self::nodeList($n['items'] ?? null);
        $unread = 0;
        foreach ($items as $item) {
            if (($item['unread'] ?? null) === true) {
                $unread++;
            }
        }
        $label = self::text($n['label'] ?? '');
        $html = self::open('details', $n, 'corva-notifications') . '<summary class="corva-notifications__button">' . self::icon('bell')
            . '<span>' . self::e($label !== '' ? $label : 'Notifications') . '</span>'
            . ($unread > 0 ? '<span class="corva-notifications__count">' . $unread . '<span class="corva-visually-hidden"> unread</span></span>' : '')
            . '</summary><div class="corva-notifications__panel">';
        if ($items === []) {
            $html .= '<p class="corva-notifications__empty">You\'re all caught up.</p>';
        } else {
            $html .= '<ul class="corva-notifications__list">';
            foreach ($items as $item) {
                $message = self::text($item['message'] ?? '');
                $time = self::text($item['time'] ?? '');
                $html .= '<li class="corva-notifications__item' . (($item['unread'] ?? null) === true ? ' is-unread' : '') . '">'
                    . '<span class="corva-notifications__title">' . self::e(self::text($item['title'] ?? '')) . '</span>'
                    . ($message !== '' ? '<span class="corva-notifications__message">' . self::e($message) . '</span>' : '')
                    . ($time !== '' ? '<span class="corva-notifications__time">' . self::e($time) . '</span>' : '') . '</li>';
            }
            $html .= '</ul>';
        }
        return $html . '</div></details>';
    }

    // ---------------------------------------------------------------- charts

    private static function cChart(array $n, int $d): string
    {
        $label = self::text($n['label'] ?? '');
        $mark = strtolower(self::text($n['mark'] ?? ''));
        $height = (int) max(40, min(1200, self::number($n['height'] ?? null) ?? ($mark === 'sparkline' ? 64 : 240)));
        [$labels, $series] = self::chartData($n);
        $id = self::controlId($n) . '-chart';
        $html = self::open('figure', $n, 'corva-chart corva-chart--' . ($mark !== '' && preg_match('/^[a-z-]+$/', $mark) ? $mark : 'bar'));
        $html .= '<figcaption class="corva-chart__title" id="' . self::e($id) . '-title">' . self::e($label) . '</figcaption>';
        // Charts in grid cells get a narrower drawing so their labels stay readable when scaled down.
        // Charts in grid cells are narrow: fewer axis labels fit.
        $width = self::$narrow > 0 ? 4 : 12;
        $empty = $html . '<div class="corva-chart__empty">' . self::icon('chart') . '<span>No data yet</span></div></figure>';
        if ($labels === [] || $series === []) {
            return $empty;
        }
        switch ($mark) {
            case 'donut':
            case 'pie':
                $svg = self::donut($labels, $series, $id);
                break;
            case 'line':
            case 'area':
            case 'sparkline':
                $svg = self::lineChart($labels, $series, $width, $height, $mark, $id, self::text($n['x'] ?? ''));
                break;
            case 'stacked-bar':
                $svg = self::barChart($labels, $series, $width, $height, true, $id, self::text($n['x'] ?? ''));
                break;
            default:
                $svg = self::barChart($labels, $series, $width, $height, false, $id, self::text($n['x'] ?? ''));
        }
        if ($svg === null) {
            return $empty;
        }
        if (count($series) > 1 || $mark === 'donut' || $mark === 'pie') {
            $html .= self::legend($mark === 'donut' || $mark === 'pie' ? $labels : array_column($series, 0));
        }
        return $html . $svg . self::chartTable($labels, $series, self::text($n['x'] ?? ''), $label) . '</figure>';
    }

    /** @return array{0: list<string>, 1: list<array{0: string, 1: list<float|null>}>} labels and named series aligned to them */
    private static function chartData(array $n): array
    {
        $labels = [];
        foreach (is_array($n['labels'] ?? null) ? $n['labels'] : [] as $label) {
            $labels[] = self::text($label);
        }
        $series = [];
        if (is_array($n['series'] ?? null) && $n['series'] !== []) {
            foreach (self::nodeList($n['series']) as $entry) {
                $points = [];
                foreach (self::nodeList($entry['points'] ?? null) as $point) {
                    $x = self::text($point['x'] ?? '');
                    $points[$x] = self::number($point['y'] ?? null);
                    if (!in_array($x, $labels, true)) {
                        $labels[] = $x;
                    }
                }
                $series[] = [self::text($entry['label'] ?? ''), $points];
            }
            $aligned = [];
            foreach ($series as [$name, $points]) {
                $values = [];
                foreach ($labels as $x) {
                    $values[] = $points[$x] ?? null;
                }
                $aligned[] = [$name, $values];
            }
            return self::anyValue($aligned) ? [$labels, $aligned] : [[], []];
        }
        $values = [];
        $raw = is_array($n['values'] ?? null) ? array_values($n['values']) : [];
        foreach ($raw as $i => $value) {
            if (!isset($labels[$i])) {
                $labels[$i] = (string) ($i + 1);
            }
            $values[] = self::number($value);
        }
        $labels = array_slice($labels, 0, count($values));
        $series = [[self::text($n['label'] ?? ''), $values]];
        return self::anyValue($series) ? [$labels, $series] : [[], []];
    }

    /** Whether some series holds a number: values that were not finite numbers are dropped, and nothing else is drawn. */
    private static function anyValue(array $series): bool
    {
        foreach ($series as [, $values]) {
            foreach ($values as $v) {
                if ($v !== null) {
                    return true;
                }
            }
        }
        return false;
    }

    private static function legend(array $names): string
    {
        $html = '<ul class="corva-chart__legend" aria-hidden="true">';
        foreach ($names as $i => $name) {
            $html .= '<li><span class="corva-chart__swatch corva-chart-c' . ($i % self::CHART_COLORS + 1) . '"></span>' . self::e($name) . '</li>';
        }
        return $html . '</ul>';
    }

    /** The text alternative: the same numbers as a table, for screen readers and without graphics. */
    private static function chartTable(array $labels, array $series, string $x, string $label): string
    {
        $html = '<details class="corva-chart__data"><summary>Show data</summary><table class="corva-table"><caption class="corva-visually-hidden">'
            . self::e($label) . '</caption><thead><tr><th scope="col">' . self::e($x !== '' ? $x : 'Label') . '</th>';
        foreach ($series as $i => [$name]) {
            $html .= '<th scope="col">' . self::e($name !== '' ? $name : 'Value' . ($i > 0 ? ' ' . ($i + 1) : '')) . '</th>';
        }
        $html .= '</tr></thead><tbody>';
        $decimals = [];
        foreach ($series as $s => [, $values]) {
            $decimals[$s] = 0;
            foreach ($values as $v) {
                $decimals[$s] = $v === null ? $decimals[$s] : max($decimals[$s], self::decimalsOf($v));
            }
        }
        foreach ($labels as $i => $text) {
            $html .= '<tr><th scope="row">' . self::e($text) . '</th>';
            foreach ($series as $s => [, $values]) {
                $html .= '<td class="is-numeric">' . ($values[$i] === null ? '' : self::e(self::figure($values[$i], $decimals[$s]))) . '</td>';
            }
            $html .= '</tr>';
        }
        return $html . '</tbody></table></details>';
    }

    /**
     * Axis ticks covering [min, max], given in chart units, on steps of 1, 2 or
     * 5 times a power of ten, never finer than `minStep`; empty when no finite
     * scale covers them. @return list<float>
     */
    private static function ticks(float $min, float $max, float $minStep = 0.0, int $count = 4): array
    {
        if (!is_finite($min) || !is_finite($max)) {
            return [];
        }
        if ($max <= $min) {
            $max = $min + max(1.0, $minStep);
        }
        $raw = ($max - $min) / $count;
        $magnitude = 10 ** floor(log10($raw));
        if (!($magnitude > 0) || !is_finite($magnitude)) {
            return [];
        }
        $step = 10 * $magnitude;
        foreach ([1, 2, 5] as $factor) {
            if ($raw <= $factor * $magnitude * (1 + 1e-9)) {
                $step = $factor * $magnitude;
                break;
            }
        }
        $step = max($step, $minStep);
        // Ticks are whole multiples of the step, so a long run never drifts off it;
        // the first lies at or below the smallest value, the last at or above the largest.
        $ticks = [];
        $last = ceil($max / $step - 1e-9);
        for ($k = floor($min / $step + 1e-9); $k <= $last && count($ticks) <= 12; $k++) {
            $ticks[] = $k * $step;
        }
        return count($ticks) >= 2 ? $ticks : [];
    }

    /**
     * The power of ten at or below the largest magnitude among the values (1
     * when there is none): charts are laid out in units of it, so spans and
     * stacked sums of extreme values stay finite while round steps stay round.
     */
    private static function chartUnit(array $series): float
    {
        $largest = 0.0;
        foreach ($series as [, $values]) {
            foreach ($values as $v) {
                if ($v !== null) {
                    $largest = max($largest, abs($v));
                }
            }
        }
        if (!($largest > 0)) {
            return 1.0;
        }
        $unit = 10 ** floor(log10($largest));
        // Below the smallest normal double the power of ten is no longer exact.
        return ($unit > 0 && is_finite($unit) && $unit >= 1e-300) ? $unit : $largest;
    }

    /** The finest step a whole-number axis allows, in chart units: one, or none when some value has a fraction. */
    private static function wholeStep(array $series, float $unit): float
    {
        foreach ($series as [, $values]) {
            foreach ($values as $v) {
                if ($v !== null && floor($v) !== $v) {
                    return 0.0;
                }
            }
        }
        return 1.0 / $unit;
    }

    /** Position from the top of a plot of the given height for a value in chart units, on the axis [lo, hi]. */
    private static function scaleY(float $lo, float $hi, float $top, float $plotH): callable
    {
        return static fn(float $u): float => $top + $plotH - ($u - $lo) / ($hi - $lo) * $plotH;
    }

    private const PLOT_W = 1000.0;

    private static function svgOpen(string $viewBox, string $id, string $class, string $aspect): string
    {
        return '<svg class="corva-chart__svg ' . $class . '" viewBox="' . $viewBox . '" role="img" aria-labelledby="' . self::e($id) . '-title"'
            . ' preserveAspectRatio="' . $aspect . '" focusable="false">';
    }

    /**
     * The plot frame: the drawing stretches to the frame's width while the axis
     * labels are HTML, so text keeps its size on a phone and on a wide screen.
     */
    private static function plotFrame(string $svg, array $yTicks, array $xLabels, string $xName, int $height): string
    {
        $html = '<div class="corva-chart__frame' . ($xLabels === [] && $yTicks === [] ? ' corva-chart__frame--bare' : '') . '" style="--_plot-h:' . $height . 'px">'
            . '<div class="corva-chart__plot">' . $svg;
        foreach ($yTicks as [$percent, $text]) {
            $html .= sprintf('<span class="corva-chart__ytick" style="top:%.2f%%" aria-hidden="true">%s</span>', $percent, self::e($text));
        }
        foreach ($xLabels as [$percent, $text, $odd]) {
            $html .= sprintf('<span class="corva-chart__xtick%s" style="left:%.2f%%" aria-hidden="true">%s</span>', $odd ? ' is-odd' : '', $percent, self::e($text));
        }
        $html .= '</div>';
        if ($xName !== '') {
            $html .= '<div class="corva-chart__axis-name" aria-hidden="true">' . self::e($xName) . '</div>';
        }
        return $html . '</div>';
    }

    /** Every label, or every n-th one when they would crowd the axis; every other one is marked for phones. @return list<array{0: float, 1: string, 2: bool}> */
    private static function xTicks(array $labels, callable $x, int $room): array
    {
        $count = count($labels);
        $every = max(1, (int) ceil($count / max(1, $room)));
        $out = [];
        foreach ($labels as $i => $label) {
            if ($i % $every === 0) {
                $out[] = [$x($i) / self::PLOT_W * 100, mb_strlen($label) > 12 ? mb_substr($label, 0, 11) . '…' : $label, intdiv($i, $every) % 2 === 1];
            }
        }
        return $out;
    }

    private static function barChart(array $labels, array $series, int $room, int $height, bool $stacked, string $id, string $xName): ?string
    {
        $unit = self::chartUnit($series);
        $min = 0.0;
        $max = 0.0;
        foreach ($labels as $i => $unused) {
            $positive = 0.0;
            $negative = 0.0;
            foreach ($series as [, $values]) {
                $v = ($values[$i] ?? 0.0) / $unit;
                if ($stacked) {
                    $v >= 0 ? $positive += $v : $negative += $v;
                } else {
                    $max = max($max, $v);
                    $min = min($min, $v);
                }
            }
            if ($stacked) {
                $max = max($max, $positive);
                $min = min($min, $negative);
            }
        }
        $ticks = self::ticks($min, $max, self::wholeStep($series, $unit));
        if ($ticks === []) {
            return null;
        }
        $plotH = (float) $height;
        $y = self::scaleY(min($ticks), max($ticks), 0.0, $plotH);
        $band = self::PLOT_W / max(1, count($labels));
        $groups = $stacked ? 1 : count($series);
        $barW = min($band * 0.72 / $groups, 90.0);
        $svg = self::svgOpen('0 0 ' . self::PLOT_W . ' ' . $height, $id, 'corva-chart__svg--bar', 'none') . self::gridLines($ticks, $y);
        foreach ($labels as $i => $label) {
            $x0 = $band * $i + ($band - $barW * $groups) / 2;
            $base = ['+' => 0.0, '-' => 0.0];
            foreach ($series as $s => [$name, $values]) {
                $v = $values[$i] ?? null;
                if ($v === null) {
                    continue;
                }
                $u = $v / $unit;
                if ($stacked) {
                    $sign = $u >= 0 ? '+' : '-';
                    $from = $base[$sign];
                    $base[$sign] += $u;
                    $y1 = $y($from);
                    $y2 = $y($from + $u);
                    $x = $x0;
                } else {
                    $y1 = $y(0.0);
                    $y2 = $y($u);
                    $x = $x0 + $barW * $s;
                }
                $svg .= sprintf('<rect class="corva-chart__bar corva-chart-c%d" x="%.1f" y="%.1f" width="%.1f" height="%.1f"><title>%s</title></rect>',
                    $s % self::CHART_COLORS + 1, $x, min($y1, $y2), $barW, max(0.5, abs($y1 - $y2)),
                    self::e(($name !== '' && count($series) > 1 ? $name . ', ' : '') . $label . ': ' . self::figure($v, self::decimalsOf($v))));
            }
        }
        $svg .= '</svg>';
        $xTicks = self::xTicks($labels, static fn(int $i): float => $band * ($i + 0.5), $room);
        return self::plotFrame($svg, self::yTicks($ticks, $y, $plotH, $unit), $xTicks, $xName, $height);
    }

    private static function lineChart(array $labels, array $series, int $room, int $height, string $mark, string $id, string $xName): ?string
    {
        $spark = $mark === 'sparkline';
        $unit = self::chartUnit($series);
        $min = INF;
        $max = -INF;
        foreach ($series as [, $values]) {
            foreach ($values as $v) {
                if ($v !== null) {
                    $min = min($min, $v / $unit);
                    $max = max($max, $v / $unit);
                }
            }
        }
        if ($min === INF) {
            $min = 0.0;
            $max = 1.0;
        }
        if (!$spark) {
            $min = min(0.0, $min);
        }
        $ticks = $spark ? [$min, $max > $min ? $max : $min + 1] : self::ticks($min, $max, self::wholeStep($series, $unit));
        if ($ticks === []) {
            return null;
        }
        $lo = min($ticks);
        $hi = max($ticks);
        $plotH = (float) $height;
        $pad = $spark ? 4.0 : 0.0;
        $count = count($labels);
        // Points sit in the middle of equal bands, like bars, so labels line up for both.
        $band = self::PLOT_W / max(1, $count);
        $xAt = static fn(int $i): float => $band * ($i + 0.5);
        $y = self::scaleY($lo, $hi, $pad, $plotH - 2 * $pad);
        $svg = self::svgOpen('0 0 ' . self::PLOT_W . ' ' . $height, $id, 'corva-chart__svg--' . $mark, 'none');
        if (!$spark) {
            $svg .= self::gridLines($ticks, $y);
        }
        foreach ($series as $s => [$name, $values]) {
            $points = [];
            foreach ($values as $i => $v) {
                if ($v !== null) {
                    $points[] = [$xAt($i), $y($v / $unit)];
                }
            }
            if ($points === []) {
                continue;
            }
            $color = $s % self::CHART_COLORS + 1;
            $path = '';
            foreach ($points as $k => [$px, $py]) {
                $path .= ($k === 0 ? 'M' : 'L') . sprintf('%.1f %.1f', $px, $py);
            }
            if (count($points) === 1) {
                $path .= sprintf('L%.1f %.1f', $points[0][0] + 0.1, $points[0][1]);
            }
            if ($mark === 'area' || $spark) {
                $floor = $y(max($lo, min(0.0, $hi)));
                $svg .= sprintf('<path class="corva-chart__area corva-chart-c%d" d="%sL%.1f %.1fL%.1f %.1fZ"/>', $color, $path,
                    end($points)[0], $floor, $points[0][0], $floor);
            }
            $svg .= '<path class="corva-chart__line corva-chart-c' . $color . '" d="' . $path . '"><title>' . self::e($name) . '</title></path>';
        }
        $svg .= '</svg>';
        if ($spark) {
            return self::plotFrame($svg, [], [], '', $height);
        }
        return self::plotFrame($svg, self::yTicks($ticks, $y, $plotH, $unit), self::xTicks($labels, $xAt, $room), $xName, $height);
    }

    private static function donut(array $labels, array $series, string $id): string
    {
        // A donut shows one value per label: the first series, or each label's total over all series.
        // Shares are taken in chart units, so totals past the largest double still divide the ring.
        $unit = self::chartUnit($series);
        $totals = [];
        foreach ($labels as $i => $unused) {
            $sum = 0.0;
            foreach ($series as [, $values]) {
                $sum += max(0.0, ($values[$i] ?? 0.0) / $unit);
            }
            $totals[] = $sum;
        }
        $all = array_sum($totals);
        $size = 220;
        $r = 80.0;
        $c = 2 * M_PI * $r;
        $html = self::svgOpen('0 0 ' . $size . ' ' . $size, $id, 'corva-chart__svg--donut', 'xMidYMid meet') . '<g transform="rotate(-90 110 110)">'
            . '<circle class="corva-chart__donut-track" cx="110" cy="110" r="80"/>';
        $offset = 0.0;
        foreach ($totals as $i => $v) {
            if ($all <= 0 || $v <= 0) {
                continue;
            }
            $length = $v / $all * $c;
            $html .= sprintf('<circle class="corva-chart__slice corva-chart-c%d" cx="110" cy="110" r="80" stroke-dasharray="%.2f %.2f" stroke-dashoffset="%.2f"><title>%s</title></circle>',
                $i % self::CHART_COLORS + 1, $length, $c - $length, -$offset, self::e($labels[$i] . ': ' . self::figure($v * $unit, self::decimalsOf($v * $unit))));
            $offset += $length;
        }
        return $html . '</g><text class="corva-chart__total" x="110" y="106" text-anchor="middle">' . self::e(self::formatNumber($all * $unit)) . '</text>'
            . '<text class="corva-chart__total-label" x="110" y="128" text-anchor="middle">Total</text></svg>';
    }

    private static function gridLines(array $ticks, callable $y): string
    {
        $html = '<g class="corva-chart__grid">';
        foreach ($ticks as $t) {
            $py = $y((float) $t);
            $html .= sprintf('<line x1="0" x2="%d" y1="%.1f" y2="%.1f"/>', (int) self::PLOT_W, $py, $py);
        }
        return $html . '</g>';
    }

    /** @return list<array{0: float, 1: string}> tick positions in percent from the top, and their texts */
    private static function yTicks(array $ticks, callable $y, float $plotH, float $unit): array
    {
        $out = [];
        foreach ($ticks as $t) {
            $out[] = [$y((float) $t) / $plotH * 100, self::shortNumber((float) $t * $unit)];
        }
        return $out;
    }

    // ---------------------------------------------------------------- helpers

    /** Text of a scalar; anything else is empty. */
    private static function text($value): string
    {
        if (is_string($value)) {
            return $value;
        }
        if (is_int($value)) {
            return (string) $value;
        }
        if (is_float($value)) {
            return self::formatNumber($value);
        }
        return '';
    }

    private static function number($value): ?float
    {
        if (is_int($value) || is_float($value)) {
            return is_finite((float) $value) ? (float) $value : null;
        }
        if (is_string($value) && is_numeric(trim($value))) {
            $number = (float) trim($value);
            return is_finite($number) ? $number : null;
        }
        return null;
    }

    private static function formatNumber(float $value): string
    {
        if (!is_finite($value)) {
            return '';
        }
        $abs = abs($value);
        if ($abs >= 1e15 || ($abs > 0 && $abs < 1e-4)) {
            return self::scientific($value, 3);
        }
        if (floor($value) === $value) {
            return (string) (int) $value;
        }
        return rtrim(rtrim(sprintf('%.4F', $value), '0'), '.');
    }

    /** Mantissa with at most the given decimals, trailing zeros dropped: 1e+308, 4.941e-324. */
    private static function scientific(float $value, int $decimals): string
    {
        return (string) preg_replace('/\.?0+e/', 'e', sprintf('%.' . $decimals . 'e', $value));
    }

    /**
     * A number as the page shows it: thousands grouped and exactly `decimals`
     * decimals; magnitudes a double cannot print plainly in scientific form.
     */
    private static function figure(float $value, int $decimals): string
    {
        $abs = abs($value);
        if (!is_finite($value) || $abs >= 1e15 || ($abs > 0 && $abs < 1e-4)) {
            return self::formatNumber($value);
        }
        $text = number_format($value, $decimals, '.', ',');
        // A negative value that rounds to nothing reads as nothing.
        return $text[0] === '-' && preg_match('/^-[0.,]+$/', $text) ? substr($text, 1) : $text;
    }

    /** Decimals a figure needs: none when whole, else two, or up to four when it has them. */
    private static function decimalsOf(float $value): int
    {
        if (!is_finite($value) || floor($value) === $value) {
            return 0;
        }
        $fraction = rtrim(substr(strrchr(sprintf('%.4F', $value), '.') ?: '', 1), '0');
        return $fraction === '' ? 0 : max(2, strlen($fraction));
    }

    /**
     * A value written as a plain decimal number ("1284", "-3.5", 12.5);
     * null for anything else, and for codes with a leading zero ("007").
     */
    private static function plainNumber($value): ?float
    {
        if (is_int($value) || is_float($value)) {
            return is_finite((float) $value) ? (float) $value : null;
        }
        if (!is_string($value) || !preg_match('/^-?(0|[1-9][0-9]*)(\.[0-9]+)?$/', $value)) {
            return null;
        }
        $number = (float) $value;
        return is_finite($number) ? $number : null;
    }

    /**
     * One number of decimals for a table column whose every filled cell is a
     * plain number, or null when its cells are shown as written: text, or a
     * column of identifiers and years, which are no quantities to group.
     */
    private static function columnDecimals(string $key, array $cells): ?int
    {
        if (preg_match('/(^|_)(id|year)$/i', $key)) {
            return null;
        }
        $decimals = null;
        foreach ($cells as $cell) {
            if ($cell === null || $cell === '') {
                continue;
            }
            $number = self::plainNumber($cell);
            if ($number === null) {
                return null;
            }
            $decimals = max($decimals ?? 0, self::decimalsOf($number));
        }
        return $decimals;
    }

    private static function shortNumber(float $value): string
    {
        if (!is_finite($value)) {
            return '';
        }
        $abs = abs($value);
        if ($abs >= 1e12 || ($abs > 0 && $abs < 0.01)) {
            return self::scientific($value, 2);
        }
        foreach ([[1e9, 'B'], [1e6, 'M'], [1e3, 'k']] as [$unit, $suffix]) {
            if ($abs >= $unit) {
                return self::formatNumber(round($value / $unit, 1)) . $suffix;
            }
        }
        return self::formatNumber(round($value, 2));
    }

    private static function money(float $amount, string $currency): string
    {
        $symbols = ['USD' => '$', 'EUR' => '€', 'GBP' => '£', 'JPY' => '¥', 'CHF' => 'CHF ', 'CAD' => 'CA$', 'AUD' => 'A$'];
        $decimals = $currency === 'JPY' ? 0 : 2;
        $text = number_format($amount, $decimals, '.', ',');
        return isset($symbols[$currency]) ? $symbols[$currency] . $text : $text . ' ' . $currency;
    }

    private static function coordinates(float $lat, float $lon): string
    {
        return sprintf('%.4f° %s, %.4f° %s', abs($lat), $lat >= 0 ? 'N' : 'S', abs($lon), $lon >= 0 ? 'E' : 'W');
    }

    private static function humanize(string $key): string
    {
        $text = trim(str_replace(['_', '-'], ' ', $key));
        return $text === '' ? $key : mb_strtoupper(mb_substr($text, 0, 1)) . mb_substr($text, 1);
    }

    private static function e(string $text): string
    {
        return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE | ENT_HTML5, 'UTF-8');
    }

    /** Attributes with escaped values; false, null and "" leave an attribute out, true writes it bare. */
    private static function attrs(array $attrs): string
    {
        $html = '';
        foreach ($attrs as $name => $value) {
            if ($value === true) {
                $html .= ' ' . $name;
            } elseif (is_string($value) && $value !== '') {
                $html .= ' ' . $name . '="' . self::e($value) . '"';
            }
        }
        return $html;
    }

    /** The node's value when it is one of the allowed texts, else the fallback. */
    private static function pick(array $n, string $key, array $allowed, string $fallback): string
    {
        $value = $n[$key] ?? null;
        return is_string($value) && in_array($value, $allowed, true) ? $value : $fallback;
    }

    private static function mod(string $prefix, array $n, string $key, array $allowed): string
    {
        $value = $n[$key] ?? null;
        return is_string($value) && in_array($value, $allowed, true) ? ' ' . $prefix . $value : '';
    }

    /** [label, value] pairs from option objects or plain texts. @return list<array{0:string,1:string}> */
    private static function options($options): array
    {
        $out = [];
        foreach (is_array($options) ? $options : [] as $option) {
            if (is_array($option)) {
                $label = self::text($option['label'] ?? '');
                $value = array_key_exists('value', $option) ? self::text($option['value']) : $label;
                $out[] = [$label !== '' ? $label : $value, $value];
            } elseif (is_scalar($option)) {
                $out[] = [self::text($option), self::text($option)];
            }
        }
        return $out;
    }

    /** An element id derived from the node id, unique within one request. */
    private static function controlId(array $n): string
    {
        $id = isset($n['id']) && is_string($n['id']) ? preg_replace('/[^A-Za-z0-9_-]+/', '-', $n['id']) : '';
        self::$serial++;
        return 'corva-' . ($id !== '' ? $id : 'n' . self::$serial);
    }

    /**
     * A link or media address when it is safe: http(s), mailto:, tel:, or a
     * relative path. Anything with another scheme (javascript:, data:, …) is refused.
     */
    private static function url($value): ?string
    {
        if (!is_string($value)) {
            return null;
        }
        $url = trim($value);
        if ($url === '' || preg_match('/[\x00-\x1F\x7F]/', $url)) {
            return null;
        }
        // Browsers drop tabs and line breaks inside schemes; those were refused above.
        if (preg_match('/^([A-Za-z][A-Za-z0-9+.\-]*):/', $url, $m)) {
            return in_array(strtolower($m[1]), ['http', 'https', 'mailto', 'tel'], true) ? $url : null;
        }
        if (str_starts_with($url, '\\') || str_starts_with($url, '/\\')) {
            return null;
        }
        return $url;
    }

    private static function toneIcon(string $tone): string
    {
        return ['success' => 'check-circle', 'warning' => 'alert', 'danger' => 'alert-octagon'][$tone] ?? 'info';
    }

    private static function iconName($value): ?string
    {
        if (!is_string($value) || $value === '') {
            return null;
        }
        $name = strtolower(trim($value));
        if (self::$iconNames === null) {
            self::$iconNames = [];
            $index = @file_get_contents(__DIR__ . '/corvanelle-icons.json');
            $decoded = is_string($index) ? json_decode($index, true) : null;
            foreach (is_array($decoded['icons'] ?? null) ? $decoded['icons'] : [] as $icon) {
                if (is_array($icon) && is_string($icon['name'] ?? null)) {
                    self::$iconNames[$icon['name']] = true;
                    foreach (is_array($icon['aliases'] ?? null) ? $icon['aliases'] : [] as $alias) {
                        if (is_string($alias)) {
                            self::$iconNames[$alias] = $icon['name'];
                        }
                    }
                }
            }
        }
        $known = self::$iconNames[$name] ?? null;
        if ($known === null) {
            return self::$iconNames === [] && preg_match('/^[a-z0-9-]{1,40}$/', $name) ? $name : 'dot';
        }
        return $known === true ? $name : $known;
    }

    private static function icon(string $name, string $class = ''): string
    {
        return '<svg class="corva-icon' . ($class !== '' ? ' ' . $class : '') . '" aria-hidden="true" focusable="false"><use href="'
            . self::ICON_SPRITE . '#corva-icon-' . self::e($name) . '"></use></svg>';
    }
}

}
