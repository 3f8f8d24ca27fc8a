// Headless Chromium from the system's packages, driven by puppeteer-core,
// with only the flags a report needs (no file access switches): the page
// must work as an author's double click opens it.
'use strict';
const puppeteer = require('puppeteer-core');
const { pathToFileURL } = require('url');

const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

async function launch() {
  return puppeteer.launch({
    executablePath: chromium,
    // Only these; puppeteer adds its pipe to the browser and a fresh profile.
    ignoreDefaultArgs: true,
    args: ['--headless', '--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
    pipe: true,
    protocolTimeout: 60000,
  });
}

// Opens `file` in a new page; returns the page and the problems it reported
// (console errors and warnings, uncaught exceptions, failed requests).
async function open(browser, file, { width = 1400, height = 1000 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn' || message.type() === 'warning') {
      problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => {
    // Chromium ends a media file's request when it has buffered enough, and asks again for what it needs.
    if (request.resourceType() === 'media' && request.failure().errorText === 'net::ERR_ABORTED') return;
    problems.push(`request failed: ${request.url()} ${request.failure().errorText}`);
  });
  page.on('request', (request) => {
    if (!request.url().startsWith('file:') && !request.url().startsWith('data:')) problems.push(`network: ${request.url()}`);
  });
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  return { page, problems };
}

// Runs `body(browser)`, reports its failure and sets the exit status.
function main(body) {
  let browser = null;
  const timer = setTimeout(() => {
    console.error('FAIL: the browser test took more than 120 s');
    process.exit(1);
  }, 120000);
  (async () => {
    browser = await launch();
    await body(browser);
  })().then(async () => {
    await browser.close();
    clearTimeout(timer);
    console.log('ok');
  }, async (error) => {
    console.error('FAIL:', error && error.stack ? error.stack : error);
    if (browser) await browser.close().catch(() => {});
    clearTimeout(timer);
    process.exitCode = 1;
  });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

module.exports = { launch, open, main, check };
