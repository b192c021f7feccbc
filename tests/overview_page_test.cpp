// The overview page: frequency ticks where the picture shows the
// frequency, names kept as text and encoded in links, clock labels, and the
// pages runs write (--index) for what they pictured, kept, refused or
// could not picture.

#include "frequency_ticks.hpp"
#include "index_page.hpp"
#include "level_scales.hpp"
#include "output_file.hpp"
#include "program_runner.hpp"
#include "run_plan.hpp"
#include "spectrogram_image.hpp"
#include "web_text.hpp"
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace {

// One axis to draw and the tone to look for on it. An empty `bands` or `max_hertz` leaves that
// setting unset. The tone has to lie at a row's own frequency, or the brightest row would be off
// the tone through rounding to a row, not through a misplaced tick.
struct tick_case {
    const char* name;
    frequency_scale scale;
    std::int64_t segment;
    std::optional<std::int64_t> bands;
    double min_hertz;
    std::optional<double> max_hertz;
    double tone_hertz; // at a row's own frequency: bin, or a triangle's peak
};

// At 8 kHz: bins 31.25 Hz apart for 256 samples, 3.9 Hz for 2048.
const tick_case tick_cases[] = {
    {"linear, every bin", frequency_scale::linear, 256, {}, 0.0, {}, 1000.0},
    {"linear from 500 Hz", frequency_scale::linear, 256, {}, 500.0, 3000.0, 1250.0},
    // Edges every 30 / 64 mel: edge 32 is mel 15, 1 kHz; edge 48 mel 22.5.
    {"mel", frequency_scale::mel, 2048, 63, 0.0, hertz_of_mel(30.0), 1000.0},
    {"mel, above 1 kHz", frequency_scale::mel, 2048, 63, 0.0, hertz_of_mel(30.0),
     hertz_of_mel(22.5)},
    // Quarter octaves from 250 Hz: edge 8 is 1 kHz.
    {"log", frequency_scale::log, 2048, 15, 250.0, 4000.0, 1000.0},
};

// Holds the tick mapping to the picture itself: a pure tone is drawn, its brightest rows are found
// by looking at the pixels, and the tick computed for the tone's frequency has to fall on them. An
// error in either the drawing or the mapping alone shows as a distance between the two.
TEST(frequency_ticks, lie_on_the_rows_where_a_tone_is_brightest_in_the_picture) {
    constexpr int rate = 8000;
    constexpr int side = 500;
    for (const auto& c : tick_cases) {
        SCOPED_TRACE(c.name);
        run_settings settings;
        settings.axis_scale = c.scale;
        settings.segment = c.segment;
        settings.bands = c.bands;
        settings.min_frequency = c.min_hertz;
        settings.max_frequency = c.max_hertz;
        // The window is two seconds long, 16000 samples at 8 kHz, the same length as the tone made
        // below.
        const window_analysis analysis = plan_analysis(settings, 2 * rate, rate);

        std::vector<double> tone(2 * rate);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = 10000.0 * std::sin(2.0 * M_PI * c.tone_hertz * static_cast<double>(i) / rate);
        }
        image_style style;
        // In grey, one byte a pixel is the level itself, so brightness can be compared as a
        // number.
        style.colours = colour_map::gray;
        style.scale = below_top(60.0);
        whole_image_scratch scratch;
        const matrix<std::uint8_t>& picture =
            *spectrogram_image(source_of(tone), analysis, rate, side, style, scratch).grey;
        // The brightest rows of the middle column, and their centre.
        int best = -1;
        // A tone can fill several equally bright rows, so their mean is taken: rows 124 to 127
        // give 125.5.
        double row_sum = 0.0;
        int row_num = 0;
        for (int y = 0; y < side; ++y) {
            const int level = picture.row(y)[side / 2];
            // A brighter row starts the sum and the count afresh. The second test is not an else,
            // so that the row which set the new maximum is counted too and the division below
            // never has a zero count.
            if (level > best) {
                best = level;
                row_sum = 0.0;
                row_num = 0;
            }
            if (level == best) {
                row_sum += y;
                ++row_num;
            }
        }
        const double band_y = row_sum / row_num;
        // The fraction is of the picture's height, counted from its top edge, while `band_y`
        // counts pixel centres, hence the half. A fraction of 0.25 gives 0.25 * 500 - 0.5 = 124.5,
        // midway between the centres of rows 124 and 125.
        const double tick_y = fraction_from_top(row_of_hertz(analysis.axis, c.tone_hertz),
                                                analysis.axis.row_num) *
                                  side -
                              0.5; // a pixel's centre
        EXPECT_NEAR(tick_y, band_y, 0.75);

        // Among the round marks the page draws, those in range lie where
        // the same mapping puts them, highest first.
        const auto ticks = frequency_ticks(analysis.axis, 0.08);
        // Without this an empty list would pass the loop below unchecked.
        ASSERT_FALSE(ticks.empty());
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].from_top, 0.0);
            EXPECT_LE(ticks[i].from_top, 1.0);
            if (i > 0) {
                // The gap is a fraction of the height: 0.08 is 40 pixels of 500. As the difference
                // is signed, this also proves that the ticks run from the top down.
                EXPECT_GE(ticks[i].from_top - ticks[i - 1].from_top, 0.08);
            }
        }
    }
}

