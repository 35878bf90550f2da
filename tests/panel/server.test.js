// The bounds of dacout panel's server, tried with raw sockets: what a local
// process without the token, or a careless client with it, can do to it.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { startPanel, stopPanel } = require('./harness');

const dacout = process.env.DACOUT;
if (!dacout) throw new Error('set DACOUT to the dacout binary');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// exchange: sends `head` (and then `body`, a Buffer or a function that
// writes it) on a fresh socket and answers {status, text, ms} once the
// server closes the connection.
function exchange(port, head, body) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const socket = net.connect(port, '127.0.0.1');
    let answer = Buffer.alloc(0);
    socket.on('data', (chunk) => { answer = Buffer.concat([answer, chunk]); });
    socket.on('error', (failure) => {
      if (answer.length > 0) return; // a reset after the answer: the answer counts
      reject(failure);
    });
    socket.on('close', () => {
      const text = answer.toString('latin1');
      const match = text.match(/^HTTP\/1\.1 (\d{3})/m);
      const final = [...text.matchAll(/^HTTP\/1\.1 (\d{3})/gm)].map((m) => Number(m[1])).filter((code) => code !== 100);
      resolve({ status: final.length > 0 ? final[final.length - 1] : (match ? Number(match[1]) : 0), text, ms: Date.now() - started });
    });
    socket.write(head);
    if (typeof body === 'function') body(socket);
    else if (body) socket.end(body);
  });
}

function vmHwmKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmHWM:\s+(\d+) kB/)[1]);
}

