/*
 * Builds two static HTML pages as strings: one for a recording, with its windows as thumbnails or
 * as links to arrays, and one for a batch, with a table row per recording. recording_page_html
 * writes the heading and notices, then the list of windows, and for pictures a hidden viewer and
 * the script that drives it. The script knows the markup only by its ids, class names and data
 * attributes, so a change to window_html or viewer_html has to be matched there. Nothing is
 * written to disk here; the caller gets the finished text.
 */
#include "index_page.hpp"

#include "number_text.hpp"
#include "page_parts.hpp"
#include "web_text.hpp"

#include <algorithm>

namespace {

// Thumbnails are shown at most this tall and wide; smaller pictures at
// their own size.
constexpr int thumbnail_side = 180;
// On a batch's top page, a row of batch_thumbnail_num of them.
constexpr int batch_thumbnail_side = 96;

// Reads names and sources from the page's own elements: no data of the run
// is ever made into code.
const char* const page_script = R"(<script>
(function () {
  'use strict';
  var items = Array.prototype.slice.call(document.querySelectorAll('li.window'));
  var viewer = document.getElementById('viewer');
  if (!viewer || items.length === 0) { return; }
  var picture = document.getElementById('viewer-picture');
  var label = document.getElementById('viewer-label');
  var audio = document.getElementById('viewer-audio');
  var current = -1;
  function show(i) {
    if (i < 0 || i >= items.length) { return; }
    current = i;
    var item = items[i];
    var span = item.getAttribute('data-span');
    picture.setAttribute('src', item.querySelector('a.picture').getAttribute('href'));
    picture.setAttribute('alt', span);
    label.textContent = span + '  (' + (i + 1) + ' of ' + items.length + ')';
    var own = item.querySelector('audio');
    if (audio) {
      audio.pause();
      if (own) { audio.setAttribute('src', own.getAttribute('src')); audio.hidden = false; }
      else { audio.removeAttribute('src'); audio.hidden = true; }
    }
    viewer.setAttribute('data-index', String(i));
    viewer.hidden = false;
  }
  function close() {
    viewer.hidden = true;
    current = -1;
    if (audio) { audio.pause(); }
  }
  items.forEach(function (item, i) {
    item.querySelector('a.picture').addEventListener('click', function (event) {
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) { return; }
      event.preventDefault();
      show(i);
    });
  });
  document.getElementById('viewer-previous').addEventListener('click', function () { show(current - 1); });
  document.getElementById('viewer-next').addEventListener('click', function () { show(current + 1); });
  document.getElementById('viewer-close').addEventListener('click', close);
  document.addEventListener('keydown', function (event) {
    if (current < 0) { return; }
    if (event.key === 'ArrowRight') { show(current + 1); event.preventDefault(); }
    else if (event.key === 'ArrowLeft') { show(current - 1); event.preventDefault(); }
    else if (event.key === 'Escape') { close(); }
  });
})();
</script>
)";