// Half of 44100 Hz stands at the top although it is not a multiple of 5000. On a linear axis 20000
// Hz lies (22050 - 20000) / 22050, about 0.093, below it, which is more than the 0.08 asked for,
// so both are listed.
TEST(frequency_ticks, are_round_frequencies_across_the_default_axis) {
    const window_analysis analysis = plan_analysis(run_settings{}, 3 * 44100, 44100);
    std::vector<double> hertz;
    for (const auto& tick : frequency_ticks(analysis.axis, 0.08)) {
        hertz.push_back(tick.hertz);
    }
    EXPECT_EQ(hertz, (std::vector<double>{22050.0, 20000.0, 15000.0, 10000.0, 5000.0, 0.0}));
}

// A name that would break a page if it were copied into it unchanged, through markup, quotes, or
// characters with a meaning in a URL. A slash stays as it is in `url`, even the one inside a
// closing tag, and é becomes its two UTF-8 bytes, %C3%A9.
struct hostile_name {
    std::string name;
    std::string url; // as url_path gives it
};

const hostile_name hostile_names[] = {
    {"<img src=x onerror=alert(1)>.wav", "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.wav"},
    {"a\"b'c&d.wav", "a%22b%27c%26d.wav"},
    {"100% #1 ?;x.wav", "100%25%20%231%20%3F%3Bx.wav"},
    {"dir/sp ace/é.wav", "dir/sp%20ace/%C3%A9.wav"},
    {"</script><script>alert(2)</script>", "%3C/script%3E%3Cscript%3Ealert%282%29%3C/script%3E"},
};

// The elements the pages may contain. An element added to a page has to be added here too, or the
// test below takes it for one that came in through a name.
const std::set<std::string> page_tags = {
    "html", "head", "meta", "link", "title", "style", "body", "h1",   "table", "tr",     "th",
    "td",   "p",    "div",  "ol",   "li",    "a",     "img",  "span", "audio", "button", "script"};

