#include "net/SocketClient.h"

#include "net/AddressConnector.h"
#include "net/TlsSession.h"
#include "platform/base/FileServices.h"
#include "platform/events/MessageWindow.h"
#include "platform/events/WinSock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace platform;

namespace net {

namespace {

constexpr const char* kWindowClass = "SockWindowClass";
// Socket message of the hidden window (1125) and the look-up answer.
constexpr UINT WM_SOCKET = WM_USER + 101;
constexpr UINT WM_HOSTLOOKUP = WM_USER + 102;
constexpr int kHostEntryBufferSize = MAXGETHOSTSTRUCT;
// Write is asked for too, so that a send that would block can wait until the
// socket takes data again.
constexpr long kSelectedEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// Components alive, on the one thread that runs them.
int gLiveSocketCount = 0;

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts wrap like the 32-bit fields they are.
void AddCount(std::int32_t& count, int n) {
    count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) +
                                      static_cast<std::uint32_t>(n));
}

// Every operation that arms the timer disarms it again, also when it raises.
class TimerScope {
public:
    explicit TimerScope(TSocketClient& client) : FClient(client) { FClient.TimerOn(); }
    ~TimerScope() { FClient.TimerOff(); }
    TimerScope(const TimerScope&) = delete;
    TimerScope& operator=(const TimerScope&) = delete;

private:
    TSocketClient& FClient;
};

// A file of a send or capture, closed on every path out.
class File {
public:
    File(const std::string& name, const char* mode) : FFile(platform::FileOpenStream(name, mode)) {}
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    explicit operator bool() const { return FFile != nullptr; }
    std::FILE* get() const { return FFile; }
    // False when buffered data could not be written.
    bool Close() {
        if (!FFile)
            return true;
        const bool ok = std::fclose(FFile) == 0;
        FFile = nullptr;
        return ok;
    }

private:
    std::FILE* FFile;
};

} // namespace

class TSocketClient::TransferScope {
public:
    explicit TransferScope(TSocketClient& client) : FClient(client) { ++FClient.FTransfers; }
    ~TransferScope() { --FClient.FTransfers; }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    TSocketClient& FClient;
};

TSocketClient::TSocketClient(QObject* owner) : QObject(owner) {
    ReportStatus(8, "Create");
    SocketWindow = AllocateHiddenWindow(kWindowClass, &TSocketClient::WndProc, this);
    FProxy.clear();
    FHostEntryBuffer = std::make_unique<char[]>(kHostEntryBufferSize);
    FTransferBuffer = std::make_unique<char[]>(TransferBufferSize);
    FTimer = new TThreadTimer(this);
    FTimer->setEnabled(false);
    FTimer->setOnTimer([this](QObject* sender) { TimeoutExpired(sender); });
    FRateTimer = new TThreadTimer(this);
    FRateTimer->setEnabled(false);
    FRateTimer->setOnTimer([this](QObject* sender) { RateTick(sender); });
    FTimeOut = 0;
    WinsockInfo.clear();
    Cancelled = false;
    ShuttingDown = false;
    IsConnected = false;
    try {
        InitializeWinsock();
    } catch (...) {
        // No destructor runs for a component that failed to be made.
        if (SocketWindow)
            DestroyWindow(SocketWindow);
        SocketWindow = nullptr;
        throw;
    }
}

TSocketClient::~TSocketClient() {
    FDestroying = true;
    ReportStatus(8, "Destroy");
    // A derived component is gone by now, so this is the base's Abort.
    Abort();
    Cancel();
    if (FLookup) {
        // The answer would land in a buffer that is about to go.
        WSACancelAsyncRequest(FLookup);
        FLookup = 0;
    }
    WinsockInfo.clear();
    delete FTimer;
    FTimer = nullptr;
    delete FRateTimer;
    FRateTimer = nullptr;
    FHostEntryBuffer.reset();
    if (SocketWindow)
        DestroyWindow(SocketWindow);
    SocketWindow = nullptr;
    ShuttingDown = true;
    try {
        CloseSocket();
    } catch (...) {
        // A destructor does not raise; the handle is gone either way.
    }
    if (--gLiveSocketCount == 0)
        WSACleanup();
}

