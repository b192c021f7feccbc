// The overview page (--index) in a real browser: Debian's chromium, headless,
// driven over its DevTools protocol by puppeteer-core. Runs sonoslice over
// synthesised recordings, opens the pages from file:// and checks what a
// person sees: the pictures in order with their clock labels, the 1 kHz tick
// of the frequency axis on the tone's band in the full-size picture (linear
// and mel axes), the full-size view and the arrow keys, each window's sound
// (of WAV, MP3, Ogg Vorbis and Opus recordings),
// hostile names kept as text, and a batch's page linking every folder with
// its first pictures as thumbnails (of the pictures alone under --legend).
// A screenshot of a page is kept in the output folder.
//
//   node overview_page_test.js SONOSLICE MAKE_EXAMPLE_RECORDING OUTPUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const puppeteer = require('puppeteer-core');
const {check, open, reportFailures} = require('./page_checks');

const [sonoslice, makeExample, outputDir] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

// A 16-bit mono WAV file of `seconds` of a sine of `hertz` at `rate`.
function toneWav(file, rate, seconds, hertz) {
  const frames = rate * seconds;
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; ++i) {
    data.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * hertz * i) / rate)), 2 * i);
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

function run(args, cwd) {
  return execFileSync(sonoslice, args, {cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
}

// The rows of the full-size picture in view that hold the brightest level
// of its middle column: their centre, in pixels from the picture's top, and
// where the tick labelled `label` lies, in the same frame.
async function bandAndTick(page, label) {
  return page.evaluate((label) => {
    const img = document.getElementById('viewer-picture');
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const x = Math.floor(img.naturalWidth / 2);
    const column = context.getImageData(x, 0, 1, img.naturalHeight).data;
    let best = -1;
    const rows = [];
    for (let y = 0; y < img.naturalHeight; ++y) {
      const level = column[4 * y];
      if (level > best) {
        best = level;
        rows.length = 0;
      }
      if (level === best) {
        rows.push(y);
      }
    }
    const band = rows.reduce((a, b) => a + b, 0) / rows.length + 0.5;
    const picture = img.getBoundingClientRect();
    const tick = document.querySelector('#viewer .frequency-ticks .tick[data-label="' + label + '"]');
    if (!tick) {
      return {band, tick: null};
    }
    const line = tick.getBoundingClientRect();
    // The tick's line is its 1-pixel top border.
    return {band, tick: line.top + 0.5 - picture.top, shown: picture.height, natural: img.naturalHeight};
  }, label);
}

async function tickOnTheTone(browser, dir, what) {
  const page = await open(browser, path.join(dir, 'index.html'), what);
  await page.click('li.window a.picture');
  const found = await bandAndTick(page, '1 kHz');
  check(what + ': a 1 kHz tick on the axis', found.tick !== null, found);
  check(what + ': the full-size picture is shown at its size', found.shown === found.natural, found);
  check(what + ': the 1 kHz tick lies within 2 pixels of the tone', Math.abs(found.tick - found.band) <= 2, found);
  if (found.tick !== null) {
    console.log(what + ': tone at ' + found.band.toFixed(2) + ' px, 1 kHz tick at ' + found.tick.toFixed(2) + ' px');
  }
  await page.close();
  return found;
}

// The rows of a batch's top page as a person sees them: each name, its note,
// its count and its thumbnails, every thumbnail scrolled into view and
// loaded (they load lazily), with the page it links.
async function batchRows(page) {
  return page.evaluate(async () => {
    const loaded = (img) => new Promise((resolve) => {
      img.scrollIntoView();
      if (img.complete && img.naturalWidth > 0) {
        resolve();
        return;
      }
      img.addEventListener('load', resolve, {once: true});
      img.addEventListener('error', resolve, {once: true});
      setTimeout(resolve, 5000);
    });
    const rows = Array.from(document.querySelectorAll('table.batch tr')).slice(1);
    const found = [];
    for (const tr of rows) {
      const images = Array.from(tr.querySelectorAll('td.thumbnails img'));
      for (const img of images) {
        await loaded(img);
      }
      const name = tr.querySelector('td.name a');
      const note = tr.querySelector('td.name .note');
      found.push({
        name: name ? name.textContent : tr.cells[0].textContent,
        link: name && name.href,
        note: note ? note.textContent : '',
        failed: tr.classList.contains('failed'),
        count: tr.querySelector('td.count').textContent,
        thumbnails: images.map((img) => ({
          src: img.src, alt: img.alt, lazy: img.loading === 'lazy', natural: img.naturalWidth,
          link: img.closest('a') && img.closest('a').href,
          box: (img.closest('.crop') || img).getBoundingClientRect().width,
        })),
      });
    }
    window.scrollTo(0, 0);
    return found;
  });
}

// The pixels of what each element of `selector` shows on `page`, as a
// screenshot takes them: [{width, height, data: [r, g, b, a, ...]}].
async function shownPixels(page, selector, decoder) {
  await page.bringToFront(); // a page behind another is not painted
  const shots = [];
  for (const element of await page.$$(selector)) {
    await element.scrollIntoView();
    shots.push(await element.screenshot({encoding: 'base64'}));
  }
  return decoder.evaluate(async (shots) => {
    const decoded = [];
    for (const shot of shots) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + shot;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      decoded.push({width: img.naturalWidth, height: img.naturalHeight,
                    data: Array.from(context.getImageData(0, 0, img.naturalWidth, img.naturalHeight).data)});
    }
    return decoded;
  }, shots);
}

// The mean difference of two pictures of one size, in levels of 255 per
// channel; Infinity when their sizes differ.
function meanDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    return Infinity;
  }
  let sum = 0;
  for (let i = 0; i < a.data.length; ++i) {
    sum += Math.abs(a.data[i] - b.data[i]);
  }
  return sum / a.data.length;
}

