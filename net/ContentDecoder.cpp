#include "net/ContentDecoder.h"

#include "platform/base/Exception.h"

#include <zlib.h>

#include <memory>
#include <string_view>

namespace net {

namespace {

constexpr std::size_t kOutputBlock = std::size_t{64} * 1024;

// A coding's name as the header gives it, without the blanks around it and
// in lower case: names of codings are ASCII and compare without regard to case.
std::string CodingName(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// A zlib stream starts with a header whose first byte names deflate and
// whose two bytes, read as a number, divide by 31 (RFC 1950).
bool ZlibHeader(unsigned char first, unsigned char second) {
    return (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0;
}

} // namespace

TContentDecoder::TContentDecoder(const std::string& coding, Sink sink) : FSink(std::move(sink)) {
    const std::string name = CodingName(coding);
    if (name.empty() || name == "identity") {
        FCoding = Coding::Identity;
    } else if (name == "gzip" || name == "x-gzip") {
        FCoding = Coding::Gzip;
        Start(15 + 16); // the gzip wrapper only
    } else if (name == "deflate") {
        FCoding = Coding::Deflate; // started once the first two bytes tell which form
    } else {
        throw platform::Exception("the reply is sent in the content encoding '" + coding +
                                  "', which the program cannot decode");
    }
}

TContentDecoder::~TContentDecoder() = default;

void TContentDecoder::StreamEnd::operator()(z_stream_s* stream) const {
    inflateEnd(stream);
    delete stream;
}

void TContentDecoder::Start(int windowBits) {
    auto stream = std::make_unique<z_stream>();
    if (inflateInit2(stream.get(), windowBits) != Z_OK)
        throw platform::Exception("the compressed reply cannot be decoded: out of memory");
    FStream.reset(stream.release());
}

void TContentDecoder::Write(const char* bytes, std::size_t size) {
    if (FCoding == Coding::Identity) {
        if (size > 0)
            FSink(bytes, size);
        return;
    }
    if (FCoding == Coding::Deflate && !FStream) {
        // "deflate" means the zlib format, but servers have long sent bare
        // deflate data under that name; the first two bytes tell them
        // apart. They are kept until both are there.
        FPending.append(bytes, size);
        if (FPending.size() < 2)
            return;
        Start(ZlibHeader(static_cast<unsigned char>(FPending[0]),
                         static_cast<unsigned char>(FPending[1]))
                  ? 15
                  : -15);
        const std::string pending = std::move(FPending);
        FPending.clear();
        Inflate(pending.data(), pending.size());
        return;
    }
    if (FEnded) {
        // Between two gzip members, or after the last: only the start of
        // another member is data; anything else after the end is dropped.
        if (FCoding == Coding::Gzip && !FTrailing) {
            FPending.append(bytes, size);
            NextMember();
        }
        return;
    }
    Inflate(bytes, size);
}

void TContentDecoder::NextMember() {
    if (FPending.size() < 2)
        return;
    if (static_cast<unsigned char>(FPending[0]) != 0x1F ||
        static_cast<unsigned char>(FPending[1]) != 0x8B) {
        FTrailing = true;
        FPending.clear();
        return;
    }
    inflateReset(FStream.get());
    FEnded = false;
    const std::string pending = std::move(FPending);
    FPending.clear();
    Inflate(pending.data(), pending.size());
}

void TContentDecoder::Inflate(const char* bytes, std::size_t size) {
    if (!FOutput)
        FOutput = std::make_unique<char[]>(kOutputBlock);
    FStream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    FStream->avail_in = static_cast<uInt>(size);
    while (!FEnded) {
        FStream->next_out = reinterpret_cast<Bytef*>(FOutput.get());
        FStream->avail_out = static_cast<uInt>(kOutputBlock);
        const int result = inflate(FStream.get(), Z_NO_FLUSH);
        const std::size_t produced = kOutputBlock - FStream->avail_out;
        if (produced > 0)
            FSink(FOutput.get(), produced);
        if (result == Z_STREAM_END) {
            // A gzip body may hold several members one after the other
            // (RFC 1952), and the next may start in a later block.
            FEnded = true;
            if (FCoding == Coding::Gzip) {
                FPending.assign(reinterpret_cast<const char*>(FStream->next_in), FStream->avail_in);
                NextMember();
            }
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw platform::Exception(std::string("the compressed reply is damaged (") +
                                      (FStream->msg ? FStream->msg : "no detail") + ")");
        if (FStream->avail_in == 0 && FStream->avail_out != 0)
            break; // all taken, nothing more to give out
        if (result == Z_BUF_ERROR)
            break;
    }
}

void TContentDecoder::Finish() {
    if (FCoding != Coding::Identity && !FEnded)
        throw platform::Exception("the compressed reply ends before its end");
}

} // namespace net
