#pragma once
// TContentDecoder: undoes the content coding of an HTTP reply body as the
// body arrives, block by block, handing the decoded bytes on. A server may
// compress a reply that was never asked to be compressed (a file served as
// its precompressed copy, a rule that forces gzip), and what it sends is
// then no longer the file. Memory stays the same whatever the body's size.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct z_stream_s;

namespace net {

class TContentDecoder {
public:
    using Sink = std::function<void(const char* bytes, std::size_t size)>;

    // coding is the reply's Content-Encoding value: none (empty or
    // "identity"), "gzip", "x-gzip" or "deflate" (the zlib format, or the
    // bare deflate data some servers send for it), in any letter case.
    // Another coding raises platform::Exception naming it.
    TContentDecoder(const std::string& coding, Sink sink);
    ~TContentDecoder();
    TContentDecoder(const TContentDecoder&) = delete;
    TContentDecoder& operator=(const TContentDecoder&) = delete;

    // The next bytes of the body. Data that is not of the coding raises
    // platform::Exception.
    void Write(const char* bytes, std::size_t size);
    // The body has ended: raises platform::Exception when the coded data
    // stops short of its end.
    void Finish();

private:
    enum class Coding { Identity, Gzip, Deflate };
    void Start(int windowBits);
    void Inflate(const char* bytes, std::size_t size);
    // After a gzip member: starts the next one when FPending begins one.
    void NextMember();

    Coding FCoding = Coding::Identity;
    Sink FSink;
    struct StreamEnd {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, StreamEnd> FStream; // once the form of the data is known
    bool FEnded = false;             // the coded data has reached its end (so far, for gzip)
    bool FTrailing = false;          // gzip: what follows the last member is not looked at
    std::string FPending;            // deflate: the first bytes, until the form is known
    std::unique_ptr<char[]> FOutput; // one block of decoded bytes
};

} // namespace net
