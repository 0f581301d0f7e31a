#include "pelmox/http/fetch_engine.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "pelmox/app_config.hpp"

namespace pelmox::http {

namespace {

constexpr int max_redirects = 20;
constexpr long transfer_buffer_size = 128 * 1024;

std::string user_agent() {
    const auto& identity = config::compiled_configuration().identity;
    return std::string(identity.product_name) + "/" + std::string(identity.version);
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

FetchFailure failure(std::string message) { return FetchFailure{std::move(message)}; }

long milliseconds(std::chrono::seconds limit) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
}

std::string seconds_text(std::chrono::seconds limit) {
    return std::to_string(limit.count()) + (limit.count() == 1 ? " second" : " seconds");
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1 << 20;
    return bytes % mebibyte == 0 ? std::to_string(bytes / mebibyte) + " MiB" : std::to_string(bytes) + " bytes";
}

// Header bytes as the page's fetch sees them: each byte one character (ISO 8859-1), so a
// server's stray bytes can never make the reply invalid text.
std::string byte_string(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xc0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return text;
}

// A failure text that may quote what a server sent (a redirect target): every byte outside
// printable ASCII escaped as in a URL.
std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

}  // namespace

// One request across its redirects. The fields under "network thread" are touched only there;
// the rest only under State::mutex.
struct Transfer {
    FetchEngine::State* state = nullptr;
    std::uint64_t request_id = 0;
    std::uint64_t body_id = 0;

    // Network thread: the current hop. The body stays until nothing can send it again, and
    // curl reads it from here (never from a pointer of its own, so that it can go early).
    std::string method;
    std::vector<Header> headers;
    Bytes body;
    std::size_t body_sent = 0;
    bool sends_body = false;
    config::WebUrl url;
    int redirects = 0;
    CURL* easy = nullptr;
    CURLU* target = nullptr;
    curl_slist* header_list = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::vector<Header> hop_headers;
    std::string hop_reason;
    long hop_status = 0;
    bool hop_is_redirect = false;
    bool head_published = false;
    // Network thread: when a byte last moved, and whether the engine paused the body itself.
    std::chrono::steady_clock::time_point last_progress;
    curl_off_t moved = 0;
    bool held_for_page = false;
    bool stalled = false;

    // Shared.
    std::size_t request_bytes = 0;      // the body's bytes, as counted in State::request_held
    std::optional<ResponseHead> head;  // published and not yet taken by send
    std::optional<std::string> failure;
    FetchEngine::HeadCallback on_head;
    FetchEngine::BodyCallback on_read;
    // Body bytes received and not yet read, in one buffer that a read takes whole when it can.
    Bytes pending;
    bool ended = false;
    bool paused = false;
    bool closed = false;
};

using TransferPtr = std::shared_ptr<Transfer>;

struct FetchEngine::State {
    State(const config::HttpAllowList& list, EngineOptions opts) : allow_list(list), options(std::move(opts)) {}

    const config::HttpAllowList& allow_list;
    const EngineOptions options;
    const std::string agent = user_agent();

    std::mutex mutex;
    std::map<std::uint64_t, TransferPtr> open;      // by request id, until closed
    std::map<std::uint64_t, TransferPtr> requests;  // until the head is taken
    std::map<std::uint64_t, TransferPtr> bodies;    // from the head until closed
    std::uint64_t next_id = 1;
    std::size_t buffered = 0;      // the `pending` bytes of every transfer
    std::size_t request_held = 0;  // the request bodies of every transfer, until they go

    CURLM* multi = nullptr;
    std::mutex queue_mutex;
    std::vector<std::function<void()>> queue;
    bool stopping = false;
    std::map<CURL*, TransferPtr> active;  // network thread
    std::thread thread;

    // Runs `task` on the network thread.
    void post(std::function<void()> task) {
        {
            const std::lock_guard lock(queue_mutex);
            queue.push_back(std::move(task));
        }
        curl_multi_wakeup(multi);
    }

    void run();
    void begin_hop(const TransferPtr& transfer);
    void end_hop(Transfer& transfer);
    void finished(CURL* easy, CURLcode result);
    void follow_redirect(const TransferPtr& transfer);
    void publish_head(Transfer& transfer);
    std::size_t take_body_bytes(Transfer& transfer, const char* data, std::size_t size);
    // Network thread: frees the request body once nothing can send it again.
    void release_body(Transfer& transfer);
    // Network thread: frees the page's headers once no hop can follow. A request that failed
    // stays open until the page sends or cancels it, and need not hold them until then.
    static void release_headers(Transfer& transfer) { std::vector<Header>().swap(transfer.headers); }

