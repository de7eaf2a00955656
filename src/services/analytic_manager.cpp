#include "services/analytic_manager.h"

#include "board/board_manager.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"

namespace mv {

namespace {
Preferences* storeOf(Scene& s) { return s.preferences; }
}  // namespace

bool AnalyticManager::checkEvent(const std::string& e) const {
    Preferences* p = storeOf(scene());
    return !p || p->getInt("1event_" + e, 0) != 1;
}

void AnalyticManager::onEvent(const std::string& e, bool oneTime) {
    if (oneTime && !checkEvent(e)) return;
    if (!BoardManager::DEBUGGING) {
        // Without an analytics client the events stay queued, in order, for one that becomes ready.
        if (analyticsReady)
            sentEvents.push_back(e);
        else
            waitAnalyticsEvent.push_back(e);
    }
    logLine("send event {}", e);
    if (Preferences* p = storeOf(scene())) {
        p->setInt("1event_" + e, 1);
        p->flush();
    }
}

// No hosted database is set up in this build, so there is nowhere to upload to.
void AnalyticManager::pushDieDatabase1(const std::string&, const std::string&) {}
void AnalyticManager::pushDieDatabase2(const std::string&, const std::string&) {}

}  // namespace mv
