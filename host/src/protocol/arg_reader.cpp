/*
 * Checks a command's JSON arguments and keeps the first problem as one sentence for the page. Each
 * read records its key in the KeySet, and finish() then compares the object's own keys with those
 * records, so it has to run after the last read.
 */
#include "protocol/arg_reader.hpp"

#include <algorithm>

namespace zavro::host::protocol {

const nlohmann::json* KeySet::take(const nlohmann::json& object, const char* key)
{
    // Recorded before the lookup, so an absent optional key still counts as declared. Only a view
    // is kept: the key's characters must outlive this set, as string literals do.
    declared_.emplace_back(key);
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> KeySet::first_unknown(const nlohmann::json& object) const
{
    if (!object.is_object()) return std::nullopt;
    // nlohmann objects iterate in key order: with undeclared "b" and "a", the answer is "a",
    // whatever order the page wrote.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(declared_.begin(), declared_.end(), it.key()) == declared_.end()) return it.key();
    }
    return std::nullopt;
}

ArgReader::ArgReader(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args)
{
    if (!args.is_null() && !args.is_object()) {
        error_ = "Los argumentos del comando " + command_ + " deben ser un objeto.";
    }
}

bool ArgReader::finish()
{
    // Reading stops at the first error, so later keys were never recorded and would look unknown
    // here; the earlier message stands.
    if (failed()) return false;
    if (auto key = keys_.first_unknown(args_)) {
        error_ = "El comando " + command_ + " no admite el argumento " + *key + ".";
        return false;
    }
    return true;
}

bool ArgReader::missing(const char* key)
{
    error_ = std::string("Falta el argumento ") + key + " del comando " + command_ + ".";
    return false;
}

bool ArgReader::wrong_type(const char* key, const char* requirement)
{
    error_ = std::string("El argumento ") + key + " del comando " + command_ + " " + requirement + ".";
    return false;
}

}  // namespace zavro::host::protocol