// Pads below ten only and never shortens, so 100 stays "100". Expects a value of zero or more.
std::string two_digits(std::int64_t value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// Rows keep the order of page.settings; labels and values are both escaped, as either may hold
// text from the run.
std::string settings_html(const recording_page& page) {
    std::string html = "<table class=\"settings\">\n";
    for (const auto& [label, value] : page.settings) {
        html +=
            "<tr><th>" + html_escaped(label) + "</th><td>" + html_escaped(value) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// The "#t=start,end" media fragment makes a browser play just this window's stretch: seconds 600
// to 1200 end the URL in "#t=600,1200". It is joined on after url_path, so that its '#' still
// separates it from the path. Callers check first that there is an audio path.
std::string audio_source(const recording_page& page, const page_window& window) {
    return url_path(page.audio_path) + "#t=" + std::to_string(window.cur_start_second) + "," +
           std::to_string(window.cur_end_second);
}

// One grid entry, and the script's only source for it: the viewer takes its caption from
// data-span, its picture from the link's href and its sound from the audio element's src. Without
// script the link simply opens the picture.
std::string window_html(const recording_page& page, const page_window& window, int thumb) {
    // Goes into the markup unescaped, as it holds only digits, colons and hyphens.
    const std::string span = clock_span(window.cur_start_second, window.cur_end_second);
    const std::string file = url_path(window.file_name);
    std::string html =
        "<li class=\"window\" data-span=\"" + span + "\"><a class=\"picture\" href=\"" + file +
        "\">" + thumbnail_html(page.frame, file, span, thumb) + "</a><div class=\"label\">" + span;
    if (window.kept) {
        html += " <span class=\"kept\" title=\"made by an earlier run and kept\">kept</span>";
    }
    html += "</div>";
    // preload="none" keeps a page of many windows from fetching audio before a player is started.
    if (!page.audio_path.empty()) {
        html += "<audio controls preload=\"none\" src=\"" +
                html_escaped(audio_source(page, window)) + "\"></audio>";
    }
    return html + "</li>\n";
}

// The entry for a window stored as an array, which gets a named link in place of a thumbnail. It
// has no "window" class, and the page that lists it carries no script.
std::string array_html(const recording_page& page, const page_window& window) {
    const std::string span = clock_span(window.cur_start_second, window.cur_end_second);
    std::string html = "<li><a href=\"" + url_path(window.file_name) + "\">" +
                       html_escaped(window.file_name) + "</a> " + span;
    if (window.kept) {
        html += " (kept)";
    }
    if (!page.audio_path.empty()) {
        html += " <audio controls preload=\"none\" src=\"" +
                html_escaped(audio_source(page, window)) + "\"></audio>";
    }
    return html + "</li>\n";
}

// The enlarged view, written once and hidden until the script fills it with a clicked window. The
// script attaches its handlers to the three buttons without testing that they exist, so removing
// or renaming one would stop it with an error.
std::string viewer_html(const recording_page& page) {
    const picture_frame& frame = page.frame;
    const std::string side = std::to_string(frame.side) + "px";
    std::string html =
        "<div id=\"viewer\" hidden><div class=\"bar-line\">"
        "<button type=\"button\" id=\"viewer-previous\" title=\"previous window (left arrow)\">"
        "&#8592;</button>"
        "<button type=\"button\" id=\"viewer-next\" title=\"next window (right arrow)\">"
        "&#8594;</button>"
        "<button type=\"button\" id=\"viewer-close\" title=\"back to the overview (Escape)\">"
        "&#215;</button><span class=\"label\" id=\"viewer-label\"></span>";
    // Left out when the recording has no audio path; the script tests for this element before
    // using it.
    if (!page.audio_path.empty()) {
        html += "<audio id=\"viewer-audio\" controls preload=\"none\"></audio>";
    }
    // The image then takes the size of the whole file, legend included, and the page's own scales
    // are left out, as they would repeat those in the picture.
    if (frame.legend_cols > 0) { // the pictures carry their own scales
        return html + "</div><div class=\"full\"><img id=\"viewer-picture\" alt=\"\" width=\"" +
               std::to_string(frame.legend_cols) + "\" height=\"" +
               std::to_string(frame.legend_rows) + "\"></div></div>\n";
    }
    // Both scales get the same length as the picture's side, so that their ticks can be read
    // across it.
    html += "</div><div class=\"full\">" +
            frequency_scale_html(page.frequency_ticks, page.frequency_caption, side) +
            "<img id=\"viewer-picture\" alt=\"\" width=\"" + std::to_string(frame.side) +
            "\" height=\"" + std::to_string(frame.side) + "\">" +
            colour_bar_html(page.colour_stops, page.level_ticks, page.level_caption, side) +
            "</div></div>\n";
    return html;
}

// A batch's recording: its name linking its page, any note below it, its
// count, and with `pictures` a row of its first ones, linking the page too.
std::string batch_row_html(const batch_row& row, bool pictures) {
    const std::string name = html_name(row.name);
    // Used below only where row.folder is set; a recording with an empty folder shows its name
    // without a link and no thumbnails.
    const std::string page_url = url_path(row.folder) + "/index.html";
    std::string html =
        std::string("<tr") + (row.failed ? " class=\"failed\"" : "") + "><td class=\"name\">" +
        (row.folder.empty() ? name : "<a href=\"" + page_url + "\">" + name + "</a>") +
        (row.note.empty() ? "" : "<div class=\"note\">" + html_escaped(row.note) + "</div>") +
        "</td><td class=\"count\">" + std::to_string(row.picture_num) + "</td>";
    // Batches of arrays have no third column, in step with the heading that batch_page_html
    // writes.
    if (!pictures) {
        return html + "</tr>\n";
    }
    // The cell is written even when it stays empty, so that the row has as many cells as the
    // heading.
    html += "<td class=\"thumbnails\">";
    if (!row.thumbnails.empty() && !row.folder.empty()) {
        // One link for the row, out of the tab order: the name links the
        // same page.
        html += "<a class=\"thumbnails\" href=\"" + page_url + "\" tabindex=\"-1\">";
        const int shown = std::min(row.frame.side, batch_thumbnail_side);
        // Every entry is shown, so whoever fills row.thumbnails decides how long the row gets.
        // File names are relative to the recording's folder, hence the prefix.
        for (const page_window& window : row.thumbnails) {
            html +=
                thumbnail_html(row.frame, url_path(row.folder + "/" + window.file_name),
                               clock_span(window.cur_start_second, window.cur_end_second), shown);
        }
        html += "</a>";
    }
    return html + "</td></tr>\n";
}

} // namespace

// Hours are not wrapped at a day: 3725 gives "01:02:05" and 90000 gives "25:00:00".
std::string clock_time(std::int64_t second) {
    return two_digits(second / 3600) + ":" + two_digits(second / 60 % 60) + ":" +
           two_digits(second % 60);
}

// Seconds 600 to 1200 give "00:10:00-00:20:00".
std::string clock_span(std::int64_t from_second, std::int64_t to_second) {
    return clock_time(from_second) + "-" + clock_time(to_second);
}

std::string recording_page_html(const recording_page& page) {
    // A picture with a side of 128 is shown at 128, one of 512 at 180.
    const int thumb = std::min(page.frame.side, thumbnail_side);
    std::string html = page_start_html(page.name + " - spectrograms");
    html += "<h1>" + html_name(page.name) + "</h1>\n" + settings_html(page);
    // A failure does not end the page: the windows listed in it still follow below.
    if (!page.failure.empty()) {
        html += "<p class=\"failure\">Stopped: " + html_escaped(page.failure) + "</p>\n";
    }
    if (page.unwritten_num > 0) {
        const char* noun = page.pictures ? " picture" : " array";
        html += "<p class=\"failure\">" + std::to_string(page.unwritten_num) + noun +
                (page.unwritten_num == 1 ? "" : "s") + " could not be written and " +
                (page.unwritten_num == 1 ? "is" : "are") + " missing here.</p>\n";
    }
    // Ends the page early and closes the document itself, so there is no empty grid, viewer or
    // script. The full stop is added here, so the reason should come without one.
    if (page.windows.empty()) {
        html += "<p class=\"nothing\">Nothing was pictured" +
                (page.nothing_pictured.empty() ? std::string(".")
                                               : ": " + html_escaped(page.nothing_pictured) + ".") +
                "</p>\n</body>\n</html>\n";
        return html;
    }
    if (!page.audio_note.empty()) {
        html +=
            "<p class=\"note audio-note\">No sound: " + html_escaped(page.audio_note) + ".</p>\n";
    }
    // Arrays need neither scales nor viewer, so this branch too closes the document itself.
    if (!page.pictures) {
        html += "<ol class=\"arrays\">\n";
        for (const auto& window : page.windows) {
            html += array_html(page, window);
        }
        return html + "</ol>\n</body>\n</html>\n";
    }
    // Thumbnails are of the pictures alone, legends or not: the page's
    // scales beside them explain them all.
    const std::string thumb_px = std::to_string(thumb) + "px";
    // The thumbnail size is handed to the style sheet as --thumb and to both scales as their
    // length, so the three agree.
    html += "<div class=\"overview\" style=\"--thumb:" + thumb_px + "\"><div class=\"legend\">" +
            frequency_scale_html(page.frequency_ticks, page.frequency_caption, thumb_px) +
            colour_bar_html(page.colour_stops, page.level_ticks, page.level_caption, thumb_px) +
            "</div>\n<ol class=\"grid\">\n";
    // The script numbers the entries in document order, so the order of page.windows is also the
    // order of the previous and next buttons.
    for (const auto& window : page.windows) {
        html += window_html(page, window, thumb);
    }
    // The script runs as soon as it is parsed, so it has to come after the grid and the viewer;
    // placed before them it would find neither and quietly do nothing.
    html += "</ol></div>\n" + viewer_html(page) + page_script;
    return html + "</body>\n</html>\n";
}

std::string batch_page_html(const batch_page& page) {
    // The leading space is needed, as the word is joined directly to the count.
    const char* const noun = page.arrays ? " array" : " picture";
    // Totals are summed in a pass of their own, because the sentence that states them stands above
    // the table.
    std::int64_t picture_num = 0;
    std::int64_t failed_num = 0;
    for (const auto& row : page.rows) {
        picture_num += row.picture_num;
        failed_num += row.failed ? 1 : 0;
    }
    const std::size_t row_num = page.rows.size();
    // Reads, for instance, "3 recordings, 120 pictures, 1 failed."; the last part appears only if
    // a row failed. The note gets its full stop here, the failure text does not.
    std::string html =
        page_start_html(page.list_name + " - spectrograms") + "<h1>" + html_name(page.list_name) +
        "</h1>\n<p>" + std::to_string(row_num) + (row_num == 1 ? " recording, " : " recordings, ") +
        std::to_string(picture_num) + noun + (picture_num == 1 ? "" : "s") +
        (failed_num > 0 ? ", " + std::to_string(failed_num) + " failed" : std::string()) +
        ".</p>\n" +
        (page.failure.empty()
             ? std::string()
             : "<p class=\"failure\">Stopped: " + html_escaped(page.failure) + "</p>\n") +
        (page.note.empty() ? std::string() : "<p>" + html_escaped(page.note) + ".</p>\n") +
        "<table class=\"batch\">\n<tr><th>recording</th><th>" +
        (page.arrays ? "arrays" : "pictures") + "</th>" +
        (page.arrays ? "" : "<th>first pictures</th>") + "</tr>\n";
    // The same flag decides the heading's third column above, so rows and heading match.
    for (const auto& row : page.rows) {
        html += batch_row_html(row, !page.arrays);
    }
    return html + "</table>\n</body>\n</html>\n";
}
