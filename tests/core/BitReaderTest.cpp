#include "core/BitReader.h"
#include "core/InputMappings.h"
#include "core/OutputFile.h"
#include "core/RunFailure.h"
#include "core/Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include <random>
#include <vector>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/AimedChecksum.h"
#include "support/ByteWriter.h"
#include "support/GuardedFifo.h"
#include "support/ResidentMapping.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

// Reference for bit reads: the value of bits [pos, pos + n) of the data, one bit at a time.
uint64_t SlowBits(const std::vector<uint8_t>& data, uint64_t pos, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t bit = pos + i;
        v = (v << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return v;
}

TEST(BitReader, ReadsTwelveBitsPackedFromTheTop)
{
    const auto data = Bytes({0xAB, 0xCD});
    BitReader reader(data.data(), data.size());
    uint8_t out[2] = {0xFF, 0xFF};
    ASSERT_TRUE(reader.ReadBits(out, 12));
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xC0);
    EXPECT_EQ(reader.BitPosition(), 12u);

    BitReader again(data.data(), data.size());
    EXPECT_EQ(again.ReadPartial(12), 0xABCu);
}

TEST(BitReader, UnalignedReadBitsMatchesBitByBitReference)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(64);
    for (auto& b : data)
        b = uint8_t(random());
    for (uint64_t start = 0; start < 24; ++start) {
        for (uint64_t n = 1; n <= 70; ++n) {
            BitReader reader(data.data(), data.size());
            ASSERT_TRUE(reader.SetBitPosition(start));
            uint8_t out[16] = {};
            ASSERT_TRUE(reader.ReadBits(out, n));
            for (uint64_t i = 0; i < n; ++i) {
                const unsigned got = (out[i >> 3] >> (7 - (i & 7))) & 1;
                ASSERT_EQ(got, SlowBits(data, start + i, 1)) << "start " << start << " n " << n << " bit " << i;
            }
            // Bits after the n copied stay zero in the last byte.
            if (n & 7) {
                EXPECT_EQ(out[n >> 3] & BitReader::LOW_BITMASK[8 - (n & 7)], 0);
            }
            EXPECT_EQ(reader.BitPosition(), start + n);
        }
    }
}

TEST(BitReader, PartialReadsOfEveryWidthAtEveryOffsetUpToTheLastByte)
{
    // Short buffers exercise the path near the end of the data, where fewer
    // than eight bytes remain.
    std::mt19937 random(11);
    for (size_t size : {1u, 3u, 8u, 9u, 17u}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data)
            b = uint8_t(random());
        for (uint64_t start = 0; start < size * 8; ++start) {
            for (unsigned n = 1; n <= 64 && start + n <= size * 8; ++n) {
                BitReader reader(data.data(), data.size());
                reader.SetBitPosition(start);
                ASSERT_EQ(reader.ReadPartial(int(n)), SlowBits(data, start, n))
                    << "size " << size << " start " << start << " n " << n;
                ASSERT_EQ(reader.BitPosition(), start + n);
            }
        }
    }
}

TEST(BitReader, IntegersBigAndLittleEndianAtAnyBitOffset)
{
    const auto data = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    BitReader reader(data.data(), data.size());
    EXPECT_EQ(reader.ReadLong(true), 0x01020304u);
    reader.SetBitPosition(0);
    EXPECT_EQ(reader.ReadLong(false), 0x04030201u);
    reader.SetBitPosition(0);
    EXPECT_EQ(reader.ReadShort(), 0x0102u);
    EXPECT_EQ(reader.ReadShort(false), 0x0403u);
    reader.SetBitPosition(0);
    EXPECT_EQ(reader.ReadLongLong(), 0x0102030405060708ull);
    EXPECT_EQ(reader.ReadByte(), 0x09u);
    reader.SetBitPosition(4);
    EXPECT_EQ(reader.ReadLongLong(), 0x1020304050607080ull | 0x0ull);
    reader.SetBitPosition(4);
    EXPECT_EQ(reader.ReadByte(), 0x10u);
}

