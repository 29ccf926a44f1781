/*
 * Runs HTTP/1.0 transactions. Each public verb sets the command and URL and calls RunTransaction,
 * which loops over passes to follow redirections. A pass parses the URL into scheme, host, port
 * and request target, builds the request header, and connects, with TLS to a proxy and a CONNECT
 * tunnel where configured. It then sends the request and body, reads the reply header into the
 * Reply fields, and reads the body through BodyFraming. A 2xx body with a BodySink is decoded
 * through TContentDecoder; otherwise the body goes to a file or FBody. ReplyCode and ReplyLocation
 * decide whether another pass follows.
 */
#include "net/HttpClient.h"

#include "net/BodyFraming.h"
#include "net/ContentDecoder.h"
#include "net/MimeEncoder.h"
#include "net/ProxyTunnel.h"
#include "net/ReplyHeader.h"
#include "net/Url.h"
#include "net/UrlEncoder.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace net {

namespace {

// The array's order is what maps each CmdType value to its word.
const char* CommandWord(CmdType command) {
    static const char* const kWords[] = {"GET",  "OPTIONS", "HEAD",   "POST", "PUT",    "PATCH",
                                         "COPY", "MOVE",    "DELETE", "LINK", "UNLINK", "TRACE"};
    return kWords[static_cast<int>(command)];
}

// The fields of text between consecutive separators; two separators in a
// row give an empty field.
std::vector<std::string_view> Fields(std::string_view text, char separator) {
    // A substr whose length is npos takes the rest of the text, so the last field runs to the end;
    // "a::b" on ':' gives "a", "", "b".
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

// The position of the n-th (1-based) occurrence of c, or npos.
std::size_t NthPos(std::string_view text, char c, int n) {
    std::size_t pos = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        pos = text.find(c, pos == std::string_view::npos ? 0 : pos + 1);
        if (pos == std::string_view::npos)
            return pos;
    }
    return pos;
}

// A decimal number with an optional sign, or nothing.
bool ParseInteger(std::string_view text, long long limit, long long& value) {
    // Saturating at twice the limit keeps the multiplication from overflowing long long while any
    // over-limit value still stays above the limit for StrToInt to reject. An empty text or a lone
    // sign fails.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        i = 1;
    if (i == text.size())
        return false;
    long long number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + (text[i] - '0');
        if (number > 2 * limit)
            number = 2 * limit; // saturates: the caller only needs to see "too big"
    }
    value = negative ? -number : number;
    return true;
}

// The run-time library's StrToInt.
int StrToInt(std::string_view text) {
    long long value = 0;
    // The sign is applied before the range check, so "-2147483648" parses to 2147483648 (under the
    // cap), becomes INT_MIN and passes.
    if (!ParseInteger(text, INT_MAX, value) || value > INT_MAX || value < INT_MIN)
        throw platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<int>(value);
}

std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The request line's target of url: from the third "/" of a URL with a
// scheme, else from the first "/"; without a fragment or dot segments, and
// with blanks and bytes beyond ASCII encoded (a Location may hold them raw).
std::string RequestTarget(std::string_view url, bool hasScheme) {
    const std::size_t start = hasScheme ? NthPos(url, '/', 3) : url.find('/');
    if (start == std::string_view::npos)
        return {};
    std::string target(url.substr(start));
    // The fragment is never sent; with no '#', find's npos keeps the whole string.
    target = target.substr(0, target.find('#'));
    const std::size_t query = target.find('?');
    // Dot segments are removed from the path only; a query holding "/../" goes out as it is.
    const std::string path = net::RemoveDotSegments(target.substr(0, query));
    return net::EncodeTarget(query == std::string::npos ? path : path + target.substr(query));
}

struct HostAndPort {
    std::string host; // without brackets; empty when the part names none
    std::optional<int> port;
};

