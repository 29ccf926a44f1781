#pragma once
// THttpClient: the HTTP/1.0 client component. It adds to the socket
// component the commands of HTTP, the splitting of a URL into host, port and
// path, the request text, the reading of the reply header, the reply body
// into a string or a file, the following of redirections, and its events.
//
// A command runs to completion inside its call; every pass of it ends with
// Disconnect, so between commands the component is idle and unconnected.
// While it waits for the network the application's event loop runs, and an
// event handler may call Abort.

#include "net/HeaderList.h"
#include "net/ProxyEnvironment.h"
#include "net/SocketClient.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace net {

// The command of a request. The numbering is part of the component's
// interface (TResultEvent hands it out).
enum class CmdType {
    GET,
    OPTIONS,
    HEAD,
    POST,
    PUT,
    PATCH,
    COPY,
    MOVE,
    DELETE,
    LINK,
    UNLINK,
    TRACE
};

using TResultEvent = std::function<void(CmdType Cmd)>;
// Takes the body of a reply block by block.
using TBodySink = std::function<void(const char* bytes, std::size_t size)>;

// Optional values of the request header; an empty value sends no header.
class THeaderInfo {
public:
    const std::string& getLocalMailAddress() const { return FLocalMailAddress; }
    void setLocalMailAddress(const std::string& value) { FLocalMailAddress = value; }
    const std::string& getLocalProgram() const { return FLocalProgram; }
    void setLocalProgram(const std::string& value) { FLocalProgram = value; }
    const std::string& getCookie() const { return FCookie; }
    void setCookie(const std::string& value) { FCookie = value; }
    const std::string& getReferer() const { return FReferer; }
    void setReferer(const std::string& value) { FReferer = value; }
    const std::string& getUserId() const { return FUserId; }
    void setUserId(const std::string& value) { FUserId = value; }
    const std::string& getPassword() const { return FPassword; }
    void setPassword(const std::string& value) { FPassword = value; }

private:
    std::string FLocalMailAddress;
    std::string FLocalProgram;
    std::string FCookie;
    std::string FReferer;
    std::string FUserId;
    std::string FPassword;
};

class THttpClient : public TSocketClient {
    Q_OBJECT
public:
    // A transaction gives up when its redirections would need more passes
    // than this.
    static constexpr int MaxPasses = 20;

    explicit THttpClient(QObject* owner = nullptr);
    ~THttpClient() override;

    // Published properties. Texts are Windows-1250.
    // With InputFileMode: the name of the file that receives the reply body;
    // otherwise the reply body itself.
    const std::string& getBody() const { return FBody; }
    void setBody(const std::string& value) { FBody = value; }
    // With OutputFileMode: the name of the file that receives the reply
    // header; otherwise the reply header itself, every line with its end.
    const std::string& getHeader() const { return FHeader; }
    void setHeader(const std::string& value) { FHeader = value; }
    THeaderInfo* getHeaderInfo() const { return FHeaderInfo.get(); }
    bool getInputFileMode() const { return FInputFileMode; }
    void setInputFileMode(bool value) { FInputFileMode = value; }
    // SendData names a file whose content is sent, and the reply header
    // goes into the file named by Header.
    bool getOutputFileMode() const { return FOutputFileMode; }
    void setOutputFileMode(bool value) { FOutputFileMode = value; }

    // Credentials for the proxy (Proxy, ProxyPort), sent as
    // Proxy-Authorization: Basic; an empty user sends none.
    const std::string& getProxyUserId() const { return FProxyUserId; }
    void setProxyUserId(const std::string& value) { FProxyUserId = value; }
    const std::string& getProxyPassword() const { return FProxyPassword; }
    void setProxyPassword(const std::string& value) { FProxyPassword = value; }
    // From here on, every pass takes its proxy and the proxy's credentials
    // from these rules, by the scheme and host of its URL.
    void setProxyEnvironment(const TProxyEnvironment& rules);

    // Events, in the order a transaction can fire them (OnPacketSent and
    // OnPacketRecvd are the base's).
    TNotifyEvent OnAboutToSend; // each pass, before connecting
    TResultEvent OnSuccess;     // reply code below 299
    TResultEvent OnFailure;     // reply code above 399
    THandlerEvent OnRedirect;   // 300 to 398; Handled ends the transaction
    // A reply of 300, 301, 302, 303, 307 or 308 with a Location is followed
    // there (a relative one against the current URL), 303 as a GET; any
    // other reply ends the transaction.
    TNotifyEvent OnAuthenticationNeeded; // 401, after OnFailure

    // When set, the body of a reply with a status from 200 to 299 goes to
    // it instead of to Body, decoded from its content encoding (gzip,
    // x-gzip, deflate) as it arrives; a coding that cannot be decoded, or
    // damaged or cut-off coded data, fails the command. What the sink
    // raises ends the command too, with the rest of the body unread.
    TBodySink BodySink;