void TSocketClient::setTimeOut(int value) {
    if (value < 0)
        throw ERangeError();
    FTimeOut = value;
}

void TSocketClient::setMinRate(int value) {
    if (value < 0)
        throw ERangeError();
    FRateWatch.Configure(value, FRateWatch.WindowMs());
}

void TSocketClient::setRateWindow(int value) {
    if (value < 1)
        throw ERangeError();
    FRateWatch.Configure(FRateWatch.MinRate(), value);
}

int TSocketClient::LiveSocketCount() {
    return gLiveSocketCount;
}

void TSocketClient::InitializeWinsock() {
    ReportStatus(8, "Initializing Winsock");
    const char* const failed = "Initializaton of windows sockets failed";
    ++gLiveSocketCount;
    if (gLiveSocketCount == 1) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
            --gLiveSocketCount;
            throw ESockError(failed);
        }
        const auto version = [](WORD v) {
            return std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
        };
        WinsockInfo.push_back("Version= " + version(data.wVersion));
        WinsockInfo.push_back("High Version= " + version(data.wHighVersion));
        WinsockInfo.push_back("Description= " +
                              std::string(data.szDescription,
                                          strnlen(data.szDescription, sizeof data.szDescription)));
        WinsockInfo.push_back(
            "System= " + std::string(data.szSystemStatus,
                                     strnlen(data.szSystemStatus, sizeof data.szSystemStatus)));
        WinsockInfo.push_back("Max Sockets= " + std::to_string(data.iMaxSockets));
        WinsockInfo.push_back("Max Udp pack size= " + std::to_string(data.iMaxUdpDg));
    }
    if (!OpenSocket(true)) {
        if (--gLiveSocketCount == 0)
            WSACleanup();
        throw ESockError(failed);
    }
}

bool TSocketClient::OpenSocket(bool withLinger) {
    SocketHandle = NoSocket;
    const SOCKET s = platform::socket(FFamily, SOCK_STREAM, withLinger ? IPPROTO_TCP : 0);
    if (s == INVALID_SOCKET)
        return false;
    if (s >= NoSocket) {
        // The handle is kept in 16 bits.
        platform::closesocket(s);
        return false;
    }
    if (withLinger) {
        // Linger on with time 0: closing resets the connection at once.
        const LINGER linger{1, 0};
        platform::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger),
                             sizeof linger);
    }
    SocketHandle = static_cast<std::uint16_t>(s);
    RegisterSocket(s);
    return true;
}

bool TSocketClient::RegisterSocket(SOCKET s) {
    return WSAAsyncSelect(s, SocketWindow, WM_SOCKET, kSelectedEvents) == 0;
}

LRESULT TSocketClient::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* client = reinterpret_cast<TSocketClient*>(GetWindowLongPtrA(window, 0));
    if (!client || message < WM_SOCKET)
        return DefWindowProcA(window, message, wParam, lParam);
    client->HandleSocketMessage(message, wParam, lParam);
    return 0;
}