// The host part of a URL, [user[:password]@]host[:port], the host an IPv6
// address in brackets or anything else. Credentials are dropped: they are
// not sent.
HostAndPort SplitHostPart(std::string_view part) {
    // rfind takes the last '@', so a password containing '@' stays out of the host.
    if (const std::size_t at = part.rfind('@'); at != std::string_view::npos)
        part.remove_prefix(at + 1);
    HostAndPort where;
    // A leading '[' marks a bracketed IPv6 host; "[::1]:8080" gives host "::1" and port 8080, and
    // anything after ']' other than ":port" is rejected.
    if (!part.empty() && part.front() == '[') {
        // An IPv6 address: its colons are no port.
        const std::size_t close = part.find(']');
        if (close == std::string_view::npos)
            throw platform::Exception("Invalid IPv6 address in URL: " + std::string(part));
        const std::string_view after = part.substr(close + 1);
        if (!after.empty() && after.front() == ':')
            where.port = StrToInt(after.substr(1));
        else if (!after.empty())
            throw platform::Exception("Invalid IPv6 address in URL: " + std::string(part));
        where.host = std::string(part.substr(1, close - 1));
    } else if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
        where.port = StrToInt(Fields(part, ':')[1]);
        where.host = std::string(part.substr(0, colon));
    } else {
        where.host = std::string(part);
    }
    return where;
}

// "Basic " + the Base64 of user ":" password, on one line.
std::string BasicCredentials(const std::string& user, const std::string& password) {
    // The encoder breaks its output into lines; a header value must be one
    // line, so every line end goes.
    std::string credentials = "Basic ";
    // User and password are joined with ':' before encoding.
    for (const char c : TUUProcessor().Encode(user + ":" + password))
        if (c != '\r' && c != '\n')
            credentials += c;
    return credentials;
}

// Measures the file by seeking to its end; a size above INT32_MAX raises ERangeError because the
// Content-Length is written from a 32-bit value.
std::int32_t FileSize(const std::string& name) {
    platform::FileStream file(platform::FileOpenStream(name, "rb"));
    if (!file)
        throw platform::EFileError("Cannot open file " + platform::ShownPath(name));
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw platform::EFileError("Cannot open file " + platform::ShownPath(name));
    const long size = std::ftell(file.get());
    if (size < 0 || size > INT32_MAX)
        throw platform::ERangeError();
    return static_cast<std::int32_t>(size);
}

} // namespace

THttpClient::THttpClient(QObject* owner)
    : TSocketClient(owner), FHeaderInfo(std::make_unique<THeaderInfo>()) {}

THttpClient::~THttpClient() = default;

void THttpClient::Abort() {
    AsyncDone = true;
    Cancel();
}

// BuildRequestHeader and SendRequest both ask this, so a Content-Length is declared exactly when a
// body is sent.
bool THttpClient::HasBody() const {
    switch (Command) {
    case CmdType::POST:
    case CmdType::PUT:
    case CmdType::PATCH:
    case CmdType::TRACE:
        return true;
    default:
        return false;
    }
}

// Every verb goes through here, so SendData and TargetUri must already hold the verb's values.
void THttpClient::Run(CmdType command, const std::string& url) {
    CurrentUrl = url;
    Command = command;
    RunTransaction();
}

void THttpClient::Options(const std::string& url) {
    Run(CmdType::OPTIONS, url);
}

void THttpClient::Get(const std::string& url) {
    Run(CmdType::GET, url);
}

void THttpClient::Post(const std::string& url, const std::string& data) {
    // Form data is URL-encoded only when EncodeSendData is on and SendData is not a file name to
    // upload.
    if (EncodeSendData && !FOutputFileMode) {
        TUrlEncoder encoder;
        SendData = encoder.Encode(data);
    } else {
        SendData = data;
    }
    Run(CmdType::POST, url);
}

void THttpClient::Put(const std::string& url, const std::string& data) {
    SendData = data;
    Run(CmdType::PUT, url);
}

void THttpClient::Head(const std::string& url) {
    Run(CmdType::HEAD, url);
}

void THttpClient::Patch(const std::string& url, const std::string& data) {
    SendData = data;
    Run(CmdType::PATCH, url);
}

void THttpClient::Delete(const std::string& url) {
    Run(CmdType::DELETE, url);
}

void THttpClient::Trace(const std::string& url, const std::string& data) {
    SendData = data;
    Run(CmdType::TRACE, url);
}