TEST(BitReader, OverrunLeavesCursorAndCountsOnePartialFailure)
{
    const auto data = Bytes({0xAB, 0xCD});
    BitReader reader(data.data(), data.size());
    reader.SetBitPosition(12);  // four bits into the last byte
    const int before = BitReader::PartialFailures();
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.ReadPartial(8), 0u);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message,
              "ReadBits: Failed to get buffer at byte position 1(0x1) for 1(0x1) bytes.\n"
              "Total buffer size is 2(0x2)bytes.\n");
    EXPECT_EQ(reader.BitPosition(), 12u);
    EXPECT_EQ(BitReader::PartialFailures(), before + 1);
}

TEST(BitReader, FixedReadsPastTheEndGiveZeroUncounted)
{
    const auto data = Bytes({0xAB, 0xCD, 0xEF});
    BitReader reader(data.data(), data.size());
    const int before = BitReader::PartialFailures();
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.ReadLong(), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("for 4(0x4) bytes"), std::string::npos);
    EXPECT_EQ(reader.BitPosition(), 0u);
    EXPECT_EQ(BitReader::PartialFailures(), before);
    uint8_t out[4] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.ReadBits(out, 25));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out[0], 1);  // destination untouched on failure
}

TEST(BitReader, SkipWithNullDestinationIsSilentPastTheEnd)
{
    const auto data = Bytes({1, 2});
    BitReader reader(data.data(), data.size());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.ReadBits(nullptr, 17));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(reader.ReadBits(nullptr, 16));
    EXPECT_EQ(reader.BitPosition(), 16u);
    EXPECT_TRUE(reader.ReadBits(nullptr, 0));
}

TEST(BitReader, PositionAlignmentAndLogicalSize)
{
    const auto data = Bytes({1, 2, 3, 4});
    BitReader reader(data.data(), data.size());
    EXPECT_TRUE(reader.SetBitPosition(32));
    EXPECT_FALSE(reader.SetBitPosition(33));
    EXPECT_EQ(reader.BitPosition(), 32u);

    reader.SetBitPosition(9);
    EXPECT_TRUE(reader.AlignByte());
    EXPECT_EQ(reader.BitPosition(), 16u);
    EXPECT_TRUE(reader.AlignByte());
    EXPECT_EQ(reader.BitPosition(), 16u);

    EXPECT_FALSE(reader.SetBufferSize(4));  // the full size cannot be set
    EXPECT_TRUE(reader.SetBufferSize(3));
    EXPECT_EQ(reader.BufferSize(), 3u);
    EXPECT_FALSE(reader.SetBufferSize(4));
    EXPECT_FALSE(reader.SetBitPosition(32));
    reader.SetBitPosition(23);
    EXPECT_TRUE(reader.AlignByte());
    EXPECT_EQ(reader.BitPosition(), 24u);

    // A cursor left beyond a lowered end reads nothing and stays where it is.
    BitReader shrunk(data.data(), data.size());
    shrunk.SetBitPosition(32);
    EXPECT_TRUE(shrunk.SetBufferSize(2));
    testing::internal::CaptureStderr();
    EXPECT_EQ(shrunk.ReadByte(), 0u);
    std::string text;
    EXPECT_FALSE(shrunk.ReadString(text, 1));
    EXPECT_FALSE(shrunk.AlignByte());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(shrunk.BitPosition(), 32u);

    EXPECT_NE(reader.GetBuffer(1, 2), nullptr);
    EXPECT_EQ(reader.GetBuffer(1, 3), nullptr);
    EXPECT_EQ(reader.GetBuffer(UINT64_MAX, 2), nullptr);  // no wrap-around
    EXPECT_EQ(reader.GetBuffer(0, UINT64_MAX), nullptr);
}

struct StringCase {
    const char* name;
    std::vector<uint8_t> data;
    uint64_t start;
    uint64_t maxBytes;
    bool ok;
    std::string text;
    uint64_t endBit;
};

