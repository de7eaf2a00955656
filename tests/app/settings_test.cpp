// The settings file, its overrides from flags and the environment, and the errors a bad file gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/game.h"
#include "app/settings.h"
#include "board/board_manager.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/ads_manager.h"
#include "services/analytic_manager.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

constexpr const char* SECRET = "tok-9f8e7d";

class SettingsTest : public ::testing::Test {
  protected:
    std::string dir;
    std::map<std::string, std::string> env;

    void SetUp() override {
        std::string tmpl = "/tmp/mv-settings-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    SettingsSources sources(const std::string& file = "", const std::string& urlFlag = "") const {
        SettingsSources s;
        s.settingsFlag = file;
        s.databaseUrlFlag = urlFlag;
        s.dataDir = dir;
        s.env = [this](const char* name) {
            auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        };
        return s;
    }
    // The message of the SettingsError that loading throws; empty when it loads.
    std::string errorOf(const SettingsSources& s) const {
        try {
            loadSettings(s);
        } catch (const SettingsError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(SettingsTest, NothingSetKeepsTheLocalTreeAndTheGamesOwnAdUnits) {
    const Settings s = loadSettings(sources());
    EXPECT_FALSE(s.databaseUrl);
    EXPECT_TRUE(s.databaseAuth.empty());
    EXPECT_EQ(s.adUnits.banner, ServiceSettings{}.adUnits.banner);
    EXPECT_TRUE(s.file.empty());
    EXPECT_EQ(openHostedDatabase(s, dir), nullptr);
}

TEST_F(SettingsTest, AFileSetsEveryKey) {
    const std::string f = write("mine.json", R"({
        "databaseUrl": "https://mv-db.example.com/game",
        "databaseAuth": "tok-9f8e7d",
        "adUnits": {"banner": "b-1", "interstitial": "i-1", "rewarded": "r-1"}
    })");
    const Settings s = loadSettings(sources(f));
    ASSERT_TRUE(s.databaseUrl);
    EXPECT_EQ(s.databaseUrl->toString(), "https://mv-db.example.com/game");
    EXPECT_EQ(s.databaseAuth, SECRET);
    EXPECT_EQ(s.adUnits.banner, "b-1");
    EXPECT_EQ(s.adUnits.interstitial, "i-1");
    EXPECT_EQ(s.adUnits.rewarded, "r-1");
    EXPECT_EQ(s.file, f);
    EXPECT_EQ(s.describeDatabase(), "https://mv-db.example.com/game (token set)");
}

TEST_F(SettingsTest, SettingsJsonInTheDataDirectoryIsReadUnlessAFileIsNamed) {
    write("settings.json", R"({"adUnits": {"banner": "from-data-dir"}})");
    const Settings fromDir = loadSettings(sources());
    EXPECT_EQ(fromDir.adUnits.banner, "from-data-dir");
    EXPECT_EQ(fromDir.adUnits.rewarded, ServiceSettings{}.adUnits.rewarded);  // unset units keep theirs
    const Settings named = loadSettings(sources(write("other.json", R"({"adUnits": {"banner": "named"}})")));
    EXPECT_EQ(named.adUnits.banner, "named");
}

TEST_F(SettingsTest, TheFlagOverridesTheEnvironmentWhichOverridesTheFile) {
    const std::string f =
        write("s.json", R"({"databaseUrl": "https://file.example.com", "databaseAuth": "file-token"})");
    EXPECT_EQ(loadSettings(sources(f)).databaseUrl->host, "file.example.com");
    env["MV_DATABASE_URL"] = "https://env.example.com";
    EXPECT_EQ(loadSettings(sources(f)).databaseUrl->host, "env.example.com");
    EXPECT_EQ(loadSettings(sources(f, "https://flag.example.com")).databaseUrl->host, "flag.example.com");
    EXPECT_EQ(loadSettings(sources(f)).databaseAuth, "file-token");
    env["MV_DATABASE_AUTH"] = "env-token";
    EXPECT_EQ(loadSettings(sources(f)).databaseAuth, "env-token");
}

TEST_F(SettingsTest, BadFilesAreClearErrorsNamingTheFileAndTheKey) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;  // after "settings file <path>"
    };
    const Case cases[] = {
        {"unknown key", R"({"databaseURL": "https://x.example.com"})", ": unknown key \"databaseURL\""},
        {"unknown ad unit", R"({"adUnits": {"video": "v"}})", ": unknown key \"adUnits.video\""},
        {"url not a string", R"({"databaseUrl": 5})", ": \"databaseUrl\" must be a string"},
        {"unit not a string", R"({"adUnits": {"banner": null}})", ": \"adUnits.banner\" must be a string"},
        {"units not an object", R"({"adUnits": "b"})", ": \"adUnits\" must be an object"},
        {"not an object", R"(["https://x.example.com"])", " must hold a JSON object"},
        {"cut off", "{\n  \"databaseAuth\": \"tok-9f8e7d", " is not valid JSON (line 2"},
        {"trailing comma", "{\"databaseAuth\": \"tok-9f8e7d\",}", " is not valid JSON (line 1"},
        {"number out of range", "{\"databaseAuth\": \"tok-9f8e7d\", \"databaseUrl\": 1e999}",
         " is not valid JSON (a number out of range)"},
        {"http to a remote host", R"({"databaseUrl": "http://db.example.com"})",
         ", \"databaseUrl\": invalid database URL http://db.example.com: plain http is accepted only"},
        {"token in the url", R"({"databaseUrl": "https://db.example.com/?auth=tok-9f8e7d"})",
         ", \"databaseUrl\": invalid database URL https://db.example.com/: it must not carry a query"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = write("bad.json", c.text);
        const std::string message = errorOf(sources(f));
        EXPECT_EQ(message.rfind("settings file " + f + c.message, 0), 0u) << message;
        EXPECT_EQ(message.find(SECRET), std::string::npos) << message;
    }
}

TEST_F(SettingsTest, TheWholeFileIsReadAndAFaultIsShownWhereItIs) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* where;  // empty: the file is good
    };
    const Case cases[] = {
        {"{}garbage", "line 1, column 3"},
        {"{}\0garbage"s, "line 1, column 3"},
        {"{\"adUnits\": {}}\0"s, "line 1, column 16"},
        {"{\"adUnits\": {}} x", "line 1, column 17"},
        {"{\n  \"databaseAuth\": \"tok-9f8e7d\"\n}\n]", "line 4, column 1"},
        {"{}\n\n", ""},
        {"  {\"adUnits\": {}}  ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string f = write("file.json", c.text);
        const std::string message = errorOf(sources(f));
        if (!*c.where) {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_EQ(message, "settings file " + f + " is not valid JSON (" + c.where + ")");
    }
}

TEST_F(SettingsTest, AMissingNamedFileAndBadOverridesAreErrors) {
    EXPECT_EQ(errorOf(sources(dir + "/none.json")), "settings file " + dir + "/none.json cannot be read");
    EXPECT_EQ(errorOf(sources("", "ftp://db.example.com")).rfind("--database-url: invalid database URL", 0),
              0u);
    env["MV_DATABASE_URL"] = "https://user:tok-9f8e7d@db.example.com";
    const std::string m = errorOf(sources());
    EXPECT_EQ(
        m.rfind("MV_DATABASE_URL: invalid database URL https://db.example.com: it must not carry a user", 0),
        0u)
        << m;
    EXPECT_EQ(m.find(SECRET), std::string::npos);
    // A % that begins no escape is refused wherever the address comes from.
    env["MV_DATABASE_URL"] = "http://127.0.0.1:1/%%%";
    EXPECT_EQ(errorOf(sources()).rfind("MV_DATABASE_URL: invalid database URL http://127.0.0.1:1/%%%", 0), 0u);
}

TEST_F(SettingsTest, TheTokenIsNeverLoggedWhenTheAppStarts) {
    const std::string f =
        write("s.json", R"({"databaseUrl": "http://127.0.0.1:9", "databaseAuth": "tok-9f8e7d"})");
    LogCapture log;
    DataDirLock lock;
    AppServices services = openAppServices(f, "", dir, false, lock);
    ASSERT_TRUE(services.database);
    EXPECT_EQ(services.dataDir, dir);
    closeAppServices(services);
    bool described = false;
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
        described = described || line.find("http://127.0.0.1:9 (token set)") != std::string::npos;
    }
    EXPECT_TRUE(described);
}

// The ad units and the database of the settings are the ones the game's services use, in every scene
// the game builds.
TEST_F(SettingsTest, TheGamesServicesUseTheSettings) {
    const std::string f =
        write("s.json", R"({"databaseUrl": "http://127.0.0.1:9", "adUnits": {"banner": "b-7"}})");
    DataDirLock lock;
    AppServices services = openAppServices(f, "", dir, false, lock);
    ASSERT_TRUE(services.database);
    GameOptions go;
    go.playTime = 2;
    go.database = services.database;
    go.adUnits = services.settings.adUnits;
    Game game(go, std::make_shared<MemoryPreferences>());
    for (int scene = 0; scene < 2; ++scene) {
        SCOPED_TRACE(scene);
        EXPECT_EQ(game.board().node().get<AdsManager>()->adUnits.banner, "b-7");
        AnalyticManager* ana = game.board().ana.get();
        for (int i = 0; i < 5000 && !ana->database; ++i) {
            game.frame(1.0f / 60, {});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(ana->database, services.database);
        game.requestNewGame();
        game.frame(1.0f / 60, {});
    }
    closeAppServices(services);
}

}  // namespace
}  // namespace mv
