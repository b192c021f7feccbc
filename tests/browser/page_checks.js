// What the browser tests share: the list of failed checks, and a page
// opened so that anything going wrong in it fails a check.
'use strict';
const {pathToFileURL} = require('url');

const failures = [];

// Records `what` as failed unless `ok`, with `detail` as JSON, cut short.
function check(what, ok, detail) {
  if (!ok) {
    failures.push(what + (detail === undefined ? '' : ': ' + JSON.stringify(detail).slice(0, 600)));
  }
}

// Opens `file` (a path, or a file: URL as a link gives it) in a fresh page, its pictures decoded;
// every console error, page error, failed request and dialog is a failure of the check named `what`.
async function open(browser, file, what) {
  const page = await browser.newPage();
  await page.setViewport({width: 1200, height: 900});
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') {
      check(what + ': no console error or warning', false, m.text());
    }
  });
  page.on('pageerror', (e) => check(what + ': no script error', false, e.message));
  page.on('requestfailed', (r) => {
    // A player stops loading when the view moves on to another window or column.
    if (!(r.resourceType() === 'media' && r.failure().errorText === 'net::ERR_ABORTED')) {
      check(what + ': every resource loads', false, r.url() + ' ' + r.failure().errorText);
    }
  });
  page.on('dialog', async (d) => {
    check(what + ': no dialog (no script from a name ran)', false, d.message());
    await d.dismiss();
  });
  await page.goto(file.startsWith('file:') ? file : pathToFileURL(file).href, {waitUntil: 'load'});
  await page.evaluate(() => Promise.all(Array.from(document.images, (img) => img.decode().catch(() => {}))));
  return page;
}

// Prints the failures and ends the process with status 1 when there is any.
function reportFailures() {
  if (failures.length > 0) {
    console.error(failures.map((f) => 'FAILED ' + f).join('\n'));
    process.exit(1);
  }
}

module.exports = {check, open, reportFailures};
