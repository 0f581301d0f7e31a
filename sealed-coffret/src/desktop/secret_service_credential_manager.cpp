#include "desktop/secret_service_credential_manager.hpp"

#include "desktop/call_start.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sealed_coffret {
namespace {

// Item attributes that carry the credential's fields; empty fields are left out.
constexpr const char* attribute_target = "target";
constexpr const char* attribute_user = "user";
constexpr const char* attribute_alias = "alias";
constexpr const char* attribute_comment = "comment";
constexpr const char* secret_content_type = "application/octet-stream";
constexpr std::string_view session_collection_path = "/org/freedesktop/secrets/collection/session";

const SecretSchema* credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};  // the reserved trailing fields must be zero
        s.name = "com.tobal.pelmox.GenericCredential";
        // Items that other programs stored under the same target carry no schema name of ours.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {attribute_target, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {attribute_user, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {attribute_alias, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[3] = {attribute_comment, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

HashTablePtr new_attributes() { return HashTablePtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }

HashTablePtr copy_attributes(GHashTable* source) {
    HashTablePtr copy = new_attributes();
    GHashTableIter iter;
    gpointer name;
    gpointer value;
    g_hash_table_iter_init(&iter, source);
    while (g_hash_table_iter_next(&iter, &name, &value)) {
        g_hash_table_insert(copy.get(), g_strdup(static_cast<const char*>(name)), g_strdup(static_cast<const char*>(value)));
    }
    return copy;
}

void set_attribute(GHashTable* attributes, const char* name, const std::string& value) {
    if (value.empty()) {
        g_hash_table_remove(attributes, name);
    } else {
        g_hash_table_insert(attributes, g_strdup(name), g_strdup(value.c_str()));
    }
}

std::string attribute(GHashTable* attributes, const char* name) {
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return value ? value : "";
}