void TSocketClient::HandleSocketMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        const int error = WSAGETSELECTERROR(lParam);
        AsyncOk = error == 0;
        if (message == WM_SOCKET) {
            switch (WSAGETSELECTEVENT(lParam)) {
            case FD_READ: // what the handler raises is swallowed below
                if (OnReadable)
                    OnReadable(this);
                break;
            case FD_ACCEPT:
                IsConnected = true;
                FAcceptReady = true;
                if (OnAcceptReady)
                    OnAcceptReady(this);
                break;
            case FD_CONNECT:
                if (AsyncOk) {
                    IsConnected = true;
                    if (OnConnect)
                        OnConnect(this);
                } else {
                    LastErrorCode = error; // why, for whoever reports the failure
                }
                break;
            case FD_CLOSE:
                // Under TLS the receives find the end themselves: the
                // session tells a clean end (close_notify) from a cut one,
                // and may still hold data that the socket no longer does.
                if (FTls)
                    break;
                if (!DataAvailable()) {
                    // A reset must not pass for the end of the data once the
                    // fresh socket answers "not connected": the receive that
                    // sees that raises this error instead.
                    FCloseError = error;
                    CloseSocket();
                }
                break;
            default:
                break;
            }
        } else if (message == WM_HOSTLOOKUP) {
            AsyncDone = true;
            if (static_cast<HANDLE>(wParam) == FLookup)
                FLookup = 0;
        }
    } catch (...) {
        // Notifications only set state; nothing may leave the window.
    }
}

void TSocketClient::Wait() {
    WaitMessage();
}

namespace {

// An IPv4 address (as inet_addr reads it) or an IPv6 one: true, with address
// set (port 0). The unspecified IPv4 address 0.0.0.0 is none.
bool AddressLiteral(const std::string& name, sockaddr_storage& address) {
    address = {};
    const in_addr_t dotted = ::inet_addr(name.c_str());
    if (dotted != INADDR_NONE) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = dotted;
        return true;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET6, name.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return true;
    }
    return false;
}

bool IsUnspecified(const sockaddr_storage& address) {
    return address.ss_family == AF_INET &&
           reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == 0;
}

} // namespace

void TSocketClient::ResolveHost() {
    ReportStatus(8, "Resolve Host");
    std::string name = FProxy.empty() ? FHost : FProxy;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    RemoteAddresses.clear();
    RemoteAddress = {};
    sockaddr_storage literal;
    if (AddressLiteral(name, literal)) {
        if (!IsUnspecified(literal)) {
            RemoteAddresses.push_back(literal);
            RemoteAddress = literal;
        }
        return;
    }
    {
        TimerScope timer(*this);
        AsyncDone = false;
        FLookupAddresses.clear();
        FLookup = WSAAsyncGetAddrInfo(SocketWindow, WM_HOSTLOOKUP, name.c_str(), &FLookupAddresses);
        if (FLookup == 0) {
            // A request that cannot be started gets no answer: it fails now.
            LastErrorCode = WSAGetLastError();
            AsyncOk = false;
            AsyncDone = true;
        }
        while (!AsyncDone && !TimedOut && !Cancelled)
            Wait();
    }
    if (FLookup) {
        // Given up on: a late answer must not land in the next look-up.
        WSACancelAsyncRequest(FLookup);
        FLookup = 0;
    }
    if (TimedOut)
        throw ESockError("Host Lookup Timed Out", net::Failure::HostLookupTimedOut);
    if (Cancelled)
        throw ESockError("Host Lookup Canceled", net::Failure::HostLookupCanceled);
    if (!AsyncOk)
        throw ESockError("Host Lookup Failed");
    RemoteAddresses = FLookupAddresses;
    if (!RemoteAddresses.empty())
        RemoteAddress = RemoteAddresses.front();
    if (OnHostResolved)
        OnHostResolved(this);
}

void TSocketClient::ResolveForConnect() {
    for (int attempts = 0;; ++attempts) {
        try {
            ResolveHost();
        } catch (const ESockError& e) {
            if (e.Kind() == net::Failure::HostLookupTimedOut ||
                e.Kind() == net::Failure::HostLookupCanceled)
                throw;
        }
        if (!RemoteAddresses.empty())
            return;
        if (attempts > 0 || !OnInvalidHost)
            throw ESockError("Null Remote Address", net::Failure::HostNotFound);
        bool handled = false;
        OnInvalidHost(handled);
        if (!handled)
            throw ESockError("Null Remote Address", net::Failure::HostNotFound);
    }
}

