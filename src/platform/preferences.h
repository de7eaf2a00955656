#pragma once
// The persistent preferences store: ints, floats and strings under string keys.
// Changes are held until flush(), which writes them all or nothing.
#include <map>
#include <string>
#include <variant>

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
};

// Held in memory only; flush() always succeeds. For tests and runs without a data directory.
class MemoryPreferences : public Preferences {
  public:
    using Value = std::variant<int, float, std::string>;

    int getInt(const std::string& key, int defaultValue = 0) const override;
    float getFloat(const std::string& key, float defaultValue = 0.0f) const override;
    std::string getString(const std::string& key, const std::string& defaultValue = "") const override;
    void setInt(const std::string& key, int value) override { slot(key) = value; }
    void setFloat(const std::string& key, float value) override { slot(key) = value; }
    void setString(const std::string& key, const std::string& value) override { slot(key) = value; }
    bool hasKey(const std::string& key) const override { return values_.count(key) > 0; }
    void deleteKey(const std::string& key) override { values_.erase(key); }
    bool flush() override {
        ++flushCount_;
        return true;
    }
    int flushCount() const { return flushCount_; }
    const std::map<std::string, Value>& values() const { return values_; }

  private:
    using Table = std::map<std::string, Value>;
    Value& slot(const std::string& key) { return values_[key]; }

    Table values_;
    int flushCount_ = 0;
};

}  // namespace mv
