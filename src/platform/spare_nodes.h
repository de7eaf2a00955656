#pragma once
// Nodes of a set of texts (std::set, std::unordered_set) kept for reuse. A key put into the set takes a
// spare node, with room already made for its text, instead of allocating one: the store's set of
// changed keys is emptied at every flush and filled again with the same keys by the next save. Nodes
// taken out of the set are given back. Once the spares run out, new keys allocate as usual.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

template <class Set>
class SpareNodes {
  public:
    using Node = typename Set::node_type;

    // Makes `count` more spare nodes whose key holds up to `keyRoom` characters without allocating.
    void stock(size_t count, size_t keyRoom) {
        Set scratch;
        spares_.reserve(spares_.size() + count);
        for (size_t i = 0; i < count; ++i) {
            std::string key = std::to_string(i);
            key.reserve(keyRoom);
            scratch.insert(std::move(key));
            spares_.push_back(scratch.extract(scratch.begin()));
        }
    }

    size_t size() const { return spares_.size(); }

    void give(Node&& node) {
        if (!node.empty()) spares_.push_back(std::move(node));
    }

    // A node holding `key`: a spare one when there is one, else a newly made one.
    Node take(std::string_view key) {
        if (spares_.empty()) {
            Set scratch;
            scratch.insert(std::string(key));
            return scratch.extract(scratch.begin());
        }
        Node node = std::move(spares_.back());
        spares_.pop_back();
        node.value().assign(key);
        return node;
    }

  private:
    std::vector<Node> spares_;
};

}  // namespace mv
