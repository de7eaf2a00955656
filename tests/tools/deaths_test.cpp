// The designer's deaths tool: records read back from the hosted database (a real server on the
// loopback) or the local tree, listed with their problems, decoded, and replayed to the board at the
// death; and the app's own command line against the server.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/bot.h"
#include "app/game.h"
#include "app/settings.h"
#include "board/board_manager.h"
#include "desktop/httplib_client.h"
#include "platform/log.h"
#include "save/playback_data.h"
#include "services/local_analytics.h"
#include "services/rest_database.h"
#include "support/net/json_tree_server.h"
#include "tools/deaths.h"

extern char** environ;

namespace mv {
namespace {

namespace fs = std::filesystem;
using testing::JsonTreeServer;

constexpr const char* TOKEN = "designer-token-42";
// Five segments in 84 bytes, parted by "|", the last one empty. The second and fourth are the two
// moves; the others add pieces or step runners. The tests below rely on these counts and on single
// entries, so a change here has to be carried through to them.
constexpr const char* RECORD =
    "2 0 -1 -1,11 3 6 2,11 -2 6 5,|1 -1 -1 0 3|12 6 2 5 2,12 6 5 5 5,11 4 6 1,|1 0 3 1 3|";

nlohmann::json record(const std::string& data, const std::string& version = "0.1.0") {
    return {{"PlaybackData", data}, {"Version", version}};
}

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison in the test.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The expected order is by run key, descending, across trees and turn ranges: "-OHx0fff" comes
// first although its range is 5to10, and "-OHx0aaa..." comes last. The order written in the tree
// plays no part, as nlohmann::json sorts object keys itself.
TEST(Deaths, RecordsAreListedNewestFirstAndBadOnesSayWhatIsWrong) {
    const nlohmann::json tree = {
        {"FirstDie_1",
         {{"10to15", {{"-OHx0aaaaaaaaaaaaaaa", record(RECORD)}, {"-OHx0ccc", "not an object"}}},
          {"0to5", {{"-OHx0bbb", record("2 0 -1 -1,x")}}},
          {"oops", {{"-OHx0ddd", record(RECORD)}}}}},
        {"FirstDie_2",
         {{"5to10", {{"-OHx0eee", {{"Version", "0.1.0"}}}, {"-OHx0fff", {{"PlaybackData", RECORD}}}}}}},
        {"Elsewhere", {{"x", 1}}},
    };
    // "Elsewhere" must leave no trace in the result, while the malformed entries under the
    // FirstDie trees must each appear with a reason.
    const auto records = collectDeaths(tree);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : records) got.emplace_back(r.path(), r.problem);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FirstDie_2/5to10/-OHx0fff", "no Version text"},
        {"FirstDie_2/5to10/-OHx0eee", "no PlaybackData text"},
        {"FirstDie_1/oops/-OHx0ddd", "turn range oops is not <n>to<n+5>"},
        {"FirstDie_1/10to15/-OHx0ccc", "not a record"},
        {"FirstDie_1/0to5/-OHx0bbb", "PlaybackData does not parse"},
        {"FirstDie_1/10to15/-OHx0aaaaaaaaaaaaaaa", ""},
    };
    EXPECT_EQ(got, expected);

    std::ostringstream list;
    printDeathList(list, records);
    std::vector<std::string> lines;
    std::istringstream in(list.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "FirstDie_1  10to15  -OHx0ccc  bad record: not a record");
    // Only the start of the line is compared, because the time made from the key follows; "20" is
    // the start of its year. Two moves would put the death on turn 3, outside 10 to 14, so the
    // line gives the range alone.
    EXPECT_EQ(lines[5].rfind(
                  "FirstDie_1  10to15  -OHx0aaaaaaaaaaaaaaa  died in turns 10 to 14, 2 moves  84 bytes  "
                  "version 0.1.0  20",
                  0),
              0u)
        << lines[5];

    // Trees that are not trees at all are listed, not crashed on.
    const auto odd = collectDeaths({{"FirstDie_1", "text"}, {"FirstDie_2", {{"0to5", 3}}}});
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].problem, "not a tree of turn ranges");
    EXPECT_EQ(odd[1].problem, "not a tree of run keys");
    // A null tree, which is what the server answers for an empty database, is no error and gives
    // no records.
    EXPECT_TRUE(collectDeaths(nlohmann::json()).empty());
}

