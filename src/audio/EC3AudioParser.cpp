/*
 * Walks the E-AC-3 syncframes of one audio sample and checks their headers against the track's
 * 'dec3' box, against fixed limits and against the values kept for the track. ParseEC3AudioData
 * makes two passes with WalkSyncFrames: the first counts frames and fixes the offset that later
 * findings carry, the second validates each frame and updates or compares the track context. Block
 * counts, the last short frame and the cut frame gather in members during the walk, and
 * ValidateSample judges them afterwards. Those members are not cleared at the start of a parse, so
 * one parser object serves one sample.
 */
#include "audio/EC3AudioParser.h"

#include <cstdio>

#include "audio/AudioSampleBits.h"
#include "audio/EC3ParserContext.h"
#include "audio/ParserContext.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/EC3SpecificBox.h"

namespace {

const uint32_t EC3E = fourCC('E', 'C', '3', 'E');

// Audio blocks per syncframe by numblkscod.
constexpr uint8_t BLOCKS_PER_SYNCFRAME[4] = {1, 2, 3, 6};
// Full-bandwidth channels by acmod.
constexpr uint8_t FULL_BANDWIDTH_CHANNELS[8] = {2, 1, 2, 3, 3, 4, 4, 5};
// For bit i of the 'dec3' chan_loc (from its least significant bit), the bit
// of chanmap (from its least significant bit) that names the same speakers.
constexpr uint16_t bitMapTranslate[9] = {10, 9, 8, 7, 6, 5, 4, 3, 1};

// Accepts the sync word in either byte order: 0x770B is 0x0B77 with its two bytes swapped.
bool IsSyncWord(uint64_t word)
{
    return word == 0x0B77 || word == 0x770B;
}

// strmtyp 0 is an independent substream. Only frames that pass this test add to
// m_IndependentBlocks and are held against the independent values of the track context.
bool IsIndependentZero(const EC3ElementStreamInfoType& frame)
{
    return frame.strmtyp == 0 && frame.substreamid == 0;
}

// strmtyp 1 is a dependent substream, which extends an independent one with more channels. Both
// tests need substreamid 0, so a frame with another id counts towards neither block total.
bool IsDependentZero(const EC3ElementStreamInfoType& frame)
{
    return frame.strmtyp == 1 && frame.substreamid == 0;
}

}  // namespace

// Assigning a fresh parser clears every counter and flag at once, but it also drops the reader. A
// parse after this stops with finding 21 until the object has a reader again.
void EC3AudioParser::Reset()
{
    *this = EC3AudioParser(nullptr);
}

// Gives the byte before the reader's current file position. Position 0 is kept as 0, since
// subtracting one from an unsigned zero would wrap to the largest 64-bit value.
uint64_t EC3AudioParser::FindingOffset() const
{
    const uint64_t position = m_Bits.FilePosition();
    return position ? position - 1 : 0;
}

// Byte offset of the 'dec3' for the finding texts, from the box's offset in bits. It dereferences
// m_SpecificBox, so it may run only after ParseEC3AudioData has stored a box that is not null.
unsigned long long EC3AudioParser::Dec3Offset() const
{
    return m_SpecificBox->BitOffset() / 8;
}

// The 'dec3' can list several substreams, but the stream is compared with the first one alone.
const EC3SubstreamInfoType& EC3AudioParser::Dec3Substream() const
{
    // Stands in for an empty substream list, so that callers compare with default values instead
    // of calling front() on an empty container. Being static, it outlives the reference returned.
    static const EC3SubstreamInfoType none;
    return m_SpecificBox->m_Substreams.empty() ? none : m_SpecificBox->m_Substreams.front();
}

