// The demo's callers over telnet, as two people try them: serve-telnet.sh
// --callers on a free port, two telnet connections at once (a telnet
// client's side of the protocol, the screen kept by xterm.js's headless
// build), each on the next node as the next caller; Bob reads what Ann
// wrote and sees the area marked new; a restart keeps the callers and an
// edited drop file. demo.sh --prepare --caller writes the local caller.
//
//   node callers_test.js --bin DIR --source DIR
//
// The scripts run from a copy of scripts/ and demo/ whose build-demo is
// the build directory DIR, so they build nothing.
'use strict';

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { Terminal } = require('@xterm/headless');
const { TelnetStripper } = require('../telnet');

function args() {
  const out = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const name of ['bin', 'source']) {
    if (!out[name]) throw new Error(`--${name} is needed`);
  }
  return out;
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A copy of the scripts and the demo beside the build.
function makeTop(options) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'zqcallers.'));
  for (const dir of ['scripts', 'demo']) {
    fs.cpSync(path.join(options.source, dir), path.join(top, dir), { recursive: true });
  }
  fs.symlinkSync(path.resolve(options.bin), path.join(top, 'build-demo'));
  return top;
}

class Server {
  constructor(top, args) {
    this.output = '';
    this.child = spawn('sh', [path.join(top, 'scripts', 'serve-telnet.sh'), ...args],
      { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (b) => { this.output += b.toString(); });
    this.child.stderr.on('data', (b) => { this.output += b.toString(); });
  }

  async ready() {
    const until = Date.now() + 60000;
    while (!this.output.includes('serving the demo board') && Date.now() < until) await delay(50);
    assert.ok(this.output.includes('serving the demo board'), this.output);
  }

  async stop() {
    const ended = new Promise((resolve) => this.child.on('exit', resolve));
    try { process.kill(-this.child.pid, 'SIGTERM'); } catch (error) { /* gone already */ }
    await ended;
  }
}

// A telnet caller: the bridge's commands taken out, the screen in a terminal.
class Caller {
  constructor(port) {
    this.term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
    this.telnet = new TelnetStripper();
    this.socket = net.connect(port, '127.0.0.1');
    this.socket.on('data', (bytes) => this.term.write(this.telnet.take(bytes)));
    this.socket.on('error', () => {});
  }

  rows() {
    const buffer = this.term.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; y += 1) rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    return rows;
  }

  // Waits until a row holds `text` (or one of several texts).
  async waitFor(text, ms = 15000) {
    const texts = Array.isArray(text) ? text : [text];
    const until = Date.now() + ms;
    while (Date.now() < until) {
      await new Promise((resolve) => this.term.write('', resolve));
      if (this.rows().some((row) => texts.some((t) => row.includes(t)))) return this.rows();
      await delay(50);
    }
    throw new Error(`no row shows "${text}":\n${this.rows().join('\n')}`);
  }

  // Waits until the rows satisfy `test`.
  async waitUntil(what, test, ms = 15000) {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      await new Promise((resolve) => this.term.write('', resolve));
      if (test(this.rows())) return this.rows();
      await delay(50);
    }
    throw new Error(`${what}: the screen:\n${this.rows().join('\n')}`);
  }

  // Whether the grid shows the area named `name` bright, as new.
  isBright(name) {
    const buffer = this.term.buffer.active;
    for (let y = 0; y < 25; y += 1) {
      const line = buffer.getLine(buffer.viewportY + y);
      const at = line.translateToString(true).indexOf(name);
      if (at >= 0) return line.getCell(at).isBold() !== 0;
    }
    throw new Error(`no area ${name} on the grid:\n${this.rows().join('\n')}`);
  }

  press(keys) {
    this.socket.write(keys);
  }

  hangUp() {
    this.socket.destroy();
  }
}

async function write(caller, to, subject, text) {
  caller.press('0');
  await caller.waitFor('To  :');
  caller.press(`${to}\r${subject}\r`);
  await caller.waitFor('Acceptable? (yes/no/abort)');
  caller.press('y');
  // The demo's editor: lineed, full-screen (Ctrl-Z saves) or by lines (/S).
  const rows = await caller.waitFor(['Ctrl-Z or ESC S save', '/? shows the commands.']);
  const fullScreen = rows.some((row) => row.includes('Ctrl-Z or ESC S save'));
  caller.press(fullScreen ? `${text}\x1a` : `${text}\r/S\r`);
  await caller.waitFor('Save message?(y/N)');
  caller.press('y');
  await caller.waitFor('Msg Select');
}

