// The run report in a real browser: node report_test.js CASE RUN_FOLDER [...]
'use strict';
const fs = require('fs');
const path = require('path');
const { open, main, check } = require('./browser');

const [, , testCase, folder, ...rest] = process.argv;
const report = path.join(folder, 'report.html');
const oneFrame = 1 / 60;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// trace.csv's rows (after its header) and their sound starts, by the columns' names.
function readTrace(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);
  const header = lines[0].split(',');
  const started = header.indexOf('started');
  const rows = lines.slice(1).map((line) => line.split(','));
  const starts = [];
  for (const row of rows) {
    // The example's file names hold no comma or quote: the columns split plainly.
    if (row[started]) for (const name of row[started].split('|')) starts.push(name);
  }
  return { rows: rows.length, starts };
}

const cases = {
  // Loads from file:// without a console error, shows the check's findings,
  // the player and the table.
  async loads(browser) {
    const { page, problems } = await open(browser, report);
    await page.waitForFunction(() => document.querySelector('#run-audio').readyState >= 1, { timeout: 20000 });
    await sleep(300);
    check(problems.length === 0, `the page reported problems:\n${problems.join('\n')}`);
    const shown = await page.evaluate(() => ({
      plots: document.querySelectorAll('.plot canvas').length,
      check: document.querySelector('#head').textContent,
      duration: document.querySelector('#run-audio').duration,
    }));
    check(shown.plots === 5, `expected 5 plots, got ${shown.plots}`);
    check(/Configuration check/.test(shown.check), 'the findings are not at the top');
    check(shown.duration > 100, `run.wav plays for ${shown.duration} s`);
  },

  // Every plot has a point for each row of trace.csv; the table a row for
  // each sound start, the current plot a mark for each camshaft sound.
  async points(browser) {
    const trace = readTrace(path.join(folder, 'trace.csv'));
    const { page } = await open(browser, report);
    const counts = await page.evaluate(() => window.camdriveReport.plots.map((u) => u.data.map((s) => s.length)));
    check(counts.length === 5, `expected 5 plots, got ${counts.length}`);
    for (const [i, series] of counts.entries()) {
      for (const n of series) check(n === trace.rows, `plot ${i} has a series of ${n} points for ${trace.rows} rows of trace.csv`);
    }
    const table = await page.evaluate(() => [...document.querySelectorAll('#events tbody tr')].map((r) => r.children[1].textContent));
    check(JSON.stringify(table) === JSON.stringify(trace.starts),
      `the table's sounds differ from trace.csv's starts (${table.length} against ${trace.starts.length})`);
    check(trace.starts.filter((s) => s.startsWith('kamujiku/')).length >= 3, 'the example run has fewer than 3 camshaft sounds');
  },

  // A click on the third camshaft sound of the table seeks the sound to its
  // time within a frame; a click on a plot seeks to the time under it.
  async seek(browser) {
    const { page } = await open(browser, report);
    await page.waitForFunction(() => document.querySelector('#run-audio').readyState >= 1, { timeout: 20000 });
    const result = await page.evaluate(async () => {
      const audio = document.querySelector('#run-audio');
      const row = document.querySelectorAll('#events tr.camshaft')[2];
      const seeked = new Promise((resolve) => audio.addEventListener('seeked', () => resolve(audio.currentTime), { once: true }));
      row.click();
      // Where the click put the sound, before it plays on from there.
      const at = audio.currentTime;
      return { at, landed: await seeked, wanted: Number(row.dataset.time), playing: !audio.paused };
    });
    check(Math.abs(result.at - result.wanted) <= oneFrame,
      `the third camshaft sound is at ${result.wanted} s, the audio went to ${result.at} s`);
    // Playing on from there (however busy the machine, not from elsewhere).
    check(result.landed >= result.wanted - oneFrame && result.landed < result.wanted + 0.5,
      `the audio played from ${result.landed} s, not from ${result.wanted} s`);
    check(result.playing, 'the sound does not play after the click');
    await page.evaluate(() => document.querySelector('#run-audio').pause());
    // The middle of the speed plot's drawing area.
    const target = await page.evaluate(() => {
      const u = window.camdriveReport.plots[0];
      const box = u.over.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2, t: u.posToVal(box.width / 2, 'x') };
    });
    await page.mouse.click(target.x, target.y);
    await page.waitForFunction((t) => Math.abs(document.querySelector('#run-audio').currentTime - t) < 0.5, { timeout: 5000 }, target.t);
  },

  // A second of playback moves the cursor on every plot, and the playing time with it.
  async cursor(browser) {
    const { page } = await open(browser, report);
    await page.waitForFunction(() => document.querySelector('#run-audio').readyState >= 1, { timeout: 20000 });
    const where = () => page.evaluate(() => ({
      time: document.querySelector('#run-audio').currentTime,
      lefts: [...document.querySelectorAll('.play-cursor')].map((line) => line.style.display === 'none' ? null : parseFloat(line.style.left)),
    }));
    await page.evaluate(() => window.camdriveReport.seek(20, true));
    await page.waitForFunction(() => !document.querySelector('#run-audio').paused, { timeout: 5000 });
    const before = await where();
    await sleep(1000);
    const after = await where();
    check(after.time - before.time > 0.5, `the sound played ${after.time - before.time} s in a second`);
    check(before.lefts.length === 5, `expected a cursor on each of 5 plots, got ${before.lefts.length}`);
    for (let i = 0; i < 5; ++i) {
      check(before.lefts[i] !== null && after.lefts[i] > before.lefts[i],
        `the cursor of plot ${i} went from ${before.lefts[i]} to ${after.lefts[i]}`);
    }
  },

  // Without run.wav the page works and says why there is no sound.
  async nosound(browser) {
    const { page, problems } = await open(browser, report);
    await page.waitForFunction(() => [...document.querySelectorAll('.no-sound')].some((p) => !p.hidden), { timeout: 20000 });
    const text = await page.evaluate(() => [...document.querySelectorAll('.no-sound')].filter((p) => !p.hidden).map((p) => p.textContent).join(' '));
    check(text.includes(rest[0]), `the page says "${text}", not why there is no sound ("${rest[0]}")`);
    check(!problems.some((p) => p.startsWith('page error')), `the page's script failed:\n${problems.join('\n')}`);
    const plots = await page.evaluate(() => window.camdriveReport.plots.length);
    check(plots === 5, `expected 5 plots, got ${plots}`);
  },

  // Soloing or muting a voice changes which elements sound: the stems play
  // in step with run.wav, and only the chosen ones unmuted.
  async stems(browser) {
    const files = fs.readdirSync(path.join(folder, 'stems')).filter((f) => f.endsWith('.wav'));
    const { page, problems } = await open(browser, report);
    await page.waitForFunction(() => document.querySelector('#run-audio').readyState >= 1, { timeout: 20000 });
    const state = () => page.evaluate(() => ({
      mix: { muted: document.querySelector('#run-audio').muted, paused: document.querySelector('#run-audio').paused,
        time: document.querySelector('#run-audio').currentTime },
      stems: Object.fromEntries([...document.querySelectorAll('audio.stem-audio')].map((a) =>
        [a.dataset.voice, { muted: a.muted, paused: a.paused, time: a.currentTime }])),
    }));
    const press = (voice, which) => page.evaluate((v, w) => {
      [...document.querySelectorAll('.stem')].find((s) => s.dataset.voice === v).querySelector(`button.${w}`).click();
    }, voice, which);
    const audible = (s) => Object.entries(s.stems).filter(([, a]) => !a.muted).map(([v]) => v).sort();

    // Each stem as long as run.wav, and together they make the mix (within the rounding of 16-bit samples).
    // The stems are 16-bit PCM, run.wav 32-bit float; both are taken in steps of a 16-bit sample.
    const samples = (file) => {
      const bytes = fs.readFileSync(file);
      const data = bytes.indexOf('data', 12);
      check(data > 0, `${file} has no data chunk`);
      const body = bytes.buffer.slice(bytes.byteOffset + data + 8, bytes.byteOffset + data + 8 + bytes.readUInt32LE(data + 4));
      const bits = bytes.readUInt16LE(34);
      if (bits === 16) return new Int16Array(body);
      check(bits === 32, `${file} is neither 16-bit PCM nor 32-bit float`);
      return new Float32Array(body).map((v) => v * 32768);
    };
    const mix = samples(path.join(folder, 'run.wav'));
    const sum = new Float64Array(mix.length);
    for (const file of files) {
      const stem = samples(path.join(folder, 'stems', file));
      check(stem.length === mix.length, `stems/${file} has ${stem.length} samples, run.wav ${mix.length}`);
      for (let i = 0; i < stem.length; ++i) sum[i] += stem[i];
    }
    let worst = 0;
    for (let i = 0; i < mix.length; ++i) worst = Math.max(worst, Math.abs(sum[i] - mix[i]));
    check(worst <= files.length, `the stems add up to the mix within ${worst} steps, more than one per stem`);
    check(mix.some((v) => Math.abs(v) > 1000), 'the short run is silent');

    let s = await state();
    check(Object.keys(s.stems).length === files.length, `${Object.keys(s.stems).length} stems on the page, ${files.length} files`);
    const [first, second] = rest;
    check(s.stems[first] && s.stems[second], `no stems ${first} and ${second} on the page: ${Object.keys(s.stems)}`);
    check(!s.mix.muted && audible(s).length === 0, 'before any choice the mix should sound alone');

    await press(first, 'solo');
    await page.evaluate(() => window.camdriveReport.seek(2, true));
    await sleep(700);
    s = await state();
    check(s.mix.muted && JSON.stringify(audible(s)) === JSON.stringify([first]), `solo ${first}: audible ${audible(s)}, mix muted ${s.mix.muted}`);
    check(!s.mix.paused && !s.stems[first].paused, 'the soloed voice does not play');
    check(Math.abs(s.stems[first].time - s.mix.time) < 0.1, `the soloed voice is at ${s.stems[first].time} s, the mix at ${s.mix.time} s`);

    await press(second, 'solo');
    s = await state();
    check(JSON.stringify(audible(s)) === JSON.stringify([first, second].sort()), `two solos: audible ${audible(s)}`);
    await press(first, 'solo');
    await press(second, 'solo');
    await press(first, 'mute');
    s = await state();
    check(s.mix.muted && !audible(s).includes(first) && audible(s).length === files.length - 1, `mute ${first}: audible ${audible(s)}`);
    await press(first, 'mute');
    s = await state();
    check(!s.mix.muted && audible(s).length === 0, 'with nothing chosen the mix should sound alone again');
    check(!problems.some((p) => p.startsWith('page error') || p.startsWith('console')), `the page reported problems:\n${problems.join('\n')}`);
  },

  // camdrive-bench compare of the station run (folder) against rest[1]:
  // rest[0] is "same" (exit 0, nothing listed) or "moved" (exit 1, moved
  // camshaft sounds listed); the page overlays both runs.
  async compare(browser) {
    const [expected, other, bench, out] = rest;
    const { spawnSync } = require('child_process');
    const result = spawnSync(bench, ['compare', folder, other, out], { encoding: 'utf8' });
    check(result.status === (expected === 'same' ? 0 : 1), `compare exited ${result.status}:\n${result.stdout}${result.stderr}`);
    const { page, problems } = await open(browser, path.join(out, 'compare.html'));
    const shown = await page.evaluate(() => ({
      verdict: document.querySelector('#head').textContent,
      plots: window.camdriveReport.plots.map((u) => u.series.length - 1),
      moved: [...document.querySelectorAll('#events table')].length > 0
        ? [...document.querySelectorAll('#events h2')].map((h) => h.textContent) : [],
      rows: [...document.querySelectorAll('#events tbody tr')].map((r) => r.textContent),
    }));
    check(problems.length === 0, `the page reported problems:\n${problems.join('\n')}`);
    check(shown.plots.length === 5 && shown.plots[0] === 2, `the plots hold ${shown.plots} series: both runs should be overlaid`);
    if (expected === 'same') {
      check(/No difference/.test(shown.verdict) && shown.rows.length === 0, `a run against itself shows differences: ${shown.rows}`);
    } else {
      const moved = shown.moved.find((h) => h.startsWith('Sounds that moved'));
      check(moved && !/\(0\)/.test(moved), `no moved sounds listed: ${shown.moved}`);
      check(shown.rows.some((r) => r.startsWith('kamujiku/')), `no camshaft sound listed: ${shown.rows.slice(0, 5)}`);
      // The steps come later, and with them the notch-off's cut of the power.
      const commands = shown.moved.find((h) => h.startsWith('Frames whose returned command differs'));
      check(commands && !/\(0\)/.test(commands), `no frame with another command listed: ${shown.moved}`);
    }
  },

  // Texts from the train folder stand as text: the page runs none of them.
  async escaping(browser) {
    const { page, problems } = await open(browser, report);
    const seen = await page.evaluate(() => ({
      injected: Boolean(window.injected) || document.querySelector('#injected, iframe') !== null,
      head: document.querySelector('#head').textContent,
      title: document.title,
    }));
    check(!seen.injected, 'a text from the train folder ran as markup or script');
    for (const text of rest) check(seen.head.includes(text) || seen.title.includes(text), `the page does not show "${text}"`);
    check(!problems.some((p) => p.startsWith('page error')), `the page's script failed:\n${problems.join('\n')}`);
  },
};

if (!cases[testCase]) {
  console.error(`usage: node report_test.js ${Object.keys(cases).join('|')} RUN_FOLDER`);
  process.exit(2);
}
main(cases[testCase]);
