// A start of the game that dies in its first play on level 1, turn 12, with its first-death record
// going to a hosted database through the outbox. Prints "written KEY" once the record is in the outbox
// and then waits to be killed (its upload stays unanswered, or fails, as the test arranged).
//
// usage: mv_upload_child URL TOKEN OUTBOX_DIR
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "desktop/httplib_client.h"
#include "services/analytic_manager.h"
#include "services/rest_database.h"
#include "support/game_fixture.h"

namespace {

struct Game : mv::testing::GameFixture {
    void TestBody() override {}
};

}  // namespace

int main(int argc, char** argv) {
    using namespace mv;
    if (argc != 4) {
        std::cerr << "usage: mv_upload_child URL TOKEN OUTBOX_DIR\n";
        return 2;
    }
    const UrlParse url = parseBaseUrl(argv[1]);
    if (!url.url) return 2;
    RestDatabaseOptions o;
    o.url = *url.url;
    o.auth = argv[2];
    o.outboxDir = argv[3];
    o.firstRetrySeconds = 0.05;
    auto db = std::make_shared<RestDatabase>(o, std::make_shared<HttplibClient>());

    Game g;
    g.prefs->setInt("playTime", 0);
    g.startScene(
        1, [&](Scene&, BoardManager& b) { b.ana->openDatabase = [db](const std::string&) { return db; }; });
    if (!g.runUntil([&] { return g.board->ana->database != nullptr; }, 600)) return 3;
    g.clearBoard();
    g.board->level = 1;
    g.board->turn = 12;
    g.putRunner(0, 4, 7, 7);
    g.board->nextStep();
    if (!g.board->isGameOver()) return 4;

    for (;;) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(o.outboxDir, ec))
            if (e.path().extension() == ".json") {
                std::cout << "written " << g.board->ana->dbUserId << std::endl;
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
