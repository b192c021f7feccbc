#include "index_page.hpp"

#include "number_text.hpp"
#include "page_parts.hpp"
#include "web_text.hpp"

#include <algorithm>

namespace {

// Thumbnails are shown at most this tall and wide; smaller pictures at
// their own size.
constexpr int thumbnail_side = 180;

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

std::string two_digits(std::int64_t value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string settings_html(const recording_page& page) {
    std::string html = "<table class=\"settings\">\n";
    for (const auto& [label, value] : page.settings) {
        html +=
            "<tr><th>" + html_escaped(label) + "</th><td>" + html_escaped(value) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

std::string audio_source(const recording_page& page, const page_window& window) {
    return url_path(page.audio_path) + "#t=" + std::to_string(window.cur_start_second) + "," +
           std::to_string(window.cur_end_second);
}

std::string window_html(const recording_page& page, const page_window& window, int thumb,
                        int thumb_height) {
    const std::string span = clock_span(window.cur_start_second, window.cur_end_second);
    const std::string file = url_path(window.file_name);
    // A picture inside its legend keeps the canvas's proportions.
    const std::string own_height =
        thumb_height == thumb ? "" : " style=\"height:" + std::to_string(thumb_height) + "px\"";
    std::string html = "<li class=\"window\" data-span=\"" + span +
                       "\"><a class=\"picture\" href=\"" + file + "\"><img src=\"" + file +
                       "\" alt=\"" + span + "\" loading=\"lazy\" width=\"" + std::to_string(thumb) +
                       "\" height=\"" + std::to_string(thumb_height) + "\"" + own_height +
                       "></a><div class=\"label\">" + span;
    if (window.kept) {
        html += " <span class=\"kept\" title=\"made by an earlier run and kept\">kept</span>";
    }
    html += "</div>";
    if (!page.audio_path.empty()) {
        html += "<audio controls preload=\"none\" src=\"" +
                html_escaped(audio_source(page, window)) + "\"></audio>";
    }
    return html + "</li>\n";
}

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

std::string viewer_html(const recording_page& page) {
    const std::string side = std::to_string(page.side) + "px";
    std::string html =
        "<div id=\"viewer\" hidden><div class=\"bar-line\">"
        "<button type=\"button\" id=\"viewer-previous\" title=\"previous window (left arrow)\">"
        "&#8592;</button>"
        "<button type=\"button\" id=\"viewer-next\" title=\"next window (right arrow)\">"
        "&#8594;</button>"
        "<button type=\"button\" id=\"viewer-close\" title=\"back to the overview (Escape)\">"
        "&#215;</button><span class=\"label\" id=\"viewer-label\"></span>";
    if (!page.audio_path.empty()) {
        html += "<audio id=\"viewer-audio\" controls preload=\"none\"></audio>";
    }
    if (page.legend_cols > 0) { // the pictures carry their own scales
        return html + "</div><div class=\"full\"><img id=\"viewer-picture\" alt=\"\" width=\"" +
               std::to_string(page.legend_cols) + "\" height=\"" +
               std::to_string(page.legend_rows) + "\"></div></div>\n";
    }
    html += "</div><div class=\"full\">" +
            frequency_scale_html(page.frequency_ticks, page.frequency_caption, side) +
            "<img id=\"viewer-picture\" alt=\"\" width=\"" + std::to_string(page.side) +
            "\" height=\"" + std::to_string(page.side) + "\">" +
            colour_bar_html(page.colour_stops, page.level_ticks, page.level_caption, side) +
            "</div></div>\n";
    return html;
}

} // namespace

std::string clock_time(std::int64_t second) {
    return two_digits(second / 3600) + ":" + two_digits(second / 60 % 60) + ":" +
           two_digits(second % 60);
}

std::string clock_span(std::int64_t from_second, std::int64_t to_second) {
    return clock_time(from_second) + "-" + clock_time(to_second);
}

std::string recording_page_html(const recording_page& page) {
    const int thumb = std::min(page.side, thumbnail_side);
    std::string html = page_start_html(page.name + " - spectrograms");
    html += "<h1>" + html_name(page.name) + "</h1>\n" + settings_html(page);
    if (!page.failure.empty()) {
        html += "<p class=\"failure\">Stopped: " + html_escaped(page.failure) + "</p>\n";
    }
    if (page.unwritten_num > 0) {
        const char* noun = page.pictures ? " picture" : " array";
        html += "<p class=\"failure\">" + std::to_string(page.unwritten_num) + noun +
                (page.unwritten_num == 1 ? "" : "s") + " could not be written and " +
                (page.unwritten_num == 1 ? "is" : "are") + " missing here.</p>\n";
    }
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
    if (!page.pictures) {
        html += "<ol class=\"arrays\">\n";
        for (const auto& window : page.windows) {
            html += array_html(page, window);
        }
        return html + "</ol>\n</body>\n</html>\n";
    }
    const bool legends = page.legend_cols > 0;
    // Pictures inside their legends are shown wider, for their labels.
    const int thumb_width = legends ? std::min(page.legend_cols, 2 * thumbnail_side) : thumb;
    const int thumb_height = legends
                                 ? static_cast<int>(static_cast<std::int64_t>(page.legend_rows) *
                                                    thumb_width / page.legend_cols)
                                 : thumb;
    const std::string thumb_px = std::to_string(thumb_width) + "px";
    html +=
        "<div class=\"overview\" style=\"--thumb:" + thumb_px + "\"><div class=\"legend\">" +
        (legends ? std::string()
                 : frequency_scale_html(page.frequency_ticks, page.frequency_caption, thumb_px) +
                       colour_bar_html(page.colour_stops, page.level_ticks, page.level_caption,
                                       thumb_px)) +
        "</div>\n<ol class=\"grid\">\n";
    for (const auto& window : page.windows) {
        html += window_html(page, window, thumb_width, thumb_height);
    }
    html += "</ol></div>\n" + viewer_html(page) + page_script;
    return html + "</body>\n</html>\n";
}

std::string batch_page_html(const std::string& list_name, const std::vector<batch_row>& rows,
                            const std::string& failure, const std::string& note) {
    std::string html = page_start_html(list_name + " - spectrograms");
    std::int64_t picture_num = 0;
    std::int64_t failed_num = 0;
    for (const auto& row : rows) {
        picture_num += row.picture_num;
        failed_num += row.failed ? 1 : 0;
    }
    html +=
        "<h1>" + html_name(list_name) + "</h1>\n<p>" + std::to_string(rows.size()) +
        (rows.size() == 1 ? " recording, " : " recordings, ") + std::to_string(picture_num) +
        (picture_num == 1 ? " picture" : " pictures") +
        (failed_num > 0 ? ", " + std::to_string(failed_num) + " failed" : std::string()) +
        ".</p>\n" +
        (failure.empty() ? std::string()
                         : "<p class=\"failure\">Stopped: " + html_escaped(failure) + "</p>\n") +
        (note.empty() ? std::string() : "<p>" + html_escaped(note) + ".</p>\n") +
        "<table class=\"batch\">\n<tr><th>recording</th><th>pictures</th><th></th></tr>\n";
    for (const auto& row : rows) {
        const std::string name = html_name(row.name);
        html += std::string("<tr") + (row.failed ? " class=\"failed\"" : "") + "><td>" +
                (row.folder.empty()
                     ? name
                     : "<a href=\"" + url_path(row.folder) + "/index.html\">" + name + "</a>") +
                "</td><td class=\"count\">" + std::to_string(row.picture_num) + "</td><td>" +
                html_escaped(row.note) + "</td></tr>\n";
    }
    return html + "</table>\n</body>\n</html>\n";
}
