// The app with a hosted database: a headless run sends what an earlier run left in the outbox and
// reports its uploads; a stalled server keeps the run waiting no longer than the close allows and the
// record stays for the next start; a bad setting stops the app at start-up.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/build_info.h"
#include "services/rest_database.h"
#include "support/net/json_tree_server.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using testing::JsonTreeServer;

// Starts the built app as a child process against a JSON tree server in the test's own process,
// and judges each run by its exit status, its output, the server's tree and the files left in the
// outbox. Each test has a temporary directory that holds the child's data, settings and captured
// output. A test first sets up the server or the outbox as it needs, then calls app(), directly or
// through headless(), which returns once the child has ended. This helper reads the captured
// output back, and gives an empty string for a file that cannot be opened.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HostedDatabaseApp : public ::testing::Test {
  protected:
    // Living in this process, it lets a test look at the tree and the requests directly, and each
    // test starts with a new one.
    JsonTreeServer server;
    std::string dir;

    void SetUp() override {
        std::string tmpl = "/tmp/mv-hosted-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string outbox() const { return outboxIn(dir + "/data"); }
    static std::string outboxIn(const std::string& dataDir) { return dataDir + "/" + OUTBOX_DIR_NAME; }

    // A record an earlier run wrote and could not send.
    void leaveInOutbox(const std::string& key) const { leaveInOutbox(key, outbox()); }
    void leaveInOutbox(const std::string& key, const std::string& outbox) const {
        fs::create_directories(outbox);
        const nlohmann::json r = {{"method", "PUT"},
                                  {"path", {"FirstDie_1", "0to5", key}},
                                  {"value", {{"PlaybackData", "2 0 -1 -1,"}, {"Version", "0.1.0"}}}};
        std::ofstream(outbox + "/" + key + ".json") << r.dump();
    }
    size_t outboxFiles() const {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(outbox(), ec)) n += e.path().extension() == ".json";
        return n;
    }

    struct Run {
        // Stays -1 when the child could not be started, and is -1 too when a signal ended it, so
        // neither looks like an exit code.
        int status = -1;
        std::string out, err;
        double seconds = 0;
    };
    // Starts the app with `args`, its output to `<dir>/<name>.out` and `.err`; its pid.
    pid_t start(std::vector<std::string> args, const std::string& name = "run") const {
        const std::string bin = std::string(MV_BINARY_DIR) + "/mergevolley";
        args.insert(args.begin(), bin);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envs = {"HOME=" + dir, "MV_DATABASE_AUTH=app-token"};
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir + "/" + name + ".out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir + "/" + name + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    Run finish(pid_t pid, const std::string& name = "run") const {
        Run r;
        if (pid > 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        r.out = slurp(dir + "/" + name + ".out");
        r.err = slurp(dir + "/" + name + ".err");
        return r;
    }
    Run app(std::vector<std::string> args) const {
        const auto t0 = std::chrono::steady_clock::now();
        Run r = finish(start(std::move(args)));
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return r;
    }
    Run headless(const std::string& url) const {
        return app({"--headless", "--autoplay", "--max-turns", "2", "--play-time", "2", "--data-dir",
                    dir + "/data", "--database-url", url});
    }
    static nlohmann::json lastLine(const std::string& out) {
        const size_t end = out.find_last_not_of('\n');
        const size_t start = out.rfind('\n', end);
        return nlohmann::json::parse(out.substr(start == std::string::npos ? 0 : start + 1));
    }
};

TEST_F(HostedDatabaseApp, AHeadlessRunSendsWhatAnEarlierRunLeftAndReportsIt) {
    // Delivery now also depends on the app sending the token from its environment.
    server.requireAuth("app-token");
    leaveInOutbox("-OHx0left");
    const Run r = headless(server.url());
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json summary = lastLine(r.out);
    EXPECT_EQ(summary["uploads"],
              (nlohmann::json{{"delivered", 1}, {"failed", 0}, {"dropped", 0}, {"left", 0}}));
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"]["-OHx0left"]["PlaybackData"], "2 0 -1 -1,");
    EXPECT_EQ(outboxFiles(), 0u);
    // The token must not leak into the messages.
    EXPECT_EQ(r.err.find("app-token"), std::string::npos);
}

