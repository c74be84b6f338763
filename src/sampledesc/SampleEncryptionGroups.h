#pragma once

#include <cstdint>

class Box;
class SampleGroupDescriptionBox;
class SampleGroupDescriptionEntry;
class SampleToGroupBox;

// The common-encryption group of each sample of one track fragment: which
// 'seig' description (IsEncrypted, IV size, KID) its 'sbgp' maps the sample
// to, so that a sample is decrypted with the IV size and the key of its own
// group rather than the track's defaults. Built once per fragment; asked with
// rising sample indices, the walk is linear in the samples and entries.
class SampleEncryptionGroups {
public:
    enum Membership {
        // The fragment maps the sample to no group: the track's defaults apply.
        NO_GROUP,
        // The sample belongs to m_Entry.
        GROUP_ENTRY,
        // The sample is mapped to a group whose description cannot be had: an
        // index that selects no entry of the fragment's 'sgpd' (movie-level
        // indices included), or an entry too short to be read. Its encryption
        // parameters are unknown.
        MISSING_ENTRY,
    };

    struct SampleGroup {
        Membership m_Membership = NO_GROUP;
        uint32_t m_GroupDescriptionIndex = 0;
        // Set for GROUP_ENTRY only.
        const SampleGroupDescriptionEntry* m_Entry = nullptr;
    };

    // The first 'sbgp' and the first 'sgpd' of grouping type 'seig' among the
    // children of `traf` (null: none), found through its index of children.
    explicit SampleEncryptionGroups(const Box* traf);

    // The group of sample `sampleIndex` (counted from 0) of the fragment's run.
    SampleGroup ForSample(uint32_t sampleIndex) const;

    // True when the fragment has a 'seig' sample-to-group box.
    bool HasGroups() const { return m_SampleToGroup != nullptr; }

private:
    const SampleToGroupBox* m_SampleToGroup = nullptr;
    const SampleGroupDescriptionBox* m_Descriptions = nullptr;
};
