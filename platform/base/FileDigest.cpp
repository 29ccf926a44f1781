/*
 * Sha256File opens the file, feeds it in 64 KiB reads to an OpenSSL SHA-256 context and writes the
 * digest as lower-case hex. A failure to open or read raises EFileError with the system's error
 * text, and a guard closes the descriptor on every way out, throws included.
 */
#include "platform/base/FileDigest.h"

#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::string Sha256File(const std::string& path) {
    // fail takes errno as an argument, so the value is read at the failing call, before ShownPath
    // or the string building can change errno.
    auto fail = [&](int error) {
        std::string message = "Cannot read file ";
        message += ShownPath(path);
        message += ": ";
        message += std::strerror(error);
        throw EFileError(message);
    };
    const int descriptor = FileOpen(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail(errno);
    struct Close {
        int descriptor;
        ~Close() { ::close(descriptor); }
    } close{descriptor};

    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw Exception("SHA-256 is not available");
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // A read cut short by a signal is tried again, not reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(errno);
        // A read of zero bytes is end of file, and the digest is finished.
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high nibble first: 0x3A gives "3a". SHA-256's 32 bytes give 64
    // digits.
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

} // namespace platform
