#pragma once

// A live-profile presentation's files laid end to end (its initialization
// segment, then its media segments, as `cat init.mp4 seg*.m4s` gives): the
// movie of a sample layout, then `segments` segments of one one-frame
// fragment each, every fragment after what stands between fragments in such
// segments: a segment type, a segment index, a producer reference time, an
// event message, free space and a skip box.

#include <cstdint>
#include <vector>

#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/SampleContainer.h"

namespace test {

inline std::vector<uint8_t> ConcatenatedSegments(uint32_t segments, const SampleLayout& layout = SoundLayout())
{
    ByteWriter w;
    WriteSampleMovie(w, layout);
    const std::vector<uint8_t> frame(6, 0x21);
    for (uint32_t n = 1; n <= segments; ++n) {
        const uint64_t time = uint64_t(n - 1) * layout.sampleDuration;
        w.Box("styp", [&] { w.FourCC("msdh").U32(0).FourCC("msdh").FourCC("msix"); });
        size_t referencedSize = 0;
        // Now and then an index of another track, or of a version to come:
        // findings of its second pass and of its first.
        w.FullBox("sidx", n % 11 == 0 ? 2 : 1, 0, [&] {
            w.U32(n % 7 == 0 ? 2 : layout.trackId).U32(layout.timescale).U64(time).U64(0).U16(0).U16(1);
            referencedSize = w.Size();
            w.U32(0).U32(layout.sampleDuration).U32(0x90000000);  // starts with a SAP of type 1
        });
        w.FullBox("prft", 1, 0, [&] { w.U32(layout.trackId).U64(0xE000000000000000ull + n).U64(time); });
        w.FullBox("emsg", 0, 0, [&] { w.StrZ("urn:example:live").StrZ("1").U32(layout.timescale).U32(0).U32(0).U32(n); });
        w.Box("free", [&] { w.Zeros(8); });
        w.Box("skip", [&] { w.Zeros(4); });
        const uint64_t fragment = w.Size();
        WriteOneSampleFragments(w, layout.trackId, layout.sampleDuration, n, 1, frame);
        w.Patch(referencedSize, w.Size() - fragment, 4);
    }
    return w.Vector();
}

}  // namespace test
