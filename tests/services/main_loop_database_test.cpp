// First-death records sent from the main loop, as the browser page sends them: the real scene dying
// in its first game, a real server on the loopback, the answers handed back in a later turn of the
// loop (the real HTTP client on a thread of its own), and a clock the test moves.

#include <chrono>
#include <thread>

#include "desktop/httplib_client.h"
#include "services/main_loop_database.h"
#include "services_fixture.h"
#include "support/net/json_tree_server.h"
#include "support/net/threaded_async_http.h"

namespace mv::testing {
namespace {

constexpr const char* TOKEN = "s3cr3t-T0ken/with+odd=chars";

class MainLoopDatabaseTest : public ServicesFixture {
  protected:
    JsonTreeServer server;
    LogCapture log;
    // Seconds on the uploader's clock. A database handed to the game's scene outlives this fixture's
    // own members, so its clock keeps the time alive itself.
    std::shared_ptr<double> clock_ = std::make_shared<double>(1000);
    double& now = *clock_;
    std::shared_ptr<MemoryOutboxStore> outbox = std::make_shared<MemoryOutboxStore>();
    std::shared_ptr<ThreadedAsyncHttp> http =
        std::make_shared<ThreadedAsyncHttp>(std::make_shared<HttplibClient>());

    UploadPolicy policy(const std::string& url = "") const {
        UploadPolicy p;
        p.url = *parseBaseUrl(url.empty() ? server.url() : url).url;
        p.auth = TOKEN;
        p.firstRetrySeconds = 1;
        p.maxRetrySeconds = 4;
        return p;
    }
    std::shared_ptr<MainLoopDatabase> open(UploadPolicy p) {
        return std::make_shared<MainLoopDatabase>(std::move(p), outbox, http, [c = clock_] { return *c; });
    }
    // Turns of the main loop until nothing is left to send: answers are handed over, the clock moves a
    // quarter of a second, the uploader sends what is due.
    bool settle(MainLoopDatabase& db, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            http->deliver();
            if (db.idle()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            db.pump();
            now += 0.25;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void expectTokenNowhere() {
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
            EXPECT_EQ(line.find(percentEncode(TOKEN)), std::string::npos) << line;
        }
        for (const auto* kept : {&outbox->waiting, &outbox->aside})
            for (const auto& [id, text] : *kept) EXPECT_EQ(text.find(TOKEN), std::string::npos) << text;
    }
    size_t puts() const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.method == "PUT";
        return n;
    }
};

TEST_F(MainLoopDatabaseTest, AFirstDeathWritesTheSameTreeAsTheDesktopClient) {
    server.requireAuth(TOKEN);
    auto db = open(policy());
    prefs = std::make_shared<MemoryPreferences>();
    prefs->setInt("playTime", 0);
    startScene(
        1, [&](Scene&, BoardManager& b) { b.ana->openDatabase = [db](const std::string&) { return db; }; });
    ASSERT_TRUE(runUntil([&] { return analytics()->database != nullptr; }, 600));
    clearBoard();
    board->level = 1;
    board->turn = 12;
    putRunner(0, 4, 7, 7);
    board->nextStep();
    ASSERT_TRUE(board->isGameOver());
    // Kept before anything is sent: a page closed now finds it at the next visit.
    ASSERT_EQ(outbox->waiting.size(), 1u);
    EXPECT_EQ(http->sent(), 0u);

    ASSERT_TRUE(settle(*db));
    const std::string key = analytics()->dbUserId;
    const nlohmann::json expected = {
        {"FirstDie_1",
         {{"10to15",
           {{key, {{"PlaybackData", board->playback()->turnData}, {"Version", scene->appVersion}}}}}}}};
    EXPECT_EQ(server.tree(), expected);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].path, "/FirstDie_1/10to15/" + key + ".json");
    EXPECT_EQ(seen[0].auth, TOKEN);
    EXPECT_TRUE(outbox->waiting.empty());
    EXPECT_EQ(db->stats().delivered, 1u);
    EXPECT_TRUE(log.containsPrefix("Uploaded FirstDie_1/10to15/" + key));
    expectTokenNowhere();
}

