// The page of `dacout panel`: polls the panel's state, draws it, and sends
// the commands of its forms. Every request carries the panel's token.
'use strict';

(function () {
  const token = new URLSearchParams(location.search).get('token') || '';
  const POLL_MS = 400;
  const UPLOAD_BOUND = 16 * 1024 * 1024;
  const PLOT_LEFT = 92; // room for the value labels of 32-bit words

  const panel = {
    commands: [],
    readOnly: false,
    traceRevision: -1,
    samplesKey: '',
    plot: { words: [], fullScale: 1, widthBits: 32, view: null },
    sent: 0, // requests the page sent to /api/command
  };
  window.dacoutPanel = panel;

  const $ = (id) => document.getElementById(id);
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else node.setAttribute(key, value);
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }
  const hex = (value, digits) => '0x' + (value >>> 0).toString(16).toUpperCase().padStart(digits || 1, '0');

  async function api(path, options) {
    const init = Object.assign({ headers: {} }, options || {});
    init.headers['X-Panel-Token'] = token;
    const response = await fetch(path, init);
    let body = null;
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/json')) body = await response.json();
    else body = { ok: false, error: (await response.text()).trim() };
    return { status: response.status, body };
  }

  // ---- numbers and fields, checked as the server checks them ----

  // parseNumber: decimal or 0x hexadecimal, '_' allowed between digits, no
  // octal, at most 32 bits; null for anything else.
  function parseNumber(text) {
    let digits = text;
    let base = 10;
    if (digits.length > 2 && digits[0] === '0' && (digits[1] === 'x' || digits[1] === 'X')) {
      base = 16;
      digits = digits.slice(2);
    }
    if (digits === '' || digits[0] === '_' || digits[digits.length - 1] === '_' || digits.includes('__')) return null;
    const pattern = base === 16 ? /^[0-9a-fA-F_]+$/ : /^[0-9_]+$/;
    if (!pattern.test(digits)) return null;
    const value = parseInt(digits.replace(/_/g, ''), base);
    if (!Number.isFinite(value) || value > 0xFFFFFFFF) return null;
    return value;
  }

  // checkField: null when `text` is a valid value of `field`, else why not.
  function checkField(field, text) {
    if (text === '') return `${field.label}: a value is needed (${field.range})`;
    if (field.kind === 'bytes') {
      let digits = text;
      if (digits.length >= 2 && (digits.startsWith('0x') || digits.startsWith('0X'))) digits = digits.slice(2);
      if (digits === '' || digits.length % 2 !== 0 || !/^[0-9a-fA-F]+$/.test(digits)) {
        return `${field.label}: give an even number of hexadecimal digits`;
      }
      if (digits.length / 2 > field.maxBytes) return `${field.label}: ${digits.length / 2} bytes, at most ${field.maxBytes}`;
      return null;
    }
    const value = parseNumber(text);
    if (value === null) return `${field.label}: not a number (decimal, or hexadecimal with 0x, up to 32 bits)`;
    for (const [low, high] of field.ranges) {
      if (value >= low && value <= high) return null;
    }
    const shown = value <= 32 ? String(value) : hex(value);
    return `${field.label}: ${shown} is out of range for ${field.help}: ${field.range}`;
  }

  // ---- status of commands ----

  function statusClass(outcome) {
    if (!outcome) return '';
    if (outcome.exitCode === 0) return 'ok';
    if (outcome.exitCode === 3) return 'warn';
    return 'fail';
  }
  function statusText(outcome) {
    if (!outcome) return '';
    if (outcome.statusName !== undefined) {
      return `${outcome.statusName || 'status'} (${outcome.statusHex})` + (outcome.error ? ` — ${outcome.error}` : '');
    }
    return outcome.error || (outcome.ok ? 'done' : 'failed');
  }
  function showStatus(id, outcome) {
    const node = $('status-' + id);
    if (!node) return;
    node.textContent = statusText(outcome);
    node.className = 'status ' + statusClass(outcome);
    node.title = outcome && outcome.name ? `${outcome.name} (${outcome.code})` : '';
  }
  function showLast(outcome) {
    const box = $('last');
    box.replaceChildren();
    if (!outcome) {
      box.textContent = 'none yet';
      return;
    }
    box.append(el('div', { class: 'last-command' }, el('code', {}, outcome.command || outcome.id),
      outcome.name ? el('span', { class: 'code' }, ` ${outcome.name} (${outcome.code})`) : null));
    box.append(el('div', { class: 'status ' + statusClass(outcome) }, statusText(outcome)));
    for (const line of outcome.lines || []) box.append(el('div', { class: 'line' }, line));
    if (outcome.result && Object.keys(outcome.result).length > 0) {
      box.append(el('pre', { class: 'result' }, JSON.stringify(outcome.result, null, 1)));
    }
  }

  // ---- the forms ----

  const GROUPS = [
    ['Lead and run', ['set-lead', 'get-lead', 'start', 'stop', 'status', 'pulse', 'reset', 'pulse-wait']],
    ['Registers', ['set-word16', 'get-word16', 'set-switch', 'get-switch', 'set-leadfields', 'get-leadfields',
      'sel0', 'sel1', 'strobe', 'block']],
    ['Converter chip', ['chip-write', 'chip-read', 'chip-bank', 'chip-control']],
    ['Data', ['write']],
  ];

  function buildForm(command) {
    const form = el('form', { class: 'command', id: 'form-' + command.id, 'data-id': command.id, novalidate: '' });
    form.append(el('div', { class: 'command-head' },
      el('strong', {}, command.id), ' ', el('span', { class: 'code' }, `${command.name} (${command.code})`),
      command.reading ? el('span', { class: 'tag' }, 'reading') : null));
    form.append(el('div', { class: 'help' }, command.help));
    const inputs = [];
    for (const field of command.fields) {
      const input = el('input', {
        name: field.name, 'data-field': field.name, autocomplete: 'off', spellcheck: 'false',
        size: field.kind === 'bytes' ? '28' : '9', placeholder: field.range, title: field.help,
      });
      if (field.kind !== 'bytes') input.value = field.ranges.length > 0 ? String(field.ranges[0][0]) : '0';
      const error = el('span', { class: 'error', 'data-error': field.name });
      const check = () => {
        const problem = checkField(field, input.value.trim());
        input.classList.toggle('invalid', problem !== null);
        input.setAttribute('aria-invalid', problem !== null ? 'true' : 'false');
        error.textContent = problem || '';
        return problem === null;
      };
      input.addEventListener('input', () => { check(); updateButton(); });
      inputs.push({ field, input, check });
      form.append(el('label', { class: 'field' },
        el('span', { class: 'label' }, field.label), input,
        el('span', { class: 'range' }, field.range), el('span', { class: 'field-help' }, field.help), error));
    }
    const button = el('button', { type: 'submit' }, command.fields.length > 0 && !command.reading ? 'Set' : 'Send');
    const status = el('span', { class: 'status', id: 'status-' + command.id });
    form.append(el('div', { class: 'row' }, button, status));
    const updateButton = () => { button.disabled = inputs.some(({ input, field }) => checkField(field, input.value.trim()) !== null); };
    updateButton();
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      // Refused here, inline: a value out of range never leaves the page.
      const valid = inputs.map(({ check }) => check()).every(Boolean);
      updateButton();
      if (!valid) {
        status.textContent = 'not sent: a value is out of range';
        status.className = 'status fail';
        return;
      }
      const fields = {};
      for (const { field, input } of inputs) fields[field.name] = input.value.trim();
      button.disabled = true;
      status.textContent = 'running…';
      status.className = 'status';
      try {
        panel.sent += 1;
        const { body } = await api('/api/command', {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ id: command.id, fields }),
        });
        showStatus(command.id, body);
        if (body && body.id) showLast(body);
      } catch (failure) {
        status.textContent = 'the panel does not answer';
        status.className = 'status fail';
      }
      updateButton();
      poll();
    });
    return form;
  }

  async function loadCommands() {
    const { body } = await api('/api/commands');
    panel.commands = body.commands;
    panel.readOnly = body.readOnly;
    const byId = new Map(body.commands.map((command) => [command.id, command]));
    const box = $('commands');
    box.replaceChildren();
    for (const [title, ids] of GROUPS) {
      const forms = ids.filter((id) => byId.has(id)).map((id) => buildForm(byId.get(id)));
      if (forms.length === 0) continue;
      box.append(el('div', { class: 'group' }, el('h3', {}, title), ...forms));
    }
    $('commands-note').textContent = panel.readOnly
      ? 'read-only: the seven reading commands'
      : `${body.commands.length} commands of the DAC service`;
    $('access').textContent = panel.readOnly ? 'read-only' : 'normal access';
    $('access').className = 'badge ' + (panel.readOnly ? 'warn' : 'ok');
    if (panel.readOnly) {
      for (const node of $('play').querySelectorAll('input, button')) node.disabled = true;
      $('play-text').textContent = 'playing writes to the board: not in read-only mode';
    }
  }

  // ---- module, blocks, chip ----

  function pairs(list, entries) {
    list.replaceChildren();
    for (const [key, value] of entries) list.append(el('dt', {}, key), el('dd', {}, value));
  }

  function renderModule(state) {
    const info = state.module.info || {};
    const result = info.result || {};
    const identity = (result.identity || '').trim().replace(/\n/g, ' ');
    $('identity').textContent = identity
      ? `${identity} · ${result.info ? result.info.product : ''} · service ${state.service}`
      : `service ${state.service}`;
    const entries = [
      ['identity', identity || '(none)'],
      ['type', result.type !== undefined ? hex(result.type) : '—'],
    ];
    if (result.info) {
      entries.push(['product', result.info.product]);
      entries.push(['info version', result.info.version.map((v) => hex(v)).join(' ')]);
    }
    if (result.version) entries.push(['version', result.version.map((v) => hex(v)).join(' ')]);
    for (const service of result.services || []) {
      entries.push(['service', `${service.name}, attribute ${hex(service.attribute)}, index ${service.serviceIndex}`]);
    }
    if (info.statusName !== undefined) entries.push(['info status', `${info.statusName} (${info.statusHex})`]);
    entries.push(['board', `${state.board.name}${state.board.shared ? ' (shared)' : ' (private)'}`]);
    entries.push(['access', state.access]);
    pairs($('module'), entries);

    const available = state.availability;
    $('availability').textContent = `available: ${available.available}, attribute ${hex(available.attribute)}`;
    $('availability').className = available.available ? 'ok' : 'fail';

    const config = [];
    const board = state.board.config;
    config.push(['main block', board.mainBlock < 0 ? 'not fitted' : board.mainBlock]);
    config.push(['DAC block', board.dacBlock < 0 ? 'not fitted' : board.dacBlock]);
    config.push(['FIFO', `${board.fifoDepth} words of ${board.fifoWidthBits} bits`]);
    config.push(['board pid', hex(board.pid)]);
    config.push(['busy polls', board.busyPolls === 0xFFFFFFFF ? 'forever' : board.busyPolls]);
    config.push(['sample bound', `${board.sampleBound} bytes`]);
    pairs($('config'), config);
    // The driver's effective configuration, as `dacout config` prints it.
    const effective = state.module.config;
    $('effective').textContent = effective
      ? (effective.lines || []).join('\n') + (effective.error ? `\n${effective.error}` : '')
      : 'this build of dacout has no config command';
  }

  function renderBlocks(blocks) {
    const box = $('blocks');
    box.replaceChildren();
    for (const [key, title] of [['dac', 'DAC block'], ['main', 'main block'], ['block0', 'block 0']]) {
      const block = blocks[key];
      const table = el('table', { class: 'regs', id: 'block-' + key });
      table.append(el('caption', {}, block.fitted ? `${title} (${block.block})` : `${title}: not fitted`));
      for (const reg of block.registers) {
        const fields = el('td', { class: 'fields' });
        for (const field of reg.fields) {
          fields.append(el('span', {
            class: 'bit' + (field.value ? ' on' : ''), 'data-name': `${key}.${field.name}`,
            'data-value': String(field.value), title: `bits ${field.bits}`,
          }, `${field.name} ${field.value > 1 ? hex(field.value) : field.value}`));
        }
        table.append(el('tr', {}, el('th', {}, reg.reg, el('small', {}, reg.name)),
          el('td', { class: 'value', 'data-reg': reg.reg }, hex(reg.value, 8)), fields));
      }
      box.append(table);
    }
  }

  function renderChip(chip, sink) {
    const table = $('chip');
    table.replaceChildren();
    const head = el('tr', {}, el('th', {}, ''));
    for (let column = 0; column < 16; column++) head.append(el('th', {}, column.toString(16).toUpperCase()));
    table.append(head);
    for (let row = 0; row < 16; row++) {
      const line = el('tr', {}, el('th', {}, hex(row * 16, 2)));
      for (let column = 0; column < 16; column++) {
        const address = row * 16 + column;
        const value = chip[address];
        line.append(el('td', {
          class: value ? 'on' : '', id: 'chip-' + address, title: `chip[${hex(address, 2)}]`,
        }, value.toString(16).toUpperCase().padStart(2, '0')));
      }
      table.append(line);
    }
    const caption = el('caption', {},
      `busy: ${sink.busyPolls === 0xFFFFFFFF ? 'forever' : sink.busyPolls + ' polls left'} · ` +
      `sample sink: ${sink.writes} writes, ${sink.delivered} bytes, ${sink.kept} kept`);
    table.prepend(caption);
  }

  function renderTrace(trace) {
    const list = $('trace');
    list.replaceChildren();
    for (const row of trace.rows) {
      list.append(el('li', { class: row.kind, value: String(row.seq) },
        row.text));
    }
    const older = trace.held - trace.rows.length;
    $('trace-note').textContent = (older > 0 ? `${older} older rows held but not shown. ` : '') +
      (trace.dropped > 0 ? `${trace.dropped} oldest rows dropped.` : '');
  }

  function renderPlay(play) {
    const progress = $('play-progress');
    progress.max = Math.max(1, play.total);
    progress.value = play.sent;
    if (play.active) {
      $('play-text').textContent = `${play.name}: ${play.sent} of ${play.total} bytes, ${play.writes} writes`;
    } else if (play.outcome) {
      $('play-text').textContent = play.outcome.lines.join(' ');
    }
    $('play-stop').disabled = !play.active;
  }

  // ---- the plot ----

  const plot = panel.plot;

  function rateValue() {
    const text = $('rate').value.trim();
    if (text === '') return null;
    const rate = Number(text);
    return Number.isFinite(rate) && rate > 0 ? rate : NaN;
  }

  function niceStep(span, count) {
    const raw = span / count;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const factor of [1, 2, 5, 10]) if (raw <= factor * power) return factor * power;
    return 10 * power;
  }

  function formatAxis(value, step) {
    if (Math.abs(value) >= 1e6 || (Math.abs(value) < 1e-3 && value !== 0)) return value.toExponential(1);
    const decimals = Math.max(0, -Math.floor(Math.log10(step)));
    return value.toFixed(Math.min(decimals, 6));
  }

  function drawPlot() {
    const canvas = $('plot');
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth || 1100;
    const height = canvas.clientHeight || 320;
    if (canvas.width !== Math.round(width * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const left = PLOT_LEFT, right = 12, top = 10, bottom = 34;
    const w = width - left - right, h = height - top - bottom;
    const words = plot.words;
    const count = words.length;
    if (!plot.view) plot.view = { x0: 0, x1: Math.max(1, count - 1) };
    const { x0, x1 } = plot.view;
    // Full scale from the FIFO width, or the largest value shown.
    let full = plot.fullScale;
    if ($('yscale').value === 'data' && count > 0) {
      let peak = 0;
      for (let i = Math.max(0, Math.floor(x0)); i <= Math.min(count - 1, Math.ceil(x1)); i++) peak = Math.max(peak, Math.abs(words[i]));
      full = peak > 0 ? peak : 1;
    }
    const yOf = (value) => top + h / 2 - (value / full) * (h / 2);
    const rate = rateValue();
    const useTime = $('axis').value === 'time' && rate;
    const scale = useTime ? 1 / rate : 1;
    const unit = useTime ? (x1 * scale < 1e-3 ? ['µs', 1e6] : x1 * scale < 1 ? ['ms', 1e3] : ['s', 1]) : ['', 1];

    g.font = '10px sans-serif';
    g.strokeStyle = '#d8dde3';
    g.fillStyle = '#555';
    g.lineWidth = 1;
    // Value grid: full scale, half scale, zero.
    g.textAlign = 'right';
    for (const fraction of [1, 0.5, 0, -0.5, -1]) {
      const y = yOf(full * fraction);
      g.beginPath(); g.moveTo(left, y); g.lineTo(left + w, y); g.stroke();
      g.fillText(Math.round(full * fraction).toLocaleString('en'), left - 4, y + 4);
    }
    // Index or time grid.
    g.textAlign = 'center';
    const span = Math.max(1e-9, (x1 - x0) * scale * unit[1]);
    const step = niceStep(span, 8);
    const first = Math.ceil((x0 * scale * unit[1]) / step) * step;
    for (let t = first; t <= x1 * scale * unit[1] + 1e-9; t += step) {
      const x = left + ((t / (scale * unit[1]) - x0) / Math.max(1e-9, x1 - x0)) * w;
      g.beginPath(); g.moveTo(x, top); g.lineTo(x, top + h); g.stroke();
      g.fillText(formatAxis(t, step), x, top + h + 14);
    }
    g.fillText(useTime ? `time (${unit[0]})` : 'sample index', left + w / 2, top + h + 29);
    g.strokeStyle = '#8a939c';
    g.strokeRect(left, top, w, h);

    if (count === 0) {
      g.fillStyle = '#888';
      g.fillText('no samples at the converter yet', left + w / 2, top + h / 2 - 8);
      return;
    }
    g.save();
    g.beginPath(); g.rect(left, top, w, h); g.clip();
    g.strokeStyle = '#1565c0';
    g.fillStyle = '#1565c0';
    const xOf = (index) => left + ((index - x0) / Math.max(1e-9, x1 - x0)) * w;
    const firstIndex = Math.max(0, Math.floor(x0));
    const lastIndex = Math.min(count - 1, Math.ceil(x1));
    const visible = lastIndex - firstIndex + 1;
    if (visible <= 1) {
      // One sample: a point.
      g.beginPath(); g.arc(xOf(firstIndex), yOf(words[firstIndex]), 3, 0, 2 * Math.PI); g.fill();
    } else if (visible <= w * 2) {
      g.beginPath();
      for (let i = firstIndex; i <= lastIndex; i++) {
        const x = xOf(i), y = yOf(words[i]);
        if (i === firstIndex) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.stroke();
      if (visible <= w / 8) for (let i = firstIndex; i <= lastIndex; i++) g.fillRect(xOf(i) - 1.5, yOf(words[i]) - 1.5, 3, 3);
    } else {
      // More samples than pixels: each column shows the span of its values.
      const columns = Math.floor(w);
      for (let c = 0; c < columns; c++) {
        const from = Math.max(firstIndex, Math.floor(x0 + ((x1 - x0) * c) / columns));
        const to = Math.min(lastIndex, Math.floor(x0 + ((x1 - x0) * (c + 1)) / columns));
        let low = Infinity, high = -Infinity;
        for (let i = from; i <= to; i++) { low = Math.min(low, words[i]); high = Math.max(high, words[i]); }
        if (low <= high) g.fillRect(left + c, yOf(high), 1, Math.max(1, yOf(low) - yOf(high)));
      }
    }
    g.restore();
  }

  function zoom(factor, atFraction) {
    const count = plot.words.length;
    if (count < 2) return;
    const { x0, x1 } = plot.view;
    const at = x0 + (x1 - x0) * atFraction;
    let span = Math.min(count - 1, Math.max(4, (x1 - x0) * factor));
    let start = at - span * atFraction;
    start = Math.max(0, Math.min(count - 1 - span, start));
    plot.view = { x0: start, x1: start + span };
    drawPlot();
  }

  function setUpPlot() {
    const canvas = $('plot');
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const box = canvas.getBoundingClientRect();
      const fraction = Math.min(1, Math.max(0, (event.clientX - box.left - PLOT_LEFT) / (box.width - PLOT_LEFT - 12)));
      zoom(event.deltaY < 0 ? 0.8 : 1.25, fraction);
    }, { passive: false });
    let drag = null;
    canvas.addEventListener('mousedown', (event) => { drag = { x: event.clientX, view: Object.assign({}, plot.view) }; });
    window.addEventListener('mouseup', () => { drag = null; });
    window.addEventListener('mousemove', (event) => {
      if (!drag || plot.words.length < 2) return;
      const box = canvas.getBoundingClientRect();
      const span = drag.view.x1 - drag.view.x0;
      let start = drag.view.x0 - ((event.clientX - drag.x) / (box.width - PLOT_LEFT - 12)) * span;
      start = Math.max(0, Math.min(plot.words.length - 1 - span, start));
      plot.view = { x0: start, x1: start + span };
      drawPlot();
    });
    $('plot-reset').addEventListener('click', () => { plot.view = null; drawPlot(); });
    $('axis').addEventListener('change', drawPlot);
    $('yscale').addEventListener('change', drawPlot);
    $('rate').addEventListener('input', () => {
      const rate = rateValue();
      $('rate-error').textContent = Number.isNaN(rate) ? 'rate: give a positive number of Hz' : '';
      drawPlot();
    });
    window.addEventListener('resize', drawPlot);
    panel.zoom = zoom;
    panel.drawPlot = drawPlot;
  }

  async function loadSamples() {
    const { body } = await api('/api/samples');
    const previous = plot.words.length;
    plot.words = body.words;
    plot.widthBits = body.widthBits;
    plot.fullScale = body.fullScale || 1;
    if (!plot.view || plot.view.x1 >= previous - 1) plot.view = null; // follow a growing record
    $('plot-note').textContent = body.note ||
      `${body.words.length} words of ${body.widthBits} bits, full scale ±${Math.round(plot.fullScale).toLocaleString('en')}`;
    drawPlot();
  }

  // ---- playing a sample file ----

  function setUpPlay() {
    // Counts from 1 (chunk, column, channel); empty means the default.
    const counts = [['play-chunk', 'chunk: give a number of bytes from 1 to 0xFFFFFFFF'],
      ['play-column', 'column: count from 1'], ['play-channel', 'channel: count from 1']];
    const checkChunk = () => {
      let problem = '';
      for (const [id, message] of counts) {
        const text = $(id).value.trim();
        const value = text === '' ? 1 : parseNumber(text);
        const bad = value === null || value === 0;
        $(id).classList.toggle('invalid', bad);
        if (bad && !problem) problem = message;
      }
      $('status-play').textContent = problem;
      $('status-play').className = 'status' + (problem ? ' fail' : '');
      return !problem;
    };
    for (const [id] of counts) $(id).addEventListener('input', checkChunk);
    const chunk = $('play-chunk');
    $('play').addEventListener('submit', async (event) => {
      event.preventDefault();
      const file = $('play-file').files[0];
      if (!file) { showStatus('play', { error: 'choose a sample file first' }); return; }
      if (file.size > UPLOAD_BOUND) { showStatus('play', { error: `${file.name}: larger than 16 MiB` }); return; }
      if (!checkChunk()) return;
      const query = new URLSearchParams({
        name: file.name, chunk: chunk.value.trim(), format: $('play-format').value, word: $('play-word').value,
        endian: $('play-endian').value, offsetBinary: $('play-offset').checked ? '1' : '0',
        column: $('play-column').value.trim(), channel: $('play-channel').value.trim(),
      });
      $('status-play').textContent = 'uploading…';
      const { body } = await api('/api/play?' + query.toString(), {
        method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: await file.arrayBuffer(),
      });
      if (!body.ok) showStatus('play', body);
      else $('status-play').textContent = `playing ${body.bytes} bytes in chunks of ${body.chunk}`;
      poll();
    });
    $('play-stop').addEventListener('click', () => api('/api/play/stop', { method: 'POST' }));
  }

  // ---- polling ----

  let polling = false;
  async function poll() {
    if (polling) return;
    polling = true;
    try {
      const { status, body } = await api('/api/state?trace=' + panel.traceRevision);
      if (status !== 200) throw new Error(body.error);
      $('connection').textContent = 'live';
      $('connection').className = 'badge ok';
      renderModule(body);
      renderBlocks(body.blocks);
      renderChip(body.chip, body.sink);
      for (const [id, outcome] of Object.entries(body.outcomes)) showStatus(id, outcome);
      if (body.outcomeRevision !== panel.outcomeRevision) {
        panel.outcomeRevision = body.outcomeRevision;
        showLast(body.last);
      }
      renderPlay(body.play);
      if (body.trace) {
        renderTrace(body.trace);
        panel.traceRevision = body.traceRevision;
      }
      const key = `${body.sink.writes}/${body.sink.delivered}/${body.sink.kept}`;
      if (key !== panel.samplesKey) {
        panel.samplesKey = key;
        await loadSamples();
      }
      panel.ready = true;
    } catch (failure) {
      $('connection').textContent = 'disconnected';
      $('connection').className = 'badge fail';
    } finally {
      polling = false;
    }
  }

  async function start() {
    setUpPlot();
    setUpPlay();
    $('caps').addEventListener('click', async () => {
      const { body } = await api('/api/command', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id: 'caps' }),
      });
      showStatus('caps', body);
      if (body.id) showLast(body);
      poll();
    });
    try {
      await loadCommands();
    } catch (failure) {
      $('connection').textContent = 'disconnected';
      $('connection').className = 'badge fail';
    }
    await poll();
    setInterval(poll, POLL_MS);
  }

  panel.checkField = checkField;
  panel.poll = poll;
  start();
})();
