// First-death records going to a hosted JSON database: the real client against a real server on the
// loopback, the real scene dying in its first game, and records kept in the outbox until the server
// took them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/httplib_client.h"
#include "platform/build_info.h"
#include "services/rest_database.h"
#include "services_fixture.h"
#include "support/net/json_tree_server.h"

// A record given to RestDatabase becomes a JSON file in the outbox directory, travels as a PUT to
// a local JsonTreeServer, and then leaves the outbox: deleted when the server took it, moved to a
// subdirectory with a reason when it was refused or unreadable. The tests watch this path from
// three sides: the server's tree and request list, the database's counters, and the files on disk.
// Sending happens in the background, so a test first waits for the database to be idle, or for the
// server to hold a request, before it looks. Opening another database on the same outbox plays the
// next start of the game.
extern char** environ;

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The slash, plus and equals signs change under percent-encoding, so the token has two spellings,
// and a search for a leak has to try both.
constexpr const char* TOKEN = "s3cr3t-T0ken/with+odd=chars";

// The listing does not descend, so files in the failed subdirectory are not counted as waiting. A
// directory that does not exist yet gives an empty list, because the error goes into ec instead of
// being thrown.
std::vector<std::string> jsonFilesIn(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path().string());
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Every file under `dir`, read whole, for a secret that must not be there.
bool anyFileContains(const std::string& dir, const std::string& text) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && readFile(e.path().string()).find(text) != std::string::npos) return true;
    return false;
}

// Polls a condition on the calling thread until it holds or the time is up. The condition is tried
// before the deadline is looked at, so one that already holds succeeds even with zero seconds.
template <class F>
bool waitFor(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RestDatabaseTest : public ServicesFixture {
  protected:
    TempDir dir;
    JsonTreeServer server;
    LogCapture log;

    std::string outbox() const { return dir.file(OUTBOX_DIR_NAME); }
    std::string failedDir() const { return outbox() + "/" + FAILED_DIR_NAME; }

    // Without an address the fixture's own server is used; a given one must be an address
    // parseBaseUrl accepts, as the result is dereferenced.
    RestDatabaseOptions options(const std::string& url = "") const {
        RestDatabaseOptions o;
        o.url = *parseBaseUrl(url.empty() ? server.url() : url).url;
        o.auth = TOKEN;
        o.outboxDir = outbox();
        // Waits of hundredths of a second let several failed attempts fit well within the ten
        // seconds the tests allow.
        o.firstRetrySeconds = 0.01;
        o.maxRetrySeconds = 0.05;
        return o;
    }
    std::shared_ptr<RestDatabase> open(RestDatabaseOptions o) {
        return std::make_shared<RestDatabase>(std::move(o), std::make_shared<HttplibClient>());
    }

    // A first start of the game whose first deaths go to `db`.
    void startFirstGame(const std::shared_ptr<JsonDatabase>& db) {
        // The preferences must be in place before the scene starts, since the play time of zero is
        // what makes this a first game.
        prefs = std::make_shared<MemoryPreferences>();
        prefs->setInt("playTime", 0);
        startScene(1, [&](Scene& s, BoardManager& b) {
            // The scene's own files go into the same temporary directory, so the search for the
            // token covers them too.
            s.dataDir = dir.path();
            b.ana->openDatabase = [db](const std::string&) { return db; };
        });
        // The database is attached some frames after the start, and a death before that would have
        // nowhere to go. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(runUntil([&] { return analytics()->database != nullptr; }, 600));
        clearBoard();
    }
    // Level and turn decide where the record lands: level 1 and turn 12 are expected under
    // FirstDie_1/10to15. The step must end the game at once, or no record is made.
    void dieOnTurn(int level, int turn) {
        board->level = level;
        board->turn = turn;
        putRunner(0, 4, 7, 7);
        board->nextStep();
        ASSERT_TRUE(board->isGameOver());
    }
    void expectTokenNowhere() {
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
            EXPECT_EQ(line.find(percentEncode(TOKEN)), std::string::npos) << line;
        }
        // The whole directory is searched, which includes waiting and failed records as well as
        // the scene's files.
        EXPECT_FALSE(anyFileContains(dir.path(), TOKEN));
        EXPECT_FALSE(anyFileContains(dir.path(), percentEncode(TOKEN)));
    }
    size_t puts() const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.method == "PUT";
        return n;
    }
};

