// Tools on a report page in the same headless Chromium as the tests:
//   node page_tool.js screenshot REPORT.html OUT.png   the top of the page (for the README)
//   node page_tool.js load-time REPORT.html [RUNS]      median ms from navigation to the plots drawn
'use strict';
const { open, main, check } = require('./browser');

const [, , command, report, argument] = process.argv;
const commands = {
  async screenshot(browser) {
    const { page, problems } = await open(browser, report, { width: 1200, height: 1500 });
    // Zoomed into the first camshaft steps, the player's cursor at the fifth of them.
    await page.evaluate(() => {
      const camshaft = window.camdriveReport.data.events.filter((e) => e.file.startsWith('kamujiku/'));
      window.camdriveReport.plots[0].setScale('x', { min: 8, max: 36 });
      window.camdriveReport.seek(camshaft[4].t, false);
      document.querySelectorAll('#events tr.camshaft')[4].classList.add('playing');
    });
    await page.waitForFunction(() => document.querySelector('#run-audio').readyState >= 1);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.screenshot({ path: argument });
    check(problems.length === 0, problems.join('\n'));
  },
  async 'load-time'(browser) {
    const runs = Number(argument || 5);
    const times = [];
    for (let i = 0; i < runs; ++i) {
      const started = Date.now();
      const { page } = await open(browser, report);
      await page.waitForFunction(() => window.camdriveReport && window.camdriveReport.plots.length === 5);
      times.push(Date.now() - started);
      await page.close();
    }
    times.sort((a, b) => a - b);
    console.log(`load_ms ${times[Math.floor(times.length / 2)]}`);
  },
};
if (!commands[command]) {
  console.error('usage: node page_tool.js screenshot REPORT.html OUT.png | load-time REPORT.html [RUNS]');
  process.exit(2);
}
main(commands[command]);