    // Under `mutex`: ends the transfer everywhere and hands back the callbacks still waiting.
    std::pair<HeadCallback, BodyCallback> close(Transfer& transfer);
    // Under `mutex`: the next chunk with its flag; lets paused transfers go on.
    Bytes take_chunk(Transfer& transfer);
    // Under `mutex`: whether a body that a read waits on may take no more bytes for now.
    bool full(const Transfer& transfer) const {
        return transfer.pending.size() >= options.buffer_limit || buffered >= options.total_buffer_limit;
    }
    // Under `mutex`: whether the transfer must hold further bytes back until the page reads.
    // Bodies that no read waits on leave the last `read_threshold` of the total to those
    // being read, so that a read of one body among many unread ones still gets chunks of
    // that size. A read waiting on a body with nothing buffered lets one write in whatever
    // the others hold: it answers with that write at once, so no read waits for ever.
    bool must_pause(const Transfer& transfer) const {
        if (transfer.on_read) {
            return full(transfer) && !transfer.pending.empty();
        }
        return transfer.pending.size() >= options.buffer_limit ||
               buffered + read_threshold() >= options.total_buffer_limit;
    }
    // Under `mutex`: whether a read answers now with what is buffered.
    bool chunk_ready(const Transfer& transfer) const {
        return transfer.pending.size() >= read_threshold() ||
               (!transfer.pending.empty() && (transfer.ended || transfer.failure || full(transfer)));
    }
    // Under `mutex`: lets every paused transfer that may take bytes again go on.
    void resume_transfers();
    // The bytes a waiting read waits for, unless the body ends or fails first.
    std::size_t read_threshold() const {
        return std::min({options.least_chunk, options.chunk_limit, options.buffer_limit});
    }
    void fail(Transfer& transfer, std::string message);
    void end_body(Transfer& transfer);
};

namespace {

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (transfer.head_published) {
        return length;  // trailers
    }
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim response or a redirect hop starts over.
        transfer.hop_headers.clear();
        const std::size_t code = line.find(' ');
        const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        transfer.hop_reason = reason == std::string_view::npos ? "" : byte_string(trimmed(line.substr(reason + 1)));
        return length;
    }
    if (trimmed(line).empty()) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) {
            transfer.hop_headers.clear();
            return length;
        }
        transfer.hop_status = status;
        const bool has_location = std::ranges::any_of(
            transfer.hop_headers, [](const Header& header) { return same_name(header.first, "location"); });
        if (is_redirect_status(status) && has_location) {
            transfer.hop_is_redirect = true;
        } else {
            transfer.state->publish_head(transfer);
        }
        return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !transfer.hop_headers.empty()) {
        auto& value = transfer.hop_headers.back().second;
        value += ' ';
        value += byte_string(trimmed(line));
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.hop_headers.emplace_back(byte_string(trimmed(line.substr(0, colon))),
                                          byte_string(trimmed(line.substr(colon + 1))));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.hop_is_redirect) {
        return 0;  // the body of a redirect is never needed: end the hop now
    }
    const std::size_t taken = transfer.state->take_body_bytes(transfer, data, size * count);
    transfer.held_for_page = taken == CURL_WRITEFUNC_PAUSE;
    return taken;
}

// Called by curl at least about once a second: ends the hop once nothing has moved for the
// stall limit.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received + sent != transfer.moved || transfer.held_for_page) {
        transfer.moved = received + sent;
        transfer.last_progress = now;
        return 0;
    }
    if (now - transfer.last_progress >= transfer.state->options.stall_limit) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

// curl reads the request body from the transfer. Once the final response's head has come,
// the body goes with its last byte.
std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.body_sent > transfer.body.size()) {
        return CURL_READFUNC_ABORT;  // never: the body goes only once all of it is out
    }
    const std::size_t length = std::min(size * count, transfer.body.size() - transfer.body_sent);
    std::memcpy(buffer, transfer.body.data() + transfer.body_sent, length);
    transfer.body_sent += length;
    if (transfer.head_published && transfer.body_sent == transfer.body.size()) {
        transfer.state->release_body(transfer);
    }
    return length;
}

// curl sends the body again from the start when a connection it used again turns out closed.
int on_rewind(void* user, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > transfer.body.size() ||
        transfer.head_published) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    transfer.body_sent = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

}  // namespace

