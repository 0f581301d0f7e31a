#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace pelmox::host {

// Windows carry the label of the configuration ("main"), which decides what the pages shown
// in them may call.
void set_window_label(GtkWindow* window, std::string_view label);

// The label of the window that holds `widget`; empty when it is in none that has a label.
std::string window_label(GtkWidget* widget);

// The open window with that label, or null.
GtkWindow* find_window(std::string_view label);

}  // namespace pelmox::host