// Puts each hostile name in every text and link field filled here, builds a recording's page and a
// batch's page from it, and then counts the elements. A name that got through as markup shows as
// an unknown element or as one script or image too many.
TEST(index_page, shows_any_name_as_text_and_links_it_percent_encoded) {
    for (const auto& c : hostile_names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(url_path(c.name), c.url);
        recording_page page;
        page.name = c.name;
        page.settings = {{"recording", c.name}};
        page.audio_path = "../" + c.name;
        page.frame.side = 100;
        page.windows = {{0, 3, c.name + ".png", false}};
        const std::string html = recording_page_html(page);
        // The name serves as the recording, its folder and the start of its picture's file name,
        // so the batch page has to encode it in both parts of a path.
        batch_row row{c.name, c.name, 1, c.name, true, {{0, 3, c.name + ".png", false}}, {}};
        row.frame.side = 100;
        const std::string batch = batch_page_html({c.name, {row}, c.name});
        // The loop goes over pointers so that the counts below can tell by address which of the
        // two pages is being checked.
        for (const std::string* shown : {&html, &batch}) {
            const std::string& page_html = *shown;
            // A name such as "100% #1 ?;x.wav" has nothing to escape in HTML and rightly appears
            // unchanged, so only names that escaping alters must be absent in their raw form.
            if (html_escaped(c.name) != c.name) {
                EXPECT_EQ(page_html.find(c.name), std::string::npos) << "the name as it is";
            }
            EXPECT_NE(page_html.find("<h1>" + html_escaped(c.name) + "</h1>"), std::string::npos);
            // Only the page's own elements, and one script, its own.
            std::map<std::string, int> tags;
            // Matches opening tags only: in a closing tag the slash follows the bracket, and an
            // escaped bracket is no bracket at all.
            const std::regex tag("<([A-Za-z][A-Za-z0-9]*)");
            for (auto it = std::sregex_iterator(page_html.begin(), page_html.end(), tag);
                 it != std::sregex_iterator(); ++it) {
                ++tags[(*it)[1]];
            }
            for (const auto& [name, count] : tags) {
                EXPECT_TRUE(page_tags.count(name) == 1) << "<" << name;
            }
            // Indexing the map adds a zero for an element that is absent, so a batch page without
            // a script compares as 0. This comes after the loop over the map, which therefore sees
            // only elements that were found.
            EXPECT_EQ(tags["script"], shown == &html ? 1 : 0);
            EXPECT_EQ(tags["img"], shown == &html ? 2 : 1); // a thumbnail, and the full view
        }
        // The window from 0 to 3 s becomes the media fragment after the #. That # must be a real
        // one, while one inside a name has to be written %23, or it would cut the path short.
        EXPECT_NE(html.find("src=\"../" + c.url + "#t=0,3\""), std::string::npos);
        EXPECT_NE(html.find("href=\"" + c.url + ".png\""), std::string::npos);
        // Links on the batch page start with the recording's folder, those on the recording's own
        // page do not.
        EXPECT_NE(batch.find("href=\"" + c.url + "/index.html\""), std::string::npos);
        EXPECT_NE(batch.find("src=\"" + c.url + "/" + c.url + ".png\""), std::string::npos);
    }
    // The ampersand is escaped once and only where the text had one: escaping it after the
    // brackets would turn &lt; into &amp;lt;.
    EXPECT_EQ(html_escaped("<a href='x'>\"&</a>"),
              "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&lt;/a&gt;");
}

// Each byte in its place, both digits of each, in lower case as the colour
// bar's stops have always been written.
TEST(web_text, writes_colours_as_css_hex_in_red_green_blue_order) {
    // 0x0a needs its leading zero, and its three differing bytes reveal a swapped order: blue
    // first would give #f07f0a.
    const std::pair<std::array<std::uint8_t, 3>, const char*> cases[] = {
        {{0, 0, 0}, "#000000"},
        {{255, 255, 255}, "#ffffff"},
        {{0x0a, 0x7f, 0xf0}, "#0a7ff0"},
        {{0xab, 0xcd, 0xef}, "#abcdef"},
    };
    for (const auto& [rgb, text] : cases) {
        EXPECT_EQ(hex_colour(rgb), text);
    }
}

TEST(index_page, labels_windows_with_clock_times) {
    // The third span crosses an hour: 3599 s is 59 min 59 s and 3602 s is 1 h 2 s. In the last,
    // 359999 s is 99 h 59 min 59 s and 360002 s is 100 h 2 s, where the hours grow to three digits
    // instead of wrapping.
    const std::pair<std::pair<std::int64_t, std::int64_t>, const char*> cases[] = {
        {{0, 3}, "00:00:00-00:00:03"},
        {{180, 183}, "00:03:00-00:03:03"},
        {{3599, 3602}, "00:59:59-01:00:02"},
        {{359999, 360002}, "99:59:59-100:00:02"}, // hours beyond 99 in full
    };
    for (const auto& [span, label] : cases) {
        EXPECT_EQ(clock_span(span.first, span.second), label);
    }
}

