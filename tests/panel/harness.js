// Starts `dacout panel` and a headless Chromium from the system for the
// browser tests and the panel's screenshot.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// startPanel: runs dacout with `args` (global options, then `panel`) and
// answers {process, url, port, token, output} once it prints its address.
function startPanel(dacout, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(dacout, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => reject(new Error(`dacout panel printed no address:\n${output}`)), 15000);
    const take = (chunk) => {
      output += chunk.toString();
      const match = output.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (match) {
        clearTimeout(timer);
        resolve({ process: child, url: match[0], port: Number(match[1]), token: match[2], output: () => output });
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', (chunk) => { output += chunk.toString(); });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`dacout panel ended with ${code} before it listened:\n${output}`));
    });
  });
}

// stopPanel: Ctrl-C, then the exit code.
function stopPanel(panel) {
  return new Promise((resolve) => {
    if (panel.process.exitCode !== null) { resolve(panel.process.exitCode); return; }
    panel.process.removeAllListeners('exit');
    panel.process.on('exit', (code, signal) => resolve(code !== null ? code : signal));
    panel.process.kill('SIGINT');
  });
}

function chromiumPath() {
  return process.env.CHROMIUM || '/usr/bin/chromium';
}

// launchBrowser: headless Chromium with a fresh profile that is removed by
// closeBrowser.
async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dacout-panel-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: false, ignoreDefaultArgs: true, args, pipe: true,
    defaultViewport: { width: 1400, height: 1000 },
  });
  browser.profile = profile;
  return browser;
}

async function closeBrowser(browser) {
  if (!browser) return;
  await browser.close();
  fs.rmSync(browser.profile, { recursive: true, force: true });
}

// openPanel: a panel with `args`, a browser and a page showing it, once
// the page has drawn its first state.
async function openPanel(args) {
  const panel = await startPanel(process.env.DACOUT, args);
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(panel.url);
  await page.waitForFunction(() => window.dacoutPanel && window.dacoutPanel.ready === true);
  return { panel, browser, page };
}

module.exports = { startPanel, stopPanel, launchBrowser, closeBrowser, openPanel };