    // Ends the running wait: AsyncDone := true, then Cancel.
    void Abort() override;

    // One command, in as many passes as its redirections take.
    virtual void RunTransaction();
    // Splits CurrentUrl into Secure, Host, Port and RequestPath: http on port
    // 80 and https on 443 unless the URL gives a port; the host a name, an
    // IPv4 address or an IPv6 address in brackets (Host holds it without).
    // With proxy rules, also sets the proxy of the pass.
    virtual void ParseUrl();
    // Fills RequestHeaders for Command.
    virtual void BuildRequestHeader();
    // Reads the status line and the header lines of the reply.
    virtual void ReadReplyHeader();
    // Sends RequestHeaders, the empty line and the body of a command with one.
    virtual void SendRequest();
    // Through the proxy, asks for a tunnel to Host and Port (CONNECT) and
    // reads the proxy's answer; raises ESockError unless it is a 2xx.
    virtual void OpenTunnel();

    // The command entries: each stores its arguments, sets Command and runs
    // the transaction.
    virtual void Options(const std::string& url);
    virtual void Get(const std::string& url);
    virtual void Post(const std::string& url, const std::string& data);
    virtual void Put(const std::string& url, const std::string& data);
    virtual void Head(const std::string& url);
    virtual void Patch(const std::string& url, const std::string& data);
    virtual void Delete(const std::string& url);
    virtual void Trace(const std::string& url, const std::string& data);
    virtual void Copy(const std::string& url, const std::string& target);
    virtual void Move(const std::string& url, const std::string& target);
    virtual void Link(const std::string& url, const std::string& link);
    virtual void Unlink(const std::string& url, const std::string& link);

    // State of the current or last request.
    CmdType Command = CmdType::GET;
    std::string CurrentUrl;  // replaced by the redirection target
    bool Secure = false;     // the current URL is https: the pass runs TLS
    std::string RequestPath; // percent-encoded, without dot segments
    std::string SendData;    // the text, or with OutputFileMode a file name
    std::string TargetUri;   // COPY, MOVE: the second URI; LINK, UNLINK: the link
    bool EncodeSendData = true;
    TExStringList RequestHeaders;
    std::string ReplyLocation;
    std::string ReplyCookie;
    std::string ReplyContentType;     // of the last reply; empty when it named none
    std::string ReplyContentEncoding; // of the last reply; empty when it named none
    std::int32_t ContentLength = 0;   // declared, held at the largest 32-bit value
    // The body's declared length, none when it ends with the connection or
    // comes in chunks; the body bytes the last reply brought (without the
    // chunks' framing, before any content decoding). A body with a length
    // is read up to that length and no further.
    std::optional<std::uint64_t> DeclaredBodyLength;
    std::uint64_t BodyReceived = 0;
    // True while (and after a failure of) the TLS handshake with an https
    // proxy: a handshake failure is then the proxy's, not the server's.
    bool HandshakeWithProxy = false;
    // The status of the proxy's answer to the last CONNECT; 0 when none.
    std::int16_t ProxyReplyCode = 0;

private:
    void Run(CmdType command, const std::string& url);
    void RunPass();
    // Reads the body of the reply up to its end (see DeclaredBodyLength)
    // into BodySink, the body file or Body.
    void ReadBody();
    // One line of a reply header (the server's or a proxy's), within the
    // header's bound for lines.
    std::string ReadHeaderLine();
    // Whether the reply to this command can carry a body at all.
    bool ReplyHasBody() const;
    bool HasBody() const;
    // Host, in brackets when it is an IPv6 address, and ":" + Port when the
    // port is not the scheme's own (or always, with withPort).
    std::string Authority(bool withPort) const;
    // The absolute URL of the request, as a proxy is sent it.
    std::string AbsoluteUrl() const;
    // A Location made absolute against the current URL (RFC 3986).
    std::string ResolveLocation(const std::string& location) const;
    // Whether the last reply is a redirection that is followed.
    bool Follows() const;

    std::string FBody = "Default.htm";
    std::string FHeader = "Head.txt";
    std::unique_ptr<THeaderInfo> FHeaderInfo;
    bool FInputFileMode = false;
    bool FOutputFileMode = false;
    std::string FProxyUserId;
    std::string FProxyPassword;
    bool FUseProxyEnvironment = false;
    bool FProxySecure = false; // the proxy of the environment is reached over TLS
    TProxyEnvironment FProxyEnvironment;
    bool FReplyHasLocation = false; // the last reply named a Location
    bool FChunked = false;          // the last reply's body comes in chunks
};

} // namespace net