std::size_t FetchEngine::State::take_body_bytes(Transfer& transfer, const char* data, std::size_t size) {
    std::size_t taken = size;
    BodyCallback reader;
    Bytes reply;
    {
        const std::lock_guard lock(mutex);
        if (transfer.closed) {
            return 0;
        }
        if (must_pause(transfer)) {
            transfer.paused = true;
            taken = CURL_WRITEFUNC_PAUSE;  // the same bytes come again once the page has read
        } else {
            if (transfer.pending.empty()) {
                // Room for all the buffer may hold and a read's flag byte, so that nothing moves.
                transfer.pending.reserve(std::max(options.buffer_limit + transfer_buffer_size, size) + 1);
            }
            // As bytes of the buffer's own type, the copy is one memmove rather than a loop over
            // converted chars.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            transfer.pending.insert(transfer.pending.end(), bytes, bytes + size);
            buffered += size;
        }
        // Also when the body has just been paused: a waiting read then has what there is.
        if (transfer.on_read && chunk_ready(transfer)) {
            reader = std::move(transfer.on_read);
            transfer.on_read = nullptr;
            reply = take_chunk(transfer);
        }
    }
    if (reader) {
        reader(std::move(reply));
    }
    return taken;
}

void FetchEngine::State::release_body(Transfer& transfer) {
    Bytes().swap(transfer.body);
    transfer.body_sent = 0;
    const std::lock_guard lock(mutex);
    request_held -= transfer.request_bytes;
    transfer.request_bytes = 0;
}

Bytes FetchEngine::State::take_chunk(Transfer& transfer) {
    Bytes chunk;
    if (transfer.pending.size() <= options.chunk_limit) {
        chunk.swap(transfer.pending);
    } else {
        const auto end = transfer.pending.begin() + static_cast<std::ptrdiff_t>(options.chunk_limit);
        chunk.reserve(options.chunk_limit + 1);
        chunk.assign(transfer.pending.begin(), end);
        transfer.pending.erase(transfer.pending.begin(), end);
    }
    buffered -= chunk.size();
    chunk.push_back(more_flag);
    resume_transfers();
    return chunk;
}

void FetchEngine::State::resume_transfers() {
    for (const auto& [id, transfer] : bodies) {
        if (!transfer->paused || must_pause(*transfer)) {
            continue;
        }
        transfer->paused = false;
        post([keep = transfer] {
            if (keep->easy != nullptr) {
                keep->held_for_page = false;
                keep->last_progress = std::chrono::steady_clock::now();
                curl_easy_pause(keep->easy, CURLPAUSE_CONT);
            }
        });
    }
}

void FetchEngine::State::publish_head(Transfer& transfer) {
    transfer.head_published = true;
    release_headers(transfer);
    // No hop follows: the body is needed only for what is still to go out.
    if (transfer.body_sent == transfer.body.size()) {
        release_body(transfer);
    }
    HeadCallback sender;
    ResponseHead head;
    {
        const std::lock_guard lock(mutex);
        if (transfer.closed) {
            return;
        }
        transfer.body_id = next_id++;
        bodies.emplace(transfer.body_id, open.at(transfer.request_id));
        std::string reason = transfer.hop_reason.empty() ? std::string(reason_phrase(transfer.hop_status))
                                                         : transfer.hop_reason;
        head = ResponseHead{
            .status = transfer.hop_status,
            .status_text = std::move(reason),
            .url = transfer.url.text(),
            .headers = transfer.hop_headers,
            .body_id = transfer.body_id,
        };
        if (transfer.on_head) {
            sender = std::move(transfer.on_head);
            transfer.on_head = nullptr;
            requests.erase(transfer.request_id);
        } else {
            transfer.head = head;
        }
    }
    if (sender) {
        sender(std::move(head));
    }
}

std::pair<FetchEngine::HeadCallback, FetchEngine::BodyCallback> FetchEngine::State::close(Transfer& transfer) {
    transfer.closed = true;
    const TransferPtr keep = open.at(transfer.request_id);
    open.erase(transfer.request_id);
    requests.erase(transfer.request_id);
    bodies.erase(transfer.body_id);
    buffered -= transfer.pending.size();
    Bytes().swap(transfer.pending);
    request_held -= transfer.request_bytes;  // out of the page's reach; freed on the network thread below
    transfer.request_bytes = 0;
    resume_transfers();
    post([this, keep] {
        end_hop(*keep);
        release_body(*keep);
        release_headers(*keep);
    });
    std::pair<HeadCallback, BodyCallback> waiting{std::move(transfer.on_head), std::move(transfer.on_read)};
    transfer.on_head = nullptr;
    transfer.on_read = nullptr;
    return waiting;
}

