#pragma once
// Hands work from any thread to the game's main thread: outside services post, the owning behaviour
// drains the queue in its frame update. Shared by pointer, so a late post after the owner is gone
// lands in a queue nobody drains instead of in freed memory.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace mv {

template <class Target>
class MainThreadQueue {
  public:
    using Task = std::function<void(Target&)>;

    // Any thread.
    void post(Task task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Main thread: runs everything posted so far, in the order posted. Tasks posted while draining
    // wait for the next drain, so one frame's work stays bounded.
    size_t drain(Target& target) {
        std::vector<Task> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(tasks_);
        }
        for (auto& t : batch) t(target);
        return batch.size();
    }

    size_t pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
};

}  // namespace mv
