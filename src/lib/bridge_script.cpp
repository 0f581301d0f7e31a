#include "bridge_script.hpp"

#include <openssl/rand.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "address_limit.hpp"
#include "app_scheme.hpp"
#include "command_body.hpp"

namespace pelmox::host {

namespace {

// The page end of the command bridge, injected at document start into the top frame of the
// app's own pages only. `invoke(command, args?, options?)` becomes one request on the app's
// scheme, which carries raw bytes and headers both ways, so request and file bodies of tens
// of megabytes travel as bytes and never as JSON arrays:
//
//   POST pelmox://localhost/__command/<encodeURIComponent(command)>
//     Pelmox-Call-Token: <the host's token>    on every call
//     Content-Type: application/json           body: JSON text of `args` ("null" when absent)
//     Content-Type: application/octet-stream   body: the bytes of `args` (Uint8Array, any
//     Pelmox-Body-Length: <bytes>              other view, or ArrayBuffer), and their length
//     Pelmox-Option-<name>: <value>            one per entry of `options.headers`
//
// A command name that makes the address longer than the host takes (address_limit.hpp) rejects
// with the host's refusal before anything is sent: the web view would copy the whole address
// into the host before the host could refuse it. So does every call while the page's own address
// is that long (history.pushState sets it to any length): the web view hands it to the host
// along with each request. Byte bodies over the host's limit for one call reject before anything
// is sent too, and byte bodies in flight at once stay within that limit together: later calls
// wait their turn, in order, so that the host never holds more than its budget for them and
// parallel calls are carried rather than refused.
//
//   200 application/json          the command's JSON reply ("null" for none): resolves with it
//   200 application/octet-stream  a byte reply: resolves with an ArrayBuffer
//   200 with Pelmox-Reply: <id>   a byte reply that took the reply channel: the host's web
//                                 process extension hands its ArrayBuffer to the page's receiver
//                                 under that id, before this answer or after it (or,
//                                 when it could not, null: the call rejects)
//   400 text/plain                a refusal or failure: rejects with an Error whose message
//                                 is the body, exactly as the host worded it
//
// Any other status means the exchange itself went wrong and rejects with a message naming
// the command and the status. The globals cannot be replaced or deleted afterwards.
//
// The host reads a body only when the call carries its token (the web view cannot hand it a
// body holding a Blob), so the token and what decides the kind of a body are out of the page's reach:
// everything the script uses is taken before page scripts run, the token lives in this closure
// only, the records handed to fetch have no prototype (a getter the page adds to Object's
// prototype is never called with them), and bytes are told by the engine's own checks of an
// ArrayBuffer or view, which nothing else passes, rather than by `instanceof`, which the page
// can redefine.
constexpr std::string_view script_template = R"js((() => {
  const endpoint = $ENDPOINT;
  const longestAddress = $LONGEST_ADDRESS;
  const addressTooLong = $ADDRESS_TOO_LONG;
  const optionPrefix = $OPTION_PREFIX;
  const bodyLengthHeader = $BODY_LENGTH_HEADER;
  const byChannelHeader = $BY_CHANNEL_HEADER;
  const failureStatus = $FAILURE_STATUS;
  const largestBytes = $LARGEST_BYTES;
  const tooLarge = $TOO_LARGE;
  const undelivered = $UNDELIVERED;
  const jsonType = $JSON_TYPE;
  const bytesType = $BYTES_TYPE;
  const token = $TOKEN_VALUE;
  const tokenHeader = $TOKEN_HEADER;
  const send = window.fetch.bind(window);
  const shown = window.location;
  const { parse, stringify } = JSON;
  const { apply } = Reflect;
  const { entries, defineProperty, freeze, getOwnPropertyDescriptor, getPrototypeOf } = Object;
  const encodeName = encodeURIComponent;
  const text = String;
  const lengthGetter = (prototype) => getOwnPropertyDescriptor(prototype, 'byteLength').get;
  const bufferLength = lengthGetter(ArrayBuffer.prototype);
  const typedArrayLength = lengthGetter(getPrototypeOf(Uint8Array.prototype));
  const dataViewLength = lengthGetter(DataView.prototype);
  const lengthBy = (getter, value) => {
    try {
      return apply(getter, value, []);
    } catch {
      return undefined;
    }
  };
  // The length of a byte body, an ArrayBuffer or any view of one; undefined for anything else.
  const byteLength = (value) =>
    lengthBy(bufferLength, value) ?? lengthBy(typedArrayLength, value) ?? lengthBy(dataViewLength, value);

  // Byte replies that took the reply channel, by id: those that came before their answer, and
  // the answers waiting for theirs.
  const early = new Map();
  const waiting = new Map();
  const receive = (id, bytes) => {
    if (bytes !== null && lengthBy(bufferLength, bytes) === undefined) return;
    const key = text(id);
    const waiter = waiting.get(key);
    if (waiter === undefined) {
      early.set(key, bytes);
    } else {
      waiting.delete(key);
      if (bytes === null) waiter.reject(new Error(undelivered));
      else waiter.resolve(bytes);
    }
  };
  const received = (key) => {
    const bytes = early.get(key);
    if (bytes === undefined) return new Promise((resolve, reject) => waiting.set(key, { resolve, reject }));
    early.delete(key);
    if (bytes === null) throw new Error(undelivered);
    return bytes;
  };

