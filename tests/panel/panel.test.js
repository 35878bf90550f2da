// dacout panel in a real browser: headless Chromium from the system,
// driven by puppeteer-core. DACOUT names the tool to run.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { stopPanel, closeBrowser, openPanel } = require('./harness');

const dacout = process.env.DACOUT;
if (!dacout) throw new Error('set DACOUT to the dacout binary');

// get: a raw request to the panel, so that the test chooses every header.
function get(port, pathAndQuery, headers) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: pathAndQuery, headers }, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    request.on('error', reject);
    request.end();
  });
}

function post(port, pathAndQuery, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: pathAndQuery, method: 'POST', headers }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, body: text }));
    });
    request.on('error', reject);
    request.end(body);
  });
}

describe('dacout panel', () => {
  let panel;
  let browser;
  let page;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dacout-panel-test-'));

  before(async () => {
    ({ panel, browser, page } = await openPanel(['panel']));
  });

  after(async () => {
    await closeBrowser(browser);
    if (panel) {
      const code = await stopPanel(panel);
      // Ctrl-C is how a panel ends: in order, with exit code 0.
      assert.equal(code, 0, `dacout panel ended with ${code} after Ctrl-C:\n${panel.output()}`);
      assert.match(panel.output(), /dacout panel: stopped/);
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // fill: types `value` into a field of a command's form.
  async function fill(id, field, value) {
    const input = await page.$(`#form-${id} input[name="${field}"]`);
    assert.ok(input, `form ${id} has a field ${field}`);
    await input.click({ clickCount: 3 });
    await input.press('Backspace');
    if (value !== '') await input.type(value);
  }

  async function send(id) {
    await page.click(`#form-${id} button[type="submit"]`);
    await page.waitForFunction((key) => {
      const node = document.getElementById('status-' + key);
      return node && /\(0x[0-9A-F]{8}\)/.test(node.textContent);
    }, {}, id);
    return page.$eval(`#status-${id}`, (node) => node.textContent);
  }

  const traceText = () => page.$eval('#trace', (node) => node.textContent);

  test('the page loads and shows the identity', async () => {
    await page.waitForFunction(() => document.getElementById('identity').textContent.includes('type=0x55'));
    const identity = await page.$eval('#identity', (node) => node.textContent);
    assert.match(identity, /type=0x55 version=0x2 pid=0x1A2B3C/);
    assert.match(identity, /MEZDACOUT/);
    const module = await page.$eval('#module', (node) => node.textContent);
    assert.match(module, /DAC0-\d+, attribute 0x1415, index 1/);
    assert.match(await page.$eval('#availability', (node) => node.textContent), /available: 1/);
    // The effective configuration, as `dacout config` prints it.
    assert.match(await page.$eval('#effective', (node) => node.textContent), /bits +24 +identification data/);
    const forms = await page.$$eval('form.command', (nodes) => nodes.length);
    assert.equal(forms, 23);
  });

  test('setting the lead bits through the form shows them decoded and in the trace', async () => {
    await fill('set-lead', 'bits', '3');
    assert.match(await send('set-lead'), /^SIDE_OK \(0x00000000\)/);
    await page.waitForSelector('[data-name="dac.lead"][data-value="1"]');
    await page.waitForSelector('[data-name="main.lead"][data-value="1"]');
    await page.waitForFunction(() => document.getElementById('trace').textContent.includes('# DACCMD_SET_LEAD (0x1600)'));
    // The main block was made to lead: M.3 holds 0x800C.
    const m3 = await page.$eval('#block-main [data-reg="M.0x3"]', (node) => node.textContent);
    assert.equal(m3, '0x0000800C');
    // Newest first: the marker comes after the writes it caused.
    const rows = await page.$$eval('#trace li', (nodes) => nodes.map((node) => node.textContent));
    const marker = rows.findIndex((row) => row.includes('# DACCMD_SET_LEAD'));
    const context = `rows up to the marker:\n${rows.slice(0, marker + 1).join('\n')}`;
    // The six rows of DACCMD_SET_LEAD with 3: the two equal writes of M.0 are one row.
    assert.equal(marker, 6, context);
    assert.match(rows[2], /write {7}block {2}0 reg 0x000 value 0x00000010 -> 0x00000000 ×2/, context);
    assert.match(rows[marker - 1], /read {8}block {2}3 reg 0x000/, context);
    assert.match(rows[0], /write {7}block {2}0 reg 0x004 value 0x00000001/, context);

    assert.match(await send('get-lead'), /^SIDE_OK/);
    assert.match(await page.$eval('#last', (node) => node.textContent), /lead: 0x3 \(both lead bits set: the DAC block leads\)/);
  });

  test('a chip write then a chip read shows the byte', async () => {
    await fill('chip-write', 'select', '0');
    await fill('chip-write', 'address', '0x05');
    await fill('chip-write', 'data', '0xA7');
    assert.match(await send('chip-write'), /^SIDE_OK/);
    await page.waitForFunction(() => document.getElementById('chip-5').textContent === 'A7');
    await fill('chip-read', 'select', '0');
    await fill('chip-read', 'address', '5');
    assert.match(await send('chip-read'), /^SIDE_OK/);
    const last = await page.$eval('#last', (node) => node.textContent);
    assert.match(last, /chip\[0x5\]: 0xA7/);
    assert.match(last, /DACCMD_CHIP_READ \(0x160F\)/);
    await page.waitForFunction(() => document.getElementById('trace').textContent.includes('chip[0x05] -> 0xA7'));
  });

  test('a played sample file appears in the plot', async () => {
    const before = await page.evaluate(() => window.dacoutPanel.plot.words.length);
    const samples = [];
    for (let i = 0; i < 300; i++) samples.push(Math.round(20000 * Math.sin((2 * Math.PI * i) / 100)) + 0);
    const file = path.join(dir, 'sine.txt');
    fs.writeFileSync(file, '# three periods\n' + samples.join('\n') + '\n');
    const input = await page.$('#play-file');
    await input.uploadFile(file);
    await page.click('#play-button');
    await page.waitForFunction((want) => window.dacoutPanel.plot.words.length === want, { timeout: 20000 },
      before + samples.length);
    const words = await page.evaluate(() => Array.from(window.dacoutPanel.plot.words));
    assert.deepEqual(words.slice(before), samples);
    const fullScale = await page.evaluate(() => window.dacoutPanel.plot.fullScale);
    assert.equal(fullScale, 2 ** 31 - 1);  // 32-bit FIFO words
    await page.waitForFunction(() => /played 1200 of 1200 bytes in 3 writes of up to 512/.test(
      document.getElementById('play-text').textContent));
    assert.match(await page.$eval('#status-play', (node) => node.textContent), /^SIDE_OK/);
    // Zoom in on the first samples and pan: the plot's view follows.
    await page.evaluate(() => window.dacoutPanel.zoom(0.1, 0));
    const view = await page.evaluate(() => window.dacoutPanel.plot.view);
    assert.ok(view.x0 === 0 && view.x1 < 40, JSON.stringify(view));
  });

  test('an upload beyond the bound, or a sample file with a mistake, is refused', async () => {
    const headers = { 'X-Panel-Token': panel.token, 'Content-Type': 'application/octet-stream' };
    const big = await post(panel.port, '/api/play?name=big.bin', headers, Buffer.alloc(16 * 1024 * 1024 + 1));
    assert.equal(big.status, 413);
    const bad = await post(panel.port, '/api/play?name=bad.txt', headers, '1\n2\nthree\n');
    assert.equal(bad.status, 400);
    assert.match(JSON.parse(bad.body).error, /bad\.txt:3/);
    const unknown = await post(panel.port, '/api/play?name=samples.dat', headers, '1\n');
    assert.equal(unknown.status, 400);
    assert.match(JSON.parse(unknown.body).error, /format/);
  });

  test('a value out of range is refused inline and no request reaches the board', async () => {
    const requests = [];
    const watch = (request) => { if (request.url().includes('/api/command')) requests.push(request.url()); };
    page.on('request', watch);
    try {
      const sentBefore = await page.evaluate(() => window.dacoutPanel.sent);
      await fill('set-word16', 'word', '0x12345');
      const error = await page.$eval('#form-set-word16 [data-error="word"]', (node) => node.textContent);
      assert.match(error, /word: 0x12345 is out of range for the 16-bit word of DAC register 0x10: 0\.\.0xFFFF \(16 bits\)/);
      assert.equal(await page.$eval('#form-set-word16 input[name="word"]', (node) => node.classList.contains('invalid')), true);
      assert.equal(await page.$eval('#form-set-word16 button', (node) => node.disabled), true);
      // Submitting anyway (Enter in the field) is refused by the page.
      await page.$eval('#form-set-word16', (form) => form.requestSubmit());
      assert.match(await page.$eval('#status-set-word16', (node) => node.textContent), /not sent/);
      await new Promise((resolve) => setTimeout(resolve, 1000));  // a few refreshes
      assert.equal(await page.evaluate(() => window.dacoutPanel.sent), sentBefore);
      assert.deepEqual(requests, []);
      assert.doesNotMatch(await traceText(), /DACCMD_SET_WORD16/);
      assert.equal(await page.$eval('#block-dac [data-reg="D.0x10"]', (node) => node.textContent), '0x00000000');

      // The server checks again: a request that goes round the page is refused.
      const answer = await post(panel.port, '/api/command',
        { 'X-Panel-Token': panel.token, 'Content-Type': 'application/json' },
        JSON.stringify({ id: 'set-word16', fields: { word: '0x12345' } }));
      assert.equal(answer.status, 400);
      assert.match(JSON.parse(answer.body).error, /out of range/);
      await new Promise((resolve) => setTimeout(resolve, 600));
      assert.doesNotMatch(await traceText(), /DACCMD_SET_WORD16/);
    } finally {
      page.off('request', watch);
    }
  });

  test('a request without the token or from a foreign origin is refused with 403', async () => {
    const host = `127.0.0.1:${panel.port}`;
    const cases = [
      { name: 'no token', path: '/api/state', headers: {}, status: 403 },
      { name: 'the page without its token', path: '/', headers: {}, status: 403 },
      { name: 'a wrong token', path: '/api/state', headers: { 'X-Panel-Token': 'f'.repeat(panel.token.length) }, status: 403 },
      { name: 'a foreign Origin', path: '/api/state', headers: { 'X-Panel-Token': panel.token, Origin: 'http://example.com' }, status: 403 },
      { name: 'a foreign Host (DNS rebinding)', path: '/api/state', headers: { 'X-Panel-Token': panel.token, Host: `attacker.example:${panel.port}` }, status: 403 },
      { name: 'the token and the panel\'s origin', path: '/api/state', headers: { 'X-Panel-Token': panel.token, Origin: `http://${host}` }, status: 200 },
      { name: 'the token in the address', path: `/?token=${panel.token}`, headers: {}, status: 200 },
    ];
    for (const one of cases) {
      const answer = await get(panel.port, one.path, one.headers);
      assert.equal(answer.status, one.status, one.name);
    }
    const refused = await post(panel.port, '/api/command',
      { Origin: 'http://example.com', 'X-Panel-Token': panel.token, 'Content-Type': 'application/json' },
      JSON.stringify({ id: 'start', fields: {} }));
    assert.equal(refused.status, 403);
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.doesNotMatch(await traceText(), /DACCMD_START/);
  });

  test('a second panel on the port in use is refused, and the first keeps every request', async () => {
    const second = spawnSync(dacout, ['panel', '--port', String(panel.port)], { encoding: 'utf8', timeout: 15000 });
    assert.equal(second.status, 4, second.stdout + second.stderr);
    assert.match(second.stderr, /cannot listen on 127\.0\.0\.1:\d+ \(is the port in use\?\)/);
    for (let i = 0; i < 8; ++i) {
      const answer = await get(panel.port, '/api/state', { 'X-Panel-Token': panel.token });
      assert.equal(answer.status, 200, `request ${i}`);
    }
  });
});

describe('dacout --read-only panel', () => {
  let panel;
  let browser;
  let page;

  before(async () => {
    ({ panel, browser, page } = await openPanel(['--read-only', 'panel']));
  });

  after(async () => {
    await closeBrowser(browser);
    if (panel) assert.equal(await stopPanel(panel), 0);
  });

  test('offers only the seven reading commands, and they run', async () => {
    const forms = await page.$$eval('form.command', (nodes) => nodes.map((node) => node.dataset.id).sort());
    assert.deepEqual(forms, ['block', 'chip-read', 'get-lead', 'get-leadfields', 'get-switch', 'get-word16', 'status']);
    assert.equal(await page.$eval('#play-button', (node) => node.disabled), true);
    assert.match(await page.$eval('#access', (node) => node.textContent), /read-only/);
    await page.click('#form-get-lead button[type="submit"]');
    await page.waitForFunction(() => /^SIDE_OK/.test(document.getElementById('status-get-lead').textContent));
    // A writing command sent round the page is refused by the server.
    const answer = await post(panel.port, '/api/command',
      { 'X-Panel-Token': panel.token, 'Content-Type': 'application/json' },
      JSON.stringify({ id: 'set-lead', fields: { bits: '1' } }));
    assert.equal(answer.status, 403);
  });
});
