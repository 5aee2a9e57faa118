/* Corvanelle data grid: client-side sorting of the rows on the page and
 * keyboard access to the row click that opens a record. Searching stays the
 * server's job (the page's GET "q" form). */
(function () {
    "use strict";

    function cellValue(row, index) {
        var cell = row.children[index];
        return cell ? cell.textContent.trim() : "";
    }

    function compare(a, b) {
        // Figures carry thousands separators ("1,284.50").
        var x = parseFloat(a.replace(/,/g, "")), y = parseFloat(b.replace(/,/g, ""));
        var numeric = /^-?[0-9.,]+$/;
        if (numeric.test(a) && numeric.test(b) && !isNaN(x) && !isNaN(y)) return x - y;
        return a.localeCompare(b, undefined, { numeric: true, sensitivity: "base" });
    }

    function enhance(grid) {
        if (grid.dataset.corvaSortable === "1") return;
        grid.dataset.corvaSortable = "1";
        var table = grid.querySelector("table");
        var head = table && table.querySelector("thead tr");
        var body = table && table.tBodies[0];
        if (!head || !body) return;
        Array.prototype.forEach.call(head.children, function (th, index) {
            var label = th.textContent.trim();
            if (!label || th.querySelector("button")) return;
            var button = document.createElement("button");
            button.type = "button";
            button.className = "corva-data-grid__sort";
            // A page that carries the icons itself (a snapshot opened from disk) uses its own copy.
            var sprite = document.getElementById("corva-icon-arrow-up") ? "" :
                ((window.Corvanelle && window.Corvanelle.assetBase) || "/assets/") + "corvanelle-icons.svg";
            button.innerHTML = '<span></span><svg class="corva-icon" aria-hidden="true" focusable="false"><use href="' +
                sprite + '#corva-icon-arrow-up"></use></svg>';
            button.firstChild.textContent = label;
            th.textContent = "";
            th.appendChild(button);
            button.addEventListener("click", function () {
                var ascending = th.getAttribute("aria-sort") !== "ascending";
                Array.prototype.forEach.call(head.children, function (other) { other.removeAttribute("aria-sort"); });
                th.setAttribute("aria-sort", ascending ? "ascending" : "descending");
                var rows = Array.prototype.slice.call(body.querySelectorAll("tr[data-grid-row]"));
                rows.sort(function (r1, r2) {
                    var result = compare(cellValue(r1, index), cellValue(r2, index));
                    return ascending ? result : -result;
                });
                rows.forEach(function (row) { body.appendChild(row); });
            });
        });
        // Rows open their record on click (the page's script listens); Enter does the same.
        Array.prototype.forEach.call(body.querySelectorAll("tr[data-grid-row]"), function (row) {
            row.tabIndex = 0;
            row.addEventListener("keydown", function (event) {
                if (event.key === "Enter" && event.target === row) {
                    event.preventDefault();
                    row.click();
                }
            });
        });
    }

    if (window.Corvanelle && window.Corvanelle.register) {
        window.Corvanelle.register("datagrid", function (scope) { window.Corvanelle.each(scope, "[data-corva-data-grid]", enhance); });
    }
})();
