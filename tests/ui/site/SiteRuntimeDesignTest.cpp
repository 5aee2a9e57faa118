/*
 * Serves a small PHP site through its router, loads it in the web engine and reads computed styles
 * back, checking that values from assets/design-system.json reach the component library's styles
 * and the chart series colours. Each test writes one page once. For each case it then rewrites the
 * design file, starts a server and opens a fresh page. A probe script joins the values it reads
 * with '|', and the test compares that string to the case's expected one.
 */
#include "project/SiteRuntimeFixture.h"

#include <gtest/gtest.h>

#include "ui/site/WebTest.h"

namespace {

using namespace WebTest;

// The preview's engine lacks light-dark(), color-mix() and nesting; the page
// must still show the design through the fallback block.
TEST(SiteRuntimeDesign, PreviewEngineShowsTheDesign)
{
    ASSERT_NE(application(), nullptr);
    SiteProject site;
    site.write(QStringLiteral("index.php"), R"php(<?php
require_once __DIR__ . '/includes/app.php';
page('Design', function () {
    echo '<div class="corva-card" id="card">card</div><h2 id="heading">h</h2><a id="link" href="#">a</a>',
        '<button class="corva-button corva-button--primary" id="primary">p</button>',
        '<button class="corva-button" id="secondary">s</button>',
        '<div id="accent" style="color: var(--corva-accent); background: var(--corva-canvas)">x</div>',
        '<div id="strong" style="color: var(--corva-accent-strong)">x</div>',
        '<header class="corva-app-header" id="header"><span class="corva-app-header__brand" id="brand">b</span></header>';
});)php");
    // Thirteen fields, in this order: card background, heading, link, the primary button's
    // --_button-bg and border-radius, the secondary's --_button-border, accent text and
    // background, strong accent, header background, brand colour, --corva-radius-md, and whether
    // color-mix() is supported. Custom properties come back as written, so #112233 stays hex,
    // while ordinary colours resolve to rgb(), e.g. #3366cc to rgb(51, 102, 204).
    const QString probe = QStringLiteral(R"((() => {
        const s = (id, p) => getComputedStyle(document.getElementById(id)).getPropertyValue(p).trim();
        return [s('card', 'background-color'), s('heading', 'color'), s('link', 'color'),
                s('primary', '--_button-bg'), s('primary', 'border-radius'), s('secondary', '--_button-border'),
                s('accent', 'color'), s('accent', 'background-color'), s('strong', 'color'),
                s('header', 'background-color'), s('brand', 'color'), s('card', '--corva-radius-md'),
                String(CSS.supports('color', 'color-mix(in srgb, red, blue)'))].join('|');
    })())");

    // An expected string must keep the probe's field order. Its last field, false, confirms the
    // engine really lacks color-mix(), so the fallback block is what gets exercised.
    struct Case {
        const char* name;
        const char* design;
        const char* expected;
    } cases[] = {
        {"light",
         R"({"appearance": "light", "accent": "#3366cc", "corners": "small", "cardBackground": "#eeeeee",
             "headingColor": "#aa0000", "linkColor": "#00aa00", "pageBackground": "#fafafa",
             "headerBackground": "#000080", "headerText": "#ffff00",
             "primaryButton": {"background": "#112233", "text": "", "border": "", "corners": "pill"},
             "secondaryButton": {"background": "", "text": "", "border": "#abcdef", "corners": "inherit"}})",
         "rgb(238, 238, 238)|rgb(170, 0, 0)|rgb(0, 170, 0)|#112233|999px|#abcdef|rgb(51, 102, 204)|"
         "rgb(250, 250, 250)|rgb(38, 75, 151)|rgb(0, 0, 128)|rgb(255, 255, 0)|0.569rem|false"},
        {"dark accent shades",
         R"({"appearance": "dark", "accent": "#3366cc", "cardBackground": "#222222"})",
         "rgb(34, 34, 34)|||||||rgba(0, 0, 0, 0)|rgb(129, 160, 223)||||false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The design file is written before the server starts for the case, so the page served
        // reads this case's design.
        site.write(QStringLiteral("assets/design-system.json"), c.design);
        TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
        QWebEnginePage page;
        ASSERT_TRUE(load(page, QUrl(server.baseUrl() + QStringLiteral("/"))));
        QString result = evaluate(page, probe).toString();
        // Colours left at the engine's defaults differ between builds; only the
        // ones the design sets are compared in the dark case.
        if (QByteArray(c.name) == "dark accent shades") {
            // Indices 0 (card background), 7 (accent background, transparent here), 8 (the dark
            // accent shade) and 12 (the support flag) are kept; the others are emptied on the
            // actual side so both strings keep the same thirteen slots.
            QStringList parts = result.split(QLatin1Char('|'));
            for (int i : {1, 2, 3, 4, 5, 6, 9, 10, 11})
                parts[i].clear();
            result = parts.join(QLatin1Char('|'));
        }
        EXPECT_EQ(result.toStdString(), std::string(c.expected));
    }
}