// False means that an input was missing and nothing was parsed. True means only that parsing was
// tried: a lost sync word and failed checks are told through `errors`, not through the result.
bool EC3AudioParser::ParseEC3AudioData(int32_t sampleSize, EC3SpecificBox* dec3, uint32_t trackId,
                                       std::list<Error>* errors)
{
    // Without a list there is nowhere to put a finding, so this case alone goes to the console. It
    // has to come first because the next two checks write to the list.
    if (!errors) {
        Console::PrintError("%s: pErrors is NULL\n", "ParseEC3AudioData");
        return false;
    }
    if (!dec3) {
        errors->push_back(Error(EC3E, 21, SEVERITY_ERROR, NO_OFFSET, "Missing EC3SpecificBox [dec3]"));
        return false;
    }
    if (!m_BitReader) {
        errors->push_back(Error(EC3E, 21, SEVERITY_ERROR, NO_OFFSET, "Missing bitreader"));
        return false;
    }
    m_SampleSize = sampleSize;
    m_Errors = errors;
    m_SpecificBox = dec3;
    m_TrackId = trackId;
    // Bounds the reads by the sample size, so a header that runs past the sample shows up as an
    // overrun.
    m_Bits = AudioSampleBits(m_BitReader, uint32_t(sampleSize));
    m_SampleStart = m_Bits.Base();

    // The first walk only finds where the walk ends.
    if (!WalkSyncFrames([this](EC3ElementStreamInfoType&, int32_t) { ++m_SyncFrameCount; }))
        return true;
    // Taken once, after the first walk and before any validation, so the findings of the second
    // walk and of ValidateSample share one offset however far the reader has moved when they are
    // made.
    m_EndOffset = FindingOffset();

    // A sample without one whole syncframe header gives no track values.
    if (m_SyncFrameCount > 0)
        m_Context = ParserContext::ForTrack<EC3ParserContext>(m_TrackId, m_ContextCreated);
    // Validation has to precede the context update: it may set a frame's bsmod to 0, and that
    // changed value is the one to be stored or compared.
    WalkSyncFrames([this](EC3ElementStreamInfoType& frame, int32_t index) {
        ValidateStreamParams(frame, index);
        if (m_Context)
            UpdateContext(frame);
    });
    // Runs after the walk because block totals, the first convsync and the presence of a dependent
    // substream are known only once every frame has been visited.
    ValidateSample();
    return true;
}

// Calls `visit` for each syncframe whose header lies wholly inside the sample. False means the
// first frame has no sync word; later frames are entered only after FindNextSyncFrame has seen
// one. Every other ending gives true, also when the last frame is cut.
template <class Visit>
bool EC3AudioParser::WalkSyncFrames(Visit&& visit)
{
    // Both passes start from the same state. An overrun left by the first pass would otherwise end
    // the second at its first frame, before anything was validated.
    m_Bits.SetBitPosition(0);
    m_Bits.ClearOverrun();
    for (int32_t index = 0;; ++index) {
        EC3ElementStreamInfoType frame;
        frame.m_FrameStart = m_Bits.FilePosition();
        if (!ParseSynchInfo(frame))
            return false;
        ParseBsi(frame);
        // Tested once after the whole header, because ParseSynchInfo and ParseBsi both carry on
        // past the end of the sample and leave it to this check to reject the fields.
        if (m_Bits.Overrun()) {
            // The first syncframe cut in its header leaves the sample without
            // blocks, which the block count reports.
            if (index > 0)
                NoteCutFrame(frame, 0);
            return true;
        }
        visit(frame, index);
        // frmsiz counts 16-bit words less one, so a frame takes frmsiz * 2 + 2 bytes. With frmsiz
        // 767 that is 1536 bytes: it just fits a sample of 1536, while frmsiz 768 gives 1538 and
        // is noted as cut.
        const uint64_t frameEnd = frame.m_FrameStart - m_SampleStart + uint64_t(frame.frmsiz) * 2 + 2;
        if (frameEnd > m_Bits.Size())
            NoteCutFrame(frame, frame.m_FrameStart + uint64_t(frame.frmsiz) * 2 + 2);
        // A frame cut in its body has already been visited, so its blocks count. Its end lies past
        // the sample, which makes this call end the walk.
        if (!FindNextSyncFrame(frame))
            return true;
    }
}