TEST(BitReader, ReadStringCases)
{
    const StringCase cases[] = {
        {"terminated", {'a', 'b', 0, 'z'}, 0, 4, true, "ab", 24},
        {"empty string", {0, 'x'}, 0, 2, true, "", 8},
        {"ends inside data although max passes the end", {'a', 'b', 0}, 0, 100, true, "ab", 24},
        {"bit offset ignored", {'a', 'b', 0, 0}, 3, 4, true, "ab", 27},
        {"no terminator within max", {'a', 'b', 'c', 0}, 0, 3, false, "No NULL terminator found in string", 0},
        {"no terminator before end", {'a', 'b', 'c'}, 0, 5, false, "String max bytes goes beyond end of file", 0},
        {"zero max", {0}, 0, 0, false, "No NULL terminator found in string", 0},
    };
    for (const auto& c : cases) {
        BitReader reader(c.data.data(), c.data.size());
        reader.SetBitPosition(c.start);
        std::string out;
        EXPECT_EQ(reader.ReadString(out, c.maxBytes), c.ok) << c.name;
        EXPECT_EQ(out, c.text) << c.name;
        EXPECT_EQ(reader.BitPosition(), c.ok ? c.endBit : c.start) << c.name;
    }
}

TEST(BitReader, MapsAFileAndCopiesRangesToAnotherFile)
{
    test::TempDir dir;
    test::ByteWriter w;
    w.Box("free", [&] { w.Str("payload!"); });
    const std::string path = dir.Write("in.bin", w.Vector());
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.OpenFailure(), "");
    EXPECT_EQ(reader.BufferSize(), w.Size());
    EXPECT_EQ(reader.Path(), path);
    EXPECT_EQ(reader.ReadLong(), 16u);
    EXPECT_EQ(reader.ReadLong(), fourCC('f', 'r', 'e', 'e'));

    const std::string outPath = dir.File("out.bin");
    OutputFile out(outPath);
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(reader.WriteToFile(out, 8));
    EXPECT_EQ(reader.BitPosition(), 128u);
    EXPECT_TRUE(reader.WriteToFile(out, 0));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.WriteToFile(out, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WriteToFiledata request past file length. Current = 16 count = 1 size = 16\n");
    out.Finish();
    EXPECT_EQ(test::TempDir::Read(outPath), "payload!");
}

// CopyToFile from a reader of a file and from one of memory: the bytes from
// the byte that holds the cursor land where the stream stands, between what
// was written through the stream before (still in its buffer) and after.
TEST(BitReader, CopyToFilePutsTheBytesWhereTheStreamStands)
{
    test::TempDir dir;
    std::vector<uint8_t> bytes(700 * 1024 + 11);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 11));
    const std::string path = dir.Write("in.bin", bytes);
    const struct {
        uint64_t startBit;
        uint64_t count;
    } copies[] = {{0, 1}, {8 * 3 + 5, 100000}, {8 * 4096, bytes.size() - 4096}, {8 * 9, 0}};
    for (bool inMemory : {false, true}) {
        for (const auto& c : copies) {
            SCOPED_TRACE(std::string(inMemory ? "memory" : "file") + ", bit " + std::to_string(c.startBit) + ", " +
                         std::to_string(c.count) + " bytes");
            std::unique_ptr<BitReader> reader(inMemory ? new BitReader(bytes.data(), bytes.size())
                                                       : new BitReader(path.c_str()));
            ASSERT_TRUE(reader->IsOpen());
            ASSERT_TRUE(reader->SetBitPosition(c.startBit));
            const std::string outPath = dir.File("out.bin");
            OutputFile out(outPath, "w+b");
            ASSERT_TRUE(out.IsOpen());
            std::fputs("head", out.File());
            EXPECT_TRUE(reader->CopyToFile(out, c.count));
            EXPECT_EQ(reader->BitPosition(), c.startBit + 8 * c.count);
            std::fputs("tail", out.File());
            ASSERT_TRUE(out.TryClose());
            out.Commit();
            const size_t from = size_t(c.startBit / 8);
            EXPECT_EQ(test::TempDir::Read(outPath),
                      "head" + std::string(bytes.begin() + from, bytes.begin() + from + c.count) + "tail");
        }
    }
}