void FetchEngine::State::fail(Transfer& transfer, std::string text) {
    release_body(transfer);
    release_headers(transfer);
    const std::string message = printable(text);
    HeadCallback sender;
    BodyCallback reader;
    Bytes last_chunk;
    {
        const std::lock_guard lock(mutex);
        if (transfer.closed) {
            return;
        }
        if (transfer.on_read && !transfer.pending.empty()) {
            // The bytes that came before the failure first; the next read is told.
            reader = std::move(transfer.on_read);
            transfer.on_read = nullptr;
            last_chunk = take_chunk(transfer);
            transfer.failure = message;
        } else if (transfer.on_head || transfer.on_read) {
            std::tie(sender, reader) = close(transfer);
        } else {
            transfer.failure = message;  // told at the next send or once the buffered bytes are read
        }
    }
    if (sender) sender(failure(message));
    if (reader && !last_chunk.empty()) {
        reader(std::move(last_chunk));
    } else if (reader) {
        reader(failure(message));
    }
}

void FetchEngine::State::end_body(Transfer& transfer) {
    release_body(transfer);  // still here only if the server answered before taking all of it
    BodyCallback reader;
    Bytes answer{end_flag};
    {
        const std::lock_guard lock(mutex);
        if (transfer.closed) {
            return;
        }
        transfer.ended = true;
        if (transfer.on_read && !transfer.pending.empty()) {
            reader = std::move(transfer.on_read);  // the last bytes; the next read finds the end
            transfer.on_read = nullptr;
            answer = take_chunk(transfer);
        } else if (transfer.on_read) {
            reader = std::move(close(transfer).second);
        }
    }
    if (reader) {
        reader(std::move(answer));
    }
}

void FetchEngine::State::begin_hop(const TransferPtr& transfer) {
    Transfer& t = *transfer;
    {
        const std::lock_guard lock(mutex);
        if (t.closed) {
            return;  // cancelled before this hop could start
        }
    }
    t.hop_headers.clear();
    t.hop_reason.clear();
    t.hop_status = 0;
    t.hop_is_redirect = false;
    t.error[0] = '\0';
    t.last_progress = std::chrono::steady_clock::now();
    t.moved = 0;
    t.held_for_page = false;
    t.stalled = false;
    t.body_sent = 0;

    t.target = curl_url();
    t.easy = curl_easy_init();
    bool ready = t.target != nullptr && t.easy != nullptr;
    // The parsed parts, one by one: curl connects to exactly what the allow-list saw.
    const std::string port = std::to_string(t.url.port);
    ready = ready && curl_url_set(t.target, CURLUPART_SCHEME, t.url.scheme.c_str(), 0) == CURLUE_OK &&
            curl_url_set(t.target, CURLUPART_HOST, t.url.host.c_str(), 0) == CURLUE_OK &&
            curl_url_set(t.target, CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK &&
            curl_url_set(t.target, CURLUPART_PATH, t.url.path.c_str(), 0) == CURLUE_OK &&
            (!t.url.query || t.url.query->empty() ||
             curl_url_set(t.target, CURLUPART_QUERY, t.url.query->c_str(), 0) == CURLUE_OK);

    bool has_content_type = false;
    for (const auto& [name, value] : t.headers) {
        has_content_type = has_content_type || same_name(name, "content-type");
        // "Name;" is how curl sends a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    if (t.sends_body && !has_content_type) {
        t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    }

    if (ready) {
        CURL* easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_CURLU, t.target);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy from the environment
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options.ca_file) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
        }
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(milliseconds(options.connect_limit)));
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, transfer_buffer_size);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        if (t.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (t.method == "GET" && !t.sends_body) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (t.sends_body) {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_upload);
                curl_easy_setopt(easy, CURLOPT_READDATA, &t);
                curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_rewind);
                curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
            }
            if (t.method != "POST" || !t.sends_body) {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
            }
        }
        ready = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    if (!ready) {
        end_hop(t);
        fail(t, "Failed to fetch: the request could not be set up");
        return;
    }
    active.emplace(t.easy, transfer);
}

void FetchEngine::State::end_hop(Transfer& transfer) {
    if (transfer.easy != nullptr) {
        curl_multi_remove_handle(multi, transfer.easy);
        active.erase(transfer.easy);
        curl_easy_cleanup(transfer.easy);
        transfer.easy = nullptr;
    }
    curl_slist_free_all(transfer.header_list);
    transfer.header_list = nullptr;
    curl_url_cleanup(transfer.target);
    transfer.target = nullptr;
}

