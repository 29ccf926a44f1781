#pragma once
// Coded test data, made by zlib's own encoder: what a server sends for a
// body with a content encoding, independent of the decoder under test.

#include <QByteArray>

namespace testsupport {

// The bytes deflated at the best compression, in the form windowBits gives
// it as deflateInit2 takes it: 15 the zlib format ("deflate" over HTTP),
// -15 bare deflate data, 31 the gzip format, as `gzip -9` writes it.
QByteArray Compressed(const QByteArray& bytes, int windowBits);

} // namespace testsupport