// Copying the samples of a large input through its mapping brought every
// page of them into the process only to be written out once.
TEST(BitReader, CopyToFileLeavesTheMappingOfAFileUntouched)
{
    test::TempDir dir;
    const std::string path = dir.Write("in.bin", std::string(2 << 20, 'x'));
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    const uint8_t* mapping = reader.GetBuffer(0, 1);
    if (!test::ResidentBytesOfMapping(mapping))
        GTEST_SKIP() << "the system does not tell what of a mapping is resident";
    OutputFile out(dir.File("out.bin"));
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(reader.CopyToFile(out, reader.BufferSize()));
    EXPECT_EQ(test::ResidentBytesOfMapping(mapping), uint64_t(0));
    ASSERT_TRUE(out.TryClose());
    out.Commit();
    EXPECT_EQ(test::TempDir::Read(dir.File("out.bin")), std::string(2 << 20, 'x'));
}

TEST(BitReader, CopyToFilePastTheEndSaysSoAndWritesNothing)
{
    test::TempDir dir;
    const std::string path = dir.Write("in.bin", std::string("0123456789"));
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    reader.SetBitPosition(8 * 4);
    OutputFile out(dir.File("out.bin"));
    ASSERT_TRUE(out.IsOpen());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.CopyToFile(out, 7));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WriteToFiledata request past file length. Current = 4 count = 7 size = 10\n");
    EXPECT_EQ(reader.BitPosition(), 8u * 4);
    out.Finish();
    EXPECT_EQ(test::TempDir::Read(dir.File("out.bin")), "");
}

// A copy that fails ends the run as a write that fails does, in its words,
// and names the file it was written to: "WriteToFile error - File too large"
// named none, and had words of its own.
TEST(BitReaderDeathTest, FailedCopyEndsTheProcessAsAFailedWrite)
{
    test::TempDir dir;
    const std::string path = dir.Write("in.bin", std::string(50000, 'y'));
    const std::string track = dir.File("track-1-avc1.dat");
    for (bool copy : {false, true}) {
        EXPECT_EXIT(
            {
                test::LimitFileSizes(4096);
                BitReader reader(path.c_str());
                std::_Exit(StatusOfRun([&] {
                    OutputFile out(track);
                    // More than the stream holds: it goes to the file at once.
                    if (copy)
                        reader.CopyToFile(out, 40000);
                    else
                        reader.WriteToFile(out, 40000);
                    return 0;
                }) & 0xFF);
            },
            testing::ExitedWithCode(255),
            "^Failure to write output file " + track + ": File too large\n$")
            << (copy ? "copy" : "write");
        EXPECT_EQ(test::SortedNames(dir.Path()), std::vector<std::string>{"in.bin"});
    }
}

// The faults of a read of the mapped input, each in a child process: the
// fault stays noted for the rest of the process.
// - An input cut short while it is mapped (another process truncates it):
//   reads of the pages past the new end raised SIGBUS, which ended the
//   process without a word. They now read zeros, what lies before the cut is
//   still what the file holds, and the reader says that its input changed.
// - A read that the system fails (an input/output error of the disk under
//   the file) faults as a read past the file's end does, and was reported as
//   an input that changed. The file is as long as it was: the reader says
//   that a read of it failed. The fault is raised as the system raises it, by
//   the process to itself.
TEST(BitReaderDeathTest, AFaultOfTheMappedInputEndsTheRunWithItsCause)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const auto cut = [page](BitReader& reader, const std::string& path) {
        if (reader.InputChanged() || ::truncate(path.c_str(), off_t(page)) != 0)
            return false;
        reader.SetBitPosition(uint64_t(2 * page + 5) * 8);
        if (reader.ReadByte() != 0 || !reader.InputChanged())
            return false;
        reader.SetBitPosition(8);
        return reader.ReadByte() == 'y';
    };
    const auto failedRead = [page](BitReader& reader, const std::string&) {
        const uint8_t* at = reader.GetBuffer(2 * page, 1);
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        info.si_signo = SIGBUS;
        info.si_code = BUS_ADRERR;
        info.si_addr = const_cast<uint8_t*>(at);
        return at && ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::syscall(SYS_gettid), SIGBUS, &info) == 0;
    };
    const struct {
        const char* name;
        std::function<bool(BitReader&, const std::string&)> fault;
        const char* before;
        const char* after;
    } cases[] = {
        {"cut short", cut, "Input file changed during the analysis: ", ""},
        {"failed read", failedRead, "Failure to read input file ", ": Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("input.uvu", std::string(4 * page, 'y'));
        EXPECT_EXIT(
            {
                InputMappings::GuardReads();
                BitReader reader(path.c_str());
                if (!c.fault(reader, path))
                    std::_Exit(3);
                if (!InputMappings::AnyFaulted())
                    std::_Exit(4);
                std::_Exit(StatusOfRun([&] {
                    reader.CheckInput();
                    return 5;
                }) & 0xFF);
            },
            testing::ExitedWithCode(255), "^" + std::string(c.before) + path + c.after + "\n$");
    }
}

