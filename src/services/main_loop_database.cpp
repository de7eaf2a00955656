/*
 * Sets up the shared upload engine to send through an asynchronous HTTP client.
 */
#include "services/main_loop_database.h"

#include "services/upload_transports.h"

namespace mv {

// The policy is copied, not moved, because several arguments read it.
MainLoopDatabase::MainLoopDatabase(UploadPolicy policy, std::shared_ptr<OutboxStore> outbox,
                                   std::shared_ptr<AsyncHttpClient> http, SmallFunction<double()> clock)
    : UploadDatabase({policy, policy.url.host.empty(), false}, std::move(outbox),
                     std::make_shared<LoopHttpTransport>(policy, std::move(http)), std::move(clock)) {}

}  // namespace mv
