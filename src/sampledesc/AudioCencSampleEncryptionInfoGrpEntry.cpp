/*
 * Holds the encrypted sample group entries of sound tracks to one key ID in pass 2: the first KID
 * met goes into the global registry and later ones are compared with it.
 */
#include "sampledesc/AudioCencSampleEncryptionInfoGrpEntry.h"

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/SampleGroupDescriptionBox.h"

bool AudioCencSampleEncryptionInfoGrpEntry::ParsePass2()
{
    if (m_FieldsRead && m_IsEncrypted != 0) {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        if (registry.m_AudioKID.empty()) {
            registry.m_AudioKID = m_KidText;
        } else if (registry.m_AudioKID != m_KidText) {
            AddError(Error(fourCC('s', 'g', 'p', 'd'), 11, SEVERITY_ERROR, ByteOffset(),
                           "expected KID:  %s\n found KID: %s", registry.m_AudioKID.c_str(), m_KidText.c_str()));
            // Without its description box the mismatch is reported but no track is marked.
            if (const SampleGroupDescriptionBox* sgpd = DescriptionBox())
                registry.m_InconsistentEncryptionTrackIds.insert(sgpd->m_TrackId);
        }
    }
    return Parsable::ParsePass2();
}
