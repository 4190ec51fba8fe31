// The settings password: hashing, telling a hash apart, and matching.
#include <sodium.h>

#include <array>

#include "settings/settings_store.h"

namespace korvane::settings {

namespace {

// libsodium must be initialised once before use; sodium_init is safe to call again.
bool sodiumReady() {
    return sodium_init() >= 0;
}

// A digest of the text, so that two texts of any lengths compare in constant time.
std::array<unsigned char, crypto_generichash_BYTES> digest(std::string_view text) {
    std::array<unsigned char, crypto_generichash_BYTES> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    return out;
}

}  // namespace

bool isPasswordRequired(std::string_view stored) {
    return !stored.empty() && stored != "None";
}

bool isPasswordHash(std::string_view stored) {
    // The whole encoded form must parse: "$argon2id$v=..$m=..,t=..,p=..$<salt>$<hash>" and
    // nothing after it. The verifier's own parser decides (the rehash check runs it and gives -1
    // for a text it cannot parse), so a text the verifier accepts is always taken for a hash and
    // any other text for a plain password.
    if (!stored.starts_with(crypto_pwhash_argon2id_STRPREFIX) ||
        stored.find('\0') != std::string_view::npos || !sodiumReady()) {
        return false;
    }
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (stored.size() >= hash.size()) {
        return false;
    }
    stored.copy(hash.data(), stored.size());
    return crypto_pwhash_argon2id_str_needs_rehash(
               hash.data(), crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
               crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != -1;
}

bool isPasswordHashTooCostly(std::string_view stored) {
    if (!isPasswordHash(stored)) {
        return false;
    }
    // "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$...": the parameters, as the verifier reads
    // them (it has accepted the whole text).
    auto number = [&](std::string_view key) -> std::optional<unsigned long long> {
        const std::size_t at = stored.find(key);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        unsigned long long v = 0;
        std::size_t i = at + key.size();
        if (i >= stored.size() || stored[i] < '0' || stored[i] > '9') {
            return std::nullopt;
        }
        for (; i < stored.size() && stored[i] >= '0' && stored[i] <= '9'; ++i) {
            if (v > (~0ULL - 9) / 10) {
                return std::nullopt;
            }
            v = v * 10 + static_cast<unsigned>(stored[i] - '0');
        }
        return v;
    };
    const auto memoryKiB = number("$m=");
    const auto passes = number(",t=");
    const auto lanes = number(",p=");
    return !memoryKiB || !passes || !lanes ||
           *memoryKiB > crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024 ||
           *passes > crypto_pwhash_OPSLIMIT_INTERACTIVE || *lanes > 1;
}

std::optional<std::string> hashPassword(std::string_view plain) {
    if (!sodiumReady()) {
        return std::nullopt;
    }
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(
            out.data(), plain.data(), plain.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    return std::string(out.data());
}

bool passwordMatches(std::string_view stored, std::string_view typed) {
    if (!sodiumReady()) {
        return false;
    }
    if (isPasswordHashTooCostly(stored)) {
        return false;
    }
    if (isPasswordHash(stored)) {
        // The verifier needs a NUL-terminated copy of the hash (it fits: isPasswordHash says so).
        std::array<char, crypto_pwhash_STRBYTES> hash{};
        stored.copy(hash.data(), stored.size());
        return crypto_pwhash_str_verify(hash.data(), typed.data(), typed.size()) == 0;
    }
    const auto a = digest(stored);
    const auto b = digest(typed);
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvane::settings