void FetchEngine::State::finished(CURL* easy, CURLcode result) {
    const auto found = active.find(easy);
    if (found == active.end()) {
        return;
    }
    const TransferPtr transfer = found->second;
    Transfer& t = *transfer;
    const std::string error = t.error[0] != '\0' ? std::string(t.error) : curl_easy_strerror(result);
    end_hop(t);
    if (t.hop_is_redirect) {
        follow_redirect(transfer);
    } else if (t.stalled) {
        fail(t, "Failed to fetch: the server sent nothing for " + seconds_text(options.stall_limit));
    } else if (result == CURLE_OPERATION_TIMEDOUT) {  // the only time limit curl keeps is the connect limit
        fail(t, "Failed to fetch: no connection to the server within " + seconds_text(options.connect_limit));
    } else if (result != CURLE_OK) {
        fail(t, "Failed to fetch: " + error);
    } else if (!t.head_published) {
        fail(t, "Failed to fetch: the server sent no response");
    } else {
        end_body(t);
    }
}

void FetchEngine::State::follow_redirect(const TransferPtr& transfer) {
    Transfer& t = *transfer;
    if (++t.redirects > max_redirects) {
        return fail(t, "Failed to fetch: too many redirects");
    }
    std::string location;
    for (const auto& [name, value] : t.hop_headers) {
        if (same_name(name, "location")) {
            location = value;
        }
    }
    // Resolved against the URL that answered, then parsed again as strictly as the first.
    CURLU* resolver = curl_url();
    std::string resolved = location;
    const std::string base = t.url.text();
    if (resolver != nullptr && curl_url_set(resolver, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(resolver, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(resolver, CURLUPART_URL, &text, 0) == CURLUE_OK) {
            resolved = text;
            curl_free(text);
        }
    }
    curl_url_cleanup(resolver);

    const auto next = config::parse_web_url(resolved);
    if (!next) {
        return fail(t, config::url_not_allowed_message(resolved));
    }
    if (const auto refusal = redirect_refusal(t.url, *next, allow_list)) {
        return fail(t, *refusal);
    }
    const NextHop hop = next_hop(t.hop_status, t.method);
    t.method = hop.method;
    if (!hop.keeps_body) {
        release_body(t);
        t.sends_body = false;
        std::erase_if(t.headers, [](const Header& header) { return is_body_header(header.first); });
    }
    if (next->origin() != t.url.origin()) {
        std::erase_if(t.headers, [](const Header& header) { return is_credential_header(header.first); });
    }
    t.url = *next;
    begin_hop(transfer);
}

void FetchEngine::State::run() {
    for (;;) {
        std::vector<std::function<void()>> tasks;
        bool stop = false;
        {
            const std::lock_guard lock(queue_mutex);
            tasks.swap(queue);
            stop = stopping;
        }
        for (auto& task : tasks) {
            task();
        }
        if (stop) {
            return;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                finished(message->easy_handle, message->data.result);
            }
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

FetchEngine::FetchEngine(const config::HttpAllowList& allow_list, EngineOptions options)
    : state_(std::make_unique<State>(allow_list, std::move(options))) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    state_->multi = curl_multi_init();
    if (state_->multi == nullptr) {
        throw std::runtime_error("the web client could not start");
    }
    // A connection of its own for each request, HTTP/2 included (see the class comment).
    curl_multi_setopt(state_->multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, state_->options.idle_connections);
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

FetchEngine::~FetchEngine() {
    cancel_all();
    {
        const std::lock_guard lock(state_->queue_mutex);
        state_->stopping = true;
    }
    curl_multi_wakeup(state_->multi);
    state_->thread.join();
    // Hops that finished after the last cancel (a redirect just begun) end here.
    for (auto& [easy, transfer] : std::map(state_->active)) {
        state_->end_hop(*transfer);
    }
    curl_multi_cleanup(state_->multi);
}

std::uint64_t FetchEngine::start(RequestSpec spec) {
    State& s = *state_;
    const auto url = s.allow_list.admit(spec.url);
    if (!url) {
        throw RequestRefused(config::url_not_allowed_message(spec.url));
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->state = &s;
    transfer->method = checked_method(spec.method);
    check_request_headers(spec.headers);
    for (auto& [name, value] : spec.headers) {
        value = std::string(trimmed(value));
    }
    transfer->headers = std::move(spec.headers);
    transfer->sends_body = !spec.body.empty() || transfer->method == "POST" || transfer->method == "PUT" ||
                           transfer->method == "PATCH";
    transfer->body = std::move(spec.body);
    transfer->url = *url;
    {
        const std::lock_guard lock(s.mutex);
        if (s.open.size() >= s.options.max_open) {
            throw RequestRefused("Failed to fetch: too many requests are open");
        }
        if (transfer->body.size() > s.options.request_bytes_limit - s.request_held) {
            throw RequestRefused("Failed to fetch: the request bodies held for open requests would exceed " +
                                 size_text(s.options.request_bytes_limit));
        }
        transfer->request_bytes = transfer->body.size();
        s.request_held += transfer->request_bytes;
        transfer->request_id = s.next_id++;
        s.open.emplace(transfer->request_id, transfer);
        s.requests.emplace(transfer->request_id, transfer);
    }
    s.post([&s, transfer] { s.begin_hop(transfer); });
    return transfer->request_id;
}

void FetchEngine::send(std::uint64_t request_id, HeadCallback done) {
    State& s = *state_;
    Outcome<ResponseHead> answer = failure("invalid request id: " + std::to_string(request_id));
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.requests.find(request_id);
        if (found != s.requests.end()) {
            Transfer& t = *found->second;
            if (t.head) {
                answer = std::move(*t.head);
                t.head.reset();
                s.requests.erase(found);
            } else if (t.failure) {
                answer = failure(*t.failure);
                s.close(t);
            } else if (t.on_head) {
                answer = failure("request " + std::to_string(request_id) + " is already being sent");
            } else {
                t.on_head = std::move(done);
                return;
            }
        }
    }
    done(std::move(answer));
}

void FetchEngine::read_body(std::uint64_t body_id, BodyCallback done) {
    State& s = *state_;
    Outcome<Bytes> answer = failure("invalid body id: " + std::to_string(body_id));
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.bodies.find(body_id);
        if (found != s.bodies.end()) {
            Transfer& t = *found->second;
            if (t.on_read) {
                answer = failure("body " + std::to_string(body_id) + " is already being read");
            } else if (s.chunk_ready(t)) {
                answer = s.take_chunk(t);
            } else if (t.failure) {
                answer = failure(*t.failure);
                s.close(t);
            } else if (t.ended) {
                answer = Bytes{end_flag};
                s.close(t);
            } else {
                t.on_read = std::move(done);
                s.resume_transfers();  // a body paused with nothing buffered may take a write now
                return;
            }
        }
    }
    done(std::move(answer));
}

namespace {

void tell_cancelled(std::pair<FetchEngine::HeadCallback, FetchEngine::BodyCallback> waiting) {
    if (waiting.first) waiting.first(failure(cancelled_message));
    if (waiting.second) waiting.second(failure(cancelled_message));
}

}  // namespace

void FetchEngine::cancel(std::uint64_t request_id) {
    State& s = *state_;
    std::pair<HeadCallback, BodyCallback> waiting;
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.requests.find(request_id);
        if (found == s.requests.end()) {
            throw RequestRefused("invalid request id: " + std::to_string(request_id));
        }
        waiting = s.close(*found->second);
    }
    tell_cancelled(std::move(waiting));
}

void FetchEngine::cancel_body(std::uint64_t body_id) {
    State& s = *state_;
    std::pair<HeadCallback, BodyCallback> waiting;
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.bodies.find(body_id);
        if (found == s.bodies.end()) {
            throw RequestRefused("invalid body id: " + std::to_string(body_id));
        }
        waiting = s.close(*found->second);
    }
    tell_cancelled(std::move(waiting));
}

void FetchEngine::cancel_all() {
    State& s = *state_;
    std::vector<std::pair<HeadCallback, BodyCallback>> waiting;
    {
        const std::lock_guard lock(s.mutex);
        while (!s.open.empty()) {
            waiting.push_back(s.close(*s.open.begin()->second));
        }
    }
    for (auto& callbacks : waiting) {
        tell_cancelled(std::move(callbacks));
    }
}

std::size_t FetchEngine::open_requests() const {
    const std::lock_guard lock(state_->mutex);
    return state_->open.size();
}

std::size_t FetchEngine::buffered_bytes() const {
    const std::lock_guard lock(state_->mutex);
    return state_->buffered;
}

std::size_t FetchEngine::request_bytes() const {
    const std::lock_guard lock(state_->mutex);
    return state_->request_held;
}

}  // namespace pelmox::http
