
(function (generation) {
  window.__corvaSurfaceSwapGen = generation;
  function latest() { return window.__corvaSurfaceSwapGen === generation; }
  fetch(window.location.href, { cache: 'no-store' }).then(function (response) {
    if (!response.ok) throw new Error('status ' + response.status);
    return response.text();
  }).then(function (html) {
    if (!latest()) return;
    var parsed = new DOMParser().parseFromString(html, 'text/html');
    var shown = document.querySelector('.corva-surface');
    var fresh = parsed.querySelector('.corva-surface');
    if (!shown || !fresh) { location.reload(); return; }
    if (!latest()) return;
    var x = window.scrollX, y = window.scrollY;
    var adopted = document.importNode(fresh, true);
    shown.replaceWith(adopted);
    if (window.Corvanelle && typeof window.Corvanelle.hydrate === 'function') window.Corvanelle.hydrate(adopted);
    window.scrollTo(x, y);
    if (window.corvaSelectReapply) window.corvaSelectReapply();
  }).catch(function () {
    if (latest()) location.reload();
  });
})(%1);
