// The floor of a run's digest: the SHA-1 of each file given, taken by the
// system's OpenSSL as the verifier takes it, over reads of 1 MiB into one
// buffer on one thread, with nothing else done with the bytes. Prints what
// sha1sum prints. tools/bench gives each row's time as a ratio to it too.
//
//   nivora_sha1_floor <file>...

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/RunFailure.h"
#include "core/Sha1Digest.h"

namespace {

constexpr size_t READ_SIZE = size_t(1) << 20;

// The digest of the file at `path` in `sum`; false, having said why, when
// it cannot be read.
bool HashFile(const char* path, std::vector<uint8_t>& buffer, uint8_t (&sum)[Sha1Digest::SIZE])
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
        return false;
    }
    Sha1Digest digest;
    for (;;) {
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
            ::close(file);
            return false;
        }
        if (got == 0)
            break;
        if (!digest.Update(buffer.data(), size_t(got)))
            digest.Fail();
    }
    ::close(file);
    if (!digest.Final(sum))
        digest.Fail();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file...\n", argv[0]);
        return 2;
    }
    return StatusOfRun([&] {
        std::vector<uint8_t> buffer(READ_SIZE);
        int status = 0;
        for (int i = 1; i < argc; ++i) {
            uint8_t sum[Sha1Digest::SIZE];
            if (!HashFile(argv[i], buffer, sum)) {
                status = 1;
                continue;
            }
            for (const uint8_t byte : sum)
                std::printf("%02x", byte);
            std::printf("  %s\n", argv[i]);
        }
        return status;
    });
}
