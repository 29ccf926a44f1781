#pragma once
// A throwaway certificate authority and a server certificate that it
// signed, made with Debian's openssl command in a temporary directory of
// their own, for tests of the program's TLS: the authority's file is what
// SSL_CERT_FILE hands over as the only trusted one, the certificate and key
// go to a test server.

#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace testsupport {

class TestCertificates {
public:
    // names: the server certificate's subject alternative names, each
    // "DNS:<name>" or "IP:<address>". Throws std::runtime_error with
    // openssl's words when a step fails.
    explicit TestCertificates(const std::vector<std::string>& names);

    // PEM files.
    std::string authority() const { return FDir.file("ca.pem"); }
    std::string certificate() const { return FDir.file("server.pem"); }
    std::string key() const { return FDir.file("server.key"); }

private:
    void Run(const std::vector<std::string>& arguments);

    TempDir FDir;
};

} // namespace testsupport
