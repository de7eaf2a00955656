#pragma once
// Named analytics events, one-time or every time, marked in the preferences store; and the upload of
// the playback record of a death in the player's first game at level 1 or 2.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/behaviour.h"
#include "platform/callback.h"
#include "services/analytics_clients.h"
#include "services/main_thread_queue.h"
#include "services/service_settings.h"

namespace mv {

class AnalyticManager : public BehaviourT<AnalyticManager> {
  public:
    bool analyticsReady = false;
    std::vector<std::string> waitAnalyticsEvent;
    DatabaseReference databaseReference1;  // "FirstDie_1"
    DatabaseReference databaseReference2;  // "FirstDie_2"
    std::shared_ptr<JsonDatabase> database;
    std::string dbUserId;

    // The outside services. Left empty, the embedded ones are made at start-up over the scene's data
    // directory (in memory only without one).
    std::shared_ptr<AnalyticsClient> analytics;
    std::shared_ptr<AttributionClient> attribution;
    SmallFunction<std::shared_ptr<JsonDatabase>(const std::string& location)> openDatabase;
    std::string databaseLocation = ServiceSettings{}.databaseLocation;

    // The events handed to the analytics client, in order, for tools and tests: the last
    // SENT_EVENTS_KEPT of them at most (a long session would otherwise grow it without end). Each
    // names the event's own entry, which lives as long as this manager.
    static constexpr size_t SENT_EVENTS_KEPT = 1024;
    std::vector<std::string_view> sentEvents;

    AnalyticManager();
    AnalyticManager(const AnalyticManager& o);

    void awake() override;
    void update(float dt) override;

    void onEvent(std::string_view e, bool oneTime);
    bool checkEvent(std::string_view e) const;
    void pushDieDatabase1(const std::string& dieAt, const std::string& data);
    void pushDieDatabase2(const std::string& dieAt, const std::string& data);

    // The outcome of the analytics client's start-up check, on the main thread.
    void onDependencyCheck(DependencyStatus status);

  private:
    using Mailbox = MainThreadQueue<AnalyticManager>;
    void makeDefaultClients();
    void pushDie(const DatabaseReference& ref, const std::string& dieAt, const std::string& data);

    std::shared_ptr<Mailbox> mailbox_;

    // Each event's name and the store key that marks it sent, made the first time it is sent (the
    // same few dozen events come back all through play).
    struct EventKeys {
        std::string name;
        std::string mark;
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using EventTable = std::unordered_map<std::string, EventKeys, TextHash, std::equal_to<>>;
    mutable EventTable eventKeys_;
    const EventKeys& keysOf(std::string_view e) const;
    void makeRoom();
    void recordSent(const std::string& e);
};

}  // namespace mv
