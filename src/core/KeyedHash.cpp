#include "core/KeyedHash.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/RunFailure.h"

namespace {

uint64_t RotateLeft(uint64_t value, unsigned bits)
{
    return (value << bits) | (value >> (64 - bits));
}

uint64_t LittleEndianWord(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return le64toh(word);
}

// One round of SipHash over its four words of state.
inline void Round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3)
{
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
}

// One round a word, three at the end: SipHash-1-3, the variant that hash
// tables keyed against chosen input take for its speed. Its margin is ample
// here, where the bytes are chosen before the key is drawn and no value is
// ever shown.
constexpr int WORD_ROUNDS = 1;
constexpr int FINAL_ROUNDS = 3;

struct KeyState {
    uint64_t m_Words[4];
};

KeyState KeyedState(const uint8_t (&key)[KeyedHash::KEY_SIZE])
{
    const uint64_t k0 = LittleEndianWord(key);
    const uint64_t k1 = LittleEndianWord(key + 8);
    return {{0x736F6D6570736575ull ^ k0, 0x646F72616E646F6Dull ^ k1, 0x6C7967656E657261ull ^ k0,
             0x7465646279746573ull ^ k1}};
}

// Reads `count` bytes of the kernel's random device, where the system call
// is not to be had (a kernel before 3.17, a filter of system calls that
// refuses it). A file that is no character device (an image without /dev
// that holds a plain file of that name) gives nothing.
bool ReadRandomDevice(uint8_t* bytes, size_t count)
{
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0)
        return false;
    struct stat info;
    bool done = ::fstat(device, &info) == 0;
    if (done && !S_ISCHR(info.st_mode)) {
        errno = ENODEV;
        done = false;
    }
    while (done && count > 0) {
        const ssize_t got = ::read(device, bytes, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            done = false;
            break;
        }
        bytes += got;
        count -= size_t(got);
    }
    const int error = errno;
    ::close(device);
    errno = error;
    return done;
}

const KeyState& RunKey()
{
    // Drawn once, by the first thread that needs it; a draw that failed
    // ended the run before any hash could be made with no key.
    static const KeyState state = [] {
        uint8_t key[KeyedHash::KEY_SIZE];
        if (!KeyedHash::DrawKey(key)) {
            const int error = errno;
            Console::PrintError("Failure to read the system's random source: %s\n",
                                std::strerror(error ? error : EIO));
            throw RunFailure(-1);
        }
        return KeyedState(key);
    }();
    return state;
}

}  // namespace

KeyedHash::KeyedHash()
{
    std::memcpy(m_State, RunKey().m_Words, sizeof m_State);
}

KeyedHash::KeyedHash(const uint8_t (&key)[KEY_SIZE])
{
    std::memcpy(m_State, KeyedState(key).m_Words, sizeof m_State);
}

void KeyedHash::Add(const uint8_t* bytes, size_t count)
{
    m_Length += count;
    uint64_t v0 = m_State[0], v1 = m_State[1], v2 = m_State[2], v3 = m_State[3];
    const auto mixIn = [&](uint64_t word) {
        v3 ^= word;
        for (int i = 0; i < WORD_ROUNDS; ++i)
            Round(v0, v1, v2, v3);
        v0 ^= word;
    };
    size_t at = 0;
    if (m_Carried > 0) {
        const size_t fill = count < 8 - m_Carried ? count : 8 - m_Carried;
        std::memcpy(m_Carry + m_Carried, bytes, fill);
        m_Carried += unsigned(fill);
        at = fill;
        if (m_Carried < 8)
            return;
        mixIn(LittleEndianWord(m_Carry));
        m_Carried = 0;
    }
    for (; count - at >= 8; at += 8)
        mixIn(LittleEndianWord(bytes + at));
    if (at < count) {
        std::memcpy(m_Carry, bytes + at, count - at);
        m_Carried = unsigned(count - at);
    }
    m_State[0] = v0;
    m_State[1] = v1;
    m_State[2] = v2;
    m_State[3] = v3;
}

uint64_t KeyedHash::Value() const
{
    uint64_t v0 = m_State[0], v1 = m_State[1], v2 = m_State[2], v3 = m_State[3];
    // The last word holds the bytes of a word not yet whole and, in its top
    // byte, the length of the run.
    uint64_t last = m_Length << 56;
    for (unsigned i = 0; i < m_Carried; ++i)
        last |= uint64_t(m_Carry[i]) << (8 * i);
    v3 ^= last;
    for (int i = 0; i < WORD_ROUNDS; ++i)
        Round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int i = 0; i < FINAL_ROUNDS; ++i)
        Round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

bool KeyedHash::DrawKey(uint8_t (&key)[KEY_SIZE])
{
    size_t got = 0;
    while (got < KEY_SIZE) {
        const ssize_t read = ::getrandom(key + got, KEY_SIZE - got, 0);
        if (read > 0) {
            got += size_t(read);
            continue;
        }
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0 && (errno == ENOSYS || errno == EPERM))
            return ReadRandomDevice(key, KEY_SIZE);
        if (read == 0)
            errno = EIO;
        return false;
    }
    return true;
}
