#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace pelmox::host {

// The longest address (the whole URI, query and fragment included) that the host reads: that of
// a request under the app's scheme, of a navigation, and of the page the view shows.
// What the page asks for under the app's scheme is a command by its name or an embedded file by
// its path, neither near 100 bytes; what a call carries (a web request's description, the path
// of a file to write) travels in its headers or body. The page sets addresses freely, and the web
// view copies the whole of one from the page's process into the host before the host can look at
// it, so each end weighs it before anything else: the page's bridge before it calls, the web
// process extension before a request of the app's scheme leaves the page's process, the host's
// navigation policy (which WebKit asks before the page's process sends anything) for navigations
// and new windows, and the host's scheme handler, for a page whose process runs without the
// extension. The page's own address, which history.pushState and replaceState set to any length
// with no request and no policy decision, reaches the host whole; past the limit the host reads
// none of it, and the page has no origin there, so its calls are refused.
//
// What still reaches the host, as measured with WebKitGTK 2.50 under twenty addresses of 20 MiB
// at once. WebKit reports each subresource's whole request to the host before the extension's
// send-request runs: twenty cancelled loads still make twenty reports, and the host peaks at
// 269 to 490 MiB while they are in flight. Images from data: and blob: addresses, which the
// studio needs for reference images and thumbnails, are no requests of the app's scheme and
// cross whole (697 and 717 MiB). A refused navigation leaves about 75 MiB per 20 MiB address
// held inside WebKit (1.5 GB for twenty), which no public hook of WebKitGTK 4.1 reaches. While
// the page's own address is over the limit, WebKit brings it into the host with each request
// the page makes, in WebKit's own memory: twenty requests at once take the host from 417 to 433
// MiB (the pushed address alone) to 471 to 784 MiB; the page's bridge makes none meanwhile, so
// twenty of its calls leave the host at 423 to 424 MiB. Only ending the web process would free
// what WebKit holds, losing the user's unsaved work, so nothing here does.
inline constexpr std::size_t longest_address = 4 * 1024;

// The longest address of a new window that the host reads and may hand to the desktop's web
// browser. The studio opens its compact viewer links that way ("Open viewer"), and it writes them
// up to 12,000 characters long, in written form, so as many bytes; a small model's link is
// already past 4 KiB. This leaves room above that and still reads a hostile new window's address
// no further than 16 KiB + 1.
inline constexpr std::size_t longest_browser_address = 16 * 1024;

inline constexpr std::string_view address_too_long_message = "The address sent to the host exceeds its limit of 4 KiB.";

// `address` as far as anything here reads it: the whole of it when it is within `limit`, else its
// first limit + 1 bytes, which tell that it is not. Empty for none.
inline std::string_view address_up_to_limit(const char* address, std::size_t limit = longest_address) {
    return address == nullptr ? std::string_view() : std::string_view(address, strnlen(address, limit + 1));
}

// Whether `address` is within `limit`.
inline bool address_fits(std::string_view address, std::size_t limit = longest_address) {
    return address.size() <= limit;
}

// The same, reading no further into `address` than one byte past `limit`.
inline bool address_fits(const char* address, std::size_t limit = longest_address) {
    return address_fits(address_up_to_limit(address, limit), limit);
}

}  // namespace pelmox::host