TEST_F(MainLoopDatabaseTest, FailuresAreRetriedAfterABackoffUntilTheRecordArrivesOnce) {
    struct Case {
        const char* name;
        std::function<void(JsonTreeServer&)> arrange;
        size_t requests;  // including the successful one
        std::string url;  // empty: the case's server
    };
    const Case cases[] = {
        {"503 twice", [](JsonTreeServer& s) { s.failNext(2, 503); }, 3, ""},
        {"429 once", [](JsonTreeServer& s) { s.failNext(1, 429); }, 2, ""},
        {"a login page answering 200", [](JsonTreeServer& s) { s.garbageNext(1); }, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTreeServer s;
        c.arrange(s);
        outbox = std::make_shared<MemoryOutboxStore>();
        http = std::make_shared<ThreadedAsyncHttp>(std::make_shared<HttplibClient>());
        auto db = open(policy(s.url()));
        db->setChildren({"FirstDie_2", "0to5", "k1"}, {{"PlaybackData", "2 0 -1 -1,"}, {"Version", "0.1.0"}});
        db->pump();
        ASSERT_TRUE(s.waitForRequests(1, 10));
        while (http->deliver() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The failed attempt waits out its backoff (at least half the first step): not sent again at once.
        db->pump();
        now += 0.49;
        db->pump();
        EXPECT_EQ(http->sent(), 1u);
        EXPECT_EQ(db->stats().pending, 1u);
        ASSERT_TRUE(settle(*db));
        EXPECT_EQ(s.requests().size(), c.requests);
        EXPECT_EQ(s.tree()["FirstDie_2"]["0to5"]["k1"],
                  (nlohmann::json{{"PlaybackData", "2 0 -1 -1,"}, {"Version", "0.1.0"}}));
        EXPECT_EQ(db->stats().retries, c.requests - 1);
        EXPECT_EQ(db->stats().delivered, 1u);
        EXPECT_TRUE(outbox->waiting.empty());
    }
    EXPECT_TRUE(log.containsPrefix("Upload of FirstDie_2/0to5/k1 failed (HTTP 503"));
    expectTokenNowhere();
}

TEST_F(MainLoopDatabaseTest, AServerThatCannotBeReachedLeavesTheRecordWaiting) {
    auto db = open(policy("http://127.0.0.1:" + std::to_string(closedPort())));
    db->setValue({"FirstDie_1", "0to5", "k", "Version"}, "0.1.0");
    for (int i = 0; i < 3; ++i) {
        db->pump();
        while (http->deliver() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now += 10;
    }
    EXPECT_EQ(db->stats().retries, 2u);
    EXPECT_EQ(db->stats().delivered, 0u);
    EXPECT_EQ(outbox->waiting.size(), 1u);
    EXPECT_TRUE(log.containsPrefix("Upload of FirstDie_1/0to5/k/Version failed (no answer"));
}

TEST_F(MainLoopDatabaseTest, ARefusedWriteIsNotRetriedAndIsKeptAsideWithItsReason) {
    struct Case {
        const char* name;
        int status;  // 0: a wrong token
        const char* reason;
    };
    const Case cases[] = {
        {"bad request", 400, "HTTP 400"}, {"wrong token", 0, "HTTP 401"}, {"forbidden", 403, "HTTP 403"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTreeServer s;
        if (c.status)
            s.failNext(-1, c.status);
        else
            s.requireAuth("another-token");
        outbox = std::make_shared<MemoryOutboxStore>();
        auto db = open(policy(s.url()));
        db->setValue({"FirstDie_1", "5to10", "k", "Version"}, "0.1.0");
        ASSERT_TRUE(settle(*db));
        now += 100;
        db->pump();
        EXPECT_EQ(s.requests().size(), 1u);
        EXPECT_EQ(db->stats().failed, 1u);
        EXPECT_EQ(db->stats().retries, 0u);
        EXPECT_TRUE(outbox->waiting.empty());
        ASSERT_EQ(outbox->aside.size(), 1u);
        const nlohmann::json kept = nlohmann::json::parse(outbox->aside.begin()->second);
        EXPECT_EQ(kept["path"], (std::vector<std::string>{"FirstDie_1", "5to10", "k", "Version"}));
        EXPECT_EQ(kept["value"], "0.1.0");
        EXPECT_EQ(kept["reason"].get<std::string>().rfind(c.reason, 0), 0u) << kept["reason"];
        // The next visit leaves it alone.
        auto again = open(policy(s.url()));
        EXPECT_TRUE(settle(*again));
        EXPECT_EQ(s.requests().size(), 1u);
    }
    expectTokenNowhere();
}

// A page closed with its record in flight: the answer that comes after finds nothing (and breaks
// nothing), the record stays in the outbox, and the next visit sends it first, once; a damaged entry
// beside it is kept aside, never sent.
TEST_F(MainLoopDatabaseTest, TheNextVisitSendsWhatTheLastOneLeftAndOnlyThat) {
    server.stall();
    {
        auto db = open(policy());
        db->setValue({"FirstDie_1", "0to5", "k", "PlaybackData"}, "x");
        db->pump();
        ASSERT_TRUE(server.waitForHeld(1, 10));
    }
    ASSERT_EQ(outbox->waiting.size(), 1u);
    server.release();
    ASSERT_TRUE(server.waitForRequests(1, 10));
    while (http->deliver() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(outbox->waiting.size(), 1u);  // delivered, but nobody was there to hear it: sent again

    outbox->waiting["0000bad"] = "{\"path\": [\"Fir";
    auto next = open(policy());
    EXPECT_EQ(next->stats().pending, 1u);
    ASSERT_TRUE(settle(*next));
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"]["k"]["PlaybackData"], "x");
    EXPECT_EQ(puts(), 2u);  // the same PUT again: stored once
    EXPECT_TRUE(outbox->waiting.empty());
    ASSERT_EQ(outbox->aside.count("0000bad"), 1u);
    const nlohmann::json kept = nlohmann::json::parse(outbox->aside["0000bad"]);
    EXPECT_EQ(kept["reason"], "unreadable outbox file");
    EXPECT_EQ(kept["value"], "{\"path\": [\"Fir");

    auto third = open(policy());
    EXPECT_TRUE(settle(*third));
    EXPECT_EQ(puts(), 2u);
}

// A page that could not read its settings keeps its first deaths without sending them; the next visit
// that knows the address sends them.
TEST_F(MainLoopDatabaseTest, WithoutAnAddressRecordsAreHeldForALaterVisit) {
    {
        UploadPolicy none;
        auto held = open(none);
        EXPECT_TRUE(held->holding());
        held->setChildren({"FirstDie_1", "5to10", "k"}, {{"PlaybackData", "x"}, {"Version", "0.1.0"}});
        for (int i = 0; i < 20; ++i) {
            held->pump();
            now += 100;
        }
        EXPECT_EQ(http->sent(), 0u);
        EXPECT_EQ(held->stats().pending, 1u);
    }
    ASSERT_EQ(outbox->waiting.size(), 1u);
    auto next = open(policy());
    EXPECT_FALSE(next->holding());
    ASSERT_TRUE(settle(*next));
    EXPECT_EQ(server.tree()["FirstDie_1"]["5to10"]["k"],
              (nlohmann::json{{"PlaybackData", "x"}, {"Version", "0.1.0"}}));
    EXPECT_TRUE(outbox->waiting.empty());
}

TEST_F(MainLoopDatabaseTest, AFullQueueDropsTheNewestWriteWithALogLine) {
    server.stall();
    UploadPolicy p = policy();
    p.queueCapacity = 3;
    auto db = open(p);
    db->setValue({"FirstDie_1", "0to5", "first", "Version"}, "1");
    db->pump();
    ASSERT_TRUE(server.waitForHeld(1, 10));  // in flight: it no longer counts against the queue
    for (const char* k : {"a", "b", "c"}) db->setValue({"FirstDie_1", "0to5", k, "Version"}, "1");
    db->setValue({"FirstDie_1", "0to5", "dropped", "Version"}, "1");
    EXPECT_TRUE(log.contains(
        "Upload queue is full (3 records): dropped the write of FirstDie_1/0to5/dropped/Version"));
    EXPECT_EQ(db->stats().dropped, 1u);
    EXPECT_EQ(db->stats().pending, 4u);
    EXPECT_EQ(outbox->waiting.size(), 4u);

    server.release();
    ASSERT_TRUE(settle(*db));
    const nlohmann::json got = server.tree()["FirstDie_1"]["0to5"];
    EXPECT_EQ(got.size(), 4u);
    EXPECT_FALSE(got.contains("dropped"));
    EXPECT_TRUE(outbox->waiting.empty());
}

}  // namespace
}  // namespace mv::testing
