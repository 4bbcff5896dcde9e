#pragma once
// Reads the page's JSON into the argument structs that commands.gen.hpp
// declares. The generated read_args asks for each declared key in order; the
// first bad one stops the call with the bridge's message naming the argument
// and the command. Keys the command does not declare are refused afterwards:
// they mean the interface and the host disagree about the protocol.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::host::protocol {

struct FileFilter;  // declared by commands.gen.hpp

class RecordReader;

namespace detail {

// Each reads one present value of its type; false when the value has another type.
inline bool read_value(const nlohmann::json& in, std::string& out)
{
    if (!in.is_string()) return false;
    out = in.get<std::string>();
    return true;
}

inline bool read_value(const nlohmann::json& in, bool& out)
{
    if (!in.is_boolean()) return false;
    out = in.get<bool>();
    return true;
}

// A whole number; a number with a fraction, or beyond 2^53 where JavaScript
// loses whole numbers, is refused.
inline bool read_value(const nlohmann::json& in, std::int64_t& out)
{
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (in.is_number_integer()) {
        const std::int64_t value = in.is_number_unsigned() && in.get<std::uint64_t>() > std::uint64_t(kExact)
                                       ? kExact + 1
                                       : in.get<std::int64_t>();
        if (value > kExact || value < -kExact) return false;
        out = value;
        return true;
    }
    if (!in.is_number_float()) return false;
    const double value = in.get<double>();
    if (!(value >= -double(kExact) && value <= double(kExact)) ||
        value != static_cast<double>(static_cast<std::int64_t>(value)))
        return false;
    out = static_cast<std::int64_t>(value);
    return true;
}

// Any value, null included.
inline bool read_value(const nlohmann::json& in, nlohmann::json& out)
{
    out = in;
    return true;
}

template <class Record>
requires requires(RecordReader& reader, Record& record) { read_record(reader, record); }
bool read_value(const nlohmann::json& in, Record& out);

template <class T>
bool read_value(const nlohmann::json& in, std::vector<T>& out)
{
    if (!in.is_array()) return false;
    std::vector<T> items(in.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (!read_value(in[i], items[i])) return false;
    }
    out = std::move(items);
    return true;
}

// What a value of each type must be, as the end of the bridge's message
// "El argumento X del comando Y …". A field type without its wording here does
// not compile.
inline const char* requirement(const std::string*) { return "debe ser texto"; }
inline const char* requirement(const bool*) { return "debe ser verdadero o falso"; }
inline const char* requirement(const std::int64_t*) { return "debe ser un número entero"; }
inline const char* requirement(const std::vector<std::string>*) { return "debe ser una lista de textos"; }
inline const char* requirement(const std::vector<FileFilter>*) { return "debe ser una lista de filtros"; }
inline const char* requirement(const nlohmann::json*) { return ""; }  // never refused

}  // namespace detail

// Keys asked for, so the ones never asked for can be found afterwards.
class KeySet {
public:
    // The value under `key` (marking the key as declared), or none when absent.
    const nlohmann::json* take(const nlohmann::json& object, const char* key);
    // The first key of `object` that was never taken.
    std::optional<std::string> first_unknown(const nlohmann::json& object) const;

private:
    std::vector<std::string_view> declared_;
};

// Reads a record inside a value (a filter in a list). It has no message of its
// own: a bad record makes the whole argument fail with that argument's message.
class RecordReader {
public:
    explicit RecordReader(const nlohmann::json& object) : object_(object) {}

    template <class T>
    bool required(const char* key, T& out)
    {
        const nlohmann::json* value = keys_.take(object_, key);
        return value && detail::read_value(*value, out);
    }

    // Missing and null both mean "not given": `out` keeps its default.
    template <class T>
    bool optional(const char* key, T& out)
    {
        const nlohmann::json* value = keys_.take(object_, key);
        return !value || value->is_null() || detail::read_value(*value, out);
    }

    template <class T>
    bool optional(const char* key, std::optional<T>& out)
    {
        const nlohmann::json* value = keys_.take(object_, key);
        if (!value || value->is_null()) return true;
        T item{};
        if (!detail::read_value(*value, item)) return false;
        out = std::move(item);
        return true;
    }

    // After read_record: true when the record has no key it does not declare.
    bool finish() const { return !keys_.first_unknown(object_); }

private:
    const nlohmann::json& object_;
    KeySet keys_;
};

// Reads the arguments object of one command.
class ArgReader {
public:
    // `args` null counts as an empty object; anything else but an object is refused.
    ArgReader(std::string command, const nlohmann::json& args);

    template <class T>
    bool required(const char* key, T& out)
    {
        if (failed()) return false;
        const nlohmann::json* value = keys_.take(args_, key);
        if (!value) return missing(key);
        return detail::read_value(*value, out) || wrong_type(key, detail::requirement(&out));
    }

    // Missing and null both mean "not given": `out` keeps its default.
    template <class T>
    bool optional(const char* key, T& out)
    {
        if (failed()) return false;
        const nlohmann::json* value = keys_.take(args_, key);
        if (!value || value->is_null()) return true;
        return detail::read_value(*value, out) || wrong_type(key, detail::requirement(&out));
    }

    template <class T>
    bool optional(const char* key, std::optional<T>& out)
    {
        if (failed()) return false;
        const nlohmann::json* value = keys_.take(args_, key);
        if (!value || value->is_null()) return true;
        T item{};
        if (!detail::read_value(*value, item)) return wrong_type(key, detail::requirement(&item));
        out = std::move(item);
        return true;
    }

    // After read_args: refuses the first key the command does not declare.
    bool finish();

    bool failed() const { return !error_.empty(); }
    // The bridge's message for the first bad argument (empty while none).
    const std::string& error() const { return error_; }

private:
    bool missing(const char* key);
    bool wrong_type(const char* key, const char* requirement);

    std::string command_;
    const nlohmann::json& args_;
    KeySet keys_;
    std::string error_;
};

namespace detail {

template <class Record>
requires requires(RecordReader& reader, Record& record) { read_record(reader, record); }
bool read_value(const nlohmann::json& in, Record& out)
{
    if (!in.is_object()) return false;
    RecordReader reader(in);
    return read_record(reader, out) && reader.finish();
}

}  // namespace detail

// Reads a command's whole arguments object into its struct: the declared keys
// in order, then no other key. On failure `in.error()` holds the message.
template <class Args>
bool read_command_args(ArgReader& in, Args& out)
{
    return read_args(in, out) && in.finish();
}

}  // namespace zavro::host::protocol
