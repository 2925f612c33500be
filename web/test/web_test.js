// The browser try-out with a real terminal: the server of the page on an
// ephemeral port, a demo board made by mkbase, and xterm.js's headless
// build wired to the door's WebSocket by the page's own link.js. The test
// reads the terminal's rows as a caller sees them: the area grid, a
// message list, a message, PC characters shown as Unicode.
//
//   node web_test.js --bin DIR --mkbase PATH --source DIR [--chromium PATH]
//
// With --chromium the page itself is loaded in headless Chromium as well,
// and the rows of its terminal (xterm.js's DOM renderer) are read from the
// page's DOM.
'use strict';

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const WebSocket = require('ws');
const { Terminal } = require('@xterm/headless');
const link = require('../public/link');
const { TelnetStripper, escapeIac } = require('../telnet');

function args() {
  const out = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const name of ['bin', 'mkbase', 'source']) {
    if (!out[name]) throw new Error(`--${name} is needed`);
  }
  return out;
}

function makeBoard(options) {
  const board = fs.mkdtempSync(path.join(os.tmpdir(), 'zqweb.'));
  const demo = path.join(options.source, 'demo');
  execFileSync(options.mkbase, [path.join(demo, 'base'), path.join(board, 'msgbase')]);
  for (const name of ['zqmsgs.cfg', 'zqmsgs.hlp', 'dorinfo2.def']) {
    fs.copyFileSync(path.join(demo, name), path.join(board, name));
  }
  return board;
}

function startServer(board, bin) {
  const server = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--board', board,
    '--bin', bin, '--port', '0', '--nodes', '2'], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    // The doors' lines for the sysop come on standard error: kept with the log.
    server.stderr.on('data', (bytes) => { text += bytes.toString(); });
    server.stdout.on('data', (bytes) => {
      text += bytes.toString();
      const found = /listening on http:\/\/localhost:(\d+)\//.exec(text);
      if (found) resolve({ server, port: Number(found[1]), log: () => text });
    });
    server.on('exit', (status) => reject(new Error(`server.js ended with status ${status}: ${text}`)));
  });
}

function get(port, urlPath) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: urlPath }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ status: response.statusCode,
        type: response.headers['content-type'], body: Buffer.concat(chunks).toString() }));
    }).on('error', reject);
  });
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A caller at the page: the headless terminal linked to the socket.
class Caller {
  constructor(port, origin) {
    this.term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
    const headers = origin ? { Origin: origin } : {};
    this.socket = new WebSocket(`ws://127.0.0.1:${port}/door`, { headers });
    this.ended = false;
    link(this.term, this.socket, () => { this.ended = true; });
    this.opened = new Promise((resolve, reject) => {
      this.socket.on('open', resolve);
      this.socket.on('error', reject);
    });
  }

  rows() {
    const buffer = this.term.buffer.active;
    const rows = [];
    for (let y = 0; y < this.term.rows; y += 1) {
      rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    }
    return rows;
  }

  // Waits until some row holds `text` (the terminal parses what came).
  async waitFor(text, ms = 10000) {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      await new Promise((resolve) => this.term.write('', resolve));
      if (this.rows().some((row) => row.includes(text))) return this.rows();
      await delay(50);
    }
    throw new Error(`no row shows "${text}"; the screen:\n${this.rows().join('\n')}`);
  }

  // Keys as the terminal sends them, through link.js's onData.
  press(keys) {
    this.term.input(keys, true);
  }
}