TEST_F(RestDatabaseTest, AFirstDeathWritesItsRecordUnderItsTurnRangeAndRunKey) {
    server.requireAuth(TOKEN);
    auto db = open(options());
    startFirstGame(db);
    dieOnTurn(1, 12);
    ASSERT_TRUE(db->waitIdle(10));

    // The key is made during the run, so the expected tree can only be built afterwards.
    const std::string key = analytics()->dbUserId;
    const nlohmann::json expected = {
        {"FirstDie_1",
         {{"10to15",
           {{key, {{"PlaybackData", board->playback()->turnData}, {"Version", scene->appVersion}}}}}}}};
    // Comparing the entire tree also catches a stray write elsewhere, which a look at the single
    // record would miss.
    EXPECT_EQ(server.tree(), expected);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& put = seen[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.path, "/FirstDie_1/10to15/" + key + ".json");
    // The server reports the token in its plain form, so its special characters must have survived
    // the trip in the request.
    EXPECT_EQ(put.auth, TOKEN);
    EXPECT_EQ(put.status, 200);
    EXPECT_TRUE(jsonFilesIn(outbox()).empty());  // removed once the server took it
    EXPECT_EQ(db->stats().delivered, 1u);
    EXPECT_TRUE(log.containsPrefix("Uploaded FirstDie_1/10to15/" + key));
    expectTokenNowhere();
}

