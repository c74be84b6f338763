/*
 * Reads the coding stored in a 'frma' box and judges it by the sample entry two levels up. Parse()
 * checks the parent, reads the one field and passes its offset to CheckDataFormat(), which picks
 * the allowed codings: a fixed list under 'enca', or a choice by compressor name under 'encv'.
 * Findings never make the parse fail; a failed Box::Parse() does.
 */
#include "sampledesc/OriginalFormatBox.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/BitReader.h"
#include "sampledesc/VisualSampleEntryBox.h"

namespace {

const uint32_t FRMA = fourCC('f', 'r', 'm', 'a');

// The codings an encrypted audio entry may stand for.
constexpr uint32_t AUDIO_FORMATS[] = {
    fourCC('m', 'p', '4', 'a'), fourCC('a', 'c', '-', '3'), fourCC('e', 'c', '-', '3'), fourCC('m', 'l', 'p', 'a'),
    fourCC('d', 't', 's', 'c'), fourCC('d', 't', 's', 'e'), fourCC('d', 't', 's', 'h'), fourCC('d', 't', 's', 'l'),
};

}  // namespace

bool OriginalFormatBox::Parse()
{
    if (!Box::Parse())
        return false;
    // A wrong parent does not end the parse: the field is still read and then judged by the
    // grandparent.
    if (!IsBoxParentOfType(fourCC('c', 'i', 'n', 'f')) && !IsBoxParentOfType(fourCC('r', 'i', 'n', 'f')) &&
        !IsBoxParentOfType(fourCC('s', 'i', 'n', 'f')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[frma] box expects [cinf], [rinf],  or [sinf] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    // When the 4-byte field does not fit, m_DataFormat stays 0 and is not checked.
    if (!FixedFieldsFit(4))
        return true;
    // Kept from before the read, so that findings point at the field and not behind it.
    const uint64_t fieldOffset = m_BitReader->BytePosition();
    m_DataFormat = m_BitReader->ReadLong();
    SetProp(Property("data_format", BoxTypeToString(m_DataFormat)));
    CheckDataFormat(fieldOffset);
    return true;
}

// Relies on m_DataFormat having been read. For 'frma' in 'sinf' in 'encv', the parent is the
// 'sinf' and the grandparent the 'encv' that selects the rule.
void OriginalFormatBox::CheckDataFormat(uint64_t fieldOffset)
{
    // A box at the top of the file, or in a top-level parent, has no
    // grandparent: it is judged like one under a box of any other type.
    const Box* parent = BoxOf(m_Parent);
    const Box* grandparent = parent ? BoxOf(parent->Parent()) : nullptr;
    // 0 stands for no grandparent; it matches neither entry type and so reaches the last branch.
    const uint32_t grandparentType = grandparent ? grandparent->Type() : 0;
    const std::string found = BoxTypeToString(m_DataFormat);

    if (grandparentType == fourCC('e', 'n', 'c', 'a')) {
        if (std::find(std::begin(AUDIO_FORMATS), std::end(AUDIO_FORMATS), m_DataFormat) == std::end(AUDIO_FORMATS))
            AddError(Error(FRMA, 1, SEVERITY_ERROR, fieldOffset,
                           "expected 'mp4a', 'ac-3', 'dtsc', 'dtse', 'dtsh', ec-3', or 'mlpa', found '%s'",
                           found.c_str()));
    } else if (grandparentType == fourCC('e', 'n', 'c', 'v')) {
        // The compressor name of the protected entry tells which coding it hides.
        const VisualSampleEntryBox* entry = dynamic_cast<const VisualSampleEntryBox*>(grandparent);
        // An 'encv' that is not a VisualSampleEntryBox object has no compressor name to compare,
        // so the coding goes unjudged.
        if (!entry)
            return;
        // The whole name must match, including case. Any name other than the two tested here, an
        // empty one included, leaves the coding unjudged.
        if (std::strcmp(entry->m_CompressorName, "AVC Coding") == 0) {
            if (m_DataFormat != fourCC('a', 'v', 'c', '1') && m_DataFormat != fourCC('a', 'v', 'c', '3'))
                AddError(Error(FRMA, 1, SEVERITY_ERROR, fieldOffset, "expected %s, found '%s'", "'avc1' or 'avc3'",
                               found.c_str()));
        } else if (std::strcmp(entry->m_CompressorName, "HEVC Coding") == 0) {
            // 'hev1' is the one coding accepted for this name.
            if (m_DataFormat != fourCC('h', 'e', 'v', '1'))
                AddError(
                    Error(FRMA, 1, SEVERITY_ERROR, fieldOffset, "expected %s, found '%s'", "'hev1'", found.c_str()));
        }
    } else {
        // Here the box's place is the finding, not its value, so the offset is that of the box and
        // the text names the grandparent's type.
        AddError(Error(FRMA, 2, SEVERITY_ERROR, ByteOffset(), "found [%s]", BoxTypeToString(grandparentType).c_str()));
    }
}