void THttpClient::Copy(const std::string& url, const std::string& target) {
    TargetUri = target;
    Run(CmdType::COPY, url);
}

void THttpClient::Move(const std::string& url, const std::string& target) {
    TargetUri = target;
    Run(CmdType::MOVE, url);
}

void THttpClient::Link(const std::string& url, const std::string& link) {
    TargetUri = link;
    SendData = "Send.dat";
    Run(CmdType::LINK, url);
}

void THttpClient::Unlink(const std::string& url, const std::string& link) {
    TargetUri = link;
    SendData = "Send.dat";
    Run(CmdType::UNLINK, url);
}

void THttpClient::RunTransaction() {
    // Each pass parses CurrentUrl again, which RunPass has replaced with the resolved Location
    // when a redirect is followed.
    for (int pass = 1;; ++pass) {
        // Redirections could keep a transaction going for ever.
        if (pass > MaxPasses)
            throw platform::Exception("Too many redirections");

        ParseUrl();
        BuildRequestHeader();
        if (OnAboutToSend)
            OnAboutToSend(this);

        try {
            RunPass();
        } catch (...) {
            // The pass's own failure is the one to report.
            try {
                Disconnect();
            } catch (...) {
            }
            throw;
        }
        Disconnect();

        // A redirect's cookie is stored in the header info, so the next pass's BuildRequestHeader
        // sends it. A redirect handler that sets handled ends the transaction here.
        if (ReplyCode >= 300 && ReplyCode <= 398) {
            if (!ReplyCookie.empty())
                FHeaderInfo->setCookie(ReplyCookie);
            bool handled = false;
            if (OnRedirect)
                OnRedirect(handled);
            if (handled)
                return;
        }
        // Follows is false for 401, so after the handler the transaction ends.
        if (ReplyCode == 401 && OnAuthenticationNeeded)
            OnAuthenticationNeeded(this);
        if (!Follows())
            return;
    }
}

void THttpClient::RunPass() {
    // Reset on every pass so a pass that fails early does not report the previous pass's proxy
    // code.
    HandshakeWithProxy = false;
    ProxyReplyCode = 0;
    Connect();
    // The order matters: TLS to the proxy first, then the CONNECT tunnel inside it, then the
    // origin's handshake inside the tunnel.
    if (FProxySecure && !getProxy().empty()) {
        // TLS to the proxy itself; a tunnel then runs a second session
        // inside this one.
        HandshakeWithProxy = true;
        StartTls(getProxy());
        HandshakeWithProxy = false;
    }
    // For https through a proxy, the tunnel must be open before the handshake, which then names
    // the origin host rather than the proxy.
    if (Secure) {
        if (!getProxy().empty())
            OpenTunnel();
        StartTls(getHost());
    }
    SendRequest();
    // Cleared before reading, because ReadReplyHeader sets ReplyCode only for a non-empty status
    // line; an empty one leaves 0.
    ReplyCode = 0;
    ReadReplyHeader();
    ReadBody();

    // Codes below 299 count as success and those above 399 as failure; in between, only a followed
    // redirect changes CurrentUrl and, for 303, the command.
    if (ReplyCode < 299) {
        if (OnSuccess)
            OnSuccess(Command);
        ReportStatus(2, "Transaction Completed");
    } else if (ReplyCode > 399) {
        if (OnFailure)
            OnFailure(Command);
    } else if (Follows()) {
        CurrentUrl = ResolveLocation(ReplyLocation);
        // See Other: the target is fetched, whatever the request was.
        if (ReplyCode == 303 && Command != CmdType::HEAD)
            Command = CmdType::GET;
    }
}

// Replies to HEAD, and 1xx, 204 and 304 replies, carry no body whatever their header declares, so
// the framing starts with length 0 and is Done at once.
bool THttpClient::ReplyHasBody() const {
    return Command != CmdType::HEAD && !(ReplyCode >= 100 && ReplyCode <= 199) &&
           ReplyCode != 204 && ReplyCode != 304;
}

