/*
 * Deflates the bytes at level 9 in a single zlib call, with windowBits choosing the wrapper as
 * deflateInit2 takes it. The output buffer is sized by deflateBound, so one Z_FINISH pass has room
 * to end the stream, and it is then cut down to the bytes actually written.
 */
#include "tests/support/Compressed.h"

#include <zlib.h>

#include <stdexcept>

namespace testsupport {

QByteArray Compressed(const QByteArray& bytes, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start zlib's encoder");
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))),
                   '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    // Frees the encoder's state before the result is checked, so a failed stream throws without
    // leaking it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib's encoder did not finish");
    return out;
}

} // namespace testsupport
