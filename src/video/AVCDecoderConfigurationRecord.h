#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Parsable.h"
#include "video/AVCParameterSets.h"

class AVCParser;
class BitReader;
class BoundedBitReader;
class Box;

// The AVCDecoderConfigurationRecord of an 'avcC' box (and of an 'avcn' box,
// which carries the same record in a track fragment): its fields, checked
// and recorded as properties, and its sequence and picture parameter sets,
// parsed and checked. The registry keeps the record of the last 'avcC',
// where the AVC stream parser finds the parameter sets and the length size
// of the samples' NAL unit length fields. Every read stays inside the box's
// payload: a record cut short is a finding, never a field taken from the
// bytes after the box.
class AVCDecoderConfigurationRecord : public Parsable {
public:
    // `reader` stands on the payload's first byte; `payloadSize` is the box
    // size less its header.
    AVCDecoderConfigurationRecord(BitReader* reader, uint64_t payloadSize, Box* ownerBox);
    ~AVCDecoderConfigurationRecord() override;

    // Reads the record, leaving the reader where its last field ended; always true.
    bool Parse() override;
    // Stores the frame rate of the track from every SPS and checks each
    // SPS's picture size against the track.
    bool ParsePass2() override;
    const char* XmlNodeName() const override { return "avcDecoderConfigRecord"; }
    const std::string& Name() const override { return m_Name; }

    // The SPS of that seq_parameter_set_id (the first of the record for -1),
    // or null.
    avc_seq_parameter_set_data* FindSeqParamSet(int64_t id) const;
    avc_pic_parameter_set_data* FindPicParamSet(int64_t id) const;

    std::string m_Name = "avcDecoderConfigRecord";
    uint64_t m_StartBitPosition = 0;
    uint64_t m_PayloadSize = 0;
    uint8_t m_ConfigurationVersion = 0;
    uint8_t m_ProfileIndication = 0;
    uint8_t m_ProfileCompatibility = 0;
    uint8_t m_LevelIndication = 0;
    uint8_t m_Reserved1 = 0;
    uint8_t m_LengthSizeMinusOne = 0;
    uint8_t m_Reserved2 = 0;
    uint8_t m_NumSeqParamSets = 0;
    std::vector<avc_seq_parameter_set_data*> m_SeqParamSets;  // owned
    uint8_t m_NumPicParamSets = 0;
    std::vector<avc_pic_parameter_set_data*> m_PicParamSets;  // owned
    // Lengths of the SPS and PPS entries read, parsed or not.
    uint32_t m_ParamSetBytes = 0;
    uint8_t m_Reserved3 = 0;
    uint8_t m_ChromaFormat = 0;
    uint8_t m_Reserved4 = 0;
    uint8_t m_BitDepthLumaMinus8 = 0;
    uint8_t m_Reserved5 = 0;
    uint8_t m_BitDepthChromaMinus8 = 0;
    uint8_t m_NumSeqParamSetExt = 0;
    Box* m_OwnerBox = nullptr;  // not owned

private:
    enum class Entry { SPS, PPS, SPS_EXT };
    // Reads one length-prefixed parameter set entry; false when the record
    // ends inside it (reported), which ends the parse.
    bool ReadEntry(Entry kind, unsigned index, BoundedBitReader& payload, AVCParser& parser);
    // Reads and records a field of `bits` bits (1 to 8); a reserved field
    // whose value is not `reserved` raises AVCD `reservedId` at its byte.
    uint8_t ReadField(BoundedBitReader& payload, unsigned bits, const char* name, uint32_t reservedId = 0,
                      unsigned reserved = 0);
    // False, with the finding AVCD `id`, when the record ends before a field
    // of `bytes` bytes.
    bool FieldFits(BoundedBitReader& payload, uint64_t bytes, uint32_t id);
};
