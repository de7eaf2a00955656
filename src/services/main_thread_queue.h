#pragma once
// Hands work from any thread to the game's main thread: outside services post, the owning behaviour
// drains the queue in its frame update. Shared by pointer, so a late post after the owner is gone
// lands in a queue nobody drains instead of in freed memory.
//
// Posting takes nothing from the global allocator once the queue has held as many tasks at once:
// tasks are small callbacks, and the two lists keep their room from drain to drain.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/callback.h"

namespace mv {

template <class Target>
class MainThreadQueue {
  public:
    using Task = SmallFunction<void(Target&)>;
    static constexpr size_t START_ROOM = 16;

    MainThreadQueue() {
        tasks_.reserve(START_ROOM);
        batch_.reserve(START_ROOM);
    }

    // Any thread.
    void post(Task task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Main thread: runs everything posted so far, in the order posted. Tasks posted while draining
    // wait for the next drain, so one frame's work stays bounded.
    // A task that drains the queue again finds nothing to run: its posts wait for the next drain.
    size_t drain(Target& target) {
        if (draining_) return 0;
        draining_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch_.swap(tasks_);
        }
        struct Done {
            MainThreadQueue& q;
            ~Done() {
                q.batch_.clear();
                q.draining_ = false;
            }
        } done{*this};
        for (auto& t : batch_) t(target);
        return batch_.size();
    }

    size_t pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::vector<Task> batch_;  // the tasks of the drain under way (main thread only)
    bool draining_ = false;
};

}  // namespace mv