// A copy from a file cut short under it blamed the write ("WriteToFile
// error - Input/output error"); it says that the input changed, as do the
// checks that find the file shorter than it was without a read past its end.
TEST(BitReaderDeathTest, ACopyFromAFileCutShortSaysThatTheInputChanged)
{
    test::TempDir dir;
    const std::string track = dir.File("track.dat");
    for (const bool copy : {true, false}) {
        const std::string path = dir.Write("input.uvu", std::string(3 << 20, 'y'));
        EXPECT_EXIT(
            {
                BitReader reader(path.c_str());
                OutputFile out(track);
                if (!out.IsOpen() || ::truncate(path.c_str(), 1 << 20) != 0)
                    std::_Exit(3);
                std::_Exit(StatusOfRun([&] {
                    if (copy)
                        reader.CopyToFile(out, 3 << 20);
                    else
                        reader.CheckInput();
                    return 0;
                }) & 0xFF);
            },
            testing::ExitedWithCode(255), "^Input file changed during the analysis: " + path + "\n$")
            << (copy ? "copy" : "check");
    }
}

// A file that grows under the analysis is not changed: its mapped part is
// as it was, and the analysis goes on.
TEST(BitReader, AnInputThatGrowsIsNotChanged)
{
    test::TempDir dir;
    const std::string path = dir.Write("input.uvu", std::string(5000, 'y'));
    BitReader reader(path.c_str());
    {
        std::ofstream more(path, std::ios::app);
        more << std::string(100000, 'z');
    }
    EXPECT_FALSE(reader.InputChanged());
    reader.CheckInput();
    reader.SetBitPosition(4999 * 8);
    EXPECT_EQ(reader.ReadByte(), 'y');
    EXPECT_EQ(reader.BufferSize(), 5000u);
}

// What another process may do to an input under the analysis, and whether
// the reader then takes it for changed: what it read is not the file's any
// more once the file is shorter, written over or another file under its
// name. An append is not a change (the mapped part is as it was); a write
// over the file is told by its modification time moving while the file did
// not grow, also after an append.
TEST(BitReader, WhatChangesAnInputAndWhatDoesNot)
{
    using Change = std::function<void(const std::string& path)>;
    const Change nothing = [](const std::string&) {};
    const Change append = [](const std::string& path) {
        std::ofstream(path, std::ios::app | std::ios::binary) << std::string(3000, 'z');
    };
    const Change overwrite = [](const std::string& path) {
        const int file = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::pwrite(file, "x", 1, 100), 1);
        ::close(file);
    };
    const Change cut = [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 4000), 0); };
    const Change replace = [](const std::string& path) {
        const std::string copy = path + ".copy";
        std::ofstream(copy, std::ios::binary) << std::string(5000, 'y');
        ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
    };
    const Change remove = [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); };
    struct Case {
        const char* name;
        Change first;  // before a look that finds no change
        Change then;
        bool changed;
    };
    const Case cases[] = {
        {"left alone", nothing, nothing, false},
        {"appended to", nothing, append, false},
        {"appended to twice, looked at between", append, append, false},
        {"cut short", nothing, cut, true},
        {"written over in place", nothing, overwrite, true},
        {"written over in place after an append", append, overwrite, true},
        {"replaced by a copy of itself under its name", nothing, replace, true},
        {"removed", nothing, remove, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.Write("input.uvu", std::string(5000, 'y'));
        // A modification time well in the past: a write now moves it,
        // however coarse the file system's clock.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        BitReader reader(path.c_str());
        ASSERT_TRUE(reader.IsOpen());
        c.first(path);
        EXPECT_FALSE(reader.InputChanged());
        c.then(path);
        EXPECT_EQ(reader.InputChanged(), c.changed);
    }
}

