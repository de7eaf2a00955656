// Analytics events (one-time and every time, queued until the client is ready), the debugging
// switch, and the upload of a first death to the database.
#include <atomic>
#include <map>
#include <thread>

#include "platform/preferences.h"
#include "platform/scene.h"
#include "services/analytic_manager.h"
#include "services/local_analytics.h"
#include "services_fixture.h"

namespace mv::testing {
namespace {

// Stores the completion callback instead of calling it, so a test decides when, on which thread
// and with what status the dependency check ends. Until the callback runs, the manager has to
// treat analytics as not ready.
struct FakeAnalytics : AnalyticsClient {
    DependencyCheckDone done;
    int checks = 0;
    std::vector<std::string> logged;
    void checkDependencies(DependencyCheckDone d) override {
        ++checks;
        done = std::move(d);
    }
    void logEvent(const std::string& name) override { logged.push_back(name); }
};

// Values are only added up across events, so a total of zero after several events proves that none
// of them carried any.
struct FakeAttribution : AttributionClient {
    std::vector<std::string> tracked;
    size_t valuesSeen = 0;
    void trackEvent(const std::string& name, const std::map<std::string, std::string>& values) override {
        tracked.push_back(name);
        valuesSeen += values.size();
    }
};

// Records one entry per written leaf, in call order, so tests can compare whole paths and their
// sequence. Keys are numbered from "key1", which lets a test spell out the expected path; making a
// key leaves writes untouched.
struct FakeDatabase : JsonDatabase {
    std::vector<std::pair<std::vector<std::string>, std::string>> writes;
    int keys = 0;
    void setValue(const std::vector<std::string>& path, const std::string& value) override {
        writes.emplace_back(path, value);
    }
    std::string makeKey() override { return "key" + std::to_string(++keys); }
};

// The manager alone on a bare scene, its clients the test's.
class AnalyticManagerTest : public ::testing::Test {
  protected:
    // Declared before the scene, which holds a plain pointer to it, so that it is destroyed after
    // the scene.
    MemoryPreferences prefs;
    Scene scene;
    // Points at the component on the scene's node; it dangles once that node is destroyed, so a
    // test that does so must clear it.
    AnalyticManager* ana = nullptr;
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::shared_ptr<FakeAttribution> attribution = std::make_shared<FakeAttribution>();
    std::shared_ptr<FakeDatabase> db = std::make_shared<FakeDatabase>();
    std::vector<std::string> opened;

    void SetUp() override {
        scene.preferences = &prefs;
        scene.appVersion = "1.2.3";
        ana = &scene.createNode("Analytics").add<AnalyticManager>();
        // The clients go in before start(), because starting is what asks the analytics client for
        // its check.
        ana->analytics = analytics;
        ana->attribution = attribution;
        // Each opening is noted by location and answered with the same fake, so tests can tell
        // "never opened" from "opened but nothing written".
        ana->openDatabase = [this](const std::string& location) -> std::shared_ptr<JsonDatabase> {
            opened.push_back(location);
            return db;
        };
    }
    // The switch is static: left on, it would silence the clients in every later test of the
    // process.
    void TearDown() override { BoardManager::DEBUGGING = false; }

