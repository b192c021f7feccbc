/*
 * Writes a deployment as one HTML page with its style and script inline, and its pictures and
 * audio linked by path. After the heading and settings it takes one of two courses: a plain list
 * of files where pictures are off, or a shared time axis above a stack of pictures that can be
 * zoomed and clicked to hear a column. The helpers only build strings, and the page is their
 * results joined in order. Markup and script meet in ids, classes and data- attributes, so a name
 * changed on one side must be changed on the other.
 */
#include "deployment_page.hpp"

#include "number_text.hpp"
#include "web_text.hpp"

#include <algorithm>

namespace {

// Widths of the columns beside the pictures, so that every picture, and the
// time axis above them, start and end at the same place.
const char* const deployment_style = R"(<style>
body { padding-bottom: 5em; }
.deployment { --side: 150px; --bar: 110px; }
.time-head { position: sticky; top: 0; z-index: 5; display: flex; background: #fafafa;
             border-bottom: 1px solid #ccc; padding-top: 4px; }
.time-head .side { width: var(--side); flex: none; display: flex; gap: 4px; align-items: flex-start; }
.time-head .bar-side { width: var(--bar); flex: none; font-size: 11px; color: #555; padding-left: 6px;
                      box-sizing: border-box; }
.time-view { flex: 1; min-width: 0; overflow-x: auto; overflow-y: hidden; }
.time-axis { position: relative; height: 26px; width: var(--track, 100%); }
.time-tick { position: absolute; top: 0; height: 5px; border-left: 1px solid #333; display: none; }
.time-tick.shown { display: block; }
.time-tick span { display: none; position: absolute; top: 5px; transform: translateX(-50%);
                  font: 11px ui-monospace, monospace; white-space: nowrap; }
.time-tick.labelled { height: 8px; }
.time-tick.labelled span { display: block; top: 8px; }
.time-tick:first-child span { transform: none; }
section.picture { margin: 10px 0 4px; }
h2.picture-label { font: 600 13px ui-monospace, monospace; margin: 0 0 2px; padding-left: var(--side); }
.row { display: flex; align-items: flex-start; }
.row > .side { width: var(--side); flex: none; display: flex; justify-content: flex-end; }
.row > .bar-side { width: var(--bar); flex: none; padding-left: 6px; box-sizing: border-box; }
.strip { flex: 1; min-width: 0; overflow: hidden; height: var(--rows); }
.strip .track { position: relative; width: var(--track, 100%); height: var(--rows);
                transform: translateX(calc(-1 * var(--pan, 0px))); }
.strip img { display: block; width: 100%; height: var(--rows); cursor: crosshair; }
.crisp .strip img { image-rendering: pixelated; }
.cursor { position: absolute; top: 0; bottom: 0; min-width: 1px; background: rgba(255,255,255,.35);
          outline: 1px solid #fff; pointer-events: none; }
.cursor[hidden] { display: none; }
details.names { margin-left: var(--side); font-size: 12px; }
details.names ul { margin: 2px 0; padding-left: 1.2em; }
details.names li { overflow-wrap: anywhere; }
details.names .span { font-family: ui-monospace, monospace; color: #555; }
li.gap::marker { color: var(--gap-colour); }
p.missing { margin: 10px 0 0 var(--side); color: #666; font-style: italic; }
ol.arrays li { margin-bottom: 6px; }
#listen { position: fixed; left: 0; right: 0; bottom: 0; z-index: 6; display: flex; gap: 12px;
          align-items: center; padding: 8px 1.5em; background: #1c1c1c; color: #eee;
          font: 13px ui-monospace, monospace; }
#listen[hidden] { display: none; }
#listen audio { height: 32px; }
#listen .why { color: #f0b060; }
.zoom button { font-size: 14px; min-width: 2em; }
</style>
)";

// Reads every value from the page's own elements and attributes: no data of
// the run is ever made into code.
const char* const deployment_script = R"(<script>
(function () {
  'use strict';
  var root = document.getElementById('deployment');
  var view = document.getElementById('time-view');
  if (!root || !view) { return; }
  var columns = Number(root.getAttribute('data-columns'));
  var binSeconds = Number(root.getAttribute('data-bin-seconds'));
  var clock = root.getAttribute('data-clock') === '1';
  var pictureSeconds = columns * binSeconds;
  var ticks = Array.prototype.slice.call(document.querySelectorAll('#time-axis .time-tick'));
  var listen = document.getElementById('listen');
  var listenTime = document.getElementById('listen-time');
  var listenWhat = document.getElementById('listen-recording');
  var audio = document.getElementById('listen-audio');
  var zoomIn = document.getElementById('zoom-in');
  var zoomOut = document.getElementById('zoom-out');
  var zoomFit = document.getElementById('zoom-fit');
  var zoom = 1;
  var chosen = null; // {track, column}
  var shownWidth = 0;
  function ratio() { return window.devicePixelRatio || 1; }
  function fullWidth() { return columns / ratio(); }
  function maxZoom() { return Math.max(1, fullWidth() / view.clientWidth); }
  function trackWidth() { return zoom >= maxZoom() ? Math.max(fullWidth(), view.clientWidth) : view.clientWidth * zoom; }
  function labelTicks(width) {
    var perSecond = width / pictureSeconds;
    var labelStep = Infinity, markStep = Infinity;
    ticks.forEach(function (t) {
      var step = Number(t.getAttribute('data-step'));
      if (step * perSecond >= 72) { labelStep = Math.min(labelStep, step); }
      if (step * perSecond >= 6) { markStep = Math.min(markStep, step); }
    });
    ticks.forEach(function (t) {
      var step = Number(t.getAttribute('data-step'));
      var label = t.getAttribute('data-label');
      t.classList.toggle('shown', step >= markStep);
      t.classList.toggle('labelled', step >= labelStep);
      // Whole minutes need no seconds.
      t.firstChild.textContent = labelStep >= 60 && /:00$/.test(label) ? label.slice(0, -3) : label;
    });
  }
  function layout(keep) {
    var old = shownWidth || view.clientWidth;
    var centre = keep === undefined ? (view.scrollLeft + view.clientWidth / 2) / old : keep;
    zoom = Math.min(Math.max(zoom, 1), maxZoom());
    var width = trackWidth();
    shownWidth = width;
    root.style.setProperty('--track', width + 'px');
    root.classList.toggle('crisp', width * ratio() >= columns - 0.5);
    labelTicks(width);
    view.scrollLeft = Math.max(0, centre * width - view.clientWidth / 2);
    root.style.setProperty('--pan', view.scrollLeft + 'px');
    zoomIn.disabled = zoom >= maxZoom();
    zoomOut.disabled = zoom <= 1;
    root.setAttribute('data-zoom', String(zoom));
  }
  function zoomBy(factor) {
    zoom = factor === 0 ? 1 : zoom * factor;
    if (zoom > maxZoom() / 1.5 && factor > 1) { zoom = maxZoom(); }
    layout(chosen ? (chosen.column + 0.5) / columns : undefined);
  }
  view.addEventListener('scroll', function () { root.style.setProperty('--pan', view.scrollLeft + 'px'); });
  Array.prototype.forEach.call(document.querySelectorAll('.strip'), function (strip) {
    strip.addEventListener('wheel', function (event) {
      var dx = event.deltaX || (event.shiftKey ? event.deltaY : 0);
      if (dx !== 0 && zoom > 1) { view.scrollLeft += dx; event.preventDefault(); }
    }, {passive: false});
  });
  [zoomIn, zoomOut, zoomFit].forEach(function (b) { b.hidden = false; });
  zoomIn.addEventListener('click', function () { zoomBy(2); });
  zoomOut.addEventListener('click', function () { zoomBy(0.5); });
  zoomFit.addEventListener('click', function () { zoomBy(0); });
  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.metaKey || event.altKey) { return; }
    if (event.key === '+' || event.key === '=') { zoomBy(2); }
    else if (event.key === '-') { zoomBy(0.5); }
    else if (event.key === '0') { zoomBy(0); }
    else if (event.key === 'Escape') { close(); }
  });
  window.addEventListener('resize', function () { layout(); });
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function clockText(seconds, withDate) {
    var milliseconds = Math.round(seconds * 1000);
    var whole = Math.floor(milliseconds / 1000);
    var rest = milliseconds % 1000;
    var text = two(Math.floor(whole / 3600)) + ':' + two(Math.floor(whole / 60) % 60) + ':' + two(whole % 60);
    return rest > 0 ? text + '.' + String(1000 + rest).slice(1).replace(/0+$/, '') : text;
  }
  // "2024-06-12 05:31:00" for `seconds` after the picture's start.
  function timeText(start, seconds) {
    if (!clock) { return clockText(Number(start) + seconds); }
    var p = start.split(/[-T:]/).map(Number);
    var at = Date.UTC(p[0], p[1] - 1, p[2], p[3], p[4], p[5]) + Math.round(seconds * 1000);
    var iso = new Date(at).toISOString();
    return iso.slice(0, 10) + ' ' + clockText((at % 86400000) / 1000);
  }
  function number(seconds) { return String(Math.round(seconds * 1000) / 1000); }
  function close() {
    listen.hidden = true;
    audio.pause();
    if (chosen) { chosen.track.querySelector('.cursor').hidden = true; chosen = null; }
  }
  function within(item, column) {
    return Number(item.getAttribute('data-first-column')) <= column &&
           column <= Number(item.getAttribute('data-last-column'));
  }
  function holder(section, from, to) {
    var items = section.querySelectorAll('ul.recordings li');
    for (var i = 0; i < items.length; ++i) {
      if (Number(items[i].getAttribute('data-from')) < to && Number(items[i].getAttribute('data-to')) > from) { return items[i]; }
    }
    return null;
  }
  function choose(section, track, column) {
    if (chosen) { chosen.track.querySelector('.cursor').hidden = true; }
    chosen = {track: track, column: column};
    var cursor = track.querySelector('.cursor');
    cursor.style.left = (100 * column / columns) + '%';
    cursor.style.width = (100 / columns) + '%';
    cursor.hidden = false;
    var from = column * binSeconds, to = (column + 1) * binSeconds;
    var start = section.getAttribute('data-start');
    listenTime.textContent = timeText(start, from) + ' to ' + timeText(start, to).slice(clock ? 11 : 0);
    var gap = Array.prototype.filter.call(section.querySelectorAll('ul.gaps li'), function (g) { return within(g, column); })[0];
    var item = gap ? null : holder(section, from, to);
    audio.pause();
    root.setAttribute('data-chosen', String(column));
    if (!item || !item.hasAttribute('data-src')) {
      audio.removeAttribute('src');
      audio.hidden = true;
      listenWhat.textContent = item ? item.querySelector('.name').textContent + ': ' + item.getAttribute('title')
                                    : 'no audio: ' + (gap ? gap.querySelector('.span').textContent : 'none here');
      listenWhat.className = 'why';
    } else {
      var begin = Math.max(from, Number(item.getAttribute('data-from')));
      var second = Number(item.getAttribute('data-offset')) + begin - Number(item.getAttribute('data-from'));
      listenWhat.textContent = item.querySelector('.name').textContent + ' at ' + clockText(second);
      listenWhat.className = '';
      audio.setAttribute('src', item.getAttribute('data-src') + '#t=' + number(second));
      audio.hidden = false;
    }
    listen.hidden = false;
  }
  Array.prototype.forEach.call(document.querySelectorAll('section.picture'), function (section) {
    var track = section.querySelector('.strip .track');
    track.querySelector('a').addEventListener('click', function (event) {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) { return; }
      event.preventDefault();
      var box = track.getBoundingClientRect();
      var column = Math.floor((event.clientX - box.left) / box.width * columns);
      choose(section, track, Math.min(Math.max(column, 0), columns - 1));
    });
  });
  document.getElementById('listen-close').addEventListener('click', close);
  layout(0);
})();
</script>
)";