// Bus and transport failures, and a locked store, mean the storage cannot be reached;
// anything else is a failure of the platform.
CredentialError to_credential_error(GErrorPtr error) {
    if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
    std::string reason = error->message;
    const bool no_access = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                           (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
    return no_access ? CredentialError::no_storage_access(std::move(reason))
                     : CredentialError::platform_failure(std::move(reason));
}

// A search result: the items stored under one target name, newest first.
class Items {
public:
    explicit Items(GList* list) : list_(list) {}
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
    ~Items() { g_list_free_full(list_, g_object_unref); }

    bool empty() const { return list_ == nullptr; }
    std::vector<SecretItem*> all() const {
        std::vector<SecretItem*> items;
        for (GList* l = list_; l; l = l->next) items.push_back(SECRET_ITEM(l->data));
        return items;
    }
    // Several items under one target can only come from other programs; the newest wins.
    SecretItem* newest() const {
        SecretItem* best = nullptr;
        for (SecretItem* item : all()) {
            if (!best || secret_item_get_modified(item) > secret_item_get_modified(best)) best = item;
        }
        return best;
    }

private:
    GList* list_;
};

// Lives on the worker thread only. Every Secret Service call of one operation passes the
// operation's cancellable, so a call that outlives its time limit ends at once.
class Session {
public:
    ~Session() { disconnect(); }

    void set_cancellable(GCancellable* cancellable) { cancellable_ = cancellable; }

    CredentialRead read(const std::string& target) {
        auto items = search(target, SECRET_SEARCH_LOAD_SECRETS);
        if (auto* error = std::get_if<CredentialError>(&items)) return *error;
        const auto& found = *std::get<std::unique_ptr<Items>>(items);
        if (found.empty()) return CredentialError::from_code(credential_code::not_found);
        SecretItem* item = found.newest();

        Credential credential;
        credential.target_name = target;
        const HashTablePtr attributes(secret_item_get_attributes(item));
        credential.user_name = attribute(attributes.get(), attribute_user);
        credential.target_alias = attribute(attributes.get(), attribute_alias);
        credential.comment = attribute(attributes.get(), attribute_comment);

        const SecretValuePtr value(secret_item_get_secret(item));
        if (!value) {
            disconnect();
            return CredentialError::no_storage_access("the credential's secret could not be loaded");
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        credential.blob.assign(bytes, bytes + length);
        // The value is ours alone (a fresh search result); wipe it before it is released.
        OPENSSL_cleanse(const_cast<gchar*>(bytes), length);
        return credential;
    }

    std::optional<CredentialError> write(const Credential& credential) {
        auto items = search(credential.target_name, SECRET_SEARCH_NONE);
        if (auto* error = std::get_if<CredentialError>(&items)) return *error;
        const auto& found = *std::get<std::unique_ptr<Items>>(items);

        static const std::uint8_t empty = 0;
        const SecretValuePtr value(secret_value_new(
            reinterpret_cast<const gchar*>(credential.blob.empty() ? &empty : credential.blob.data()),
            static_cast<gssize>(credential.blob.size()), secret_content_type));
        GError* raw_error = nullptr;

        if (SecretItem* item = found.newest()) {
            if (!secret_item_set_secret_sync(item, value.get(), cancellable_, &raw_error)) return fail(raw_error);
            const HashTablePtr current(secret_item_get_attributes(item));
            if (attribute(current.get(), attribute_user) != credential.user_name ||
                attribute(current.get(), attribute_alias) != credential.target_alias ||
                attribute(current.get(), attribute_comment) != credential.comment) {
                // Other attributes that the item carries are kept.
                const HashTablePtr attributes = copy_attributes(current.get());
                set_attribute(attributes.get(), attribute_user, credential.user_name);
                set_attribute(attributes.get(), attribute_alias, credential.target_alias);
                set_attribute(attributes.get(), attribute_comment, credential.comment);
                if (!secret_item_set_attributes_sync(item, nullptr, attributes.get(), cancellable_, &raw_error)) {
                    return fail(raw_error);
                }
            }
            return std::nullopt;
        }

        const HashTablePtr attributes = new_attributes();
        set_attribute(attributes.get(), attribute_target, credential.target_name);
        set_attribute(attributes.get(), attribute_user, credential.user_name);
        set_attribute(attributes.get(), attribute_alias, credential.target_alias);
        set_attribute(attributes.get(), attribute_comment, credential.comment);
        const GObjectPtr<SecretItem> created(secret_item_create_sync(
            collection_.get(), credential_schema(), attributes.get(), credential.target_name.c_str(), value.get(),
            SECRET_ITEM_CREATE_NONE, cancellable_, &raw_error));
        if (!created) return fail(raw_error);
        return std::nullopt;
    }

    std::optional<CredentialError> remove(const std::string& target) {
        auto items = search(target, SECRET_SEARCH_NONE);
        if (auto* error = std::get_if<CredentialError>(&items)) return *error;
        const auto& found = *std::get<std::unique_ptr<Items>>(items);
        if (found.empty()) return CredentialError::from_code(credential_code::not_found);
        for (SecretItem* item : found.all()) {
            GError* raw_error = nullptr;
            if (!secret_item_delete_sync(item, cancellable_, &raw_error)) return fail(raw_error);
        }
        return std::nullopt;
    }

private:
    // Every item under the target in the default collection, which must be unlocked
    // and kept on disk.
    std::variant<std::unique_ptr<Items>, CredentialError> search(const std::string& target, SecretSearchFlags load) {
        if (auto error = open_default_collection()) return *error;
        const HashTablePtr attributes = new_attributes();
        set_attribute(attributes.get(), attribute_target, target);
        GError* raw_error = nullptr;
        GList* list = secret_collection_search_sync(collection_.get(), nullptr, attributes.get(),
                                                    static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | load),
                                                    cancellable_, &raw_error);
        if (raw_error) return fail(raw_error);
        return std::make_unique<Items>(list);
    }

    std::optional<CredentialError> open_default_collection() {
        GError* raw_error = nullptr;
        // A restarted daemon knows nothing of our session: begin a new one with it.
        if (service_ && current_owner() != service_owner_) disconnect();
        if (!service_) {
            service_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                    cancellable_, &raw_error));
            if (!service_) return fail(raw_error);
            service_owner_ = current_owner();
        }
        // Looked up for every call: the user may lock it or choose another default meanwhile.
        collection_.reset(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_NONE, cancellable_, &raw_error));
        if (raw_error) return fail(raw_error);
        if (!collection_) return CredentialError::no_storage_access("there is no default keyring");
        if (g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection_.get())) == session_collection_path) {
            return CredentialError::no_storage_access("the default keyring is the session keyring, which is not kept on disk");
        }
        if (secret_collection_get_locked(collection_.get())) {
            return CredentialError::no_storage_access("the default keyring is locked");
        }
        return std::nullopt;
    }

    // A failed call may mean the service went away or restarted: connect anew next time.
    CredentialError fail(GError* raw_error) {
        disconnect();
        if (!raw_error) return CredentialError::platform_failure("the Secret Service call failed");
        return to_credential_error(GErrorPtr(raw_error));
    }

    void disconnect() {
        collection_.reset();
        service_.reset();
        service_owner_.clear();
    }

    // The unique bus name of the daemon that now answers for the service.
    std::string current_owner() const {
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service_.get()));
        std::string name = owner ? owner : "";
        g_free(owner);
        return name;
    }

    GObjectPtr<SecretService> service_;
    std::string service_owner_;
    GObjectPtr<SecretCollection> collection_;
    GCancellable* cancellable_ = nullptr;
};

}  // namespace