// One run of the program and what its page must say. Paths in `args` and `page` are relative to
// the scratch folder. `present` and `absent` are searched for as exact pieces of the HTML, so a
// change to the markup means a change here as well.
struct run_case {
    const char* name;
    std::vector<std::string> args;
    std::string page; // written by the run
    // The exit status: 1 also for a batch in which one recording failed, though its page is
    // written all the same.
    int status;
    std::vector<std::string> present; // in that page
    std::vector<std::string> absent;
    // A shell command whose output is piped in, such as `cat rec.wav`. The default lets the other
    // cases leave it out.
    std::string input = ""; // piped to standard input
};

// Recordings beside the runs: four seconds of a tone, in several containers.
void write_recordings(const scratch_dir& dir) {
    // Four seconds, so a step of 2 s gives two pictures, 0 to 2 and 2 to 4, the names the cases
    // below look for.
    write_bytes(dir / "rec.wav", tone_wav(8000, 4.0, 1000.0, false));
    // Two channels of 8000 frames a second for 4 s, interleaved: 64000 values.
    std::vector<std::int64_t> frames(2 * 8000 * 4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<std::int64_t>(1000.0 * std::sin(0.7 * static_cast<double>(i)));
    }
    write_bytes(dir / "rec.aiff",
                libsndfile_bytes(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 8000, 16, frames));
    write_bytes(dir / "rec.flac",
                libsndfile_bytes(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 8000, 16, frames));
    // A recording's folder in a batch is its name without the extension, so rec.flac would share
    // `rec` with rec.wav; this copy gets the folder `tone`.
    std::filesystem::copy_file(dir / "rec.flac", dir / "tone.flac");
    write_bytes(dir / "broken.wav", "RIFF and then nothing of a recording");
    // Shorter than one window of 2 s: nothing is pictured, which is reported as a note and not as
    // a failure.
    write_bytes(dir / "short.wav", tone_wav(8000, 1.0, 1000.0, false));
    // One good recording, one unreadable, one too short and another good one. With 2 s windows
    // that makes 2 + 0 + 0 + 2 = 4 pictures and one failure.
    write_bytes(dir / "list", "rec.wav\nbroken.wav\nshort.wav\ntone.flac\n");
    // Eight windows of 1 s, two more than the six thumbnails a row of the top page shows.
    write_bytes(dir / "long.wav", tone_wav(8000, 8.0, 1000.0, false));
    write_bytes(dir / "long_list", "long.wav\n");
    // The second entry is 5000 characters long and the list fails on it, when rec.wav is already
    // done. The entry after it is never reached, so `tone` must not appear on the page.
    write_bytes(dir / "list_cut", "rec.wav\n" + std::string(5000, 'x') + "\ntone.flac\n");
}