void TSocketClient::Connect() {
    ReportStatus(8, "Connecting");
    Cancelled = false;
    FCloseError = 0;
    if (IsConnected)
        throw ESockError("Already connected");
    ResolveForConnect();
    const auto port = htons(static_cast<std::uint16_t>(FProxy.empty() ? FPort : FProxyPort));
    std::vector<sockaddr_storage> addresses = net::AddressConnector::Interleaved(RemoteAddresses);
    for (sockaddr_storage& address : addresses) {
        if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = port;
        else
            reinterpret_cast<sockaddr_in&>(address).sin_port = port;
    }

    // The addresses raced as the connector does it; the time-out is for
    // the whole of it.
    AsyncDone = false;
    bool connected = false;
    {
        TimerScope timer(*this);
        const net::AddressConnector::Outcome outcome =
            net::AddressConnector::Connect(addresses, [this] { return TimedOut || Cancelled; });
        if (outcome.descriptor >= 0)
            connected = Adopt(outcome.descriptor, addresses[outcome.index]);
        else if (outcome.error != 0)
            LastErrorCode = platform::WSAErrorFromErrno(outcome.error);
    }
    if (connected) {
        StartRateWatch();
        return;
    }
    if (TimedOut || Cancelled) {
        // The attempt may have come through after all (an OnConnect handler
        // that aborts, a time-out that races the connect notification) or
        // still be in flight: a raising Connect leaves no connection behind,
        // and the next one starts on a fresh socket. The failure to report
        // is the connect's own.
        try {
            CloseSocket();
        } catch (const ESockError&) {
        }
    }
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    if (TimedOut)
        throw ESockError("Connection Timed out", net::Failure::ConnectTimedOut);
    if (Cancelled)
        throw ESockError("Connection Canceled", net::Failure::ConnectCanceled);
    throw ESockError("Connection Failed", net::Failure::ConnectFailed);
}

bool TSocketClient::Adopt(int descriptor, const sockaddr_storage& address) {
    // The component's unconnected socket makes way for the connected one.
    if (SocketHandle != NoSocket) {
        platform::closesocket(SocketHandle);
        SocketHandle = NoSocket;
    }
    if (descriptor >= NoSocket || !RegisterSocket(static_cast<SOCKET>(descriptor))) {
        // The handle is kept in 16 bits.
        ::close(descriptor);
        OpenSocket(false);
        LastErrorCode = WSAEMFILE;
        return false;
    }
    SocketHandle = static_cast<std::uint16_t>(descriptor);
    FFamily = address.ss_family;
    RemoteAddress = address;
    AsyncOk = true;
    IsConnected = true;
    if (OnConnect)
        OnConnect(this);
    return IsConnected && !TimedOut && !Cancelled;
}

void TSocketClient::Disconnect() {
    ReportStatus(8, "Disconnecting");
    CloseSocket();
}

void TSocketClient::Abort() {
    ReportStatus(8, "Abort");
    Cancel();
}

void TSocketClient::Cancel() {
    ReportStatus(8, "Canceling");
    Cancelled = true;
}

void TSocketClient::CloseSocket() {
    ReportStatus(4, "Request Close Socket");
    IsConnected = false;
    FAcceptReady = false;
    StopRateWatch();
    if (FTls) {
        FTls->Shutdown();
        FTls.reset();
    }
    if (SocketHandle == NoSocket)
        return;
    if (platform::closesocket(SocketHandle) == SOCKET_ERROR) {
        CheckSocketError();
        return;
    }
    SocketHandle = NoSocket;
    if (!FDestroying && OnDisconnect)
        OnDisconnect(this);
    if (!ShuttingDown)
        OpenSocket(false);
}

void TSocketClient::TimerOn() {
    ReportStatus(8, "Timer On");
    TimedOut = false;
    if (!FTimer)
        return;
    // A running countdown starts afresh: a capture gives up only after
    // TimeOut without any data. The timer's setters still ignore values
    // that don't change.
    FTimer->Restart(static_cast<unsigned>(FTimeOut));
}

