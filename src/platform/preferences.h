#pragma once
// The persistent preferences store: ints, floats and strings under string keys.
// Changes are held until flush(), which writes them all or nothing.
#include <cstddef>
#include <map>
#include <string>
#include <variant>

#include "platform/spare_nodes.h"

namespace mv {

class Preferences {
  public:
    virtual ~Preferences() = default;
    virtual int getInt(const std::string& key, int defaultValue = 0) const = 0;
    virtual float getFloat(const std::string& key, float defaultValue = 0.0f) const = 0;
    virtual std::string getString(const std::string& key, const std::string& defaultValue = "") const = 0;
    virtual void setInt(const std::string& key, int value) = 0;
    virtual void setFloat(const std::string& key, float value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual bool hasKey(const std::string& key) const = 0;
    virtual void deleteKey(const std::string& key) = 0;
    // Writes the pending changes; false (and a log line) when they could not be written.
    virtual bool flush() = 0;

    // Room a store makes ahead of play for keys it has not held yet, and for as many changed at once
    // (the game's keys are at most 28 characters; the texts of new keys are short, a runner's path or a
    // flag; a saved game is some 230 keys).
    static constexpr size_t SPARE_KEYS = 512;
    static constexpr size_t KEY_ROOM = 32;
    static constexpr size_t TEXT_ROOM = 32;
};

// Held in memory only; flush() always succeeds. For tests and runs without a data directory.
class MemoryPreferences : public Preferences {
  public:
    using Value = std::variant<int, float, std::string>;

    MemoryPreferences() { spares_.stock(SPARE_KEYS, KEY_ROOM, TEXT_ROOM); }

    int getInt(const std::string& key, int defaultValue = 0) const override;
    float getFloat(const std::string& key, float defaultValue = 0.0f) const override;
    std::string getString(const std::string& key, const std::string& defaultValue = "") const override;
    void setInt(const std::string& key, int value) override { slot(key) = value; }
    void setFloat(const std::string& key, float value) override { slot(key) = value; }
    void setString(const std::string& key, const std::string& value) override { assignText(slot(key), value); }
    bool hasKey(const std::string& key) const override { return values_.count(key) > 0; }
    void deleteKey(const std::string& key) override { spares_.give(values_.extract(key)); }
    bool flush() override {
        ++flushCount_;
        return true;
    }
    int flushCount() const { return flushCount_; }
    const std::map<std::string, Value>& values() const { return values_; }

  private:
    using Table = std::map<std::string, Value>;
    // The value under `key`, made from a spare node when the key is new.
    Value& slot(const std::string& key);

    Table values_;
    SpareNodes<Table> spares_;
    int flushCount_ = 0;
};

}  // namespace mv
