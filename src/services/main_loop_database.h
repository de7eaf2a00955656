#pragma once
// The hosted JSON database for a program with a single thread (the browser page): the records, rules
// and outbox of every upload (services/upload_database.h), sent from the main loop over an
// asynchronous HTTP client; pump(), called once a frame, sends the next record when nothing is in
// flight and its retry time has come, and the answer arrives later on the same thread.
//
// Without an address (a policy whose url names no host) it holds: records are kept in the outbox and
// nothing is sent, for a page that could not read its settings (offline) to lose no first death; a
// later visit that has the address sends them.
#include <memory>

#include "platform/callback.h"
#include "platform/http.h"
#include "services/outbox_store.h"
#include "services/upload_database.h"

namespace mv {

class MainLoopDatabase : public UploadDatabase {
  public:
    // `clock`: seconds of a steady clock (the page's performance.now() / 1000).
    MainLoopDatabase(UploadPolicy policy, std::shared_ptr<OutboxStore> outbox,
                     std::shared_ptr<AsyncHttpClient> http, SmallFunction<double()> clock);
};

}  // namespace mv
