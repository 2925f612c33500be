// The demo board in a browser: serves the page and xterm.js from this
// machine (nothing comes from elsewhere) and connects each WebSocket on
// /door to a door of its own on the board, through the telnet bridge
// zqtelnet, which runs the door on a pseudo-terminal and shows its PC
// characters as UTF-8. The bridge speaks telnet; this side takes its
// commands out of the door's bytes and escapes byte 255 in the keys.
//
//   node server.js --board DIR --bin DIR [--port N] [--nodes N]
//
// --board: the board's directory (msgbase/, zqmsgs.cfg, zqmsgs.hlp and
// dorinfo2.def, the drop file every call gets); each call works in
// web-nodes/nodeN/ there, node N the lowest one free. --bin: where zqtelnet,
// zqmsgs and lineed are. --port 0 takes a free port; the port is printed.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawn } = require('child_process');
const { WebSocketServer } = require('ws');
const { TelnetStripper, escapeIac } = require('./telnet');

function parseArgs(argv) {
  const options = { port: 8023, nodes: 8 };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    const value = argv[i + 1];
    if (value === undefined) throw new Error(`${name} needs a value`);
    if (name === '--board') options.board = path.resolve(value);
    else if (name === '--bin') options.bin = path.resolve(value);
    else if (name === '--port') options.port = Number(value);
    else if (name === '--nodes') options.nodes = Number(value);
    else throw new Error(`unknown option ${name}`);
  }
  if (!options.board || !options.bin) throw new Error('--board and --bin are needed');
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    throw new Error('--port is a number of 0 to 65535');
  }
  if (!Number.isInteger(options.nodes) || options.nodes < 1 || options.nodes > 255) {
    throw new Error('--nodes is a number of 1 to 255');
  }
  return options;
}

const here = __dirname;
const modules = path.join(here, 'node_modules');
// The only files served: the page, its script and xterm.js.
const FILES = {
  '/': [path.join(here, 'public', 'index.html'), 'text/html; charset=utf-8'],
  '/link.js': [path.join(here, 'public', 'link.js'), 'text/javascript; charset=utf-8'],
  '/xterm.js': [path.join(modules, '@xterm', 'xterm', 'lib', 'xterm.js'), 'text/javascript; charset=utf-8'],
  '/xterm.css': [path.join(modules, '@xterm', 'xterm', 'css', 'xterm.css'), 'text/css; charset=utf-8'],
};

function serveFile(request, response) {
  const url = new URL(request.url, 'http://localhost');
  const file = request.method === 'GET' ? FILES[url.pathname] : undefined;
  if (!file) {
    response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('not found\n');
    return;
  }
  fs.readFile(file[0], (error, data) => {
    if (error) {
      response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(`cannot read ${path.basename(file[0])}\n`);
      return;
    }
    response.writeHead(200, { 'Content-Type': file[1], 'Cache-Control': 'no-cache' });
    response.end(data);
  });
}

// A node's working directory with the board's drop file under the node's
// name, and the board's configuration and help text.
function prepareNode(board, node) {
  const dir = path.join(board, 'web-nodes', `node${node}`);
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(path.join(board, 'dorinfo2.def'), path.join(dir, `dorinfo${node}.def`));
  for (const name of ['zqmsgs.cfg', 'zqmsgs.hlp']) {
    const link = path.join(dir, name);
    fs.rmSync(link, { force: true });
    fs.symlinkSync(path.join('..', '..', name), link);
  }
  return dir;
}

// Pages elsewhere must not open calls here: a browser names the page's
// origin, which must be this server's. Clients that name none (not
// browsers) are let in.
function originAllowed(request, port) {
  const origin = request.headers.origin;
  if (origin === undefined) return true;
  return origin === `http://localhost:${port}` || origin === `http://127.0.0.1:${port}`;
}

function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`server.js: ${error.message}\n`);
    process.exit(2);
  }
  const busy = new Set();
  const server = http.createServer(serveFile);
  const sockets = new WebSocketServer({ noServer: true });

  server.on('upgrade', (request, socket, head) => {
    // A client gone before the answer must not end the server.
    socket.on('error', () => socket.destroy());
    const url = new URL(request.url, 'http://localhost');
    if (url.pathname !== '/door' || !originAllowed(request, server.address().port)) {
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    sockets.handleUpgrade(request, socket, head, (ws) => call(ws));
  });

  function call(ws) {
    let node = 1;
    while (busy.has(node) && node <= options.nodes) node += 1;
    if (node > options.nodes) {
      ws.send(Buffer.from(`All ${options.nodes} nodes are busy; please call again later.\r\n`));
      ws.close();
      return;
    }
    busy.add(node);
    const dir = prepareNode(options.board, node);
    const door = spawn('zqtelnet', ['zqmsgs', String(node), '../../msgbase'], {
      cwd: dir,
      env: { ...process.env, PATH: `${options.bin}:${process.env.PATH || '/usr/bin:/bin'}` },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    process.stdout.write(`node ${node}: call started\n`);
    door.on('error', (error) => {
      // No bridge to run: the call ends, the node is free again.
      busy.delete(node);
      process.stdout.write(`node ${node}: ${error.message}\n`);
      if (ws.readyState === ws.OPEN) ws.close();
    });
    const telnet = new TelnetStripper();
    door.stdout.on('data', (bytes) => {
      const out = telnet.take(bytes);
      if (out.length > 0 && ws.readyState === ws.OPEN) ws.send(out);
    });
    door.stdin.on('error', () => {});  // the door has ended; its exit closes the socket
    door.on('exit', (status, signal) => {
      busy.delete(node);
      process.stdout.write(`node ${node}: the door ended (${signal || `status ${status}`})\n`);
      if (ws.readyState === ws.OPEN) ws.close();
    });
    ws.on('message', (data) => {
      door.stdin.write(escapeIac(Buffer.isBuffer(data) ? data : Buffer.concat(data)));
    });
    // The caller closed the page: the end of the bridge's input hangs up
    // the door's line.
    ws.on('close', () => door.stdin.end());
    // A broken frame or a reset from the client ends this call only; the
    // close that follows hangs the door up.
    ws.on('error', () => ws.terminate());
  }

  server.listen(options.port, '127.0.0.1', () => {
    process.stdout.write(`listening on http://localhost:${server.address().port}/\n`);
  });
}

main();