// The cases cover single runs and batches, pictures and arrays, and runs that fail or picture
// nothing. Positions are percentages from the top: on the colour bar for `top:80`, which runs from
// -80 to 0 dB, the mark at -60 lies at 60 / 80 = 75%.
const run_case run_cases[] = {
    // Pictures inside their legends: thumbnails of the picture alone, cut
    // out of the canvas by the page, beside the page's own scales; the
    // whole canvas at full size (fails when thumbnails shrink the canvas,
    // its 5-pixel text unreadable, or lose their scales).
    {"pictures inside their legends",
     {"--index", "--legend", "--size", "200", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"200 x 200 px, each inside a legend of ", "href=\"from_0002_to_0004.png\"",
      "<a class=\"picture\" href=\"from_0002_to_0004.png\"><span class=\"crop\" "
      "style=\"width:180px;height:180px\"><img src=\"from_0002_to_0004.png\"",
      "data-label=\"4 kHz\"", "linear-gradient(to top",
      "<img id=\"viewer-picture\" alt=\"\" width=\"3"},
     {"width=\"200\" height=\"200\""}},
    {"pictures in window order, each with its sound",
     {"--index", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"<h1>rec.wav</h1>", "href=\"from_0000_to_0002.png\"", "href=\"from_0002_to_0004.png\"",
      "00:00:02-00:00:04", "src=\"../rec.wav#t=2,4\"", "data-label=\"4 kHz\"", "10·ln P",
      "linear-gradient(to top,#000080,#000084,"},
     {"No sound", "class=\"kept\"", "Nothing was pictured"}},
    {"a run that pictures nothing says why",
     {"--index", "-s", "10", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"Nothing was pictured: the recording lasts 4.00 s"},
     {"<li "}},
    // Fails when a plan with no window keeps the picture format and size it
    // was never given ("1 x 1 px" on a page of arrays).
    {"arrays of a run that pictures nothing: no picture size",
     {"--index", "--format", "npy", "-s", "10", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"Nothing was pictured: the recording lasts 4.00 s", "NumPy files of dB"},
     {" px", "colour map"}},
    {"a recording that cannot be read",
     {"--index", "broken.wav", "2", "out"},
     "out/index.html",
     1,
     {"<h1>broken.wav</h1>", "Stopped: cannot read recording &#39;broken.wav&#39;"},
     {"<li "}},
    {"standard input has no player",
     {"--index", "-", "2", "out"},
     "out/index.html",
     0,
     {"No sound: the recording came on standard input", "href=\"from_0002_to_0004.png\""},
     {"<audio"},
     "cat rec.wav"},
    {"a container not every browser plays",
     {"--index", "rec.aiff", "2", "out"},
     "out/index.html",
     0,
     {"No sound: not every current browser plays AIFF recordings of 16-bit PCM"},
     {"<audio"}},
    {"FLAC plays",
     {"--index", "rec.flac", "2", "out"},
     "out/index.html",
     0,
     {"src=\"../rec.flac#t=0,2\""},
     {"No sound"}},
    {"levels in dB below each picture's peak, grey, mel",
     {"--index", "--levels", "top:80", "--colormap", "gray", "--frequency-scale", "mel", "rec.wav",
      "2", "out"},
     "out/index.html",
     0,
     {"dB below each picture&#39;s own peak", "linear-gradient(to top,#000000,#ffffff)",
      "data-label=\"-80\"", "data-label=\"0\"", "mel, 128 bands, 0 Hz to 4 kHz",
      "data-label=\"1 kHz\""},
     {}},
    {"levels of fractions of a dB: marks at whole steps",
     {"--index", "--levels", "-1:0.2", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"data-label=\"-1\"", "data-label=\"-0.6\"", "data-label=\"0\"", "data-label=\"0.2\""},
     {"e-1"}},
    {"arrays are linked",
     {"--index", "--format", "npy", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"<a href=\"from_0002_to_0004.npy\">", "src=\"../rec.wav#t=2,4\""},
     {"<img"}},
    {"a batch's top page: every recording with its count, failure and first pictures",
     {"--index", "--batch", "list", "2", "out"},
     "out/index.html",
     1,
     {"<td class=\"name\"><a href=\"rec/index.html\">rec.wav</a></td><td class=\"count\">2</td>"
      "<td class=\"thumbnails\"><a class=\"thumbnails\" href=\"rec/index.html\" "
      "tabindex=\"-1\"><img src=\"rec/from_0000_to_0002.png\" alt=\"00:00:00-00:00:02\" "
      "loading=\"lazy\" width=\"96\" height=\"96\"><img src=\"rec/from_0002_to_0004.png\"",
      "<tr class=\"failed\"><td class=\"name\"><a href=\"broken/index.html\">broken.wav</a><div "
      "class=\"note\">cannot read recording",
      "</div></td><td class=\"count\">0</td><td class=\"thumbnails\"></td></tr>",
      "<a href=\"tone/index.html\">tone.flac</a>", "4 recordings, 4 pictures, 1 failed",
      "<a href=\"short/index.html\">short.wav</a><div class=\"note\">nothing "
      "pictured: the recording lasts 1.00 s"},
     {}},
    {"a batch's top page shows no more than the first six pictures",
     {"--index", "--batch", "long_list", "1", "out"},
     "out/index.html",
     0,
     {"<td class=\"count\">8</td>", "src=\"long/from_0000_to_0001.png\"",
      "src=\"long/from_0005_to_0006.png\""},
     {"src=\"long/from_0006_to_0007.png\""}},
    // Fails when the top page shrinks the canvas as its thumbnail.
    {"a batch's top page of pictures inside legends: the pictures alone",
     {"--index", "--legend", "--batch", "list", "2", "out"},
     "out/index.html",
     1,
     {"<a class=\"thumbnails\" href=\"rec/index.html\" tabindex=\"-1\"><span class=\"crop\" "
      "style=\"width:96px;height:96px\"><img src=\"rec/from_0000_to_0002.png\""},
     {}},
    {"a batch's top page of arrays: counted as arrays, no thumbnail",
     {"--index", "--format", "npy", "--batch", "list", "2", "out"},
     "out/index.html",
     1,
     {"4 recordings, 4 arrays, 1 failed.", "<th>arrays</th></tr>",
      "<a href=\"rec/index.html\">rec.wav</a></td><td class=\"count\">2</td></tr>"},
     {"<img", "pictures", "class=\"thumbnails\""}},
    {"a batch's recording page",
     {"--index", "--batch", "list", "2", "out"},
     "out/rec/index.html",
     1,
     {"src=\"../../rec.wav#t=0,2\"", "href=\"from_0000_to_0002.png\""},
     {}},
    {"a list that fails after a recording: the run stopped, the recording did not",
     {"--index", "--batch", "list_cut", "2", "out"},
     "out/index.html",
     1,
     {"<p class=\"failure\">Stopped: cannot read the list of recordings &#39;list_cut&#39;: its "
      "entry 2",
      "<tr><td class=\"name\"><a href=\"rec/index.html\">rec.wav</a></td><td "
      "class=\"count\">2</td>",
      "1 recording, 2 pictures."},
     {"class=\"failed\"", "tone"}},
    {"... and the recording's page shows no failure",
     {"--index", "--batch", "list_cut", "2", "out"},
     "out/rec/index.html",
     1,
     {"href=\"from_0002_to_0004.png\""},
     {"Stopped"}},
    {"a batch's refused recording has a page in its folder",
     {"--index", "--batch", "list", "2", "out"},
     "out/broken/index.html",
     1,
     {"Stopped: cannot read recording"},
     {}},
    {"a log axis from 0 Hz: its marks where its bands put them",
     {"--index", "--frequency-scale", "log", "--segment", "256", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"style=\"top:14.0067%\" data-label=\"2 kHz\"", "style=\"top:28.4040%\" data-label=\"1 kHz\"",
      "style=\"top:90.6282%\" data-label=\"50 Hz\""},
     {"nan", "inf"}},
    {"the colour bar's marks: the lowest level at the bottom",
     {"--index", "--levels", "top:80", "rec.wav", "2", "out"},
     "out/index.html",
     0,
     {"style=\"top:100.0000%\" data-label=\"-80\"", "style=\"top:75.0000%\" data-label=\"-60\"",
      "style=\"top:0.0000%\" data-label=\"0\""},
     {}},
    {"a list shared once has the top page of a list not shared",
     {"--index", "--batch", "--shard", "0/1", "list", "2", "out"},
     "out/index.html",
     1,
     {"<h1>list</h1>", "4 recordings, 4 pictures, 1 failed."},
     {"--shard", "-of-"}},
};