void TSocketClient::TimerOff() {
    ReportStatus(8, "Timer Off");
    if (FTimer)
        FTimer->setEnabled(false);
}

void TSocketClient::TimeoutExpired(QObject* /*sender*/) {
    ReportStatus(8, "Timer Triggered");
    GiveUp();
}

void TSocketClient::GiveUp() {
    TimerOff();
    TimedOut = true;
    AsyncDone = true;
    Abort();
}

void TSocketClient::StartRateWatch() {
    FMoved = 0;
    FRateWatch.Stop();
    if (!FRateWatch.Watching() || !FRateTimer)
        return;
    FRateWatch.Start(SteadyMilliseconds(), FMoved);
    FRateTimer->Restart(static_cast<unsigned>(FRateWatch.TickMs()));
}

void TSocketClient::StopRateWatch() {
    FRateWatch.Stop();
    if (FRateTimer)
        FRateTimer->setEnabled(false);
}

void TSocketClient::RateTick(QObject* /*sender*/) {
    if (FRateWatch.TooSlow(SteadyMilliseconds(), FMoved, FTransfers > 0))
        GiveUp();
}

void TSocketClient::CheckSocketError() {
    CheckSocketError(WSAEWOULDBLOCK);
}

void TSocketClient::CheckSocketError(int expectedCode) {
    LastErrorCode = WSAGetLastError();
    if (LastErrorCode == expectedCode || LastErrorCode <= WSABASEERR)
        return;
    RaiseSocketError();
}

void TSocketClient::CheckError(int error) {
    LastErrorCode = error;
    if (error == WSAEWOULDBLOCK || error <= WSABASEERR)
        return;
    RaiseSocketError();
}

int TSocketClient::TlsFailed(int& error, const std::string& what) {
    if (FTls->SocketError() != 0) {
        error = FTls->SocketError();
        return SOCKET_ERROR;
    }
    RaiseTlsError(what);
}

void TSocketClient::RaiseTlsError(const std::string& what) {
    if (FTls->SocketError() != 0) {
        TlsErrorText.clear();
        LastErrorCode = FTls->SocketError();
        RaiseSocketError();
    }
    TlsErrorText = FTls->ErrorText();
    throw ESockError(what + ": " + TlsErrorText);
}

int TSocketClient::Receive(char* buffer, int length, int flags, int& error) {
    error = 0;
    if (!FTls) {
        const int n = platform::recv(SocketHandle, buffer, length, flags);
        if (n < 0)
            error = WSAGetLastError();
        return n;
    }
    int count = 0;
    switch (FTls->Read(buffer, length, (flags & MSG_PEEK) != 0, count)) {
    case TTlsSession::TResult::Done:
        return count;
    case TTlsSession::TResult::Closed:
        return 0;
    case TTlsSession::TResult::WantRead:
    case TTlsSession::TResult::WantWrite:
        error = WSAEWOULDBLOCK;
        return SOCKET_ERROR;
    case TTlsSession::TResult::Failed:
        break;
    }
    return TlsFailed(error, "TLS Receive Failed");
}

int TSocketClient::SendSome(const char* bytes, int length, int& error) {
    error = 0;
    if (!FTls) {
        const int n = platform::send(SocketHandle, bytes, length, 0);
        if (n < 0)
            error = WSAGetLastError();
        return n;
    }
    int count = 0;
    switch (FTls->Write(bytes, length, count)) {
    case TTlsSession::TResult::Done:
        return count;
    case TTlsSession::TResult::WantRead:
    case TTlsSession::TResult::WantWrite:
        error = WSAEWOULDBLOCK;
        return SOCKET_ERROR;
    case TTlsSession::TResult::Closed:
        error = WSAECONNRESET; // the server ended the session before the request was out
        return SOCKET_ERROR;
    case TTlsSession::TResult::Failed:
        break;
    }
    return TlsFailed(error, "TLS Send Failed");
}

