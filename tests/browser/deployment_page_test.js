// The page of a deployment (--long-term with --index) in a real browser:
// Debian's chromium, headless, driven by puppeteer-core. Runs sonoslice over
// a synthesised deployment of recorder files with gaps between them (two of
// them with hostile names), opens the page from file:// and checks what a
// person sees and does: the pictures in time order with their recordings and
// gaps named, a click on a column playing the recording that holds it from
// that second (and the browser seeking there), a gap column offering no
// player, and the zoom down to one screen pixel per column with the time
// axis on the columns. A screenshot of the page is kept in the output
// folder; with EXAMPLE_DIR (recordings, as tools/example_deployment.py
// writes them) one of that deployment's page too, as the README shows it.
//
//   node deployment_page_test.js SONOSLICE OUTPUT_DIR [EXAMPLE_DIR]
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const puppeteer = require('puppeteer-core');
const {check, open, reportFailures} = require('./page_checks');

const [sonoslice, outputDir, exampleDir] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const rate = 4000; // chromium plays no WAV below 3000 Hz

// A 16-bit mono WAV file of `seconds` of a sine of `hertz` over a little noise.
function toneWav(file, seconds, hertz) {
  const frames = rate * seconds;
  const data = Buffer.alloc(frames * 2);
  let seed = 1;
  for (let i = 0; i < frames; ++i) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const noise = (seed / 2147483648 - 0.5) * 400;
    data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * hertz * i) / rate) + noise), 2 * i);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // one channel
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

// Recorder files of one morning: the recorder's clock in their names.
const hostile = '<img src=x onerror=alert(1)>_20240612_013000.wav';
const quoted = 'a"b\'c&d #1 %_20240612_040000.wav';
const recordings = [
  ['DEP_20240612_000500.wav', 300, 200],
  ['DEP_20240612_002000.wav', 600, 400],
  [hostile, 120, 600],
  ['DEP_20240612_015800.wav', 240, 300], // on into the next hour's picture
  [quoted, 60, 800],
];

// Clicks column `column` of picture `index` (0 first) where it is on the
// screen, and returns what the player then offers.
async function clickColumn(page, index, column) {
  const point = await page.evaluate((index, column) => {
    const img = document.querySelectorAll('section.picture img')[index];
    img.scrollIntoView({block: 'center'}); // clear of the player's bar
    const box = img.getBoundingClientRect();
    const strip = img.closest('.strip').getBoundingClientRect();
    const x = box.left + ((column + 0.5) * box.width) / Number(img.getAttribute('width'));
    return {x, y: box.top + box.height / 2, visible: x >= strip.left && x < strip.right};
  }, index, column);
  if (!point.visible) {
    return {notVisible: point};
  }
  await page.mouse.click(point.x, point.y);
  return page.evaluate(() => {
    const audio = document.getElementById('listen-audio');
    const src = audio.getAttribute('src');
    return {
      column: Number(document.getElementById('deployment').getAttribute('data-chosen')),
      shown: !document.getElementById('listen').hidden,
      time: document.getElementById('listen-time').textContent,
      recording: document.getElementById('listen-recording').textContent,
      player: !audio.hidden,
      src,
      path: src && decodeURIComponent(new URL(audio.src).pathname),
      hash: src && new URL(audio.src).hash,
    };
  });
}

// "00:25:00": seconds as the page shows a time.
function hms(seconds) {
  return [seconds / 3600, (seconds / 60) % 60, seconds % 60].map((n) => String(100 + Math.floor(n)).slice(1)).join(':');
}

async function pictureWidth(page) {
  return page.evaluate(() => ({
    picture: document.querySelector('section.picture img').getBoundingClientRect().width,
    view: document.getElementById('time-view').clientWidth,
    zoomIn: document.getElementById('zoom-in').disabled,
    crisp: document.getElementById('deployment').classList.contains('crisp'),
  }));
}

