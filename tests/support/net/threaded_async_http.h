#pragma once
// The browser's way of answering HTTP, on the desktop for tests: each request is made by the real
// client on a thread of its own, and its answer waits until the test's main loop calls deliver(), as
// fetch answers in a later turn of the page's loop.
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http.h"

namespace mv::testing {

class ThreadedAsyncHttp : public AsyncHttpClient {
  public:
    explicit ThreadedAsyncHttp(std::shared_ptr<HttpClient> blocking) : blocking_(std::move(blocking)) {}
    ~ThreadedAsyncHttp() override {
        for (auto& t : threads_) t.join();
    }

    void send(HttpRequest request, Done done) override {
        ++sent_;
        threads_.emplace_back([this, request = std::move(request), done = std::move(done)]() mutable {
            HttpResponse res = blocking_->send(request);
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.emplace_back(std::move(done), std::move(res));
        });
    }
    // Calls back the answers that arrived; returns how many.
    size_t deliver() {
        std::vector<std::pair<Done, HttpResponse>> ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready.swap(answers_);
        }
        for (auto& [done, res] : ready) done(std::move(res));
        return ready.size();
    }
    size_t sent() const { return sent_; }

  private:
    std::shared_ptr<HttpClient> blocking_;
    std::mutex mutex_;
    std::vector<std::pair<Done, HttpResponse>> answers_;
    std::vector<std::thread> threads_;
    size_t sent_ = 0;
};

}  // namespace mv::testing
