#include "net/TlsSession.h"

#include "net/SocketError.h"
#include "platform/events/WinSock.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace platform;

namespace net {

struct TTlsSession::Handles {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    SOCKET socket = INVALID_SOCKET;
    TTlsSession* outer = nullptr; // when set, the records go through it, not the socket
    int socketError = 0;          // of the socket's last read or write; 0 after one that worked
    ~Handles() {
        SSL_free(ssl); // frees the BIO with it
        SSL_CTX_free(context);
    }
};

namespace {

using Handles = TTlsSession::Handles;

// The socket under a session, as a BIO: reads and writes go through the
// Windows Sockets layer, which re-arms the socket's notifications.
// A read or write of the outer session, as the socket's would come out: a
// count, 0 for its clean end, or -1 with socketError set (would-block when
// it must wait for the socket).
int ThroughOuter(Handles* h, TTlsSession::TResult result, int count) {
    switch (result) {
    case TTlsSession::TResult::Done:
        h->socketError = 0;
        return count;
    case TTlsSession::TResult::Closed:
        h->socketError = 0;
        return 0;
    case TTlsSession::TResult::WantRead:
    case TTlsSession::TResult::WantWrite:
        h->socketError = WSAEWOULDBLOCK;
        return -1;
    case TTlsSession::TResult::Failed:
        break;
    }
    h->socketError = h->outer->SocketError();
    return -1;
}

int SocketBioWrite(BIO* bio, const char* bytes, int length) {
    BIO_clear_retry_flags(bio);
    auto* h = static_cast<Handles*>(BIO_get_data(bio));
    if (h->outer) {
        int count = 0;
        const TTlsSession::TResult result = h->outer->Write(bytes, length, count);
        const int n = ThroughOuter(h, result, count);
        if (h->socketError == WSAEWOULDBLOCK)
            BIO_set_retry_write(bio);
        return n;
    }
    const int n = platform::send(h->socket, bytes, length, 0);
    h->socketError = n < 0 ? WSAGetLastError() : 0;
    if (h->socketError == WSAEWOULDBLOCK)
        BIO_set_retry_write(bio);
    return n;
}

int SocketBioRead(BIO* bio, char* buffer, int length) {
    BIO_clear_retry_flags(bio);
    auto* h = static_cast<Handles*>(BIO_get_data(bio));
    if (h->outer) {
        int count = 0;
        const TTlsSession::TResult result = h->outer->Read(buffer, length, false, count);
        const int n = ThroughOuter(h, result, count);
        if (h->socketError == WSAEWOULDBLOCK)
            BIO_set_retry_read(bio);
        return n;
    }
    const int n = platform::recv(h->socket, buffer, length, 0);
    h->socketError = n < 0 ? WSAGetLastError() : 0;
    if (h->socketError == WSAEWOULDBLOCK)
        BIO_set_retry_read(bio);
    return n;
}

long SocketBioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
    // Writes go straight to the socket: there is nothing to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// Made once, kept for the life of the process.
BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mmw socket");
        if (m) {
            BIO_meth_set_write(m, SocketBioWrite);
            BIO_meth_set_read(m, SocketBioRead);
            BIO_meth_set_ctrl(m, SocketBioControl);
            BIO_meth_set_create(m, SocketBioCreate);
        }
        return m;
    }();
    return method;
}

// The reason of the TLS library's most recent error, "" when none.
std::string LibraryError() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return {};
    if (const char* reason = ERR_reason_error_string(code))
        return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpLiteral(const std::string& name) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, name.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

} // namespace

TTlsSession::TTlsSession(SOCKET socket, const std::string& serverName)
    : FHandles(std::make_unique<Handles>()) {
    FHandles->socket = socket;
    Setup(serverName);
}

TTlsSession::TTlsSession(std::unique_ptr<TTlsSession> outer, const std::string& serverName)
    : FOuter(std::move(outer)), FHandles(std::make_unique<Handles>()) {
    FHandles->socket = FOuter->FHandles->socket;
    FHandles->outer = FOuter.get();
    Setup(serverName);
}