// A fault that is no read of an input's mapping ends the process as it did
// before the handler: by SIGBUS, or through the handler there was (a
// sanitizer's report).
TEST(BitReaderDeathTest, OtherBusErrorsAreNotTakenForAnInputThatChanged)
{
    test::TempDir dir;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const std::string path = dir.Write("other.bin", std::string(2 * page, 'y'));
    EXPECT_EXIT(
        {
            InputMappings::GuardReads();
            const int file = ::open(path.c_str(), O_RDONLY);
            const volatile uint8_t* bytes =
                static_cast<const uint8_t*>(::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, file, 0));
            if (bytes == MAP_FAILED || ::truncate(path.c_str(), 0) != 0)
                std::_Exit(3);
            std::_Exit(bytes[page] == 0 ? 4 : 5);
        },
        [](int status) {
            return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
                   (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 3);
        },
        "");
}

TEST(BitReader, ReleasedPagesStayReadable)
{
    // Ranges one after the other, a jump back, ranges past the end and a
    // whole mapping given back: every byte still reads as the file has it.
    test::TempDir dir;
    std::vector<uint8_t> bytes(3 * 65536 + 123);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + (i >> 9));
    const std::string path = dir.Write("pages.bin", bytes);
    BitReader reader(path.c_str());
    ASSERT_TRUE(reader.IsOpen());
    for (uint64_t at = 0; at + 5000 <= bytes.size(); at += 5000)
        reader.ReleasePages(at, 5000);
    reader.ReleasePages(100, 70000);
    reader.ReleasePages(bytes.size() - 10, 1000);
    reader.ReleasePages(bytes.size() + 10, 10);
    reader.ReleasePages(0, bytes.size());
    const uint8_t* data = reader.GetBuffer(0, bytes.size());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data));
}

// Pages gathered up to the end of the data are given back there only when
// there are enough of them: a short file (a media segment) is read again by
// the next pass at once, and giving it back at the end of each pass costs
// more than holding it.
TEST(BitReader, EndOfAShortFileKeepsItsPages)
{
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const struct {
        const char* name;
        uint64_t size;
        bool givenBack;
    } cases[] = {
        {"a segment", 90 * 1000, false},
        {"just under a megabyte", (1u << 20) - 1, false},
        {"a megabyte", 1u << 20, true},
        {"a few megabytes", (3u << 20) + 17, true},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitReader reader(dir.Write("file.bin", std::string(size_t(c.size), 'q')).c_str());
        ASSERT_TRUE(reader.IsOpen());
        for (uint64_t at = 0; at < c.size; at += 4000)
            reader.ReleasePages(at, 4000);
        if (c.givenBack)
            EXPECT_GE(reader.ReleasedBytes(), c.size - page);
        else
            EXPECT_EQ(reader.ReleasedBytes(), 0u);
    }
}