async function checkPage(browser, work) {
  const what = 'deployment page';
  const page = await open(browser, path.join(work, 'out', 'index.html'), what);
  const shown = await page.evaluate(() => Array.from(document.querySelectorAll('#deployment > *'), (e) => {
    if (e.matches('p.missing')) {
      return {missing: e.textContent};
    }
    if (!e.matches('section.picture')) {
      return null;
    }
    const img = e.querySelector('img');
    return {
      label: e.querySelector('h2').textContent,
      picture: img.getAttribute('src'),
      width: img.naturalWidth,
      recordings: Array.from(e.querySelectorAll('ul.recordings li'), (li) => li.textContent),
      gaps: Array.from(e.querySelectorAll('ul.gaps li'), (li) => li.textContent),
    };
  }).filter((e) => e !== null));
  check(what + ': the pictures in time order, the hours without audio between them said',
        JSON.stringify(shown.map((e) => e.missing || [e.label, e.picture])) === JSON.stringify([
          ['2024-06-12 00:00:00 to 01:00:00', 'from_20240612T000000_to_20240612T010000.png'],
          ['2024-06-12 01:00:00 to 02:00:00', 'from_20240612T010000_to_20240612T020000.png'],
          ['2024-06-12 02:00:00 to 03:00:00', 'from_20240612T020000_to_20240612T030000.png'],
          '2024-06-12 03:00:00 to 04:00:00: no audio, no picture',
          ['2024-06-12 04:00:00 to 05:00:00', 'from_20240612T040000_to_20240612T050000.png']]), shown);
  check(what + ': every picture loaded, one column per second',
        shown.filter((e) => e.picture).every((e) => e.width === 3600), shown);
  const named = shown.filter((e) => e.picture).map((e) => [e.recordings, e.gaps]);
  check(what + ': each picture names its recordings and gaps', JSON.stringify(named) === JSON.stringify([
    [['DEP_20240612_000500.wav 00:05:00-00:10:00', 'DEP_20240612_002000.wav 00:20:00-00:30:00'],
      ['no audio 00:00:00-00:05:00', 'no audio 00:10:00-00:20:00', 'no audio 00:30:00-01:00:00']],
    [[hostile + ' 01:30:00-01:32:00', 'DEP_20240612_015800.wav 01:58:00-02:00:00'],
      ['no audio 01:00:00-01:30:00', 'no audio 01:32:00-01:58:00']],
    [['DEP_20240612_015800.wav 02:00:00-02:02:00'], ['no audio 02:02:00-03:00:00']],
    [[quoted + ' 04:00:00-04:01:00'], ['no audio 04:01:00-05:00:00']]]), named);
  const dom = await page.evaluate(() => ({
    images: document.images.length,
    scripts: document.scripts.length,
    handlers: Array.from(document.querySelectorAll('*')).filter((e) =>
        Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
  }));
  check(what + ': no element or script from a name', dom.images === 4 && dom.scripts === 1 && dom.handlers === 0, dom);

  // At first a column is a quarter of a pixel: a click finds the one under
  // the pixel. 00:25:00 is second 300 of the recording that began at 00:20:00.
  let heard = await clickColumn(page, 0, 1500);
  const second = heard.column - 1200;
  check(what + ': a click on a column shows its time and plays its recording from that second',
        heard.shown && heard.player && Math.abs(heard.column - 1500) <= 4 &&
        heard.time === '2024-06-12 ' + hms(heard.column) + ' to ' + hms(heard.column + 1) &&
        heard.recording === 'DEP_20240612_002000.wav at ' + hms(second) &&
        heard.path === path.join(work, 'DEP_20240612_002000.wav') && heard.hash === '#t=' + second, heard);
  const seek = await page.evaluate(() => new Promise((resolve) => {
    const audio = document.getElementById('listen-audio');
    const done = () => resolve({duration: audio.duration, at: audio.currentTime});
    if (audio.readyState >= 1) { done(); return; }
    audio.addEventListener('loadedmetadata', done);
    audio.addEventListener('error', () => resolve({error: audio.error && audio.error.code}));
  }));
  check(what + ': the browser opens the recording at that second', seek.duration === 600 && seek.at === second, seek);
  heard = await clickColumn(page, 0, 900); // 00:15:00
  check(what + ': a gap column offers no player', heard.shown && !heard.player && heard.src === null &&
        heard.time.startsWith('2024-06-12 00:1') && heard.recording === 'no audio: 00:10:00-00:20:00', heard);
  heard = await clickColumn(page, 2, 60); // 02:01:00, second 180 of the recording from 01:58:00
  check(what + ': a recording that began in the picture before plays from its own second', heard.player &&
        heard.path === path.join(work, 'DEP_20240612_015800.wav') && heard.hash === '#t=' + (120 + heard.column) &&
        heard.recording === 'DEP_20240612_015800.wav at ' + hms(120 + heard.column), heard);
  heard = await clickColumn(page, 3, 30); // 04:00:30
  check(what + ': a name with quotes, #, % and & plays from its own path', heard.player &&
        heard.path === path.join(work, quoted) && heard.hash === '#t=' + heard.column, heard);
  await page.screenshot({path: path.join(outputDir, 'deployment.png'), fullPage: true});

  // Zoom in around the chosen column down to one pixel per column, where
  // each second is a pixel of its own.
  await clickColumn(page, 0, 1500);
  const fit = await pictureWidth(page);
  check(what + ': at first a picture fits the view', Math.abs(fit.picture - fit.view) < 1 && !fit.zoomIn, fit);
  for (let i = 0; i < 8 && !(await pictureWidth(page)).zoomIn; ++i) {
    await page.click('#zoom-in');
  }
  const full = await pictureWidth(page);
  check(what + ': zoomed in fully, one screen pixel per column', full.picture === 3600 && full.zoomIn && full.crisp, full);
  heard = await clickColumn(page, 0, 1510); // in view: the zoom kept the chosen column there
  check(what + ': zoomed in, a click plays the second of its column', heard.column === 1510 && heard.hash === '#t=310' &&
        heard.time === '2024-06-12 00:25:10 to 00:25:11' && heard.recording === 'DEP_20240612_002000.wav at 00:05:10', heard);
  heard = await clickColumn(page, 1, 1860); // 01:31:00
  check(what + ': a hostile name plays from its own path', heard.player && heard.column === 1860 &&
        heard.path === path.join(work, hostile) && heard.hash === '#t=60' && heard.recording === hostile + ' at 00:01:00', heard);
  const axis = await page.evaluate(() => {
    const img = document.querySelector('section.picture img').getBoundingClientRect();
    const tick = document.querySelector('#time-axis .time-tick.labelled[data-label="00:25:00"]');
    return {column: img.left + 1500, tick: tick && tick.getBoundingClientRect().left, text: tick && tick.textContent};
  });
  check(what + ': zoomed in, the time axis marks the columns it names',
        axis.tick !== null && Math.abs(axis.tick - axis.column) <= 1 && axis.text === '00:25', axis);
  await page.keyboard.press('0');
  const back = await pictureWidth(page);
  check(what + ': 0 fits the pictures to the view again', Math.abs(back.picture - back.view) < 1, back);
  await page.close();
}

async function screenshotExample(browser, work) {
  // As the README runs it: `ls site/*.wav | sonoslice --batch - ...` beside the folder.
  const site = path.basename(exampleDir);
  const listed = fs.readdirSync(exampleDir).filter((n) => /\.wav$/i.test(n)).sort().map((n) => site + '/' + n);
  execFileSync(sonoslice, ['--batch', '-', '86400', path.join(work, 'example'), '--long-term', '60', '--levels', 'top:70',
                           '--colormap', 'viridis', '--size', '120', '--index'],
               {cwd: path.dirname(exampleDir), input: listed.join('\n') + '\n', stdio: ['pipe', 'ignore', 'pipe']});
  const page = await open(browser, path.join(work, 'example', 'index.html'), 'example deployment page');
  await page.setViewport({width: 1100, height: 700});
  const column = await page.evaluate(() => {
    const img = document.querySelector('section.picture img').getBoundingClientRect();
    return {x: img.left + img.width * ((5 + 35.5 / 60) / 24), y: img.top + img.height / 2}; // 05:35, the dawn chorus
  });
  await page.mouse.click(column.x, column.y);
  await page.evaluate(() => new Promise((resolve) => { // the player showing the recording's length
    const audio = document.getElementById('listen-audio');
    if (audio.readyState >= 1) { resolve(); return; }
    audio.addEventListener('loadedmetadata', () => setTimeout(resolve, 200));
    setTimeout(resolve, 5000);
  }));
  await page.screenshot({path: path.join(outputDir, 'deployment_example.png')});
  await page.close();
}

(async () => {
  fs.rmSync(outputDir, {recursive: true, force: true});
  fs.mkdirSync(outputDir, {recursive: true});
  const work = fs.mkdtempSync(path.join(outputDir, 'run-'));
  for (const [name, seconds, hertz] of recordings) {
    toneWav(path.join(work, name), seconds, hertz);
  }
  fs.writeFileSync(path.join(work, 'list'), recordings.map((r) => r[0]).join('\0') + '\0');
  execFileSync(sonoslice, ['--batch', '-z', 'list', '3600', 'out', '--long-term', '1', '--index', '--size', '100',
                           '--colormap', 'viridis', '--levels', 'top:60'], {cwd: work, stdio: ['ignore', 'ignore', 'pipe']});
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--allow-file-access-from-files'],
  });
  try {
    await checkPage(browser, work);
    if (exampleDir) {
      await screenshotExample(browser, work);
    }
  } finally {
    await browser.close();
  }
  reportFailures();
  console.log('deployment page: ok (screenshots in ' + outputDir + ')');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
