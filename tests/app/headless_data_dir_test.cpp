// A headless run over a data folder keeps what the window keeps there: a first death in the very first
// game is logged to the analytics file and its record lands in the local database, where the designer's
// deaths tool finds it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/local_analytics.h"
#include "support/app_runs.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using testing::AppRun;
using testing::readFile;
using testing::runApp;
using testing::summaryOf;
using testing::TempDir;

TEST(HeadlessDataDir, AFirstDeathIsLoggedAndUploadedInTheDataFolder) {
    ASSERT_TRUE(fs::exists(testing::APP));
    TempDir tmp;
    const std::string data = tmp.file("data");
    // The random bot loses the first game on level 1 within these turns.
    const AppRun run = runApp({"--headless", "--autoplay", "--bot", "random", "--seed", "1", "--play-time",
                               "1", "--max-turns", "60", "--data-dir", data},
                              tmp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = summaryOf(run);
    ASSERT_TRUE(summary.is_object()) << run.out;
    ASSERT_GE(summary["gameOvers"].get<int>(), 1) << run.out;

    // The event of the first death names its turn range ...
    std::string died;
    for (const std::string& line : JsonLinesLog(data + "/" + ANALYTICS_FILE_NAME).lines()) {
        const std::string name = nlohmann::json::parse(line).value("name", "");
        if (name.starts_with("firstTimeDie_1_")) died = name.substr(std::string("firstTimeDie_1_").size());
    }
    ASSERT_FALSE(died.empty()) << "no first death in " << data << "/" << ANALYTICS_FILE_NAME;
    // ... under which the record was stored, with the run's key ...
    const nlohmann::json tree =
        nlohmann::json::parse(readFile(data + "/" + DATABASE_FILE_NAME), nullptr, false);
    ASSERT_TRUE(tree.is_object()) << "no database in " << data;
    ASSERT_TRUE(tree.contains("FirstDie_1") && tree["FirstDie_1"].contains(died)) << tree.dump();
    const nlohmann::json& runs = tree["FirstDie_1"][died];
    ASSERT_EQ(runs.size(), 1u);
    const std::string key = runs.begin().key();
    EXPECT_FALSE(runs.begin().value().value("PlaybackData", "").empty());

    // ... and the deaths tool lists it from the same folder.
    const AppRun list = runApp({"deaths", "list", "--data-dir", data}, tmp.path());
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(key), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("FirstDie_1"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace mv