// A `frameEnd` of 0 marks a frame cut inside its header, whose length cannot be relied on. A real
// end is never 0, as a frame is at least 2 bytes long. Both passes note the same frame, so the
// second call changes nothing.
void EC3AudioParser::NoteCutFrame(const EC3ElementStreamInfoType& frame, uint64_t frameEnd)
{
    m_CutFrame = true;
    m_CutFrameDependent = frame.strmtyp == 1 && frame.substreamid == 0;
    m_CutFrameStart = frame.m_FrameStart;
    m_CutFrameEnd = frameEnd;
}

bool EC3AudioParser::ParseSynchInfo(EC3ElementStreamInfoType& frame)
{
    frame.syncword = uint16_t(m_Bits.Read(16));
    // A sample too short for a sync word ends the walk as a short sample
    // does; it has not lost its sync.
    if (m_Bits.Overrun() || IsSyncWord(frame.syncword))
        return true;
    // Uses the reader's position directly, since m_EndOffset is not set until the first walk has
    // succeeded. That walk's failure ends the parse, so the finding and the aborted track id are
    // added once per sample.
    m_Errors->push_back(Error(EC3E, 1, SEVERITY_ERROR, FindingOffset(),
                              "Track %u: expected 0x0B77 or 0x770B as syncword, stream syncword:0x%0x.  Parsing of "
                              "elementary stream aborted.",
                              m_TrackId, unsigned(frame.syncword)));
    FileProperties::GlobalFileProperties().m_AbortedAudioTrackIds.push_back(m_TrackId);
    return false;
}

