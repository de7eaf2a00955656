#pragma once
// Nodes of a node-based table (std::map, std::unordered_map, std::set) kept for reuse. A key the table
// has not held before takes a spare node, with room already made for its text, instead of allocating
// one in the middle of play: a level's end writes keys a store has not seen yet (a new level's first
// events, a cell a runner reaches for the first time). Nodes taken out of the table can be given back.
// Once the spares run out, new keys allocate as usual.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mv {

template <class Table>
class SpareNodes {
  public:
    using Node = typename Table::node_type;

    // Makes `count` more spare nodes whose key holds up to `keyRoom` characters without allocating, and,
    // for a table of values that may be texts, whose value is a text with room for `textRoom`.
    void stock(size_t count, size_t keyRoom, size_t textRoom = 0) {
        stockWith(count, keyRoom, [textRoom](auto& value) {
            if constexpr (requires { std::get_if<std::string>(&value); }) {
                std::string text;
                text.reserve(textRoom);
                value = std::move(text);
            }
        });
    }

    // The same for a map whose values need room of their own: `prepare` makes it in each spare value.
    template <class Prepare>
    void stockWith(size_t count, size_t keyRoom, Prepare prepare) {
        Table scratch;
        spares_.reserve(spares_.size() + count);
        for (size_t i = 0; i < count; ++i) {
            std::string key = std::to_string(i);
            key.reserve(keyRoom);
            if constexpr (requires { typename Table::mapped_type; }) {
                typename Table::mapped_type value{};
                prepare(value);
                scratch.emplace(std::move(key), std::move(value));
            } else {
                scratch.emplace(std::move(key));
            }
            spares_.push_back(scratch.extract(scratch.begin()));
        }
    }

    size_t size() const { return spares_.size(); }

    void give(Node&& node) {
        if (!node.empty()) spares_.push_back(std::move(node));
    }

    // A node holding `key`: a spare one when there is one, else a newly made one. Its value (for a map)
    // is whatever the spare held: the caller sets it.
    Node take(std::string_view key) {
        if (spares_.empty()) {
            Table scratch;
            if constexpr (requires { typename Table::mapped_type; }) {
                scratch.emplace(std::string(key), typename Table::mapped_type{});
            } else {
                scratch.emplace(std::string(key));
            }
            return scratch.extract(scratch.begin());
        }
        Node node = std::move(spares_.back());
        spares_.pop_back();
        if constexpr (requires { node.key(); }) {
            node.key().assign(key);
        } else {
            node.value().assign(key);
        }
        return node;
    }

  private:
    std::vector<Node> spares_;
};

// Sets a text value in place: an existing text keeps its room, so the same key written again and again
// (a save writes every runner's path each turn) does not allocate. A text that outgrows its room gets
// twice what it needs, so that a text growing a little at a time (the level's rows) seldom moves.
template <class Value>
void assignText(Value& value, const std::string& text) {
    auto* s = std::get_if<std::string>(&value);
    if (!s) {
        value = std::string();
        s = std::get_if<std::string>(&value);
    }
    if (text.size() > s->capacity()) s->reserve(2 * text.size());
    *s = text;
}

}  // namespace mv
