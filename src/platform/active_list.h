#pragma once
// The behaviours of one kind whose nodes are active in the hierarchy, kept by the scene as they come
// and go (Behaviour::onActivated / onDeactivated), so that whoever needs them every frame reads a short
// list instead of walking the tree. The list is handed out in tree order (depth first, the behaviours
// of one node in the order they were added), the order a walk of the tree would find them in.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/behaviour.h"
#include "platform/node.h"

namespace mv {

namespace detail {
// True when `a` comes before `b` in a depth-first walk of the tree (a node before its descendants).
bool treeOrderBefore(const Node& a, const Node& b);
// Position of `b` among its node's behaviours.
size_t behaviourIndex(const Behaviour& b);
}  // namespace detail

template <class T>
class ActiveList {
  public:
    void add(T* b) {
        items_.push_back(b);
        sorted_ = false;
    }
    // Keeps the order of the others.
    void remove(T* b) { std::erase(items_, b); }
    // In tree order; `hierarchyVersion` tells whether nodes were moved since the last sort.
    const std::vector<T*>& inTreeOrder(uint64_t hierarchyVersion) {
        if (!sorted_ || version_ != hierarchyVersion) {
            std::sort(items_.begin(), items_.end(), [](const T* x, const T* y) {
                const Node& a = x->node();
                const Node& b = y->node();
                if (&a == &b) return detail::behaviourIndex(*x) < detail::behaviourIndex(*y);
                return detail::treeOrderBefore(a, b);
            });
            sorted_ = true;
            version_ = hierarchyVersion;
        }
        return items_;
    }
    size_t size() const { return items_.size(); }
    // Room for `n` at once, made ahead for a kind whose members come and go in play.
    void reserve(size_t n) { items_.reserve(n); }

  private:
    std::vector<T*> items_;
    bool sorted_ = true;
    uint64_t version_ = 0;
};

}  // namespace mv
