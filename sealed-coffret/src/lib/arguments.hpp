#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace sealed_coffret {

// The protection an item command asks for with `requireAuth`.
enum class AuthMethod { none, os, password };

// A call whose arguments do not fit its command; refused before the command body runs.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a command's named arguments from its JSON object.
class Arguments {
public:
    Arguments(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    // A required JSON string (empty allowed), valid UTF-8; it stays owned by the arguments.
    std::string_view string(const char* name) const;
    // `requireAuth`: missing or null, "os" or "password", exactly.
    AuthMethod require_auth() const;

private:
    ArgumentError error(const std::string& problem) const;

    std::string_view command_;
    const nlohmann::json& args_;
};

}  // namespace sealed_coffret
