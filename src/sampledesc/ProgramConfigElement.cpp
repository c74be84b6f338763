/*
 * Reads an AAC program_config_element bit by bit and holds it against the 5.1 layout. Two tables
 * drive Parse(): HEADER gives the width, target member and expected value of the leading fields,
 * and GROUPS walks the element lists whose lengths those fields supply, so the header must come
 * first. Channels are counted on the way and handed to the owning ESDBox if nothing was cut off.
 * Findings and truncation do not fail the parse: it returns true on each path.
 */
#include "sampledesc/ProgramConfigElement.h"

#include <cstdio>
#include <vector>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/ESDBox.h"
#include "sampledesc/GASpecificInfo.h"

namespace {

const uint32_t DSDS_SOURCE = fourCC('d', 's', 'd', 's');

using PCE = ProgramConfigElement;

// The value a header field must have in the 5.1 layout, and its finding.
struct HeaderField {
    // Width in the stream; the table order is the stream order, so moving a row shifts the fields
    // after it.
    unsigned m_Bits;
    const char* m_Field;
    const char* m_Property;
    // At most 8 bits may be read into this member.
    uint8_t PCE::*m_Member;
    int m_Expected;  // -1: any value
    // Number of the finding raised on a mismatch; unused where any value is accepted.
    unsigned m_Id;
};

// clang-format off
constexpr HeaderField HEADER[] = {
    {4, "element_instance_tag",       "element_instance_tag",    &PCE::m_ElementInstanceTag,      0, 6},
    {2, "object_type",                "object_type",             &PCE::m_ObjectType,              1, 7},
    {4, "sampling_frequency_index",   "sampling_freq_idx",       &PCE::m_SamplingFrequencyIndex, -1, 0},
    {4, "num_front_channel_elements", "num_front_chan_elements", &PCE::m_NumFrontChannelElements, 2, 8},
    {4, "num_side_channel_elements",  "num_side_chan_elements",  &PCE::m_NumSideChannelElements,  0, 9},
    {4, "num_back_channel_elements",  "num_back_chan_elements",  &PCE::m_NumBackChannelElements,  1, 10},
    {2, "num_lfe_channel_elements",   "num_lfe_chan_elements",   &PCE::m_NumLfeChannelElements,   1, 11},
    {3, "num_assoc_data_elements",    "num_assoc_data_elements", &PCE::m_NumAssocDataElements,    0, 12},
    {4, "num_valid_cc_elements",      "num_valid_cc_elements",   &PCE::m_NumValidCcElements,      0, 13},
};
// clang-format on

enum ElementRule { ANY_ELEMENT, FRONT_RULE, BACK_RULE };

// One list of elements: its count, whether each element starts with a flag
// bit (is_cpe, or cc_element_is_ind_sw), its names, and whether its elements
// are single channel elements and channel pairs as the flag says.
struct ElementGroup {
    // Points at a count that the HEADER loop has already filled in.
    uint8_t PCE::*m_Count;
    // Serves both as the field name for the reader and as the property name.
    const char* m_FlagProperty;  // null: no flag bit
    const char* m_ElementName;
    const char* m_GroupName;
    ElementRule m_Rule;
    // Whether the flag adds to the channel count. The LFE row is false because its elements are
    // counted beforehand.
    bool m_IsChannel;
};

// clang-format off
constexpr ElementGroup GROUPS[] = {
    {&PCE::m_NumFrontChannelElements, "is_Cpe",    "front_element[%d]",      "front_elements",      FRONT_RULE,  true},
    {&PCE::m_NumSideChannelElements,  "is_Cpe",    "side element[%d]",       "side_elements",       ANY_ELEMENT, true},
    {&PCE::m_NumBackChannelElements,  "is_Cpe",    "back element[%d]",       "back_elements",       BACK_RULE,   true},
    {&PCE::m_NumLfeChannelElements,   nullptr,     "lfe_element[%d]",        "lfe_elements",        ANY_ELEMENT, false},
    {&PCE::m_NumAssocDataElements,    nullptr,     "assoc_data_element[%d]", "assoc_data_elements", ANY_ELEMENT, false},
    {&PCE::m_NumValidCcElements,      "is_ind_sw", "valid_CCE_element[%d]",  "Valid_CCE_elements",  ANY_ELEMENT, false},
};
// clang-format on

}  // namespace

// The start position is taken here, so the object must be built while the reader stands on the
// element's first bit. The reader must not be null; the parent may be, and then ownerBox serves as
// the holding box.
ProgramConfigElement::ProgramConfigElement(BitReader* reader, GASpecificInfo* parent, Box* ownerBox)
    : Parsable(reader, "ProgramConfigElem", parent), m_StartBitPosition(reader->BitPosition()), m_OwnerBox(ownerBox),
      m_Fields(reader, parent ? parent->HoldingBox() : ownerBox, this)
{
}