// Reads the header bit by bit in stream order. Fields nobody needs must still be skipped by their
// exact width, or all later ones shift. Where ReadFlag stands to the right of &&, the flag bit is
// in the stream only if the left side holds, so the operands must not be swapped. The result is
// always true; the caller looks at Overrun instead.
bool EC3AudioParser::ParseBsi(EC3ElementStreamInfoType& f)
{
    BoundedBitReader& b = m_Bits;
    f.strmtyp = uint8_t(b.Read(2));
    f.substreamid = uint8_t(b.Read(3));
    f.frmsiz = uint16_t(b.Read(11));
    f.fscod = uint8_t(b.Read(2));
    // fscod 3 means a reduced sample rate, named by fscod2 in the place of numblkscod. Such a
    // frame always has six blocks, hence code 3, which BLOCKS_PER_SYNCFRAME maps to 6.
    if (f.fscod == 3) {
        b.Skip(2);  // fscod2
        f.numblkscod = 3;
    } else {
        f.numblkscod = uint8_t(b.Read(2));
    }
    f.m_NumBlocks = BLOCKS_PER_SYNCFRAME[f.numblkscod];
    f.acmod = uint8_t(b.Read(3));
    f.nfchans = FULL_BANDWIDTH_CHANNELS[f.acmod];
    f.lfeon = uint8_t(b.Read(1));
    f.bsid = uint8_t(b.Read(5));
    b.Skip(5);  // dialnorm
    if (b.ReadFlag())
        b.Skip(8);  // compr
    // acmod 0 is two independent mono channels, so the second has its own dialnorm and compression
    // fields. The other tests for acmod 0 below follow the same pattern.
    if (f.acmod == 0) {
        b.Skip(5);  // dialnorm2
        if (b.ReadFlag())
            b.Skip(8);  // compr2
    }
    // Only a dependent substream has the chanmap flag. When the flag is 0, chanmap keeps the value
    // the frame was created with.
    if (f.strmtyp == 1 && b.ReadFlag())
        f.chanmap = uint16_t(b.Read(16));
    if (b.ReadFlag()) {  // mixmdate
        if (f.acmod > 2)
            b.Skip(2);  // dmixmod
        // Holds for acmod 3, 5 and 7, the modes with a centre channel beside left and right.
        if ((f.acmod & 1) && f.acmod > 2)
            b.Skip(6);  // ltrtcmixlev, lorocmixlev
        // Bit 2 of acmod is set for modes 4 to 7, those with surround channels.
        if (f.acmod & 4)
            b.Skip(6);  // ltrtsurmixlev, lorosurmixlev
        if (f.lfeon && b.ReadFlag())
            b.Skip(5);  // lfemixlevcod
        if (f.strmtyp == 0) {
            if (b.ReadFlag())
                b.Skip(6);  // pgmscl
            if (f.acmod == 0 && b.ReadFlag())
                b.Skip(6);  // pgmscl2
            if (b.ReadFlag())
                b.Skip(6);  // extpgmscl
            const unsigned mixdef = unsigned(b.Read(2));
            if (mixdef == 1) {
                b.Skip(5);  // premixcmpsel, drcsrc, premixcmpscl
            } else if (mixdef == 2) {
                b.Skip(12);  // mixdata
            } else if (mixdef == 3) {
                // The start is taken before mixdeflen is read because the length covers that 5-bit
                // field too. With mixdeflen 0 the mixing data ends 16 bits after this point, 11
                // bits after the length field.
                const uint64_t mixdeflenStart = b.BitPosition();
                const uint64_t mixdeflen = b.Read(5);
                if (b.ReadFlag()) {  // mixdata2e
                    b.Skip(5);       // premixcmpsel, drcsrc, premixcmpscl
                    for (int i = 0; i < 7; ++i)
                        if (b.ReadFlag())
                            b.Skip(4);  // extpgm*scl and dmixscl
                    if (b.ReadFlag()) {  // addche
                        for (int i = 0; i < 2; ++i)
                            if (b.ReadFlag())
                                b.Skip(4);  // extpgmaux*scl
                    }
                }
                if (b.ReadFlag()) {  // mixdata3e
                    b.Skip(5);       // spchdat
                    if (b.ReadFlag()) {
                        b.Skip(7);  // spchdat1, spchan1att
                        if (b.ReadFlag())
                            b.Skip(8);  // spchdat2, spchan2att
                    }
                }
                // The mixing data has the length mixdeflen gives, whatever
                // the fields above took.
                b.MoveTo(mixdeflenStart + 8 * (mixdeflen + 2));
                b.AlignByte();
            }
            if (f.acmod < 2) {
                if (b.ReadFlag())
                    b.Skip(14);  // panmean, paninfo
                if (f.acmod == 0 && b.ReadFlag())
                    b.Skip(14);  // panmean2, paninfo2
            }
            if (b.ReadFlag()) {  // frmmixcfginfoe
                // A frame of one block has no flag per block, since frmmixcfginfoe already says
                // that its value follows. Longer frames have one flag for each block.
                if (f.numblkscod == 0) {
                    b.Skip(5);  // blkmixcfginfo[0]
                } else {
                    for (unsigned block = 0; block < f.m_NumBlocks; ++block)
                        if (b.ReadFlag())
                            b.Skip(5);  // blkmixcfginfo[block]
                }
            }
        }
    }
    if (b.ReadFlag()) {  // infomdate
        // m_BsmodPresent tells a bsmod of 0 that was sent from one that was absent;
        // ValidateStreamParams reports the two cases with different texts.
        f.bsmod = uint8_t(b.Read(3));
        f.m_BsmodPresent = true;
        b.Skip(2);  // copyrightb, origbs
        if (f.acmod == 2)
            b.Skip(4);  // dsurmod, dheadphonmod
        if (f.acmod >= 6)
            b.Skip(2);  // dsurexmod
        if (b.ReadFlag())
            b.Skip(8);  // mixlevel, roomtyp, adconvtyp
        if (f.acmod == 0 && b.ReadFlag())
            b.Skip(8);  // mixlevel2, roomtyp2, adconvtyp2
        if (f.fscod < 3)
            b.Skip(1);  // sourcefscod
    }
    // convsync is sent only for independent frames with fewer than six blocks. ValidateSample
    // needs the one from the first frame when the sample has short frames.
    if (f.strmtyp == 0 && f.numblkscod != 3)
        f.convsync = uint8_t(b.Read(1));
    if (f.strmtyp == 2) {
        // With six blocks blkid is implied and has no bit in the stream. Reading a flag there
        // would take the first bit of frmsizecod.
        const bool blkid = f.numblkscod == 3 || b.ReadFlag();
        if (blkid)
            f.frmsizecod = uint8_t(b.Read(6));
    }
    if (b.ReadFlag()) {  // addbsie
        // addbsil is the byte count less one, so 0 still means 8 bits to skip and 63 means 512.
        const uint64_t addbsil = b.Read(6);
        b.Skip((addbsil + 1) * 8);
    }
    return true;
}

