/* Corvanelle media player: one player plays at a time, and a file that
 * cannot be loaded says so instead of showing a dead control. */
(function () {
    "use strict";

    function enhance(figure) {
        if (figure.dataset.corvaMediaReady === "1") return;
        figure.dataset.corvaMediaReady = "1";
        var media = figure.querySelector("audio, video");
        if (!media) return;
        media.addEventListener("play", function () {
            Array.prototype.forEach.call(document.querySelectorAll("[data-corva-media] audio, [data-corva-media] video"), function (other) {
                if (other !== media && !other.paused) other.pause();
            });
            figure.classList.add("is-playing");
        });
        media.addEventListener("pause", function () { figure.classList.remove("is-playing"); });
        media.addEventListener("error", function () {
            var note = document.createElement("p");
            note.className = "corva-field__hint";
            note.setAttribute("role", "status");
            note.textContent = "This media file could not be loaded.";
            figure.appendChild(note);
        });
    }

    if (window.Corvanelle && window.Corvanelle.register) {
        window.Corvanelle.register("media", function (scope) { window.Corvanelle.each(scope, "[data-corva-media]", enhance); });
    }
})();
