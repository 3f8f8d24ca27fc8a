// The run report's page: draws the data of #run-data with uPlot and plays
// the run's sound beside it. Every text of the data goes in as text
// (textContent), never as markup: the data comes from downloaded folders.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('run-data').textContent);

  // An element with attributes and children (strings become text nodes).
  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === 'text') node.textContent = value;
      else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value);
    }
    for (const child of children) node.append(child);
    return node;
  }

  const fixed = (value, digits) => (typeof value === 'number' ? value.toFixed(digits) : '');
  const isCamshaft = (file) => file.startsWith('kamujiku/');
  const markLabel = (file) => file.replace(/^kamujiku\//, '').replace(/\.wav$/i, '');

  // ---- the plots ------------------------------------------------------

  const plots = [];
  const cursors = new Map();  // plot -> its playback cursor
  let syncing = false;
  let clock = null;           // the <audio> whose time the page follows
  let seekTo = () => {};

  function plotWidth() {
    return Math.max(320, Math.min(window.innerWidth - 48, 1600));
  }

  function updateCursors() {
    const t = clock ? clock.currentTime : null;
    for (const u of plots) {
      const line = cursors.get(u);
      const { min, max } = u.scales.x;
      if (t === null || !(t >= min && t <= max)) {
        line.style.display = 'none';
        continue;
      }
      line.style.display = 'block';
      line.style.left = u.valToPos(t, 'x') + 'px';
    }
  }

  // Dashed lines at the given times, labelled in two rows where the labels
  // do not run into each other.
  function marksPlugin(marks) {
    return {
      hooks: {
        draw: [(u) => {
          const ctx = u.ctx;
          const ratio = window.devicePixelRatio || 1;
          const { min, max } = u.scales.x;
          const { left, top, width, height } = u.bbox;
          ctx.save();
          ctx.beginPath();
          ctx.rect(left, top, width, height);
          ctx.clip();
          ctx.font = `${10 * ratio}px sans-serif`;
          ctx.textBaseline = 'top';
          const lastEnd = [-Infinity, -Infinity];
          for (const mark of marks) {
            if (mark.t < min || mark.t > max) continue;
            const x = Math.round(u.valToPos(mark.t, 'x', true));
            ctx.strokeStyle = mark.colour || 'rgba(90,90,90,0.6)';
            ctx.setLineDash([4 * ratio, 3 * ratio]);
            ctx.lineWidth = ratio;
            ctx.beginPath();
            ctx.moveTo(x + 0.5, top);
            ctx.lineTo(x + 0.5, top + height);
            ctx.stroke();
            const textWidth = ctx.measureText(mark.label).width;
            for (let row = 0; row < 2; ++row) {
              if (x + 2 * ratio < lastEnd[row]) continue;
              ctx.fillStyle = mark.colour || '#333';
              ctx.fillText(mark.label, x + 2 * ratio, top + (2 + row * 12) * ratio);
              lastEnd[row] = x + 2 * ratio + textWidth + 4 * ratio;
              break;
            }
          }
          ctx.restore();
        }],
      },
    };
  }

  function cursorPlugin() {
    return {
      hooks: {
        init: [(u) => {
          const line = el('div', { class: 'play-cursor' });
          u.over.appendChild(line);
          cursors.set(u, line);
          // A click (not a drag) plays from where it points.
          let downX = null;
          u.over.addEventListener('mousedown', (event) => { downX = event.clientX; });
          u.over.addEventListener('mouseup', (event) => {
            if (downX !== null && Math.abs(event.clientX - downX) < 4) {
              const box = u.over.getBoundingClientRect();
              seekTo(u.posToVal(event.clientX - box.left, 'x'), true);
            }
            downX = null;
          });
        }],
        // One time axis for all: a zoom (or its reset) in one plot is every plot's.
        setScale: [(u, key) => {
          if (key !== 'x' || syncing) return;
          syncing = true;
          const { min, max } = u.scales.x;
          for (const other of plots) {
            if (other !== u) other.setScale('x', { min, max });
          }
          syncing = false;
          updateCursors();
        }],
      },
    };
  }

  // title, unit, series [{label, stroke, dash, stepped}], columns matching them, marks.
  function addPlot(parent, title, unit, series, time, columns, marks) {
    const box = el('div', { class: 'plot' });
    parent.append(box);
    const stepped = uPlot.paths.stepped({ align: 1 });
    const options = {
      title,
      width: plotWidth(),
      height: 220,
      cursor: { drag: { x: true, y: false, dist: 5 }, sync: { key: 'run', setSeries: false } },
      scales: { x: { time: false } },
      legend: { live: true },
      series: [{ label: 'time (s)', value: (u, v) => fixed(v, 3) }].concat(series.map((s) => ({
        label: s.label,
        stroke: s.stroke,
        width: s.width,
        dash: s.dash,
        spanGaps: true,
        paths: s.stepped ? stepped : undefined,
        value: (u, v) => (v === null || v === undefined ? '' : fixed(v, s.digits === undefined ? 1 : s.digits)),
      }))),
      axes: [{ label: 'time (s)' }, { label: unit, size: 60 }],
      plugins: [cursorPlugin()].concat(marks && marks.length ? [marksPlugin(marks)] : []),
    };
    const u = new uPlot(options, [time].concat(columns), box);
    plots.push(u);
    return u;
  }

  window.addEventListener('resize', () => {
    for (const u of plots) u.setSize({ width: plotWidth(), height: 220 });
    updateCursors();
  });

  // The five plots of a run: `runs` are one run, or two to overlay.
  const colours = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e'];
  const plotDefinitions = [
    { title: 'Speed', unit: 'km/h', series: [['speed', 'speed']] },
    { title: 'Motor current (dashed lines: camshaft sounds)', unit: 'A', series: [['current', 'current']], marks: true },
    { title: 'Command returned beside the driver\u2019s handles', unit: 'notch', stepped: true,
      // The returned notches broad, the handles thin on top of them.
      series: [['power', 'returned power'], ['handlePower', 'power handle'], ['brake', 'returned brake'],
        ['handleBrake', 'brake handle']], widths: [3.5, 1.2, 3.5, 1.2], digits: 0 },
    { title: 'Pressures', unit: 'kPa', series: [['bc', 'brake cylinder'], ['sap', 'straight air pipe'],
      ['bp', 'brake pipe'], ['mr', 'main reservoir']] },
    { title: 'Needles (panel values)', unit: 'value', series: [['speedNeedle', 'speedometer (km/h)'],
      ['ammeter', 'ammeter'], ['bcNeedle', 'brake cylinder'], ['sapNeedle', 'straight air pipe'],
      ['voltmeter', 'voltmeter']] },
  ];

  function drawPlots(parent, runs) {
    // Each run's series by key; with two runs, both on one time axis, each
    // series with a value where its run has a frame.
    const keys = runs.map((run) => plotDefinitions.flatMap((p) => p.series.map(([key]) => key)).filter((key) => run.series[key]));
    let time;
    const column = new Map();  // run index + key -> values
    if (runs.length === 1) {
      time = runs[0].time;
      for (const key of keys[0]) column.set(`0 ${key}`, runs[0].series[key]);
    } else {
      const joined = uPlot.join(runs.map((run, r) => [run.time].concat(keys[r].map((key) => run.series[key]))));
      time = joined[0];
      let at = 1;
      runs.forEach((run, r) => { for (const key of keys[r]) column.set(`${r} ${key}`, joined[at++]); });
    }
    for (const definition of plotDefinitions) {
      const series = [];
      const columns = [];
      runs.forEach((run, r) => {
        definition.series.forEach(([key, label], i) => {
          // A compared run's trace.csv has no handles.
          if (!column.has(`${r} ${key}`)) return;
          series.push({
            label: runs.length > 1 ? `${label} (${run.name})` : label,
            stroke: colours[i % colours.length],
            dash: r === 1 ? [6, 4] : undefined,
            stepped: definition.stepped,
            digits: definition.digits,
            width: definition.widths ? definition.widths[i] : 1.5,
          });
          columns.push(column.get(`${r} ${key}`));
        });
      });
      let marks = null;
      if (definition.marks) {
        marks = [];
        runs.forEach((run, r) => {
          for (const event of run.events) {
            if (isCamshaft(event.file)) {
              marks.push({ t: event.t, label: markLabel(event.file), colour: r === 1 ? '#b5651d' : undefined });
            }
          }
        });
        marks.sort((x, y) => x.t - y.t);
      }
      addPlot(parent, definition.title, definition.unit, series, time, columns, marks);
    }
  }

  // ---- the page's parts ------------------------------------------------

  function findingsList(findings) {
    if (findings.length === 0) return el('p', { class: 'ok', text: 'No configuration errors, no warnings.' });
    const list = el('ul', { class: 'findings' });
    for (const finding of findings) {
      list.append(el('li', { class: finding.error ? 'error' : 'warning' },
        el('span', { class: 'tag', text: finding.error ? 'error: ' : 'warning: ' }), finding.text));
    }
    return list;
  }

  function header(title, lines) {
    const head = document.getElementById('head');
    head.append(el('h1', { text: title }));
    for (const line of lines) head.append(el('p', { class: 'sub', text: line }));
    return head;
  }

  // The player: run.wav, and the stems kept in step with it.
  function player(audioFile, noAudio, stems) {
    const section = document.getElementById('player');
    const hint = 'Drag across a plot to zoom in, double-click a plot to see the whole run; ' +
      'click a plot or a sound in the table to listen from there.';
    if (!audioFile) {
      section.append(el('p', { class: 'no-sound', text: 'No sound: ' + noAudio }), el('p', { class: 'hint', text: hint }));
      return;
    }
    const audio = el('audio', { controls: '', preload: 'auto', id: 'run-audio' });
    audio.src = audioFile;
    const problem = el('p', { class: 'no-sound' });
    problem.hidden = true;
    audio.addEventListener('error', () => {
      problem.textContent = `No sound: ${audioFile} could not be played from beside this page. ` +
        'Keep report.html in the run\u2019s output folder with the sound files, or open it from there.';
      problem.hidden = false;
      audio.hidden = true;
    });
    section.append(audio, problem);
    clock = audio;

    const voices = stems.map((stem) => {
      const element = el('audio', { preload: 'metadata', 'data-voice': stem.voice, class: 'stem-audio' });
      element.src = stem.file;
      element.muted = true;
      return { stem, element, solo: false, mute: false };
    });
    function applyMix() {
      const anySolo = voices.some((v) => v.solo);
      const anyChange = anySolo || voices.some((v) => v.mute);
      audio.muted = anyChange;
      for (const v of voices) v.element.muted = !anyChange || (anySolo ? !v.solo : v.mute);
    }
    function keepInStep(force) {
      for (const v of voices) {
        if (force || Math.abs(v.element.currentTime - audio.currentTime) > 0.04) v.element.currentTime = audio.currentTime;
      }
    }
    if (voices.length > 0) {
      const box = el('div', { class: 'stems' }, el('span', { text: 'Voices:' }));
      for (const v of voices) {
        const solo = el('button', { type: 'button', 'aria-pressed': 'false', class: 'solo', text: 'solo' });
        const mute = el('button', { type: 'button', 'aria-pressed': 'false', class: 'mute', text: 'mute' });
        solo.addEventListener('click', () => {
          v.solo = !v.solo;
          solo.setAttribute('aria-pressed', String(v.solo));
          applyMix();
        });
        mute.addEventListener('click', () => {
          v.mute = !v.mute;
          mute.setAttribute('aria-pressed', String(v.mute));
          applyMix();
        });
        box.append(el('span', { class: 'stem', 'data-voice': v.stem.voice }, v.stem.voice + ' ', solo, mute, v.element));
      }
      section.append(box, el('p', { class: 'hint',
        text: 'Solo or mute a voice to hear it alone or without it; with none chosen you hear the whole mix.' }));
      audio.addEventListener('play', () => {
        keepInStep(true);
        for (const v of voices) v.element.play().catch(() => {});
      });
      audio.addEventListener('pause', () => { for (const v of voices) v.element.pause(); });
      audio.addEventListener('seeking', () => keepInStep(true));
    }
    section.append(el('p', { class: 'hint', text: hint }));
    window.camdriveReport.voices = voices;

    seekTo = (t, play) => {
      if (!(t >= 0)) t = 0;
      audio.currentTime = t;
      keepInStep(true);
      updateCursors();
      if (play) audio.play().catch(() => {});
    };
    let frame = null;
    const follow = () => {
      updateCursors();
      if (voices.length > 0) keepInStep(false);
      frame = audio.paused ? null : requestAnimationFrame(follow);
    };
    audio.addEventListener('play', () => { if (frame === null) frame = requestAnimationFrame(follow); });
    for (const name of ['timeupdate', 'seeked', 'pause', 'loadedmetadata']) audio.addEventListener(name, updateCursors);
  }

  function eventsTable(events, leftOut) {
    const section = document.getElementById('events');
    section.append(el('h2', { text: `Sounds started (${events.length})` }));
    if (events.length === 0) {
      section.append(el('p', { text: 'No voice of camdrive sounded in this run.' }));
      return;
    }
    const body = el('tbody');
    events.forEach((event, i) => {
      const row = el('tr', { class: isCamshaft(event.file) ? 'camshaft' : 'other', 'data-index': String(i),
        'data-time': String(event.t), title: 'Listen from here' },
      el('td', { text: fixed(event.t, 3) }), el('td', { class: 'file', text: event.file }),
      el('td', { text: event.camshaft }), el('td', { text: fixed(event.current, 1) }),
      el('td', { text: fixed(event.speed, 1) }));
      row.addEventListener('click', () => {
        for (const other of body.querySelectorAll('tr.playing')) other.classList.remove('playing');
        row.classList.add('playing');
        seekTo(event.t, true);
      });
      body.append(row);
    });
    section.append(el('table', { class: 'events' },
      el('thead', {}, el('tr', {}, el('th', { text: 'time (s)' }), el('th', { text: 'sound file' }),
        el('th', { text: 'camshaft position' }), el('th', { text: 'current (A)' }), el('th', { text: 'speed (km/h)' }))),
      body));
    if (leftOut > 0) section.append(el('p', { text: `${leftOut} more sound starts are left out of this table.` }));
  }

  // ---- the two kinds of page ------------------------------------------

  window.camdriveReport = { data, plots, voices: [], get clock() { return clock; }, seek: (t, play) => seekTo(t, play) };

  function runPage() {
    const head = header('camdrive-bench run', [`Train: ${data.train}`, `Scenario: ${data.scenario}`]);
    head.append(el('h2', { text: 'Configuration check' }), findingsList(data.findings));
    if (data.warnings.length > 0) {
      const list = el('ul', { class: 'findings' });
      for (const text of data.warnings) list.append(el('li', { class: 'warning' }, el('span', { class: 'tag', text: 'warning: ' }), text));
      head.append(el('h2', { text: 'Warnings of the run' }), list);
    }
    if (data.stride > 1) {
      head.append(el('p', { class: 'sub', text: `The run is long: the plots show every ${data.stride}th frame (trace.csv has them all).` }));
    }
    player(data.audio, data.noAudio, data.stems);
    drawPlots(document.getElementById('plots'), [{ name: 'run', time: data.time, series: data.series, events: data.events }]);
    eventsTable(data.events, data.eventsLeftOut);
    updateCursors();
  }

  function differenceTable(title, columns, rows) {
    const section = document.getElementById('events');
    section.append(el('h2', { text: `${title} (${rows.length})` }));
    if (rows.length === 0) {
      section.append(el('p', { class: 'ok', text: 'None.' }));
      return;
    }
    const body = el('tbody');
    for (const cells of rows) body.append(el('tr', {}, ...cells.map((cell) => el('td', { text: String(cell) }))));
    section.append(el('table', { class: 'events diff' },
      el('thead', {}, el('tr', {}, ...columns.map((c) => el('th', { text: c })))), body));
  }

  function comparePage() {
    const [a, b] = data.runs;
    const head = header('camdrive-bench compare', [`A (solid): ${a.folder}`, `B (dashed): ${b.folder}`,
      `Compared up to ${fixed(data.until, 3)} s, the end of the shorter run; a sound moved when it starts more than ` +
      `${data.toleranceMs} ms earlier or later.`]);
    const d = data.differences;
    const total = d.moved.length + d.appeared.length + d.vanished.length + d.commands.length;
    head.append(el('p', { class: total === 0 ? 'ok' : 'no-sound',
      text: total === 0 ? 'No difference.' : `${total} differences (listed below the plots).` }));
    for (const text of data.warnings) head.append(el('p', { class: 'no-sound', text }));
    const section = document.getElementById('player');
    section.append(el('p', { class: 'hint', text: 'Drag across a plot to zoom in, double-click a plot to see both runs whole.' }));
    drawPlots(document.getElementById('plots'), [{ name: 'A', time: a.time, series: a.series, events: a.events },
      { name: 'B', time: b.time, series: b.series, events: b.events }]);
    differenceTable('Sounds that moved', ['sound file', 'A (s)', 'B (s)', 'shift (ms)'],
      d.moved.map((m) => [m.file, fixed(m.a, 3), fixed(m.b, 3), Math.round((m.b - m.a) * 1000)]));
    differenceTable('Sounds only in B (appeared)', ['sound file', 'B (s)'], d.appeared.map((m) => [m.file, fixed(m.t, 3)]));
    differenceTable('Sounds only in A (vanished)', ['sound file', 'A (s)'], d.vanished.map((m) => [m.file, fixed(m.t, 3)]));
    differenceTable('Frames whose returned command differs', ['time (s)', 'A power, brake, reverser', 'B power, brake, reverser'],
      d.commands.map((c) => [fixed(c.t, 3), c.a.join(', '), c.b.join(', ')]));
    if (d.commandsLeftOut > 0) {
      document.getElementById('events').append(el('p', { text: `${d.commandsLeftOut} more such frames are left out.` }));
    }
  }

  if (data.kind === 'compare') comparePage();
  else runPage();
})();
