// The outbox files an earlier run left, read back at start-up: the file may be cut off or damaged in
// any way. A record is sent once with the path and value it holds; anything else is moved to failed/
// as a readable file; the game never stops on it and nothing is lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "services/rest_database.h"

namespace fs = std::filesystem;

namespace {

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "outbox: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A store that takes every write and echoes it, as the hosted database does.
class EchoClient : public mv::HttpClient {
  public:
    std::mutex m;
    std::vector<mv::HttpRequest> sent;
    mv::HttpResponse send(const mv::HttpRequest& req) override {
        std::lock_guard<std::mutex> lock(m);
        sent.push_back(req);
        return {200, req.body, {}, std::nullopt};
    }
};

std::string readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<mv::OutboxRecord> rec = mv::parseOutboxRecord(text);
    if (rec && rec->path.empty()) fail("a record without a path", text);

    const fs::path dir = fs::path(mv::fuzz::scratchDir("outbox")) / "outbox";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path file = dir / "-AAAAAAAfuzz.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    auto http = std::make_shared<EchoClient>();
    mv::RestDatabaseOptions o;
    o.url.scheme = "https";
    o.url.host = "db.example.com";
    o.url.port = 443;
    o.outboxDir = dir.string();
    {
        mv::RestDatabase db(o, http);
        if (!db.waitIdle(10)) fail("the start-up resend did not finish", text);
        const mv::RestDatabase::Stats st = db.stats();
        if (rec) {
            if (st.delivered != 1 || http->sent.size() != 1) fail("a record was not sent once", text);
            if (http->sent[0].target != mv::treeTarget(o.url, rec->path))
                fail("sent to another path", http->sent[0].target);
            if (nlohmann::json::parse(http->sent[0].body) != rec->value) fail("sent another value", text);
        } else {
            if (!http->sent.empty()) fail("sent a file that is not a record", text);
            const fs::path kept = dir / mv::FAILED_DIR_NAME / file.filename();
            const nlohmann::json j = nlohmann::json::parse(readWhole(kept), nullptr, false);
            if (!j.is_object() || !j.contains("reason")) fail("a damaged file was not kept in failed/", text);
        }
        if (fs::exists(file)) fail("the file stayed in the outbox", text);
    }
    fs::remove_all(dir, ec);
    return 0;
}
