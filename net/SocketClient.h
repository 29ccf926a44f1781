#pragma once
// TSocketClient: the TCP client socket component under the HTTP client. It
// resolves a host, connects, sends texts, buffers and files, reads lines,
// and reads everything up to the end of the connection into a string or a
// file, with an optional time-out, cancellation, status reports and readable
// error texts.
//
// Everything runs on the thread that made the component. The socket is
// non-blocking and registered with the component's hidden window; socket
// notifications, look-up answers and timer ticks arrive there as messages.
// Every wait lets the application's event loop run and sleeps until the next
// event, so windows stay painted and an idle wait costs no processor time;
// window events (and with them Abort) can therefore run inside an operation.

#include "net/SocketError.h"
#include "net/ThreadTimer.h"
#include "net/TransferWatch.h"
#include "platform/base/Exception.h"

#include <QObject>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class HiddenWindow;
} // namespace platform

namespace net {

class TTlsSession;

// Handled starts false; a handler sets it to ask for what the event offers.
using THandlerEvent = std::function<void(bool& Handled)>;
using TOnHostResolved = std::function<void(QObject* Sender)>;
using TOnStatus = std::function<void(QObject* Sender, const std::string& Status)>;
using TOnSocketError =
    std::function<void(QObject* Sender, int ErrorCode, const std::string& ErrorText)>;

class TSocketClient : public QObject {
    Q_OBJECT
public:
    // SocketHandle when there is no socket.
    static constexpr std::uint16_t NoSocket = 0xFFFF;
    // Size of TransferBuffer, the most one send or receive moves.
    static constexpr int TransferBufferSize = 65536;

    // The owner is the Qt parent and destroys the component with itself.
    // Starts Windows Sockets with the first live component and opens the
    // first socket; raises ESockError "Initializaton of windows sockets
    // failed" when either fails.
    explicit TSocketClient(QObject* owner = nullptr);
    ~TSocketClient() override;

    TSocketClient(const TSocketClient&) = delete;
    TSocketClient& operator=(const TSocketClient&) = delete;

    // Published properties. Texts are Windows-1250.
    const std::string& getHost() const { return FHost; }
    void setHost(const std::string& value) { FHost = value; }
    int getPort() const { return FPort; }
    void setPort(int value) { FPort = value; }
    // Milliseconds for each waiting operation; 0 is none. A negative value
    // raises "Range check error".
    int getTimeOut() const { return FTimeOut; }
    void setTimeOut(int value);
    // The slowest transfer a connection may keep up: when the bytes it has
    // sent and received over the last RateWindow milliseconds average below
    // MinRate per second, it is given up on as a time-out is (TimedOut, then
    // Abort). A trickle of bytes keeps restarting the time-out but not this.
    // The rate is judged from a connection's first whole window on, counting
    // only time spent inside send and receive operations. MinRate 0 is no
    // minimum; a negative MinRate or a RateWindow below 1 raises "Range
    // check error".
    int getMinRate() const { return FRateWatch.MinRate(); }
    void setMinRate(int value);
    int getRateWindow() const { return FRateWatch.WindowMs(); }
    void setRateWindow(int value);
    // Statuses of a level up to this are reported (levels 1, 2, 4, 8).
    int getReportLevel() const { return FReportLevel; }
    void setReportLevel(int value) { FReportLevel = value; }
    // When Proxy is not empty, ResolveHost and Connect use Proxy and
    // ProxyPort instead of Host and Port. Host and Proxy are a name, an IPv4
    // address or an IPv6 address (with or without brackets).
    const std::string& getProxy() const { return FProxy; }
    void setProxy(const std::string& value) { FProxy = value; }
    int getProxyPort() const { return FProxyPort; }
    void setProxyPort(int value) { FProxyPort = value; }

    // Events. Sender is this component.
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TNotifyEvent OnConnectionFailed;
    THandlerEvent OnInvalidHost; // Handled true asks for one more look-up
    TOnHostResolved OnHostResolved;
    TOnStatus OnStatus;
    TNotifyEvent OnPacketRecvd;   // after each block of a capture
    TNotifyEvent OnPacketSent;    // after each block SendFile sent
    TOnSocketError OnSocketError; // just before CheckSocketError raises
    TNotifyEvent OnReadable;      // read notification
    TNotifyEvent OnAcceptReady;   // accept notification

