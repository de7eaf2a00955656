// The upload engine's rules with each outbox store and each way of sending: a real server on the
// loopback, records kept as files or in memory, sent by a worker with the blocking client or from a
// main loop the test turns (the answers handed back in a later turn, as fetch hands them to the page).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/httplib_client.h"
#include "platform/log.h"
#include "services/file_outbox.h"
#include "services/upload_database.h"
#include "services/upload_transports.h"
#include "support/net/json_tree_server.h"
#include "support/net/threaded_async_http.h"
#include "support/temp_dir.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;

// Runs one set of upload rules over each pairing of an outbox store and a way of sending, then
// checks a separate transport that writes a local tree file. A test opens a database over the
// fixture's store, queues writes, and drives it with turnUntil or settle, which hide whether a
// worker or the test's own loop does the sending. It then compares what the server received with
// what the store, the kept-aside records, the statistics and the log say. Tests that need a
// request in flight stall the server before the first write and release it before settling.
constexpr const char* TOKEN = "s3cr3t-T0ken/with+odd=chars";

// A file that cannot be opened reads as an empty string, which the JSON parse in a calling test
// then rejects.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

enum class Store { Files, Memory };
enum class Wire { BlockingClientOnAWorker, AsyncClientOnTheMainLoop };

struct Setup {
    Store store;
    Wire wire;
};

// Gives each case a readable suffix such as MemoryOutbox_AsyncClientOnTheMainLoop. gtest needs
// these suffixes to be unique, and the two parts together tell all four pairings apart.
std::string nameOf(const ::testing::TestParamInfo<Setup>& info) {
    return std::string(info.param.store == Store::Files ? "FileOutbox" : "MemoryOutbox") + "_" +
           (info.param.wire == Wire::BlockingClientOnAWorker ? "BlockingClientOnAWorker"
                                                             : "AsyncClientOnTheMainLoop");
}

class UploadEngine : public ::testing::TestWithParam<Setup> {
  protected:
    TempDir dir;
    JsonTreeServer server;
    LogCapture log;
    double now = 1000;  // the main loop's clock, moved by the test
    // Members are initialised in the order they are declared, so dir must stay above this line and
    // this line above store, which opens its files here.
    std::string outboxDir = dir.file("outbox");
    // One store for the whole test: a second database opened on it is the next start of the game.
    std::shared_ptr<OutboxStore> store =
        GetParam().store == Store::Files
            ? openFileOutbox(outboxDir)
            : std::shared_ptr<OutboxStore>(std::make_shared<MemoryOutboxStore>());
    // Shared by all the databases a test opens on the main loop, so a single deliver() serves
    // whichever one is open.
    std::shared_ptr<ThreadedAsyncHttp> async =
        std::make_shared<ThreadedAsyncHttp>(std::make_shared<HttplibClient>());

    bool onWorker() const { return GetParam().wire == Wire::BlockingClientOnAWorker; }