void TSocketClient::StartTls(const std::string& serverName) {
    ReportStatus(8, "Start TLS");
    TlsErrorText.clear();
    if (!IsConnected)
        throw ESockError("Socket is not connected");
    std::string name = serverName;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    // Over a session that runs already (an https proxy's), the new one runs
    // inside it.
    FTls = FTls ? std::make_unique<TTlsSession>(std::move(FTls), name)
                : std::make_unique<TTlsSession>(SocketHandle, name);
    bool done = false;
    {
        TransferScope transfer(*this);
        TimerScope timer(*this);
        while (!Cancelled) {
            const TTlsSession::TResult result = FTls->Handshake();
            if (result == TTlsSession::TResult::Done) {
                done = true;
                break;
            }
            if (result == TTlsSession::TResult::Failed || result == TTlsSession::TResult::Closed) {
                TlsErrorText = FTls->ErrorText();
                LastErrorCode = FTls->SocketError();
                if (TlsErrorText.empty() && LastErrorCode == 0)
                    TlsErrorText = "the server closed the connection";
                break;
            }
            Wait();
        }
    }
    if (done && !Cancelled)
        return;
    // No half-made session stays behind; the next Connect starts afresh.
    try {
        CloseSocket();
    } catch (const ESockError&) {
    }
    if (TimedOut)
        throw ESockError("TLS Handshake Timed out", net::Failure::TlsHandshakeTimedOut);
    if (Cancelled)
        throw ESockError("TLS Handshake Canceled", net::Failure::TlsHandshakeCanceled);
    throw ESockError("TLS Handshake Failed", net::Failure::TlsHandshakeFailed);
}

void TSocketClient::CheckClosedByError() {
    if (FCloseError == 0)
        return;
    LastErrorCode = std::exchange(FCloseError, 0);
    RaiseSocketError();
}

void TSocketClient::RaiseSocketError() {
    const std::string text = ErrorText(LastErrorCode);
    if (OnSocketError)
        OnSocketError(this, LastErrorCode, text);
    throw ESockError(text);
}

std::string TSocketClient::ErrorText(int errorCode) {
    ReportStatus(8, "Looking Up Error Message");
    return net::SocketErrorText(errorCode);
}

void TSocketClient::ReportStatus(int level, const std::string& text) {
    if (level > FReportLevel)
        return;
    StatusText = text;
    if (FDestroying || !OnStatus)
        return;
    try {
        OnStatus(this, text);
    } catch (...) {
    }
}

// Sending ------------------------------------------------------------------

void TSocketClient::SendBuffer(const char* bytes, std::uint16_t length) {
    ReportStatus(4, "Sending Buffer");
    TransferScope transfer(*this);
    TimerScope timer(*this);
    std::size_t remaining = length;
    if (remaining == 0) {
        remaining = std::strlen(bytes);
        if (remaining > 65535)
            throw ERangeError();
    }
    SendAll(bytes, remaining, false);
    if (Cancelled) {
        Cancelled = false;
        throw EAbortError("Socket send aborted");
    }
}

void TSocketClient::SendAll(const char* bytes, std::size_t size, bool packets) {
    while (size > 0 && !Cancelled) {
        int error = 0;
        const int n =
            SendSome(bytes, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)), error);
        if (n == 0)
            break; // the rest is abandoned
        if (n < 0) {
            CheckError(error);
            // The socket takes no more for now: sleep until it does, or until
            // the time-out or a window event cancels.
            Wait();
            continue;
        }
        Moved(n);
        bytes += n;
        size -= static_cast<std::size_t>(n);
        if (packets) {
            AddCount(SentCount, n);
            if (OnPacketSent)
                OnPacketSent(this);
            ProcessMessages();
        }
    }
}

void TSocketClient::Write(const std::string& text) {
    ReportStatus(8, "Write");
    if (text.size() > 65535)
        throw ERangeError();
    std::memcpy(FTransferBuffer.get(), text.data(), text.size());
    FTransferBuffer[text.size()] = '\0';
    SendBuffer(FTransferBuffer.get(), 0);
}