// Two headless runs without a data directory of their own both have their outbox in the default one:
// only the game holding that directory sends from it. The other, started while the first is still
// sending and waiting on a server that does not answer, keeps its records in memory and leaves the
// outbox alone, so that no record the first delivered meanwhile is taken for a damaged one.
TEST_F(HostedDatabaseApp, TwoRunsSharingTheDefaultOutboxNeverKeepDeliveredRecordsAsFailed) {
    const std::string shared = outboxIn(dir + "/.local/share/mergevolley");
    for (int i = 0; i < 5; ++i) leaveInOutbox("-OHx0shared" + std::to_string(i), shared);
    server.delayAnswers(0.2);
    JsonTreeServer stalled;
    stalled.stall();
    const std::vector<std::string> run = {"--headless", "--autoplay", "--max-turns", "2", "--play-time", "2"};
    auto withUrl = [&](const std::string& url) {
        auto args = run;
        args.insert(args.end(), {"--database-url", url});
        return args;
    };
    const pid_t first = start(withUrl(server.url()), "first");
    ASSERT_TRUE(server.waitForHeld(1, 20));  // the first run is sending
    const pid_t second = start(withUrl(stalled.url()), "second");
    const Run a = finish(first, "first");
    stalled.release();
    const Run b = finish(second, "second");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;

    EXPECT_EQ(lastLine(a.out)["uploads"]["delivered"], 5);
    EXPECT_EQ(lastLine(b.out)["uploads"],
              (nlohmann::json{{"delivered", 0}, {"failed", 0}, {"dropped", 0}, {"left", 0}}));
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"].size(), 5u);
    EXPECT_FALSE(fs::exists(shared + "/" + FAILED_DIR_NAME));
    std::error_code ec;
    EXPECT_EQ(std::distance(fs::directory_iterator(shared, ec), fs::directory_iterator()), 0);
}

TEST_F(HostedDatabaseApp, AStalledServerHoldsTheEndOfARunOnlyForTheCloseWait) {
    server.stall();
    leaveInOutbox("-OHx0held");
    const Run r = headless(server.url());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lastLine(r.out)["uploads"]["left"], 1);
    // The run ended inside its first request: had it waited out the 15 s timeout, the retry would be
    // held beside it.
    EXPECT_EQ(server.waiting(), 1u);
    EXPECT_EQ(server.requests().size(), 0u);
    // The time is only recorded in the test report, as it varies with the machine; the single
    // waiting request is what the test relies on.
    RecordProperty("runSeconds", static_cast<int>(r.seconds));
    EXPECT_EQ(outboxFiles(), 1u);  // kept for the next start
    server.release();
}

// A weak bot loses the very first game: its record reaches the server, and the deaths tool lists it
// and replays it.
TEST_F(HostedDatabaseApp, AFirstDeathInAHeadlessRunIsUploadedListedAndReplayed) {
    server.requireAuth("app-token");
    const Run r = app({"--headless", "--autoplay", "--bot", "random", "--play-time", "1", "--seed", "1",
                       "--max-turns", "60", "--data-dir", dir + "/data", "--database-url", server.url()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json summary = lastLine(r.out);
    ASSERT_GE(summary["gameOvers"].get<int>(), 1);
    EXPECT_EQ(summary["uploads"]["delivered"], 1);
    EXPECT_EQ(summary["uploads"]["left"], 0);
    EXPECT_EQ(outboxFiles(), 0u);

    const nlohmann::json tree = server.tree();
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree["FirstDie_1"].size(), 1u);
    const std::string range = tree["FirstDie_1"].begin().key();
    const nlohmann::json& byKey = tree["FirstDie_1"][range];
    ASSERT_EQ(byKey.size(), 1u);
    const std::string key = byKey.begin().key();
    const nlohmann::json& rec = byKey[key];
    EXPECT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec["Version"], std::string(buildVersion()));
    EXPECT_EQ(rec["PlaybackData"].get<std::string>().rfind("2 0 -1 -1,", 0), 0u);

    const Run list = app({"deaths", "list", "--database-url", server.url()});
    EXPECT_EQ(list.status, 0) << list.err;
    // A level-1 death: the list gives the exact turn, in the range the game filed it under.
    EXPECT_EQ(list.out.rfind("FirstDie_1  " + range + "  " + key + "  died on turn ", 0), 0u) << list.out;
    const Run replay = app({"deaths", "replay", "--headless", "--database-url", server.url(), "--", key});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(lastLine(replay.out)["dieAt"], range);
}

TEST_F(HostedDatabaseApp, BadSettingsStopTheAppAtStartUp) {
    const std::string file = dir + "/settings.json";
    // The first key is accepted, so one unknown key is enough to refuse the whole file.
    std::ofstream(file) << R"({"databaseUrl": "https://db.example.com", "adUnit": {}})";
    const Run bad = app({"--headless", "--autoplay", "--max-turns", "1", "--settings", file});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("settings file " + file + ": unknown key \"adUnit\""), std::string::npos)
        << bad.err;
    // No summary was printed, so the app stopped before playing.
    EXPECT_TRUE(bad.out.empty());
    const Run url =
        app({"--headless", "--autoplay", "--max-turns", "1", "--database-url", "http://db.example.com"});
    EXPECT_EQ(url.status, 2);
    EXPECT_NE(url.err.find("plain http is accepted only for a loopback host"), std::string::npos) << url.err;
}

}  // namespace
}  // namespace mv
