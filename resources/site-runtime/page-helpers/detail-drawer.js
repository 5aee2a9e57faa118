(function () {
var G = [%1];
function drawer() { return document.querySelector('[data-corva-id=' + JSON.stringify(%2) + ']'); }
if (!drawer()) { return; }
document.addEventListener('click', function (event) {
    var row = event.target && event.target.closest ? event.target.closest('[data-grid-row]') : null;
    var grid = row ? row.closest('[data-corva-data-grid]') : null;
    if (!grid || G.indexOf(grid.getAttribute('data-corva-id')) < 0) { return; }
    if (event.target.closest('[data-corva-row-actions]')) { return; }
    var D = drawer();
    if (!D) { return; }
    event.preventDefault();
    if (typeof D.showModal === 'function' && !D.open) { D.showModal(); }
    var body = D.querySelector('.corva-dialog__body');
    fetch(location.pathname + '?corva_detail=' + encodeURIComponent(grid.getAttribute('data-corva-id'))
        + '&id=' + encodeURIComponent(row.getAttribute('data-grid-row')))
        .then(function (response) { if (!response.ok) { throw new Error('HTTP ' + response.status); } return response.text(); })
        .then(function (html) { if (body) { body.innerHTML = html; } })
        .catch(function () { if (body) { body.textContent = 'Could not load the record.'; } });
});
})();
