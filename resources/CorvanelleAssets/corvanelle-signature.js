/* Corvanelle signature pad: draw with mouse, pen or finger; the drawing is
 * kept as a PNG data address in the pad's hidden input, so it is sent with
 * the surrounding form. */
(function () {
    "use strict";

    function enhance(pad) {
        if (pad.dataset.corvaSignatureReady === "1") return;
        pad.dataset.corvaSignatureReady = "1";
        var canvas = pad.querySelector("canvas");
        var input = pad.querySelector(".corva-signature__value");
        var clear = pad.querySelector(".corva-signature__clear");
        if (!canvas || !canvas.getContext) return;
        var context = canvas.getContext("2d");
        var drawing = false;
        var last = null;
        var dirty = false;

        function resize() {
            var box = canvas.getBoundingClientRect();
            if (!box.width) return;
            var ratio = window.devicePixelRatio || 1;
            var saved = dirty ? canvas.toDataURL() : null;
            canvas.width = Math.round(box.width * ratio);
            canvas.height = Math.round(box.height * ratio);
            context.setTransform(ratio, 0, 0, ratio, 0, 0);
            context.lineCap = "round";
            context.lineJoin = "round";
            context.lineWidth = 2.2;
            context.strokeStyle = getComputedStyle(pad).color || "#15171c";
            if (saved) {
                var image = new Image();
                image.onload = function () { context.drawImage(image, 0, 0, box.width, box.height); };
                image.src = saved;
            }
        }

        function point(event) {
            var box = canvas.getBoundingClientRect();
            return { x: event.clientX - box.left, y: event.clientY - box.top };
        }

        canvas.addEventListener("pointerdown", function (event) {
            drawing = true;
            last = point(event);
            if (canvas.setPointerCapture) canvas.setPointerCapture(event.pointerId);
            context.beginPath();
            context.arc(last.x, last.y, context.lineWidth / 2, 0, Math.PI * 2);
            context.fillStyle = context.strokeStyle;
            context.fill();
            dirty = true;
        });
        canvas.addEventListener("pointermove", function (event) {
            if (!drawing) return;
            var next = point(event);
            context.beginPath();
            context.moveTo(last.x, last.y);
            context.lineTo(next.x, next.y);
            context.stroke();
            last = next;
        });
        function finish() {
            if (!drawing) return;
            drawing = false;
            if (input) input.value = canvas.toDataURL("image/png");
            pad.dispatchEvent(new CustomEvent("corva-signature", { bubbles: true }));
        }
        canvas.addEventListener("pointerup", finish);
        canvas.addEventListener("pointercancel", finish);
        if (clear) {
            clear.addEventListener("click", function () {
                context.clearRect(0, 0, canvas.width, canvas.height);
                dirty = false;
                if (input) input.value = "";
            });
        }
        resize();
        window.addEventListener("resize", resize);
    }

    if (window.Corvanelle && window.Corvanelle.register) {
        window.Corvanelle.register("signature", function (scope) { window.Corvanelle.each(scope, "[data-corva-signature]", enhance); });
    }
})();