TEST_F(RestDatabaseTest, NetworkErrorsServerErrorsAndGarbageAreRetriedUntilTheRecordArrives) {
    struct Case {
        const char* name;
        std::function<void(JsonTreeServer&)> arrange;
        size_t requests;  // including the successful one
    };
    // The request count is the number of arranged failures plus the one that succeeds. The last
    // case shows that status 200 alone is not enough: the body must also be an answer the client
    // recognises.
    const Case cases[] = {
        {"503 twice", [](JsonTreeServer& s) { s.failNext(2, 503); }, 3},
        {"429 once", [](JsonTreeServer& s) { s.failNext(1, 429); }, 2},
        {"500 then 502", [](JsonTreeServer& s) { s.failNext(2, 500); }, 3},
        {"a login page answering 200", [](JsonTreeServer& s) { s.garbageNext(2); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own starts each case at zero requests. The outbox is shared, so each
        // case must leave it empty, or the next one would send the leftover as well.
        JsonTreeServer s;
        c.arrange(s);
        auto db = open(options(s.url()));
        db->setChildren({"FirstDie_2", "0to5", "k1"}, {{"PlaybackData", "2 0 -1 -1,"}, {"Version", "0.1.0"}});
        ASSERT_TRUE(db->waitIdle(10));
        EXPECT_EQ(s.requests().size(), c.requests);
        EXPECT_EQ(s.tree()["FirstDie_2"]["0to5"]["k1"]["PlaybackData"], "2 0 -1 -1,");
        // The first attempt is no retry: three requests make two retries.
        EXPECT_EQ(db->stats().retries, c.requests - 1);
        EXPECT_EQ(db->stats().delivered, 1u);
        EXPECT_TRUE(jsonFilesIn(outbox()).empty());
    }
    expectTokenNowhere();
}

TEST_F(RestDatabaseTest, AServerThatCannotBeReachedIsRetriedAndTheRecordWaitsInTheOutbox) {
    auto db = open(options("http://127.0.0.1:" + std::to_string(closedPort())));
    db->setValue({"FirstDie_1", "0to5", "k", "Version"}, "0.1.0");
    // Waiting for idle would never succeed here, as the record stays pending; the retry counter
    // shows instead that attempts go on.
    ASSERT_TRUE(waitFor([&] { return db->stats().retries >= 3; }, 10));
    EXPECT_EQ(db->stats().delivered, 0u);
    EXPECT_EQ(jsonFilesIn(outbox()).size(), 1u);
    EXPECT_TRUE(log.containsPrefix("Upload of FirstDie_1/0to5/k/Version failed (no answer"));
    // Closing with no time to wait returns the number of records not delivered, and the file stays
    // for a later start.
    EXPECT_EQ(db->close(0), 1u);
    EXPECT_EQ(jsonFilesIn(outbox()).size(), 1u);
}

TEST_F(RestDatabaseTest, ARefusedWriteIsNotRetriedAndMovesToFailedWithItsReason) {
    struct Case {
        const char* name;
        int status;  // 0: a wrong token
        const char* reason;
    };
    const Case cases[] = {
        {"bad request", 400, "HTTP 400"}, {"wrong token", 0, "HTTP 401"}, {"forbidden", 403, "HTTP 403"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        JsonTreeServer s;
        if (c.status)
            s.failNext(-1, c.status);
        else
            s.requireAuth("another-token");
        // Each case has its own outbox, so a refused record kept by one case is not counted in the
        // next.
        RestDatabaseOptions o = options(s.url());
        o.outboxDir = d.file(OUTBOX_DIR_NAME);
        // A fresh capture per case keeps the earlier cases' warnings out of the count below.
        LogCapture lines;
        {
            auto db = open(o);
            db->setValue({"FirstDie_1", "5to10", "k", "Version"}, "0.1.0");
            ASSERT_TRUE(db->waitIdle(10));
            EXPECT_EQ(db->stats().failed, 1u);
            EXPECT_EQ(db->stats().retries, 0u);
        }
        // One request means the refusal was taken as final. The database is already closed here,
        // so no later attempt can follow unseen.
        EXPECT_EQ(s.requests().size(), 1u);
        EXPECT_TRUE(jsonFilesIn(o.outboxDir).empty());
        const auto failed = jsonFilesIn(o.outboxDir + "/" + FAILED_DIR_NAME);
        ASSERT_EQ(failed.size(), 1u);
        const nlohmann::json kept = nlohmann::json::parse(readFile(failed[0]));
        EXPECT_EQ(kept["path"], (std::vector<std::string>{"FirstDie_1", "5to10", "k", "Version"}));
        EXPECT_EQ(kept["value"], "0.1.0");
        // A search that may match only at position 0 is a test for a prefix, so the reason may go
        // on after the status.
        EXPECT_EQ(kept["reason"].get<std::string>().rfind(c.reason, 0), 0u) << kept["reason"];
        size_t warned = 0;
        for (const std::string& l : lines.lines())
            warned += l.find("refused (" + std::string(c.reason)) != std::string::npos;
        EXPECT_EQ(warned, 1u);
        // The next start leaves the refused record alone.
        auto again = open(o);
        EXPECT_TRUE(again->waitIdle(10));
        EXPECT_EQ(s.requests().size(), 1u);
        EXPECT_FALSE(anyFileContains(d.path(), TOKEN));
    }
}

// An error body is scrubbed whole before it is shortened: a token just past the cut, or the start of one
// that the cut leaves at the end, never reaches the log line or the reason kept with the record.
TEST_F(RestDatabaseTest, ATokenInARefusalsBodyIsCutOutWhereverTheBodyIsShortened) {
    const std::string enc = percentEncode(TOKEN);
    struct Case {
        const char* name;
        std::string body;
        std::string reason;  // what the kept reason says
    };
    const std::string pad185(185, 'x'), pad190(190, 'y');
    const Case cases[] = {
        {"the token after 185 characters", pad185 + TOKEN + " more", "HTTP 403 " + pad185 + "*** more"},
        {"the encoded token after 185 characters", pad185 + enc + " more", "HTTP 403 " + pad185 + "*** more"},
        {"a long body with the token past the cut", pad190 + "zzzzzzzzzz" + TOKEN,
         "HTTP 403 " + pad190 + "zzzzzzzzzz..."},
        {"the start of a token across the cut", pad190 + std::string(TOKEN).substr(0, 14) + " and so on",
         "HTTP 403 " + pad190 + "***..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        JsonTreeServer s;
        s.failNext(-1, 403, c.body);
        RestDatabaseOptions o = options(s.url());
        o.outboxDir = d.file(OUTBOX_DIR_NAME);
        LogCapture lines;
        {
            auto db = open(o);
            db->setValue({"FirstDie_1", "0to5", "k", "Version"}, "0.1.0");
            ASSERT_TRUE(db->waitIdle(10));
        }
        const auto failed = jsonFilesIn(o.outboxDir + "/" + FAILED_DIR_NAME);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(readFile(failed[0]))["reason"], c.reason);
        bool refusedLine = false;
        for (const std::string& l : lines.lines()) {
            refusedLine = refusedLine || l.find("refused (" + c.reason + ")") != std::string::npos;
            for (const std::string& form : {std::string(TOKEN), enc})
                EXPECT_EQ(l.find(form.substr(0, 8)), std::string::npos) << l;
        }
        EXPECT_TRUE(refusedLine);
        EXPECT_FALSE(anyFileContains(d.path(), std::string(TOKEN).substr(0, 8)));
    }
}

// Two games sending from one outbox: the records the other one delivered and removed while this one
// waited on its server are done, not damaged, and nothing is kept aside for them.
TEST_F(RestDatabaseTest, RecordsAnotherSenderDeliveredMeanwhileAreNoFailures) {
    fs::create_directories(outbox());
    for (int i = 0; i < 5; ++i)
        std::ofstream(outbox() + "/000" + std::to_string(i) + "rec.json") << nlohmann::json{
            {"method", "PUT"},
            {"path", {"FirstDie_1", "0to5", "k" + std::to_string(i)}},
            {"value", {{"PlaybackData", "1"}}}}.dump();
    JsonTreeServer slow;
    slow.stall();
    auto second = open(options(slow.url()));
    ASSERT_TRUE(slow.waitForHeld(1, 10));  // it listed all five and waits on the first
    {
        auto first = open(options());
        ASSERT_TRUE(first->waitIdle(10));
        EXPECT_EQ(first->stats().delivered, 5u);
    }
    EXPECT_TRUE(jsonFilesIn(outbox()).empty());
    slow.release();
    ASSERT_TRUE(second->waitIdle(10));
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"].size(), 5u);
    EXPECT_FALSE(fs::exists(failedDir()));
    EXPECT_FALSE(log.containsPrefix("Outbox file"));
}

// A refused record whose name is taken in failed/ (another game refused the same one, or an earlier
// start) is kept beside it, and what was there stays as it was.
TEST_F(RestDatabaseTest, ARefusedRecordNeverReplacesOneKeptBefore) {
    server.failNext(-1, 403);
    fs::create_directories(failedDir());
    const std::string before = R"({"reason": "kept by an earlier start"})";
    std::ofstream(failedDir() + "/0001rec.json") << before;
    std::ofstream(outbox() + "/0001rec.json")
        << R"({"method":"PUT","path":["FirstDie_1","0to5","k"],"value":{"PlaybackData":"1"}})";
    for (int start = 0; start < 2; ++start) {
        auto db = open(options());
        ASSERT_TRUE(db->waitIdle(10));
        std::ofstream(outbox() + "/0001rec.json")
            << R"({"method":"PUT","path":["FirstDie_1","0to5","k"],"value":{"PlaybackData":"1"}})";
    }
    const auto failed = jsonFilesIn(failedDir());
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(readFile(failedDir() + "/0001rec.json"), before);
    for (const std::string& f : {failedDir() + "/0001rec-2.json", failedDir() + "/0001rec-3.json"})
        EXPECT_EQ(nlohmann::json::parse(readFile(f))["reason"].get<std::string>().rfind("HTTP 403", 0), 0u)
            << f;
}

TEST_F(RestDatabaseTest, AStalledServerNeverHoldsAFrame) {
    server.stall();
    auto db = open(options());
    startFirstGame(db);
    dieOnTurn(1, 3);
    // Without this wait the frames could run before the request was sent, and the measurement
    // would prove nothing.
    ASSERT_TRUE(server.waitForHeld(1, 10));  // the upload is in flight, and stays so

    // Two seconds of game at 60 frames a second while the server holds the request.
    double longest = 0;
    // The frames run one after another without sleeping, so the loop measures the work of a frame
    // and not its pacing.
    for (int i = 0; i < 120; ++i) {
        const auto t0 = Clock::now();
        frame();
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    EXPECT_EQ(server.waiting(), 1u);  // every frame ran while the request was still unanswered
    EXPECT_EQ(db->stats().pending, 1u);
    RecordProperty("longestFrameMicroseconds", static_cast<int>(longest * 1e6));
    // A frame that waited on the network would have lasted as long as the stall, which never ends here.
    EXPECT_LT(longest, 1.0);

    // The stall has no end of its own, so the release has to come before the wait for idle.
    server.release();
    EXPECT_TRUE(db->waitIdle(10));
    EXPECT_EQ(db->stats().delivered, 1u);
}

TEST_F(RestDatabaseTest, AFullQueueDropsTheNewestWriteWithALogLine) {
    server.stall();
    RestDatabaseOptions o = options();
    o.queueCapacity = 3;
    auto db = open(o);
    db->setValue({"FirstDie_1", "0to5", "first", "Version"}, "1");
    // This has to come before the next writes: were the first record still queued, it would take
    // one of the three places and "c" would be dropped too.
    ASSERT_TRUE(server.waitForHeld(1, 10));  // in flight: the queue is empty again
    for (const char* k : {"a", "b", "c"}) db->setValue({"FirstDie_1", "0to5", k, "Version"}, "1");
    db->setValue({"FirstDie_1", "0to5", "dropped", "Version"}, "1");
    EXPECT_TRUE(log.contains(
        "Upload queue is full (3 records): dropped the write of FirstDie_1/0to5/dropped/Version"));
    EXPECT_EQ(db->stats().dropped, 1u);
    // One record in flight and three in the queue. The dropped one is counted neither here nor
    // among the outbox files, so a restart would not bring it back.
    EXPECT_EQ(db->stats().pending, 4u);
    EXPECT_EQ(jsonFilesIn(outbox()).size(), 4u);

    server.release();
    ASSERT_TRUE(db->waitIdle(10));
    const nlohmann::json got = server.tree()["FirstDie_1"]["0to5"];
    EXPECT_EQ(got.size(), 4u);
    EXPECT_FALSE(got.contains("dropped"));
    EXPECT_TRUE(jsonFilesIn(outbox()).empty());
}

TEST_F(RestDatabaseTest, ClosingWaitsOnlyUntilItsDeadlineAndTheNextStartSendsWhatWasLeft) {
    server.stall();
    {
        auto db = open(options());
        db->setValue({"FirstDie_1", "0to5", "k", "PlaybackData"}, "x");
        ASSERT_TRUE(server.waitForHeld(1, 10));
        // The server is still holding the request, so the close gives up after 0.2 seconds and
        // reports the one record left.
        EXPECT_EQ(db->close(0.2), 1u);
        EXPECT_EQ(server.waiting(), 1u);  // closed while its request was still unanswered
    }
    EXPECT_EQ(jsonFilesIn(outbox()).size(), 1u);
    // A damaged file beside it (cut off by a full disk, say) is kept aside, never sent.
    { std::ofstream(outbox() + "/0000bad.json") << "{\"path\": [\"Fir"; }
    server.release();
    // The held request may still store its value on the server. That does no harm to the result,
    // because the next start puts the same value at the same path.
    EXPECT_TRUE(server.waitForRequests(1, 10));  // the held request is answered now that it is released

    auto next = open(options());
    ASSERT_TRUE(next->waitIdle(10));
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"]["k"]["PlaybackData"], "x");
    EXPECT_TRUE(jsonFilesIn(outbox()).empty());
    const auto failed = jsonFilesIn(failedDir());
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(readFile(failed[0]))["reason"], "unreadable outbox file");
}

// A damaged file that is not even text (bytes that are not UTF-8) is kept aside like any other, and the
// record beside it still goes out.
TEST_F(RestDatabaseTest, AnOutboxFileOfRawBytesIsKeptInFailedAndTheStartGoesOn) {
    // No database has been opened yet, so the directory is made by hand. The raw file's text is
    // built with an explicit length of 5, since it contains a zero byte that would otherwise end
    // it.
    std::filesystem::create_directories(outbox());
    { std::ofstream(outbox() + "/0000raw.json", std::ios::binary) << std::string("\xff\xfe\x00\xc3(", 5); }
    {
        std::ofstream(outbox() + "/0001good.json")
            << R"({"method":"PUT","path":["FirstDie_1","0to5","k"],"value":{"PlaybackData":"1"}})";
    }
    auto db = open(options());
    ASSERT_TRUE(db->waitIdle(10));
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"]["k"]["PlaybackData"], "1");
    EXPECT_TRUE(jsonFilesIn(outbox()).empty());
    const auto failed = jsonFilesIn(failedDir());
    ASSERT_EQ(failed.size(), 1u);
    // Parsing would throw on bytes that are not valid UTF-8, so this line also shows that the raw
    // content was turned into proper text when it was kept.
    const nlohmann::json kept = nlohmann::json::parse(readFile(failed[0]));
    EXPECT_EQ(kept["reason"], "unreadable outbox file");
    EXPECT_TRUE(kept["value"].is_string());
}

// The game killed after its record reached the outbox and before the server answered: the next start
// sends it, the tree holds it once, and a third start has nothing left to send.
TEST_F(RestDatabaseTest, TheOutboxSurvivesAKillBetweenWriteAndSend) {
    struct Case {
        const char* name;
        bool stalledServer;  // else nothing listens at the child's address
    };
    // The two cases kill the child at different points: with a request open at the server, and
    // with no server to reach at all. In both, the outbox file is the sole way for the record to
    // reach the next start.
    for (const Case c :
         {Case{"killed while its request is held", true}, Case{"killed between retries", false}}) {
        SCOPED_TRACE(c.name);
        TempDir d;
        JsonTreeServer s;
        const std::string box = d.file(OUTBOX_DIR_NAME);
        const std::string childUrl =
            c.stalledServer ? s.url() : "http://127.0.0.1:" + std::to_string(closedPort());
        if (c.stalledServer) s.stall();

        // A separate process is needed because SIGKILL gives it no chance to run destructors or
        // flush anything, which closing a database inside this test could not imitate.
        const std::string child = std::string(MV_BINARY_DIR) + "/tests/mv_upload_child";
        const std::string out = d.file("child.out");
        std::vector<std::string> args = {child, childUrl, TOKEN, box};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change until the child is
        // spawned. The list ends with a null pointer, as exec requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output goes to a file that the loop below polls for the record's
        // key; its standard error is discarded.
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, child.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);

        std::string key;
        for (int i = 0; i < 3000 && key.empty(); ++i) {
            const std::string text = readFile(out);
            // The line counts once its newline is there, so a half-written key is never taken. For
            // "written abc\n", 12 characters long, skipping 8 and keeping 12 - 9 = 3 leaves "abc".
            if (text.rfind("written ", 0) == 0 && text.back() == '\n')
                key = text.substr(8, text.size() - 9);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (c.stalledServer && !key.empty()) {
            // An EXPECT and not an ASSERT: leaving the test here would skip the kill below and
            // leave the child running.
            EXPECT_TRUE(s.waitForHeld(1, 10));
        }
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure that it is gone before its outbox is read, and leaves
        // no zombie process behind.
        waitpid(pid, &status, 0);
        ASSERT_FALSE(key.empty()) << "the child never wrote its record";
        // The child must have died from the signal; had it ended by itself, it could have closed
        // its database in order and the case would show nothing.
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(jsonFilesIn(box).size(), 1u);
        s.release();

        // The restart uses the listening server's address in both cases, also where the child was
        // given a closed port.
        RestDatabaseOptions o = options(s.url());
        o.outboxDir = box;
        {
            auto restarted = open(o);
            ASSERT_TRUE(restarted->waitIdle(10));
        }
        const nlohmann::json ranges = s.tree()["FirstDie_1"];
        // The held request and the restart's request may both have been stored, but they share
        // range and key, so a single record must remain.
        ASSERT_EQ(ranges.size(), 1u);
        ASSERT_EQ(ranges["10to15"].size(), 1u);
        const nlohmann::json& record = ranges["10to15"][key];
        EXPECT_EQ(record.size(), 2u);
        EXPECT_EQ(record["Version"], std::string(buildVersion()));
        EXPECT_EQ(record["PlaybackData"].get<std::string>().rfind("2 0 -1 -1,", 0), 0u);
        EXPECT_TRUE(jsonFilesIn(box).empty());

        // The count is taken after the restart's delivery, so any growth would come from the third
        // start sending the record again.
        const size_t before = s.requests().size();
        {
            auto third = open(o);
            ASSERT_TRUE(third->waitIdle(10));
        }
        EXPECT_EQ(s.requests().size(), before);
    }
}

}  // namespace
}  // namespace mv::testing