// Seventeen significant digits let a double be read back as the same value, so the script's
// comparisons of recording times with column times start from the numbers held here.
std::string seconds_attribute(double seconds) {
    return number_text(seconds, "%.17g");
}

// "300", "12.5": seconds of a media fragment, to the millisecond.
std::string fragment_seconds(double seconds) {
    std::string text = number_text(seconds, "%.3f");
    // The point written by %.3f ends this loop: "300.000" stops at "300.". Without a point, the
    // zeros of 300 itself would go too and leave 3.
    while (text.back() == '0') {
        text.pop_back();
    }
    // "12.500" is "12.5" by now and keeps its point, while "300." and "0." lose theirs.
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The rows keep the order of page.settings. Labels and values are both plain text, escaped here,
// so the caller must not escape them beforehand.
std::string settings_html(const deployment_page& page) {
    std::string html = "<table class=\"settings\">\n";
    for (const auto& [label, value] : page.settings) {
        html +=
            "<tr><th>" + html_escaped(label) + "</th><td>" + html_escaped(value) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// The bar that stays at the top while the pictures scroll: zoom buttons, the scrolling axis and
// the caption, in three parts as wide as those of a picture's row. The script takes its width and
// scroll position from #time-view and passes them to the pictures as --track and --pan, so this
// one element drives them all. The buttons start hidden and the script reveals them, so that a
// reader without script sees none that do nothing.
std::string time_axis_html(const deployment_page& page) {
    std::string html =
        "<div class=\"time-head\"><div class=\"side zoom\">"
        "<button type=\"button\" id=\"zoom-out\" title=\"zoom out (-)\" hidden>&#8722;</button>"
        "<button type=\"button\" id=\"zoom-in\" title=\"zoom in (+)\" hidden>+</button>"
        "<button type=\"button\" id=\"zoom-fit\" title=\"fit the window (0)\" hidden>fit</button>"
        "</div><div class=\"time-view\" id=\"time-view\"><div class=\"time-axis\" "
        "id=\"time-axis\">";
    // The classes and text written here are the state before the script runs. It then chooses
    // again from data-step and data-label for the width at hand: marks need 6 pixels a step and
    // labels 72. On a day drawn 1440 pixels wide an hour takes 60 pixels, so hourly ticks are
    // marked but unlabelled, while a two-hour step takes 120 and is labelled.
    for (const time_tick& tick : page.time_ticks) {
        // The span must stay the tick's first child, with no space before it, as the script
        // replaces the text of firstChild. It holds the shown label, which may differ from the
        // full one in data-label.
        html += "<div class=\"time-tick" + std::string(tick.shown ? " shown" : "") +
                (tick.labelled ? " labelled" : "") +
                "\" style=\"left:" + css_percent(tick.from_left) + "\" data-step=\"" +
                seconds_attribute(tick.step_seconds) + "\" data-label=\"" +
                html_escaped(tick.label) + "\"><span>" + html_escaped(tick.shown_label) +
                "</span></div>";
    }
    return html + "</div></div><div class=\"bar-side\">" + html_escaped(page.time_caption) +
           "</div></div>\n";
}

// One list entry, which is also the script's record of the recording. data-from and data-to are
// seconds on the picture's time line, and data-offset is the second within the audio that is heard
// at data-from. With from 600 and offset 30, a click on the column that starts at 720 plays from
// 30 + 720 - 600 = 150.
std::string recording_item(const deployment_page& page, const picture_recording& recording) {
    std::string html = "<li data-from=\"" + seconds_attribute(recording.from_seconds) +
                       "\" data-to=\"" + seconds_attribute(recording.to_seconds) +
                       "\" data-offset=\"" + seconds_attribute(recording.offset_seconds) + "\"";
    // An entry has either data-src or a title. The script takes a missing data-src to mean that
    // there is nothing to play, and then shows the title as the reason.
    if (!recording.audio_path.empty()) {
        html += " data-src=\"" + html_escaped(url_path(recording.audio_path)) + "\"";
    } else {
        html += " title=\"" + html_escaped(recording.audio_note) + "\"";
    }
    // The script finds the recording's name by the class `name`, to show it in the listening bar.
    html += "><span class=\"name\">" + html_name(recording.name) + "</span> <span class=\"span\">" +
            html_escaped(recording.span_text) + "</span>";
    // The page without pictures carries no script and no listening bar, so there each playable
    // entry gets a player of its own. With preload off, a long list need not fetch its audio
    // before something is played.
    if (!page.pictures && !recording.audio_path.empty()) {
        // The recording's length on the time line, carried over to the audio: from 600 to 900 at
        // offset 30 ends at 330, and the fragment is "#t=30,330". The script's own fragments give
        // a start alone, so playing there runs on past the chosen column.
        const double end = recording.offset_seconds + recording.to_seconds - recording.from_seconds;
        html += " <audio controls preload=\"none\" src=\"" +
                html_escaped(url_path(recording.audio_path) +
                             "#t=" + fragment_seconds(recording.offset_seconds) + "," +
                             fragment_seconds(end)) +
                "\"></audio>";
    }
    return html + "</li>";
}

// The folding list of what a picture holds, used on both kinds of page. On the page with pictures
// it is more than text for the reader, as the script searches these entries, folded or not, to
// learn what lies under a click.
std::string names_html(const deployment_page& page, const deployment_picture& picture) {
    const std::size_t recordings = picture.recordings.size();
    const std::size_t gaps = picture.gaps.size();
    // Up to 12 entries in all, recordings and gaps together, the list starts unfolded: 10 and 2
    // are open, 10 and 3 are folded.
    std::string html =
        std::string("<details class=\"names\"") + (recordings + gaps <= 12 ? " open" : "") +
        "><summary>" + std::to_string(recordings) +
        (recordings == 1 ? " recording" : " recordings") + ", " + std::to_string(gaps) +
        (gaps == 1 ? " gap" : " gaps") + "</summary>\n<ul class=\"recordings\">";
    // Order matters here: where several recordings overlap the clicked column, the script takes
    // the first in the list.
    for (const picture_recording& recording : picture.recordings) {
        html += recording_item(page, recording);
    }
    html += "</ul>\n<ul class=\"gaps\">";
    // The gaps have a list of their own because the script looks there first: a column inside a
    // gap is reported as having no audio even if a recording touches it.
    for (const picture_gap& gap : picture.gaps) {
        // Both columns are inclusive, counted from 0 as the script counts clicks, so a gap of one
        // column has the same number twice.
        html += "<li class=\"gap\" data-first-column=\"" + std::to_string(gap.first_column) +
                "\" data-last-column=\"" + std::to_string(gap.last_column) +
                "\">no audio <span class=\"span\">" + html_escaped(gap.span_text) + "</span></li>";
    }
    return html + "</ul></details>\n";
}

// One picture's section: its label, then a row of frequency scale, picture and colour bar, then
// its list of names. The script expects a .strip holding a .track, and in it both the link and the
// cursor, and uses them without checking that they are there.
std::string picture_html(const deployment_page& page, const deployment_picture& picture,
                         bool first) {
    // The height on the page, in CSS pixels. It may differ from page.rows, the height given in the
    // image's own attributes, and the scales beside the picture are given the same height to line
    // up with it.
    const std::string rows = std::to_string(page.shown_rows) + "px";
    const std::string file = url_path(picture.file_name);
    // The image is wrapped in a link to its file, so that it can still be opened without script.
    // With script, a plain click chooses a column instead, while a click with Ctrl, Meta or Shift
    // keeps the link's usual effect. The cursor lies inside the track, so its place in percent of
    // the track stays right at any zoom and moves with the picture. data-start is what the script
    // adds a column's seconds to.
    std::string html =
        "<section class=\"picture\" data-start=\"" + html_escaped(picture.start) +
        "\"><h2 class=\"picture-label\">" + html_escaped(picture.label) +
        "</h2>\n<div class=\"row\"><div class=\"side\">" +
        frequency_scale_html(page.frequency_ticks, first ? page.frequency_caption : "", rows) +
        "</div><div class=\"strip\"><div class=\"track\"><a href=\"" + file + "\"><img src=\"" +
        file + "\" loading=\"lazy\" alt=\"" + html_escaped(picture.label) + "\" width=\"" +
        std::to_string(page.columns) + "\" height=\"" + std::to_string(page.rows) +
        "\"></a><div class=\"cursor\" hidden></div></div></div><div "
        "class=\"bar-side\">";
    // The colour bar and the frequency caption are given once, beside the first picture. The empty
    // side column is still written for the others, as it holds their strips to the same width.
    if (first) {
        html += colour_bar_html(page.colour_stops, page.level_ticks, page.level_caption, rows);
    }
    return html + "</div></div>\n" + names_html(page, picture) + "</section>\n";
}

// The note on a stretch before this picture that has none of its own. An empty missing_before
// means no such stretch and adds nothing, so callers can join the result unconditionally.
std::string missing_html(const deployment_picture& picture) {
    if (picture.missing_before.empty()) {
        return "";
    }
    return "<p class=\"missing\">" + html_escaped(picture.missing_before) +
           ": no audio, no picture</p>\n";
}

// The body for a run whose output files are not shown as pictures: a numbered list with a link to
// each file, its label and its names. Nothing here is measured in columns or drawn to scale.
std::string arrays_html(const deployment_page& page) {
    std::string html = "<ol class=\"arrays\">\n";
    for (const deployment_picture& picture : page.deployment) {
        html += "<li><section class=\"picture\" data-start=\"" + html_escaped(picture.start) +
                "\">" + missing_html(picture) + "<a href=\"" + url_path(picture.file_name) + "\">" +
                html_escaped(picture.file_name) + "</a> " + html_escaped(picture.label) +
                names_html(page, picture) + "</section></li>\n";
    }
    return html + "</ol>\n";
}

} // namespace

// The only entry point. Everything is joined in document order, and the settings and notes come
// before the choice of body, so both kinds of page have them.
std::string deployment_page_html(const deployment_page& page) {
    std::string html = page_start_html(page.title + " - long-term spectrograms", deployment_style);
    html += "<h1>" + html_escaped(page.title) + "</h1>\n" + settings_html(page);
    for (const std::string& note : page.audio_notes) {
        // The note is set between "No sound: " and a full stop, so it should come without a stop
        // of its own.
        html += "<p class=\"note audio-note\">No sound: " + html_escaped(note) + ".</p>\n";
    }
    // This return leaves out the time axis, the listening bar and the script, which all depend on
    // there being pictures.
    if (!page.pictures) {
        return html + arrays_html(page) + "</body>\n</html>\n";
    }
    // The values the script works from. The column count times data-bin-seconds is the length of
    // every picture: 1440 columns of 60 seconds make 86400, a day, and column 10 covers seconds
    // 600 to 660. With data-clock at 1 each data-start is read as a date and time, otherwise as a
    // number of seconds. The style properties set here are inherited by all the strips and lists
    // inside, which is why the time axis and the pictures must be within this element.
    html += "<div class=\"deployment\" id=\"deployment\" data-columns=\"" +
            std::to_string(page.columns) + "\" data-bin-seconds=\"" +
            html_escaped(page.bin_seconds) + "\" data-clock=\"" + (page.clock ? "1" : "0") +
            "\" style=\"--rows:" + std::to_string(page.shown_rows) +
            "px; --gap-colour:" + page.gap_colour + "\">\n" + time_axis_html(page);
    // A note on a missing stretch goes ahead of the picture that follows it, which keeps the page
    // in time order.
    for (std::size_t i = 0; i < page.deployment.size(); ++i) {
        html += missing_html(page.deployment[i]) + picture_html(page, page.deployment[i], i == 0);
    }
    // One player serves all the pictures: each choice of a column gives it a new source, or hides
    // it and shows why there is no sound. The bar itself stays hidden until the first click.
    html += "</div>\n<div id=\"listen\" hidden><button type=\"button\" id=\"listen-close\" "
            "title=\"close (Escape)\">&#215;</button><span id=\"listen-time\"></span><span "
            "id=\"listen-recording\"></span><audio id=\"listen-audio\" controls "
            "preload=\"metadata\" hidden></audio></div>\n";
    // The script comes last because it looks its elements up as soon as it runs, and those further
    // down the page would not exist yet.
    return html + deployment_script + "</body>\n</html>\n";
}