// The time sits in the first eight characters of a key. The cases cover a time of zero, a key that
// is too short, and a character outside the key alphabet in the eighth place.
TEST(Deaths, KeysCarryTheTimeTheyWereMade) {
    EXPECT_EQ(keyTime("--------xxxxxxxxxxxx"), "");  // 1970: no time of ours
    EXPECT_EQ(keyTime("short"), "");
    EXPECT_EQ(keyTime("-OHx0ab!xxxx"), "");
    // Sixteen characters reach up to the minutes, because the clock is read again when the key is
    // made and the seconds may differ.
    const std::string now = wallClockIso8601().substr(0, 16);  // to the minute
    EXPECT_EQ(keyTime(makeUniqueKey()).substr(0, 16), now);
}

// Follows RECORD through the decoder. "2 0 -1 -1" is a shooter of power 0 at the start slot, "11 3
// 6 2" a runner 3 at (6, 2), and "11 -2 6 5" a key at (6, 5). "12 6 2 5 2" is a step from (6, 2)
// to (5, 2).
TEST(Deaths, ShowDecodesEverySegment) {
    const auto records = collectDeaths({{"FirstDie_1", {{"10to15", {{"-OHx0abc", record(RECORD)}}}}}});
    ASSERT_EQ(records.size(), 1u);
    std::ostringstream out;
    EXPECT_TRUE(printDeath(out, records[0]));
    EXPECT_NE(
        out.str().find("level 1, died in turns 10 to 14, 2 moves, version 0.1.0, 84 bytes, 5 segments"),
        std::string::npos)
        << out.str();
    for (const char* line :
         {"segment 0:\n  add shooter of power 0 at the start slot\n  add runner 3 at (6, 2)\n"
          "  add key at (6, 5)\n",
          "segment 1:\n  move shooter the start slot -> (0, 3)\n", "  step (6, 2) -> (5, 2)\n",
          "segment 4: (empty)\n"})
        EXPECT_NE(out.str().find(line), std::string::npos) << line;

    // A bad record makes printDeath() return false, yet its raw text is still printed so that the
    // designer can look at it.
    const auto bad = collectDeaths({{"FirstDie_1", {{"0to5", {{"-OHx0abc", record("1 2 x")}}}}}});
    std::ostringstream badOut;
    EXPECT_FALSE(printDeath(badOut, bad[0]));
    EXPECT_NE(badOut.str().find("bad record: PlaybackData does not parse\nPlaybackData: 1 2 x"),
              std::string::npos);
}