    void start() { scene.start(); }
    // The check completes on a thread of the client's own; the manager takes it up in its frame update.
    void completeCheck(DependencyStatus s, bool editor = false) {
        // With debugging on, no check is begun and the callback stays empty, so stop here instead
        // of calling it on the thread.
        ASSERT_TRUE(analytics->done);
        // Joining before the frame makes the order certain: the outcome has been handed in by the
        // time the one frame below looks for it.
        std::thread([d = analytics->done, s] { d(s); }).join();
        InputSnapshot in;
        in.isEditor = editor;
        scene.frame(1.0f / 60, in);
    }
};

TEST_F(AnalyticManagerTest, OneTimeEventsGoOutOncePerInstallation) {
    start();
    completeCheck(DependencyStatus::Available);
    struct Case {
        std::string name;
        bool oneTime;
        size_t sent;
    };
    // Each event is raised twice: the one-time event must arrive once, the repeatable one both
    // times.
    const Case cases[] = {{"resetGame", true, 1}, {"reward4Bomb", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ana->checkEvent(c.name));
        // A capture for each case, so the count below covers this case's lines only.
        LogCapture log;
        ana->onEvent(c.name, c.oneTime);
        ana->onEvent(c.name, c.oneTime);
        EXPECT_EQ(std::count(analytics->logged.begin(), analytics->logged.end(), c.name),
                  static_cast<long>(c.sent));
        EXPECT_EQ(std::count(attribution->tracked.begin(), attribution->tracked.end(), c.name),
                  static_cast<long>(c.sent));
        EXPECT_EQ(log.count("send event " + c.name), c.sent);
        // Repeatable events are marked as well. The mark holds back only events raised as
        // one-time, which is why reward4Bomb went out twice although checkEvent now answers false.
        EXPECT_EQ(prefs.getInt("1event_" + c.name, 0), 1);
        EXPECT_FALSE(ana->checkEvent(c.name));
    }
    EXPECT_EQ(attribution->valuesSeen, 0u);
    // Only a 1 counts as sent.
    prefs.setInt("1event_Tutorial_3", 2);
    EXPECT_TRUE(ana->checkEvent("Tutorial_3"));
    ana->onEvent("Tutorial_3", true);
    EXPECT_EQ(analytics->logged.back(), "Tutorial_3");
}

TEST_F(AnalyticManagerTest, EventsBeforeTheCheckWaitInOrderWhileAttributionGetsThemAtOnce) {
    start();
    EXPECT_EQ(analytics->checks, 1);
    ana->onEvent("firstPlay_Level1", true);
    ana->onEvent("Tutorial_1", true);
    EXPECT_TRUE(analytics->logged.empty());
    EXPECT_EQ(attribution->tracked, (std::vector<std::string>{"firstPlay_Level1", "Tutorial_1"}));
    EXPECT_EQ(ana->waitAnalyticsEvent, (std::vector<std::string>{"firstPlay_Level1", "Tutorial_1"}));

    LogCapture log;
    completeCheck(DependencyStatus::Available);
    EXPECT_TRUE(log.contains("Analytics dependencies resolved: Available"));
    EXPECT_TRUE(ana->analyticsReady);
    EXPECT_TRUE(ana->waitAnalyticsEvent.empty());
    // Raised after the queue was emptied, it must come behind the two waiting events; a queue
    // flushed late or in reverse would show in the comparison below.
    ana->onEvent("Tutorial_2", true);
    EXPECT_EQ(analytics->logged, (std::vector<std::string>{"firstPlay_Level1", "Tutorial_1", "Tutorial_2"}));
}

TEST_F(AnalyticManagerTest, NoEventIsLostOrDoubledWhileTheCheckCompletes) {
    start();
    // Holds the other thread back until the loop is under way, so the callback races with onEvent
    // and the frames instead of finishing before them.
    std::atomic<bool> go{false};
    std::thread sdk([&] {
        while (!go) std::this_thread::yield();
        analytics->done(DependencyStatus::Available);
    });
    for (int i = 0; i < 400; ++i) {
        // Events 0 to 49 are certain to be raised before the check completes. The outcome may then
        // land during any later turn, or after the loop, so the switch from queueing to direct
        // sending has no fixed place.
        if (i == 50) go = true;
        // The number makes each name unique, so a lost, doubled or swapped event shows up at its
        // index.
        ana->onEvent("reward4Stars" + std::to_string(i), false);
        scene.frame(1.0f / 60);
    }
    sdk.join();
    // The callback may have come after the loop's last frame; this frame takes up the outcome and
    // sends what still waits.
    scene.frame(1.0f / 60);
    ASSERT_EQ(analytics->logged.size(), 400u);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(analytics->logged[static_cast<size_t>(i)], "reward4Stars" + std::to_string(i));
}

// "e0", "e1", ...: made by appending, which GCC's release build does not misread as an overlapping copy.
std::string eventNumber(size_t i) {
    std::string name = "e";
    name += std::to_string(i);
    return name;
}

TEST_F(AnalyticManagerTest, TheRecordOfSentEventsKeepsTheLatestInOrderAndACopyOutlivesItsOriginal) {
    start();
    completeCheck(DependencyStatus::Available);
    const size_t kept = AnalyticManager::SENT_EVENTS_KEPT;
    // More than the record can hold, so old entries must have been dropped. If 100 were kept, for
    // example, 157 would be sent.
    const size_t sent = kept + kept / 2 + 7;
    for (size_t i = 0; i < sent; ++i) ana->onEvent(eventNumber(i), false);
    ASSERT_LE(ana->sentEvents.size(), kept);
    // Between half and all of the limit may remain, which leaves room for dropping old entries in
    // batches rather than one by one.
    ASSERT_GE(ana->sentEvents.size(), kept / 2);
    // The survivors must be the newest, without gaps. With 157 sent and 60 left, first is 97 and
    // the record runs from e97 to e156.
    const size_t first = sent - ana->sentEvents.size();
    for (size_t j = 0; j < ana->sentEvents.size(); ++j)
        ASSERT_EQ(ana->sentEvents[j], eventNumber(first + j));

    // Independent strings, taken while the original lives, so the final comparison does not depend
    // on the manager's storage.
    const std::vector<std::string> before(ana->sentEvents.begin(), ana->sentEvents.end());
    auto copy = std::make_unique<AnalyticManager>(*ana);
    // The original goes while the copy stays: a copy that still referred to the original's storage
    // would now read freed memory.
    scene.destroy(ana->node());
    scene.frame(1.0f / 60);
    ana = nullptr;
    EXPECT_EQ(std::vector<std::string>(copy->sentEvents.begin(), copy->sentEvents.end()), before);
}

TEST_F(AnalyticManagerTest, AFailedCheckLeavesAnalyticsAndUploadsOff) {
    start();
    LogCapture log;
    completeCheck(DependencyStatus::UnavailableOther);
    EXPECT_TRUE(log.contains("Could not resolve all analytics dependencies: UnavailableOther"));
    EXPECT_FALSE(ana->analyticsReady);
    ana->onEvent("resetGame", true);
    ana->onEvent("reward4Bomb", false);
    EXPECT_TRUE(analytics->logged.empty());
    // Without a successful check the events stay queued, while attribution, which does not depend
    // on the check, has both.
    EXPECT_EQ(ana->waitAnalyticsEvent.size(), 2u);
    EXPECT_EQ(attribution->tracked.size(), 2u);
    EXPECT_TRUE(opened.empty());
    ana->pushDieDatabase1("0to5", "record");
    EXPECT_TRUE(db->writes.empty());
}

TEST_F(AnalyticManagerTest, DebuggingSwitchesTheClientsOffButStillLogsAndMarks) {
    // Must be set before start(), since that is where the check would be requested.
    BoardManager::DEBUGGING = true;
    start();
    EXPECT_EQ(analytics->checks, 0);
    LogCapture log;
    ana->onEvent("resetGame", true);
    ana->onEvent("reward4Bomb", false);
    EXPECT_TRUE(analytics->logged.empty());
    EXPECT_TRUE(attribution->tracked.empty());
    // The events are not queued either, so nothing is held back for later sending.
    EXPECT_TRUE(ana->waitAnalyticsEvent.empty());
    EXPECT_TRUE(log.contains("send event resetGame"));
    EXPECT_TRUE(log.contains("send event reward4Bomb"));
    EXPECT_EQ(prefs.getInt("1event_resetGame", 0), 1);
    EXPECT_EQ(prefs.getInt("1event_reward4Bomb", 0), 1);
}

TEST_F(AnalyticManagerTest, TheDatabaseIsSetUpAfterASuccessfulCheck) {
    start();
    ana->pushDieDatabase1("10to15", "before");  // not set up yet: nothing is written
    EXPECT_TRUE(db->writes.empty());
    completeCheck(DependencyStatus::Available);
    EXPECT_EQ(opened, (std::vector<std::string>{"database.json"}));
    EXPECT_EQ(ana->dbUserId, "key1");
    EXPECT_EQ(ana->databaseReference1.path(), (std::vector<std::string>{"FirstDie_1"}));
    EXPECT_EQ(ana->databaseReference2.path(), (std::vector<std::string>{"FirstDie_2"}));
    EXPECT_TRUE(db->writes.empty());  // making the key writes nothing
    ana->pushDieDatabase1("10to15", "record");
    ana->pushDieDatabase2("0to5", "second");
    using Write = std::pair<std::vector<std::string>, std::string>;
    // Each push becomes two leaves under tree, turn range and run key, with the same key in both
    // trees. The push made before the setup is absent: it was dropped, not replayed.
    EXPECT_EQ(db->writes, (std::vector<Write>{{{"FirstDie_1", "10to15", "key1", "PlaybackData"}, "record"},
                                              {{"FirstDie_1", "10to15", "key1", "Version"}, "1.2.3"},
                                              {{"FirstDie_2", "0to5", "key1", "PlaybackData"}, "second"},
                                              {{"FirstDie_2", "0to5", "key1", "Version"}, "1.2.3"}}));
}

TEST_F(AnalyticManagerTest, InTheEditorAnalyticsRunButNothingIsUploaded) {
    start();
    // The editor flag travels in the input of the very frame that takes up the check's outcome,
    // which is when the database would be opened.
    completeCheck(DependencyStatus::Available, true);
    EXPECT_TRUE(ana->analyticsReady);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(ana->database);
    ana->pushDieDatabase1("10to15", "record");
    EXPECT_TRUE(db->writes.empty());
}

// The real scene over a data directory, with the embedded services.
class FirstDeathUploadTest : public ServicesFixture {
  protected:
    TempDir dir;