void THttpClient::ReadBody() {
    net::BodyFraming framing(ReplyHasBody() ? DeclaredBodyLength : std::uint64_t{0},
                             ReplyHasBody() && FChunked);
    std::optional<TContentDecoder> decoder;
    platform::FileStream file;
    TBodySink out;
    // Only a 2xx reply goes to BodySink, and decoded; any other reply, such as an error page, is
    // stored raw in the file or in FBody.
    if (BodySink && ReplyCode >= 200 && ReplyCode <= 299) {
        decoder.emplace(ReplyContentEncoding, BodySink);
        out = [&](const char* bytes, std::size_t size) { decoder->Write(bytes, size); };
    } else if (FInputFileMode) {
        ReportStatus(8, "CaptureFile");
        file.reset(platform::FileOpenStream(FBody, "wb"));
        if (!file)
            throw platform::EFileError("Cannot create file " + platform::ShownPath(FBody));
        out = [&](const char* bytes, std::size_t size) {
            if (std::fwrite(bytes, 1, size, file.get()) != size)
                throw platform::EFileError("Stream write error");
        };
    } else {
        ReportStatus(8, "Capture String");
        FBody.clear();
        out = [&](const char* bytes, std::size_t size) { FBody.append(bytes, size); };
    }
    // The second function lets CaptureTo stop as soon as the framing is complete instead of
    // waiting for the connection to close.
    try {
        CaptureTo([&](const char* bytes, std::size_t size) { framing.Take(bytes, size, out); },
                  [&] { return framing.Complete(); });
    } catch (const EAbortError&) {
        // BodyReceived records the partial count even on abort; when the body was going to FBody,
        // the abort is raised again with its own message.
        BodyReceived = framing.BodyBytes();
        if (!file && !decoder)
            throw EAbortError("Socket capture aborted");
        throw;
    }
    BodyReceived = framing.BodyBytes();
    // The framing check comes first, then the decoder's check that the coded data reached its end.
    framing.Finish();
    if (decoder)
        decoder->Finish();
    // fclose is checked because buffered writes may fail only when flushed.
    if (file && std::fclose(file.release()) != 0)
        throw platform::EFileError("Stream write error");
}

// A redirect is followed only when the reply carried a non-empty Location; 304 and the other 3xx
// codes are not followed.
bool THttpClient::Follows() const {
    switch (ReplyCode) {
    case 300:
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return FReplyHasLocation && !ReplyLocation.empty();
    default:
        return false;
    }
}

void THttpClient::setProxyEnvironment(const TProxyEnvironment& rules) {
    FProxyEnvironment = rules;
    FUseProxyEnvironment = true;
}

std::string THttpClient::Authority(bool withPort) const {
    // Appended piece by piece: g++ 12 misreads "[" + host + "]" as an
    // overlapping copy.
    std::string authority;
    if (getHost().find(':') != std::string::npos) {
        authority += '[';
        authority += getHost();
        authority += ']';
    } else {
        authority = getHost();
    }
    // The port is shown only when it differs from the scheme's default, unless withPort asks for
    // it, as the CONNECT target does.
    if (withPort || getPort() != (Secure ? 443 : 80)) {
        authority += ':';
        authority += std::to_string(getPort());
    }
    return authority;
}

std::string THttpClient::AbsoluteUrl() const {
    // Serves as the base for resolving Location and as the request target sent to a plain proxy.
    return (Secure ? "https://" : "http://") + Authority(false) + RequestPath;
}

std::string THttpClient::ResolveLocation(const std::string& location) const {
    // Resolving against the current absolute URL means a relative Location such as "../x" is taken
    // from the current request path.
    return net::EncodeTarget(net::ResolveReference(AbsoluteUrl(), location));
}

// Sends CONNECT for host:port, with proxy credentials when a user is set, then reads the proxy's
// reply lines until ProxyTunnel reports the header's end. The code is kept in ProxyReplyCode even
// when the tunnel is refused.
void THttpClient::OpenTunnel() {
    const std::string target = Authority(true);
    Write(net::ProxyTunnel::Request(target, FProxyUserId.empty()
                                                ? std::string()
                                                : BasicCredentials(FProxyUserId, FProxyPassword)));
    Writeln("");
    net::ProxyTunnel tunnel;
    while (tunnel.TakeLine(ReadHeaderLine())) {
    }
    ProxyReplyCode = static_cast<std::int16_t>(tunnel.Code());
    if (!tunnel.Opened())
        throw ESockError(tunnel.Refusal(target), net::Failure::TunnelRefused);
}