bool ProgramConfigElement::Parse()
{
    // Findings carry the reader's byte position in the file, right after the
    // field they test.
    auto raise = [&](unsigned id) {
        AddError(Error(DSDS_SOURCE, id, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
    };
    // Reads, records and returns a field in one step. The value is cut to 8 bits, which holds the
    // widest field read through it.
    auto read = [&](unsigned bits, const char* field, const char* property) {
        const uint8_t value = uint8_t(m_Fields.Read(bits, field));
        SetProp(Property(property, value, "%llu"));
        return value;
    };
    // Rounded down to the byte that holds the first bit: bit position 805 gives 100.
    SetProp(Property("offset", m_StartBitPosition / 8, "%llu"));

    // Nothing is held against a field that the end of the box cut off.
    for (const HeaderField& f : HEADER) {
        this->*f.m_Member = read(f.m_Bits, f.m_Field, f.m_Property);
        // Must come before the comparison, or a cut-off field could raise a false mismatch.
        if (m_Fields.Truncated())
            return true;
        if (f.m_Expected >= 0 && this->*f.m_Member != f.m_Expected)
            raise(f.m_Id);
    }
    m_MonoMixdownPresent = read(1, "mono_mixdown_present", "mono_mixdown_present");
    // A mixdown is a finding in itself, yet its element number must still be read to keep the
    // following fields in step.
    if (m_MonoMixdownPresent && !m_Fields.Truncated()) {
        raise(14);
        m_MonoMixdownElementNumber = read(4, "mono_mixdown_element_number", "mono_mixdown_elem_num");
    }
    m_StereoMixdownPresent = read(1, "stereo_mixdown_present", "stereo_mixdown_present");
    if (m_StereoMixdownPresent && !m_Fields.Truncated()) {
        raise(15);
        m_StereoMixdownElementNumber = read(4, "stereo_mixdown_element_number", "stereo_mixdown_elem_num");
    }
    // Unlike the two mixdowns above, this one raises no finding, and its presence flag is not
    // recorded as a property.
    m_MatrixMixdownIdxPresent = uint8_t(m_Fields.Read(1, "matrix_mixdown_idx_present"));
    if (m_MatrixMixdownIdxPresent) {
        m_MatrixMixdownIdx = read(2, "matrix_mixdown_idx", "matrx_mixdown_idx");
        m_PseudoSurroundEnable = read(1, "pseudo_surround_enable", "pseudo_surround_enable");
    }

    // The channels of the layout: one per single channel element, two per
    // channel pair, one per LFE element.
    unsigned channels = m_NumLfeChannelElements;
    // For 5.1 the count starts at 1 for the LFE, front elements add 1 + 2 and the back pair adds
    // 2, which gives 6.
    for (const ElementGroup& group : GROUPS) {
        std::vector<Property> elements;
        // A cut-off box ends the list early, whatever the count says. Later groups are then
        // recorded as empty lists.
        for (int i = 0; i < this->*group.m_Count && !m_Fields.Truncated(); ++i) {
            std::vector<Property> items;
            if (group.m_FlagProperty) {
                const uint8_t flag = uint8_t(m_Fields.Read(1, group.m_FlagProperty));
                items.push_back(Property(group.m_FlagProperty, flag, "%llu"));
                if (group.m_IsChannel)
                    channels += flag ? 2 : 1;
                const bool read = !m_Fields.Truncated();
                // The flag must equal the index: element 0 a single channel (0), element 1 a pair
                // (1). From index 2 on, a one-bit flag cannot match, so each further element is
                // reported.
                if (read && group.m_Rule == FRONT_RULE && flag != i)
                    raise(17);
                else if (read && group.m_Rule == BACK_RULE && flag != 1)
                    raise(18);
            }
            // Each element of each group has this tag, so a group without a flag takes 4 bits per
            // element and the others 5.
            const uint64_t tag = m_Fields.Read(4, "element_tag_select");
            items.push_back(Property("tag_select", tag, "%llu"));
            char name[32];
            // m_ElementName is the format string and must hold exactly one %d.
            std::snprintf(name, sizeof name, group.m_ElementName, i);
            elements.push_back(Property(name, std::move(items)));
        }
        SetProp(Property(group.m_GroupName, std::move(elements)));
    }
    // A partial count must not reach the ESDBox, and there is no comment left to read.
    if (m_Fields.Truncated())
        return true;
    // The buffer model of the stream checks counts these channels.
    if (ESDBox* esds = dynamic_cast<ESDBox*>(m_OwnerBox)) {
        // The cast loses nothing: three 4-bit counts of pairs and a 2-bit LFE count give at most 3
        // * 15 * 2 + 3 = 93.
        esds->m_ProgramChannels = uint8_t(channels);
        esds->m_ProgramLfeChannels = m_NumLfeChannelElements;
    }

    // The element lists can end inside a byte, while the comment length starts on a byte boundary.
    m_Fields.AlignByte();
    m_CommentFieldBytes = read(8, "comment_field_bytes", "comment_bytes");
    // The length was read from 8 bits, so at most 255 bytes are asked for.
    m_Comment = m_Fields.ReadText(m_CommentFieldBytes, "comment_field_data");
    SetProp(Property("comment_field", m_Comment));
    return true;
}