// The list and the decoded record say when the player died in the same words, with the exact turn
// where the record gives it.
TEST(Deaths, TheTurnOfTheDeathIsShownAlikeAndExactlyWhereKnown) {
    // Builds a record with exactly `moves` moves, each followed by a segment in which a runner
    // steps, so that the number of moves can be set apart from the turn range.
    auto movesRecord = [](int moves) {
        std::string text = "2 0 -1 -1,11 3 6 2,";
        for (int i = 0; i < moves; ++i) text += "|1 -1 -1 0 3|12 6 2 5 2,";
        return text;
    };
    struct Case {
        const char* tree;
        const char* range;
        int moves;
        const char* says;
    };
    // The death falls on the turn after the last move. Eleven moves give turn 12, which lies in 10
    // to 14 and is named. Fourteen give 15 and thirty-four give 35, each just past its range, so
    // only the range is told. Nine moves test the lower edge with turn 10, and one move tests the
    // singular.
    const Case cases[] = {
        {"FirstDie_1", "10to15", 11, "died on turn 12 (turns 10 to 14), 11 moves"},
        {"FirstDie_1", "10to15", 9, "died on turn 10 (turns 10 to 14), 9 moves"},
        {"FirstDie_1", "10to15", 14, "died in turns 10 to 14, 14 moves"},  // not in its own range
        {"FirstDie_1", "0to5", 1, "died on turn 2 (turns 0 to 4), 1 move"},
        {"FirstDie_2", "30to35", 34, "died in turns 30 to 34, 34 moves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto records = collectDeaths({{c.tree, {{c.range, {{"-OHx0abc", record(movesRecord(c.moves))}}}}}});
        ASSERT_EQ(records.size(), 1u);
        std::ostringstream list, show;
        printDeathList(list, records);
        EXPECT_TRUE(printDeath(show, records[0]));
        // Both outputs are searched for the same words; only the separators around them differ,
        // two spaces in the list and commas in the decoded record.
        EXPECT_NE(list.str().find("  " + std::string(c.says) + "  "), std::string::npos) << list.str();
        EXPECT_NE(show.str().find(", " + std::string(c.says) + ", version"), std::string::npos) << show.str();
    }
}

// The key "k" stands in two trees, so a bare key may match several records, while a full path
// names one. A path whose parts exist only in different trees must match nothing.
TEST(Deaths, RecordsAreFoundByKeyOrByPath) {
    const auto records =
        collectDeaths({{"FirstDie_1", {{"0to5", {{"k", record(RECORD)}}}}},
                       {"FirstDie_2", {{"5to10", {{"k", record(RECORD)}, {"j", record(RECORD)}}}}}});
    EXPECT_EQ(findDeaths(records, "k").size(), 2u);
    ASSERT_EQ(findDeaths(records, "FirstDie_2/5to10/k").size(), 1u);
    EXPECT_EQ(findDeaths(records, "FirstDie_2/5to10/k")[0]->level, 2);
    EXPECT_EQ(findDeaths(records, "j").size(), 1u);
    EXPECT_TRUE(findDeaths(records, "FirstDie_1/5to10/k").empty());
}

// The bot plays a few turns; replaying the record it left rebuilds that very board.
TEST(Deaths, AHeadlessReplayEndsOnTheBoardThatWasRecorded) {
    for (const uint64_t seed : {3u, 8u}) {
        SCOPED_TRACE(seed);
        GameOptions go;
        go.seed = seed;
        go.playTime = 2;
        Game game(go, std::make_shared<MemoryPreferences>());
        Bot bot(game);
        int turns = 0;
        bool was = false;
        // Stops after 14 turns, or after 7200 frames, which is 120 seconds of game time, so that a
        // stuck bot ends in the failed assertion below and not in an endless loop.
        for (int i = 0; i < 60 * 120 && turns < 14; ++i) {
            game.frame(1.0f / 60, bot.nextInput());
            // Counts a turn where `locking` goes from false to true. It stays true over many
            // frames, so adding it without `was` would count one turn many times.
            turns += game.board().locking && !was;
            was = game.board().locking;
        }
        // Ten more seconds without input let the board come to rest. A board still in motion could
        // not be compared with the end of a replay.
        for (int i = 0; i < 600; ++i) game.frame(1.0f / 60, {});  // the last turn plays out
        ASSERT_GE(turns, 14);
        const std::string data = game.board().playback()->turnData;
        // The range is made up and does not fit the 14 turns played. It shows that the replay goes
        // by the recorded data and merely passes the range on as "dieAt".
        const auto records = collectDeaths({{"FirstDie_1", {{"5to10", {{"-OHx0abc", record(data)}}}}}});
        ASSERT_TRUE(records.at(0).good()) << records[0].problem;

        const nlohmann::json replayed = replayDeathHeadless(records[0]);
        const nlohmann::json played = describeBoard(game.board());
        // Only what the record determines is compared; level and range come from the path under
        // which the record was filed.
        EXPECT_EQ(replayed["ground"], played["ground"]);
        EXPECT_EQ(replayed["shooters"], played["shooters"]);
        EXPECT_EQ(replayed["waiting"], played["waiting"]);
        EXPECT_EQ(replayed["level"], 1);
        EXPECT_EQ(replayed["dieAt"], "5to10");
        EXPECT_GE(replayed["turn"].get<int>(), 1);
    }
}

TEST(Deaths, TheCommandLine) {
    using Action = DeathsArgs::Action;
    // "deaths" is put in front before the pointers are taken, since inserting into `args`
    // afterwards would leave them dangling.
    const auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "deaths");
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        return parseDeathsCommand(static_cast<int>(argv.size()), argv.data());
    };
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string key;
        bool headless;
    };
    // The options may stand before or after the action. A bare key begins with a dash and so
    // follows "--"; a full path begins with a letter and needs no such mark.
    const Case cases[] = {
        {{"list", "--settings", "s.json", "--database-url", "https://db.example.com", "--data-dir", "d"},
         Action::List,
         "",
         false},
        {{"--settings", "s.json", "show", "--database-url", "https://db.example.com", "--data-dir", "d", "--",
          "-OHx0k"},
         Action::Show,
         "-OHx0k",
         false},
        {{"replay", "--headless", "--settings", "s.json", "--database-url", "https://db.example.com",
          "--data-dir", "d", "FirstDie_1/0to5/-OHx0k"},
         Action::Replay,
         "FirstDie_1/0to5/-OHx0k",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = parse(c.args);
        ASSERT_TRUE(r.args) << r.err;
        EXPECT_EQ(r.args->action, c.action);
        EXPECT_EQ(r.args->key, c.key);
        EXPECT_EQ(r.args->headless, c.headless);
        EXPECT_EQ(r.args->settingsFile, "s.json");
        EXPECT_EQ(r.args->databaseUrl, "https://db.example.com");
        EXPECT_EQ(r.args->dataDir, "d");
    }
    // In turn: no action, an action without its key, an unknown action, and a key with a dash but
    // no "--" before it. Each must give exit code 2 and a message.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"show"}, {"forget", "k"}, {"show", "-k"}}) {
        const auto r = parse(bad);
        EXPECT_FALSE(r.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_NE(parse({"--help"}).out.find("replay"), std::string::npos);
}

// GoogleTest builds a new fixture for each test, so each has its own server, port, tree and
// folder, and no switch or record carries over to the next.
class DeathsFromTheServer : public ::testing::Test {
  protected:
    JsonTreeServer server;
    std::string dir;

    void SetUp() override {
        server.requireAuth(TOKEN);
        // mkdtemp() replaces the six X in place, so the text must be writable, and it holds the
        // real path afterwards.
        std::string tmpl = "/tmp/mv-deaths-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Settings settings(const std::string& auth = TOKEN) const {
        Settings s;
        s.databaseUrl = *parseBaseUrl(server.url()).url;
        s.databaseAuth = auth;
        return s;
    }

    struct Run {
        // Stays -1 if the app could not be started, and is -1 as well if a signal ended it, so
        // neither can pass for an exit code.
        int status = -1;
        std::string out, err;
    };
    // The built app, with the token in its environment.
    Run app(const std::vector<std::string>& args) const {
        const std::string bin = std::string(MV_BINARY_DIR) + "/mergevolley";
        std::vector<std::string> all = {bin};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, which must not change until the spawn is
        // done. The list ends with a null pointer, as exec requires; `envp` below follows the same
        // rules.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // This is the child's whole environment: nothing is inherited from the test run. HOME
        // points into the test's folder, so the developer's own settings there are not read.
        std::vector<std::string> envs = {std::string("MV_DATABASE_AUTH=") + TOKEN, "HOME=" + dir};
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Output goes to files and not to pipes, so the child cannot block on a full pipe while
        // the parent only waits. O_TRUNC clears what an earlier run in the same test left.
        posix_spawn_file_actions_addopen(&fa, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Run r;
        pid_t pid = -1;
        if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        posix_spawn_file_actions_destroy(&fa);
        // Read only after waitpid(), when the child has written everything.
        r.out = slurp(dir + "/out");
        r.err = slurp(dir + "/err");
        return r;
    }
};

// Writes with the database client the game uses and reads with the tool, so the two must agree on
// paths and field names.
TEST_F(DeathsFromTheServer, AnUploadedRecordIsReadBack) {
    RestDatabaseOptions o;
    o.url = *parseBaseUrl(server.url()).url;
    o.auth = TOKEN;
    {
        RestDatabase db(o, std::make_shared<HttplibClient>());
        db.setChildren({"FirstDie_2", "20to25", "-OHx0upload"},
                       {{"PlaybackData", RECORD}, {"Version", "0.1.0"}});
        // The upload runs in the background, so the read below has to wait for it to finish or it
        // might find an empty tree.
        ASSERT_TRUE(db.waitIdle(10));
    }
    HttplibClient http;
    std::string error;
    const nlohmann::json tree = readDeathsTree(settings(), "", &http, error);
    ASSERT_FALSE(tree.is_discarded()) << error;
    const auto records = collectDeaths(tree);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path(), "FirstDie_2/20to25/-OHx0upload");
    EXPECT_EQ(records[0].playbackData, RECORD);
    EXPECT_TRUE(records[0].good());
}

// Each case prepares the server for one request. failNext(1) and garbageNext(1) are used up by the
// read that follows, so the next case starts with the switches off.
TEST_F(DeathsFromTheServer, AServerThatRefusesOrAnswersGarbageIsAClearError) {
    struct Case {
        const char* name;
        std::function<void(JsonTreeServer&)> arrange;
        std::string auth;
        const char* error;
    };
    const Case cases[] = {
        {"wrong token", [](JsonTreeServer&) {}, "wrong",
         "answered HTTP 401 {\"error\":\"Permission denied\"}"},
        {"server error", [](JsonTreeServer& s) { s.failNext(1, 500); }, TOKEN, "answered HTTP 500"},
        {"login page", [](JsonTreeServer& s) { s.garbageNext(1); }, TOKEN,
         "answered something that is not JSON"},
    };
    HttplibClient http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(server);
        std::string error;
        EXPECT_TRUE(readDeathsTree(settings(c.auth), "", &http, error).is_discarded());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The token must not leak into the message. For the first case it is the word "wrong", so
        // the message must not contain that word either.
        EXPECT_EQ(error.find(c.auth), std::string::npos) << error;
    }
}