// A range of a file the caller holds open (a member of an archive): the
// reader sees the range's bytes and nothing around them, wherever the range
// starts within a page.
TEST(BitReader, RangeOfAnOpenFileReadsOnlyItsBytes)
{
    test::TempDir dir;
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    std::vector<uint8_t> bytes(3 * page + 123);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 8));
    const std::string path = dir.Write("package.bin", bytes);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const struct {
        uint64_t offset;
        uint64_t length;
    } ranges[] = {
        {0, 10},
        {1, page - 1},
        {page - 1, 2},
        {page, page},
        {page + 1, page + 100},
        {2 * page + 13, bytes.size() - (2 * page + 13)},
        {0, bytes.size()},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE("offset " + std::to_string(r.offset) + ", length " + std::to_string(r.length));
        BitReader reader(::dup(file), "member.uvu", r.offset, r.length);
        ASSERT_TRUE(reader.IsOpen()) << reader.OpenFailure();
        EXPECT_EQ(reader.BufferSize(), r.length);
        EXPECT_EQ(reader.FileOffset(), r.offset);
        EXPECT_EQ(reader.Path(), "member.uvu");
        EXPECT_GE(reader.Descriptor(), 0);
        EXPECT_NE(reader.Descriptor(), file) << "the reader holds a descriptor of its own";
        const uint8_t* data = reader.GetBuffer(0, r.length);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(std::equal(data, data + r.length, bytes.begin() + long(r.offset)));
        EXPECT_EQ(reader.GetBuffer(0, r.length + 1), nullptr);
        EXPECT_EQ(reader.ReadByte(), bytes[r.offset]);

        // Reads stop at the range's end, whatever follows it in the file.
        ASSERT_TRUE(reader.SetBitPosition((r.length - 1) * 8));
        EXPECT_EQ(reader.ReadByte(), bytes[r.offset + r.length - 1]);
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.ReadByte(), 0u);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to get buffer"), std::string::npos);
        EXPECT_FALSE(reader.SetBitPosition(r.length * 8 + 1));
        std::string text;
        EXPECT_FALSE(reader.ReadString(text, 1));
        EXPECT_FALSE(reader.SetBufferSize(r.length)) << "the range is the most the reader can see";

        // Pages given back are read again from the file, at the same place.
        reader.ReleasePages(0, r.length);
        reader.ReleasePages(r.length / 2, r.length);
        EXPECT_TRUE(std::equal(data, data + r.length, bytes.begin() + long(r.offset)));
    }

    const struct {
        const char* name;
        uint64_t offset;
        uint64_t length;
        const char* reason;
    } refused[] = {
        {"empty", page + 1, 0, "The file is empty"},
        {"one byte past the end", bytes.size() - 5, 6, "The range runs past the end of the file"},
        {"starts past the end", bytes.size() + 1, 1, "The range runs past the end of the file"},
        {"wraps around", UINT64_MAX - 1, 4, "The range runs past the end of the file"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        BitReader reader(::dup(file), "member.uvu", r.offset, r.length);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.OpenFailure(), r.reason);
        EXPECT_EQ(reader.BufferSize(), 0u);
    }
    BitReader closed(-1, "member.uvu", 0, 1);
    EXPECT_FALSE(closed.IsOpen());
    ::close(file);
}

TEST(BitReader, FilesThatCannotBeMappedLeaveNoBufferAndSayWhy)
{
    test::TempDir dir;
    const std::string empty = dir.Write("empty.bin", std::string());
    const std::string unreadable = dir.Write("locked.bin", std::string("abc"));
    ::chmod(unreadable.c_str(), 0);
    // What is not a regular file is not even opened: opening a FIFO waits for
    // a writer, and a device such as /dev/zero has no end to map.
    const test::GuardedFifo fifo(dir.File("fifo.bin"));
    struct Case {
        std::string m_Path;
        std::string m_Reason;
    } const cases[] = {
        {empty, "The file is empty"},
        {dir.File("missing.bin"), "No such file or directory"},
        {dir.Path(), "Is a directory"},
        {unreadable, "Permission denied"},
        {fifo.Path(), "Not a regular file (a FIFO)"},
        {"/dev/zero", "Not a regular file (a character device)"},
    };
    for (const Case& c : cases) {
        if (c.m_Path == unreadable && ::geteuid() == 0)
            continue;  // root reads anything
        SCOPED_TRACE(c.m_Path);
        BitReader reader(c.m_Path.c_str());
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.OpenFailure(), c.m_Reason);
        EXPECT_EQ(reader.BufferSize(), 0u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.ReadByte(), 0u);
        std::string s;
        EXPECT_FALSE(reader.ReadString(s, 4));
        testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(fifo.ReaderSeen());
}

TEST(BitReader, ReadPartialZeroBitsIsZeroAndNoFailure)
{
    const auto data = Bytes({0xFF});
    BitReader reader(data.data(), data.size());
    const int before = BitReader::PartialFailures();
    EXPECT_EQ(reader.ReadPartial(0), 0u);
    EXPECT_EQ(reader.ReadPartialByte(0), 0u);
    EXPECT_EQ(reader.BitPosition(), 0u);
    EXPECT_EQ(BitReader::PartialFailures(), before);
}

