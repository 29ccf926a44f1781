#pragma once
// The failures of the download stack: ESockError and EAbortError carry the
// component's English words for the administrator, and beside them a kind
// that callers decide on (never the words), and the table that turns a
// Windows Sockets error code into its text.

#include "platform/base/Exception.h"

#include <string>

namespace net {

// What went wrong, as far as a caller acts on it.
enum class Failure {
    Other,                // a socket call failed: the text says which, with its code
    HostNotFound,         // "Null Remote Address": the name has no address
    HostLookupTimedOut,   // "Host Lookup Timed Out"
    HostLookupCanceled,   // "Host Lookup Canceled"
    ConnectFailed,        // "Connection Failed": every address refused or failed
    ConnectTimedOut,      // "Connection Timed out"
    ConnectCanceled,      // "Connection Canceled"
    TlsSetupFailed,       // the TLS library or the trust store cannot be set up
    TlsHandshakeFailed,   // "TLS Handshake Failed"
    TlsHandshakeTimedOut, // "TLS Handshake Timed out"
    TlsHandshakeCanceled, // "TLS Handshake Canceled"
    TunnelRefused,        // the proxy answered CONNECT with a status other than 2xx
    Aborted,              // a send or receive ended by Cancel, Abort or the time-out
};

// "code:text" for a code of the table, "Unknown Error No. code" for any
// other, empty for 0.
std::string SocketErrorText(int code);

// Every socket failure.
class ESockError : public platform::Exception {
public:
    explicit ESockError(std::string message, Failure kind = Failure::Other)
        : platform::Exception(std::move(message)), FKind(kind) {}
    Failure Kind() const noexcept { return FKind; }

private:
    Failure FKind;
};

// A send or receive ended by Cancel, Abort or the time-out.
class EAbortError : public ESockError {
public:
    explicit EAbortError(std::string message) : ESockError(std::move(message), Failure::Aborted) {}
};

} // namespace net
