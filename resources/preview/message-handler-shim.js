
;(function () {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvaSelect) return;
  var bridge = null, queue = [];
  function send(name, body) {
    if (bridge) bridge.post(name, body === undefined ? null : body);
    else queue.push([name, body === undefined ? null : body]);
  }
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, 10); return; }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.corvaBridge;
      var pending = queue; queue = [];
      pending.forEach(function (m) { bridge.post(m[0], m[1]); });
    });
  }
  connect();
  function handler(name) { return { postMessage: function (body) { send(name, body); } }; }
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = { corvaSelect: handler('corvaSelect'), corvaText: handler('corvaText') };
})();
