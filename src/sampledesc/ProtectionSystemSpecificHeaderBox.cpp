/*
 * Reads a 'pssh' box in stream order: the SystemID, the key IDs if the version is above 0, and
 * DataSize. Each part is tested against the box before it is read, and one that does not fit ends
 * the parse with true. The box size is added to a total shared through the global FileProperties.
 * The key IDs stay in m_Kids, from which ListTable() produces their text on request; the data
 * itself is measured, not read.
 */
#include "sampledesc/ProtectionSystemSpecificHeaderBox.h"

#include <cstdio>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t PSSH = fourCC('p', 's', 's', 'h');
const uint32_t KID_BYTES = 16;

}  // namespace

bool ProtectionSystemSpecificHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    // Every 'pssh' counts towards the DRM room, wherever it stands and however
    // it is built: once, when its bytes are first read.
    uint64_t& total = FileProperties::GlobalFileProperties().m_PsshTotalSize;
    // The sum stops at UINT64_MAX instead of wrapping round, so a huge declared size cannot turn
    // the total into a small one.
    if (!ParseReplay::Active())
        total = total > UINT64_MAX - m_Size ? UINT64_MAX : total + m_Size;

    CheckParent(fourCC('m', 'o', 'o', 'v'), "[pssh] box expects [moov] as parent, found [%s]");
    // A version read from beyond a box too small to hold it is not judged,
    // and nothing more is read; the parent reports the size.
    if (m_BitReader->BytePosition() > EndByteOffset())
        return true;
    CheckVersion("[pssh] box version is %d, expected 0");

    // Kept for the mismatch finding, which is raised after the reader has moved on.
    const uint64_t systemIdOffset = m_BitReader->BytePosition();
    if (!FieldFits(sizeof m_SystemId, "SystemID"))
        return true;
    for (uint8_t& byte : m_SystemId)
        byte = m_BitReader->ReadByte();
    std::string systemId;
    FormatSystemIdString(systemId);
    SetProp(Property("system_uuid", systemId));

    // Compared as exact text with 32 upper-case digits and no dashes. With nothing configured,
    // warning 3 says so at offset 0 and no comparison is made.
    const std::string& configured = ConfigOptions::GlobalConfigOptions().m_SystemUUID;
    if (configured.empty())
        AddError(Error(PSSH, 3, SEVERITY_WARNING, 0, nullptr));
    else if (configured != systemId)
        AddError(Error(PSSH, 2, SEVERITY_WARNING, systemIdOffset, nullptr));

    // Version 0 has no key ID list; DataSize follows the SystemID directly.
    if (m_Version > 0) {
        const uint64_t countOffset = m_BitReader->BytePosition();
        if (!FieldFits(4, "KID_count"))
            return true;
        m_KidCount = m_BitReader->ReadLong();
        SetProp(Property("KID_count", m_KidCount, "%llu"));
        // Must precede the resize: a declared count of 0xFFFFFFFF would otherwise ask for nearly
        // 64 GiB of key IDs.
        if (!TableFits(m_KidCount, KID_BYTES, "KID_count", countOffset))
            return true;
        m_Kids.resize(m_KidCount);
        // Base for locating entries: key ID 3 starts 48 bytes after it.
        const uint64_t kidsOffset = m_BitReader->BytePosition();
        for (uint32_t i = 0; i < m_KidCount; ++i) {
            for (uint8_t& byte : m_Kids[i].m_Bytes)
                byte = m_BitReader->ReadByte();
        }
        ListedEntries("KIDs", Property::ONE_LIST, m_KidCount, m_KidsListed,
                      [&](uint64_t n) { return kidsOffset + n * KID_BYTES; });
        // The entries are not passed here; ListTable() supplies them and stops at m_KidsListed.
        SetTable("KIDs", Property::ONE_LIST, m_KidsListed);
    }

    const uint64_t dataSizeOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "DataSize"))
        return true;
    m_DataSize = m_BitReader->ReadLong();
    SetProp(Property("data_size", m_DataSize, "%llu"));
    // Any nonzero size is reported, even one that matches the bytes present; the match is tested
    // separately below.
    if (m_DataSize != 0)
        AddError(Error(PSSH, 4, SEVERITY_ERROR, dataSizeOffset, nullptr));

    // The data is not read; what the box holds after DataSize is compared with it.
    const uint64_t rest = EndByteOffset() - m_BitReader->BytePosition();
    // The move comes after the subtraction, which needs the position just behind DataSize.
    MoveToByte(EndByteOffset());
    if (m_DataSize != rest)
        AddError(Error(PSSH, 1, SEVERITY_ERROR, ByteOffset(), " expected %lld, found %u", static_cast<long long>(rest),
                       m_DataSize));
    return true;
}

// The table argument is ignored because the key IDs are the one table set here.
void ProtectionSystemSpecificHeaderBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    char name[32];  // room for any index
    // Bounded by both the listed number and the key IDs held, so the index stays inside m_Kids.
    for (size_t i = 0; i < m_KidsListed && i < m_Kids.size(); ++i) {
        std::snprintf(name, sizeof name, "KID[%zu]", i);
        entry(Property(name, m_Kids[i].ToString()));
    }
}

void ProtectionSystemSpecificHeaderBox::FormatSystemIdString(std::string& out) const
{
    // Two digits for each of 16 bytes and a closing null: 33 characters.
    char text[sizeof m_SystemId * 2 + 1];
    // Each call writes two digits and a null, and the next call overwrites that null. Byte 0x0A
    // becomes "0A", so the width stays fixed.
    for (size_t i = 0; i < sizeof m_SystemId; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", m_SystemId[i]);
    // The explicit length of 32 keeps the closing null out of the string.
    out.assign(text, sizeof m_SystemId * 2);
}