void TTlsSession::Setup(const std::string& serverName) {
    ERR_clear_error();
    const auto fail = [](const std::string& what) {
        const std::string reason = LibraryError();
        throw ESockError(what + (reason.empty() ? std::string() : ": " + reason),
                         net::Failure::TlsSetupFailed);
    };
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    FHandles->context = context;
    if (!context || !SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION))
        fail("TLS is not available");
    // The trust store: the PEM bundle SSL_CERT_FILE names replaces the
    // system's, as for curl and the openssl command.
    const char* bundle = std::getenv("SSL_CERT_FILE");
    if (bundle && *bundle) {
        // The library would only say "system lib" for a file that is not
        // there or not readable.
        if (::access(bundle, R_OK) != 0) {
            const int error = errno;
            throw ESockError(std::string("The file of trusted certificates that SSL_CERT_FILE "
                                         "names, ") +
                                 bundle +
                                 (error == ENOENT
                                      ? ", does not exist"
                                      : ", cannot be read: " + std::string(std::strerror(error))),
                             net::Failure::TlsSetupFailed);
        }
        if (SSL_CTX_load_verify_locations(context, bundle, nullptr) != 1)
            fail(std::string("Cannot read the certificates of SSL_CERT_FILE ") + bundle);
    } else if (SSL_CTX_set_default_verify_paths(context) != 1) {
        fail("Cannot read the system's trusted certificates");
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Records are taken from the socket as many as have come, not one
    // system call per record header and body.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, std::size_t{64} * 1024);

    SSL* ssl = SSL_new(context);
    FHandles->ssl = ssl;
    BIO* bio = SocketBioMethod() ? BIO_new(SocketBioMethod()) : nullptr;
    if (!ssl || !bio) {
        BIO_free(bio);
        fail("TLS is not available");
    }
    BIO_set_data(bio, FHandles.get());
    SSL_set_bio(ssl, bio, bio);
    if (IsIpLiteral(serverName)) {
        // No SNI for an address; the certificate must name the address.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName.c_str()) != 1)
            fail("Cannot check the certificate for " + serverName);
    } else {
        if (SSL_set_tlsext_host_name(ssl, serverName.c_str()) != 1 ||
            SSL_set1_host(ssl, serverName.c_str()) != 1)
            fail("Cannot check the certificate for " + serverName);
    }
    SSL_set_connect_state(ssl);
}

TTlsSession::~TTlsSession() = default;

TTlsSession::TResult TTlsSession::Outcome(int returned) {
    SSL* ssl = FHandles->ssl;
    const int error = SSL_get_error(ssl, returned);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        return TResult::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return TResult::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return TResult::Closed;
    default:
        break;
    }
    FFailed = true;
    FSocketError = 0;
    FErrorText.clear();
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        FErrorText =
            std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
        return TResult::Failed;
    }
    FErrorText = LibraryError();
    if (FErrorText.empty() && FOuter && !FOuter->ErrorText().empty())
        FErrorText = FOuter->ErrorText(); // the session around this one failed
    if (FErrorText.empty()) {
        const int socketError = FHandles->socketError;
        if (error == SSL_ERROR_SYSCALL && socketError > WSABASEERR && socketError != WSAEWOULDBLOCK)
            FSocketError = socketError;
        else
            FErrorText = "unexpected eof while reading";
    }
    return TResult::Failed;
}

TTlsSession::TResult TTlsSession::Handshake() {
    ERR_clear_error();
    const int returned = SSL_do_handshake(FHandles->ssl);
    return returned == 1 ? TResult::Done : Outcome(returned);
}

TTlsSession::TResult TTlsSession::Read(char* buffer, int length, bool peek, int& count) {
    count = 0;
    if (FFailed)
        return TResult::Failed; // as it failed before, with the same reason
    if (length <= 0)
        return TResult::Done;
    SSL* ssl = FHandles->ssl;
    ERR_clear_error();
    std::size_t got = 0;
    const int returned = peek ? SSL_peek_ex(ssl, buffer, static_cast<std::size_t>(length), &got)
                              : SSL_read_ex(ssl, buffer, static_cast<std::size_t>(length), &got);
    if (returned != 1)
        return Outcome(returned);
    count = static_cast<int>(got);
    // One record is at most 16 KiB: what has come already fills the buffer
    // further. An end or a failure met here is the next call's news.
    while (!peek && count < length && SSL_has_pending(ssl)) {
        ERR_clear_error();
        const int more =
            SSL_read_ex(ssl, buffer + count, static_cast<std::size_t>(length - count), &got);
        if (more != 1) {
            Outcome(more);
            break;
        }
        count += static_cast<int>(got);
    }
    return TResult::Done;
}

TTlsSession::TResult TTlsSession::Write(const char* bytes, int length, int& count) {
    count = 0;
    if (length <= 0)
        return TResult::Done;
    ERR_clear_error();
    std::size_t sent = 0;
    const int returned =
        SSL_write_ex(FHandles->ssl, bytes, static_cast<std::size_t>(length), &sent);
    if (returned == 1) {
        count = static_cast<int>(sent);
        return TResult::Done;
    }
    return Outcome(returned);
}

void TTlsSession::Shutdown() {
    if (!FFailed && SSL_is_init_finished(FHandles->ssl)) {
        ERR_clear_error();
        SSL_shutdown(FHandles->ssl);
        ERR_clear_error();
    }
    if (FOuter)
        FOuter->Shutdown();
}

} // namespace net
