/*
 * Loads the page-side command bridge into a bare JavaScriptCore context with a scripted fetch,
 * then checks what the bridge sends and how its promises settle. Each invoke becomes one POST to
 * the command address on the app origin, with JSON or raw bytes as its body, the call token in a
 * header and options as prefixed headers. Replies come back as JSON, as bytes, or by reply id over
 * __PELMOX_REPLY__. Further tests cover the size limits enforced before sending, the queueing of
 * large bodies, and page script that tries to reach the token or change the bridge.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "address_limit.hpp"
#include "bridge_script.hpp"
#include "command_body.hpp"

using namespace pelmox::host;

namespace {

// Token handed to the bridge script; the tests find it in the call header and in no source the
// page can read.
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The page end of the bridge in a bare JavaScript engine, with a stand-in for the web view's
// fetch that reads its arguments as the platform's does (every member of the init dictionary,
// then whether the headers have an iterator), records each request and answers from a queue
// the test fills; a request with no answer queued waits until the test hands one to the first
// of `held`.
class BridgeScriptTest : public testing::Test {
protected:
    // `answer` queues a response whose headers.get matches names case-insensitively, with `others`
    // supplying extra headers such as pelmox-reply; `settle` sets outcome to 'pending', then to
    // the value, with ArrayBuffers as byte arrays so they print as JSON, or to the error's
    // message.
    BridgeScriptTest() : engine_(jsc_context_new()) {
        run(R"js(
          var window = globalThis;
          var location = { href: 'pelmox://localhost/index.html' };
          var requests = [];
          var answers = [];
          var held = [];
          var outcome;
          var initMembers = ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method', 'mode',
                             'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
          window.fetch = (url, init) => {
            for (const member of initMembers) void init[member];
            void init.headers[Symbol.iterator];
            requests.push({ url, init, bodyIsView: ArrayBuffer.isView(init.body) });
            return answers.length > 0 ? Promise.resolve(answers.shift()) : new Promise((resolve) => held.push(resolve));
          };
          function answer(status, type, body, others = {}) {
            answers.push({
              status,
              ok: status >= 200 && status < 300,
              headers: { get: (name) => (name.toLowerCase() === 'content-type' ? type : others[name.toLowerCase()] ?? null) },
              text: async () => body,
              arrayBuffer: async () => Uint8Array.from(body, (c) => c.charCodeAt(0)).buffer,
            });
          }
          function settle(promise) {
            outcome = 'pending';
            promise.then(
              (value) => { outcome = { value: value instanceof ArrayBuffer ? [...new Uint8Array(value)] : value }; },
              (error) => { outcome = { error: error instanceof Error ? error.message : 'not an Error' }; });
          }
        )js");
        // Runs after the globals above so the bridge finds window, location and fetch in place; a
        // later test shows it keeps calling this fetch after the page replaces window.fetch.
        run(command_bridge_script(token));
    }

    ~BridgeScriptTest() override { g_object_unref(engine_); }

    // Evaluates `code` and returns its value as JSON text (promise jobs run before this returns).
    std::string run(const std::string& code) {
        // A length of -1 tells the engine the code is NUL-terminated.
        JSCValue* value = jsc_context_evaluate(engine_, code.c_str(), -1);
        JSCException* exception = jsc_context_get_exception(engine_);
        // Any exception fails the test with its message, and clearing it keeps it from being
        // reported again by the next evaluation.
        EXPECT_EQ(exception, nullptr) << (exception != nullptr ? jsc_exception_get_message(exception) : "");
        jsc_context_clear_exception(engine_);
        // undefined has no JSON form, so it is reported as the word undefined.
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::string text = json != nullptr ? json : "undefined";
        g_free(json);
        g_object_unref(value);
        return text;
    }

    // A promise that has not settled yet reads back as the JSON string "pending".
    std::string outcome_of(const std::string& call) {
        run("settle(" + call + ")");
        return run("outcome");
    }

private:
    JSCContext* engine_;
};

}  // namespace

TEST_F(BridgeScriptTest, PostsJsonArgumentsToTheCommandsAddressAndResolvesWithTheJsonReply) {
    run(R"(answer(200, 'application/json', '{"value":"k-1"}'))");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:sealed-coffret|get_item', { key: 'pelmox.openai', "
                         "requireAuth: null })"),
              R"({"value":{"value":"k-1"}})");
    // The command name is URI-encoded into the path: ':' as %3A and '|' as %7C.
    EXPECT_EQ(run("requests[0].url"), R"("pelmox://localhost/__command/plugin%3Asealed-coffret%7Cget_item")");
    EXPECT_EQ(run("requests[0].init.method"), R"("POST")");
    // Headers go as a plain object, Content-Type first and the token last.
    EXPECT_EQ(run("requests[0].init.headers"),
              R"({"Content-Type":"application/json","Pelmox-Call-Token":")" + token + R"("})");
    EXPECT_EQ(run("requests[0].init.body"), R"("{\"key\":\"pelmox.openai\",\"requireAuth\":null}")");

    // No arguments travel as JSON null, and a null reply resolves with null.
    run("answer(200, 'application/json', 'null')");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:os|platform')"), R"({"value":null})");
    EXPECT_EQ(run("requests[1].init.body"), R"("null")");
}

TEST_F(BridgeScriptTest, SendsBytesAsTheBodyWithTheCallOptionsAsPrefixedHeaders) {
    run("answer(200, 'application/octet-stream', '\\x05\\x06\\x01')");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:http|fetch', new Uint8Array([1, 2, 3]).subarray(1), "
                         "{ headers: { 'client-config': '%7B%7D', 'Content-Type': 'text/html' } })"),
              R"({"value":[5,6,1]})");
    // subarray(1) of [1,2,3] covers bytes 2 and 3, and it reaches fetch as a view holding just
    // those two bytes.
    EXPECT_EQ(run("requests[0].bodyIsView && [...requests[0].init.body].join()"), R"("2,3")");
    // Each option header is prefixed with Pelmox-Option-, so the caller's Content-Type cannot
    // replace the octet-stream one; Pelmox-Body-Length is the view's byteLength, 2.
    EXPECT_EQ(run("requests[0].init.headers"),
              R"({"Content-Type":"application/octet-stream","Pelmox-Option-client-config":"%7B%7D",)"
              R"("Pelmox-Option-Content-Type":"text/html","Pelmox-Body-Length":"2","Pelmox-Call-Token":")" +
                  token + R"("})");

    run("answer(200, 'application/json', 'null')");
    outcome_of("__PELMOX_IPC__.invoke('plugin:fs|write_file', new ArrayBuffer(4), { headers: { path: '%2Fa' } })");
    EXPECT_EQ(run("requests[1].init.body instanceof ArrayBuffer"), "true");
    EXPECT_EQ(run("requests[1].init.headers['Content-Type']"), R"("application/octet-stream")");
    run("answer(200, 'application/json', 'null')");
    outcome_of("__PELMOX_IPC__.invoke('plugin:fs|write_file', new DataView(new ArrayBuffer(8), 2, 5))");
    // A DataView of length 5 at offset 2 declares its byteLength, 5, not the buffer's 8.
    EXPECT_EQ(run("requests[2].init.headers['Pelmox-Body-Length']"), R"("5")");
}

// The host reads the body of a call that carries the token, and the web view cannot hand it a
// Blob: neither the token nor the judgement of what is bytes may be the page's to sway.
TEST_F(BridgeScriptTest, KeepsItsTokenAndItsJudgementOfBytesOutOfThePagesReach) {
    // Getters on Object.prototype for every init member and for Symbol.iterator record any object
    // that reaches them; fetch reads all of these names, so an empty `seen` shows the bridge's
    // init and headers objects never fall through to Object.prototype.
    run(R"js(
      var seen = [];
      for (const name of [...initMembers, Symbol.iterator]) {
        Object.defineProperty(Object.prototype, name, { get() { seen.push(this); }, configurable: true });
      }
      // Whatever the page dresses up as bytes: a Blob would pass for an ArrayBuffer here.
      Object.defineProperty(ArrayBuffer, Symbol.hasInstance, { value: () => true });
      ArrayBuffer.isView = () => true;
      var dressed = { byteLength: 2, size: 2 };
    )js");
    run("answer(200, 'application/json', 'null')");
    outcome_of("__PELMOX_IPC__.invoke('plugin:fs|write_file', dressed, { headers: { path: '%2Fa' } })");
    EXPECT_EQ(run("seen.length"), "0") << "the page saw the bridge's records";
    // Despite the patched instanceof and isView, the plain object is sent as JSON, so the bridge's
    // byte check relies on nothing the page changed.
    EXPECT_EQ(run("requests[0].init.headers['Content-Type']"), R"("application/json")");
    EXPECT_EQ(run("requests[0].init.body"), R"("{\"byteLength\":2,\"size\":2}")");

    // The token is in no text the page can read, the bridge's functions' sources included.
    EXPECT_EQ(run("[String(__PELMOX_IPC__.invoke), String(__PELMOX_REPLY__)].some((source) => source.includes('" +
                  token + "'))"),
              "false");
}

TEST_F(BridgeScriptTest, TakesAByteReplyFromTheReplyChannelWhetherItCameBeforeOrAfterItsAnswer) {
    // The reply with id 7 arrives first and waits until an answer carrying pelmox-reply 7 claims
    // it.
    run("__PELMOX_REPLY__('7', new Uint8Array([9, 8]).buffer)");
    run("answer(200, 'application/octet-stream', '', { 'pelmox-reply': '7' })");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:http|fetch_read_body', { rid: 1 })"), R"({"value":[9,8]})");

    run("answer(200, 'application/octet-stream', '', { 'pelmox-reply': '8' })");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:http|fetch_read_body', { rid: 1 })"), R"("pending")");
    // A reply that is not an ArrayBuffer leaves the call waiting.
    run("__PELMOX_REPLY__('8', 'not bytes')");
    EXPECT_EQ(run("outcome"), R"("pending")");
    run("__PELMOX_REPLY__('8', new Uint8Array([1, 0]).buffer)");
    EXPECT_EQ(run("outcome"), R"({"value":[1,0]})");

    // Bytes the channel could not hand over fail their call, whichever came first.
    const std::string lost = R"({"error":"The host's reply could not be handed to the page."})";
    run("__PELMOX_REPLY__('9', null)");
    run("answer(200, 'application/octet-stream', '', { 'pelmox-reply': '9' })");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:http|fetch_read_body', { rid: 1 })"), lost);
    run("answer(200, 'application/octet-stream', '', { 'pelmox-reply': '10' })");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:http|fetch_read_body', { rid: 1 })"), R"("pending")");
    run("__PELMOX_REPLY__('10', null)");
    EXPECT_EQ(run("outcome"), lost);
}

TEST_F(BridgeScriptTest, KeepsByteBodiesInFlightWithinTheHostsLimitAndRefusesOneOverIt) {
    const std::string mib = std::to_string(mebibyte);
    // endOne queues an answer and hands it to the oldest request waiting for one; call writes a
    // buffer of `size` bytes and records in `ended` how each call finished.
    run(R"js(
      var ended = [];
      var endOne = () => { answer(200, 'application/json', 'null'); held.shift()(answers.shift()); };
      var call = (name, size) => __PELMOX_IPC__.invoke('plugin:fs|write_file', new ArrayBuffer(size))
        .then(() => ended.push(name), (error) => ended.push(name + ': ' + error.message));
    )js");
    // 100 MiB each: two fit within the limit; the third waits, and the small one waits behind it.
    run("call('a', 100 * " + mib + "); call('b', 100 * " + mib + "); call('c', 100 * " + mib + "); call('d', 1)");
    // Only a and b were sent; the bridge holds back c and d.
    EXPECT_EQ(run("requests.length"), "2");
    run("endOne()");
    EXPECT_EQ(run("ended"), R"(["a"])");
    // Ending a lets c and then d go out, d having waited behind c although one byte alone would
    // fit.
    EXPECT_EQ(run("requests.map((r) => r.init.body.byteLength)"), "[104857600,104857600,104857600,1]");
    run("endOne(); endOne(); endOne()");
    EXPECT_EQ(run("ended"), R"(["a","b","c","d"])");

    // One body over the host's limit for a call is refused without being sent.
    run("call('e', " + std::to_string(largest_byte_body + 1) + ")");
    // The call fails with the host's own message for that limit, and the request count is still 4,
    // so nothing was sent.
    EXPECT_EQ(run("ended[4]"), R"("e: )" + body_too_large_message(largest_byte_body) + R"(")");
    EXPECT_EQ(run("requests.length"), "4");
}

// The host counts the address's bytes as the web view hands it over: the command name
// URI-encoded, where one character may take up to twelve.
TEST_F(BridgeScriptTest, RefusesANameWhoseAddressIsOverTheHostsLimitWithoutSendingIt) {
    // Characters left for the command name after the fixed prefix, so a name of `room` plain
    // characters makes the address exactly longest_address long.
    const std::size_t room = longest_address - std::string("pelmox://localhost/__command/").size();
    const auto names = [](std::size_t plain, const std::string& last) {
        return "'n'.repeat(" + std::to_string(plain) + ") + '" + last + "'";
    };
    struct Case {
        std::string name;
        bool sent;
    };
    int sent = 0;
    // Each pair puts one name exactly at the limit and the next one character over: é takes 6
    // encoded characters, the emoji 12 and '|' 3; the last case is a name of 20 MiB.
    for (const Case& c : std::vector<Case>{
             {names(room, ""), true},
             {names(room + 1, ""), false},
             {names(room - 6, "\\u00e9"), true},  // %C3%A9
             {names(room - 5, "\\u00e9"), false},
             {names(room - 12, "\\u{1F600}"), true},  // %F0%9F%98%80, two characters of the page's
             {names(room - 11, "\\u{1F600}"), false},
             {names(room - 3, "|"), true},  // %7C
             {names(room - 2, "|"), false},
             {"'n'.repeat(20 << 20)", false},
         }) {
        // An answer is queued only for names that should be sent, so a refused call leaves none
        // behind for the next case.
        if (c.sent) run("answer(200, 'application/json', 'null')");
        const std::string outcome = outcome_of("__PELMOX_IPC__.invoke(" + c.name + ")");
        if (c.sent) {
            ++sent;
            EXPECT_EQ(outcome, R"({"value":null})") << c.name;
            // Every name that is sent fills the address to the limit exactly.
            EXPECT_EQ(run("requests.at(-1).url.length"), std::to_string(longest_address)) << c.name;
        } else {
            EXPECT_EQ(outcome, R"({"error":"The address sent to the host exceeds its limit of 4 KiB."})") << c.name;
        }
        EXPECT_EQ(run("requests.length"), std::to_string(sent)) << c.name;
    }
}

TEST_F(BridgeScriptTest, SendsNothingWhileThePagesOwnAddressIsOverTheHostsLimit) {
    const std::string start = "pelmox://localhost/index.html";
    // Builds an address of `length` characters: the page address, '?', then n's, then `last`.
    const auto page = [&](std::size_t length, const std::string& last = "") {
        return "'" + start + "?' + 'n'.repeat(" + std::to_string(length - start.size() - 1 - last.size()) + ") + '" + last + "'";
    };
    struct Case {
        std::string address;
        bool sent;
    };
    int sent = 0;
    // Escapes already in the page's address count as they stand, %C3%A9 adding six characters; the
    // final case shows sending resumes once the address is back under the limit.
    for (const Case& c : std::vector<Case>{
             {page(longest_address), true},
             {page(longest_address + 1), false},
             {page(longest_address, "%C3%A9"), true},
             {page(longest_address + 1, "%C3%A9"), false},
             {"'" + start + "#' + 'n'.repeat(20 << 20)", false},
             {"'" + start + "'", true},
         }) {
        run("location.href = " + c.address);
        if (c.sent) run("answer(200, 'application/json', '\"linux\"')");
        const std::string outcome = outcome_of("__PELMOX_IPC__.invoke('plugin:os|platform')");
        if (c.sent) ++sent;
        EXPECT_EQ(outcome, c.sent ? R"({"value":"linux"})" : R"({"error":"The address sent to the host exceeds its limit of 4 KiB."})")
            << c.address;
        EXPECT_EQ(run("requests.length"), std::to_string(sent)) << c.address;
    }
}

TEST_F(BridgeScriptTest, RejectsWithTheHostsMessageExactly) {
    // The text of a 400 reply becomes the rejection message word for word.
    run("answer(400, 'text/plain; charset=utf-8', 'Command plugin:sealed-coffret|lock_status not allowed by ACL')");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:sealed-coffret|lock_status')"),
              R"({"error":"Command plugin:sealed-coffret|lock_status not allowed by ACL"})");

    // Any other failing status is a broken exchange, not a message of the host.
    run("answer(404, 'text/plain; charset=utf-8', 'Not found')");
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:os|platform')"),
              R"({"error":"Command plugin:os|platform: the host answered with status 404"})");

    // Arguments that cannot become JSON reject before anything is sent.
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:os|platform', { big: 1n })").find("\"error\""), 1u);
    EXPECT_EQ(run("requests.length"), "2");
}

TEST_F(BridgeScriptTest, KeepsItsGlobalsAndItsTransportWhateverThePageDoesLater) {
    // The page replaces fetch, overwrites the native flag, and reassigns, deletes and patches the
    // IPC object; the try catches an assignment to a frozen object if it throws.
    run(R"js(
      window.fetch = () => Promise.reject(new Error('page fetch'));
      window.__PELMOX_NATIVE__ = false;
      window.__PELMOX_IPC__ = { invoke: () => 'replaced' };
      delete window.__PELMOX_IPC__;
      try { __PELMOX_IPC__.invoke = () => 'replaced'; } catch {}
    )js");
    EXPECT_EQ(run("window.__PELMOX_NATIVE__"), "true");
    EXPECT_EQ(run("Object.isFrozen(window.__PELMOX_IPC__)"), "true");
    run("answer(200, 'application/json', '\"linux\"')");
    // The call still goes through the bridge's fetch, not the rejecting one the page installed.
    EXPECT_EQ(outcome_of("__PELMOX_IPC__.invoke('plugin:os|platform')"), R"({"value":"linux"})");
}
