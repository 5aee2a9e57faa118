/* Corvanelle blocks: copy-ready page sections for hand-written pages.
 * Each recipe is plain HTML on the library's classes (corvanelle.css and
 * corvanelle-blocks.css); attributes use single quotes so a recipe stays one
 * string. The most useful blocks come first. */
(function (root) {
    "use strict";

    function block(id, category, title, recipe) {
        return { id: id, category: category, title: title, recipe: recipe };
    }

    var blocks = [
        block("hero", "marketing", "Hero with actions",
            "<section class='block-hero'><div class='block-inner block-hero__grid'><div class='block-header'><p class='block-eyebrow'>New</p><h1 class='block-title'>Headline</h1><p class='block-lead'>One sentence on what this site offers.</p><div class='block-actions'><a class='corva-button corva-button--primary' href='/contact.php'>Get started</a><a class='corva-button' href='#features'>Learn more</a></div></div></div></section>"),
        block("features", "marketing", "Feature grid",
            "<section class='block-section' id='features'><div class='block-inner'><div class='block-header'><h2 class='block-title'>Why us</h2></div><div class='block-features'><article class='block-feature'><h3 class='block-feature__title'>Fast</h3><p class='block-feature__text'>Short benefit.</p></article><article class='block-feature'><h3 class='block-feature__title'>Simple</h3><p class='block-feature__text'>Short benefit.</p></article></div></div></section>"),
        block("stats", "data", "Key figures",
            "<section class='block-section block-section--tight'><div class='block-inner block-stats'><div class='block-stat'><span class='block-stat__value'>120</span><span class='block-stat__label'>Orders</span></div><div class='block-stat'><span class='block-stat__value'>98%</span><span class='block-stat__label'>On time</span></div></div></section>"),
        block("card-grid", "content", "Card grid",
            "<div class='corva-grid corva-grid--cards'><article class='corva-card'><div class='corva-card__body'><h3 class='corva-card__title'>Title</h3><p class='corva-card__description'>Supporting text.</p></div></article><article class='corva-card'><div class='corva-card__body'><h3 class='corva-card__title'>Title</h3><p class='corva-card__description'>Supporting text.</p></div></article></div>"),
        block("cta", "marketing", "Call to action",
            "<section class='block-section block-section--muted'><div class='block-inner block-cta'><h2 class='block-title'>Ready to start?</h2><div class='block-actions'><a class='corva-button corva-button--primary' href='/contact.php'>Contact us</a></div></div></section>"),
        block("pricing", "marketing", "Pricing plans",
            "<section class='block-section'><div class='block-inner block-pricing'><article class='block-plan'><h3 class='block-plan__name'>Basic</h3><p class='block-plan__price'>9 €</p><ul class='block-plan__features'><li>One site</li></ul></article><article class='block-plan block-plan--featured'><h3 class='block-plan__name'>Pro</h3><p class='block-plan__price'>29 €</p><ul class='block-plan__features'><li>Ten sites</li></ul></article></div></section>"),
        block("testimonials", "marketing", "Testimonials",
            "<section class='block-section'><div class='block-inner block-testimonials'><figure class='block-quote'><blockquote class='block-quote__text'>Kind words from a customer.</blockquote><figcaption class='block-quote__author'>Name, role</figcaption></figure></div></section>"),
        block("faq", "content", "Questions and answers",
            "<section class='block-section'><div class='block-inner block-faq'><h2 class='block-title'>Questions</h2><details><summary>A question?</summary><p>The answer.</p></details><details><summary>Another question?</summary><p>The answer.</p></details></div></section>"),
        block("contact", "forms", "Contact details",
            "<section class='block-section'><div class='block-inner block-contact'><div class='block-header'><h2 class='block-title'>Contact</h2><p class='block-lead'>We answer within a day.</p></div><div class='block-contact__details corva-stack'><a href='mailto:hello@example.com'>hello@example.com</a><a href='tel:+100000000'>+1 000 000 00</a></div></div></section>"),
        block("page-header", "layout", "Page header with actions",
            "<header class='corva-page-header'><div class='corva-page-header__text'><p class='corva-page-header__eyebrow'>Section</p><h1 class='corva-page-header__title'>Page title</h1><p class='corva-page-header__description'>What this page is for.</p></div><div class='corva-page-header__actions'><a class='corva-button corva-button--primary' href='/new.php'>New</a></div></header>"),
        block("split-row", "layout", "Row with separated content",
            "<div class='corva-split'><span class='corva-text'>Label on the left</span><div class='corva-cluster'><a class='corva-button corva-button--small' href='/edit.php'>Edit</a></div></div>"),
        block("footer", "layout", "Footer with columns",
            "<footer class='block-footer'><div class='block-inner block-footer__grid'><div class='corva-stack'><h3 class='block-footer__title'>Company</h3><a href='/about.php'>About</a></div><div class='corva-stack'><h3 class='block-footer__title'>Help</h3><a href='/contact.php'>Contact</a></div></div><div class='block-inner block-footer__bottom'><small>© Company</small></div></footer>"),
        block("logos", "marketing", "Logo strip",
            "<section class='block-section block-section--tight'><div class='block-inner block-logos'><span class='corva-text corva-text--tone-secondary'>Trusted by teams everywhere</span></div></section>"),
        block("section-header", "content", "Centred section header",
            "<div class='block-header block-header--center'><p class='block-eyebrow'>Eyebrow</p><h2 class='block-title'>Section title</h2><p class='block-lead'>A short introduction.</p></div>"),
    ];

    if (typeof module !== "undefined" && module.exports) {
        module.exports = blocks;
    } else {
        root.CorvanelleBlocks = blocks;
    }
})(this);
