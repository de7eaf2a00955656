#pragma once
// Named analytics events (one-time or every time) and the upload of first-death records.
#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace mv {

class AnalyticManager : public BehaviourT<AnalyticManager> {
public:
    bool analyticsReady = false;
    std::vector<std::string> waitAnalyticsEvent;
    std::string dbUserId;
    // Every event sent, in order (what the analytics client would receive); for tools and tests.
    std::vector<std::string> sentEvents;

    void onEvent(const std::string& e, bool oneTime);
    bool checkEvent(const std::string& e) const;
    void pushDieDatabase1(const std::string& dieAt, const std::string& data);
    void pushDieDatabase2(const std::string& dieAt, const std::string& data);
};

}  // namespace mv