async function checkTwoCallers(top, port) {
  const server = new Server(top, ['--callers', 'Ann Reader,Bob Writer', String(port)]);
  try {
    await server.ready();
    assert.match(server.output, /node 1: Ann Reader/);
    assert.match(server.output, /node 2: Bob Writer/);
    const ann = new Caller(port);
    await ann.waitFor('Area Change');
    const bob = new Caller(port);
    await bob.waitFor('Area Change');

    // Bob reads General Chatter to its last message and goes back.
    bob.press('6\r');
    await bob.waitFor('Area: General Chatter');
    bob.press('\x1b[F\r');  // End, Enter
    await bob.waitFor('Msg Read');
    bob.press('qq');
    await bob.waitFor('Area Change');
    bob.press('6');  // the bar off the area, so that its own colour shows
    const barOnArt = (rows) => rows.some((row) => row.includes('>Art Gallery'));
    await bob.waitUntil('the bar on Art Gallery', barOnArt);
    assert.strictEqual(bob.isBright('General Chatter'), false, 'read to the end');

    // Ann, on node 1 as Ann Reader, writes to Bob in the same area.
    ann.press('6\r');
    await ann.waitFor('Area: General Chatter');
    await write(ann, 'Bob Writer', 'Hello from Ann', 'Hi Bob, this is Ann.');
    const annLog = fs.readFileSync(path.join(top, 'run', 'telnet-nodes', 'node1', 'ZQ.LOG'), 'latin1');
    assert.match(annLog, /To:Bob Writer Subj:Hello from Ann/);

    // Bob's grid, drawn again, marks the area new; its last message is Ann's.
    bob.press('3');
    await bob.waitUntil('the second page', (rows) => !rows.some((row) => row.includes('General Chatter')));
    bob.press('9');
    await bob.waitUntil('the first page, the bar elsewhere', (rows) =>
      rows.some((row) => row.includes('Welcome & News')) &&
      rows.some((row) => row.includes('<')) && !rows.some((row) => row.includes('>General Chatter')));
    assert.strictEqual(bob.isBright('General Chatter'), true, bob.rows().join('\n'));
    bob.press('76\r');  // the first area, the one to its right
    await bob.waitFor('Area: General Chatter');
    bob.press('\x1b[F\r');
    const rows = await bob.waitFor('Hi Bob, this is Ann.');
    assert.ok(rows.some((row) => /From: Ann Reader/.test(row)), rows.join('\n'));
    assert.ok(rows.some((row) => /To  : Bob Writer/.test(row)), rows.join('\n'));

    // With Ann gone, the next call takes node 1 again, the node in turn
    // being Bob's, who is still there.
    ann.press('qq');
    await delay(200);
    ann.press('q');
    await delay(500);
    const next = new Caller(port);
    await next.waitFor('Area Change');
    next.press('6\r');
    await next.waitFor('Area: General Chatter');
    next.press('0');
    await next.waitFor('From: Ann Reader');
    next.hangUp();
    bob.hangUp();
    ann.hangUp();
  } finally {
    await server.stop();
  }
}

async function checkRestartKeepsTheCallers(top, port) {
  const dropfile = path.join(top, 'run', 'telnet-nodes', 'node2', 'dorinfo2.def');
  const lines = fs.readFileSync(dropfile, 'latin1').split('\r\n');
  assert.deepStrictEqual(lines.slice(6, 8), ['Bob', 'Writer']);
  lines[10] = '100';
  fs.writeFileSync(dropfile, lines.join('\r\n'), 'latin1');
  const server = new Server(top, [String(port)]);
  try {
    await server.ready();
    assert.match(server.output, /the callers of the last --callers: Ann Reader,Bob Writer/);
    assert.strictEqual(fs.readFileSync(dropfile, 'latin1').split('\r\n')[10], '100');
  } finally {
    await server.stop();
  }
  // A list that names another caller for node 2 writes its drop file anew.
  const renamed = new Server(top, ['--callers', 'Ann Reader,Cy Writer', String(port)]);
  try {
    await renamed.ready();
    const now = fs.readFileSync(dropfile, 'latin1').split('\r\n');
    assert.deepStrictEqual(now.slice(6, 8), ['Cy', 'Writer']);
    assert.strictEqual(now[10], '50');
  } finally {
    await renamed.stop();
  }
}

function checkScriptsRefuseBadNames(top) {
  for (const [script, list] of [['serve-telnet.sh', ['--callers', 'Ann Reader,,Bob']],
    ['serve-telnet.sh', ['--callers', ' Ann']], ['demo.sh', ['--caller', 'x'.repeat(40)]],
    ['demo.sh', ['--caller', 'Tab\there']]]) {
    let status = 0;
    try {
      execFileSync('sh', [path.join(top, 'scripts', script), ...list], { stdio: 'pipe' });
    } catch (error) {
      status = error.status;
    }
    assert.strictEqual(status, 2, `${script} ${list.join(' ')}`);
  }
}

function checkLocalCaller(top) {
  execFileSync('sh', [path.join(top, 'scripts', 'demo.sh'), '--prepare', 'local', '--caller',
    "Dee O'Neill Smith"], { stdio: 'pipe' });
  const lines = fs.readFileSync(path.join(top, 'run', 'local', 'dorinfo1.def'), 'latin1').split('\r\n');
  assert.deepStrictEqual(lines.slice(3, 11), ['COM0', '0 BAUD,N,8,1', ' 0', 'Dee', "O'Neill Smith",
    'Linux Town', '1', '50']);
}

async function main() {
  const options = args();
  const top = makeTop(options);
  try {
    checkScriptsRefuseBadNames(top);
    checkLocalCaller(top);
    const port = await freePort();
    await checkTwoCallers(top, port);
    await checkRestartKeepsTheCallers(top, port);
    process.stdout.write('demo callers: two at once, each other\'s messages and marks, kept across restarts\n');
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`${error.stack || error}\n`);
  process.exit(1);
});
