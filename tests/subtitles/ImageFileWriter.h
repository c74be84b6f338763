#pragma once

// PNG and JPEG files built byte by byte for the image header readers: a
// signature, a header and a list of chunks or segments, each field where
// the format puts it. The image data is a placeholder, not a picture; the
// readers never decode it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Utilities.h"
#include "support/ByteWriter.h"

namespace test {

struct PngChunk {
    std::string m_Type;  // four letters
    std::vector<uint8_t> m_Data;
};

inline PngChunk PngPhys(uint32_t x, uint32_t y)
{
    ByteWriter w;
    w.U32(x).U32(y).U8(1);
    return {"pHYs", w.Vector()};
}
inline PngChunk PngPlte() { return {"PLTE", {0, 0, 0, 255, 255, 255}}; }
inline PngChunk PngIdat() { return {"IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}}; }
inline PngChunk PngIend() { return {"IEND", {}}; }

// One chunk: length, type, data and the CRC over type and data.
inline void WritePngChunk(ByteWriter& w, const PngChunk& chunk)
{
    w.U32(chunk.m_Data.size()).FourCC(chunk.m_Type.c_str()).Bytes(chunk.m_Data);
    uint32_t crc = 0xFFFFFFFF;
    for (char c : chunk.m_Type)
        crc = CRC32::Instance().GetTableValue(crc, uint8_t(c));
    for (uint8_t byte : chunk.m_Data)
        crc = CRC32::Instance().GetTableValue(crc, byte);
    w.U32(crc ^ 0xFFFFFFFF);
}

// The signature, the header chunk for the size and colour type, then the
// chunks given.
inline std::vector<uint8_t> PngFile(uint32_t width, uint32_t height, const std::vector<PngChunk>& chunks,
                                    uint8_t colourType = 2)
{
    ByteWriter w;
    w.U64(0x89504E470D0A1A0Aull);
    ByteWriter header;
    header.U32(width).U32(height).U8(8).U8(colourType).U8(0).U8(0).U8(0);
    WritePngChunk(w, {"IHDR", header.Vector()});
    for (const PngChunk& chunk : chunks)
        WritePngChunk(w, chunk);
    return w.Vector();
}

// The smallest acceptable PNG of a size: header, data, end.
inline std::vector<uint8_t> PngFile(uint32_t width, uint32_t height)
{
    return PngFile(width, height, {PngIdat(), PngIend()});
}

struct JpegSegment {
    uint8_t m_Marker;
    std::vector<uint8_t> m_Data;  // after the length field
};

// A frame header (baseline 0xC0, progressive 0xC2) of one 8-bit component.
inline JpegSegment JpegFrame(uint16_t width, uint16_t height, uint8_t marker = 0xC0)
{
    ByteWriter w;
    w.U8(8).U16(height).U16(width).U8(1).U8(1).U8(0x11).U8(0);
    return {marker, w.Vector()};
}
inline JpegSegment JpegComment(const std::string& text) { return {0xFE, std::vector<uint8_t>(text.begin(), text.end())}; }

inline void WriteJpegSegment(ByteWriter& w, const JpegSegment& segment)
{
    w.U8(0xFF).U8(segment.m_Marker).U16(segment.m_Data.size() + 2).Bytes(segment.m_Data);
}

// Start of image, an APP0 JFIF segment (an Exif APP1 segment with
// `firstApp` 0xE1) whose density fields say 72 x 72, the segments given,
// a scan and the end of image.
inline std::vector<uint8_t> JpegFile(const std::vector<JpegSegment>& segments, uint8_t firstApp = 0xE0)
{
    ByteWriter w;
    w.U8(0xFF).U8(0xD8);
    ByteWriter app;
    if (firstApp == 0xE0)
        app.Str("JFIF").U8(0).U8(1).U8(2).U8(1).U16(72).U16(72).U8(0).U8(0);
    else
        app.Str("Exif").U8(0).U8(0).Str("MM").U16(42).U32(8);
    WriteJpegSegment(w, {firstApp, app.Vector()});
    for (const JpegSegment& segment : segments)
        WriteJpegSegment(w, segment);
    WriteJpegSegment(w, {0xDA, {1, 1, 0, 0, 63, 0}});
    w.U8(0x12).U8(0x34).U8(0xFF).U8(0xD9);
    return w.Vector();
}

inline std::vector<uint8_t> JpegFile(uint16_t width, uint16_t height)
{
    return JpegFile({JpegComment("made for a test"), JpegFrame(width, height)});
}

}  // namespace test
