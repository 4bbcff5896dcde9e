#pragma once
// Typed, checked access to the request's payload object. A missing key or a value of the wrong
// type is a failure with a Spanish message naming the key, never a crash.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using json = nlohmann::json;

// The failure of a request that lacks `key`, also for a key only some uses of an action need.
[[noreturn]] void throw_missing_key(const std::string& key);

class Payload {
public:
    explicit Payload(const json& object);

    bool has(const std::string& key) const;  // present and not null
    // A key outside `known` means the caller and the engine disagree on the contract: a fault to
    // report, not a value to ignore.
    void expect_only(std::initializer_list<const char*> known) const;

    std::string text(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    double number(const std::string& key) const;
    std::optional<double> optional_number(const std::string& key) const;
    int integer(const std::string& key) const;
    std::optional<int> optional_integer(const std::string& key) const;
    bool flag(const std::string& key, bool fallback = false) const;
    std::vector<int> integers(const std::string& key) const;
    std::optional<std::vector<int>> optional_integers(const std::string& key) const;  // null → none
    std::vector<std::string> texts(const std::string& key) const;
    // A list of numbers, or of lists of them, nested as `List` is (std::vector<double>,
    // std::vector<std::vector<double>>, …); every number finite.
    template <typename List>
    List numbers(const std::string& key) const
    {
        List list;
        read_numbers(require(key), key, list);
        return list;
    }
    const json& raw(const std::string& key) const;  // must be present
    // A list of objects; the action checks each object's own keys.
    const json& records(const std::string& key) const;

    // The common keys of actions on the open document.
    std::string path() const { return text("path"); }
    std::string password() const { return optional_text("password").value_or(""); }

private:
    const json& require(const std::string& key) const;
    [[noreturn]] static void invalid(const std::string& key);
    static void read_numbers(const json& value, const std::string& key, double& out);
    template <typename Item>
    static void read_numbers(const json& value, const std::string& key, std::vector<Item>& out)
    {
        if (!value.is_array()) invalid(key);
        out.resize(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) read_numbers(value[i], key, out[i]);
    }
    const json& object_;
};

}  // namespace engine