class SecretServiceCredentialManager::Worker {
public:
    explicit Worker(std::chrono::milliseconds answer_limit)
        : answer_limit_(answer_limit), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this] {
            // Proxies created here deliver their signals to this thread, never to the UI's loop.
            g_main_context_push_thread_default(context_);
            {
                Session session;
                session_ = &session;
                g_main_loop_run(loop_);
                session_ = nullptr;
            }
            // Releasing the proxies queues clean-ups on this context: let them run.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_pop_thread_default(context_);
        });
    }

    ~Worker() {
        post([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // Runs `call` on the worker thread and waits for it until the answer limit, counted from
    // when the page call was made: a call queued behind a stuck one waits no longer than the
    // stuck one. Past the limit the call is cancelled (or never started) and fails as not
    // answering. `call` must own everything it uses, since it may run after this returns.
    template <class Result>
    Result run(std::function<Result(Session&)> call) {
        const auto now = CallStart::Clock::now();
        const auto deadline = CallStart::current().value_or(now) + answer_limit_;
        // A call that spent its time queued behind slow work of the key store's own (a password
        // derivation) still gives an answering service a moment.
        auto wait_until = std::max(deadline, now + answer_limit_ / 5);
        bool probe = false;
        {
            std::lock_guard lock(answers_mutex_);
            if (not_answering_) {
                if (probing_ || deadline <= now) return CredentialError::not_answering();
                probing_ = probe = true;
                wait_until = deadline;
            }
        }

        const std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), g_object_unref);
        auto task = std::make_shared<std::packaged_task<Result()>>([this, call = std::move(call), cancellable] {
            session_->set_cancellable(cancellable.get());
            Result result = call(*session_);
            session_->set_cancellable(nullptr);
            return result;
        });
        auto result = task->get_future();
        post([task, cancellable] {
            if (!g_cancellable_is_cancelled(cancellable.get())) (*task)();
        });
        const bool answered = result.wait_until(wait_until) == std::future_status::ready;
        {
            std::lock_guard lock(answers_mutex_);
            if (probe) probing_ = false;
            not_answering_ = !answered;
        }
        if (!answered) {
            g_cancellable_cancel(cancellable.get());
            return CredentialError::not_answering();
        }
        return result.get();
    }

private:
    void post(std::function<void()> job) {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    const std::chrono::milliseconds answer_limit_;
    std::mutex answers_mutex_;
    bool not_answering_ = false;  // the last call went unanswered
    bool probing_ = false;        // one call waits for the service while it counts as not answering
    GMainContext* context_;
    GMainLoop* loop_;
    Session* session_ = nullptr;
    std::thread thread_;
};

SecretServiceCredentialManager::SecretServiceCredentialManager(std::chrono::milliseconds answer_limit)
    : worker_(std::make_unique<Worker>(answer_limit)) {}

SecretServiceCredentialManager::~SecretServiceCredentialManager() = default;

CredentialRead SecretServiceCredentialManager::read(std::string_view target_name) {
    return worker_->run<CredentialRead>([target = std::string(target_name)](Session& s) { return s.read(target); });
}

std::optional<CredentialError> SecretServiceCredentialManager::write(const Credential& credential) {
    return worker_->run<std::optional<CredentialError>>([credential](Session& s) { return s.write(credential); });
}

std::optional<CredentialError> SecretServiceCredentialManager::remove(std::string_view target_name) {
    return worker_->run<std::optional<CredentialError>>(
        [target = std::string(target_name)](Session& s) { return s.remove(target); });
}

}  // namespace sealed_coffret