std::string THttpClient::ReadHeaderLine() {
    try {
        // ReadLn's range error for an over-long line becomes the reply header's own message.
        return ReadLn(net::ReplyHeader::kMaxLineBytes);
    } catch (const platform::ERangeError&) {
        throw platform::Exception(net::ReplyHeader::LineTooLong());
    }
}

void THttpClient::ParseUrl() {
    if (CurrentUrl.empty())
        throw platform::Exception("Empty URL");
    // Port 0 means unset; a scheme in the URL overrides the port in any case.
    if (getPort() == 0)
        setPort(80);

    const std::string_view url = CurrentUrl;
    // A URL counts as having a scheme whenever it holds "//".
    const bool hasScheme = url.find("//") != std::string_view::npos;
    RequestPath = RequestTarget(url, hasScheme);

    if (const std::size_t colon = url.find(':'); colon != std::string_view::npos) {
        const std::string scheme = AsciiLowerCase(url.substr(0, colon));
        Secure = scheme == "https";
        // The scheme sets the default port, and an explicit port in the host part then overrides
        // it.
        setPort(Secure ? 443 : scheme == "gopher" ? 70 : scheme == "ftp" ? 21 : 80);
    }

    std::string_view hostPart;
    // With a scheme the host is the third '/' field ("http:", "", host); without one, a first
    // field not starting with '/' is the host, and a path-only URL keeps the previous host.
    if (hasScheme)
        hostPart = Fields(url, '/')[2];
    else if (url.front() != '/')
        hostPart = Fields(url, '/')[0];
    const HostAndPort where = SplitHostPart(hostPart);
    if (where.port)
        setPort(*where.port);
    if (!where.host.empty())
        setHost(where.host);

    if (RequestPath.empty()) {
        RequestPath.assign(1, '/'); // not = "/": g++ 12 -O3 warns falsely there
        CurrentUrl += "/";
    }

    // Proxy rules are chosen again on every pass, because a redirect can change the host or the
    // scheme.
    if (FUseProxyEnvironment) {
        const TProxyServer proxy = FProxyEnvironment.For(Secure, getHost());
        setProxy(proxy.Host);
        setProxyPort(proxy.Port);
        FProxyUserId = proxy.UserId;
        FProxyPassword = proxy.Password;
        FProxySecure = proxy.Secure;
    }
}

void THttpClient::BuildRequestHeader() {
    RequestHeaders.Clear();
    // An https request goes through a tunnel, as it would to the server.
    const bool viaProxy = !getProxy().empty() && !Secure;
    // Through a plain proxy the request line carries the absolute URL; otherwise it carries only
    // the target.
    RequestHeaders.Add(std::string(CommandWord(Command)) + " " +
                       (viaProxy ? AbsoluteUrl() : RequestPath) + " HTTP/1.0");
    if (viaProxy) {
        // The body ends with the connection, so the proxy must close it: a
        // proxy asked to keep it open leaves the reply waiting for ever.
        RequestHeaders.Add("Proxy-Connection: close");
        RequestHeaders.Add("Host: " + Authority(false));
        if (!FProxyUserId.empty())
            RequestHeaders.Add("Proxy-Authorization: " +
                               BasicCredentials(FProxyUserId, FProxyPassword));
    }
    // Through a proxy this rewrites the line added there: one Host line.
    RequestHeaders.SetHeader("Host", Authority(false));
    // Added rather than set, so both Accept lines are sent.
    RequestHeaders.Add("Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff");
    RequestHeaders.Add("Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript");

    const THeaderInfo& info = *FHeaderInfo;
    // SetHeader replaces any earlier line of the same name, so each of these headers appears once.
    if (!info.getLocalProgram().empty())
        RequestHeaders.SetHeader("User-Agent", info.getLocalProgram());
    if (!info.getLocalMailAddress().empty())
        RequestHeaders.SetHeader("From", info.getLocalMailAddress());
    if (!info.getCookie().empty())
        RequestHeaders.SetHeader("Cookie", info.getCookie());
    if (!info.getReferer().empty())
        RequestHeaders.SetHeader("Referer", info.getReferer());
    if (!info.getUserId().empty() && !info.getPassword().empty())
        RequestHeaders.SetHeader("Authorization",
                                 BasicCredentials(info.getUserId(), info.getPassword()));

    RequestHeaders.Add("Content-type: application/x-www-form-urlencoded");

    if (Command == CmdType::COPY || Command == CmdType::MOVE)
        RequestHeaders.Add("URI-header: " + TargetUri);
    else if (Command == CmdType::LINK || Command == CmdType::UNLINK)
        RequestHeaders.Add("Link: " + TargetUri);

    // LINK and UNLINK send no body, so they declare no length either.
    if (HasBody()) {
        // For a file upload the length is the file's size, measured before any byte is sent.
        const std::int32_t length =
            FOutputFileMode ? FileSize(SendData) : static_cast<std::int32_t>(SendData.size());
        RequestHeaders.Add("Content-Length: " + std::to_string(length));
    }
}

