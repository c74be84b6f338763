// Writes the seed corpus of the configuration file fuzzer: a file that sets
// every kind of value, and files with the faults the reader refuses.

#include <string>
#include <vector>

#include "SeedCorpus.h"

namespace {

using fuzz::Seed;

// Goes by the string's length, so NUL bytes inside it are kept.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<Seed> Corpus()
{
    // The binary seed gives its length of 9 because it starts with a NUL, which would otherwise
    // leave the string empty. The long line comes to 17 + 20000 + 1 = 20018 bytes. The two
    // adjacent literals after key= join without a newline and form a single line. The empty seed
    // is a zero-length file, which the fuzzer still writes and reads.
    return {
        {"every-kind",
         Bytes("# settings\n"
               "output_directory=out\nstream_directory=.\nschema_directory=schemas\nmessage_level=warning\n"
               "color=true\ndemux=1\ndebug=0\nskip_subdirectory=yes\n"
               "box_message_level=moov=info,trak=error\n"
               "md_schema_name=md.xsd\nlogfile_header=x\nsystem_uuid=urn:uuid:1\nuri_prefix=urn:dece:\n"
               "delivery_target=cfd1\ncompute_smp_crc=1\nkey=000102030405060708090a0b0c0d0e0f:"
               "2b7e151628aed2a6abf7158809cf4f3c\noutput_keys=false\n"
               "initial_cpb_removal_delay=90000\ninitial_cpb_removal_delay_offset=0\ncbr_mode=true\n"
               "sansregfont=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
               "subtitle_validation=true\n")},
        {"bad-lines", Bytes("key=zz\nmessage_level=loud\n=value\nnoequals\nunknown_option=1\n\x1b[31mred\n")},
        {"long-line", Bytes("output_directory=" + std::string(20000, 'a') + "\n")},
        {"binary", Bytes(std::string("\0\1\2\3\xff\xfe\n\r\n", 9))},
        {"empty", {}},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