  // Byte bodies in flight, and the calls waiting for room, first in line first.
  let bytesInFlight = 0;
  let firstInLine = null;
  let lastInLine = null;
  const takeTurn = (size) => {
    if (firstInLine === null && bytesInFlight + size <= largestBytes) {
      bytesInFlight += size;
      return undefined;
    }
    return new Promise((resolve) => {
      const turn = { size, resolve, next: null };
      if (lastInLine === null) firstInLine = turn;
      else lastInLine.next = turn;
      lastInLine = turn;
    });
  };
  const endTurn = (size) => {
    bytesInFlight -= size;
    while (firstInLine !== null && bytesInFlight + firstInLine.size <= largestBytes) {
      const turn = firstInLine;
      firstInLine = turn.next;
      if (firstInLine === null) lastInLine = null;
      bytesInFlight += turn.size;
      turn.resolve();
    }
  };

  async function invoke(command, args, options) {
    const name = text(command);
    // Encoded, the address is ASCII: its length is its length in bytes, as the host counts it.
    const address = endpoint + encodeName(name);
    if (address.length > longestAddress || shown.href.length > longestAddress) throw new Error(addressTooLong);
    const size = byteLength(args);
    const bytes = size !== undefined;
    const headers = { __proto__: null, 'Content-Type': bytes ? bytesType : jsonType };
    const extra = options == null ? undefined : options.headers;
    if (extra != null) {
      const pairs = entries(extra);
      for (let i = 0; i < pairs.length; i += 1) headers[optionPrefix + pairs[i][0]] = text(pairs[i][1]);
    }
    if (bytes) headers[bodyLengthHeader] = text(size);
    headers[tokenHeader] = token;
    const body = bytes ? args : (stringify(args) ?? 'null');
    if (bytes && size > largestBytes) throw new Error(tooLarge);
    if (bytes && size > 0) await takeTurn(size);
    let response;
    try {
      const init = { __proto__: null, method: 'POST', headers, body, cache: 'no-store' };
      response = await send(address, init);
    } finally {
      if (bytes && size > 0) endTurn(size);
    }
    if (response.status === failureStatus) throw new Error(await response.text());
    if (!response.ok) throw new Error('Command ' + name + ': the host answered with status ' + response.status);
    const byChannel = response.headers.get(byChannelHeader);
    if (byChannel !== null) return received(byChannel);
    const type = response.headers.get('Content-Type') || '';
    return type.startsWith(bytesType) ? response.arrayBuffer() : parse(await response.text());
  }

  const define = (name, value) =>
    defineProperty(window, name, { value, writable: false, enumerable: false, configurable: false });
  define($NATIVE_FLAG, true);
  define($BRIDGE, freeze({ invoke }));
  define($REPLY_RECEIVER, receive);
})();
)js";

void replace(std::string& text, std::string_view placeholder, const std::string& value) {
    const std::size_t at = text.find(placeholder);
    text.replace(at, placeholder.size(), value);
}

std::string literal(std::string_view text) {
    return nlohmann::json(text).dump();
}

}  // namespace

std::string new_call_token() {
    std::array<unsigned char, 32> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        throw std::runtime_error("the system's random generator gave no call token");
    }
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : random) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

std::string command_bridge_script(std::string_view call_token) {
    std::string script(script_template);
    replace(script, "$ENDPOINT", literal(std::string(app_origin) + std::string(command_path_prefix)));
    replace(script, "$LONGEST_ADDRESS", std::to_string(longest_address));
    replace(script, "$ADDRESS_TOO_LONG", literal(address_too_long_message));
    replace(script, "$TOKEN_HEADER", literal(call_token_header));
    replace(script, "$TOKEN_VALUE", literal(call_token));
    replace(script, "$OPTION_PREFIX", literal(call_option_header_prefix));
    replace(script, "$BODY_LENGTH_HEADER", literal(body_length_header));
    replace(script, "$BY_CHANNEL_HEADER", literal(reply_by_channel_header));
    replace(script, "$FAILURE_STATUS", std::to_string(command_failure_status));
    replace(script, "$LARGEST_BYTES", std::to_string(largest_byte_body));
    replace(script, "$TOO_LARGE", literal(body_too_large_message(largest_byte_body)));
    replace(script, "$UNDELIVERED", literal(reply_not_delivered_message));
    replace(script, "$JSON_TYPE", literal(json_content_type));
    replace(script, "$BYTES_TYPE", literal(bytes_content_type));
    replace(script, "$NATIVE_FLAG", literal(native_flag_global));
    replace(script, "$BRIDGE", literal(bridge_global));
    replace(script, "$REPLY_RECEIVER", literal(reply_receiver_global));
    return script;
}

}  // namespace pelmox::host
