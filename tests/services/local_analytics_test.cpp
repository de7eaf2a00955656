// The embedded telemetry services: JSON-lines event files, the start-up check, the database file and
// its unique keys.
#include "services/local_analytics.h"

#include <cmath>
#include <future>
#include <map>
#include <regex>
#include <set>

#include "platform/log.h"
#include "services_fixture.h"

namespace mv::testing {
namespace {

// These tests drive the embedded services against real files in a temporary directory, and read
// back what was written instead of asking the writer. Events go from logEvent or trackEvent
// through a JsonLinesLog, which appends to a file, or keeps a bounded list in memory when its path
// is empty. The database tests write by path, then flush or close, then read the file or open it a
// second time. The clock is passed in as a function, so the game times in the lines are exact,
// while wall times are matched by shape or taken from the line itself.
TEST(LocalAnalytics, EventsAreAppendedAsOneJsonObjectPerLine) {
    TempDir dir;
    {
        // The file exists before the services open it: the three lines expected below show that
        // opening appends and does not truncate. The block closes the stream, so this line is on
        // disk first.
        std::ofstream earlier(dir.file(ANALYTICS_FILE_NAME));
        earlier << "{\"name\":\"fromAnEarlierRun\",\"gameTime\":1.0,\"wallTime\":\"x\"}\n";
    }
    double t = 12.5;
    // Both clocks capture t by reference, so changing t between two events changes the time the
    // next one is stamped with.
    JsonLinesAnalytics analytics(dir.path(), [&] { return t; });
    JsonLinesAttribution attribution(dir.path(), [&] { return t; });
    analytics.logEvent("resetGame");
    t = 14.0;
    analytics.logEvent("Tutorial_1");
    attribution.trackEvent("resetGame", {});

    // A second log object reads the file while the writer is still open, so each event must have
    // reached the file by the time its call returned. Index 0 is the earlier run's line.
    const auto lines = JsonLinesLog(dir.file(ANALYTICS_FILE_NAME)).lines();
    ASSERT_EQ(lines.size(), 3u);
    const auto first = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(first["name"], "resetGame");
    EXPECT_DOUBLE_EQ(first["gameTime"].get<double>(), 12.5);
    EXPECT_TRUE(std::regex_match(first["wallTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(nlohmann::json::parse(lines[2])["name"], "Tutorial_1");
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(lines[2])["gameTime"].get<double>(), 14.0);

    const auto attributed = JsonLinesLog(dir.file(ATTRIBUTION_FILE_NAME)).lines();
    ASSERT_EQ(attributed.size(), 1u);
    const auto a = nlohmann::json::parse(attributed[0]);
    EXPECT_EQ(a["name"], "resetGame");
    // An event without values still carries an empty object, so a reader can rely on the key being
    // there.
    EXPECT_TRUE(a["values"].is_object() && a["values"].empty());
}

TEST(LocalAnalytics, TheStartUpCheckRunsOffTheCallingThreadAndTellsWhetherTheFileCanBeWritten) {
    TempDir dir;
    { std::ofstream blocker(dir.file("not-a-dir")); }
    struct Case {
        const char* name;
        std::string dataDir;
        DependencyStatus status;
    };
    // The last directory lies below a regular file, so it can't be created whatever rights the
    // user running the test has.
    const Case cases[] = {
        {"data directory", dir.path(), DependencyStatus::Available},
        {"memory only", "", DependencyStatus::Available},
        {"unwritable", dir.file("not-a-dir") + "/sub", DependencyStatus::UnavailablePermission}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonLinesAnalytics analytics(c.dataDir, nullptr);
        std::promise<std::pair<DependencyStatus, std::thread::id>> result;
        analytics.checkDependencies([&](DependencyStatus s) {
            result.set_value({s, std::this_thread::get_id()});
        });
        // The future blocks until the callback has run, which also keeps the promise it captures
        // by reference alive until a result is set. A check that never answers would hang here.
        const auto [status, thread] = result.get_future().get();
        EXPECT_EQ(status, c.status);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(LocalAnalytics, WithoutAFileEventsStayInMemoryUpToABound) {
    // An empty path means memory only, and the probe still succeeds because there is no file to
    // fail on.
    JsonLinesLog log("");
    EXPECT_TRUE(log.probe());
    for (size_t i = 0; i < JsonLinesLog::MEMORY_LINES + 5; ++i) log.append({{"n", i}});
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), JsonLinesLog::MEMORY_LINES);
    EXPECT_EQ(nlohmann::json::parse(lines.front())["n"], 5);  // the oldest went first
    // Far past the bound (the oldest lines leave a batch at a time): still the newest, in order.
    for (size_t i = JsonLinesLog::MEMORY_LINES + 5; i < 5 * JsonLinesLog::MEMORY_LINES / 2 + 5; ++i)
        log.append({{"n", i}});
    const auto later = log.lines();
    ASSERT_EQ(later.size(), JsonLinesLog::MEMORY_LINES);
    // With a bound of 1000, say, 2505 lines were appended in all, numbered 0 to 2504; the newest
    // 1000 then start at 1505, which is 3 * 1000 / 2 + 5.
    EXPECT_EQ(nlohmann::json::parse(later.front())["n"], 3 * JsonLinesLog::MEMORY_LINES / 2 + 5);
    EXPECT_EQ(nlohmann::json::parse(later.back())["n"], 5 * JsonLinesLog::MEMORY_LINES / 2 + 4);
}

// Event lines are written by hand for speed: each must be the very text the JSON library writes for
// the same event, whatever the name, the values and the time.
TEST(LocalAnalytics, AnEventLineIsTheTextTheJsonLibraryWrites) {
    struct Case {
        const char* what;
        std::string name;
        double time;
        std::map<std::string, std::string> values;
    };
    // The times cover the forms a number can take in the text: 3.0 keeps its fraction, -0.0 keeps
    // its sign, and NaN, which JSON cannot express, becomes null.
    const Case cases[] = {
        {"plain", "tryShowInterstitial", 12.5, {}},
        {"whole time", "resetGame", 3.0, {{"level", "4"}}},
        {"zero of either sign", "Tutorial_1", -0.0, {}},
        {"tiny and huge", "a", 1.5e-7, {{"b", "c"}, {"a", "z"}}},
        {"huge", "a", 1e20, {}},
        {"a quote and a backslash", "say \"hi\" \\ now", 1.0, {{"k\"", "v\\"}}},
        {"control and non-ASCII", "line\nbreak \xc3\xa9", 2.0, {{"t\tab", "\xe2\x82\xac"}}},
        {"no number", "x", std::nan(""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonLinesAnalytics analytics("", [&] { return c.time; });
        JsonLinesAttribution attribution("", [&] { return c.time; });
        analytics.logEvent(c.name);
        attribution.trackEvent(c.name, c.values);
        const std::string logged = analytics.log().lines().at(0);
        const std::string tracked = attribution.log().lines().at(0);
        // The wall time can't be known beforehand, so it is copied from the line under test. The
        // comparison therefore proves its place and quoting, not its value.
        const auto wall = nlohmann::json::parse(logged)["wallTime"].get<std::string>();
        // The library keeps object keys sorted, so the order of assignment here doesn't matter:
        // the hand-written line must put gameTime before name, and values between name and
        // wallTime.
        nlohmann::json expected;
        expected["name"] = c.name;
        expected["gameTime"] = c.time;
        expected["wallTime"] = wall;
        EXPECT_EQ(logged, expected.dump());
        // Values are added after the first comparison because an analytics line has no such key.
        // The wall time is taken again, as the two events may fall in different milliseconds.
        expected["values"] = c.values;
        expected["wallTime"] = nlohmann::json::parse(tracked)["wallTime"];
        EXPECT_EQ(tracked, expected.dump());
    }
}

TEST(LocalDatabase, WritesReachTheFileAndSurviveAReopen) {
    TempDir dir;
    const std::string path = dir.file(DATABASE_FILE_NAME);
    {
        JsonFileDatabase db(path);
        db.setValue({"FirstDie_1", "10to15", "k", "PlaybackData"}, "record");
        db.setValue({"FirstDie_1", "10to15", "k", "Version"}, "0.1.0");
        db.flush();
        EXPECT_EQ(nlohmann::json::parse(readFile(path))["FirstDie_1"]["10to15"]["k"]["PlaybackData"],
                  "record");
        // This write comes after the flush, so finding it after the reopen shows that closing
        // saved it.
        db.setValue({"FirstDie_2", "0to5", "j", "Version"}, "0.1.0");
    }  // closing writes what is pending
    JsonFileDatabase again(path);
    const auto tree = again.tree();
    EXPECT_EQ(tree["FirstDie_1"]["10to15"]["k"]["Version"], "0.1.0");
    EXPECT_EQ(tree["FirstDie_2"]["0to5"]["j"]["Version"], "0.1.0");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A child under a string leaf replaces the leaf.
    again.setValue({"FirstDie_2", "0to5", "j", "Version", "deeper"}, "x");
    EXPECT_EQ(again.tree()["FirstDie_2"]["0to5"]["j"]["Version"]["deeper"], "x");
}

TEST(LocalDatabase, AFileThatIsNoJsonTreeIsMovedAside) {
    // The array and the string are valid JSON but have no named children, so they are turned away
    // just like the cut-off object and the empty file.
    for (const std::string bad : {"{\"FirstDie_1\": {", "[1, 2]", "\"text\"", ""}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        const std::string path = dir.file(DATABASE_FILE_NAME);
        {
            std::ofstream out(path);
            out << bad;
        }
        // The capture has to exist before the database, whose constructor reads the file and logs
        // the move.
        LogCapture log;
        JsonFileDatabase db(path);
        EXPECT_TRUE(db.tree().empty());
        EXPECT_TRUE(log.containsPrefix("The database file " + path + " is not a JSON tree; moved aside to "));
        EXPECT_FALSE(std::filesystem::exists(path));
        // The new name isn't known here, so the directory is scanned: it must hold one file, with
        // the bad content unchanged.
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            ++aside;
            EXPECT_EQ(readFile(e.path()), bad);
        }
        EXPECT_EQ(aside, 1);
    }
}

TEST(LocalDatabase, KeysAreTwentyCharactersUniqueAndSortByAge) {
    const std::regex shape("[-0-9A-Z_a-z]{20}");
    std::set<std::string> keys;
    std::string previous;
    for (int i = 0; i < 2000; ++i) {
        const std::string k = makeUniqueKey();
        ASSERT_TRUE(std::regex_match(k, shape)) << k;
        // Keys made close together may share their first eight characters, so equal prefixes are
        // accepted and a smaller one is not. In the first round previous is empty, and every key
        // passes.
        EXPECT_GE(k.substr(0, 8), previous.substr(0, std::min<size_t>(8, previous.size())));
        previous = k;
        keys.insert(k);
    }
    // The set drops duplicates, so a full count means that no key came twice.
    EXPECT_EQ(keys.size(), 2000u);
}

}  // namespace
}  // namespace mv::testing
