/* Corvanelle map: the page shows a local placeholder with the coordinates.
 * A site that has its own map service sets window.CorvanelleMapProvider to a
 * function (element, {latitude, longitude, zoom}) that draws into the
 * placeholder; no service and no key are built in. Without one, the map
 * offers to copy its coordinates. */
(function () {
    "use strict";

    function enhance(figure) {
        if (figure.dataset.corvaMapReady === "1") return;
        figure.dataset.corvaMapReady = "1";
        var lat = parseFloat(figure.getAttribute("data-latitude"));
        var lon = parseFloat(figure.getAttribute("data-longitude"));
        if (isNaN(lat) || isNaN(lon)) return;
        var zoom = parseInt(figure.getAttribute("data-zoom") || "13", 10);
        var canvas = figure.querySelector(".corva-map__canvas");
        if (typeof window.CorvanelleMapProvider === "function" && canvas) {
            try {
                window.CorvanelleMapProvider(canvas, { latitude: lat, longitude: lon, zoom: zoom });
                return;
            } catch (error) {
                /* fall back to the placeholder */
            }
        }
        var caption = figure.querySelector(".corva-map__caption");
        if (!caption || !navigator.clipboard) return;
        var copy = document.createElement("button");
        copy.type = "button";
        copy.className = "corva-signature__clear";
        copy.textContent = "Copy coordinates";
        copy.addEventListener("click", function () {
            navigator.clipboard.writeText(lat.toFixed(5) + ", " + lon.toFixed(5)).then(function () {
                copy.textContent = "Copied";
                setTimeout(function () { copy.textContent = "Copy coordinates"; }, 1600);
            }, function () { /* clipboard refused: nothing to do */ });
        });
        caption.appendChild(copy);
    }

    if (window.Corvanelle && window.Corvanelle.register) {
        window.Corvanelle.register("mapkit", function (scope) { window.Corvanelle.each(scope, ".corva-map", enhance); });
    }
})();