// Moves to the frame that follows `frame` by its stated size, not by where header parsing stopped.
// False ends the walk: the sample is used up, or the bytes there do not start with a sync word,
// which adds no finding here.
bool EC3AudioParser::FindNextSyncFrame(const EC3ElementStreamInfoType& frame)
{
    const uint64_t next = frame.m_FrameStart + uint64_t(frame.frmsiz) * 2 + 2 - m_SampleStart;
    if (next >= m_Bits.Size())
        return false;
    m_Bits.SetBytePosition(next);
    if (IsSyncWord(m_Bits.Peek(16)))
        return true;
    // Going back to the last frame's start matters for the findings: after the first walk
    // m_EndOffset is taken from this position, so it is then the byte before that frame.
    m_Bits.SetBytePosition(frame.m_FrameStart - m_SampleStart);
    return false;
}

// Compares the sample's first frame with the 'dec3', then holds every frame to fixed limits and
// adds its blocks to the totals. `frame` is not const because a bsmod that differs is reset for
// the later context step.
bool EC3AudioParser::ValidateStreamParams(EC3ElementStreamInfoType& frame, int32_t index)
{
    const uint64_t offset = m_EndOffset;
    const unsigned long long dec3Offset = Dec3Offset();
    const EC3SubstreamInfoType& dec3 = Dec3Substream();
    if (index == 0) {
        m_FirstConvsync = frame.convsync;
        // A first frame of another kind gets this one finding instead of the comparisons, since
        // the 'dec3' fields describe independent substream 0.
        if (!IsIndependentZero(frame)) {
            m_Errors->push_back(Error(EC3E, 2, SEVERITY_ERROR, offset,
                                      "Track %u: first syncframe streamTyp:0x%0x, first syncframe streamID:0x%0x for "
                                      "[dec3] at offset 0x%llx",
                                      m_TrackId, unsigned(frame.strmtyp), unsigned(frame.substreamid), dec3Offset));
        } else {
            if (frame.fscod != dec3.fscod)
                m_Errors->push_back(
                    Error(EC3E, 3, SEVERITY_ERROR, offset,
                          "Track %u: stream fscod:0x%0x, [dec3].fscod:0x%0x for [dec3] at offset 0x%llx", m_TrackId,
                          unsigned(frame.fscod), unsigned(dec3.fscod), dec3Offset));
            if (frame.bsid != dec3.bsid)
                m_Errors->push_back(Error(EC3E, 4, SEVERITY_ERROR, offset,
                                          "stream bsid:0x%0x, [dec3].bsid:0x%0x for [dec3] at offset 0x%llx",
                                          unsigned(frame.bsid), unsigned(dec3.bsid), dec3Offset));
            // An absent bsmod counts as 0, so only a 'dec3' value other than 0 disagrees with it.
            if (!frame.m_BsmodPresent) {
                if (dec3.bsmod != 0)
                    m_Errors->push_back(Error(EC3E, 5, SEVERITY_ERROR, offset,
                                              "stream bsmod not present, expected [dec3].bsmod to be 0, found 0x%0x "
                                              "for [dec3] at offset 0x%llx",
                                              unsigned(dec3.bsmod), dec3Offset));
            } else if (frame.bsmod != dec3.bsmod) {
                m_Errors->push_back(Error(EC3E, 5, SEVERITY_ERROR, offset,
                                          "stream bsmod:0x%0x, [dec3].bsmod:0x%0x for [dec3] at offset 0x%llx",
                                          unsigned(frame.bsmod), unsigned(dec3.bsmod), dec3Offset));
                // Counted as 0 from here on, the track context included.
                frame.bsmod = 0;
            }
            if (frame.acmod != dec3.acmod)
                m_Errors->push_back(Error(EC3E, 6, SEVERITY_ERROR, offset,
                                          "stream acmod:0x%0x, [dec3].acmod:0x%0x for [dec3] at offset 0x%llx",
                                          unsigned(frame.acmod), unsigned(dec3.acmod), dec3Offset));
            if (frame.lfeon != dec3.lfeon)
                m_Errors->push_back(Error(EC3E, 7, SEVERITY_ERROR, offset,
                                          "stream lfeon:0x%0x, [dec3].lfeon:0x%0x for [dec3] at offset 0x%llx",
                                          unsigned(frame.lfeon), unsigned(dec3.lfeon), dec3Offset));
        }
    }

    // From here on the checks apply to every frame, whatever the 'dec3' says. One wrong value can
    // thus give two findings: a first frame with bsid 15 against a 'dec3' bsid of 16 gets both 4
    // and 8.
    if (frame.bsid != 16)
        m_Errors->push_back(Error(EC3E, 8, SEVERITY_ERROR, offset, "stream bsid:0x%0x, for [dec3] at offset 0x%llx",
                                  unsigned(frame.bsid), dec3Offset));
    if (frame.strmtyp > 1)
        m_Errors->push_back(Error(EC3E, 13, SEVERITY_ERROR, offset, "streamtyp:0x%0x, for [dec3] at offset 0x%llx",
                                  unsigned(frame.strmtyp), dec3Offset));
    if (frame.substreamid != 0)
        m_Errors->push_back(Error(EC3E, 14, SEVERITY_ERROR, offset,
                                  "stream substreamID:0x%0x, for [dec3] at offset 0x%llx",
                                  unsigned(frame.substreamid), dec3Offset));
    if (frame.fscod != 0)
        m_Errors->push_back(Error(EC3E, 9, SEVERITY_ERROR, offset, "stream fscod:0x%0x, for [dec3] at offset 0x%llx",
                                  unsigned(frame.fscod), dec3Offset));
    if (frame.acmod == 0)
        m_Errors->push_back(Error(EC3E, 12, SEVERITY_ERROR, offset,
                                  "stream acmod:0x%0x, [dec3].acmod:0x%0x for [dec3] at offset 0x%llx",
                                  unsigned(frame.acmod), unsigned(dec3.acmod), dec3Offset));
    if (frame.strmtyp == 1)
        ValidateChanMap(frame.chanmap);
    // Each short frame overwrites the one before, so the finding in ValidateSample names the last
    // one. The index stays negative when all frames have six blocks.
    if (frame.m_NumBlocks < 6) {
        m_ShortFrameIndex = index;
        m_ShortFrameBlocks = frame.m_NumBlocks;
    }
    if (IsIndependentZero(frame))
        m_IndependentBlocks += frame.m_NumBlocks;
    else if (IsDependentZero(frame))
        m_DependentBlocks += frame.m_NumBlocks;
    return true;
}

