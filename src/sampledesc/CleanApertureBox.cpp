/*
 * Reads the 'clap' box as eight 32-bit values, numerator before denominator, and records each as a
 * property. A wrong parent box is only a finding; reading goes on after it.
 */
#include "sampledesc/CleanApertureBox.h"

#include "core/BitReader.h"

bool CleanApertureBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('a', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[clap] box expects [avc1] or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    // The check of the clean aperture is not made: noted for debug output.
    AddError(Error(fourCC('D', 'B', 'G', '!'), 3, SEVERITY_WARNING, ByteOffset(), "CleanApertureBox"));

    struct Field {
        uint32_t& m_Value;
        const char* m_Name;
    };
    // The table order is the read order, so reordering rows would assign values to the wrong
    // members. Each row refers to its member, which the loop below fills.
    const Field fields[] = {
        {m_CleanApertureWidthN, "clean_ap_width_num"},   {m_CleanApertureWidthD, "clean_ap_width_den"},
        {m_CleanApertureHeightN, "clean_ap_height_num"}, {m_CleanApertureHeightD, "clean_ap_height_den"},
        {m_HorizOffN, "clean_ap_horizOff_num"},          {m_HorizOffD, "clean_ap_horizOff_den"},
        {m_VertOffN, "clean_ap_vertOff_num"},            {m_VertOffD, "clean_ap_vertOff_den"},
    };
    // Eight rows of 4 bytes ask for 32 bytes. If they do not fit, the members keep 0 and the parse
    // still succeeds.
    if (!FixedFieldsFit(4 * (sizeof fields / sizeof fields[0])))
        return true;
    for (const Field& field : fields) {
        field.m_Value = m_BitReader->ReadLong();
        SetProp(Property(field.m_Name, field.m_Value, "%llu"));
    }
    return true;
}
