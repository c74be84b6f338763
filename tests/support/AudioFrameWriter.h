#pragma once

// Writes the frames of the audio codecs field by field, for the tests of the
// frame parsers and their fuzz seeds: AC-3 and E-AC-3 syncframes (syncinfo
// and bsi, then zeros to the frame's size), DTS core frames and extension
// substreams with their asset descriptors, and MLP access units with their
// major sync, substream directory and restart headers.
//
//   test::Ac3Frame f;
//   f.fscod = 1;
//   const std::vector<uint8_t> sample = test::WriteAc3Frame(f, 278);

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/ByteWriter.h"

namespace test {

using Frame = std::vector<uint8_t>;

// The bytes written, cut or padded with zeros to `size`.
inline Frame Sized(const ByteWriter& w, size_t size)
{
    Frame bytes = w.Vector();
    bytes.resize(size, 0);
    return bytes;
}

inline Frame Concat(const std::vector<Frame>& parts)
{
    Frame all;
    for (const Frame& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---------------------------------------------------------------- AC-3

struct Ac3Frame {
    unsigned syncword = 0x0B77;
    unsigned crc1 = 0;
    unsigned fscod = 0;
    unsigned frmsizecod = 8;  // 64 kbit/s: 256 bytes at 48 kHz
    unsigned bsid = 8;
    unsigned bsmod = 0;
    unsigned acmod = 7;
    unsigned lfeon = 1;
};

inline Frame WriteAc3Frame(const Ac3Frame& f, size_t size)
{
    ByteWriter w;
    w.U16(f.syncword).U16(f.crc1).Bits(f.fscod, 2).Bits(f.frmsizecod, 6);
    w.Bits(f.bsid, 5).Bits(f.bsmod, 3).Bits(f.acmod, 3);
    if ((f.acmod & 1) && f.acmod != 1)
        w.Bits(0, 2);  // cmixlev
    if (f.acmod & 4)
        w.Bits(0, 2);  // surmixlev
    if (f.acmod == 2)
        w.Bits(0, 2);  // dsurmod
    w.Bits(f.lfeon, 1).Align();
    return Sized(w, size);
}

// --------------------------------------------------------------- E-AC-3

struct Ec3Frame {
    unsigned syncword = 0x0B77;
    unsigned strmtyp = 0;
    unsigned substreamid = 0;
    unsigned fscod = 0;
    unsigned numblkscod = 3;  // written as fscod2 when fscod is 3
    unsigned acmod = 7;
    unsigned lfeon = 1;
    unsigned bsid = 16;
    bool chanmape = false;  // dependent substreams only
    unsigned chanmap = 0;
    // Mixing metadata with mixdef 3: mixdeflen and whether the mixdata2e
    // block with its seven scale flags (all set) is present.
    bool mixdef3 = false;
    unsigned mixdeflen = 4;
    bool mixdata2e = true;
    bool infomdate = false;
    unsigned bsmod = 0;
    unsigned convsync = 1;
    unsigned frmsizecod = 0;  // stream type 2 only
    unsigned addbsil = 0;  // addbsie when not 0: addbsil + 1 bytes follow
    size_t size = 768;     // the syncframe's bytes, even
};

inline Frame WriteEc3Frame(const Ec3Frame& f)
{
    ByteWriter w;
    w.U16(f.syncword);
    w.Bits(f.strmtyp, 2).Bits(f.substreamid, 3).Bits(f.size / 2 - 1, 11).Bits(f.fscod, 2).Bits(f.numblkscod, 2);
    w.Bits(f.acmod, 3).Bits(f.lfeon, 1).Bits(f.bsid, 5).Bits(27, 5).Bits(0, 1);  // dialnorm, compre
    if (f.acmod == 0)
        w.Bits(27, 5).Bits(0, 1);  // dialnorm2, compr2e
    if (f.strmtyp == 1) {
        w.Bits(f.chanmape, 1);
        if (f.chanmape)
            w.Bits(f.chanmap, 16);
    }
    w.Bits(f.mixdef3, 1);  // mixmdate
    if (f.mixdef3) {
        if (f.acmod > 2)
            w.Bits(0, 2);  // dmixmod
        if ((f.acmod & 1) && f.acmod > 2)
            w.Bits(0, 6);
        if (f.acmod & 4)
            w.Bits(0, 6);
        if (f.lfeon)
            w.Bits(0, 1);  // lfemixlevcode
        if (f.strmtyp == 0) {
            w.Bits(0, 1).Bits(0, 1);  // pgmscle, extpgmscle (acmod is not 0 here)
            w.Bits(3, 2);             // mixdef
            const uint64_t start = w.BitCount();
            w.Bits(f.mixdeflen, 5).Bits(f.mixdata2e, 1);
            if (f.mixdata2e) {
                w.Bits(0, 5);
                for (int i = 0; i < 7; ++i)
                    w.Bits(1, 1).Bits(9, 4);
                w.Bits(0, 1);  // addche
            }
            w.Bits(0, 1);  // mixdata3e
            while (w.BitCount() < start + 8 * (f.mixdeflen + 2))
                w.Bits(0, 1);
            w.Align();
            if (f.acmod < 2)
                w.Bits(0, 1);  // paninfoe
            w.Bits(0, 1);      // frmmixcfginfoe
        }
    }
    w.Bits(f.infomdate, 1);
    if (f.infomdate) {
        w.Bits(f.bsmod, 3).Bits(0, 2);
        if (f.acmod == 2)
            w.Bits(0, 4);
        if (f.acmod >= 6)
            w.Bits(0, 2);
        w.Bits(0, 1);  // audprodie
        if (f.acmod == 0)
            w.Bits(0, 1);
        if (f.fscod < 3)
            w.Bits(0, 1);  // sourcefscod
    }
    const unsigned numblkscod = f.fscod == 3 ? 3 : f.numblkscod;
    if (f.strmtyp == 0 && numblkscod != 3)
        w.Bits(f.convsync, 1);
    if (f.strmtyp == 2) {
        if (numblkscod != 3)
            w.Bits(1, 1);  // blkid
        w.Bits(f.frmsizecod, 6);
    }
    w.Bits(f.addbsil != 0, 1);
    if (f.addbsil != 0) {
        w.Bits(f.addbsil, 6);
        for (unsigned i = 0; i <= f.addbsil; ++i)
            w.Bits(0xA5, 8);
    }
    w.Align();
    return Sized(w, f.size);
}

// ------------------------------------------------------------------ DTS

struct DtsCore {
    unsigned nblks = 15;  // 16 blocks of 32 samples
    unsigned amode = 9;
    unsigned sfreq = 13;  // 48 kHz
    unsigned rate = 15;
    unsigned extAudioId = 0;
    unsigned extAudio = 0;
    unsigned lff = 0;
    bool crcPresent = false;
    size_t size = 1024;  // FSIZE + 1
};

inline Frame WriteDtsCore(const DtsCore& f)
{
    ByteWriter w;
    w.U32(0x7FFE8001);
    w.Bits(1, 1).Bits(31, 5).Bits(f.crcPresent, 1).Bits(f.nblks, 7).Bits(f.size - 1, 14).Bits(f.amode, 6);
    w.Bits(f.sfreq, 4).Bits(f.rate, 5).Bits(0, 5).Bits(f.extAudioId, 3).Bits(f.extAudio, 1).Bits(0, 1);
    w.Bits(f.lff, 2).Bits(0, 1);
    if (f.crcPresent)
        w.Bits(0xBEEF, 16);
    w.Bits(0, 1).Bits(7, 4).Bits(0, 2).Bits(6, 3);  // FILTS, VERNUM, CHIST, PCMR
    w.Align();
    return Sized(w, f.size);
}

struct DtsAsset {
    unsigned totalChannels = 6;
    bool one2one = true;
    bool embeddedStereo = false;
    bool spkrMaskEnabled = true;
    unsigned spkrMask = 0x000F;  // 16 bits
    unsigned representationType = 0;
    bool drc = false;
    bool mixMetadata = false;  // when the substream enables it
    unsigned codingMode = 0;
    unsigned extensionMask = 0x200;  // XLL
    // Bytes the descriptor says it spans beyond what is written; may be
    // negative to make it point back inside itself.
    int extraBytes = 0;
};

struct DtsExtSubstream {
    unsigned extSSIndex = 0;
    bool longSizes = false;
    bool staticFields = true;
    unsigned refClockCode = 2;  // 48 kHz
    unsigned frameDurationCode = 0;  // 512 samples
    unsigned presentations = 1;
    bool mixMetadata = false;
    unsigned mixOutConfigs = 1;
    unsigned mixOutMask = 0x000F;  // 16-bit masks
    std::vector<DtsAsset> assets = {DtsAsset()};
    size_t size = 256;  // nuExtSSFsize
};

inline void WriteDtsAssetBody(ByteWriter& w, const DtsExtSubstream& s, const DtsAsset& a)
{
    w.Bits(0, 3);  // nuAssetIndex
    if (s.staticFields) {
        w.Bits(0, 1).Bits(0, 1).Bits(0, 1);  // type, language, info text
        w.Bits(23, 5).Bits(13, 4).Bits(a.totalChannels - 1, 8).Bits(a.one2one, 1);
        if (a.one2one) {
            if (a.totalChannels > 2)
                w.Bits(a.embeddedStereo, 1);
            if (a.totalChannels > 6)
                w.Bits(0, 1);
            w.Bits(a.spkrMaskEnabled, 1);
            if (a.spkrMaskEnabled)
                w.Bits(3, 2).Bits(a.spkrMask, 16);
            w.Bits(0, 3);  // nuNumSpkrRemapSets
        } else {
            w.Bits(a.representationType, 3);
        }
    }
    w.Bits(a.drc, 1);
    if (a.drc)
        w.Bits(0x40, 8);
    w.Bits(0, 1);  // bDialNormPresent
    if (a.drc && a.embeddedStereo)
        w.Bits(0, 8);
    if (s.mixMetadata) {
        w.Bits(a.mixMetadata, 1);
        if (a.mixMetadata) {
            w.Bits(0, 1).Bits(0, 6).Bits(0, 2).Bits(0, 3);  // external mix, gain, DRC control, limit
            w.Bits(0, 1);                                   // one main audio scale per configuration
            const unsigned speakers = 6;                    // NumSpkr(0x000F) for C, L/R, Ls/Rs, LFE
            for (unsigned ns = 0; ns < s.mixOutConfigs; ++ns)
                w.Bits(0, 6);
            const unsigned downmixChannels = a.totalChannels + (a.embeddedStereo ? 2 : 0);
            for (unsigned ns = 0; ns < s.mixOutConfigs; ++ns)
                for (unsigned ch = 0; ch < downmixChannels; ++ch)
                    w.Bits(1, speakers).Bits(0x21, 6);  // one coefficient each
        }
    }
    w.Bits(a.codingMode, 2);
    if (a.codingMode == 0)
        w.Bits(a.extensionMask, 12);
}

inline Frame WriteDtsExtSubstream(const DtsExtSubstream& s)
{
    ByteWriter w;
    w.U32(0x64582025);
    const unsigned sizeBits = s.longSizes ? 20 : 16;
    w.Bits(0, 8).Bits(s.extSSIndex, 2).Bits(s.longSizes, 1);
    w.Bits(0x20, s.longSizes ? 12 : 8);  // nuExtSSHeaderSize, not read
    w.Bits(s.size - 1, sizeBits).Bits(s.staticFields, 1);
    if (s.staticFields) {
        w.Bits(s.refClockCode, 2).Bits(s.frameDurationCode, 3).Bits(0, 1);  // no time stamp
        w.Bits(s.presentations - 1, 3).Bits(s.assets.size() - 1, 3);
        for (unsigned p = 0; p < s.presentations; ++p)
            w.Bits(1, s.extSSIndex + 1);  // this substream is active
        for (unsigned p = 0; p < s.presentations; ++p)
            w.Bits(1, 8);  // its first asset
        w.Bits(s.mixMetadata, 1);
        if (s.mixMetadata) {
            w.Bits(0, 2).Bits(3, 2).Bits(s.mixOutConfigs - 1, 2);
            for (unsigned ns = 0; ns < s.mixOutConfigs; ++ns)
                w.Bits(s.mixOutMask, 16);
        }
    }
    for (size_t a = 0; a < s.assets.size(); ++a)
        w.Bits(64, sizeBits);  // nuAssetFsize, not read
    for (const DtsAsset& a : s.assets) {
        ByteWriter body;
        WriteDtsAssetBody(body, s, a);
        const uint64_t bytes = (9 + body.BitCount() + 7) / 8;
        w.Bits(uint64_t(int64_t(bytes) + a.extraBytes) - 1, 9);
        const uint64_t start = w.BitCount() - 9;
        WriteDtsAssetBody(w, s, a);
        while (w.BitCount() < start + bytes * 8)
            w.Bits(0, 1);
    }
    w.Align();
    return Sized(w, s.size);
}

// ------------------------------------------------------------------ MLP

struct MlpMajorSync {
    uint32_t formatSync = 0xF8726FBA;  // FBA
    uint32_t formatInfo = 0x00000000;  // 48 kHz
    unsigned signature = 0xB752;
    unsigned variableRate = 1;
    unsigned peakDataRate = 0x1234;
    unsigned substreams = 1;
    unsigned substreamInfo = 0x22;
    unsigned sixChSourceFormat = 0;
    unsigned eightChSourceFormat = 0;
};

struct MlpSubstream {
    bool restartHeader = true;
    unsigned restartSyncWord = 0x31EA;
    unsigned minChan = 0;
    unsigned maxChan = 5;
    unsigned words = 8;  // the substream's 16-bit words, at least 3 with a restart header
    bool extraWord = false;  // a directory extra word
};

struct MlpAccessUnit {
    unsigned inputTiming = 0;
    std::optional<MlpMajorSync> majorSync = MlpMajorSync();
    std::vector<MlpSubstream> substreams = {MlpSubstream()};
    // Written in place of the computed values when set.
    std::optional<unsigned> lengthWords;
    std::optional<unsigned> checkNibble;
};

inline unsigned MlpNibbleParity(uint32_t value, unsigned nibbles)
{
    unsigned parity = 0;
    for (unsigned i = 0; i < nibbles; ++i)
        parity ^= (value >> (4 * i)) & 0xF;
    return parity;
}

inline Frame WriteMlpAccessUnit(const MlpAccessUnit& au)
{
    ByteWriter body;  // everything after the minor sync header
    if (au.majorSync) {
        const MlpMajorSync& m = *au.majorSync;
        body.U32(m.formatSync).U32(m.formatInfo).U16(m.signature).U32(0);
        body.Bits(m.variableRate, 1).Bits(m.peakDataRate, 15).Bits(m.substreams, 4).Bits(0, 4);
        body.Bits(m.substreamInfo, 8).Bits(0, 40).Bits(m.sixChSourceFormat, 5).Bits(0, 11);
        body.Bits(m.eightChSourceFormat, 6).Bits(0, 1).Bits(0, 1).U16(0);
    }
    unsigned parity = 0;
    unsigned end = 0;
    for (const MlpSubstream& s : au.substreams) {
        end += s.words;
        const unsigned flags = s.extraWord ? 8 : 0;
        body.Bits(flags, 4).Bits(end, 12);
        parity ^= flags ^ MlpNibbleParity(end, 3);
        if (s.extraWord) {
            body.U16(0x1234);
            parity ^= MlpNibbleParity(0x1234, 4);
        }
    }
    for (const MlpSubstream& s : au.substreams) {
        ByteWriter data;
        data.Bits(1, 1).Bits(s.restartHeader, 1);
        if (s.restartHeader)
            data.Bits(s.restartSyncWord, 14).U16(0).Bits(s.minChan, 4).Bits(s.maxChan, 4);
        data.Align();
        body.Bytes(Sized(data, 2 * s.words));
    }
    const unsigned length = au.lengthWords ? *au.lengthWords : unsigned(2 + body.Size() / 2);
    parity ^= MlpNibbleParity(length, 3) ^ MlpNibbleParity(au.inputTiming, 4);
    const unsigned check = au.checkNibble ? *au.checkNibble : (parity ^ 0xF);
    ByteWriter w;
    w.Bits(check, 4).Bits(length & 0xFFF, 12).U16(au.inputTiming).Bytes(body.Vector());
    return w.Vector();
}

}  // namespace test
