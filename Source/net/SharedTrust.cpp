#include "SharedTrust.h"

#include <juce_core/juce_core.h>

#if SOLVARINE_SHARED_TRUST
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#endif

namespace sharedTrust
{
#if SOLVARINE_SHARED_TRUST
namespace
{
struct Store
{
    X509_STORE* store = nullptr;
    bool usable = false;
};

/** The store, loaded once from the bundle and folder libcurl was built to trust (its own
    defaults, as a handle without this would read them). */
const Store& theStore()
{
    static Store shared;
    static std::once_flag loaded;
    std::call_once (loaded,
                    []
                    {
                        const auto* version = curl_version_info (CURLVERSION_NOW);
                        if (version == nullptr || version->ssl_version == nullptr ||
                            ! juce::String (version->ssl_version).startsWith ("OpenSSL/"))
                            return;
                        auto* probe = curl_easy_init();
                        char* bundle = nullptr;
                        char* folder = nullptr;
                        curl_easy_getinfo (probe, CURLINFO_CAINFO, &bundle);
                        curl_easy_getinfo (probe, CURLINFO_CAPATH, &folder);
                        auto* store = X509_STORE_new();
                        bool loaded = store != nullptr;
                        if (loaded && bundle != nullptr)
                            loaded = X509_STORE_load_file (store, bundle) == 1;
                        if (loaded && folder != nullptr)
                            X509_STORE_load_path (store, folder); // looked up lazily; may be absent
                        curl_easy_cleanup (probe);
                        if (! loaded || bundle == nullptr)
                        {
                            X509_STORE_free (store);
                            return;
                        }
                        // As libcurl sets up its own: trusted certificates first, and a chain may
                        // end at an intermediate the store trusts.
                        X509_STORE_set_flags (store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
                        shared = { store, true };
                    });
    return shared;
}

CURLcode handTheStore (CURL*, void* sslContext, void*)
{
    // The context holds a reference of its own: the store outlives every connection.
    SSL_CTX_set1_cert_store (static_cast<SSL_CTX*> (sslContext), theStore().store);
    return CURLE_OK;
}
} // namespace

void use (CURL* easy)
{
    if (! theStore().usable)
        return;
    // libcurl loads nothing of its own, and the context gets the one store before it connects.
    if (curl_easy_setopt (easy, CURLOPT_SSL_CTX_FUNCTION, handTheStore) != CURLE_OK)
        return;
    curl_easy_setopt (easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt (easy, CURLOPT_CAPATH, nullptr);
}

bool isShared() { return theStore().usable; }
#else
void use (CURL*) {}
bool isShared() { return false; }
#endif
} // namespace sharedTrust