    // A start of the app over a fresh store.
    void startIn(const std::string& dataDir, int playTime) {
        // The board belongs to the old scene, so its pointer is cleared first, and the scene goes
        // before the preferences it ran with are replaced.
        board = nullptr;
        scene.reset();
        prefs = std::make_shared<MemoryPreferences>();
        // Starting the game counts the play up by one: a stored 0 becomes the first game, playTime
        // 1.
        prefs->setInt("playTime", playTime - 1);
        prefs->setInt("finishTutorial", playTime > 1 ? 1 : 0);
        startScene(1, [&dataDir](Scene& s, BoardManager&) { s.dataDir = dataDir; });
        clearBoard();
    }
    // The check runs on a worker thread: give it the wall-clock time it needs.
    bool waitForDatabase() {
        // Frames have to run while waiting, because the manager takes up the worker's result only
        // in a frame. The pauses alone add up to at least two seconds before this gives up.
        for (int i = 0; i < 2000 && !analytics()->database; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return analytics()->database != nullptr;
    }
    void dieOnTurn(int level, int turn) {
        board->level = level;
        board->turn = turn;
        putRunner(0, 4, 7, 7);
        board->nextStep();
        ASSERT_TRUE(board->isGameOver());
    }
    nlohmann::json databaseFile() {
        // Flushed first, so that the file read next includes the writes made so far.
        analytics()->database->flush();
        return nlohmann::json::parse(readFile(dir.file("database.json")));
    }
};

TEST_F(FirstDeathUploadTest, AFirstDeathOnLevelOneOrTwoIsUploadedUnderItsTurnRange) {
    struct Case {
        int level, turn;
        const char* tree;
        const char* dieAt;
        const char* event;
    };
    // Turn 12 falls in 10to15 and turn 4 in 0to5; the event name joins the level and that range.
    const Case cases[] = {{1, 12, "FirstDie_1", "10to15", "firstTimeDie_1_10to15"},
                          {2, 4, "FirstDie_2", "0to5", "firstTimeDie_2_0to5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        // Both cases use the same directory, so the second start opens the file the first one
        // left.
        startIn(dir.path(), 1);
        ASSERT_EQ(board->playTime, 1);
        ASSERT_TRUE(waitForDatabase());
        const std::string key = analytics()->dbUserId;
        EXPECT_EQ(key.size(), 20u);
        dieOnTurn(c.level, c.turn);
        const nlohmann::json db = databaseFile();
        const nlohmann::json& run = db[c.tree][c.dieAt][key];
        EXPECT_EQ(run["PlaybackData"], board->playback()->turnData);
        EXPECT_EQ(run["Version"], scene->appVersion);
        EXPECT_EQ(run.size(), 2u);
        EXPECT_EQ(prefs->getInt(std::string("1event_") + c.event, 0), 1);
        bool logged = false;
        // The two cases expect different event names, so a line left by the first cannot satisfy
        // the second.
        for (const std::string& line : JsonLinesLog(dir.file("analytics.jsonl")).lines())
            logged = logged || nlohmann::json::parse(line)["name"] == c.event;
        EXPECT_TRUE(logged);
    }
    // Both runs of the app kept their own child: the first level's tree survived the second start.
    EXPECT_EQ(databaseFile()["FirstDie_1"]["10to15"].size(), 1u);
}

TEST_F(FirstDeathUploadTest, EveryStartOfTheAppHasAKeyOfItsOwn) {
    startIn(dir.path(), 2);
    ASSERT_TRUE(waitForDatabase());
    // Copied, because the next start destroys the manager that holds it.
    const std::string first = analytics()->dbUserId;
    startIn(dir.path(), 2);
    ASSERT_TRUE(waitForDatabase());
    EXPECT_NE(analytics()->dbUserId, first);
}

TEST_F(FirstDeathUploadTest, ALaterGameOrALevelAboveTwoUploadsNothing) {
    struct Case {
        const char* name;
        int playTime, level;
    };
    // Each case breaks one condition only: the first is level 1 but a second game, the other a
    // first game but level 3.
    for (const Case c : {Case{"later game", 2, 1}, Case{"level 3", 1, 3}}) {
        SCOPED_TRACE(c.name);
        startIn(dir.path(), c.playTime);
        // Without this wait a missing file would prove nothing, as pushes are dropped until the
        // database is set up.
        ASSERT_TRUE(waitForDatabase());
        dieOnTurn(c.level, 7);
        analytics()->database->flush();
        EXPECT_FALSE(std::filesystem::exists(dir.file("database.json")));
    }
}

TEST_F(FirstDeathUploadTest, ACorruptDatabaseFileIsMovedAside) {
    {
        // The inner scope closes the stream, so the damaged text is on disk before the app starts.
        std::ofstream bad(dir.file("database.json"));
        bad << "{\"FirstDie_1\": {\"0to5\": ";  // cut off mid-write
    }
    LogCapture log;
    startIn(dir.path(), 1);
    ASSERT_TRUE(waitForDatabase());
    EXPECT_TRUE(log.containsPrefix("The database file " + dir.file("database.json") + " is not a JSON tree"));
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("database.json.corrupt-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "{\"FirstDie_1\": {\"0to5\": ");
    // After the damaged file was set aside, a new death must still be stored; turn 3 falls in
    // 0to5.
    dieOnTurn(1, 3);
    EXPECT_TRUE(databaseFile()["FirstDie_1"]["0to5"].contains(analytics()->dbUserId));
}

TEST_F(FirstDeathUploadTest, WithoutADataDirectoryNothingIsKeptOnDisk) {
    startIn("", 1);
    ASSERT_TRUE(waitForDatabase());
    dieOnTurn(1, 12);
    analytics()->database->flush();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // The tree is read from the database object itself, since there is no file to inspect.
    auto* mem = dynamic_cast<JsonFileDatabase*>(analytics()->database.get());
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->tree()["FirstDie_1"]["10to15"][analytics()->dbUserId]["Version"], scene->appVersion);
    auto* events = dynamic_cast<JsonLinesAnalytics*>(analytics()->analytics.get());
    ASSERT_NE(events, nullptr);
    EXPECT_FALSE(events->log().lines().empty());
}

}  // namespace
}  // namespace mv::testing
