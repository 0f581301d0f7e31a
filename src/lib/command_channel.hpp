#pragma once

#include <string>
#include <vector>

#include "app_scheme.hpp"
#include "command_body.hpp"
#include "pelmox/router/router.hpp"

namespace pelmox::host {

// The host end of the page's command bridge (the exchange is described next to the page's
// script, bridge_script.cpp): turns one request under the command path into a call of the
// router, and the router's reply into the answer. Used on the interface thread only.
class CommandChannel {
public:
    // `app_origins` are the origins of the app's pages as the router knows them. Pages of one
    // that is not the app's own scheme (the development server) call across origins, so
    // their requests are answered with the CORS headers that let the page read the answer.
    CommandChannel(const router::Router& router, std::vector<std::string> app_origins);

    void handle(SchemeRequest request, const SchemeReply& reply) const;

private:
    std::vector<std::pair<std::string, std::string>> cross_origin_headers(const SchemeRequest& request) const;

    const router::Router& router_;
    std::vector<std::string> app_origins_;
};

// Whether the host reads the body of `request`: only for a POST to the command path that
// says it carries JSON or bytes, the two kinds the page's bridge sends.
bool reads_body(const SchemeRequest& request);

// The limit of the body of a `request` that reads_body admits, by its kind, and the length the
// bridge declared for it. A declared length that is no number counts as none.
BodyRules body_rules(const SchemeRequest& request);

// The origin the router checks for a request: the page's, unless the request itself names
// another (a document of another origin than the page the view shows), which then matches
// no grant.
std::string calling_origin(const SchemeRequest& request);

}  // namespace pelmox::host