void TSocketClient::Writeln(const std::string& text) {
    ReportStatus(8, "Writeln");
    Write(text + "\r\n");
}

void TSocketClient::SendFile(const std::string& fileName) {
    ReportStatus(8, "SendFile");
    TransferScope transfer(*this);
    File file(fileName, "rb");
    if (!file)
        throw EFileError("Cannot open file " + platform::ShownPath(fileName));
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);
    long position = 0;
    char* buffer = FTransferBuffer.get();
    while (position < size && !Cancelled) {
        const std::size_t got = std::fread(buffer, 1, TransferBufferSize, file.get());
        if (got == 0) {
            if (std::ferror(file.get()))
                throw EFileError("Stream read error");
            break; // the file became shorter
        }
        position += static_cast<long>(got);
        SendAll(buffer, got, true);
    }
    file.Close();
    if (Cancelled) {
        Cancelled = false;
        throw EAbortError("Socket send aborted");
    }
}

// Receiving ----------------------------------------------------------------

std::string TSocketClient::ReadLn() {
    return ReadLn(TransferBufferSize);
}

std::string TSocketClient::ReadLn(std::size_t maxLength) {
    ReportStatus(8, "ReadLn");
    TransferScope transfer(*this);
    TimerScope timer(*this);
    char* buffer = FTransferBuffer.get();
    std::string line;
    // Takes count bytes that a peek has shown into the line.
    const auto consume = [&](std::size_t count) {
        const std::size_t start = line.size();
        line.resize(start + count);
        std::size_t got = 0;
        while (got < count) {
            int error = 0;
            const int n = Receive(&line[start + got], static_cast<int>(count - got), 0, error);
            if (n > 0) {
                Moved(n);
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else {
                CheckError(error);
                Wait();
            }
        }
        line.resize(start + got);
    };
    while (!Cancelled) {
        if (line.size() >= maxLength)
            throw ERangeError(); // a line that reached the bound without an LF
        // Peeks no further than the bound, so that the bytes of the line's
        // end are all that is taken from the connection.
        const std::size_t room =
            std::min(static_cast<std::size_t>(TransferBufferSize), maxLength - line.size());
        int error = 0;
        const int n = Receive(buffer, static_cast<int>(room), MSG_PEEK, error);
        if (n == 0)
            return {}; // the peer closed; a partial line is dropped
        if (n > 0) {
            const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
            if (lf) {
                if (Cancelled)
                    break;
                consume(static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) + 1);
                return line;
            }
            consume(static_cast<std::size_t>(n));
        } else {
            LastErrorCode = error;
            if (LastErrorCode == WSAENOTCONN) {
                CheckClosedByError();
                return {};
            }
            CheckError(error);
            Wait(); // nothing there yet
            continue;
        }
        ProcessMessages();
    }
    Cancelled = false;
    throw EAbortError("Socket readln aborted");
}

void TSocketClient::CaptureFile(const std::string& fileName) {
    ReportStatus(8, "CaptureFile");
    File file(fileName, "wb");
    if (!file)
        throw EFileError("Cannot create file " + platform::ShownPath(fileName));
    CaptureTo([&](const char* bytes, std::size_t size) {
        if (std::fwrite(bytes, 1, size, file.get()) != size)
            throw EFileError("Stream write error");
    });
    if (!file.Close())
        throw EFileError("Stream write error");
}

void TSocketClient::CaptureTo(const std::function<void(const char*, std::size_t)>& sink,
                              const std::function<bool()>& complete) {
    ReceivedCount = 0;
    TransferScope transfer(*this);
    TimerScope timer(*this);
    char* buffer = FTransferBuffer.get();
    while (!Cancelled && !(complete && complete())) {
        const int n = CaptureBlock(buffer);
        if (n == 0)
            break;
        if (n < 0)
            continue;
        sink(buffer, static_cast<std::size_t>(n));
        AddCount(ReceivedCount, n);
        if (OnPacketRecvd)
            OnPacketRecvd(this);
        TimerOn();
        ProcessMessages();
    }
    if (Cancelled) {
        Cancelled = false;
        throw EAbortError("Socket send aborted");
    }
}

