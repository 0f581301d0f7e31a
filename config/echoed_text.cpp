#include "pelmox/echoed_text.hpp"

namespace pelmox::config {

namespace {

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string echoed(std::string_view sent) {
    if (sent.size() <= longest_echo) {
        return std::string(sent);
    }
    // A UTF-8 character has at most three bytes after its first: the cut moves back before
    // the first when it falls inside one. Text that is no UTF-8 there is cut where it is.
    std::size_t end = longest_echo;
    while (end > longest_echo - 3 && continues_a_character(sent[end])) {
        --end;
    }
    if (continues_a_character(sent[end])) {
        end = longest_echo;
    }
    return std::string(sent.substr(0, end)).append(echo_cut_marker);
}

}  // namespace pelmox::config
