#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace quillet::fuzz {

// The readers under test take a path. Each input is written into one anonymous in-memory file
// (a regular file to every stat and open), rewritten for every run, so fuzzing never touches
// the disk and leaves nothing behind.
class InputFile {
public:
    InputFile()
        : m_fd(memfd_create("quillet-fuzz-input", 0)) {
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { ::close(m_fd); }

    // Replaces the file's contents with the input; returns its path.
    const QString& write(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(m_fd, 0) != 0)
            fail("ftruncate");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                fail("pwrite");
            done += std::size_t(n);
        }
        return m_path;
    }

private:
    [[noreturn]] static void fail(const char* what) {
        std::perror(what);
        std::abort();
    }
    int m_fd;
    QString m_path;
};

} // namespace quillet::fuzz
