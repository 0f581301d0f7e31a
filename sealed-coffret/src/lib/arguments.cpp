/*
 * Reads typed values out of a command's JSON argument object. Any missing, mistyped or non-UTF-8
 * argument throws an `ArgumentError` that names the command.
 */
#include "lib/arguments.hpp"

#include "desktop/utf16.hpp"

namespace sealed_coffret {

std::string_view Arguments::string(const char* name) const {
    // An argument value that is not an object is treated as having no members, so it reports
    // "missing" instead of failing on the lookup.
    const auto found = args_.is_object() ? args_.find(name) : args_.end();
    if (found == args_.end()) throw error("missing required argument `" + std::string(name) + "`");
    // A non-string and a string that is not valid UTF-8 get the same message.
    if (!found->is_string() || !is_valid_utf8(found->get_ref<const std::string&>())) {
        throw error("argument `" + std::string(name) + "` must be a string");
    }
    // The view points into the argument object's own string.
    return found->get_ref<const std::string&>();
}

AuthMethod Arguments::require_auth() const {
    const auto found = args_.is_object() ? args_.find("requireAuth") : args_.end();
    // An absent key or null both mean no authentication. Matching is case-sensitive, and any other
    // value or type throws.
    if (found == args_.end() || found->is_null()) return AuthMethod::none;
    if (found->is_string()) {
        const auto& value = found->get_ref<const std::string&>();
        if (value == "os") return AuthMethod::os;
        if (value == "password") return AuthMethod::password;
    }
    throw error("argument `requireAuth` must be \"os\" or \"password\" or null");
}

// Worded like the host router's own argument errors.
ArgumentError Arguments::error(const std::string& problem) const {
    return ArgumentError("Command plugin:sealed-coffret|" + std::string(command_) + ": " + problem);
}

}  // namespace sealed_coffret