// Thumbnails of pictures inside legends show what those of the same pictures
// without legends show: the pictures alone, not their canvases shrunk.
async function sameThumbnails(browser, plainPage, legendPage, selector, what) {
  const decoder = await browser.newPage();
  const plain = await open(browser, plainPage, what + ', without legends');
  const legend = await open(browser, legendPage, what + ', with legends');
  const plainShots = await shownPixels(plain, selector, decoder);
  const legendShots = await shownPixels(legend, selector, decoder);
  const differences = plainShots.map((shot, i) => legendShots[i] ? meanDifference(shot, legendShots[i]) : Infinity);
  check(what + ': as many thumbnails with legends as without', plainShots.length > 0 &&
        plainShots.length === legendShots.length, [plainShots.length, legendShots.length]);
  check(what + ': each thumbnail of a picture inside its legend shows the picture alone',
        differences.every((d) => d < 4), differences);
  console.log(what + ': thumbnails with and without legends differ by ' +
              differences.map((d) => d.toFixed(2)).join(', ') + ' levels on average');
  await Promise.all([decoder.close(), plain.close(), legend.close()]);
}

(async () => {
  fs.rmSync(outputDir, {recursive: true, force: true});
  fs.mkdirSync(outputDir, {recursive: true});
  const work = fs.mkdtempSync(path.join(outputDir, 'run-'));
  fs.mkdirSync(path.join(work, 'rec'));
  toneWav(path.join(work, 'rec', 'tone.wav'), 8000, 6, 1000);
  const measured = ['--colormap', 'gray', '--levels', 'top:60', '--size', '400'];
  run(['--index', ...measured, 'rec/tone.wav', '2', 'linear'], work);
  run(['--index', ...measured, '--frequency-scale', 'mel', '--segment', '2048', '--bands', '99',
       '--max-frequency', '2000', 'rec/tone.wav', '2', 'mel'], work);

  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // Root in CI; file:// pictures readable by the canvas that measures them.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--allow-file-access-from-files', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    // The grid, the labels, the viewer and the arrow keys.
    const what = 'linear run';
    const page = await open(browser, path.join(work, 'linear', 'index.html'), what);
    const grid = await page.evaluate(() => Array.from(document.querySelectorAll('li.window'), (li) => ({
      label: li.querySelector('.label').textContent,
      picture: li.querySelector('img').getAttribute('src'),
      loaded: li.querySelector('img').naturalWidth,
      audio: li.querySelector('audio') && li.querySelector('audio').getAttribute('src'),
    })));
    check(what + ': the pictures in window order with their clock labels',
          JSON.stringify(grid.map((w) => [w.label, w.picture])) === JSON.stringify([
            ['00:00:00-00:00:02', 'from_0000_to_0002.png'],
            ['00:00:02-00:00:04', 'from_0002_to_0004.png'],
            ['00:00:04-00:00:06', 'from_0004_to_0006.png']]), grid);
    check(what + ': every thumbnail loaded', grid.every((w) => w.loaded === 400), grid);
    check(what + ': each window plays its own span of the recording',
          JSON.stringify(grid.map((w) => w.audio)) ===
              JSON.stringify(['../rec/tone.wav#t=0,2', '../rec/tone.wav#t=2,4', '../rec/tone.wav#t=4,6']), grid);
    const playable = await page.evaluate(() => new Promise((resolve) => {
      const audio = document.querySelectorAll('li.window audio')[1];
      const url = new URL(audio.src);
      audio.addEventListener('loadedmetadata', () => resolve({duration: audio.duration, path: decodeURIComponent(url.pathname), hash: url.hash}));
      audio.addEventListener('error', () => resolve({error: audio.error && audio.error.code, path: url.pathname}));
      audio.preload = 'metadata';
      audio.load();
    }));
    check(what + ': the browser reads the recording the player names', Math.abs(playable.duration - 6) < 0.01 &&
          playable.path === path.join(work, 'rec', 'tone.wav') && playable.hash === '#t=2,4', playable);
    const viewerHidden = () => page.evaluate(() => document.getElementById('viewer').hidden);
    check(what + ': the full-size view is closed at first', await viewerHidden());
    await page.click('li.window:nth-child(2) a.picture');
    const shown = () => page.evaluate(() => ({
      picture: document.getElementById('viewer-picture').getAttribute('src'),
      label: document.getElementById('viewer-label').textContent,
      audio: document.getElementById('viewer-audio').getAttribute('src'),
    }));
    let view = await shown();
    check(what + ': a click shows that picture at full size', !(await viewerHidden()) &&
          view.picture === 'from_0002_to_0004.png' && view.label.startsWith('00:00:02-00:00:04') &&
          view.audio === '../rec/tone.wav#t=2,4', view);
    await page.keyboard.press('ArrowRight');
    view = await shown();
    check(what + ': the right arrow shows the next window', view.picture === 'from_0004_to_0006.png' &&
          view.label.startsWith('00:00:04-00:00:06') && view.audio === '../rec/tone.wav#t=4,6', view);
    await page.keyboard.press('ArrowRight'); // past the last: stays
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    view = await shown();
    check(what + ': the left arrow goes back, and no further than the first', view.picture === 'from_0000_to_0002.png', view);
    await page.keyboard.press('Escape');
    check(what + ': Escape closes the full-size view', await viewerHidden());
    await page.close();

    // MP3, Ogg Vorbis and Opus play from their own path, as WAV files do.
    // Chromium counts an MP3's encoder delay and padding in its duration (at
    // 8 kHz, frames of 72 ms), and a Vorbis file's last block.
    const encoders = [
      ['tone.mp3', 'lame', ['--quiet', 'rec/tone.wav', 'rec/tone.mp3'], 0.25],
      ['tone.ogg', 'oggenc', ['-Q', '-o', 'rec/tone.ogg', 'rec/tone.wav'], 0.05],
      ['tone.opus', 'opusenc', ['--quiet', 'rec/tone.wav', 'rec/tone.opus'], 0.01],
    ];
    for (const [name, encoder, args, slack] of encoders) {
      const what = name + ' run';
      execFileSync(encoder, args, {cwd: work});
      run(['--index', '--size', '60', 'rec/' + name, '2', name], work);
      const compressed = await open(browser, path.join(work, name, 'index.html'), what);
      const sources = await compressed.evaluate(() => Array.from(document.querySelectorAll('li.window audio'), (a) => a.getAttribute('src')));
      check(what + ': each window plays its own span of the recording',
            JSON.stringify(sources) === JSON.stringify([0, 2, 4].map((s) => '../rec/' + name + '#t=' + s + ',' + (s + 2))), sources);
      const heard = await compressed.evaluate(() => new Promise((resolve) => {
        const audio = document.querySelectorAll('li.window audio')[1];
        audio.addEventListener('loadedmetadata', () => resolve({duration: audio.duration}));
        audio.addEventListener('error', () => resolve({error: audio.error && audio.error.code}));
        audio.preload = 'metadata';
        audio.load();
      }));
      check(what + ': the browser reads the recording the player names', Math.abs(heard.duration - 6) < slack, heard);
      await compressed.close();
    }

    await tickOnTheTone(browser, path.join(work, 'linear'), 'linear axis');
    await tickOnTheTone(browser, path.join(work, 'mel'), 'mel axis');

    // Hostile names, in a batch: text, not markup, and links that work.
    const names = ['<img src=x onerror=alert(1)>.wav', 'a"b\'c&d.wav', '100% #1 ?;x.wav', 'späce <script>alert(2)<!--.wav'];
    fs.mkdirSync(path.join(work, 'hostile'));
    for (const name of names) {
      fs.copyFileSync(path.join(work, 'rec', 'tone.wav'), path.join(work, 'hostile', name));
    }
    const list = names.map((name) => 'hostile/' + name).concat(['hostile/missing.wav']);
    fs.writeFileSync(path.join(work, 'list'), list.join('\0') + '\0');
    try {
      run(['--index', '--batch', '-z', '--size', '120', 'list', '3', 'batch'], work);
      check('batch run: status 1 for the missing recording', false);
    } catch (e) {
      check('batch run: status 1 for the missing recording', e.status === 1, e.stderr);
    }
    const top = await open(browser, path.join(work, 'batch', 'index.html'), 'batch page');
    const rows = await batchRows(top);
    check('batch page: one row per listed recording, in list order, with its count',
          JSON.stringify(rows.map((r) => [r.name, r.count])) ===
              JSON.stringify(list.map((entry, i) => [entry, i < names.length ? '2' : '0'])), rows);
    const missingRow = rows[names.length] || {note: '', thumbnails: []};
    check('batch page: the missing recording says why, and has no thumbnail', missingRow.failed &&
          /missing\.wav/.test(missingRow.note) && missingRow.note.length > 20 &&
          missingRow.thumbnails.length === 0, missingRow);
    for (let i = 0; i < names.length && i < rows.length; ++i) {
      const linked = decodeURIComponent(new URL(rows[i].link).pathname);
      const folder = path.join(work, 'batch', 'hostile', names[i].replace(/\.wav$/, ''));
      check('batch page: links the folder of ' + names[i],
            linked === path.join(folder, 'index.html') && fs.existsSync(linked), rows[i].link);
      const thumbnails = rows[i].thumbnails;
      check('batch page: the pictures of ' + names[i] + ' as thumbnails, lazily loaded, linking its page',
            JSON.stringify(thumbnails.map((t) => [decodeURIComponent(new URL(t.src).pathname), t.alt])) ===
                JSON.stringify([[path.join(folder, 'from_0000_to_0003.png'), '00:00:00-00:00:03'],
                                [path.join(folder, 'from_0003_to_0006.png'), '00:00:03-00:00:06']]) &&
                thumbnails.every((t) => t.natural === 120 && t.box === 96 && t.lazy && t.link === rows[i].link),
            thumbnails);
    }
    const foreign = await top.evaluate(() => ({
      scripts: document.scripts.length,
      handlers: Array.from(document.querySelectorAll('*')).filter((e) =>
          Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
      images: Array.from(document.images).filter((img) => !img.closest('td.thumbnails a.thumbnails')).length,
    }));
    check('batch page: no script, and no element from a name', foreign.scripts === 0 && foreign.handlers === 0 &&
          foreign.images === 0, foreign);
    await top.close();
    for (let i = 0; i < names.length && i < rows.length; ++i) {
      const what = 'page of ' + names[i];
      const page = await open(browser, rows[i].link, what); // followed as the browser resolved it
      const dom = await page.evaluate(() => ({
        title: document.querySelector('h1').textContent,
        images: Array.from(document.images, (img) => img.getAttribute('src')),
        scripts: document.scripts.length,
        handlers: Array.from(document.querySelectorAll('*')).filter((e) =>
            Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
        audio: Array.from(document.querySelectorAll('li.window audio'), (a) => decodeURIComponent(new URL(a.src).pathname) + new URL(a.src).hash),
      }));
      check(what + ': the name shown as text', dom.title === 'hostile/' + names[i], dom.title);
      check(what + ': no element or script from the name',
            dom.scripts === 1 && dom.handlers === 0 &&
            JSON.stringify(dom.images) === JSON.stringify(['from_0000_to_0003.png', 'from_0003_to_0006.png', null]), dom);
      check(what + ': the player reaches the recording',
            JSON.stringify(dom.audio) === JSON.stringify([0, 3].map((s) =>
                path.join(work, 'hostile', names[i]) + '#t=' + s + ',' + (s + 3))), dom.audio);
      await page.close();
    }

    // A long recording shows its first six pictures; with --legend, the
    // thumbnails of both pages are the pictures alone and the full-size view
    // the whole canvas.
    fs.mkdirSync(path.join(work, 'many'));
    toneWav(path.join(work, 'many', 'long.wav'), 8000, 9, 1000);
    toneWav(path.join(work, 'many', 'short.wav'), 8000, 2, 1500);
    fs.writeFileSync(path.join(work, 'many_list'), 'many/long.wav\nmany/short.wav\n');
    const drawn = ['--colormap', 'gray', '--levels', 'top:60', '--size', '200'];
    run(['--index', '--batch', ...drawn, 'many_list', '1', 'plain'], work);
    run(['--index', '--batch', '--legend', ...drawn, 'many_list', '1', 'legend'], work);
    for (const kind of ['plain', 'legend']) {
      const what = kind + ' batch page';
      const page = await open(browser, path.join(work, kind, 'index.html'), what);
      const found = await batchRows(page);
      const spans = (row) => (row ? row.thumbnails.map((t) => t.alt) : []);
      check(what + ': the first six pictures of a long recording, all of a short one',
            JSON.stringify([spans(found[0]), spans(found[1])]) === JSON.stringify([
              [0, 1, 2, 3, 4, 5].map((s) => '00:00:0' + s + '-00:00:0' + (s + 1)),
              ['00:00:00-00:00:01', '00:00:01-00:00:02']]) &&
            found.length === 2 && found[0].count === '9' && found[1].count === '2', found);
      check(what + ': every thumbnail loaded, 96 pixels wide, linking its recording\'s page',
            found.every((row) => row.thumbnails.every((t) => t.natural > 0 && t.box === 96 && t.link === row.link)), found);
      await page.close();
    }
    await sameThumbnails(browser, path.join(work, 'plain', 'index.html'), path.join(work, 'legend', 'index.html'),
                         'td.thumbnails a.thumbnails > *', 'legend batch page');
    await sameThumbnails(browser, path.join(work, 'plain', 'many', 'long', 'index.html'),
                         path.join(work, 'legend', 'many', 'long', 'index.html'), 'li.window a.picture > *', 'legend page');
    const legendPage = await open(browser, path.join(work, 'legend', 'many', 'long', 'index.html'), 'legend page');
    await legendPage.click('li.window:nth-child(3) a.picture');
    await legendPage.evaluate(() => document.getElementById('viewer-picture').decode());
    const full = await legendPage.evaluate(() => {
      const img = document.getElementById('viewer-picture');
      return {src: img.getAttribute('src'), natural: [img.naturalWidth, img.naturalHeight],
              shown: [img.getBoundingClientRect().width, img.getBoundingClientRect().height]};
    });
    check('legend page: the full-size view shows the whole canvas at its size', full.src === 'from_0002_to_0003.png' &&
          full.natural[0] > 200 && full.natural[1] > 200 && full.shown[0] === full.natural[0] &&
          full.shown[1] === full.natural[1], full);
    const legendScales = await legendPage.evaluate(() => document.querySelectorAll('.overview .legend .tick').length);
    check('legend page: the thumbnails have the page\'s own scales beside them', legendScales > 4, legendScales);
    await legendPage.close();

    // The page as the README shows it: the example recording, default picture.
    execFileSync(makeExample, [path.join(work, 'example.wav'), '12']);
    run(['--index', '--size', '240', '--colormap', 'viridis', '--frequency-scale', 'mel', '--segment', '1024',
         'example.wav', '3', 'example'], work);
    const shot = await open(browser, path.join(work, 'example', 'index.html'), 'example page');
    await shot.setViewport({width: 1000, height: 600});
    const content = await shot.evaluate(() => ({width: 1000, height: Math.ceil(document.body.getBoundingClientRect().bottom) + 16}));
    await shot.screenshot({path: path.join(outputDir, 'overview.png'), clip: {x: 0, y: 0, ...content}});
    await shot.click('li.window:nth-child(2) a.picture');
    await shot.screenshot({path: path.join(outputDir, 'overview_full_size.png')});
    await shot.close();
    // A batch's top page as the README shows it.
    fs.writeFileSync(path.join(work, 'example_list'), 'example.wav\nrec/tone.wav\nmissing.wav\n');
    try {
      run(['--index', '--batch', '--size', '240', '--colormap', 'viridis', '--frequency-scale', 'mel', '--segment', '1024',
           'example_list', '1', 'example_batch'], work);
    } catch (e) {
      check('example batch: status 1 for the missing recording', e.status === 1, e.stderr);
    }
    const batchShot = await open(browser, path.join(work, 'example_batch', 'index.html'), 'example batch page');
    await batchShot.setViewport({width: 1000, height: 400});
    await batchRows(batchShot); // every thumbnail loaded
    const batchContent = await batchShot.evaluate(() => ({width: 1000, height: Math.ceil(document.body.getBoundingClientRect().bottom) + 16}));
    await batchShot.screenshot({path: path.join(outputDir, 'batch_overview.png'), clip: {x: 0, y: 0, ...batchContent}});
    await batchShot.close();
  } finally {
    await browser.close();
  }
  reportFailures();
  console.log('overview page: ok (screenshots in ' + outputDir + ')');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