// Compares the nine speaker positions that chan_loc can name, one bit at a time. Bit 1 of chan_loc
// pairs with bit 9 of chanmap, so chan_loc 0x002 agrees with chanmap 0x0200. Bits of chanmap
// outside the table, such as bit 0, are not compared.
bool EC3AudioParser::ValidateChanMap(uint16_t chanmap)
{
    const uint16_t chanLoc = m_SpecificBox->m_ChanLoc;
    for (unsigned i = 0; i < 9; ++i) {
        if (((chanLoc >> i) & 1) != ((chanmap >> bitMapTranslate[i]) & 1)) {
            m_Errors->push_back(Error(EC3E, 10, SEVERITY_ERROR, m_EndOffset,
                                      "stream chanmap:0x%0x, [dec3].chan_loc:0x%0x for [dec3] at offset 0x%llx",
                                      unsigned(chanmap), unsigned(chanLoc), Dec3Offset()));
            // One finding prints both masks in full, so further differing bits would only repeat
            // it.
            break;
        }
    }
    return true;
}

// Fills a context new with this sample from its first frames and compares all other substream 0
// frames with what is stored. A context from an earlier sample is never overwritten here, so each
// sample is held against the same values.
bool EC3AudioParser::UpdateContext(EC3ElementStreamInfoType& frame)
{
    EC3ParserContext* context = m_Context;
    const bool independent = IsIndependentZero(frame);
    const bool dependent = IsDependentZero(frame);
    // A context this sample made takes the values of its first independent
    // and first dependent substream 0.
    if (m_ContextCreated && independent && !m_IndependentTaken) {
        context->m_IndependentAcmod = frame.acmod;
        context->m_IndependentBsid = frame.bsid;
        context->m_IndependentBsmod = frame.bsmod;
        context->m_IndependentFscod = frame.fscod;
        context->m_IndependentLfeon = frame.lfeon;
        // Marks the frame as the source of the stored values, so that the check below does not
        // compare it with itself.
        frame.m_UsedForContext = m_IndependentTaken = true;
    } else if (m_ContextCreated && dependent && !m_DependentTaken) {
        context->m_HasDependent = true;
        context->m_DependentAcmod = frame.acmod;
        context->m_DependentBsid = frame.bsid;
        context->m_DependentChanmap = frame.chanmap;
        context->m_DependentFscod = frame.fscod;
        context->m_DependentLfeon = frame.lfeon;
        frame.m_UsedForContext = m_DependentTaken = true;
    }
    // A dependent frame on a track known to have none has no stored values to compare with.
    // m_DependentSeen records it, and ValidateSample reports it as finding 20.
    if (!frame.m_UsedForContext) {
        if (independent)
            ValidateIndependentStreamContext(&frame, context);
        else if (dependent && context->m_HasDependent)
            ValidateDependentStreamContext(&frame, context);
    }
    if (dependent)
        m_DependentSeen = true;
    return true;
}

