#include "services/analytic_manager.h"

#include <filesystem>

#include "platform/game_switches.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "services/local_analytics.h"

namespace mv {

namespace {
constexpr const char* kMarkPrefix = "1event_";
}  // namespace

AnalyticManager::AnalyticManager() : mailbox_(std::make_shared<Mailbox>()) {
    makeRoom();
}

// A copy gets its own queue: a check started by the original reports to the original.
AnalyticManager::AnalyticManager(const AnalyticManager& o)
    : BehaviourT<AnalyticManager>(o),
      analyticsReady(o.analyticsReady),
      waitAnalyticsEvent(o.waitAnalyticsEvent),
      databaseReference1(o.databaseReference1),
      databaseReference2(o.databaseReference2),
      database(o.database),
      dbUserId(o.dbUserId),
      analytics(o.analytics),
      attribution(o.attribution),
      openDatabase(o.openDatabase),
      databaseLocation(o.databaseLocation),
      mailbox_(std::make_shared<Mailbox>()) {
    makeRoom();
    // The copy's record names its own entries.
    for (std::string_view e : o.sentEvents) sentEvents.push_back(keysOf(e).name);
}

void AnalyticManager::makeRoom() {
    sentEvents.reserve(SENT_EVENTS_KEPT);
}

// Drops the older half when full, so the shift is not paid at each event: at 1024 entries the
// first 512 go and the new one becomes the 513th. The view is taken from the event table because
// the argument may not live as long.
void AnalyticManager::recordSent(const std::string& e) {
    if (sentEvents.size() == SENT_EVENTS_KEPT)
        sentEvents.erase(sentEvents.begin(), sentEvents.begin() + SENT_EVENTS_KEPT / 2);
    sentEvents.push_back(keysOf(e).name);
}

// Fills only the services still empty, so clients plugged in beforehand stay and a repeated call
// changes nothing.
void AnalyticManager::makeDefaultClients() {
    const std::string dir = scene().dataDir;
    Scene* s = &scene();  // the clients live on this scene's node, so never longer than the scene
    auto gameTime = [s] { return s->time(); };
    if (!analytics) analytics = std::make_shared<JsonLinesAnalytics>(dir, gameTime);
    if (!attribution) attribution = std::make_shared<JsonLinesAttribution>(dir, gameTime);
    if (!openDatabase) {
        openDatabase = [dir](const std::string& location) -> std::shared_ptr<JsonDatabase> {
            if (dir.empty()) return std::make_shared<JsonFileDatabase>("");
            return std::make_shared<JsonFileDatabase>((std::filesystem::path(dir) / location).string());
        };
    }
}

void AnalyticManager::awake() {
    if (GameSwitches::DEBUGGING) return;
    makeDefaultClients();
    // The check may finish on another thread: its outcome is handled in the frame update, so that
    // the switch to ready cannot race an event being queued.
    analytics->checkDependencies([box = mailbox_](DependencyStatus status) {
        box->post([status](AnalyticManager& m) { m.onDependencyCheck(status); });
    });
}

void AnalyticManager::update(float) {
    mailbox_->drain(*this);
}

void AnalyticManager::onDependencyCheck(DependencyStatus status) {
    if (status != DependencyStatus::Available) {
        logLine("Could not resolve all analytics dependencies: {}", toString(status));
        analyticsReady = false;
        return;
    }
    logLine("Analytics dependencies resolved: {}", toString(status));
    analyticsReady = true;
    // The waiting events go out in the order they were queued, and the list is then cleared so
    // that none is sent twice.
    for (const auto& e : waitAnalyticsEvent) {
        if (analytics) analytics->logEvent(e);
        recordSent(e);
    }
    waitAnalyticsEvent.clear();

    // No uploads from the development editor.
    if (scene().input().isEditor) return;
    if (!openDatabase) return;
    database = openDatabase(databaseLocation);
    if (!database) return;
    databaseReference1 = DatabaseReference(database, {"FirstDie_1"});
    databaseReference2 = DatabaseReference(database, {"FirstDie_2"});
    dbUserId = databaseReference1.push().key();
}

const AnalyticManager::EventKeys& AnalyticManager::keysOf(std::string_view e) const {
    if (auto it = eventKeys_.find(e); it != eventKeys_.end()) return it->second;
    EventKeys& keys = eventKeys_[std::string(e)];
    keys.name.assign(e);
    keys.mark.assign(kMarkPrefix).append(e);
    return keys;
}

// True means the event may still be sent; without a preferences store nothing is remembered and
// the answer is always true.
bool AnalyticManager::checkEvent(std::string_view e) const {
    const Preferences* p = scene().preferences;
    return !p || p->getInt(keysOf(e).mark, 0) != 1;
}

void AnalyticManager::onEvent(std::string_view event, bool oneTime) {
    const EventKeys& keys = keysOf(event);
    const std::string& e = keys.name;
    if (oneTime && !checkEvent(e)) return;
    if (!GameSwitches::DEBUGGING) {
        // An event sent before the start-up hook ran (by another behaviour's hook) still goes out.
        if (!analytics || !attribution) makeDefaultClients();
        if (analyticsReady) {
            analytics->logEvent(e);
            recordSent(e);
        } else {
            waitAnalyticsEvent.push_back(e);
        }
        attribution->trackEvent(e, {});
    }
    logLine("send event {}", e);
    if (Preferences* p = scene().preferences) {
        p->setInt(keys.mark, 1);
        p->flush();
    }
}

// The record lands under the reference, then dieAt, then dbUserId, the one key shared by both
// references.
void AnalyticManager::pushDie(const DatabaseReference& ref, const std::string& dieAt,
                              const std::string& data) {
    if (!database || !ref) return;
    // One write for the record and its version: a hosted tree gets both or neither.
    ref.child(dieAt).child(dbUserId).setChildren({{"PlaybackData", data}, {"Version", scene().appVersion}});
}

void AnalyticManager::pushDieDatabase1(const std::string& dieAt, const std::string& data) {
    pushDie(databaseReference1, dieAt, data);
}

void AnalyticManager::pushDieDatabase2(const std::string& dieAt, const std::string& data) {
    pushDie(databaseReference2, dieAt, data);
}

}  // namespace mv
