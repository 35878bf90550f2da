// The page of `dacout panel`: polls the panel's state, draws it, and sends
// the commands of its forms. The panel's cookie carries its token (the page
// never sees it). The page changes only the nodes whose values changed, so
// that a value can be selected and copied while the page stays live.
'use strict';

(function () {
  const POLL_MS = 400;
  const POLL_TIMEOUT_MS = 2500;   // a poll unanswered for this long: the panel is gone
  const COMMAND_TIMEOUT_MS = 10000;
  const UPLOAD_BOUND = 16 * 1024 * 1024;
  const PLOT_LEFT = 92; // room for the value labels of 32-bit words
  const PLOT_RIGHT = 12;

  const panel = {
    commands: [],
    readOnly: false,
    traceRevision: -1,
    samplesKey: '',
    plot: { words: [], fullScale: 1, widthBits: 32, view: null, runs: [], kept: 0, cursor: null, fitted: false },
    sent: 0, // requests the page sent to /api/command
    alive: false,
    shownOutcome: {}, // per status id: the server outcome last shown
    pid: 0,
    uploadTimeoutMs: 30000, // Play gives up after this long without an answer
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
  // setText, setClass: change a node only when its value differs, so that a
  // selection inside it survives the refreshes that change nothing.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }
  function setClass(node, name) {
    if (node.className !== name) node.className = name;
  }
  const hex = (value, digits) => '0x' + (value >>> 0).toString(16).toUpperCase().padStart(digits || 1, '0');

  class Unanswered extends Error {}

  async function api(path, options, timeout) {
    const init = Object.assign({ headers: {} }, options || {});
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeout || COMMAND_TIMEOUT_MS);
    init.signal = abort.signal;
    init.credentials = 'same-origin';
    let response;
    try {
      response = await fetch(path, init);
    } catch (failure) {
      throw new Unanswered(abort.signal.aborted ? `no answer within ${Math.round((timeout || COMMAND_TIMEOUT_MS) / 1000)} s`
        : 'the panel does not answer');
    } finally {
      clearTimeout(timer);
    }
    let body = null;
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/json')) body = await response.json();
    else body = { ok: false, error: (await response.text()).trim() };
    return { status: response.status, body };
  }

  // pageWords: a message of the tool as the page says it, naming the page's
  // controls instead of the command line's options.
  const CONTROLS = [
    ['--channel', 'the "channel" field'], ['--column', 'the "column" field'], ['--word', 'the "word" choice'],
    ['--format', 'the "format" choice'], ['--endian', 'the "endian" choice'],
    ['--offset-binary', 'the "offset binary" box'], ['--chunk', 'the "chunk" field'],
  ];
  function pageWords(text) {
    let said = String(text || '');
    for (const [option, control] of CONTROLS) said = said.split(option).join(control);
    return said;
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
      return `${outcome.statusName || 'status'} (${outcome.statusHex})` + (outcome.error ? ` — ${pageWords(outcome.error)}` : '');
    }
    return pageWords(outcome.error) || (outcome.ok ? 'done' : 'failed');
  }
  // showStatus: an outcome next to its form: the driver's status, and what
  // a reading command read, decoded as the tool prints it.
  function showStatus(id, outcome) {
    const node = $('status-' + id);
    if (!node) return;
    setText(node, statusText(outcome));
    setClass(node, 'status ' + statusClass(outcome));
    node.title = outcome && outcome.name ? `${outcome.name} (${outcome.code})` : '';
    const answer = $('answer-' + id);
    if (answer) setText(answer, outcome && outcome.lines ? outcome.lines.join('\n') : '');
  }
  // showLocal: a message of the page itself for a form; it stays until the
  // next action there (a server outcome shown later does not replace it).
  function showLocal(id, text, kind) {
    const node = $('status-' + id);
    if (!node) return;
    setText(node, text);
    setClass(node, 'status ' + (kind || 'fail'));
    const answer = $('answer-' + id);
    if (answer) setText(answer, '');
  }
  // showOutcomes: the server's outcomes, each only when it is new, so that
  // a message of the page stays until the user acts again.
  function showOutcomes(outcomes) {
    for (const [id, outcome] of Object.entries(outcomes)) {
      const key = JSON.stringify(outcome);
      if (panel.shownOutcome[id] === key) continue;
      panel.shownOutcome[id] = key;
      showStatus(id, outcome);
    }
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
    box.append(el('div', {}, el('span', { class: 'label' }, 'driver status '),
      el('span', { class: 'status ' + statusClass(outcome) }, statusText(outcome))));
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
  // What a reading command still writes, said where read-only access offers it.
  const READ_ONLY_NOTES = {
    'chip-read': 'Read-only access runs it, but it writes the chip port\'s address register (D.0x00B, the chip ' +
      'select) and command register (D.0x202): that is how the chip is read through its port.',
  };

  function buildForm(command) {
    const form = el('form', { class: 'command', id: 'form-' + command.id, 'data-id': command.id, novalidate: '' });
    form.append(el('div', { class: 'command-head' },
      el('strong', {}, command.id), ' ', el('span', { class: 'code' }, `${command.name} (${command.code})`),
      command.reading ? el('span', { class: 'tag' }, 'reading') : null));
    form.append(el('div', { class: 'help' }, command.help));
    if (panel.readOnly && READ_ONLY_NOTES[command.id]) {
      form.append(el('div', { class: 'note', 'data-note': 'read-only' }, READ_ONLY_NOTES[command.id]));
    }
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
      form.append(el('label', { class: 'field' + (field.kind === 'bytes' ? ' wide' : '') },
        el('span', { class: 'label' }, field.label), input,
        el('span', { class: 'range' }, field.range), el('span', { class: 'field-help' }, field.help), error));
    }
    const button = el('button', { type: 'submit' }, command.fields.length > 0 && !command.reading ? 'Set' : 'Send');
    const status = el('span', { class: 'status', id: 'status-' + command.id });
    form.append(el('div', { class: 'row' }, button, el('span', { class: 'label' }, 'driver status'), status));
    form.append(el('pre', { class: 'answer', id: 'answer-' + command.id }));
    const updateButton = () => { button.disabled = inputs.some(({ input, field }) => checkField(field, input.value.trim()) !== null); };
    updateButton();
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      // Refused here, inline: a value out of range never leaves the page.
      const valid = inputs.map(({ check }) => check()).every(Boolean);
      updateButton();
      if (!valid) {
        showLocal(command.id, 'not sent: a value is out of range');
        return;
      }
      const fields = {};
      for (const { field, input } of inputs) fields[field.name] = input.value.trim();
      button.disabled = true;
      showLocal(command.id, 'running…', '');
      try {
        panel.sent += 1;
        const { body } = await api('/api/command', {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ id: command.id, fields }),
        });
        if (body && body.id) {
          panel.shownOutcome[command.id] = JSON.stringify(body);
          showStatus(command.id, body);
          showLast(body);
        } else {
          showLocal(command.id, pageWords(body.error));
        }
      } catch (failure) {
        showLocal(command.id, `not run: ${failure.message}`);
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
      for (const node of $('play').querySelectorAll('input, button, select')) {
        node.disabled = true;
        node.dataset.keepDisabled = '1';
      }
      $('play-text').textContent = 'playing writes to the board: not in read-only mode';
    }
  }

  // ---- module, blocks, chip ----

  // pairs: a list of names and values, changed in place where it can be.
  function pairs(list, entries) {
    const same = list.children.length === entries.length * 2 &&
      entries.every(([key], i) => list.children[2 * i].textContent === String(key));
    if (!same) {
      list.replaceChildren();
      for (const [key, value] of entries) list.append(el('dt', {}, key), el('dd', {}, value));
      return;
    }
    entries.forEach(([, value], i) => setText(list.children[2 * i + 1], String(value)));
  }

  function renderModule(state) {
    const info = state.module.info || {};
    const result = info.result || {};
    const identity = (result.identity || '').trim().replace(/\n/g, ' ');
    setText($('identity'), identity
      ? `${identity} · ${result.info ? result.info.product : ''} · service ${state.service}`
      : `service ${state.service}`);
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
    if (info.statusName !== undefined) entries.push(['info driver status', `${info.statusName} (${info.statusHex})`]);
    entries.push(['board', `${state.board.name}${state.board.shared ? ' (shared)' : ' (private)'}`]);
    entries.push(['access', state.access]);
    pairs($('module'), entries);

    const available = state.availability;
    setText($('availability'), `available: ${available.available}, attribute ${hex(available.attribute)}`);
    setClass($('availability'), available.available ? 'ok' : 'fail');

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
    setText($('effective'), effective
      ? (effective.lines || []).join('\n') + (effective.error ? `\n${effective.error}` : '')
      : 'this build of dacout has no config command');
    // The init file's warnings, as the terminal showed them.
    const warnings = state.warnings || [];
    const list = $('warnings');
    if (list.dataset.key !== JSON.stringify(warnings)) {
      list.dataset.key = JSON.stringify(warnings);
      list.replaceChildren(...warnings.map((text) => el('li', {}, text)));
      $('warnings-panel').hidden = warnings.length === 0;
    }
  }

  // renderBlocks: the tables are made once (and again only when their
  // registers change); each refresh then sets the values that changed.
  function renderBlocks(blocks) {
    const box = $('blocks');
    const shape = JSON.stringify(Object.values(blocks).map((block) => [block.fitted, block.block,
      block.registers.map((reg) => [reg.reg, reg.fields.map((field) => field.name)])]));
    if (box.dataset.shape !== shape) {
      box.dataset.shape = shape;
      box.replaceChildren();
      for (const [key, title] of [['dac', 'DAC block'], ['main', 'main block'], ['block0', 'block 0']]) {
        const block = blocks[key];
        const table = el('table', { class: 'regs', id: 'block-' + key });
        table.append(el('caption', {}, block.fitted ? `${title} (${block.block})` : `${title}: not fitted`));
        for (const reg of block.registers) {
          const fields = el('td', { class: 'fields' });
          for (const field of reg.fields) {
            fields.append(el('span', { class: 'bit', 'data-name': `${key}.${field.name}`, title: `bits ${field.bits}` }));
          }
          table.append(el('tr', {}, el('th', {}, reg.reg, el('small', {}, reg.name)),
            el('td', { class: 'value', 'data-reg': reg.reg }), fields));
        }
        box.append(table);
      }
    }
    for (const key of ['dac', 'main', 'block0']) {
      const table = $('block-' + key);
      for (const reg of blocks[key].registers) {
        const row = table.querySelector(`td[data-reg="${reg.reg}"]`);
        setText(row, hex(reg.value, 8));
        const spans = row.nextElementSibling.children;
        reg.fields.forEach((field, i) => {
          const span = spans[i];
          setText(span, `${field.name} ${field.value > 1 ? hex(field.value) : field.value}`);
          setClass(span, 'bit' + (field.value ? ' on' : ''));
          if (span.dataset.value !== String(field.value)) span.dataset.value = String(field.value);
        });
      }
    }
  }

  function renderChip(chip, sink) {
    const table = $('chip');
    if (!$('chip-0')) {
      table.replaceChildren();
      table.append(el('caption', { id: 'chip-caption' }));
      const head = el('tr', {}, el('th', {}, ''));
      for (let column = 0; column < 16; column++) head.append(el('th', {}, column.toString(16).toUpperCase()));
      table.append(head);
      for (let row = 0; row < 16; row++) {
        const line = el('tr', {}, el('th', {}, hex(row * 16, 2)));
        for (let column = 0; column < 16; column++) {
          const address = row * 16 + column;
          line.append(el('td', { id: 'chip-' + address, title: `chip[${hex(address, 2)}]` }));
        }
        table.append(line);
      }
    }
    for (let address = 0; address < 256; address++) {
      const cell = $('chip-' + address);
      const value = chip[address];
      setText(cell, value.toString(16).toUpperCase().padStart(2, '0'));
      setClass(cell, value ? 'on' : '');
    }
    setText($('chip-caption'),
      `busy: ${sink.busyPolls === 0xFFFFFFFF ? 'forever' : sink.busyPolls + ' polls left'} · ` +
      `sample sink: ${sink.writes} writes, ${sink.delivered} bytes, ${sink.kept} kept`);
  }

  // ---- the trace ----

  const trace = { data: null, paused: false };

  // traceGroups: the rows (newest first from the panel) as commands, newest
  // first, each headed by its marker with its rows in the order they came.
  function traceGroups(rows) {
    const groups = [];
    let group = null;
    for (let i = rows.length - 1; i >= 0; i--) {
      const row = rows[i];
      if (row.kind === 'marker' || !group) {
        group = { marker: row.kind === 'marker' ? row : null, rows: [] };
        groups.push(group);
        if (row.kind === 'marker') continue;
      }
      group.rows.push(row);
    }
    return groups.reverse();
  }

  function traceFilter() {
    const block = $('trace-block').value.trim();
    const reg = $('trace-reg').value.trim();
    const command = $('trace-command').value.trim().toLowerCase();
    return {
      block: block === '' ? null : parseNumber(block),
      reg: reg === '' ? null : parseNumber(reg),
      command,
    };
  }

  function renderTrace() {
    const data = trace.data;
    if (!data) return;
    const filter = traceFilter();
    const list = $('trace');
    const items = [];
    const own = panel.pid;
    const line = (row) => {
      const other = row.pid && own && row.pid !== own;
      return el('li', { class: row.kind + (other ? ' other' : ''), 'data-seq': String(row.seq) },
        other ? el('span', { class: 'pid' }, `[pid ${row.pid}] `) : null, row.text);
    };
    const rowFilter = filter.block !== null || filter.reg !== null;
    for (const group of traceGroups(data.rows)) {
      if (filter.command && !(group.marker && group.marker.text.toLowerCase().includes(filter.command))) continue;
      const rows = group.rows.filter((row) => !rowFilter || (row.kind === 'request' &&
        (filter.block === null || row.block === filter.block) && (filter.reg === null || row.reg === filter.reg)));
      if (rowFilter && rows.length === 0) continue;
      if (group.marker) items.push(line(group.marker));
      for (const row of rows) items.push(line(row));
    }
    list.replaceChildren(...items);
    const older = data.held - data.rows.length;
    setText($('trace-note'), (older > 0 ? `${older} older rows held but not shown (Save as text has them all). ` : '') +
      (data.dropped > 0 ? `${data.dropped} oldest rows dropped. ` : '') +
      (trace.paused ? 'Paused: new rows are not shown until you resume.' : ''));
  }

  function setUpTrace() {
    $('trace-pause').addEventListener('change', () => {
      trace.paused = $('trace-pause').checked;
      renderTrace();
    });
    for (const id of ['trace-block', 'trace-reg', 'trace-command']) $(id).addEventListener('input', renderTrace);
    $('trace-clear').addEventListener('click', async () => {
      try {
        await api('/api/trace/clear', { method: 'POST' });
      } catch (failure) {
        setText($('trace-note'), `not cleared: ${failure.message}`);
      }
      poll();
    });
  }

  // ---- playing a sample file ----

  function renderPlay(play) {
    const progress = $('play-progress');
    progress.max = Math.max(1, play.total);
    progress.value = play.sent;
    if (play.active) {
      setText($('play-text'), `${play.name}: ${play.sent} of ${play.total} bytes, ${play.writes} writes`);
    } else if (play.outcome) {
      setText($('play-text'), play.outcome.lines.join(' '));
    }
    if (!panel.readOnly) $('play-stop').disabled = !play.active;
  }

  function setUpPlay() {
    // Counts from 1 (chunk, column, channel); empty means the default.
    const counts = [['play-chunk', 'the "chunk" field: give a number of bytes from 1 to 0xFFFFFFFF'],
      ['play-column', 'the "column" field: count from 1'], ['play-channel', 'the "channel" field: count from 1']];
    const checkCounts = () => {
      let problem = '';
      for (const [id, message] of counts) {
        const text = $(id).value.trim();
        const value = text === '' ? 1 : parseNumber(text);
        const bad = value === null || value === 0;
        $(id).classList.toggle('invalid', bad);
        if (bad && !problem) problem = message;
      }
      return problem;
    };
    for (const [id] of counts) {
      $(id).addEventListener('input', () => {
        const problem = checkCounts();
        showLocal('play', problem, problem ? 'fail' : '');
      });
    }
    const chunk = $('play-chunk');
    $('play').addEventListener('submit', async (event) => {
      event.preventDefault();
      const file = $('play-file').files[0];
      if (!file) { showLocal('play', 'choose a file in the "sample file" field first'); return; }
      if (file.size > UPLOAD_BOUND) { showLocal('play', `${file.name}: larger than 16 MiB, the most the panel takes`); return; }
      const problem = checkCounts();
      if (problem) { showLocal('play', problem); return; }
      const query = new URLSearchParams({
        name: file.name, chunk: chunk.value.trim(), format: $('play-format').value, word: $('play-word').value,
        endian: $('play-endian').value, offsetBinary: $('play-offset').checked ? '1' : '0',
        column: $('play-column').value.trim(), channel: $('play-channel').value.trim(),
      });
      showLocal('play', 'uploading…', '');
      $('play-button').disabled = true;
      try {
        const { body } = await api('/api/play?' + query.toString(), {
          method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: await file.arrayBuffer(),
        }, panel.uploadTimeoutMs);
        if (!body.ok) showLocal('play', pageWords(body.error));
        else showLocal('play', `playing ${body.bytes} bytes in chunks of ${body.chunk}`, '');
      } catch (failure) {
        showLocal('play', `not played: ${failure.message}`);
      } finally {
        $('play-button').disabled = false;
      }
      poll();
    });
    $('play-stop').addEventListener('click', () => api('/api/play/stop', { method: 'POST' }).catch(() => {}));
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

  // valueScale: the values the plot spans (±), and whether it fits the data.
  // "auto" fits the data when it spans less than 1/16 of full scale, where
  // full scale would draw it nearly flat.
  function valueScale() {
    const words = plot.words;
    const mode = $('yscale').value;
    let peak = 0;
    if (mode === 'data') {
      const { x0, x1 } = plot.view;
      for (let i = Math.max(0, Math.floor(x0)); i <= Math.min(words.length - 1, Math.ceil(x1)); i++) peak = Math.max(peak, Math.abs(words[i]));
    } else {
      for (const word of words) peak = Math.max(peak, Math.abs(word));
    }
    if (mode === 'data' || (mode === 'auto' && words.length > 0 && peak < plot.fullScale / 16)) {
      return { full: peak > 0 ? peak : 1, fitted: true };
    }
    return { full: plot.fullScale, fitted: false };
  }

  function plotGeometry() {
    const canvas = $('plot');
    const width = canvas.clientWidth || 1100;
    const height = canvas.clientHeight || 320;
    return { canvas, width, height, left: PLOT_LEFT, top: 10, w: width - PLOT_LEFT - PLOT_RIGHT, h: height - 44 };
  }

  function drawPlot() {
    const { canvas, width, height, left, top, w, h } = plotGeometry();
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(width * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const words = plot.words;
    const count = words.length;
    if (!plot.view) plot.view = { x0: 0, x1: Math.max(1, count - 1) };
    const { x0, x1 } = plot.view;
    const { full, fitted } = valueScale();
    plot.fitted = fitted;
    plot.shownScale = full;
    const yOf = (value) => top + h / 2 - (value / full) * (h / 2);
    const rate = rateValue();
    const useTime = $('axis').value === 'time' && rate;
    const scale = useTime ? 1 / rate : 1;
    const unit = useTime ? (x1 * scale < 1e-3 ? ['µs', 1e6] : x1 * scale < 1 ? ['ms', 1e3] : ['s', 1]) : ['', 1];

    g.font = '10px sans-serif';
    g.strokeStyle = '#d8dde3';
    g.fillStyle = '#444';
    g.lineWidth = 1;
    // Value grid: the span, half of it, zero; labels the same size either way.
    g.textAlign = 'right';
    plot.labels = [];
    for (const fraction of [1, 0.5, 0, -0.5, -1]) {
      const y = yOf(full * fraction);
      g.beginPath(); g.moveTo(left, y); g.lineTo(left + w, y); g.stroke();
      const label = Math.sign(fraction) * Math.round(Math.abs(full * fraction));
      plot.labels.push(label);
      g.fillText((label === 0 ? 0 : label).toLocaleString('en'), left - 4, y + 4);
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
      g.fillStyle = '#555';
      g.fillText('no samples at the converter yet', left + w / 2, top + h / 2 - 8);
      return;
    }
    const xOf = (index) => left + ((index - x0) / Math.max(1e-9, x1 - x0)) * w;
    g.save();
    g.beginPath(); g.rect(left, top, w, h); g.clip();
    // Where each play or write began, as the board logged it.
    const wordBytes = plot.widthBits / 8;
    g.setLineDash([4, 3]);
    g.textAlign = 'left';
    for (const run of plot.runs) {
      if (run.offset >= plot.kept) continue;
      const x = xOf(run.offset / wordBytes);
      if (x < left - 1 || x > left + w + 1) continue;
      const bad = run.offset % wordBytes !== 0 || run.bytes % wordBytes !== 0;
      g.strokeStyle = bad ? '#b3261e' : '#7b5ea7';
      g.beginPath(); g.moveTo(x, top); g.lineTo(x, top + h); g.stroke();
      g.fillStyle = g.strokeStyle;
      g.fillText(runLabel(run), x + 3, top + 11);
    }
    g.setLineDash([]);
    g.strokeStyle = '#1565c0';
    g.fillStyle = '#1565c0';
    const firstIndex = Math.max(0, Math.floor(x0));
    const lastIndex = Math.min(count - 1, Math.ceil(x1));
    const visible = lastIndex - firstIndex + 1;
    if (visible <= 1) {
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
    // The cursor.
    if (plot.cursor !== null && plot.cursor < count) {
      const x = xOf(plot.cursor);
      g.strokeStyle = '#222';
      g.beginPath(); g.moveTo(x, top); g.lineTo(x, top + h); g.stroke();
      g.beginPath(); g.arc(x, yOf(words[plot.cursor]), 4, 0, 2 * Math.PI); g.stroke();
    }
    g.restore();
  }

  function runLabel(run) {
    if (run.play) return `play ${run.play}`;
    if (run.pid !== panel.pid) return `pid ${run.pid}: ${run.writes > 1 ? run.writes + ' writes' : 'write'}`;
    return run.writes > 1 ? `${run.writes} writes` : `write ${run.bytes} B`;
  }

  // recordNotes: what the page says of the record: its size in words, the
  // scale, and every place where the bytes do not make whole words.
  function recordNotes() {
    const wordBytes = plot.widthBits / 8;
    const notes = [];
    if (plot.note) return { text: plot.note, warnings: [] };
    let text = `${plot.words.length} words of ${plot.widthBits} bits from ${plot.kept} bytes`;
    text += plot.fitted ? `; fitted to the data, ±${Math.round(plot.shownScale).toLocaleString('en')} ` +
      `(it spans less than 1/16 of full scale ±${Math.round(plot.fullScale).toLocaleString('en')})`
      : `; full scale ±${Math.round(plot.shownScale).toLocaleString('en')}`;
    for (const run of plot.runs) {
      if (run.offset >= plot.kept) continue;
      const what = run.play ? `play ${run.play}` : run.writes > 1 ? `${run.writes} writes` : 'a write';
      if (run.offset % wordBytes !== 0) {
        notes.push(`${what} began at byte ${run.offset}, inside a ${wordBytes}-byte word: its words are misaligned`);
      } else if (run.bytes % wordBytes !== 0) {
        notes.push(`${what} at byte ${run.offset} was ${run.bytes} bytes, not a whole number of ${wordBytes}-byte words: ` +
          'every word after it is misaligned');
      }
    }
    if (plot.kept % wordBytes !== 0) notes.push(`the record ends in a partial word of ${plot.kept % wordBytes} bytes, not drawn`);
    return { text, warnings: notes };
  }

  function showRecordNotes() {
    const { text, warnings } = recordNotes();
    setText($('plot-note'), text);
    const list = $('plot-warnings');
    const key = JSON.stringify(warnings);
    if (list.dataset.key !== key) {
      list.dataset.key = key;
      list.replaceChildren(...warnings.map((warning) => el('li', {}, warning)));
    }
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

  // cursorAt: the sample under the canvas point x, with its index, time
  // and value.
  function cursorAt(clientX) {
    const { canvas, left, w } = plotGeometry();
    const box = canvas.getBoundingClientRect();
    const fraction = (clientX - box.left - left) / w;
    if (plot.words.length === 0 || fraction < 0 || fraction > 1) return null;
    const { x0, x1 } = plot.view;
    return Math.max(0, Math.min(plot.words.length - 1, Math.round(x0 + fraction * (x1 - x0))));
  }

  function showCursor() {
    const index = plot.cursor;
    if (index === null || index >= plot.words.length) {
      setText($('plot-cursor'), 'point at the plot for a sample\'s index, time and value');
      return;
    }
    const rate = rateValue();
    const time = rate ? ` · time ${(index / rate).toPrecision(6)} s` : '';
    const value = plot.words[index];
    const bits = plot.widthBits;
    const raw = bits >= 64 ? '' : ` (${hex(bits >= 32 ? value : value & ((1 << bits) - 1), bits / 4)})`;
    setText($('plot-cursor'), `index ${index}${time} · value ${value}${raw}`);
  }

  function download(name, type, data) {
    const url = URL.createObjectURL(new Blob([data], { type }));
    const link = el('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // exportCsv, exportWav: the record's words as the board holds them.
  function exportCsv() {
    const rate = rateValue();
    const lines = [rate ? 'index,time_s,value' : 'index,value'];
    plot.words.forEach((value, index) => lines.push(rate ? `${index},${index / rate},${value}` : `${index},${value}`));
    download('dacout-record.csv', 'text/csv', lines.join('\n') + '\n');
  }

  function wavBytes(words, bits, rate) {
    const bytes = bits / 8;
    const data = words.length * bytes;
    const buffer = new ArrayBuffer(44 + data);
    const view = new DataView(buffer);
    const text = (at, value) => { for (let i = 0; i < value.length; i++) view.setUint8(at + i, value.charCodeAt(i)); };
    text(0, 'RIFF'); view.setUint32(4, 36 + data, true); text(8, 'WAVE');
    text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
    view.setUint32(24, rate, true); view.setUint32(28, rate * bytes, true); view.setUint16(32, bytes, true);
    view.setUint16(34, bits, true); text(36, 'data'); view.setUint32(40, data, true);
    words.forEach((value, i) => {
      const at = 44 + i * bytes;
      if (bits === 8) view.setUint8(at, (value + 128) & 0xFF); // WAV's 8-bit samples are offset binary
      else if (bits === 16) view.setInt16(at, value, true);
      else view.setInt32(at, value, true);
    });
    return buffer;
  }

  function exportWav() {
    if (![8, 16, 32].includes(plot.widthBits)) {
      setText($('plot-export-note'), `WAV holds no ${plot.widthBits}-bit words: save the record as CSV`);
      return;
    }
    const rate = rateValue();
    const hz = rate ? Math.round(rate) : 48000;
    setText($('plot-export-note'), rate ? '' : 'no rate given: the WAV file says 48000 Hz');
    download('dacout-record.wav', 'audio/wav', wavBytes(plot.words, plot.widthBits, hz));
  }

  function setUpPlot() {
    const canvas = $('plot');
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const { left, w } = plotGeometry();
      const box = canvas.getBoundingClientRect();
      const fraction = Math.min(1, Math.max(0, (event.clientX - box.left - left) / w));
      zoom(event.deltaY < 0 ? 0.8 : 1.25, fraction);
    }, { passive: false });
    let drag = null;
    canvas.addEventListener('mousedown', (event) => { drag = { x: event.clientX, view: Object.assign({}, plot.view) }; });
    window.addEventListener('mouseup', () => { drag = null; });
    window.addEventListener('mousemove', (event) => {
      if (!drag || plot.words.length < 2) return;
      const { w } = plotGeometry();
      const span = drag.view.x1 - drag.view.x0;
      let start = drag.view.x0 - ((event.clientX - drag.x) / w) * span;
      start = Math.max(0, Math.min(plot.words.length - 1 - span, start));
      plot.view = { x0: start, x1: start + span };
      drawPlot();
    });
    canvas.addEventListener('mousemove', (event) => {
      plot.cursor = cursorAt(event.clientX);
      showCursor();
      drawPlot();
    });
    canvas.addEventListener('mouseleave', () => { plot.cursor = null; showCursor(); drawPlot(); });
    $('plot-reset').addEventListener('click', () => { plot.view = null; drawPlot(); });
    $('axis').addEventListener('change', drawPlot);
    $('yscale').addEventListener('change', () => { drawPlot(); showRecordNotes(); });
    $('rate').addEventListener('input', () => {
      const rate = rateValue();
      $('rate-error').textContent = Number.isNaN(rate) ? 'the "rate" field: give a positive number of Hz' : '';
      drawPlot();
      showCursor();
    });
    $('plot-csv').addEventListener('click', exportCsv);
    $('plot-wav').addEventListener('click', exportWav);
    $('plot-clear').addEventListener('click', async () => {
      try {
        const { body } = await api('/api/samples/clear', { method: 'POST' });
        setText($('plot-export-note'), body.ok ? '' : pageWords(body.error));
      } catch (failure) {
        setText($('plot-export-note'), `not cleared: ${failure.message}`);
      }
      poll();
    });
    window.addEventListener('resize', drawPlot);
    showCursor();
    panel.zoom = zoom;
    panel.drawPlot = drawPlot;
    panel.wavBytes = wavBytes;
  }

  async function loadSamples() {
    const { body } = await api('/api/samples');
    const previous = plot.words.length;
    plot.words = body.words;
    plot.widthBits = body.widthBits;
    plot.fullScale = body.fullScale || 1;
    plot.runs = body.runs || [];
    plot.kept = body.kept || 0;
    plot.note = body.note || '';
    if (!plot.view || plot.view.x1 >= previous - 1 || plot.view.x1 > plot.words.length - 1) plot.view = null; // follow a growing record
    drawPlot();
    showRecordNotes();
    showCursor();
  }

  // ---- polling, and a panel that stopped answering ----

  // setDead: the page says at once that the panel stopped answering, greys
  // what it showed (it is no longer live) and disables every control that
  // would send a request; all comes back when the panel answers again.
  function setDead(dead, why) {
    document.body.classList.toggle('dead', dead);
    setText($('connection'), dead ? 'panel not answering' : 'live');
    setClass($('connection'), 'badge ' + (dead ? 'fail' : 'ok'));
    $('connection').title = dead ? why : '';
    setText($('dead-note'), dead ? `The panel stopped answering (${why}): what the page shows is no longer live, ` +
      'and nothing can be sent. Is dacout panel still running?' : '');
    $('dead-note').hidden = !dead;
    for (const node of document.querySelectorAll('main button, main input, main select')) {
      if (node.closest('#trace-tools')) continue; // looking at the trace sends nothing
      if (dead) {
        if (node.dataset.wasDisabled === undefined) node.dataset.wasDisabled = node.disabled ? '1' : '0';
        node.disabled = true;
      } else if (node.dataset.wasDisabled !== undefined) {
        node.disabled = node.dataset.wasDisabled === '1' || node.dataset.keepDisabled === '1';
        delete node.dataset.wasDisabled;
      }
    }
    panel.alive = !dead;
  }

  let polling = false;
  async function poll() {
    if (polling) return;
    polling = true;
    try {
      const { status, body } = await api('/api/state?trace=' + panel.traceRevision, {}, POLL_TIMEOUT_MS);
      if (status !== 200) throw new Unanswered(body.error || `answer ${status}`);
      if (!panel.alive) setDead(false, '');
      if (panel.commands.length === 0) await loadCommands(); // the panel was not answering at the start
      panel.pid = body.pid;
      renderModule(body);
      renderBlocks(body.blocks);
      renderChip(body.chip, body.sink);
      showOutcomes(body.outcomes);
      if (body.outcomeRevision !== panel.outcomeRevision) {
        panel.outcomeRevision = body.outcomeRevision;
        showLast(body.last);
      }
      renderPlay(body.play);
      if (body.trace) {
        trace.pending = body.trace;
        panel.traceRevision = body.traceRevision;
      }
      if (trace.pending && !trace.paused) {
        trace.data = trace.pending;
        trace.pending = null;
        renderTrace();
      }
      const key = `${body.sink.writes}/${body.sink.delivered}/${body.sink.kept}`;
      if (key !== panel.samplesKey) {
        panel.samplesKey = key;
        await loadSamples();
      }
      panel.ready = true;
    } catch (failure) {
      setDead(true, failure.message);
    } finally {
      polling = false;
    }
  }

  async function start() {
    setUpPlot();
    setUpPlay();
    setUpTrace();
    $('caps').addEventListener('click', async () => {
      showLocal('caps', 'running…', '');
      try {
        const { body } = await api('/api/command', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id: 'caps' }),
        });
        if (body.id) {
          panel.shownOutcome.caps = JSON.stringify(body);
          showStatus('caps', body);
          showLast(body);
        } else {
          showLocal('caps', pageWords(body.error));
        }
      } catch (failure) {
        showLocal('caps', `not asked: ${failure.message}`);
      }
      poll();
    });
    try {
      await loadCommands();
    } catch (failure) {
      setDead(true, failure.message);
    }
    await poll();
    setInterval(poll, POLL_MS);
  }

  panel.checkField = checkField;
  panel.poll = poll;
  start();
})();
