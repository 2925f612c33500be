// Connects an xterm.js terminal to the door's WebSocket: the door's bytes
// (UTF-8) go to the terminal, the keys the terminal sends go to the door.
// The page uses it, and so does the test, with xterm.js's headless build.
(function (root) {
  'use strict';

  function link(term, socket, onEnd) {
    socket.binaryType = 'arraybuffer';
    socket.onmessage = function (event) {
      term.write(typeof event.data === 'string' ? event.data : new Uint8Array(event.data));
    };
    term.onData(function (keys) {
      if (socket.readyState === 1) socket.send(keys);
    });
    socket.onclose = function () {
      term.write('\r\n\x1b[0m[The call has ended. Reload the page to call again.]\r\n');
      if (onEnd) onEnd();
    };
  }

  if (typeof module === 'object' && module.exports) module.exports = link;
  else root.zqLink = link;
})(this);