bool EC3AudioParser::ValidateIndependentStreamContext(const EC3ElementStreamInfoType* frame,
                                                      EC3ParserContext* context)
{
    ReportChangedValues(18, {{"acmod", frame->acmod, context->m_IndependentAcmod},
                             {"bsid", frame->bsid, context->m_IndependentBsid},
                             {"bsmod", frame->bsmod, context->m_IndependentBsmod},
                             {"fscod", frame->fscod, context->m_IndependentFscod},
                             {"lfeon", frame->lfeon, context->m_IndependentLfeon}});
    return true;
}

bool EC3AudioParser::ValidateDependentStreamContext(const EC3ElementStreamInfoType* frame, EC3ParserContext* context)
{
    ReportChangedValues(19, {{"acmod", frame->acmod, context->m_DependentAcmod},
                             {"bsid", frame->bsid, context->m_DependentBsid},
                             {"chanmap", frame->chanmap, context->m_DependentChanmap},
                             {"fscod", frame->fscod, context->m_DependentFscod},
                             {"lfeond", frame->lfeon, context->m_DependentLfeon}});
    return true;
}

// Adds one finding for each value that differs, all under the same id. They wait in
// m_ContextFindings until ValidateSample moves them, so they follow the per-frame findings in the
// list.
void EC3AudioParser::ReportChangedValues(uint32_t id, std::initializer_list<TrackValue> values)
{
    for (const TrackValue& v : values) {
        if (v.found != v.previous)
            m_ContextFindings.push_back(Error(EC3E, id, SEVERITY_ERROR, m_EndOffset,
                                              "track id:%u, %s=%d, previously found %d for [dec3] at offset 0x%llx",
                                              m_TrackId, v.name, int(v.found), int(v.previous), Dec3Offset()));
    }
}

