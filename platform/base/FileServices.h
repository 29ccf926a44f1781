#pragma once
// The file-system and process services the program needs of the system.
// Unlike every other text of the program, a path is kept in the system's own
// bytes (UTF-8), exactly as the system gave it (environment, /proc/self/exe,
// the working directory, the alias file), and goes back to it unchanged: a
// file or directory may be named with any character, one that Windows-1250
// lacks included. A path becomes the program's text only where a message
// shows it (ShownPath). The separator is "/".

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using DWORD = std::uint32_t;

// A path as a message shows it, in the program's own text: a character
// Windows-1250 lacks shows as "?". Only for showing; such a text names no
// file.
std::string ShownPath(std::string_view path);

// The directory for temporary files, with a trailing "/": $TMPDIR when it
// names a usable directory, else /tmp. Writes it, NUL-terminated, into
// buffer and returns its length; returns 0 when no directory is usable or
// the text does not fit into bufferLength characters with its NUL.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);

bool DirectoryExists(const std::string& path);

// Creates one directory level; false when it could not be made.
bool CreateDir(const std::string& path);

bool FileExists(const std::string& path);

// The full path of the running executable.
std::string ExeName();

// Everything before the last "/" (no trailing separator); empty when none.
std::string ExtractFileDir(const std::string& path);

// Everything after the last "/".
std::string ExtractFileName(const std::string& path);

// The system calls open(2), fopen(3), rename(2) and unlink(2).
int FileOpen(const std::string& path, int flags, unsigned mode = 0);
std::FILE* FileOpenStream(const std::string& path, const char* mode);
// A stream of FileOpenStream that is closed with its owner. Where a failed
// close matters, close it by hand: std::fclose(stream.release()).
struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FileStream = std::unique_ptr<std::FILE, StreamCloser>;
bool RenameFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);

// True when the directory exists and the process may create files in it.
bool DirectoryWritable(const std::string& path);

// Creates a directory and every missing one above it; true when it exists
// afterwards.
bool ForceDirectories(const std::string& path);

// The user's home directory: $HOME when set and not empty, else the one of
// the user's account; empty when neither is known.
std::string HomeDirectory();

// The user's cache directory by the XDG base directory rules:
// $XDG_CACHE_HOME when it is an absolute path, else HomeDirectory() +
// "/.cache". Not created here.
std::string UserCacheDirectory();
// The user's state directory, the same way: $XDG_STATE_HOME when absolute,
// else HomeDirectory() + "/.local/state". Not created here.
std::string UserStateDirectory();

// Whole-file transfer. Failures raise EFileError: "Cannot open file " + path
// when the file cannot be opened, "Cannot create file " + path when it
// cannot be created, and the system's reason for a failed read or write
// (the path as ShownPath gives it).
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
// The same for a file that holds a secret, such as a password: it is
// readable and writable by its owner alone (mode 0600) from its first byte
// on, a file there before included, which it replaces whole. Needs a
// writable directory; a failure leaves the old file as it was.
void WritePrivateFile(const std::string& path, const std::string& data);

} // namespace platform
