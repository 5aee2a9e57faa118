/* Corvanelle payment: the checkout button hands the amount to the site's
 * own payment handler, window.CorvanellePayment(details), which returns a
 * promise. No payment service and no key are built in; without a handler the
 * button explains that payments are not set up. */
(function () {
    "use strict";

    function enhance(section) {
        if (section.dataset.corvaPaymentReady === "1") return;
        section.dataset.corvaPaymentReady = "1";
        var button = section.querySelector(".corva-payment__button");
        var note = section.querySelector(".corva-payment__note");
        if (!button) return;
        function say(text) { if (note) note.textContent = text; }
        button.addEventListener("click", function () {
            var details = {
                amount: parseFloat(section.getAttribute("data-amount") || "0"),
                currency: section.getAttribute("data-currency") || "USD",
                description: (section.querySelector(".corva-payment__row dt") || {}).textContent || "",
                element: section
            };
            if (typeof window.CorvanellePayment !== "function") {
                say("Online payment is not set up for this site yet.");
                return;
            }
            button.disabled = true;
            say("Processing…");
            Promise.resolve()
                .then(function () { return window.CorvanellePayment(details); })
                .then(function () { say("Payment complete. Thank you!"); },
                      function () { say("The payment did not go through. Please try again."); button.disabled = false; });
        });
    }

    if (window.Corvanelle && window.Corvanelle.register) {
        window.Corvanelle.register("stripe", function (scope) { window.Corvanelle.each(scope, "[data-corva-payment]", enhance); });
    }
})();