// Reports what only the whole sample can show. The order of the steps is the order of the
// findings: short frames, bit rate, changed track values, dependent substream, cut frame, block
// totals.
void EC3AudioParser::ValidateSample()
{
    const unsigned long long dec3Offset = Dec3Offset();
    if (m_ShortFrameIndex >= 0 && m_FirstConvsync != 1)
        m_Errors->push_back(Error(EC3E, 15, SEVERITY_ERROR, m_EndOffset,
                                  "syncframe at index 0x%0x has 0x%0x blocks, 1st syncFrame convsync = 0x%0x for "
                                  "[dec3] at offset 0x%llx",
                                  unsigned(m_ShortFrameIndex), unsigned(m_ShortFrameBlocks), unsigned(m_FirstConvsync),
                                  dec3Offset));
    // The sample taken as 1536 samples at 48 kHz.
    const unsigned long long sampleSize = uint32_t(m_SampleSize);
    // 384000 is 8 bits times 48000, so the rate is 250 times the byte count: 1536 bytes give
    // 384000 bit/s. The limits accept samples from 128 to 12096 bytes. The product is taken in 64
    // bits, as 32 would overflow from 11185 bytes on.
    const unsigned long long bitRate = sampleSize * 384000 / 1536;
    if (bitRate < 32000 || bitRate > 3024000)
        m_Errors->push_back(Error(EC3E, 11, SEVERITY_ERROR, m_EndOffset,
                                  "bitrate computed as %llu kbps based on sample size of %llu for [dec3] at offset 0x%llx",
                                  sampleSize * 384000 / 1536000, sampleSize, dec3Offset));

    // The context is null when no whole header was found. The bit rate and block checks still
    // apply to such a sample.
    if (m_Context) {
        m_Errors->splice(m_Errors->end(), m_ContextFindings);
        if (m_DependentSeen != m_Context->m_HasDependent)
            m_Errors->push_back(Error(EC3E, 20, SEVERITY_ERROR, m_EndOffset,
                                      "track id:%u, number of dependent substreams found=%d, previously found %d for "
                                      "[dec3] at offset 0x%llx",
                                      m_TrackId, m_DependentSeen ? 1 : 0, m_Context->m_HasDependent ? 1 : 0,
                                      dec3Offset));
    }
    if (m_CutFrame) {
        const unsigned long long sampleEnd = m_SampleStart + uint64_t(uint32_t(m_SampleSize));
        // Separates a frame whose size is unknown from one whose computed end can be printed.
        // Either way the id is 17 for dependent substream 0 and 16 for other frames, matching the
        // block count findings.
        if (m_CutFrameEnd == 0)
            m_Errors->push_back(Error(EC3E, m_CutFrameDependent ? 17 : 16, SEVERITY_ERROR, m_EndOffset,
                                      "syncframe at offset 0x%llx is cut inside its header by the end of the sample "
                                      "at offset 0x%llx for [dec3] at offset 0x%llx",
                                      static_cast<unsigned long long>(m_CutFrameStart), sampleEnd, dec3Offset));
        else
            m_Errors->push_back(Error(EC3E, m_CutFrameDependent ? 17 : 16, SEVERITY_ERROR, m_EndOffset,
                                      "syncframe at offset 0x%llx ends at offset 0x%llx, past the end of the sample "
                                      "at offset 0x%llx for [dec3] at offset 0x%llx",
                                      static_cast<unsigned long long>(m_CutFrameStart),
                                      static_cast<unsigned long long>(m_CutFrameEnd), sampleEnd, dec3Offset));
    }
    ValidateSampleSize(m_Errors);
}

// A sample must carry exactly six blocks of independent substream 0, in one frame or several:
// three frames of 2 blocks pass, two frames of 6 give 12 and fail. Dependent blocks may be absent
// altogether, so 0 is accepted for them but not for the independent ones.
bool EC3AudioParser::ValidateSampleSize(std::list<Error>* errors)
{
    const unsigned long long dec3Offset = Dec3Offset();
    if (m_IndependentBlocks != 6)
        errors->push_back(Error(EC3E, 16, SEVERITY_ERROR, m_EndOffset,
                                "independent substream 0 has %d blocks for [dec3] at offset 0x%llx",
                                int(m_IndependentBlocks), dec3Offset));
    if (m_DependentBlocks != 0 && m_DependentBlocks != 6)
        errors->push_back(Error(EC3E, 17, SEVERITY_ERROR, m_EndOffset,
                                "dependent substream 0 has %d blocks for [dec3] at offset 0x%llx",
                                int(m_DependentBlocks), dec3Offset));
    return true;
}