TEST(BitReader, WidthLimitsOfThePartialFamily)
{
    const auto data = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    BitReader reader(data.data(), data.size());
    const int before[4] = {BitReader::PartialFailures(), BitReader::PartialByteFailures(),
                           BitReader::PartialShortFailures(), BitReader::PartialLongFailures()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.ReadPartialByte(9), 0u);
    EXPECT_EQ(reader.ReadPartialShort(17), 0u);
    EXPECT_EQ(reader.ReadPartialLong(33), 0u);
    EXPECT_EQ(reader.ReadPartial(65), 0u);
    EXPECT_EQ(reader.ReadPartial(-1), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: ReadPartialByte: nBits = 9 which is greater than 8\n"
              "Error: ReadPartialShort: nBits = 17 which is greater than 16\n"
              "Error: ReadPartialLong: nBits = 33 which is greater than 32\n"
              "Error: ReadPartial: nBits = 65 which is greater than 64\n"
              "Error: ReadPartial: nBits = -1 which is greater than 64\n");
    EXPECT_EQ(BitReader::PartialByteFailures(), before[1] + 1);
    EXPECT_EQ(BitReader::PartialShortFailures(), before[2] + 1);
    EXPECT_EQ(BitReader::PartialLongFailures(), before[3] + 1);
    EXPECT_EQ(BitReader::PartialFailures(), before[0] + 2);
    EXPECT_EQ(reader.BitPosition(), 0u);
    EXPECT_EQ(reader.ReadPartialLong(32), 0xFFFFFFFFu);
}

TEST(BitReaderDeathTest, NineFailuresOfEachFunctionDoNotEndTheProcess)
{
    // Run in a fresh process so that the process-wide counters start at zero.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto data = Bytes({0});
    EXPECT_EXIT(
        {
            BitReader reader(data.data(), data.size());
            for (int i = 0; i < 9; ++i) {
                reader.ReadPartialByte(9);
                reader.ReadPartialShort(17);
                reader.ReadPartialLong(33);
                reader.ReadPartial(70);
            }
            std::exit(BitReader::PartialFailures() == 9 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct TenthFailureCase {
    const char* name;
    int status;
    void (*fail)(BitReader&);
};

TEST(BitReaderDeathTest, TenthFailureOfOneFunctionEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TenthFailureCase cases[] = {
        {"overrun", -1, [](BitReader& r) { r.ReadPartial(16); }},
        {"width", -1, [](BitReader& r) { r.ReadPartial(65); }},
        {"byte", -4, [](BitReader& r) { r.ReadPartialByte(9); }},
        {"short", -3, [](BitReader& r) { r.ReadPartialShort(17); }},
        {"long", -2, [](BitReader& r) { r.ReadPartialLong(33); }},
    };
    const auto data = Bytes({0});
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                BitReader reader(data.data(), data.size());
                std::exit(StatusOfRun([&] {
                    for (int i = 0; i < 10; ++i)
                        c.fail(reader);
                    return 0;
                }));
            },
            testing::ExitedWithCode(c.status & 0xFF),
            "Error has occurred 10 times; cannot resolve box or element boundaries - exiting")
            << c.name;
    }
}

// The checksum that tells a spooled fragment read again from the one first
// read: bytes changed with one word solved to keep a checksum without a key
// give another, and the same bytes the same wherever they lie.
TEST(BitReader, TheChecksumOfBytesTellsAChangeSolvedToKeepAnUnkeyedOne)
{
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    std::vector<uint8_t> changed = bytes;
    // A fragment of 200 bytes from byte 40; its sequence number changed, one
    // word of it solved.
    changed[60] ^= 0x01;
    const uint64_t checksum = test::AimedChecksum::Of(bytes.data() + 40, 200);
    test::AimedChecksum::SolveWord(changed.data() + 40, 200, 96, checksum);
    ASSERT_EQ(test::AimedChecksum::Of(changed.data() + 40, 200), checksum);
    BitReader first(bytes.data(), bytes.size());
    BitReader again(changed.data(), changed.size());
    EXPECT_NE(again.Checksum(40, 200), first.Checksum(40, 200));
    EXPECT_EQ(again.Checksum(0, 40), first.Checksum(0, 40));
    std::vector<uint8_t> moved(bytes.begin() + 40, bytes.begin() + 240);
    BitReader elsewhere(moved.data(), moved.size());
    EXPECT_EQ(elsewhere.Checksum(0, 200), first.Checksum(40, 200));
}

}  // namespace