int TSocketClient::CaptureBlock(char* buffer) {
    int error = 0;
    const int n = Receive(buffer, TransferBufferSize, 0, error);
    if (n >= 0) {
        Moved(n);
        return n;
    }
    LastErrorCode = error;
    if (LastErrorCode == WSAENOTCONN) {
        // The close notification replaced the socket: the data has ended.
        CheckClosedByError();
        return 0;
    }
    CheckError(error);
    Wait();
    return -1;
}

void TSocketClient::CaptureString(std::string& text, int limit) {
    ReportStatus(8, "Capture String");
    text.clear();
    ReceivedCount = 0;
    TransferScope transfer(*this);
    TimerScope timer(*this);
    char* buffer = FTransferBuffer.get();
    while (!Cancelled && (limit == -1 || static_cast<long long>(text.size()) < limit)) {
        const int n = CaptureBlock(buffer);
        if (n == 0)
            break;
        if (n < 0)
            continue;
        text.append(buffer, static_cast<std::size_t>(n));
        AddCount(ReceivedCount, n);
        if (OnPacketRecvd)
            OnPacketRecvd(this);
        TimerOn();
        ProcessMessages();
    }
    if (Cancelled) {
        Cancelled = false;
        throw EAbortError("Socket capture aborted");
    }
}

std::string TSocketClient::Transaction(const std::string& command) {
    ReportStatus(8, "Transaction");
    ReplyCode = 0;
    Writeln(command);
    LastReply = ReadLn();
    if (!LastReply.empty()) {
        ReportStatus(1, LastReply);
        long long value = 0;
        std::size_t digits = 0;
        while (digits < LastReply.size() && digits < 10 && LastReply[digits] >= '0' &&
               LastReply[digits] <= '9')
            value = value * 10 + (LastReply[digits++] - '0');
        if (digits > 0) {
            if (value > INT16_MAX)
                throw ERangeError();
            ReplyCode = static_cast<std::int16_t>(value);
        }
    }
    return LastReply;
}

SOCKET TSocketClient::Accept() {
    ReportStatus(4, "Accepting");
    // Besides AsyncDone (set by an abort of this wait), the accept
    // notification itself ends the wait: a pending connection is what Accept
    // waits for. An AsyncDone left by an earlier look-up or abort is no news.
    AsyncDone = false;
    while (!AsyncDone && !FAcceptReady && !Cancelled)
        Wait();
    if (Cancelled)
        throw ESockError("Accepting Canceled");
    if (!AsyncOk)
        throw ESockError("Error creating Data Connection");
    FAcceptReady = false;
    sockaddr_storage peer{};
    int length = sizeof peer;
    const SOCKET accepted =
        platform::accept(SocketHandle, reinterpret_cast<sockaddr*>(&peer), &length);
    if (accepted == INVALID_SOCKET) {
        CheckSocketError();
        throw ESockError("Error creating Data Connection");
    }
    RegisterSocket(accepted);
    RemoteAddress = peer;
    if (Cancelled) {
        Cancelled = false;
        throw EAbortError("Socket send aborted");
    }
    return accepted;
}

bool TSocketClient::DataAvailable() {
    ReportStatus(8, "Data Available");
    // Peeked into a byte of its own: a close notification can ask this in
    // the middle of ReadLn, whose line so far sits in TransferBuffer.
    char byte;
    int error = 0;
    try {
        return Receive(&byte, 1, MSG_PEEK, error) > 0;
    } catch (const ESockError&) {
        return false; // the receive that follows meets the failure
    }
}

} // namespace net