void THttpClient::SendRequest() {
    Write(RequestHeaders.Text());
    // The empty line ends the header block before any body.
    Writeln("");
    if (!HasBody())
        return;
    if (FOutputFileMode) {
        SendFile(SendData);
        return;
    }
    // The body goes out whole, NUL bytes included, as its Content-Length
    // declares; Write would stop at the first NUL and at 65,535 bytes.
    ReportStatus(8, "Write");
    // 65,535 is the largest length that fits SendBuffer's 16-bit parameter.
    constexpr std::size_t kBlock = std::numeric_limits<std::uint16_t>::max();
    for (std::size_t sent = 0; sent < SendData.size(); sent += kBlock) {
        const std::size_t length = std::min(kBlock, SendData.size() - sent);
        SendBuffer(SendData.data() + sent, static_cast<std::uint16_t>(length));
    }
}

void THttpClient::ReadReplyHeader() {
    net::ReplyHeader reply;
    platform::FileStream headerFile;
    // In file mode the header lines go to the file named by FHeader; otherwise they collect in
    // FHeader itself.
    if (FOutputFileMode) {
        headerFile.reset(platform::FileOpenStream(FHeader, "wb"));
        if (!headerFile)
            throw platform::EFileError("Cannot create file " + platform::ShownPath(FHeader));
    } else {
        FHeader.clear();
    }
    auto keep = [&](const std::string& line) {
        // Empty lines are skipped for the file, and appending one to the string adds nothing.
        if (!headerFile) {
            FHeader += line;
        } else if (!line.empty() &&
                   std::fwrite(line.data(), 1, line.size(), headerFile.get()) != line.size()) {
            throw platform::EFileError("Stream write error");
        }
    };
    std::string line = ReadHeaderLine();
    // The status line is parsed before the header lines; an empty first line leaves ReplyCode at
    // 0.
    reply.TakeStatusLine(line);
    if (!line.empty())
        ReplyCode = static_cast<std::int16_t>(reply.Code);
    keep(line);
    bool more = true;
    while (more) {
        line = ReadHeaderLine();
        // TakeLine returns false at the header's end, and that last line is kept as well.
        more = reply.TakeLine(line);
        keep(line);
    }

    ReplyCookie = reply.Cookie;
    FReplyHasLocation = reply.HasLocation;
    // ReplyLocation keeps its old value when the reply has none; Follows checks FReplyHasLocation
    // for that reason.
    if (reply.HasLocation)
        ReplyLocation = reply.Location;
    ContentLength = reply.ContentLength;
    ReplyContentType = reply.ContentType;
    ReplyContentEncoding = reply.ContentEncoding;
    DeclaredBodyLength = reply.BodyLength;
    FChunked = reply.Chunked;
    // Reset here so that a reply without a body reports zero.
    BodyReceived = 0;
}

} // namespace net
