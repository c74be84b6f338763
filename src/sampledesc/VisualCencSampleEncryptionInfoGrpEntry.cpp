/*
 * Checks in pass 2 that an encrypted sample group entry has a configured decryption key, looked up
 * by its KID text. When it has none, the entry is reported and its track's ID is put in the
 * registry's set of inconsistently encrypted tracks.
 */
#include "sampledesc/VisualCencSampleEncryptionInfoGrpEntry.h"

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/SampleGroupDescriptionBox.h"

bool VisualCencSampleEncryptionInfoGrpEntry::ParsePass2()
{
    // Unread fields offer no KID to look up, and an unencrypted entry needs no key.
    if (m_FieldsRead && m_IsEncrypted != 0 &&
        ConfigOptions::GlobalConfigOptions().m_DecryptionKeys.count(m_KidText) == 0) {
        AddError(Error(fourCC('s', 'g', 'p', 'd'), 12, SEVERITY_ERROR, ByteOffset(),
                       "KID: %s - not in list of provided keys", m_KidText.c_str()));
        if (const SampleGroupDescriptionBox* sgpd = DescriptionBox())
            FileProperties::GlobalFileProperties().m_InconsistentEncryptionTrackIds.insert(sgpd->m_TrackId);
    }
    return Parsable::ParsePass2();
}