// Runs the built program end to end: the URL comes by option and the token by the environment.
// Exit code 1 stands for a record that is missing or cannot be replayed, 2 for a command line that
// is refused.
TEST_F(DeathsFromTheServer, TheCommandLineListsShowsAndReplays) {
    server.setTree(
        {{"FirstDie_1", {{"10to15", {{"-OHx0good", record(RECORD)}, {"-OHx0bad", record("x y")}}}}}});
    const std::string url = server.url();

    const Run list = app({"deaths", "list", "--database-url", url});
    EXPECT_EQ(list.status, 0) << list.err;
    // The good record must open the list, since "-OHx0good" sorts after "-OHx0bad" and the order
    // is descending.
    EXPECT_EQ(list.out.find("FirstDie_1  10to15  -OHx0good  died in turns 10 to 14, 2 moves  84 bytes  version 0.1.0"),
              0u)
        << list.out;
    EXPECT_NE(list.out.find("FirstDie_1  10to15  -OHx0bad  bad record: PlaybackData does not parse\n"),
              std::string::npos);

    const Run show = app({"deaths", "show", "--database-url", url, "--", "-OHx0good"});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("segment 1:\n  move shooter the start slot -> (0, 3)\n"), std::string::npos)
        << show.out;

    const Run replay =
        app({"deaths", "replay", "--headless", "--database-url", url, "--", "FirstDie_1/10to15/-OHx0good"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const nlohmann::json summary = nlohmann::json::parse(replay.out);
    EXPECT_EQ(summary["level"], 1);
    EXPECT_EQ(summary["turn"], 2);
    // Both cells follow from RECORD: "11 4 6 1" adds a runner 4 at row 6, column 1, and the last
    // move "1 0 3 1 3" takes the shooter from (0, 3) to (1, 3).
    EXPECT_EQ(summary["ground"][6][1], 4.0);
    EXPECT_EQ(summary["shooters"][1][3], 1.0);

    const Run bad = app({"deaths", "replay", "--headless", "--database-url", url, "--", "-OHx0bad"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot be replayed: PlaybackData does not parse"), std::string::npos) << bad.err;
    const Run missing = app({"deaths", "show", "--database-url", url, "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no record nothing in " + url + " (token set)"), std::string::npos)
        << missing.err;
    // The error for the missing record says that a token is set, but none of the runs may print
    // the token itself.
    for (const Run* r : {&list, &show, &replay, &bad, &missing}) {
        EXPECT_EQ(r->out.find(TOKEN), std::string::npos);
        EXPECT_EQ(r->err.find(TOKEN), std::string::npos);
    }
    // A first game lost in level 1 uploads its record: the turn the list gives lies in the game's own
    // range for it.
    server.setTree(nlohmann::json::object());
    // The fixed seed should lead the random bot to lose in level 1. If a change to the game's
    // rules makes it survive 200 turns or lose later, no single record arrives and another seed is
    // needed.
    const Run played = app({"--headless", "--autoplay", "--bot", "random", "--play-time", "1", "--seed", "21",
                            "--max-turns", "200", "--database-url", url});
    ASSERT_EQ(played.status, 0) << played.err;
    const Run real = app({"deaths", "list", "--database-url", url});
    EXPECT_EQ(real.status, 0) << real.err;
    const auto records = collectDeaths(server.tree());
    ASSERT_EQ(records.size(), 1u) << real.out;
    ASSERT_TRUE(deathTurn(records[0])) << real.out;
    EXPECT_NE(real.out.find("  died on turn " + std::to_string(*deathTurn(records[0])) + " (turns "),
              std::string::npos)
        << real.out;

    // The same host is accepted with https in TheCommandLine, and plain http works above for the
    // loopback; plain http to another host is what gets refused.
    const Run refused = app({"deaths", "list", "--database-url", "http://db.example.com"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--database-url: invalid database URL http://db.example.com"),
              std::string::npos);
}

// A first death as the game plays it, by the weak bot: the record it uploads, the turn, and the runner
// that broke through as the board saw it at the game over.
struct PlayedDeath {
    std::string record;
    int turn = 0;
    Breakthrough broke;
};

// The result has an empty record if the bot is still alive after 36000 frames, ten minutes of game
// time, so callers must check `record` before they use the rest.
PlayedDeath playFirstDeath(uint64_t seed) {
    GameOptions go;
    go.seed = seed;
    go.playTime = 1;
    Game game(go, std::make_shared<MemoryPreferences>());
    Bot bot(game, BotStrategy::Random, seed);
    PlayedDeath d;
    for (int i = 0; i < 60 * 600 && !game.board().isGameOver(); ++i) game.frame(1.0f / 60, bot.nextInput());
    const BoardManager& b = game.board();
    if (!b.isGameOver()) return d;
    d.record = b.playback()->turnData;
    d.turn = b.turn;
    d.broke = breakthroughOf(b).value_or(Breakthrough{});
    return d;
}

// Starts with one empty field, so an empty line gives one field and a trailing comma gives an
// empty last one. Quotes are dropped and only switch the meaning of commas: "a,b",1 gives a,b and
// 1.
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (const char ch : line) {
        if (ch == '"') quoted = !quoted;
        else if (ch == ',' && !quoted) out.emplace_back();
        else out.back() += ch;
    }
    return out;
}

// `deaths report` replays every record in the database: each row says where the runner broke
// through, the same column, number and level row the game had, and a bad record keeps its reason.
TEST_F(DeathsFromTheServer, TheReportReplaysEveryRecordAndSaysWhereTheRunnerBrokeThrough) {
    const PlayedDeath played = playFirstDeath(2);
    ASSERT_FALSE(played.record.empty()) << "the random bot did not die";
    ASSERT_GE(played.broke.col, 0);
    // Integer division rounds down to a multiple of five: turn 12 gives 12 / 5 * 5 = 10 and so
    // "10to15".
    const int low = played.turn / 5 * 5;
    const std::string dieAt = std::to_string(low) + "to" + std::to_string(low + 5);
    // The two ranges must have different names, because a JSON object keeps one value for each.
    // The seed above therefore has to give a death on turn 5 or later.
    server.setTree({{"FirstDie_1",
                     {{dieAt, {{"-OHx0played", record(played.record)}}},
                      {"0to5", {{"-OHx0bad,one", record("x y")}}}}}});
    const std::string out = dir + "/report";
    const Run run = app({"deaths", "report", "--database-url", server.url(), "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 records, 1 replayed"), std::string::npos) << run.out;

    std::istringstream csv(slurp(out + "/deaths.csv"));
    std::string header, line;
    std::getline(csv, header);
    EXPECT_EQ(header, DEATHS_HEADER);
    std::map<std::string, std::vector<std::string>> rows;
    while (std::getline(csv, line)) {
        const auto f = csvFields(line);
        ASSERT_EQ(f.size(), 11u) << line;
        // Rows are looked up by their path in the first field, so the test does not depend on the
        // order of the report.
        rows[f[0]] = f;
    }
    const auto& good = rows.at("FirstDie_1/" + dieAt + "/-OHx0played");
    EXPECT_EQ(good[1], "1");
    EXPECT_EQ(good[2], dieAt);
    EXPECT_EQ(good[3], std::to_string(played.turn));
    EXPECT_EQ(good[4], std::to_string(played.broke.col));
    // Compared as a number, so the way the report writes it does not matter.
    EXPECT_EQ(std::stod(good[5]), played.broke.value);
    EXPECT_EQ(good[6], std::to_string(played.broke.levelRow));
    EXPECT_EQ(good[10], "");
    const auto& bad = rows.at("FirstDie_1/0to5/-OHx0bad,one");  // a comma in a key stays in its field
    // A record that cannot be replayed still gets its row: the column of the breakthrough stays
    // empty and the last field gives the reason.
    EXPECT_EQ(bad[4], "");
    EXPECT_EQ(bad[10], "PlaybackData does not parse");

    const std::string html = slurp(out + "/report.html");
    EXPECT_NE(html.find("The board at the death"), std::string::npos);
    EXPECT_NE(html.find("class='board'"), std::string::npos);
    for (const char* png : {"first_deaths.png", "death_map.png"})
        EXPECT_GT(fs::file_size(out + "/" + png), 1000u) << png;
    // The report is a file that may be passed around, so it is searched for the token along with
    // the program's output.
    for (const std::string* text : {&run.out, &run.err, &html}) EXPECT_EQ(text->find(TOKEN), std::string::npos);
}

}  // namespace
}  // namespace mv
