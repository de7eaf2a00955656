#pragma once
// A node's name. Names come from a small set (the prefabs' names, their "(Clone)" forms, a few made by
// the look), while nodes come and go by the thousand: so each distinct name is kept once for the whole
// program and a node holds a pointer to it. Copying a name, cloning a node and comparing two names
// never allocate; only the first use of a name does (on each thread: the table is shared behind a
// lock, and each thread remembers the names it has used).
#include <atomic>
#include <ostream>
#include <string>
#include <string_view>

namespace mv {

class NodeName {
  public:
    NodeName();
    NodeName(std::string_view text);  // NOLINT(google-explicit-constructor): names are written as texts
    NodeName(const char* text) : NodeName(std::string_view(text)) {}  // NOLINT
    NodeName(const std::string& text) : NodeName(std::string_view(text)) {}  // NOLINT

    const std::string& str() const { return entry_->text; }
    operator const std::string&() const { return entry_->text; }  // NOLINT
    operator std::string_view() const { return entry_->text; }    // NOLINT
    const char* c_str() const { return entry_->text.c_str(); }
    size_t size() const { return entry_->text.size(); }
    bool empty() const { return entry_->text.empty(); }
    bool starts_with(std::string_view prefix) const { return entry_->text.starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return entry_->text.ends_with(suffix); }

    // This name followed by "(Clone)", worked out once per name.
    NodeName cloned() const;

    friend bool operator==(const NodeName& a, const NodeName& b) { return a.entry_ == b.entry_; }
    friend bool operator==(const NodeName& a, std::string_view b) { return a.entry_->text == b; }
    friend bool operator==(const NodeName& a, const std::string& b) { return a.entry_->text == b; }
    friend bool operator==(const NodeName& a, const char* b) { return a.entry_->text == b; }
    friend std::string operator+(const NodeName& a, std::string_view b) {
        std::string s = a.entry_->text;
        s += b;
        return s;
    }
    friend std::ostream& operator<<(std::ostream& o, const NodeName& n) { return o << n.entry_->text; }

  private:
    struct Entry {
        std::string text;
        mutable std::atomic<const Entry*> clone{nullptr};
    };
    explicit NodeName(const Entry* e) : entry_(e) {}
    static const Entry* intern(std::string_view text);
    const Entry* entry_;
};

}  // namespace mv
