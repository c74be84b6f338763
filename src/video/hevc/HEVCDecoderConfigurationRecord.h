#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Parsable.h"
#include "video/hevc/HEVCParameterSets.h"

class BitReader;
class BoundedBitReader;
class Box;
class Property;

// The HEVCDecoderConfigurationRecord of an 'hvcC' box: its fields, checked
// and recorded as properties, and the NAL units of its arrays: each VPS,
// SPS, PPS and SEI NAL unit parsed (and checked) by the parsers that serve
// the stream. The registry keeps the record of the last 'hvcC', where the
// HEVC stream parser finds the parameter sets and the length size of the
// samples' NAL unit length fields. Every read stays inside the box's
// payload: a record cut short is a finding, never a field taken from the
// bytes after the box.
class HEVCDecoderConfigurationRecord : public Parsable {
public:
    struct NalUnitEntry {
        uint16_t nalUnitLength = 0;
        uint64_t m_BitPosition = 0;  // the unit's first byte in the input file
    };
    struct NalArray {
        uint8_t array_completeness = 0;
        uint8_t NAL_unit_type = 0;
        uint16_t numNalus = 0;
        std::vector<NalUnitEntry> m_NalUnits;  // those read
    };

    // `reader` stands on the payload's first byte; `payloadSize` is the box
    // size less its header.
    HEVCDecoderConfigurationRecord(BitReader* reader, uint64_t payloadSize, Box* ownerBox);
    ~HEVCDecoderConfigurationRecord() override;

    // Reads the record. False when the payload is too short, the version is
    // not 1 or a NAL unit of the arrays failed (the reader then stands at the
    // payload's end); else the reader stands where the last array ended.
    bool Parse() override;
    // Checks the picture size of each of the record's SPSs against the track
    // and the media profile, as the stream parser does for those sent in band.
    bool ParsePass2() override;
    const char* XmlNodeName() const override { return "hevcDecoderConfigRecord"; }
    const std::string& Name() const override { return m_Name; }

    // The set of that id (the first of the record for -1), or null.
    hevc_vid_parameter_set_data* FindVidParamSet(int64_t id) const;
    hevc_seq_parameter_set_data* FindSeqParamSet(int64_t id) const;
    hevc_pic_parameter_set_data* FindPicParamSet(int64_t id) const;
    // The first SEI message of that payload type (the first of all for -1), or null.
    hevc_sei_message_data* FindSeiMessage(int64_t payloadType) const;

    std::string m_Name = "hevcDecoderConfigRecord";
    uint64_t m_StartBytePosition = 0;
    uint64_t m_PayloadSize = 0;
    uint32_t m_NalUnitBytes = 0;
    // A record holds a few parameter sets and SEI messages, but its counts
    // allow 255 arrays of 65,535 units of two bytes each: 16 million units,
    // each parsed by a parser of its own and kept. Past this number the rest
    // of the record is not read, with one finding.
    static constexpr uint32_t MAX_NAL_UNITS = 1024;
    uint32_t m_NalUnitsRead = 0;
    bool m_NalUnitsCut = false;
    uint8_t configurationVersion = 0;
    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = 0;
    uint8_t general_profile_idc = 0;
    uint32_t general_profile_compatibility_flags = 0;
    uint64_t general_constraint_indicator_flags = 0;
    uint8_t general_level_idc = 0;
    uint8_t hdcr_reserved1 = 0;
    uint16_t min_spatial_segmentation_idc = 0;
    uint8_t hdcr_reserved2 = 0;
    uint8_t parallelismType = 0;
    uint8_t hdcr_reserved3 = 0;
    uint8_t chromaFormat = 0;
    uint8_t hdcr_reserved4 = 0;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t hdcr_reserved5 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    uint16_t avgFrameRate = 0;
    uint8_t constantFrameRate = 0;
    uint8_t numTemporalLayers = 0;
    uint8_t temporalIdNested = 0;
    uint8_t m_LengthSizeMinusOne = 0;
    uint8_t numOfArrays = 0;
    std::vector<NalArray> m_NalArrays;
    Box* m_OwnerBox = nullptr;  // not owned
    std::vector<hevc_vid_parameter_set_data*> m_VidParamSets;  // owned
    std::vector<hevc_seq_parameter_set_data*> m_SeqParamSets;  // owned
    std::vector<hevc_pic_parameter_set_data*> m_PicParamSets;  // owned
    std::vector<hevc_sei_message_data*> m_SeiMessages;         // owned

private:
    // The NAL units of an array: parsed by their type, or (OTHER) passed over.
    enum class Kind { VPS, SPS, PPS, SEI, OTHER };
    // Reads the NAL units of one array into `array`; false when a unit
    // failed to parse. `overrun` is set when a unit runs past the payload
    // (HDCR 9), which ends the reading of the arrays.
    bool ParseNALUnit(Kind kind, NalArray& array, BoundedBitReader& payload, std::vector<Property>& arrayProperties,
                      bool& overrun);
    // Parses one NAL unit at the reader's position with a parser of its own.
    bool ParseUnit(Kind kind, uint8_t nalUnitType, uint16_t nalUnitLength);
    // False, with HDCR 9, when the payload ends before `bytes` more bytes.
    bool Fits(BoundedBitReader& payload, uint64_t bytes);
    uint64_t ReadField(BoundedBitReader& payload, unsigned bits, const char* name);
};