    // Each call builds a new database over the same store, so records left by an earlier one are
    // found again. The url must parse, since the result is dereferenced directly.
    std::unique_ptr<UploadDatabase> open(const std::string& url, size_t capacity = 64) {
        UploadPolicy p;
        p.url = *parseBaseUrl(url).url;
        p.auth = TOKEN;
        p.queueCapacity = capacity;
        // The worker waits in real time, the main loop on the test's clock.
        p.firstRetrySeconds = onWorker() ? 0.01 : 1;
        // On the main loop each turn moves the clock by 0.25, so a wait of 1 passes in four turns
        // and a wait of 4 in sixteen, a few milliseconds of real time.
        p.maxRetrySeconds = onWorker() ? 0.05 : 4;
        if (onWorker())
            return std::make_unique<UploadDatabase>(
                UploadDatabase::Options{p, false, false}, store,
                std::make_shared<BlockingHttpTransport>(p, std::make_shared<HttplibClient>()));
        // The clock lambda reads the fixture's now at each call, so moving it affects a database
        // that is already open.
        return std::make_unique<UploadDatabase>(UploadDatabase::Options{p, false, false}, store,
                                                std::make_shared<LoopHttpTransport>(p, async),
                                                [this] { return now; });
    }
    // Until nothing is left to send: the worker on its own, or turns of the main loop (answers handed
    // over, the clock a quarter of a second on, what is due sent).
    bool settle(UploadDatabase& db, double seconds = 10) {
        if (onWorker()) return db.waitIdle(seconds);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            // Answers are handed over before idle() is asked, so the turn that receives the last
            // answer is also the one that can end the loop.
            async->deliver();
            if (db.idle()) return true;
            // Measured in real time, not on now, which runs far ahead of it. It comes after the
            // idle check, so work that finishes just at the limit still counts as settled.
            if (std::chrono::steady_clock::now() > end) return false;
            db.pump();
            now += 0.25;
            // Gives the client and server threads time to work; without it the loop would spin and
            // push now far ahead while a request is still being answered.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Turns the main loop (or waits for the worker) until `done`.
    template <class F>
    bool turnUntil(UploadDatabase& db, F done, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the limit and before any turn, so one that already holds
        // returns true without moving the clock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!onWorker()) {
                async->deliver();
                db.pump();
                now += 0.25;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The texts of the records kept aside.
    std::vector<std::string> keptAside() const {
        std::vector<std::string> out;
        // The cast is valid because the fixture makes a MemoryOutboxStore for exactly this
        // parameter.
        if (GetParam().store == Store::Memory) {
            for (const auto& [id, text] : static_cast<MemoryOutboxStore&>(*store).aside) out.push_back(text);
            return out;
        }
        // With the error code overload a missing directory gives an empty loop instead of an
        // exception, so a run in which nothing was refused returns an empty list. Directory order
        // is unspecified; callers should not rely on it.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(outboxDir + "/" + FAILED_DIR_NAME, ec))
            if (e.path().extension() == ".json") out.push_back(readFile(e.path().string()));
        return out;
    }
    void expectTokenNowhere() const {
        for (const std::string& line : log.lines()) EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
        // The result of read is dereferenced at once, so no record may be leaving the store
        // meanwhile. The tests settle the database before they call this.
        for (const std::string& id : store->ids()) EXPECT_EQ(store->read(id)->find(TOKEN), std::string::npos);
        for (const std::string& text : keptAside()) EXPECT_EQ(text.find(TOKEN), std::string::npos) << text;
    }
};

TEST_P(UploadEngine, AWriteWaitsInTheOutboxUntilTheServerStoredIt) {
    server.requireAuth(TOKEN);
    server.stall();
    auto db = open(server.url());
    db->setChildren({"FirstDie_1", "10to15", "key"}, {{"PlaybackData", "2 0 -1 -1,"}, {"Version", "0.1.0"}});
    ASSERT_EQ(store->ids().size(), 1u);  // kept before anything is answered
    // Once the server holds the request unanswered, the write is known to be in flight and not
    // merely queued.
    ASSERT_TRUE(turnUntil(*db, [&] { return server.waiting() == 1; }));
    server.release();
    ASSERT_TRUE(settle(*db));
    EXPECT_EQ(
        server.tree(),
        (nlohmann::json{{"FirstDie_1",
                         {{"10to15", {{"key", {{"PlaybackData", "2 0 -1 -1,"}, {"Version", "0.1.0"}}}}}}}}));
    const auto seen = server.requests();
    // Both children travel in a single request to their parent's path, not one request per child.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/FirstDie_1/10to15/key.json");
    EXPECT_TRUE(store->ids().empty());
    EXPECT_EQ(db->stats().delivered, 1u);
    EXPECT_TRUE(log.containsPrefix("Uploaded FirstDie_1/10to15/key to " + server.url()));
    expectTokenNowhere();
}

TEST_P(UploadEngine, FailuresAreRetriedWithBackoffUntilTheRecordArrivesOnce) {
    struct Case {
        const char* name;
        std::function<void(JsonTreeServer&)> arrange;
        size_t requests;  // the successful one included
    };
    const Case cases[] = {
        {"503 twice", [](JsonTreeServer& s) { s.failNext(2, 503); }, 3},
        {"429 once", [](JsonTreeServer& s) { s.failNext(1, 429); }, 2},
        {"a login page answering 200", [](JsonTreeServer& s) { s.garbageNext(1); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case starts the request count at zero. The store is shared by the
        // cases, so each must leave it empty or the next would send the leftovers too.
        JsonTreeServer s;
        c.arrange(s);
        auto db = open(s.url());
        db->setValue({"FirstDie_2", "0to5", "k", "Version"}, "0.1.0");
        ASSERT_TRUE(settle(*db));
        EXPECT_EQ(s.requests().size(), c.requests);
        EXPECT_EQ(s.tree()["FirstDie_2"]["0to5"]["k"]["Version"], "0.1.0");
        // The first attempt is not a retry: two 503 answers give three requests and two retries.
        EXPECT_EQ(db->stats().retries, c.requests - 1);
        EXPECT_EQ(db->stats().delivered, 1u);
        EXPECT_TRUE(store->ids().empty());
    }
    EXPECT_TRUE(log.containsPrefix("Upload of FirstDie_2/0to5/k/Version failed (HTTP 503"));
    expectTokenNowhere();
}

TEST_P(UploadEngine, ARefusedWriteIsKeptAsideWithItsReasonAndNeverSentAgain) {
    server.failNext(-1, 403);
    {
        // The scope ends the first database before the store is examined and the next one opened
        // on it.
        auto db = open(server.url());
        db->setValue({"FirstDie_1", "5to10", "k", "Version"}, "0.1.0");
        ASSERT_TRUE(settle(*db));
        EXPECT_EQ(db->stats().failed, 1u);
        EXPECT_EQ(db->stats().retries, 0u);
    }
    EXPECT_TRUE(store->ids().empty());
    const auto kept = keptAside();
    ASSERT_EQ(kept.size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(kept[0]);
    EXPECT_EQ(record["path"], (std::vector<std::string>{"FirstDie_1", "5to10", "k", "Version"}));
    EXPECT_EQ(record["value"], "0.1.0");
    // rfind with position 0 can match only at the start, so this checks that the reason begins
    // with the status.
    EXPECT_EQ(record["reason"].get<std::string>().rfind("HTTP 403", 0), 0u) << record["reason"];
    EXPECT_TRUE(
        log.containsPrefix("Upload of FirstDie_1/5to10/k/Version to " + server.url() + " refused (HTTP 403"));
    auto next = open(server.url());
    EXPECT_TRUE(settle(*next));
    // Still the one request from the first start: the second found nothing to send.
    EXPECT_EQ(server.requests().size(), 1u);
    expectTokenNowhere();
}

TEST_P(UploadEngine, TheNextStartSendsWhatAnEarlierOneLeftBeforeItsOwnWrites) {
    server.stall();
    {
        auto db = open(server.url());
        db->setValue({"FirstDie_1", "0to5", "left", "Version"}, "1");
        ASSERT_TRUE(turnUntil(*db, [&] { return server.waiting() == 1; }));
        // Closing with no time to wait reports the one record that is still unanswered, and that
        // record stays in the store for the next start.
        EXPECT_EQ(db->close(0), 1u);
    }
    // A damaged entry beside it is kept aside, never sent.
    store->write("0000bad", "{\"path\": [\"Fir");
    server.release();
    ASSERT_TRUE(server.waitForRequests(1, 10));  // the first start's request, answered now
    // Two entries are in the store at this point, but the damaged one is not counted as left over,
    // so the log says 1.
    auto next = open(server.url());
    EXPECT_TRUE(log.contains("Hosted database " + server.url() + "; outbox " + store->describe() +
                             ", 1 left by an earlier run"));
    next->setValue({"FirstDie_1", "0to5", "own", "Version"}, "2");
    ASSERT_TRUE(settle(*next));
    const auto seen = server.requests();
    // The left record is sent twice, because the first start closed before its answer came.
    // Request 0 is that first attempt, 1 the repeat and 2 the new write. Waiting for request 0
    // before opening the second database fixes this order.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].path, "/FirstDie_1/0to5/left/Version.json");
    EXPECT_EQ(seen[2].path, "/FirstDie_1/0to5/own/Version.json");
    EXPECT_TRUE(store->ids().empty());
    const auto kept = keptAside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(kept[0])["reason"], "unreadable outbox file");
}

TEST_P(UploadEngine, AFullQueueDropsTheNewestWriteWithALogLine) {
    server.stall();
    auto db = open(server.url(), 3);
    db->setValue({"FirstDie_1", "0to5", "first", "Version"}, "1");
    ASSERT_TRUE(turnUntil(*db, [&] { return server.waiting() == 1; }));  // in flight: it no longer counts
    // With a capacity of 3 and the first write in flight, a, b and c fill the queue and the fourth
    // write finds no room.
    for (const char* k : {"a", "b", "c", "dropped"}) db->setValue({"FirstDie_1", "0to5", k, "Version"}, "1");
    EXPECT_TRUE(log.contains(
        "Upload queue is full (3 records): dropped the write of FirstDie_1/0to5/dropped/Version"));
    EXPECT_EQ(db->stats().dropped, 1u);
    // One in flight plus three queued. The store holds the same four, so the dropped write left no
    // record behind.
    EXPECT_EQ(db->stats().pending, 4u);
    EXPECT_EQ(store->ids().size(), 4u);
    server.release();
    ASSERT_TRUE(settle(*db));
    const nlohmann::json got = server.tree()["FirstDie_1"]["0to5"];
    EXPECT_EQ(got.size(), 4u);
    EXPECT_FALSE(got.contains("dropped"));
}

INSTANTIATE_TEST_SUITE_P(EachStoreAndWire, UploadEngine,
                         ::testing::Values(Setup{Store::Files, Wire::BlockingClientOnAWorker},
                                           Setup{Store::Memory, Wire::BlockingClientOnAWorker},
                                           Setup{Store::Files, Wire::AsyncClientOnTheMainLoop},
                                           Setup{Store::Memory, Wire::AsyncClientOnTheMainLoop}),
                         nameOf);

// The third wire: a tree file on this machine, through the same engine. Nothing is logged per record
// (it is not an upload) and nothing waits in an outbox.
TEST(UploadEngineToATreeFile, WritesMergeIntoTheFileAndNothingIsLogged) {
    TempDir dir;
    LogCapture log;
    const std::string path = dir.file("database.json");
    auto file = std::make_shared<TreeFileTransport>(path);
    auto store = std::make_shared<MemoryOutboxStore>();
    {
        // The scope destroys the database before the file is read back.
        UploadDatabase db({UploadPolicy{}, false, true}, store, file);
        db.setChildren({"FirstDie_1", "10to15", "k"}, {{"PlaybackData", "r"}});
        // Same path, different child: if the second write replaced the node instead of merging
        // into it, PlaybackData would be gone from the expected tree.
        db.setChildren({"FirstDie_1", "10to15", "k"}, {{"Version", "0.1.0"}});
        ASSERT_TRUE(db.waitIdle(10));
    }
    const nlohmann::json expected = {
        {"FirstDie_1", {{"10to15", {{"k", {{"PlaybackData", "r"}, {"Version", "0.1.0"}}}}}}}};
    EXPECT_EQ(nlohmann::json::parse(readFile(path)), expected);
    // The transport's own tree must agree with what it wrote to disk.
    EXPECT_EQ(file->tree(), expected);
    EXPECT_TRUE(store->waiting.empty());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace mv::testing
