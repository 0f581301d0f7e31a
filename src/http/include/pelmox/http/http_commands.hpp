#pragma once

#include "pelmox/http/fetch_engine.hpp"
#include "pelmox/router/router.hpp"

namespace pelmox::http {

// Serves the five web-request commands over `engine`, which must outlive the router's calls:
//   plugin:http|fetch              raw body; header `client-config` = URI-encoded JSON
//                                  {method, url, headers: [[name, value]...]} -> request id
//   plugin:http|fetch_send         {rid: request id} -> {status, statusText, url, headers, rid: body id}
//   plugin:http|fetch_read_body    {rid: body id} -> bytes: the next chunk and one flag byte
//   plugin:http|fetch_cancel       {rid: request id} -> null
//   plugin:http|fetch_cancel_body  {rid: body id} -> null
void serve_http_commands(router::Router& router, FetchEngine& engine);

}  // namespace pelmox::http