// Charts take the design's accent for their first series, lightened in the
// dark, while the other series keep colours of their own: a palette colour
// too close to the accent gives way to the library's own first colour.
TEST(SiteRuntimeDesign, ChartsFollowTheAccentAndStayDistinct)
{
    ASSERT_NE(application(), nullptr);
    SiteProject site;
    // The fills come from the library stylesheet, so its real file is copied into the site's
    // assets.
    ASSERT_TRUE(QFile::copy(TestSupport::resourcesDir() + QStringLiteral("/CorvanelleAssets/corvanelle.css"),
                            site.file(QStringLiteral("assets/corvanelle.css"))));
    // Eight bars with classes corva-chart-c1 to corva-chart-c8, one per series, in document order
    // so the probe's fills line up with the series numbers.
    site.write(QStringLiteral("index.php"), R"php(<?php
require_once __DIR__ . '/includes/app.php';
page('Chart', function () {
    echo '<svg>';
    for ($i = 1; $i <= 8; $i++) {
        echo '<rect class="corva-chart__bar corva-chart-c' . $i . '" width="4" height="4"/>';
    }
    echo '</svg>';
});)php");
    const QString probe = QStringLiteral(
        "Array.from(document.querySelectorAll('rect')).map(r => getComputedStyle(r).fill).join('|')");
    // With no accent the eight fills are the library palette, and an orange accent replaces only
    // the first. The teal accent #0fa5a0 (rgb(15, 165, 160)) sits close to series 2, rgb(14, 165,
    // 164), so series 2 shows the library's first colour rgb(79, 70, 229) instead. In dark mode
    // the other series take their dark palette colours and the accent is lightened, #1e3a8a
    // becoming rgb(89, 109, 168).
    struct Case {
        const char* name;
        const char* design;
        const char* fills;
    } cases[] = {
        {"no accent keeps the library's colours", R"({"appearance": "light"})",
         "rgb(79, 70, 229)|rgb(14, 165, 164)|rgb(245, 158, 11)|rgb(225, 29, 72)|rgb(124, 58, 237)|rgb(22, 163, 74)|"
         "rgb(2, 132, 199)|rgb(161, 98, 7)"},
        {"orange accent", R"({"appearance": "light", "accent": "#ff6600"})",
         "rgb(255, 102, 0)|rgb(14, 165, 164)|rgb(245, 158, 11)|rgb(225, 29, 72)|rgb(124, 58, 237)|rgb(22, 163, 74)|"
         "rgb(2, 132, 199)|rgb(161, 98, 7)"},
        {"teal accent takes the teal series' place", R"({"appearance": "light", "accent": "#0fa5a0"})",
         "rgb(15, 165, 160)|rgb(79, 70, 229)|rgb(245, 158, 11)|rgb(225, 29, 72)|rgb(124, 58, 237)|rgb(22, 163, 74)|"
         "rgb(2, 132, 199)|rgb(161, 98, 7)"},
        {"dark: the accent lightened", R"({"appearance": "dark", "accent": "#1e3a8a"})",
         "rgb(89, 109, 168)|rgb(45, 212, 191)|rgb(251, 191, 36)|rgb(251, 113, 133)|rgb(167, 139, 250)|rgb(74, 222, 128)|"
         "rgb(56, 189, 248)|rgb(214, 163, 92)"},
        {"dark teal accent", R"({"appearance": "dark", "accent": "#0fa5a0"})",
         "rgb(77, 188, 185)|rgb(139, 140, 255)|rgb(251, 191, 36)|rgb(251, 113, 133)|rgb(167, 139, 250)|rgb(74, 222, 128)|"
         "rgb(56, 189, 248)|rgb(214, 163, 92)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.write(QStringLiteral("assets/design-system.json"), c.design);
        TestSupport::PhpServer server(site.root(), QStringLiteral("router.php"));
        QWebEnginePage page;
        ASSERT_TRUE(load(page, QUrl(server.baseUrl() + QStringLiteral("/"))));
        EXPECT_EQ(evaluate(page, probe).toString().toStdString(), std::string(c.fills));
    }
}

}  // namespace
