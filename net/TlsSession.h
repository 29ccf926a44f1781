#pragma once
// TTlsSession: TLS (1.2 or later) over one connected, non-blocking socket of
// the socket component, or inside another session, with OpenSSL. The session reads and writes the
// socket through the Windows Sockets layer, so its readiness notifications
// keep working as for plain data: a call that cannot go on reports WantRead
// or WantWrite, and the caller waits for the socket's next notification and
// calls again.
//
// The server's certificate is verified against the system's trust store, or
// against the PEM bundle that SSL_CERT_FILE names instead, and must name the
// server: its host name, or its address when the server is given as an IP
// literal. A host name is sent as SNI.

#include <cstdint>
#include <memory>
#include <string>

namespace net {

class TTlsSession {
public:
    enum class TResult {
        Done,      // the handshake is complete, or bytes moved
        WantRead,  // wait until the socket is readable, then call again
        WantWrite, // wait until the socket takes data, then call again
        Closed,    // the server ended the session cleanly (close_notify)
        Failed     // see ErrorText and SocketError
    };

    // serverName: the host name or IP literal (without brackets) the
    // certificate must name. Raises ESockError when the TLS library or the
    // trust store cannot be set up.
    TTlsSession(std::uintptr_t socket, const std::string& serverName);
    // TLS inside the session outer (an https proxy's, whose tunnel leads to
    // the server): this session's records travel as outer's data. Owns
    // outer, and ends it after itself.
    TTlsSession(std::unique_ptr<TTlsSession> outer, const std::string& serverName);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    TResult Handshake();
    // Up to length bytes into buffer (peek: left in the session for the
    // next read). Done with count > 0, or another result with count 0.
    TResult Read(char* buffer, int length, bool peek, int& count);
    // Some of length bytes, at least one; after WantRead or WantWrite the
    // same bytes are to be offered again.
    TResult Write(const char* bytes, int length, int& count);
    // Sends the close_notify once, without waiting; nothing after a failure.
    void Shutdown();

    // Why the last call failed, in the TLS library's words ("certificate
    // verify failed: self-signed certificate in certificate chain",
    // "unexpected eof while reading"); empty when the socket failed.
    const std::string& ErrorText() const { return FErrorText; }
    // The Windows Sockets error of the socket when that is why the last call
    // failed, else 0.
    int SocketError() const { return FSocketError; }

    // The TLS library's objects of the session (and the socket's last
    // error, which the library's socket callbacks keep there).
    struct Handles;

private:
    void Setup(const std::string& serverName);
    TResult Outcome(int returned);

    std::unique_ptr<TTlsSession> FOuter;

    std::unique_ptr<Handles> FHandles;
    std::string FErrorText;
    int FSocketError = 0;
    bool FFailed = false;
};

} // namespace net