    // Connection. Connect resolves, connects and waits until connected,
    // racing the addresses of the name (see AddressConnector) within one
    // time-out; Disconnect closes (and leaves a fresh unconnected socket).
    virtual std::uintptr_t Accept();
    virtual void Connect();
    virtual void Disconnect();
    // Sends one command line, reads one reply line into LastReply, sets
    // ReplyCode from its leading digits and returns it.
    virtual std::string Transaction(const std::string& command);
    // Runs TLS over the connection from here on (inside the session that
    // runs already, when one does): the handshake, with the
    // server's certificate verified for serverName (see TTlsSession), then
    // every send and receive through it, until the socket closes. Waits as
    // Connect does; raises ESockError "TLS Handshake Failed" (its reason in
    // TlsErrorText or LastErrorCode), "TLS Handshake Timed out" or "TLS
    // Handshake Canceled", and leaves no connection behind then.
    void StartTls(const std::string& serverName);
    bool TlsActive() const { return FTls != nullptr; }
    // Reports "Abort" and cancels the running wait.
    virtual void Abort();
    // Reports "Canceling"; Cancelled := true, which ends every wait.
    void Cancel();

    // "code:text" for a code of the table, "Unknown Error No. code" for any
    // other, empty for 0.
    std::string ErrorText(int errorCode);

    // Sending. Write sends a text up to its first NUL, at most 65,535 bytes;
    // Writeln adds CR LF; SendBuffer sends length bytes (0: up to the first
    // NUL) completely; SendFile sends a file's content.
    void Write(const std::string& text);
    void Writeln(const std::string& text);
    void SendBuffer(const char* bytes, std::uint16_t length);
    void SendFile(const std::string& fileName);

    // Receiving. ReadLn returns one line with its LF (and CR), or the empty
    // text when the connection has ended; a line longer than the transfer
    // buffer raises "Range check error". CaptureFile writes everything up
    // to the end of the connection into a new file; CaptureTo hands it to
    // sink block by block (ReceivedCount counts the bytes, OnPacketRecvd
    // follows each block, and what sink raises ends the capture);
    // CaptureString into text,
    // until the end or until text reaches limit bytes (-1: no limit).
    std::string ReadLn();
    // The same with a bound: a line (with its line end) of more than
    // maxLength bytes raises "Range check error" once that many have come.
    std::string ReadLn(std::size_t maxLength);
    void CaptureFile(const std::string& fileName);
    // With complete, the capture also ends as soon as it says so: before the
    // first receive, and after each block.
    void CaptureTo(const std::function<void(const char* bytes, std::size_t size)>& sink,
                   const std::function<bool()>& complete = {});
    void CaptureString(std::string& text, int limit);
    // Whether at least one byte can be read now.
    bool DataAvailable();

    // Reports text when level is at most ReportLevel: StatusText := text,
    // then OnStatus (whose exceptions are swallowed).
    void ReportStatus(int level, const std::string& text);
    // TimerOn starts the time-out countdown afresh (no timer when TimeOut is
    // 0); TimerOff stops it.
    void TimerOn();
    void TimerOff();
    // LastErrorCode := the current error; raises ESockError with its
    // ErrorText, after OnSocketError, when it is above 10000 and not
    // expectedCode.
    // Without a code, the expected one is "would block".
    void CheckSocketError();
    void CheckSocketError(int expectedCode);
    // Closes SocketHandle and, unless shutting down, opens a fresh one.
    void CloseSocket();
    // Resolves Proxy or Host into RemoteAddresses, IPv6 and IPv4, and
    // RemoteAddress, the first of them (none, and family 0, when it does not
    // resolve). An address literal is taken as it is, without a look-up.
    void ResolveHost();
    // ResolveHost for Connect: a name without addresses asks OnInvalidHost
    // once for another look-up, then raises "Null Remote Address".
    void ResolveForConnect();

    // A message of the hidden window: socket notifications and look-up
    // answers.
    void HandleSocketMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // Live components outside the designer; Windows Sockets run while it is
    // above 0.
    static int LiveSocketCount();

    // State.
    std::uint16_t SocketHandle = NoSocket;
    platform::HiddenWindow* SocketWindow = nullptr;
    // The address connected to or tried last (family 0 = unknown), port in
    // network order; sockaddr_in or sockaddr_in6 by its family.
    sockaddr_storage RemoteAddress{};
    std::vector<sockaddr_storage> RemoteAddresses; // of the last ResolveHost, ports 0
    bool Cancelled = false;
    bool TimedOut = false;
    bool IsConnected = false;
    bool AsyncDone = false;
    bool AsyncOk = false;
    bool ShuttingDown = false;
    std::int32_t LastErrorCode = 0;
    std::int16_t ReplyCode = 0;
    std::string LastReply;
    std::int32_t ReceivedCount = 0;
    std::int32_t SentCount = 0;
    std::string StatusText;
    // The TLS library's reason for the last TLS failure; empty when none or
    // when the socket's error (LastErrorCode) was the reason.
    std::string TlsErrorText;
    std::vector<std::string> WinsockInfo; // start-up facts, filled by the first component

private:
    // Marks a send or receive operation as running for the rate watch.
    class TransferScope;

