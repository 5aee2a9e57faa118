
(function () {
  if (window.__corvaSelectInstalled) return;
  window.__corvaSelectInstalled = true;
  var mode = false, selectedId = null, hoveredId = null;
  var textTypes = ['Text', 'Button', 'Badge'];
  function post(name, body) {
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name];
    if (h) h.postMessage(body);
  }
  function byId(id) {
    var all = document.querySelectorAll('[data-corva-id]');
    for (var i = 0; i < all.length; i++) if (all[i].getAttribute('data-corva-id') === id) return all[i];
    return null;
  }
  function draw() {
    if (document.body) document.body.classList.toggle('corva-select-mode', !!mode);
    var marked = document.querySelectorAll('.corva-select-hover, .corva-select-selected');
    for (var i = 0; i < marked.length; i++) marked[i].classList.remove('corva-select-hover', 'corva-select-selected');
    if (selectedId) { var s = byId(selectedId); if (s) s.classList.add('corva-select-selected'); }
    if (hoveredId) { var h = byId(hoveredId); if (h) h.classList.add('corva-select-hover'); }
  }
  function whenLoaded(fn) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn, { once: true });
    else fn();
  }
  window.corvaSelectApply = function (on, selected, hovered) {
    mode = !!on;
    selectedId = selected ? selected : null;
    hoveredId = hovered ? hovered : null;
    whenLoaded(draw);
  };
  window.corvaSelectReapply = function () { draw(); };
  function nodeFrom(target, accept) {
    var el = target && target.nodeType === 1 ? target : (target ? target.parentElement : null);
    while (el && el !== document.body && el !== document.documentElement) {
      if (accept(el)) return el;
      el = el.parentElement;
    }
    return null;
  }
  document.addEventListener('click', function (event) {
    if (!mode) return;
    var el = nodeFrom(event.target, function (e) { return !!e.getAttribute('data-corva-id'); });
    if (!el) return;
    event.preventDefault();
    event.stopPropagation();
    selectedId = el.getAttribute('data-corva-id');
    draw();
    post('corvaSelect', selectedId);
  }, true);
  document.addEventListener('mouseover', function (event) {
    if (!mode) return;
    var el = nodeFrom(event.target, function (e) { return e.hasAttribute('data-corva-id'); });
    if (!el) return;
    var id = el.getAttribute('data-corva-id');
    if (id !== hoveredId) { hoveredId = id; draw(); }
  }, true);
  document.addEventListener('dblclick', function (event) {
    if (!mode) return;
    var el = nodeFrom(event.target, function (e) {
      return e.hasAttribute('data-corva-id') && textTypes.indexOf(e.getAttribute('data-corva-type')) >= 0;
    });
    if (!el) return;
    event.preventDefault();
    event.stopPropagation();
    el.setAttribute('contenteditable', 'true');
    el.focus();
    function onKey(e) { if (e.key === 'Enter') { e.preventDefault(); el.blur(); } }
    function onBlur() {
      el.setAttribute('contenteditable', 'false');
      el.removeEventListener('keydown', onKey);
      el.removeEventListener('blur', onBlur);
      post('corvaText', { id: el.getAttribute('data-corva-id'), text: (el.textContent || '').trim() });
    }
    el.addEventListener('keydown', onKey);
    el.addEventListener('blur', onBlur);
  }, true);
  whenLoaded(function () {
    var style = document.createElement('style');
    style.textContent =
      ".corva-select-mode, .corva-select-mode * { cursor: crosshair !important; }\n" +
      ".corva-select-hover { outline: 2px dashed #5b5cf0 !important; outline-offset: 1px; }\n" +
      ".corva-select-selected { outline: 2px solid #5b5cf0 !important; outline-offset: 1px; }\n" +
      "[contenteditable='true'] { outline: 2px solid #0f7449 !important; background: rgba(15,116,73,0.06); }\n" +
      ".corva-app-header__nav { display: flex !important; flex-direction: row !important; inline-size: auto !important; order: 0 !important; }\n" +
      ".corva-app-header__menu { display: none !important; }\n";
    (document.head || document.documentElement).appendChild(style);
  });
})();
