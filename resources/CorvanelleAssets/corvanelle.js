/* Corvanelle — behaviour of the component library.
 *
 * Progressive enhancement only: every page works without this file. Pages
 * load just this script; it fetches the heavier component scripts from
 * /assets/ when their components are on the page. Corvanelle.hydrate(element)
 * binds everything inside an element, again after the preview swaps a
 * surface in place (where the page's own inline scripts do not run again).
 */
(function () {
    "use strict";

    var root = document.documentElement;
    root.classList.add("corva-js");

    var modules = {};
    var pending = {};
    var MODULES = [
        { name: "datagrid", file: "corvanelle-datagrid.js", selector: "[data-corva-data-grid]" },
        { name: "media", file: "corvanelle-media.js", selector: "[data-corva-media]" },
        { name: "signature", file: "corvanelle-signature.js", selector: "[data-corva-signature]" },
        { name: "mapkit", file: "corvanelle-mapkit.js", selector: ".corva-map" },
        { name: "stripe", file: "corvanelle-stripe.js", selector: "[data-corva-payment]" }
    ];

    function each(scope, selector, fn) {
        var list = [];
        if (scope.matches && scope.matches(selector)) list.push(scope);
        var found = scope.querySelectorAll(selector);
        for (var i = 0; i < found.length; i++) list.push(found[i]);
        list.forEach(fn);
    }

    // Binds a listener once per element, however often hydrate runs over it.
    function once(el, key, fn) {
        var mark = "corva" + key;
        if (el.dataset[mark] === "1") return;
        el.dataset[mark] = "1";
        fn(el);
    }

    function assetBase() {
        var scripts = document.getElementsByTagName("script");
        for (var i = 0; i < scripts.length; i++) {
            var src = scripts[i].getAttribute("src") || "";
            var at = src.indexOf("corvanelle.js");
            if (at >= 0 && src.indexOf("corvanelle.js", at + 1) < 0) return src.slice(0, at);
        }
        return "/assets/";
    }

    function loadModule(spec, scope) {
        if (modules[spec.name]) {
            modules[spec.name](scope);
            return;
        }
        if (pending[spec.name]) {
            pending[spec.name].push(scope);
            return;
        }
        pending[spec.name] = [scope];
        var script = document.createElement("script");
        script.src = assetBase() + spec.file;
        script.async = true;
        document.head.appendChild(script);
    }

    /* ------------------------------------------------------------ components */

    function bindTabs(tabs) {
        once(tabs, "Tabs", function () {
            var buttons = function () { return Array.prototype.slice.call(tabs.querySelectorAll(":scope > .corva-tabs__list > [role=tab]")); };
            function select(tab, focus) {
                buttons().forEach(function (b) {
                    var on = b === tab;
                    b.setAttribute("aria-selected", on ? "true" : "false");
                    b.tabIndex = on ? 0 : -1;
                    var panel = document.getElementById(b.getAttribute("aria-controls"));
                    if (panel) panel.classList.toggle("is-active", on);
                });
                if (focus) tab.focus();
            }
            tabs.addEventListener("click", function (event) {
                var tab = event.target.closest("[role=tab]");
                if (tab && tabs.contains(tab)) select(tab, false);
            });
            tabs.addEventListener("keydown", function (event) {
                var tab = event.target.closest("[role=tab]");
                if (!tab) return;
                var list = buttons();
                var at = list.indexOf(tab);
                var next = null;
                if (event.key === "ArrowRight") next = list[(at + 1) % list.length];
                else if (event.key === "ArrowLeft") next = list[(at - 1 + list.length) % list.length];
                else if (event.key === "Home") next = list[0];
                else if (event.key === "End") next = list[list.length - 1];
                if (next) {
                    event.preventDefault();
                    select(next, true);
                }
            });
        });
    }

    function bindAccordion(accordion) {
        once(accordion, "Accordion", function () {
            if (accordion.getAttribute("data-multiple") === "true") return;
            accordion.addEventListener("toggle", function (event) {
                var opened = event.target;
                if (!opened.open) return;
                each(accordion, ":scope > details[open]", function (other) {
                    if (other !== opened) other.open = false;
                });
            }, true);
        });
    }

    function closeDialog(dialog) {
        if (typeof dialog.close === "function") dialog.close();
        else dialog.removeAttribute("open");
    }

    function openDialog(dialog) {
        if (dialog.open) return;
        if (typeof dialog.showModal === "function") dialog.showModal();
        else dialog.setAttribute("open", "");
    }

    function bindDialog(dialog) {
        once(dialog, "Dialog", function () {
            dialog.addEventListener("click", function (event) {
                if (event.target.closest("[data-corva-close]")) {
                    closeDialog(dialog);
                    return;
                }
                // A click on the backdrop lands on the dialog element itself.
                if (event.target === dialog) {
                    var box = dialog.getBoundingClientRect();
                    var inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
                    if (!inside) closeDialog(dialog);
                }
            });
        });
    }

    function bindAppHeader(header) {
        once(header, "Header", function () {
            var button = header.querySelector(".corva-app-header__menu");
            var nav = header.querySelector(".corva-app-header__nav");
            if (!button || !nav) return;
            button.addEventListener("click", function () {
                var open = !nav.classList.contains("is-open");
                nav.classList.toggle("is-open", open);
                button.setAttribute("aria-expanded", open ? "true" : "false");
            });
        });
    }

    function bindCommand(palette) {
        once(palette, "Command", function () {
            var input = palette.querySelector(".corva-command__input");
            var none = palette.querySelector(".corva-command__none");
            if (!input) return;
            palette.addEventListener("toggle", function () {
                if (palette.open) setTimeout(function () { input.focus(); }, 0);
            });
            input.addEventListener("input", function () {
                var query = input.value.trim().toLowerCase();
                var shown = 0;
                each(palette, ".corva-menu__list > li", function (li) {
                    var match = li.textContent.toLowerCase().indexOf(query) >= 0;
                    li.hidden = !match;
                    if (match) shown++;
                });
                if (none) none.hidden = shown > 0;
            });
            input.addEventListener("keydown", function (event) {
                if (event.key === "Enter") {
                    event.preventDefault();
                    var first = palette.querySelector(".corva-menu__list > li:not([hidden]) .corva-menu__item");
                    if (first) first.click();
                }
            });
        });
    }

    function bindContextMenu(menu) {
        once(menu, "Context", function () {
            var target = menu.querySelector(".corva-context-menu__target");
            var details = menu.querySelector("details");
            if (!target || !details) return;
            target.addEventListener("contextmenu", function (event) {
                event.preventDefault();
                details.open = true;
            });
            target.addEventListener("keydown", function (event) {
                if (event.key === "ContextMenu" || (event.shiftKey && event.key === "F10")) {
                    event.preventDefault();
                    details.open = true;
                }
            });
        });
    }

    function bindCarousel(carousel) {
        once(carousel, "Carousel", function () {
            var track = carousel.querySelector(".corva-carousel__track");
            if (!track) return;
            function step(direction) {
                var slide = track.querySelector(".corva-carousel__slide");
                var width = slide ? slide.getBoundingClientRect().width + 12 : track.clientWidth;
                track.scrollBy({ left: direction * width, behavior: "smooth" });
            }
            var prev = carousel.querySelector(".corva-carousel__prev");
            var next = carousel.querySelector(".corva-carousel__next");
            if (prev) prev.addEventListener("click", function () { step(-1); });
            if (next) next.addEventListener("click", function () { step(1); });
        });
    }

    function bindChip(chip) {
        once(chip, "Chip", function () {
            var remove = chip.querySelector(".corva-chip__remove");
            if (remove) remove.addEventListener("click", function () { chip.hidden = true; });
            if (chip.hasAttribute("aria-pressed")) {
                chip.addEventListener("click", function () {
                    chip.setAttribute("aria-pressed", chip.getAttribute("aria-pressed") === "true" ? "false" : "true");
                });
            }
        });
    }

    function bindColor(field) {
        once(field, "Color", function () {
            var input = field.querySelector("input[type=color]");
            var output = field.querySelector("output");
            if (input && output) input.addEventListener("input", function () { output.textContent = input.value; });
        });
    }

    /* ------------------------------------------------------------ page behaviour after a swap */

    // The page's inline script gives the bound form's primary button (else its
    // first button) and the search form's first button the type "submit".
    function restoreSubmitButtons(scope) {
        var bound = document.querySelector("[data-corva-bound]");
        if (bound && (bound.contains(scope) || scope.contains(bound) || scope === document)) {
            var button = bound.querySelector(".corva-button--primary") || bound.querySelector(".corva-button");
            if (button) button.type = "submit";
        }
        var search = document.querySelector("form[data-corva-search]");
        if (search && (search.contains(scope) || scope.contains(search) || scope === document)) {
            var first = search.querySelector(".corva-button");
            if (first) first.type = "submit";
        }
    }

    // The page's row-action script decides which grids offer Delete and Edit,
    // for which table and with which token; rows that arrive with a swapped
    // surface go through that same script. A page without one gets no actions.
    function restoreRowActions(scope) {
        if (typeof window.corvaRowActions === "function") window.corvaRowActions(scope);
    }

    /* ------------------------------------------------------------ hydrate */

    function hydrate(element) {
        var scope = element || document;
        if (!scope.querySelectorAll) return;
        each(scope, ".corva-tabs", bindTabs);
        each(scope, ".corva-accordion", bindAccordion);
        each(scope, "dialog.corva-dialog", bindDialog);
        each(scope, ".corva-app-header", bindAppHeader);
        each(scope, ".corva-command", bindCommand);
        each(scope, ".corva-context-menu", bindContextMenu);
        each(scope, ".corva-carousel", bindCarousel);
        each(scope, ".corva-chip", bindChip);
        each(scope, ".corva-color", bindColor);
        MODULES.forEach(function (spec) {
            var present = (scope.matches && scope.matches(spec.selector)) || scope.querySelector(spec.selector);
            if (present) loadModule(spec, scope);
        });
        if (scope !== document) {
            restoreSubmitButtons(scope);
            restoreRowActions(scope);
        }
    }

    /* ------------------------------------------------------------ document-wide listeners */

    document.addEventListener("click", function (event) {
        var trigger = event.target.closest && event.target.closest("[data-corva-open]");
        if (trigger) {
            var dialog = document.getElementById(trigger.getAttribute("data-corva-open"));
            if (dialog) {
                bindDialog(dialog);
                openDialog(dialog);
            }
        }
        // Open menus close on a click elsewhere or on one of their entries.
        var menus = document.querySelectorAll("details.corva-menu[open], details.corva-command[open], details.corva-notifications[open]");
        for (var i = 0; i < menus.length; i++) {
            var menu = menus[i];
            var summary = menu.querySelector("summary");
            var item = event.target.closest && event.target.closest(".corva-menu__item");
            if (!menu.contains(event.target) || (item && menu.contains(item))) {
                if (!(summary && summary.contains(event.target))) menu.open = false;
            }
        }
    });

    document.addEventListener("keydown", function (event) {
        if (event.key === "Escape") {
            var open = document.querySelectorAll("details.corva-menu[open], details.corva-command[open], details.corva-notifications[open]");
            for (var i = 0; i < open.length; i++) {
                open[i].open = false;
                var summary = open[i].querySelector("summary");
                if (summary) summary.focus();
            }
        }
        if ((event.ctrlKey || event.metaKey) && (event.key === "k" || event.key === "K")) {
            var palette = document.querySelector("details.corva-command");
            if (palette) {
                event.preventDefault();
                palette.open = true;
            }
        }
    });

    window.Corvanelle = {
        hydrate: hydrate,
        // The scope itself and every element inside it that matches.
        each: each,
        // Component scripts announce themselves here once loaded.
        register: function (name, fn) {
            modules[name] = fn;
            var waiting = pending[name] || [];
            delete pending[name];
            waiting.forEach(function (scope) { fn(scope); });
        },
        assetBase: assetBase(),
        version: "1.0"
    };

    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", function () { hydrate(document); });
    } else {
        hydrate(document);
    }
})();
