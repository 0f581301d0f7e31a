#include "lib/run.hpp"

namespace {

// The program's entry after the C runtime. The host takes no options and reads no
// variables of its own, so the command line is not looked at.
int host_main() {
    pelmox::host::run();
    return 0;
}

}  // namespace

int main() {
    return host_main();
}
