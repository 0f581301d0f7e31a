#pragma once

#include <string>
#include <vector>

namespace pelmox::host {

// A plugin of the application: its name (as in command names, "plugin:" + name + "|" +
// command) and the start-up scripts it injects into the app's pages.
struct Plugin {
    std::string name;
    std::vector<std::string> init_scripts;
};

}  // namespace pelmox::host