async function checkPage(port) {
  const page = await get(port, '/');
  assert.strictEqual(page.status, 200);
  assert.match(page.type, /^text\/html/);
  // Everything the page loads comes from this server.
  for (const body of [page.body, fs.readFileSync(path.join(__dirname, '..', 'public', 'link.js'), 'utf8')]) {
    assert.doesNotMatch(body, /(src|href)=["'](https?:)?\/\//);
    assert.doesNotMatch(body, /https?:\/\//);
  }
  for (const [url, type] of [['/xterm.js', /^text\/javascript/], ['/xterm.css', /^text\/css/],
    ['/link.js', /^text\/javascript/]]) {
    const file = await get(port, url);
    assert.strictEqual(file.status, 200, url);
    assert.match(file.type, type, url);
    assert.ok(page.body.includes(`"${url}"`), `the page loads ${url}`);
  }
  for (const url of ['/package.json', '/../server.js', '/node_modules/ws/index.js', '/%2e%2e/server.js']) {
    assert.strictEqual((await get(port, url)).status, 404, url);
  }
}

async function checkForeignOrigin(port) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/door`, { headers: { Origin: 'http://elsewhere.example' } });
  const refused = await new Promise((resolve) => {
    socket.on('open', () => resolve(false));
    socket.on('error', () => resolve(true));
    socket.on('unexpected-response', () => resolve(true));
  });
  assert.ok(refused, 'a page from elsewhere gets no call');
}

async function checkCall(port) {
  const caller = new Caller(port, `http://localhost:${port}`);
  await caller.opened;
  // The grid: three columns of areas, the command line on row 24.
  let rows = await caller.waitFor('Commands : Q-Quit  5-Help');
  assert.match(rows[0], /ZQMSG Version 0\.0/);
  assert.match(rows[1], /Area Change/);
  assert.match(rows[3], /^>Welcome & News +< General Chatter +Art Gallery/);
  assert.match(rows[23], /^ Commands : Q-Quit  5-Help/);

  // Cursor Right as xterm.js sends it, then Enter: the list of General Chatter.
  caller.press('\x1b[C');
  caller.press('\r');
  rows = await caller.waitFor('Msg Select');
  assert.match(rows[2], /Area: General Chatter/);
  assert.match(rows[3], /^> +0 Alice Archer +All +First!/);
  assert.match(rows[4], /^ +1 Bob Baud +Alice Archer +Re: First!/);

  // Enter reads the first message.
  caller.press('\r');
  rows = await caller.waitFor('Msg Read');
  assert.match(rows[3], /From: Alice Archer/);
  assert.match(rows[5], /Subj: First!/);

  // The art area's PC block and frame characters arrive as Unicode.
  caller.press('q');
  await caller.waitFor('Msg Select');
  caller.press('q');
  await caller.waitFor('Area Change');
  caller.press('\x1b[C');  // the bar is still on General Chatter
  caller.press('\r');
  await caller.waitFor('Area: Art Gallery');
  caller.press('\r');
  rows = await caller.waitFor('╔═══');
  assert.ok(rows.some((row) => row.includes('░░▒▒▓▓████')), rows.join('\n'));

  // Q leaves the door: the page says the call has ended.
  for (const key of ['q', 'q', 'q']) {
    caller.press(key);
    await delay(200);
  }
  await caller.waitFor('The call has ended');
  assert.ok(caller.ended);
}

// A raw client: the upgrade by hand, then bytes no WebSocket client sends.
function rawUpgrade(port) {
  const socket = net.connect(port, '127.0.0.1');
  socket.on('error', () => {});
  socket.write('GET /door HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n' +
    'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
    'Sec-WebSocket-Version: 13\r\n\r\n');
  return new Promise((resolve) => {
    let text = '';
    socket.on('data', (bytes) => {
      text += bytes.toString('latin1');
      if (text.includes('Area Change')) resolve(socket);
      if (text.includes('nodes are busy')) {
        socket.destroy();
        resolve(null);
      }
    });
  });
}

// A raw call in progress, once a node is free.
async function rawCall(port) {
  const until = Date.now() + 10000;
  for (;;) {
    const socket = await rawUpgrade(port);
    if (socket) return socket;
    assert.ok(Date.now() < until, 'a node is free again');
    await delay(100);
  }
}

async function checkBrokenFrames(port, log) {
  // A broken frame (reserved bits set) and a reset in the middle of a call
  // end that call only: the server goes on taking calls.
  const hangUps = () => (log().match(/the door ended \(status 200\)/g) || []).length;
  const count = (pattern) => (log().match(pattern) || []).length;
  for (const breakIt of [(s) => s.write(Buffer.from([0xf1, 0x80, 0, 0, 0, 0])), (s) => s.resetAndDestroy()]) {
    // The calls before have ended.
    const settle = Date.now() + 10000;
    while (count(/call started/g) !== count(/the door ended/g) && Date.now() < settle) await delay(50);
    const before = hangUps();
    breakIt(await rawCall(port));
    const until = Date.now() + 10000;
    while (hangUps() === before && Date.now() < until) await delay(50);
    assert.strictEqual(hangUps(), before + 1, log());
  }
  // A client that resets while being refused.
  const refused = net.connect(port, '127.0.0.1', () => {
    refused.write('GET /door HTTP/1.1\r\nHost: localhost\r\nOrigin: http://elsewhere.example\r\n' +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
      'Sec-WebSocket-Version: 13\r\n\r\n');
    refused.resetAndDestroy();
  });
  refused.on('error', () => {});
  await delay(200);
  const caller = new Caller(port);
  await caller.opened;
  await caller.waitFor('Area Change');
  caller.socket.close();
}

async function checkHangUpFreesTheNode(port, log) {
  // A page closed in the middle of a call hangs the door up (status 200),
  // and the node is free for the next call.
  const first = new Caller(port);
  await first.opened;
  await first.waitFor('Area Change');
  const hangUps = () => (log().match(/node 1: the door ended \(status 200\)/g) || []).length;
  const before = hangUps();
  first.socket.close();
  const until = Date.now() + 10000;
  while (hangUps() === before && Date.now() < until) await delay(50);
  assert.strictEqual(hangUps(), before + 1, log());
  // Two at once get nodes 1 and 2; a third finds them busy.
  const a = new Caller(port);
  const b = new Caller(port);
  await Promise.all([a.opened, b.opened]);
  await Promise.all([a.waitFor('Area Change'), b.waitFor('Area Change')]);
  const c = new Caller(port);
  await c.opened;
  await c.waitFor('nodes are busy');
  assert.match(log(), /node 2: call started/);
  a.socket.close();
  b.socket.close();
}

function checkTelnetStripper() {
  // Commands cut anywhere between reads; IAC IAC is one 255.
  const cases = [
    [[[255, 251, 1, 65, 66]], [65, 66]],
    [[[65, 255], [253], [3, 66]], [65, 66]],
    [[[255, 250, 24, 1, 255, 240, 67]], [67]],
    [[[255, 250, 24], [255, 255, 1, 255], [240, 68]], [68]],
    [[[255, 255, 69]], [255, 69]],
  ];
  for (const [reads, expected] of cases) {
    const stripper = new TelnetStripper();
    const got = Buffer.concat(reads.map((r) => stripper.take(Buffer.from(r))));
    assert.deepStrictEqual([...got], expected, JSON.stringify(reads));
  }
  assert.deepStrictEqual([...escapeIac(Buffer.from([1, 255, 2]))], [1, 255, 255, 2]);
}

// The page in a real browser, driven over Chromium's DevTools protocol:
// the rows of its terminal (xterm.js's DOM renderer) read from the page,
// and keys pressed as a caller presses them.
class Browser {
  static async start(chromium) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zqweb-chromium.'));
    const child = spawn(chromium, ['--headless=new', '--no-sandbox', '--disable-gpu',
      '--remote-debugging-port=0', `--user-data-dir=${profile}`, 'about:blank'],
    { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    const port = await new Promise((resolve, reject) => {
      let text = '';
      child.stderr.on('data', (bytes) => {
        text += bytes.toString();
        const found = /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//.exec(text);
        if (found) resolve(Number(found[1]));
      });
      child.on('exit', () => reject(new Error(`chromium ended: ${text}`)));
    });
    const targets = JSON.parse((await get(port, '/json/list')).body);
    const page = targets.find((t) => t.type === 'page');
    const socket = new WebSocket(page.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); });
    return new Browser(child, profile, socket);
  }

  constructor(child, profile, socket) {
    this.child = child;
    this.profile = profile;
    this.socket = socket;
    this.next = 1;
    this.waiting = new Map();
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const done = this.waiting.get(message.id);
      if (done) {
        this.waiting.delete(message.id);
        done(message);
      }
    });
  }

  send(method, params = {}) {
    const id = this.next++;
    this.socket.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve) => this.waiting.set(id, resolve));
  }

  async rows() {
    const answer = await this.send('Runtime.evaluate', { returnByValue: true,
      expression: "Array.from(document.querySelectorAll('.xterm-rows > div'), d => d.textContent)" });
    const value = answer.result && answer.result.result && answer.result.result.value;
    return (value || []).map((row) => row.replace(/\u00a0/g, ' '));
  }

  async waitFor(text, ms = 15000) {
    const until = Date.now() + ms;
    let rows = [];
    while (Date.now() < until) {
      rows = await this.rows();
      if (rows.some((row) => row.includes(text))) return rows;
      await delay(100);
    }
    throw new Error(`no row of the page shows "${text}":\n${rows.join('\n')}`);
  }

  async key(key, code, keyCode, text) {
    const event = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await this.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event, ...(text ? { text } : {}) });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
  }

  // Ends Chromium with every process it started (they write to the
  // profile until they end), then drops the profile.
  async stop() {
    this.socket.close();
    const ended = new Promise((resolve) => this.child.on('exit', resolve));
    try { process.kill(-this.child.pid, 'SIGTERM'); } catch (error) { /* gone already */ }
    await ended;
    for (let attempt = 0; ; attempt += 1) {
      try {
        fs.rmSync(this.profile, { recursive: true, force: true });
        return;
      } catch (error) {
        if (attempt === 20) throw error;
        await delay(100);
      }
    }
  }
}

