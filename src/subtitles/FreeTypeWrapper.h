#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Error.h"
#include "subtitles/TimedElement.h"

class ComputedStyleSet;
class ConfigOptions;

// One positioned glyph of a laid-out paragraph: its glyph index, the code
// point it shows, its pen position in pixels (y grows downward by whole
// lines) and its control box in whole pixels relative to that position.
// The box is taken when the glyph is loaded, so no copied glyph object
// outlives the character it was loaded for.
struct TGlyph_ {
    FT_UInt m_Index;
    uint32_t m_CharCode;
    FT_Vector m_Position;
    FT_BBox m_ControlBox;
    size_t m_OutEnd;  // length of the laid-out text just after this glyph
};

// The eight configured fonts (sans and monospace, each regular, bold, italic
// and bold italic) and the layout of one paragraph's styled characters with
// them: glyph by glyph with each character's face, size and kerning, lines
// broken at line feeds and wrapped at spaces when a line reaches the
// region's width. The result is the pixel box of the laid-out text.
class FreeTypeWrapper {
public:
    static constexpr int FACE_COUNT = 8;

    // Loads the eight faces; each one that does not load is a finding in
    // `errors`, which must outlive the wrapper.
    FreeTypeWrapper(ConfigOptions& options, std::vector<Error>& errors);
    // Lays out with the faces that `opened` loaded, which must outlive this
    // wrapper, and adds the findings of their loading to `errors` as if it
    // had loaded them itself: a run of many documents opens each font once,
    // not once for every document.
    FreeTypeWrapper(const FreeTypeWrapper& opened, std::vector<Error>& errors);
    ~FreeTypeWrapper();
    FreeTypeWrapper(const FreeTypeWrapper&) = delete;
    FreeTypeWrapper& operator=(const FreeTypeWrapper&) = delete;

    // Opens one face; `face` stays null when it does not open.
    void LoadFont(const std::string& settingName, const std::string& path, FT_Face& face);

    // Lays out a paragraph's characters wrapped at `width` pixels (0: no
    // wrapping) and returns the box of its glyphs; `out` receives the text
    // with every automatic break shown as a backslash and a line feed. A
    // style whose face is unknown, did not load or cannot be sized gives an
    // all-zero box.
    FT_BBox ComputeStyledCharBuffer(const TimedElement::StyledChars& chars, int32_t width, std::u16string& out);
    // The box of positioned glyphs, spaces left out; all zero without any.
    void ComputeStringBBox(const std::vector<TGlyph_>& glyphs, FT_BBox& box);

    // The face for a computed style, or null: the family picks sans or
    // monospace, "bold" and "italic" anywhere in weight and style pick
    // the variant.
    FT_Face FaceFor(const ComputedStyleSet& style) const;

    ConfigOptions* m_Options;
    std::vector<Error>* m_Errors;
    FT_Face m_Faces[FACE_COUNT] = {};

    static FT_Library library;
    static int32_t numWrappers;

    // Glyphs that the layouts have loaded from the faces in this process:
    // one per glyph of a face at a size, however often text repeats it.
    static uint64_t GlyphsLoaded();
    // Font files that wrappers have opened as faces in this process.
    static uint64_t FacesOpened();

private:
    // What a layout takes of one glyph at one size: whether it loaded, its
    // control box in whole pixels and its advance in 26.6 units.
    struct Glyph {
        bool m_Loaded;
        FT_BBox m_ControlBox;
        FT_Pos m_Advance;
    };
    struct GlyphKey {
        FT_Face m_Face;
        FT_F26Dot6 m_Width;
        FT_F26Dot6 m_Height;
        FT_UInt m_Index;
        bool operator==(const GlyphKey& other) const
        {
            return m_Face == other.m_Face && m_Width == other.m_Width && m_Height == other.m_Height &&
                   m_Index == other.m_Index;
        }
    };
    struct GlyphKeyHash {
        size_t operator()(const GlyphKey& key) const
        {
            size_t hash = std::hash<const void*>()(key.m_Face);
            for (uint64_t part : {uint64_t(key.m_Width), uint64_t(key.m_Height), uint64_t(key.m_Index)})
                hash = hash * 1000003u ^ std::hash<uint64_t>()(part);
            return hash;
        }
    };
    // Glyphs held at most; past them the held ones are let go.
    static constexpr size_t MAX_GLYPHS_HELD = 65536;

    // The glyph of `face`, whose size is `width` by `height`, loaded once:
    // loading reads and hints its outline, far more work than the layout
    // does with it, and text repeats its glyphs.
    const Glyph& LoadGlyph(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt index);

    std::unordered_map<GlyphKey, Glyph, GlyphKeyHash> m_Glyphs;
    // The findings of loading the faces, for the wrappers that use them.
    std::vector<Error> m_LoadFindings;
    // Whether the faces are this wrapper's own to let go of.
    bool m_OwnsFaces = true;

    // Lets go of the faces and of this wrapper's hold on the library.
    void Release();
};

// The name of a FreeType error code: "<module>: <error text>".
std::string GetFTErrString(int code);
