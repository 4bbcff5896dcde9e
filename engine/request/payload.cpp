/*
 * Reads the fields of a request's JSON object and turns a missing key or a wrong type into an
 * EngineError with a Spanish message that names the key. Required fields go through require, which
 * treats null as missing. The optional readers test has first and then call the required one, so
 * an absent field gives no value but a malformed one still fails. Type checks come before each
 * conversion, because the JSON library would otherwise throw its own exception type.
 */
#include "request/payload.h"

#include <cmath>

#include "request/error.h"

namespace engine {

Payload::Payload(const json& object) : object_(object)
{
    // Refusing anything but an object here lets the other methods look up keys without testing
    // again.
    if (!object_.is_object())
        throw EngineError(ErrorCode::invalid_request, "La solicitud al motor PDF no tiene datos válidos.");
}

bool Payload::has(const std::string& key) const
{
    auto it = object_.find(key);
    return it != object_.end() && !it->is_null();
}

// Goes through the keys actually present, so an unknown key is refused even when its value is
// null.
void Payload::expect_only(std::initializer_list<const char*> known) const
{
    for (const auto& item : object_.items()) {
        bool listed = false;
        for (const char* key : known) listed = listed || item.key() == key;
        if (!listed) {
            throw EngineError(ErrorCode::invalid_request,
                              "La solicitud al motor PDF lleva un dato desconocido: «" + item.key() + "».");
        }
    }
}

const json& Payload::require(const std::string& key) const
{
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
        // This call has to throw, since the iterator below may not point to a value.
        throw_missing_key(key);
    }
    return *it;
}

void throw_missing_key(const std::string& key)
{
    throw EngineError(ErrorCode::invalid_request, "Falta el dato «" + key + "» en la solicitud al motor PDF.");
}

// Callers count on this not returning: they go on to convert the value with no other check.
void Payload::invalid(const std::string& key)
{
    throw EngineError(ErrorCode::invalid_request, "El dato «" + key + "» de la solicitud al motor PDF no es válido.");
}

// Returns a reference into object_, with presence as the only check; the type is left to the
// caller.
const json& Payload::raw(const std::string& key) const { return require(key); }

std::string Payload::text(const std::string& key) const
{
    const json& value = require(key);
    if (!value.is_string()) invalid(key);
    return value.get<std::string>();
}

std::optional<std::string> Payload::optional_text(const std::string& key) const
{
    if (!has(key)) return std::nullopt;
    return text(key);
}

double Payload::number(const std::string& key) const
{
    const json& value = require(key);
    if (!value.is_number()) invalid(key);
    double number = value.get<double>();
    if (!std::isfinite(number)) invalid(key);
    return number;
}

// Reads a single number from a value already in hand; key serves only for the error message. On a
// number that is not finite, out has already been overwritten when the exception is thrown.
void Payload::read_numbers(const json& value, const std::string& key, double& out)
{
    if (!value.is_number()) invalid(key);
    out = value.get<double>();
    if (!std::isfinite(out)) invalid(key);
}

std::optional<double> Payload::optional_number(const std::string& key) const
{
    if (!has(key)) return std::nullopt;
    return number(key);
}

int Payload::integer(const std::string& key) const
{
    const json& value = require(key);
    if (value.is_number_integer()) {
        auto wide = value.get<long long>();
        // The range is symmetric, so -2147483648 is refused although an int could hold it.
        if (wide < -2147483647LL || wide > 2147483647LL) invalid(key);
        return static_cast<int>(wide);
    }
    // 3.0 from a script is an integer too; 3.5 is not.
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The limit is strict here: 2147483646.0 is accepted and 2147483647.0 is not.
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 2147483647.0) {
            return static_cast<int>(number);
        }
    }
    invalid(key);
}

std::optional<int> Payload::optional_integer(const std::string& key) const
{
    if (!has(key)) return std::nullopt;
    return integer(key);
}

// The fallback covers only an absent or null field; 1 or "true" is refused, not converted.
bool Payload::flag(const std::string& key, bool fallback) const
{
    if (!has(key)) return fallback;
    const json& value = require(key);
    if (!value.is_boolean()) invalid(key);
    return value.get<bool>();
}

// Applies the same number rules as integer to each item. One bad item rejects the whole list;
// order and duplicates are kept, and an empty array gives an empty list.
std::vector<int> Payload::integers(const std::string& key) const
{
    const json& value = require(key);
    if (!value.is_array()) invalid(key);
    std::vector<int> result;
    result.reserve(value.size());
    for (const json& item : value) {
        // The float branch needs no separate finite test: NaN is not equal to itself, and infinity
        // fails the size limit.
        if (item.is_number_integer()) {
            auto wide = item.get<long long>();
            if (wide < -2147483647LL || wide > 2147483647LL) invalid(key);
            result.push_back(static_cast<int>(wide));
        } else if (item.is_number_float() && std::floor(item.get<double>()) == item.get<double>() &&
                   std::fabs(item.get<double>()) < 2147483647.0) {
            result.push_back(static_cast<int>(item.get<double>()));
        } else {
            invalid(key);
        }
    }
    return result;
}

std::optional<std::vector<int>> Payload::optional_integers(const std::string& key) const
{
    if (!has(key)) return std::nullopt;
    return integers(key);
}

std::vector<std::string> Payload::texts(const std::string& key) const
{
    const json& value = require(key);
    if (!value.is_array()) invalid(key);
    std::vector<std::string> result;
    for (const json& item : value) {
        if (!item.is_string()) invalid(key);
        result.push_back(item.get<std::string>());
    }
    return result;
}

// Checks only that each item is an object; the fields inside are left to the caller. The result is
// a reference into object_, not a copy.
const json& Payload::records(const std::string& key) const
{
    const json& value = require(key);
    if (!value.is_array()) invalid(key);
    for (const json& item : value) {
        if (!item.is_object()) invalid(key);
    }
    return value;
}

}  // namespace engine
