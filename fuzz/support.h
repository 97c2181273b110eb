// What the fuzz targets share: a private working folder under $TMPDIR for the readers that
// take a file, writing an input there, and a report that ends the run when a property fails
// (libFuzzer then keeps the input as a crash).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Stops the run on a broken property: the message, then abort() so that libFuzzer saves the input.
[[noreturn]] inline void Fail(const char *what, std::string_view detail = {}) {
    std::fprintf(stderr, "\nproperty failed: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void Check(bool ok, const char *what, std::string_view detail = {}) {
    if (!ok) Fail(what, detail);
}

// A folder of its own under $TMPDIR, made once per process and removed at its normal end.
inline const std::string &WorkDir() {
    // Never destroyed: the handler that removes the folder at exit still needs its name.
    static const std::string &dir = *[] {
        const char *tmp = std::getenv("TMPDIR");
        auto *pattern = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/kestr-fuzz-XXXXXX");
        if (mkdtemp(pattern->data()) == nullptr) Fail("cannot make a working folder", *pattern);
        return pattern;
    }();
    return dir;
}

// Removes every entry of a folder (not its subfolders' contents: none are made there).
inline void EmptyDir(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string path = dir + "/" + e->d_name;
        if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    }
    closedir(d);
}

inline void RemoveWorkDirAtExit() {
    std::atexit([] {
        EmptyDir(WorkDir());
        rmdir(WorkDir().c_str());
    });
}

inline void WriteFile(const std::string &path, const void *data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot write", path);
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) Fail("cannot write", path);
        p += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
}

// The lowest free file descriptor: a reader that leaks one moves it up.
inline int LowestFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd;
}

// Standard output to /dev/null: readers print their complaints there, which would drown
// libFuzzer's own report.
inline void SilenceStandardOutput() {
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

// true when every byte of the field up to its first NUL lies inside it.
template <size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace fuzzsupport