    void InitializeWinsock();
    void TimeoutExpired(QObject* sender);
    // What the time-out does when it fires: TimedOut, AsyncDone, Abort.
    void GiveUp();
    // The transfer-rate watch of the current connection (see MinRate):
    // started when Connect succeeds, stopped when the socket closes.
    void StartRateWatch();
    void StopRateWatch();
    void RateTick(QObject* sender);
    // Counts bytes that a send or receive moved.
    void Moved(int bytes) { FMoved += bytes; }
    // Opens a stream socket of the family of the address to connect to
    // (FFamily) into SocketHandle and registers it with SocketWindow; false
    // when that fails.
    bool OpenSocket(bool withLinger);
    // One receive of up to length bytes (flags 0 or MSG_PEEK), through TLS
    // when a session runs: the count; 0 when the data has ended; SOCKET_ERROR
    // with error set (would-block included). A failure of TLS itself raises.
    int Receive(char* buffer, int length, int flags, int& error);
    // One send of up to length bytes, through TLS when a session runs: the
    // count, or SOCKET_ERROR with error set.
    int SendSome(const char* bytes, int length, int& error);
    // LastErrorCode := error; raises as CheckSocketError does.
    void CheckError(int error);
    // Raises ESockError "<what>: <reason>" for a failed TLS call.
    // A TLS read or write that failed: SOCKET_ERROR with the socket's own
    // error when there is one, else the TLS reason raised as `what`.
    int TlsFailed(int& error, const std::string& what);
    [[noreturn]] void RaiseTlsError(const std::string& what);
    bool RegisterSocket(std::uintptr_t s);
    // Makes the connected socket descriptor (to address) the component's
    // socket: registered, IsConnected, OnConnect. False, the descriptor
    // closed, when it cannot be (or an OnConnect handler gave up).
    bool Adopt(int descriptor, const sockaddr_storage& address);
    // Waits for the next event and handles what has arrived.
    void Wait();
    // Ends a receive on the not-connected error: raises the error of a
    // reset that the close notification brought, else returns.
    void CheckClosedByError();
    // Sends size bytes until all are gone, a send takes none (the rest is
    // abandoned) or Cancelled is set; would-block sleeps until there is
    // room. With packets, each send is counted in SentCount, followed by
    // OnPacketSent and a pass of the message loop.
    void SendAll(const char* bytes, std::size_t size, bool packets);
    // Fires OnSocketError with LastErrorCode and its text, then raises
    // ESockError with the text.
    [[noreturn]] void RaiseSocketError();
    // One receive of a capture into buffer: the byte count; 0 when the data
    // has ended (the peer closed, or the socket was replaced after the
    // close); -1 after waiting for the next event when nothing was there.
    // Other socket failures raise.
    int CaptureBlock(char* buffer);
    static std::intptr_t WndProc(platform::HiddenWindow* window, unsigned message,
                                 std::uintptr_t wParam, std::intptr_t lParam);

    std::string FHost;
    int FPort = 0;
    int FTimeOut = 0;
    int FReportLevel = 0;
    std::string FProxy;
    int FProxyPort = 0;

    std::unique_ptr<char[]> FTransferBuffer;
    std::unique_ptr<char[]> FHostEntryBuffer;
    TThreadTimer* FTimer = nullptr;                 // Qt child
    std::uintptr_t FLookup = 0;                     // the look-up in flight, 0 when none
    std::vector<sockaddr_storage> FLookupAddresses; // where the look-up answers
    int FFamily = AF_INET;                          // of the sockets OpenSocket makes
    std::unique_ptr<TTlsSession> FTls;              // while TLS runs on the connection
    int FCloseError = 0;                            // error carried by the close notification
    bool FAcceptReady = false; // an accept notification came and was not yet taken
    bool FDestroying = false;
    TThreadTimer* FRateTimer = nullptr; // Qt child; runs while a watched connection is up
    std::int64_t FMoved = 0;            // bytes sent and received on this connection
    TransferWatch FRateWatch;
    int FTransfers = 0; // send and receive operations running (they nest)
};

} // namespace net