// Runs the whole program for each case and reads the page it left. A run that stopped or pictured
// nothing has to leave a page too, so the page is looked for whatever the exit status.
TEST(index_option, writes_the_page_of_what_each_run_pictured_or_why_not) {
    for (const auto& c : run_cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a page left by an earlier case cannot stand in for
        // one this run failed to write.
        scratch_dir dir;
        write_recordings(dir);
        const program_result result = run_program(dir, c.args, "", "", c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        ASSERT_TRUE(std::filesystem::exists(dir / c.page)) << result.err;
        const std::string page = read_bytes(dir / c.page);
        for (const auto& part : c.present) {
            EXPECT_NE(page.find(part), std::string::npos) << part;
        }
        // These pieces guard against contradictions, such as a player beside the note that there
        // is no sound.
        for (const auto& part : c.absent) {
            EXPECT_EQ(page.find(part), std::string::npos) << part;
        }
    }
}

TEST(index_option, lists_kept_pictures_and_writes_nothing_without_the_option) {
    scratch_dir dir;
    write_recordings(dir);
    const program_result plain = run_program(dir, {"rec.wav", "2", "out"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The complete listing shows that a run without --index adds no page beside its pictures.
    EXPECT_EQ(directory_names(dir / "out"),
              (std::vector<std::string>{"from_0000_to_0002.png", "from_0002_to_0004.png"}));
    // With -k the next run finds the first picture in place and makes only this one anew, so the
    // page has one of each kind.
    std::filesystem::remove(dir / "out/from_0002_to_0004.png");
    const program_result kept = run_program(dir, {"--index", "-k", "rec.wav", "2", "out"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    const std::string page = read_bytes(dir / "out/index.html");
    const auto first = page.find("data-span=\"00:00:00-00:00:02\"");
    const auto second = page.find("data-span=\"00:00:02-00:00:04\"");
    // Both positions have to be found before they are used: substr throws when its start lies past
    // the end of the page.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // The text between the two spans belongs to the first window and the text from the second on
    // to the second window, so the mark has to be in the first part and not in the other. This
    // relies on the page listing windows in time order.
    EXPECT_NE(page.substr(first, second - first).find("class=\"kept\""), std::string::npos);
    EXPECT_EQ(page.substr(second).find("class=\"kept\""), std::string::npos);
}

// A run killed while writing a page leaves its temporary file; the next run
// into the same folders removes it, the batch's top folder included.
TEST(index_option, a_killed_runs_temporary_pages_go_with_the_next_run) {
    scratch_dir dir;
    write_recordings(dir);
    write_bytes(dir / "one", "rec.wav\n");
    const std::string stale = temporary_name("index.html", 0); // unlocked: its writer is gone
    // The three kinds of folder a page is written to: that of a single run, the top of a batch,
    // and a recording's folder inside the batch. Each gets a half-written page under the temporary
    // name.
    for (const char* folder : {"single", "batch", "batch/rec"}) {
        std::filesystem::create_directories(dir / folder);
        write_bytes(dir / folder / stale, "<!DOCTYPE html>\n<html");
    }
    const program_result single = run_program(dir, {"--index", "rec.wav", "2", "single"});
    ASSERT_EQ(single.status, 0) << single.err;
    const program_result batch = run_program(dir, {"--index", "--batch", "one", "2", "batch"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    // Comparing complete listings proves two things at once: the stale file is gone, and the new
    // page was left under its final name with no temporary file of its own.
    EXPECT_EQ(
        directory_names(dir / "single"),
        (std::vector<std::string>{"from_0000_to_0002.png", "from_0002_to_0004.png", "index.html"}));
    EXPECT_EQ(directory_names(dir / "batch"), (std::vector<std::string>{"index.html", "rec"}));
    EXPECT_EQ(
        directory_names(dir / "batch/rec"),
        (std::vector<std::string>{"from_0000_to_0002.png", "from_0002_to_0004.png", "index.html"}));
}

// Shards of one list share out_dir: no share's top page replaces another's.
TEST(index_option, each_share_of_a_list_has_a_top_page_of_its_own) {
    scratch_dir dir;
    write_recordings(dir);
    // Named after share 1's page, so that cleaning has to recognise the numbered names as well as
    // index.html.
    const std::string stale = temporary_name("index-1-of-2.html", 0); // of a killed share
    std::filesystem::create_directories(dir / "out");
    write_bytes(dir / "out" / stale, "<!DOCTYPE html>\n<html");
    for (const char* shard : {"0/2", "1/2"}) {
        const program_result result =
            run_program(dir, {"--index", "--batch", "--shard", shard, "list", "2", "out"});
        // The first share has rec.wav and short.wav and succeeds, as a recording that is too short
        // is no failure. The second has broken.wav and exits with 1.
        EXPECT_EQ(result.status, std::string(shard) == "0/2" ? 0 : 1) << result.err;
    }
    // With two shares neither writes the plain index.html, since the second to finish would
    // replace the first one's page.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/index.html"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / stale));
    // Entries 0 and 2, then 1 and 3.
    const std::pair<const char*, std::vector<std::string>> shares[] = {
        {"out/index-0-of-2.html",
         {"<h1>list (--shard 0/2)</h1>", "href=\"rec/index.html\"", "href=\"short/index.html\"",
          "2 recordings, 2 pictures."}},
        {"out/index-1-of-2.html",
         {"<h1>list (--shard 1/2)</h1>", "href=\"broken/index.html\"", "href=\"tone/index.html\"",
          "2 recordings, 2 pictures, 1 failed."}},
    };
    // Each page counts its own share only: rec.wav gives 2 pictures and short.wav none; tone.flac
    // gives 2 and broken.wav fails.
    for (const auto& [page_path, parts] : shares) {
        SCOPED_TRACE(page_path);
        ASSERT_TRUE(std::filesystem::exists(dir / page_path));
        const std::string page = read_bytes(dir / page_path);
        for (const auto& part : parts) {
            EXPECT_NE(page.find(part), std::string::npos) << part;
        }
    }
}

// A picture that cannot be written (a folder stands under its name) is
// counted on its recording's page, and counts as handled: a list that fails
// after the recording does not make its page say it was stopped.
TEST(index_option, counts_the_pictures_that_could_not_be_written) {
    scratch_dir dir;
    write_recordings(dir);
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Relative to the scratch folder, and in the same form in which the program's error
        // message names the picture.
        const char* unwritable; // a folder made there first
        const char* page;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"one recording",
         {"--index", "rec.wav", "2", "out"},
         "out/from_0000_to_0002.png",
         "out/index.html",
         {"<p class=\"failure\">1 picture could not be written and is missing here.</p>",
          "href=\"from_0002_to_0004.png\""},
         {"Stopped", "href=\"from_0000_to_0002.png\""}},
        {"a batch's recording, its list failing after it",
         {"--index", "--batch", "list_cut", "2", "out"},
         "out/rec/from_0000_to_0002.png",
         "out/rec/index.html",
         {"<p class=\"failure\">1 picture could not be written and is missing here.</p>",
          "href=\"from_0002_to_0004.png\""},
         {"Stopped"}},
        {"... and the batch's page",
         {"--index", "--batch", "list_cut", "2", "out"},
         "out/rec/from_0000_to_0002.png",
         "out/index.html",
         {"<tr><td class=\"name\"><a href=\"rec/index.html\">rec.wav</a></td><td "
          "class=\"count\">1</td><td class=\"thumbnails\"><a class=\"thumbnails\" "
          "href=\"rec/index.html\" tabindex=\"-1\"><img src=\"rec/from_0002_to_0004.png\" "
          "alt=\"00:00:02-00:00:04\"",
          "Stopped: cannot read the list of recordings"},
         {"class=\"failed\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one scratch folder and its recordings, so what the last case wrote is
        // cleared first. Otherwise its picture or page could be taken for this run's.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / c.unwritable);
        const program_result result = run_program(dir, c.args);
        // One picture that cannot be written is enough for status 1, even when the list itself was
        // read to its end.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot write picture '" + std::string(c.unwritable) + "'"),
                  std::string::npos)
            << result.err;
        ASSERT_TRUE(std::filesystem::exists(dir / c.page)) << result.err;
        const std::string page = read_bytes(dir / c.page);
        for (const auto& part : c.present) {
            EXPECT_NE(page.find(part), std::string::npos) << part;
        }
        // "Stopped" must be missing from a recording's page even when the list fails later,
        // because both of its windows were dealt with. On the batch's page the word belongs to the
        // list, and there the row must not be marked as failed.
        for (const auto& part : c.absent) {
            EXPECT_EQ(page.find(part), std::string::npos) << part;
        }
    }
}

TEST(index_option, a_page_that_cannot_be_written_is_reported_and_the_pictures_stay) {
    scratch_dir dir;
    write_recordings(dir);
    // A directory under the page's own name makes only the page impossible to write; the picture
    // names beside it are free.
    std::filesystem::create_directories(dir / "out/index.html");
    const program_result result = run_program(dir, {"--index", "rec.wav", "2", "out"});
    EXPECT_TRUE(failed_with(result, 1, "cannot write page 'out/index.html'"));
    // The 4 s recording gives two pictures, and standard output still has its two lines although
    // the run ends with status 1.
    EXPECT_EQ(line_count(result.out), 2u);
}

} // namespace
