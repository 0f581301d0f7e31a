/*
 * Keeps the lock record: a random salt, a nonce and the master key sealed under a key derived from
 * the password with Argon2id, plus the three cost parameters. wrap_master_key makes the record
 * with fresh randomness, and lock_meta_json and parse_lock_meta turn it to and from JSON.
 * store_lock_meta and load_lock_meta move that JSON to and from the coffret under reserved_key.
 * unwrap_master_key bounds the costs before spending them and recovers the master key.
 */
#include "lock/lock_meta.hpp"

#include "lib/key_store_error.hpp"
#include "lock/base64.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>

namespace sealed_coffret {
namespace {

// The six required fields; both the repeat check and the presence check use this list, and any
// other key in the record is ignored.
constexpr std::array<std::string_view, 6> record_keys = {"salt", "nonce", "wrapped_key", "m_cost", "t_cost", "p_cost"};
constexpr std::size_t salt_bytes = 16;

constexpr std::uint32_t max_m_cost = 262144;
constexpr std::uint32_t max_t_cost = 10;
constexpr std::uint32_t max_p_cost = 4;

std::optional<std::string> string_field(const nlohmann::json& record, const char* key) {
    // at() cannot throw here, since parse_lock_meta has already checked that every record key is
    // present.
    const auto& value = record.at(key);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// Only non-negative integer literals are unsigned numbers here; "-1", "1.0" and "1e3" are not.
std::optional<std::uint32_t> cost_field(const nlohmann::json& record, const char* key) {
    const auto& value = record.at(key);
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    // Values that do not fit 32 bits, such as 4294967296, are refused rather than truncated.
    if (number > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

}  // namespace

std::string lock_meta_json(const LockMeta& meta) {
    // ordered_json keeps insertion order, so the fields are written in the same order as
    // record_keys.
    nlohmann::ordered_json record;
    record["salt"] = meta.salt;
    record["nonce"] = meta.nonce;
    record["wrapped_key"] = meta.wrapped_key;
    record["m_cost"] = meta.m_cost;
    record["t_cost"] = meta.t_cost;
    record["p_cost"] = meta.p_cost;
    return record.dump();
}

std::optional<LockMeta> parse_lock_meta(std::string_view json) {
    std::set<std::string> seen;
    bool repeated = false;
    // The parser keeps the last of repeated keys; a repeated record key must make the record unreadable.
    const nlohmann::json::parser_callback_t note_keys = [&](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json& parsed) {
        // Only keys of the top-level object count, so a nested field with the same name is not a
        // repeat.
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (std::find(record_keys.begin(), record_keys.end(), key) != record_keys.end() &&
                !seen.insert(key).second) {
                repeated = true;
            }
        }
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    const auto record = nlohmann::json::parse(json, note_keys, /*allow_exceptions=*/false);
    if (record.is_discarded() || !record.is_object() || repeated) return std::nullopt;
    for (const auto key : record_keys) {
        if (!record.contains(key)) return std::nullopt;
    }

    auto salt = string_field(record, "salt");
    auto nonce = string_field(record, "nonce");
    auto wrapped_key = string_field(record, "wrapped_key");
    const auto m_cost = cost_field(record, "m_cost");
    const auto t_cost = cost_field(record, "t_cost");
    const auto p_cost = cost_field(record, "p_cost");
    if (!salt || !nonce || !wrapped_key || !m_cost || !t_cost || !p_cost) return std::nullopt;
    return LockMeta{std::move(*salt), std::move(*nonce), std::move(*wrapped_key), *m_cost, *t_cost, *p_cost};
}

LockMeta wrap_master_key(std::string_view password, const Key& master_key, Argon2Costs costs) {
    std::array<std::uint8_t, salt_bytes> salt{};
    // Salt and nonce are fresh on every call, so wrapping the same key with the same password
    // twice gives different records.
    random_bytes(salt);
    const auto derived = derive_key(password, salt, costs);
    if (!derived) throw KeyStoreError::auth_failed();
    std::array<std::uint8_t, nonce_bytes> nonce{};
    random_bytes(nonce);
    const auto wrapped = seal(*derived, nonce, master_key.bytes());
    if (!wrapped) throw KeyStoreError::auth_failed();
    // A 16-byte salt, 12-byte nonce and 48-byte sealed key encode to 24, 16 and 64 characters.
    return LockMeta{base64_encode(salt), base64_encode(nonce), base64_encode(*wrapped),
                    costs.m_cost, costs.t_cost, costs.p_cost};
}

LockMeta create_lock_meta(std::string_view password, const Key& master_key) {
    // An empty password is refused before any derivation work.
    if (password.empty()) throw KeyStoreError::weak_password();
    return wrap_master_key(password, master_key, new_record_costs);
}

void store_lock_meta(const SealedCoffret& coffret, std::string_view password, const Key& master_key) {
    coffret.write(reserved_key, lock_meta_json(create_lock_meta(password, master_key)));
}

std::optional<LockMeta> load_lock_meta(const SealedCoffret& coffret) {
    const auto text = coffret.read(reserved_key);
    // When nothing is stored the result is none; a stored record that does not parse is
    // auth_failed.
    if (!text) return std::nullopt;
    auto meta = parse_lock_meta(text->view());
    if (!meta) throw KeyStoreError::auth_failed();
    return meta;
}

bool costs_within_upper_bounds(const LockMeta& meta) {
    return meta.m_cost <= max_m_cost && meta.t_cost <= max_t_cost && meta.p_cost >= 1 && meta.p_cost <= max_p_cost;
}

bool costs_within_lower_bounds(const LockMeta& meta) {
    // Argon2id needs at least one pass and 8 KiB per lane; the 64-bit product cannot wrap, so
    // m_cost 16 with p_cost 4 needs 32 and fails.
    return meta.t_cost >= 1 && meta.m_cost >= 8 && static_cast<std::uint64_t>(meta.m_cost) >= 8ull * meta.p_cost;
}

Key unwrap_master_key(const LockMeta& meta, std::string_view password) {
    // A stored record must not make us spend more than 256 MiB, ten passes or four lanes.
    if (!costs_within_upper_bounds(meta)) throw KeyStoreError::auth_failed();
    const auto salt = base64_decode(meta.salt);
    const auto nonce = base64_decode(meta.nonce);
    const auto wrapped = base64_decode(meta.wrapped_key);
    // The salt length is left to Argon2id, which refuses one under 8 bytes; the nonce must be
    // exactly 12 bytes.
    if (!salt || !nonce || !wrapped || nonce->size() != nonce_bytes) throw KeyStoreError::auth_failed();
    if (!costs_within_lower_bounds(meta)) throw KeyStoreError::auth_failed();

    // The derived key wipes itself when this function returns, on success and failure alike.
    const auto derived = derive_key(password, *salt, Argon2Costs{meta.m_cost, meta.t_cost, meta.p_cost});
    if (!derived) throw KeyStoreError::auth_failed();
    // A wrong password and a damaged record both fail the tag check here, and both report
    // auth_failed.
    const auto plaintext = open_sealed(*derived, std::span(*nonce).first<nonce_bytes>(), *wrapped);
    if (!plaintext || plaintext->size() != key_bytes) throw KeyStoreError::auth_failed();
    Key master_key;
    std::copy(plaintext->begin(), plaintext->end(), master_key.bytes().begin());
    return master_key;
}

}  // namespace sealed_coffret
