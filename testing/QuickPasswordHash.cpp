/*
 * Hashes the password with libsodium at its minimum operation and memory limits into the stored
 * string form, or returns an empty string when initialisation or hashing fails.
 */
#include "testing/QuickPasswordHash.h"

#include <sodium.h>

#include <cstring>

namespace testing_support {

std::string QuickPasswordHash(const char* password) {
    char hash[crypto_pwhash_STRBYTES] = {};
    if (sodium_init() < 0 || crypto_pwhash_str(hash, password, std::strlen(password), crypto_pwhash_OPSLIMIT_MIN,
                                               crypto_pwhash_MEMLIMIT_MIN) != 0)
        return {};
    return hash;
}

}  // namespace testing_support