describe('dacout panel server bounds', () => {
  let panel;
  let host;
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'dacout-panel-server-test-'));

  before(async () => {
    panel = await startPanel(dacout, ['panel']);
    host = `127.0.0.1:${panel.port}`;
  });

  after(async () => {
    if (panel) assert.equal(await stopPanel(panel), 0, panel.output());
    fs.rmSync(tmp, { recursive: true, force: true });
  });

  test('a chunked upload over the bound is cut off with 413 and its bytes are not held', async () => {
    const before = vmHwmKiB(panel.process.pid);
    const head = `POST /api/play?name=zeros.bin HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${panel.token}\r\n` +
      'Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n';
    const chunk = Buffer.concat([Buffer.from('100000\r\n'), Buffer.alloc(0x100000), Buffer.from('\r\n')]);
    const answer = await exchange(panel.port, head, (socket) => {
      let sent = 0;
      const more = () => {
        // 64 MiB in 1 MiB chunks, four times the bound, unless the server
        // closes first.
        while (sent < 64 && !socket.destroyed) {
          sent += 1;
          if (!socket.write(chunk)) { socket.once('drain', more); return; }
        }
        if (!socket.destroyed) socket.end('0\r\n\r\n');
      };
      more();
    });
    assert.equal(answer.status, 413, answer.text.slice(0, 300));
    const grown = vmHwmKiB(panel.process.pid) - before;
    assert.ok(grown < 48 * 1024, `the panel's peak memory grew by ${grown} KiB`);
  });

  const refused = [
    { name: 'two Host headers, the second foreign', status: 400,
      head: (t) => `GET /api/state HTTP/1.1\r\nHost: ${host}\r\nHost: evil.example\r\nX-Panel-Token: ${t}\r\n\r\n` },
    { name: 'a second Origin, foreign', status: 403,
      head: (t) => `GET /api/state HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\nOrigin: http://evil.example\r\nX-Panel-Token: ${t}\r\n\r\n` },
    { name: 'more headers than the bound, without the token', status: 431,
      head: () => `GET /api/state HTTP/1.1\r\nHost: ${host}\r\n` + 'X-Filler: 1\r\n'.repeat(200) + '\r\n' },
    { name: 'headers longer than the bound, without the token', status: 431,
      head: () => `GET / HTTP/1.1\r\nHost: ${host}\r\nX-Filler: ${'a'.repeat(40000)}\r\n\r\n` },
    { name: 'a declared length over the bound', status: 413,
      head: (t) => `POST /api/play?name=a.bin HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${t}\r\nContent-Length: 16777217\r\n\r\n` },
    // 2^32 + 1: a build whose sizes are 32 bits must not read it as 1.
    { name: 'a declared length past 32 bits', status: 413,
      head: (t) => `POST /api/play?name=a.bin HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${t}\r\nContent-Length: 4294967297\r\n\r\n` },
    { name: 'a chunk size past 32 bits', status: 413,
      head: (t) => `POST /api/play?name=a.bin HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${t}\r\nTransfer-Encoding: chunked\r\n\r\n100000001\r\n` },
    { name: 'a command body over its bound', status: 413,
      head: (t) => `POST /api/command HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${t}\r\nContent-Length: 100000\r\n\r\n` },
    { name: 'a length and a transfer encoding', status: 400,
      head: (t) => `POST /api/command HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${t}\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n` },
    { name: 'a body without the token is never read', status: 403,
      head: () => `POST /api/play?name=a.bin HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 1000\r\n\r\n` },
  ];
  for (const one of refused) {
    test(`refused: ${one.name}`, async () => {
      const answer = await exchange(panel.port, one.head(panel.token));
      assert.equal(answer.status, one.status, answer.text.slice(0, 300));
      // Refused before the body: the server does not wait for one.
      assert.ok(answer.ms < 2600, `answered after ${answer.ms} ms`);
    });
  }

  test('a client that sends its headers slowly is cut off within the head time', async () => {
    const answer = await exchange(panel.port, `GET /api/state HTTP/1.1\r\nHost: ${host}\r\n`, (socket) => {
      const timer = setInterval(() => { if (!socket.destroyed) socket.write('X-Slow: 1\r\n'); }, 500);
      socket.on('close', () => clearInterval(timer));
    });
    assert.equal(answer.status, 408);
    assert.ok(answer.ms < 5000, `cut off after ${answer.ms} ms`);
  });

  test('with 200 idle and 20 slow sockets open, the page and the state answer within a second', async () => {
    const sockets = [];
    const timers = [];
    try {
      for (let i = 0; i < 200; i++) {
        const socket = net.connect(panel.port, '127.0.0.1');
        socket.on('error', () => {});
        sockets.push(socket);
      }
      for (let i = 0; i < 20; i++) {
        const socket = net.connect(panel.port, '127.0.0.1');
        socket.on('error', () => {});
        socket.write(`GET / HTTP/1.1\r\nHost: ${host}\r\n`);
        timers.push(setInterval(() => { if (!socket.destroyed) socket.write('X-Slow: 1\r\n'); }, 300));
        sockets.push(socket);
      }
      await sleep(500);
      for (let round = 0; round < 5; round++) {
        for (const target of ['/api/state', '/']) {
          const answer = await exchange(panel.port,
            `GET ${target} HTTP/1.1\r\nHost: ${host}\r\nX-Panel-Token: ${panel.token}\r\n\r\n`);
          assert.equal(answer.status, 200, `${target}, round ${round}: ${answer.text.slice(0, 200)}`);
          assert.ok(answer.ms < 1000, `${target}, round ${round}: ${answer.ms} ms`);
        }
        await sleep(700);
      }
    } finally {
      for (const timer of timers) clearInterval(timer);
      for (const socket of sockets) socket.destroy();
    }
  });

  test('the address with the token sets an HttpOnly cookie of this port and drops the token', async () => {
    const first = await exchange(panel.port, `GET /?token=${panel.token} HTTP/1.1\r\nHost: ${host}\r\n\r\n`);
    assert.equal(first.status, 303);
    assert.match(first.text, /^Location: \/\r$/m);
    const cookie = first.text.match(/^Set-Cookie: (.*)\r$/m);
    assert.ok(cookie, first.text);
    assert.equal(cookie[1], `dacout-panel-${panel.port}=${panel.token}; HttpOnly; SameSite=Strict; Path=/`);
    const cases = [
      { path: '/', cookie: `dacout-panel-${panel.port}=${panel.token}`, status: 200 },
      { path: '/favicon.ico', cookie: `other=1; dacout-panel-${panel.port}=${panel.token}`, status: 200 },
      { path: '/api/state', cookie: `dacout-panel-${panel.port}=${'0'.repeat(panel.token.length)}`, status: 403 },
      { path: '/api/state', cookie: `dacout-panel-${panel.port + 1}=${panel.token}`, status: 403 },
      { path: `/api/state?token=${panel.token}`, cookie: 'none=1', status: 403 },  // the query serves the page only
    ];
    for (const one of cases) {
      const answer = await exchange(panel.port, `GET ${one.path} HTTP/1.1\r\nHost: ${host}\r\nCookie: ${one.cookie}\r\n\r\n`);
      assert.equal(answer.status, one.status, `${one.path} with ${one.cookie}`);
    }
  });

  test('a panel killed during an upload leaves nothing in the temporary folder', async () => {
    const own = await new Promise((resolve, reject) => {
      const child = spawn(dacout, ['panel'], { stdio: ['ignore', 'pipe', 'pipe'], env: Object.assign({}, process.env, { TMPDIR: tmp }) });
      let output = '';
      child.stdout.on('data', (chunk) => {
        output += chunk;
        const match = output.match(/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
        if (match) resolve({ child, port: Number(match[1]), token: match[2] });
      });
      child.on('exit', () => reject(new Error(output)));
    });
    own.child.removeAllListeners('exit');
    const gone = new Promise((resolve) => own.child.on('exit', resolve));
    const socket = net.connect(own.port, '127.0.0.1');
    socket.on('error', () => {});
    socket.write(`POST /api/play?name=big.txt HTTP/1.1\r\nHost: 127.0.0.1:${own.port}\r\nX-Panel-Token: ${own.token}\r\n` +
      'Content-Length: 16000000\r\n\r\n');
    // The whole upload, so that the panel is at work on it when it dies.
    await new Promise((resolve) => socket.write(Buffer.from('1\n'.repeat(8000000)), resolve));
    await sleep(150);
    own.child.kill('SIGKILL');
    await gone;
    socket.destroy();
    assert.deepEqual(fs.readdirSync(tmp), []);
  });
});
