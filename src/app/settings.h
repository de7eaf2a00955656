#pragma once
// The game's settings: where first-death records go (a hosted database and its token) and the three
// ad unit identifiers. Read from a JSON settings file (--settings FILE, else settings.json in the data
// directory when there is one); --database-url and $MV_DATABASE_URL override the file's address,
// $MV_DATABASE_AUTH its token. With nothing set, records go to the embedded tree file in the data
// directory.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/callback.h"
#include "platform/data_dir.h"
#include "platform/url.h"
#include "services/ad_client.h"
#include "services/rest_database.h"
#include "services/service_settings.h"

namespace mv {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";

// A setting that cannot be used: the message names the file (or flag) and the key.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    std::optional<Url> databaseUrl;  // none: the embedded local tree
    std::string databaseAuth;        // a secret: never logged, printed or written anywhere else
    AdUnitIds adUnits = ServiceSettings{}.adUnits;
    std::string file;  // the settings file that was read; empty when none

    // For log lines: the address and whether a token is set, never the token.
    std::string describeDatabase() const;
};

struct SettingsSources {
    std::string settingsFlag;     // --settings FILE; must exist when given
    std::string databaseUrlFlag;  // --database-url URL
    std::string dataDir;          // where settings.json is looked for; empty: nowhere
    // The environment; tests give their own.
    SmallFunction<std::string(const char*)> env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
};

// Throws SettingsError for a file that cannot be read or is not JSON, an unknown key, a value of the
// wrong kind, or a database address that is not valid.
Settings loadSettings(const SettingsSources& sources);

// The settings in `text`, the contents of the settings file `file` (named in the messages): the same
// keys and checks wherever the file comes from (the data directory, --settings, beside the web page).
// Throws SettingsError.
Settings parseSettingsText(const std::string& text, const std::string& file);
// The same without exceptions (the web page has none): none, with `error` set, for a file that
// cannot be used.
std::optional<Settings> readSettingsText(const std::string& text, const std::string& file,
                                         std::string& error);
// A database address given outside the file (a flag, the environment, the page's address): none, with
// `error` naming `where` and the address without anything that could be a credential.
std::optional<Url> readDatabaseUrlSetting(const std::string& text, const std::string& where,
                                          std::string& error);

// The client of the hosted database the settings name, its outbox in `dataDir` (memory only when
// empty); null when the settings name none. `http` defaults to the desktop HTTPS client.
std::shared_ptr<RestDatabase> openHostedDatabase(const Settings& settings, const std::string& dataDir,
                                                 std::shared_ptr<HttpClient> http = nullptr);

// What the app's commands share: the settings and, when they name one, the hosted database client.
struct AppServices {
    Settings settings;
    std::shared_ptr<RestDatabase> database;
    std::string dataDir;  // the data directory the outbox lives in; empty: the outbox is in memory
};

// Reads the settings (settings.json in the data directory only when `readDataDirSettings`) and opens
// the hosted database with its outbox in the data directory. The outbox is only ever used by the game
// holding the directory's `lock`: taken here when the caller does not hold it yet; when another game
// holds it, this run's records are kept in memory. Throws SettingsError.
AppServices openAppServices(const std::string& settingsFlag, const std::string& databaseUrlFlag,
                            const std::string& dataDirFlag, bool readDataDirSettings, DataDirLock& lock);

// Waits up to 5 s for the uploads in flight (what is left stays in the outbox) and reports them as
// {"delivered", "failed", "dropped", "left"}; null without a hosted database.
nlohmann::json closeAppServices(AppServices& services);

}  // namespace mv
