/*
 * Turns the settings into a hosted database client and shuts it down at the end of a run. Opening
 * resolves the data directory, loads the settings and, only if they name a database, claims the
 * directory's lock before the client gets its outbox there. The caller owns the lock, and closing
 * gives back the delivery counts.
 */
#include "app/settings.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "desktop/httplib_client.h"
#include "platform/data_dir.h"
#include "platform/log.h"
#include "services/rest_database.h"

namespace mv {

namespace fs = std::filesystem;

std::shared_ptr<RestDatabase> openHostedDatabase(const Settings& settings, const std::string& dataDir,
                                                 std::shared_ptr<HttpClient> http) {
    // No address means no client; callers must expect null.
    if (!settings.databaseUrl) return nullptr;
    RestDatabaseOptions o;
    o.url = *settings.databaseUrl;
    o.auth = settings.databaseAuth;
    o.outboxDir = dataDir.empty() ? std::string() : (fs::path(dataDir) / OUTBOX_DIR_NAME).string();
    if (!http) http = std::make_shared<HttplibClient>();
    return std::make_shared<RestDatabase>(std::move(o), std::move(http));
}

AppServices openAppServices(const std::string& settingsFlag, const std::string& databaseUrlFlag,
                            const std::string& dataDirFlag, bool readDataDirSettings, DataDirLock& lock) {
    AppServices out;
    const std::string dir = resolveDataDir(dataDirFlag);
    SettingsSources src;
    src.settingsFlag = settingsFlag;
    src.databaseUrlFlag = databaseUrlFlag;
    if (readDataDirSettings) src.dataDir = dir;
    out.settings = loadSettings(src);
    logLine("Settings from {}; first deaths go to {}",
            out.settings.file.empty() ? "defaults" : out.settings.file, out.settings.describeDatabase());
    if (out.settings.databaseUrl) {
        // Records wait in the data directory's outbox even for a run that keeps no game there; two
        // games sending from one outbox would take each other's records for damaged ones.
        out.dataDir = ensureDir(dir) ? dir : std::string();
        std::string holder;
        // A lock the caller already holds is reused. Only the Held result gives up the directory.
        if (!out.dataDir.empty() && !lock.held() &&
            DataDirLock::acquire(out.dataDir, lock, holder) == DataDirLock::Result::Held) {
            logLine(
                "The data directory {} is in use by another Merge Volley game ({}); this run's "
                "uploads are kept in memory only",
                out.dataDir, holder);
            // The empty path becomes an empty outboxDir, which keeps this run out of the other
            // game's outbox.
            out.dataDir.clear();
        }
        out.database = openHostedDatabase(out.settings, out.dataDir);
    }
    return out;
}

nlohmann::json closeAppServices(AppServices& services) {
    if (!services.database) return nullptr;
    // Closing comes before reading the counts, so they include what was settled during the close.
    const size_t left = services.database->close(5.0);
    const RestDatabase::Stats st = services.database->stats();
    return {{"delivered", st.delivered}, {"failed", st.failed}, {"dropped", st.dropped}, {"left", left}};
}

}  // namespace mv
