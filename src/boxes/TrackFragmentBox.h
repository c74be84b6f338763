#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'traf': one track's part of a movie fragment: header, decode time, one run
// and, by track type, trick play, sub-sample and encryption boxes. After its
// children's pass 2 it adds the fragment's duration to its track's running
// decode time in the registry, which the next fragment's 'tfdt' is held to.
class TrackFragmentBox : public Box {
public:
    // Numbers of the fragment's encryption boxes, in this order.
    struct EncryptedBoxCountType {
        int32_t m_Senc = 0;
        int32_t m_Saio = 0;
        int32_t m_Saiz = 0;
        int32_t m_Sbgp = 0;
        int32_t m_Sgpd = 0;
    };

    TrackFragmentBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    // The track found and its handler, as its last header names it.
    uint64_t LaterValuesText(int depth) const override;
    // The text of found_track_id and found_hdlr_type, which the checks of a
    // track fragment's boxes add where the track that `tfhd` names is found,
    // and its handler: as they will be where the tracks read so far hold
    // it, at their longest where they do not (a later movie box may).
    static uint64_t FoundTrackText(int depth, const Box* tfhd);
    // The fragment's place among its track's, which its first parse took
    // from the count of the whole file.
    void WriteRetainedState(std::string& out) const override;
    bool ReadRetainedState(SpoolText& in) override;

    // The encryption boxes that an encrypted or a clear track's fragment must
    // (not) have; always true.
    bool ValidateEncryptedBoxCount(const EncryptedBoxCountType* counts, bool trackIsEncrypted);

    // 1-based position of this fragment among its track's fragments; 0 when
    // the fragment has no 'tfhd'.
    uint64_t m_TrafIndex = 0;
};
