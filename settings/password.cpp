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
    return stored.starts_with(crypto_pwhash_argon2id_STRPREFIX);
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
    if (isPasswordHash(stored)) {
        // The verifier needs a NUL-terminated copy of the hash; a hash that does not fit is
        // damaged and matches nothing.
        std::array<char, crypto_pwhash_STRBYTES> hash{};
        if (stored.size() >= hash.size()) {
            return false;
        }
        stored.copy(hash.data(), stored.size());
        return crypto_pwhash_str_verify(hash.data(), typed.data(), typed.size()) == 0;
    }
    const auto a = digest(stored);
    const auto b = digest(typed);
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace korvane::settings
