/*
 * Reads the VmRSS field of /proc/self/status and converts kibibytes to bytes; returns 0 when the
 * field is missing.
 */
#include "resident_memory.hpp"

#include <fstream>
#include <string>

namespace pelmox::http::loopback {

std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key && key != "VmRSS:") {
    }
    std::size_t kib = 0;
    status >> kib;
    return kib * 1024;
}

}  // namespace pelmox::http::loopback
