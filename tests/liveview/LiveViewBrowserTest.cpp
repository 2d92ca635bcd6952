// The live view in a real browser: Chromium headless opens the page of a running collector,
// events are posted, and the page must show them, their counts and the marked problems of a
// broken one, in a picture that is not blank.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "collector/Collector.h"
#include "engine/render/Png.h"
#include "liveview/EventLines.h"
#include "liveview/HeadlessChromium.h"

namespace tether {
namespace {

using json = nlohmann::json;
using test::GoodLine;
using test::HeadlessChromium;

// Carried by the line the first test breaks and by the upload the phone test has refused. The
// first test finds it again as the data-id of the row marked broken.
const std::string BROKEN_ID = "c0ffee00-1234-4abc-8def-0123456789ab";
// Given to one line only, so typing it into the filter must leave exactly one row. A second line
// with this user in the first test would break that check.
const std::string OTHER_USER = "0d9e8f7a-6b5c-4d3e-9f1a-2b3c4d5e6f70";

// Collects six bits per character in buffer and writes a byte as soon as eight are there; bits
// counts those not yet written. For "TWFu", T is 19 and W is 22, so buffer is 19 * 64 + 22 = 1238
// with 12 bits; 1238 >> 4 is 77, an 'M', and 4 bits wait for the next character.
std::string Base64Decode(const std::string& text) {
    std::string out;
    int bits = 0, buffer = 0;
    for (char c : text) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        // Padding and line breaks are outside the alphabet and add no bits. Fewer than eight bits
        // left at the end are dropped: "TQ==" gives the one byte 'M' and loses 4 bits of filling.
        if (value < 0) continue;
        buffer = (buffer << 6) | value;
        bits += 6;
        if (bits >= 8) {
            // Lowered before the shift, so bits is then the distance of the oldest waiting byte
            // from the low end.
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// Waits in the page (bounded) until a condition holds, then gives the value of an expression.
std::string WhenThen(const std::string& condition, const std::string& value) {
    // The condition is tested at once and then every 25 ms, for about 8 seconds. It is pasted in
    // twice: as code, and through json's dump as a quoted string, so that the quotes inside a
    // selector cannot end the error text early. Both arguments must be plain expressions without a
    // semicolon. The rejection names the condition and quotes up to 2000 characters of the page,
    // to show what was there instead.
    return "new Promise((resolve, reject) => { const start = Date.now(); (function check() {"
           " if (" +
           condition + ") return resolve(" + value +
           ");"
           " if (Date.now() - start > 8000) return reject(new Error('timed out: ' + " +
           json(condition).dump() +
           " + ' / ' + document.body.innerText.slice(0, 2000)));"
           " setTimeout(check, 25); })(); })";
}

TEST(LiveViewBrowserTest, ThePageShowsEventsAsTheyArriveWithCountsAndMarkedProblems) {
    std::string browser = HeadlessChromium::Find();
    if (browser.empty())
        GTEST_SKIP() << "no browser: install Debian's chromium (scripts/install-deps.sh does), "
                        "or set TETHER_CHROMIUM to a Chromium or Chrome binary";

    Collector collector;
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    // Builds one JSON array from finished lines: body is just "[" before the first one, so its
    // size of 1 means no comma yet. An ASSERT_ that fails here returns from the lambda, not from
    // the test.
    auto post = [&](const std::vector<std::string>& lines) {
        std::string body = "[";
        for (const std::string& line : lines) body += (body.size() > 1 ? "," : "") + line;
        auto result = client.Post(Collector::PATH, body + "]", "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
    };
    // Two events before the page opens, two while it is open.
    post({GoodLine("game_start", "11111111-1111-4111-8111-111111111111"),
          GoodLine("game_finish", "22222222-2222-4222-8222-222222222222")});

    // Started after the first post, so those two events can reach the page only as backlog.
    // Declared after the collector, it is also destroyed before it.
    HeadlessChromium chromium;
    ASSERT_TRUE(chromium.Start(browser, 1280, 900, error)) << error << "\n" << chromium.Log();
    ASSERT_TRUE(chromium.Call("Page.navigate", {{"url", collector.BaseUrl() + "/"}}, error))
        << error;
    auto shown =
        chromium.Evaluate(WhenThen("document.querySelectorAll('#events tr.event').length === 2 && "
                                   "document.querySelector('#connection').textContent === 'live'",
                                   "true"),
                          error);
    // Both conditions matter: two rows show that the backlog has arrived, and 'live' that the page
    // is connected, so the next two events test the stream.
    ASSERT_TRUE(shown) << error << "\n" << chromium.Log();

    std::string broken = GoodLine("level_up", BROKEN_ID, OTHER_USER);
    // 24 is the length of the timestamp and 15, below, that of "c0_val":"hard" with its quotes.
    // Both texts must occur in what GoodLine builds: otherwise find gives npos and replace throws.
    // The result is still valid JSON, with two wrong values.
    broken.replace(broken.find("2026-12-24T03:10:59.123Z"), 24, "24/12/2026 03:10");
    broken.replace(broken.find(R"("c0_val":"hard")"), 15, R"("c0_val":3)");
    // The broken line goes last in the batch, which puts it at the top of the list.
    post({GoodLine("game_start", "33333333-3333-4333-8333-333333333333"), broken});

    // Rows and total are awaited together, and everything is then read in one expression, so the
    // names and the counts describe the same moment.
    auto page = chromium.Evaluate(
        WhenThen("document.querySelectorAll('#events tr.event').length === 4 && "
                 "document.querySelector('#total').textContent === '4'",
                 "({names: [...document.querySelectorAll('#events tr.event .name')].map(e => "
                 "e.textContent),"
                 " brokenIds: [...document.querySelectorAll('#events tr.broken')].map(e => "
                 "e.dataset.id),"
                 " byName: Object.fromEntries([...document.querySelectorAll('#by-name tr')].map("
                 "   r => [r.dataset.name, Number(r.querySelector('.count').textContent)])),"
                 " byType: Object.fromEntries([...document.querySelectorAll('#by-type tr')].map("
                 "   r => [r.dataset.type, Number(r.querySelector('.count').textContent)]))})"),
        error);
    ASSERT_TRUE(page) << error;
    // The outer parentheses keep the commas between the braces from splitting the macro's
    // arguments. From the top: the second post backwards, then the first post backwards.
    EXPECT_EQ((*page)["names"], (json{"level_up", "game_start", "game_finish", "game_start"}))
        << "newest first";
    EXPECT_EQ((*page)["brokenIds"], (json{BROKEN_ID}));
    // Pairs that begin with a string make json build an object here, not an array. game_start is 2
    // because one came from the backlog and one over the stream, so the counts cover both.
    EXPECT_EQ((*page)["byName"], (json{{"game_start", 2}, {"game_finish", 1}, {"level_up", 1}}));
    EXPECT_EQ((*page)["byType"], (json{{"app", 3}, {"custom", 1}}));

    // One click opens the whole line with its problems marked on their members.
    auto detail = chromium.Evaluate(
        "document.querySelector('#events tr.broken').click();" +
            WhenThen(
                "!document.querySelector('#detail').hidden",
                "({problems: [...document.querySelectorAll('#detail-problems li.problem code')]"
                "   .map(e => e.textContent),"
                " marked: [...document.querySelectorAll('#detail-json .member.bad .key')]"
                "   .map(e => e.textContent.trim()),"
                " members: document.querySelectorAll('#detail-json .member').length})"),
        error);
    ASSERT_TRUE(detail) << error;
    // A problem is listed by its full path, but the mark sits on the outer member: cvars.c0_val
    // marks "cvars". The marked keys carry their JSON quotes, as the page prints them.
    EXPECT_EQ((*detail)["problems"], (json{"created_at", "cvars.c0_val"}));
    EXPECT_EQ((*detail)["marked"], (json{"\"created_at\"", "\"cvars\""}));
    // Ties the test to the line GoodLine builds: a member added there changes this number. It
    // proves that the members without a problem are shown too.
    EXPECT_EQ((*detail)["members"], 23);

    // The picture, with the detail open, before the filter narrows the list.
    auto shot = chromium.Call("Page.captureScreenshot", {{"format", "png"}}, error);
    ASSERT_TRUE(shot) << error;
    // The browser's protocol returns the picture as base64 text inside its JSON answer.
    std::string png = Base64Decode((*shot)["data"].get<std::string>());
    const char* keep = std::getenv("TETHER_LIVEVIEW_SCREENSHOT");
    // A name set in the environment keeps the picture for a person to look at; unset and empty
    // both mean a temporary file. The process id in its name keeps test runs at the same time from
    // overwriting each other.
    std::string path = keep && *keep ? keep
                                     : (std::filesystem::temp_directory_path() /
                                        ("tether-liveview-" + std::to_string(getpid()) + ".png"))
                                           .string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before ReadPng opens it.
    std::ofstream(path, std::ios::binary) << png;
    auto image = ReadPng(path, error);
    // Removed before the check, so a picture that cannot be read leaves no file behind either.
    if (!keep || !*keep) std::filesystem::remove(path);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->Width(), 1280);
    EXPECT_EQ(image->Height(), 900);
    // Every third pixel in both directions is enough: 427 columns by 300 rows, 128100 samples. A
    // blank page would give one colour.
    std::set<std::uint32_t> colours;
    for (int y = 0; y < image->Height(); y += 3)
        for (int x = 0; x < image->Width(); x += 3) colours.insert(image->PixelAt(x, y));
    EXPECT_GT(colours.size(), 50u) << "the screenshot is blank";

    // The filter keeps the events of one user, session or name.
    auto filtered =
        chromium.Evaluate("const filter = document.querySelector('#filter'); filter.value = '" +
                              OTHER_USER + "'; filter.dispatchEvent(new Event('input'));" +
                              WhenThen("document.querySelectorAll('#events tr.event').length === 1",
                                       "document.querySelector('#events tr.event').dataset.id"),
                          error);
    ASSERT_TRUE(filtered) << error;
    // Setting the value from a script fires no input event, which is why the expression sends one
    // itself. Of the four rows, only the broken one has this user.
    EXPECT_EQ(*filtered, BROKEN_ID);
}

// The page opens on the latest events; older ones come from the store when asked, and open like
// any other.
TEST(LiveViewBrowserTest, OlderEventsAreReadFromTheStoreOnAsk) {
    std::string browser = HeadlessChromium::Find();
    if (browser.empty()) GTEST_SKIP() << "no browser (see the first test)";

    CollectorSettings settings;
    // Smaller than the eight events posted, so five of them must come from the store.
    settings.liveView.backlog = 3;
    Collector collector(settings);
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        // The digit completes the last group to twelve characters and also gives the order: ids[7]
        // is the newest. This holds for up to ten events.
        ids.push_back("00000000-0000-4000-8000-00000000000" + std::to_string(i));
        auto result = client.Post(Collector::PATH, "[" + GoodLine("game_start", ids.back()) + "]",
                                  "application/json");
        ASSERT_TRUE(result && result->status == 200);
    }

    HeadlessChromium chromium;
    ASSERT_TRUE(chromium.Start(browser, 1280, 900, error)) << error << "\n" << chromium.Log();
    ASSERT_TRUE(chromium.Call("Page.navigate", {{"url", collector.BaseUrl() + "/"}}, error))
        << error;
    // Pasted both as a whole value and as a member of an object, so it has to stay one expression.
    const std::string listed =
        "[...document.querySelectorAll('#events tr.event')]"
        ".map(tr => tr.dataset.id)";
    auto latest = chromium.Evaluate(
        WhenThen("document.querySelectorAll('#events tr.event').length === 3", listed), error);
    ASSERT_TRUE(latest) << error << "\n" << chromium.Log();
    // The backlog is the newest three, not the first three stored.
    EXPECT_EQ(*latest, json({ids[7], ids[6], ids[5]}));

    auto all = chromium.Evaluate(
        "document.querySelector('#older').click();" +
            WhenThen("document.querySelectorAll('#events tr.event').length === 8",
                     "({ids: " + listed +
                         ", button: document.querySelector('#older').textContent,"
                         " disabled: document.querySelector('#older').disabled})"),
        error);
    // One click has to bring all five missing events. Only the row count is awaited, so the button
    // must already have its final text and state when the eighth row is there.
    ASSERT_TRUE(all) << error << "\n" << chromium.Log();
    EXPECT_EQ((*all)["ids"],
              json({ids[7], ids[6], ids[5], ids[4], ids[3], ids[2], ids[1], ids[0]}));
    EXPECT_EQ((*all)["button"], "No older events in the store");
    EXPECT_EQ((*all)["disabled"], true);

    // The last row is the oldest event, one the page got by asking, so this shows that such rows
    // open too.
    auto detail =
        chromium.Evaluate("document.querySelector('#events tr.event:last-child').click();" +
                              WhenThen("!document.querySelector('#detail').hidden",
                                       "document.querySelector('#detail-title').textContent"),
                          error);
    ASSERT_TRUE(detail) << error;
    EXPECT_NE(detail->get<std::string>().find(ids[0]), std::string::npos) << *detail;
}

// At a phone's width (390 px) nothing scrolls sideways, an event's line opens under the list, and
// uploads that were refused or failed are listed as they are answered: status, reason, size and
// the address they came from.
TEST(LiveViewBrowserTest, AtAPhonesWidthThePageFitsAndListsFailedUploads) {
    std::string browser = HeadlessChromium::Find();
    if (browser.empty()) GTEST_SKIP() << "no browser (see the test above)";

    Collector collector;
    std::string error;
    ASSERT_TRUE(collector.Start(error)) << error;
    httplib::Client client("127.0.0.1", collector.Port());
    // Gives back the status instead of asserting 200, because refusals are expected here; -1
    // stands for no answer at all.
    auto post = [&](const std::string& body, const char* contentType) {
        auto result = client.Post(Collector::PATH, body, contentType);
        return result ? result->status : -1;
    };
    ASSERT_EQ(post("[" + GoodLine("game_start", "11111111-1111-4111-8111-111111111111") + "," +
                       GoodLine("game_finish", "22222222-2222-4222-8222-222222222222") + "]",
                   "application/json"),
              200);
    // Refused for its content type before the page opens, so the page must learn of it on loading.
    ASSERT_EQ(post("[]", "text/plain"), 415);

    HeadlessChromium chromium;
    ASSERT_TRUE(chromium.Start(browser, 390, 844, error)) << error << "\n" << chromium.Log();
    // Set before the navigation, so the page is laid out at this width from its first load.
    ASSERT_TRUE(chromium.Call(
        "Emulation.setDeviceMetricsOverride",
        {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", true}}, error))
        << error;
    ASSERT_TRUE(chromium.Call("Page.navigate", {{"url", collector.BaseUrl() + "/"}}, error))
        << error;
    ASSERT_TRUE(chromium.Evaluate(WhenThen("document.querySelectorAll('#events tr.event').length "
                                           "=== 2 && document.querySelectorAll('#failures li')"
                                           ".length === 1",
                                           "true"),
                                  error))
        << error << "\n"
        << chromium.Log();

    // One more while the page is open: an injected failure.
    collector.SetFailRate(1.0);
    // Kept in a variable because its size is compared with the one the page lists.
    std::string body = "[" + GoodLine("level_up", BROKEN_ID) + "]";
    ASSERT_EQ(post(body, "application/json"), 503);
    // The upload has been answered by now, so putting the rate back cannot change its result.
    collector.SetFailRate(0.0);
    auto failures =
        chromium.Evaluate(WhenThen("document.querySelectorAll('#failures li').length === 2",
                                   "[...document.querySelectorAll('#failures li')].map(li => ({"
                                   " status: li.dataset.status,"
                                   " reason: li.querySelector('.reason').textContent,"
                                   " size: li.querySelector('.size').textContent,"
                                   " from: li.querySelector('.from').textContent}))"),
                          error);
    ASSERT_TRUE(failures) << error;
    ASSERT_EQ(failures->size(), 2u) << failures->dump();
    // A string, since the values of a dataset are strings.
    EXPECT_EQ((*failures)[0]["status"], "503") << "newest first";
    EXPECT_EQ((*failures)[0]["reason"], "injected failure");
    EXPECT_EQ((*failures)[0]["size"], std::to_string(body.size()) + " B");
    EXPECT_EQ((*failures)[1]["status"], "415");
    EXPECT_EQ((*failures)[1]["reason"], "Content-Type must be application/json");
    // rfind from position 0 tests for a prefix. The port after the colon is picked anew for a
    // connection, so it is not compared.
    for (const auto& failure : *failures)
        EXPECT_EQ(failure["from"].get<std::string>().rfind("127.0.0.1:", 0), 0u) << failure;

    // Nothing wider than the screen, with an event's line open under the list.
    auto layout = chromium.Evaluate(
        "document.querySelector('#events tr.event').click();" +
            WhenThen("!document.querySelector('#detail').hidden",
                     "({page: document.documentElement.scrollWidth, screen: window.innerWidth,"
                     " listBottom: document.querySelector('.table-wrap').getBoundingClientRect()"
                     "   .bottom + window.scrollY,"
                     " detailTop: document.querySelector('#detail').getBoundingClientRect().top"
                     "   + window.scrollY})"),
        error);
    ASSERT_TRUE(layout) << error;
    // Shows that the override took hold; without it the next check would measure another width.
    EXPECT_EQ((*layout)["screen"], 390);
    EXPECT_LE((*layout)["page"].get<double>(), 390.0) << "the page scrolls sideways";
    // Both edges have scrollY added, which turns positions in the window into positions in the
    // document, so scrolling to the opened line does not disturb the comparison.
    EXPECT_GE((*layout)["detailTop"].get<double>(), (*layout)["listBottom"].get<double>())
        << layout->dump();
}

}  // namespace
}  // namespace tether
