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

// contrast: the contrast ratio of a node's text colour on its background,
// from the computed styles (run in the page).
function contrast(node) {
  const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
  const luminance = ([r, g, b]) => {
    const channel = (value) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const style = getComputedStyle(node);
  const [a, b] = [luminance(rgb(style.color)), luminance(rgb(style.backgroundColor))].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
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
    // The newest command first, headed by its marker, its rows in the order
    // they came.
    const rows = await page.$$eval('#trace li', (nodes) => nodes.map((node) => node.textContent));
    const context = `the first rows:\n${rows.slice(0, 9).join('\n')}`;
    assert.match(rows[0], /^# DACCMD_SET_LEAD \(0x1600\)/, context);
    // The six rows of DACCMD_SET_LEAD with 3: the two equal writes of M.0 are one row.
    assert.match(rows[1], /read {8}block {2}3 reg 0x000/, context);
    assert.match(rows[4], /write {7}block {2}0 reg 0x000 value 0x00000010 -> 0x00000000 ×2/, context);
    assert.match(rows[6], /write {7}block {2}0 reg 0x004 value 0x00000001/, context);
    assert.match(rows[7], /^# /, context);  // the command before it

    // A reading command's value appears next to its form, under the driver's status.
    assert.match(await send('get-lead'), /^SIDE_OK/);
    assert.match(await page.$eval('#answer-get-lead', (node) => node.textContent),
      /lead: 0x3 \(both lead bits set: the DAC block leads\)/);
    assert.match(await page.$eval('#form-get-lead', (node) => node.textContent), /driver status\s*SIDE_OK/);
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
    // ±20,000 on 32-bit words would be drawn flat: the default view fits the
    // data, says so, and labels the values symmetrically.
    await page.waitForFunction(() => /fitted to the data, ±20,000/.test(document.getElementById('plot-note').textContent));
    const labels = await page.evaluate(() => window.dacoutPanel.plot.labels);
    assert.deepEqual(labels, [20000, 10000, 0, -10000, -20000]);
    await page.select('#yscale', 'full');
    assert.deepEqual(await page.evaluate(() => window.dacoutPanel.plot.labels),
      [2147483647, 1073741824, 0, -1073741824, -2147483647]);
    await page.select('#yscale', 'auto');
    // The play began where the board's log says, and is marked as such.
    const runs = await page.evaluate(() => window.dacoutPanel.plot.runs);
    assert.ok(runs.some((run) => run.play === 'sine.txt' && run.offset === before * 4 && run.bytes === 1200),
      JSON.stringify(runs));
    // The cursor names the sample under the pointer.
    const box = await (await page.$('#plot')).boundingBox();
    await page.mouse.move(box.x + 92 + 1, box.y + box.height / 2);
    assert.match(await page.$eval('#plot-cursor', (node) => node.textContent), /^index \d+ · value -?\d+ \(0x[0-9A-F]{8}\)$/);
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

  test('an upload error stays next to Play, in the words of the page, until the next action', async () => {
    const file = path.join(dir, 'bad.txt');
    fs.writeFileSync(file, '1\n2\nthree\n');
    await (await page.$('#play-file')).uploadFile(file);
    await page.click('#play-button');
    await page.waitForFunction(() => /bad\.txt:3/.test(document.getElementById('status-play').textContent));
    await new Promise((resolve) => setTimeout(resolve, 1500));  // refreshes come and go
    assert.match(await page.$eval('#status-play', (node) => node.textContent), /bad\.txt:3/);
    // A mono WAV file asked for its second channel: the message names the page's field.
    const wav = path.join(dir, 'mono.wav');
    fs.writeFileSync(wav, Buffer.from(await page.evaluate(() =>
      Array.from(new Uint8Array(window.dacoutPanel.wavBytes([1, -1, 2], 16, 8000))))));
    await (await page.$('#play-file')).uploadFile(wav);
    await page.type('#play-channel', '2');
    await page.click('#play-button');
    await page.waitForFunction(() => /the "channel" field 2, but the file has 1/.test(document.getElementById('status-play').textContent));
    await page.click('#play-channel', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    assert.doesNotMatch(await page.$eval('#status-play', (node) => node.textContent), /--channel/);
  });

  test('the sink record: a write that is not whole words is named, and the record saves and clears', async () => {
    await fill('write', 'bytes', '0102');
    assert.match(await send('write'), /^SIDE_OK/);
    await page.waitForFunction(() => /a write at byte \d+ was 2 bytes, not a whole number of 4-byte words/.test(
      document.getElementById('plot-warnings').textContent));
    assert.match(await page.$eval('#plot-warnings', (node) => node.textContent), /partial word of 2 bytes/);
    const client = await page.createCDPSession();
    const downloads = fs.mkdtempSync(path.join(dir, 'downloads-'));
    await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const saved = async (button, name) => {
      await page.click(button);
      const file = path.join(downloads, name);
      for (let i = 0; i < 50 && !fs.existsSync(file); i++) await new Promise((resolve) => setTimeout(resolve, 100));
      return fs.readFileSync(file);
    };
    const words = await page.evaluate(() => Array.from(window.dacoutPanel.plot.words));
    const csv = (await saved('#plot-csv', 'dacout-record.csv')).toString().trim().split('\n');
    assert.equal(csv[0], 'index,value');
    assert.deepEqual(csv.slice(1).map((line) => Number(line.split(',')[1])), words);
    const wav = await saved('#plot-wav', 'dacout-record.wav');
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    assert.equal(wav.readUInt16LE(34), 32);                 // bits per sample: the FIFO's
    assert.equal(wav.readUInt32LE(40), words.length * 4);  // the words, the partial one left out
    assert.equal(wav.readInt32LE(44 + 4 * 5), words[5]);
    const trace = (await saved('#trace-save', 'dacout-trace.txt')).toString();
    assert.match(trace, /^\[\d+\] # DACCMD_WRITE_DATA/m);
    await page.click('#plot-clear');
    await page.waitForFunction(() => window.dacoutPanel.plot.words.length === 0 &&
      document.getElementById('plot-warnings').textContent === '');
  });

  test('a value stays selected across refreshes, and the badges are readable', async () => {
    const selected = await page.evaluate(async () => {
      const cell = document.querySelector('#block-dac [data-reg="D.0x10"]');
      cell.dataset.mark = 'kept';
      const range = document.createRange();
      range.selectNodeContents(cell);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const now = document.querySelector('#block-dac [data-reg="D.0x10"]');
      return { text: window.getSelection().toString(), same: now.dataset.mark === 'kept' };
    });
    assert.deepEqual(selected, { text: '0x00000000', same: true });
    assert.equal(await page.$eval('#connection', (node) => node.textContent), 'live');
    assert.equal(await page.$eval('#access', (node) => node.textContent), 'normal access');
    for (const id of ['connection', 'access']) {
      const ratio = await page.$eval('#' + id, contrast);
      assert.ok(ratio >= 4.5, `#${id}: contrast ${ratio.toFixed(2)}`);
    }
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
      { name: 'the token in the address: the cookie, and the bare address', path: `/?token=${panel.token}`, headers: {}, status: 303 },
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
    assert.ok(await page.$eval('#access', contrast) >= 4.5);
    assert.match(await page.$eval('#form-chip-read [data-note="read-only"]', (node) => node.textContent),
      /writes the chip port's address register \(D\.0x00B.*and command register \(D\.0x202\)/);
    await page.click('#form-get-lead button[type="submit"]');
    await page.waitForFunction(() => /^SIDE_OK/.test(document.getElementById('status-get-lead').textContent));
    // A writing command sent round the page is refused by the server.
    const answer = await post(panel.port, '/api/command',
      { 'X-Panel-Token': panel.token, 'Content-Type': 'application/json' },
      JSON.stringify({ id: 'set-lead', fields: { bits: '1' } }));
    assert.equal(answer.status, 403);
  });
});

describe('dacout panel on a board that fails a register read', () => {
  let panel;
  let browser;
  let page;

  before(async () => {
    ({ panel, browser, page } = await openPanel(['--fault', 'read 3 0x10 fail 0xC00E0005', 'panel']));
  });

  after(async () => {
    await closeBrowser(browser);
    if (panel) assert.equal(await stopPanel(panel), 0);
  });

  test('a command whose read the board failed shows the status by name, the failed request and no value', async () => {
    // A reading command and a read-modify-write: both make their read of
    // D.0x10, which the board fails.
    for (const id of ['get-word16', 'set-word16']) {
      if (id === 'set-word16') {
        const input = await page.$('#form-set-word16 input[name="word"]');
        await input.click({ clickCount: 3 });
        await input.press('Backspace');
        await input.type('0x1234');
      }
      await page.click(`#form-${id} button[type="submit"]`);
      await page.waitForFunction((key) => /\(0x[0-9A-F]{8}\)/.test(document.getElementById('status-' + key).textContent),
        {}, id);
      const status = await page.$eval(`#status-${id}`, (node) => ({ text: node.textContent, failed: node.classList.contains('fail') }));
      assert.match(status.text, /^ERR_BASE_REQUEST_FAILED \(0xC0000413\)/, id);
      assert.match(status.text, /failed REG_READ_INDIRECT of block 3, register 0x10 \(answer 0xC00E0005\)/, id);
      assert.equal(status.failed, true, id);
    }
    assert.equal(await page.$eval('#answer-get-word16', (node) => node.textContent), '');
  });
});

describe('dacout panel on a shared board, with an init file\'s warnings', () => {
  let panel;
  let browser;
  let page;
  const name = `paneltest-${process.pid}`;
  const ini = path.join(os.tmpdir(), `dacout-panel-test-${process.pid}.ini`);

  before(async () => {
    fs.writeFileSync(ini, 'bits = 24\nfrobnicate = 1\n');
    ({ panel, browser, page } = await openPanel(['--board-shared', name, '--init', ini, '--lax', 'panel']));
  });

  after(async () => {
    await closeBrowser(browser);
    if (panel && panel.process.exitCode === null && panel.process.signalCode === null) await stopPanel(panel);
    spawnSync(dacout, ['--board-shared', name, 'board', '--remove'], { encoding: 'utf8' });
    fs.rmSync(ini, { force: true });
  });

  test('the init file\'s warnings are on the page', async () => {
    await page.waitForFunction(() => !document.getElementById('warnings-panel').hidden);
    assert.match(await page.$eval('#warnings', (node) => node.textContent), /:2: warning: 'frobnicate' is not read by this driver/);
  });

  test('another process\'s command on the board appears in the trace, with its process id', async () => {
    const other = spawnSync(dacout, ['--board-shared', name, 'word16', '0x4321'], { encoding: 'utf8', timeout: 15000 });
    assert.equal(other.status, 0, other.stdout + other.stderr);
    await page.waitForFunction(() => /value 0x00004321/.test(document.getElementById('trace').textContent), { timeout: 5000 });
    const rows = await page.$$eval('#trace li.other', (nodes) => nodes.map((node) => node.textContent));
    assert.ok(rows.some((row) => /^\[pid \d+\] # DACCMD_SET_WORD16/.test(row)), rows.join('\n'));
    assert.ok(rows.some((row) => /^\[pid \d+\] +write +block +3 reg 0x010 value 0x00004321/.test(row)), rows.join('\n'));
    // Filtered by register, only that register's requests stay, under their marker.
    await page.type('#trace-reg', '0x10');
    const filtered = await page.$$eval('#trace li', (nodes) => nodes.map((node) => node.textContent));
    assert.ok(filtered.length > 0 && filtered.every((row) => /reg 0x010|# /.test(row)), filtered.join('\n'));
    await page.click('#trace-reg', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    // Paused, the trace holds still; resumed, it shows what came meanwhile.
    await page.click('#trace-pause');
    const again = spawnSync(dacout, ['--board-shared', name, 'word16', '0x5AA5'], { encoding: 'utf8', timeout: 15000 });
    assert.equal(again.status, 0, again.stdout + again.stderr);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.doesNotMatch(await page.$eval('#trace', (node) => node.textContent), /value 0x00005AA5/);
    await page.click('#trace-pause');
    await page.waitForFunction(() => /value 0x00005AA5/.test(document.getElementById('trace').textContent), { timeout: 3000 });
  });

  test('a panel that stops answering: Play gives up, the page says so, greys its data and disables its forms', async () => {
    const file = path.join(os.tmpdir(), `dacout-panel-test-${process.pid}.txt`);
    fs.writeFileSync(file, '1\n2\n3\n');
    try {
      await page.evaluate(() => { window.dacoutPanel.uploadTimeoutMs = 1500; });
      await (await page.$('#play-file')).uploadFile(file);
      panel.process.kill('SIGSTOP');  // alive, but it answers nothing
      await page.click('#play-button');
      await page.waitForFunction(() => /not played: no answer within 2 s/.test(document.getElementById('status-play').textContent),
        { timeout: 5000 });
      panel.process.kill('SIGCONT');
      await page.waitForFunction(() => !document.body.classList.contains('dead'), { timeout: 5000 });
      panel.process.kill('SIGKILL');
      const gone = Date.now();
      await page.waitForFunction(() => document.body.classList.contains('dead'), { timeout: 3000 });
      assert.ok(Date.now() - gone < 1500, `the page saw it after ${Date.now() - gone} ms`);
      assert.match(await page.$eval('#connection', (node) => node.textContent), /panel not answering/);
      assert.ok(await page.$eval('#connection', contrast) >= 4.5);
      assert.equal(await page.$eval('#dead-note', (node) => node.hidden), false);
      assert.equal(await page.$eval('#blocks-panel', (node) => getComputedStyle(node).filter), 'grayscale(1)');
      const enabled = await page.$$eval('#commands button, #commands input, #play button', (nodes) =>
        nodes.filter((node) => !node.disabled).length);
      assert.equal(enabled, 0);
    } finally {
      fs.rmSync(file, { force: true });
    }
  });
});
