// The picture of the panel in the docs: a session on the emulated board
// with a few commands and a played sine, taken by headless Chromium.
//   NODE_PATH=<node_modules> node tests/panel/screenshot.js DACOUT OUT.png
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPanel, stopPanel, launchBrowser, closeBrowser } = require('./harness');

async function main() {
  const [dacout, out] = process.argv.slice(2);
  if (!dacout || !out) throw new Error('usage: screenshot.js DACOUT OUT.png');
  const panel = await startPanel(dacout, ['panel']);
  const browser = await launchBrowser();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dacout-panel-shot-'));
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1500, height: 1000 });
    await page.goto(panel.url);
    await page.waitForFunction(() => window.dacoutPanel && window.dacoutPanel.ready === true);
    const run = async (id, fields) => {
      for (const [name, value] of Object.entries(fields)) {
        const input = await page.$(`#form-${id} input[name="${name}"]`);
        await input.click({ clickCount: 3 });
        await input.type(value);
      }
      await page.click(`#form-${id} button[type="submit"]`);
      await page.waitForFunction((key) => /\(0x/.test(document.getElementById('status-' + key).textContent), {}, id);
    };
    await run('set-lead', { bits: '1' });
    await run('start', {});
    await run('set-word16', { word: '0x1234' });
    await run('set-switch', { on: '1' });
    await run('chip-control', { r0field: '12', r1bit7: '1', r1field: '2' });
    await run('chip-bank', { bank: '1', word: '0x44332211', last: '0x66' });
    const samples = [];
    for (let i = 0; i < 512; i++) {
      samples.push(Math.round(1.6e9 * Math.sin((2 * Math.PI * i) / 256) + 3e8 * Math.sin((2 * Math.PI * i) / 19)));
    }
    const file = path.join(dir, 'sine.txt');
    fs.writeFileSync(file, samples.join('\n') + '\n');
    await (await page.$('#play-file')).uploadFile(file);
    await page.click('#play-button');
    await page.waitForFunction((n) => window.dacoutPanel.plot.words.length === n, {}, samples.length);
    await run('status', {});
    await run('chip-read', { address: '0x0A' });
    await page.type('#rate', '48000');
    await page.select('#axis', 'time');
    await new Promise((resolve) => setTimeout(resolve, 800));
    await page.screenshot({ path: out, fullPage: true });
  } finally {
    await closeBrowser(browser);
    await stopPanel(panel);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((failure) => { console.error(failure); process.exit(1); });