async function checkInChromium(chromium, port) {
  const browser = await Browser.start(chromium);
  try {
    await browser.send('Page.navigate', { url: `http://localhost:${port}/` });
    let rows = await browser.waitFor('Commands : Q-Quit  5-Help');
    assert.match(rows[0], /ZQMSG Version 0\.0/, rows.join('\n'));
    assert.match(rows[3], /^>Welcome & News +< General Chatter +Art Gallery/, rows.join('\n'));
    // The cursor key and Enter as the browser's terminal sends them.
    await browser.key('ArrowRight', 'ArrowRight', 39);
    await browser.key('Enter', 'Enter', 13, '\r');
    rows = await browser.waitFor('Msg Select');
    assert.match(rows[3], /^> +0 Alice Archer +All +First!/, rows.join('\n'));
    await browser.key('q', 'KeyQ', 81, 'q');
    await browser.waitFor('Area Change');
    await browser.key('q', 'KeyQ', 81, 'q');
    await browser.waitFor('The call has ended');
  } finally {
    await browser.stop();
  }
}

async function main() {
  const options = args();
  checkTelnetStripper();
  const board = makeBoard(options);
  const { server, port, log } = await startServer(board, options.bin);
  try {
    await checkPage(port);
    await checkForeignOrigin(port);
    if (options.chromium) await checkInChromium(options.chromium, port);
    await checkCall(port);
    await checkHangUpFreesTheNode(port, log);
    await checkBrokenFrames(port, log);
    process.stdout.write('web terminal: page, grid, list, message and hang-up as a caller sees them\n');
  } catch (error) {
    process.stderr.write(`the server's output:\n${log()}\n`);
    throw error;
  } finally {
    server.kill();
    fs.rmSync(board, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
