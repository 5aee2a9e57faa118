(function () {
  var brandingSource = %1;
  var brandingPattern = brandingSource ? new RegExp(brandingSource, 'i') : null;
  var brandLinkWord = %2;
  var voiceInputPattern = /voice input/i;
  var maxBrandingTextLength = 48;
  var interactiveSelector = "textarea, input:not([type='hidden']), form, [contenteditable='true'], [role='textbox']";

  function isInteractiveChatContainer(element) {
    return element.querySelector(interactiveSelector) !== null;
  }

  function normalizedText(element) {
    return (element.textContent || '').replace(/\s+/g, ' ').trim();
  }

  function removeMatching(selector, matches) {
    var found = Array.prototype.slice.call(document.querySelectorAll(selector)).filter(matches);
    found.forEach(function (element) { element.remove(); });
  }

  function removeUnwanted() {
    removeMatching('button[aria-label]', function (button) {
      return voiceInputPattern.test(button.getAttribute('aria-label').trim());
    });
    // Without a brand name every link and every "powered by" line would match.
    if (!brandingPattern)
      return;
    removeMatching('a', function (link) {
      return brandingPattern.test(normalizedText(link))
        || (link.getAttribute('href') || '').toLowerCase().indexOf(brandLinkWord) !== -1;
    });
    removeMatching('span, p, small, label, footer', function (element) {
      if (isInteractiveChatContainer(element))
        return false;
      var text = normalizedText(element);
      return text.length <= maxBrandingTextLength && brandingPattern.test(text);
    });
  }

  function cleanUp() {
    try {
      removeUnwanted();
    } catch (error) {
      console.warn('QuorvexAssistant cleanup failed:', error);
    }
  }

  function start() {
    cleanUp();
    // The script runs again after every load and in every frame; one observer per page is enough.
    if ('__quorvexAssistantBrandingObserver' in window)
      return;
    var observer = new MutationObserver(cleanUp);
    window.__quorvexAssistantBrandingObserver = observer;
    observer.observe(document.documentElement, { childList: true, subtree: true });
  }

  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', start);
  else
    start();
})();
