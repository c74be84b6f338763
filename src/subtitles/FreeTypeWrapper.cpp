#include "subtitles/FreeTypeWrapper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"
#include "subtitles/ComputedStyleSet.h"
#include "subtitles/SubtitleError.h"
#include "xml/Utf8Text.h"

FT_Library FreeTypeWrapper::library = nullptr;
int32_t FreeTypeWrapper::numWrappers = 0;

namespace {

struct ErrorName {
    int m_Code;
    const char* m_Text;
};

// FreeType's module names, from its own list. Module error codes are not
// configured into the library, so every module's code is 0.
#undef FTMODERR_H_
#define FT_MODERRDEF(e, v, s) {v, s},
#define FT_MODERR_START_LIST {
#define FT_MODERR_END_LIST {0, nullptr}};
const ErrorName MODULE_NAMES[] =
#include FT_MODULE_ERRORS_H

// FreeType's error codes and texts, from its own list.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const ErrorName ERROR_NAMES[] =
#include FT_ERRORS_H

// Error code of a face file that cannot be opened.
constexpr FT_Error CANNOT_OPEN_RESOURCE = 1;
// Control boxes in whole pixels.
constexpr FT_Glyph_BBox_Mode PIXEL_BOXES = FT_GLYPH_BBOX_PIXELS;
// The largest 26.6 size this layout asks for: far above any subtitle text,
// and a double that converts to it without overflow.
constexpr double MAX_SIZE_26_6 = 0x7FFFFFFF;

// FreeType's 26.6 values to whole pixels, rounded down.
FT_Pos FloorPixels(FT_Pos value)
{
    return value >= 0 ? value / 64 : -((-value + 63) / 64);
}

// Pixels of a size that came from a document: 0 for what is not a size,
// never more than 32 bits hold.
FT_Pos WholePixels(double value)
{
    if (!(value > 0))
        return 0;
    return value >= double(INT32_MAX) ? INT32_MAX : FT_Pos(value);
}

// The box before any glyph widens it.
void StartBox(FT_BBox& box)
{
    box.xMin = box.yMin = 32000;
    box.xMax = box.yMax = -32000;
}

void WidenBox(FT_BBox& box, const FT_BBox& other)
{
    box.xMin = std::min(box.xMin, other.xMin);
    box.xMax = std::max(box.xMax, other.xMax);
    box.yMin = std::min(box.yMin, other.yMin);
    box.yMax = std::max(box.yMax, other.yMax);
}

// A glyph's control box at its position; spaces take no part.
void WidenBox(FT_BBox& box, const TGlyph_& glyph)
{
    if (glyph.m_CharCode == 0x20)
        return;
    WidenBox(box, FT_BBox{glyph.m_ControlBox.xMin + glyph.m_Position.x, glyph.m_ControlBox.yMin + glyph.m_Position.y,
                          glyph.m_ControlBox.xMax + glyph.m_Position.x, glyph.m_ControlBox.yMax + glyph.m_Position.y});
}

// The first `count` glyphs held are final: into the box with them.
void FoldGlyphs(std::vector<TGlyph_>& glyphs, size_t count, size_t& base, FT_BBox& box)
{
    if (count == 0)
        return;
    for (size_t i = 0; i < count; ++i)
        WidenBox(box, glyphs[i]);
    glyphs.erase(glyphs.begin(), glyphs.begin() + std::ptrdiff_t(count));
    base += count;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Sets the face's size to one em of the style's font width by its font
// size, in pixels at 72 dots per inch. A size that is no number of pixels,
// or that the face refuses (a face of fixed bitmap sizes), is false.
// `width` and `height` receive the size set.
bool SetSize(FT_Face face, const ComputedStyleSet& style, FT_F26Dot6& width, FT_F26Dot6& height)
{
    const double em = double(style.m_RootWidth) * style.m_FontWidth * 64;
    const double lines = double(style.m_RootHeight) * style.m_FontSize * 64;
    if (!(em >= 0 && em <= MAX_SIZE_26_6 && lines >= 0 && lines <= MAX_SIZE_26_6))
        return false;
    width = FT_F26Dot6(em);
    height = FT_F26Dot6(lines);
    return FT_Set_Char_Size(face, width, height, 72, 72) == 0;
}

// Glyphs loaded in this process.
uint64_t& GlyphsLoadedCount()
{
    static uint64_t glyphs = 0;
    return glyphs;
}

// Font files opened as faces in this process.
uint64_t& FacesOpenedCount()
{
    static uint64_t faces = 0;
    return faces;
}

// FreeType reads a face through the descriptor opened for it, never by the
// path: opened by path, a FIFO would wait for a writer and hold the run.
// A read that fails is noted for the run to end with once FreeType has
// returned (it cannot be unwound); FreeType sees a file that ends there.
unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    // A count of 0 asks only whether the offset can be read from.
    if (count == 0)
        return offset > stream->size ? 1 : 0;
    errno = 0;
    const size_t got = ReadAt(int(stream->descriptor.value), buffer, count, offset);
    if (got < count && errno != 0)
        BitReader::NoteReadFailure(*static_cast<const std::string*>(stream->pathname.pointer), errno);
    return got;
}

// FreeType's last call on the stream.
void CloseFontFile(FT_Stream stream)
{
    ::close(int(stream->descriptor.value));
    delete static_cast<std::string*>(stream->pathname.pointer);
    delete stream;
}

// A stream over the open font file of `size` bytes, which it owns, known
// by `path`.
FT_Stream FontStream(int file, uint64_t size, const std::string& path)
{
    FT_Stream stream = new FT_StreamRec();
    stream->size = static_cast<unsigned long>(std::min<uint64_t>(size, ULONG_MAX));
    stream->descriptor.value = file;
    stream->pathname.pointer = new std::string(path);
    stream->read = ReadFontFile;
    stream->close = CloseFontFile;
    return stream;
}

}  // namespace

std::string GetFTErrString(int code)
{
    std::string text;
    for (const ErrorName* module = MODULE_NAMES; module->m_Text; ++module) {
        if (module->m_Code == (code >> 8)) {
            text += module->m_Text;
            text += ": ";
            break;
        }
    }
    for (const ErrorName* error = ERROR_NAMES; error->m_Text; ++error) {
        if (error->m_Code == (code & 0xFF)) {
            text += error->m_Text;
            break;
        }
    }
    return text;
}

FreeTypeWrapper::FreeTypeWrapper(ConfigOptions& options, std::vector<Error>& errors)
    : m_Options(&options), m_Errors(&errors)
{
    if (numWrappers == 0) {
        const FT_Error error = FT_Init_FreeType(&library);
        if (error) {
            Console::Print("Unknown error (%d) in FT_Init_FreeType\n", error);
            library = nullptr;
        }
    }
    ++numWrappers;
    const struct {
        const char* m_Name;
        const std::string& m_Path;
    } fonts[FACE_COUNT] = {
        {"Sansregfont", options.m_SansRegFont},   {"Sansboldfont", options.m_SansBoldFont},
        {"Sansitalfont", options.m_SansItalFont}, {"Sansbolditalfont", options.m_SansBoldItalFont},
        {"Monoregfont", options.m_MonoRegFont},   {"Monoboldfont", options.m_MonoBoldFont},
        {"Monoitalfont", options.m_MonoItalFont}, {"Monobolditalfont", options.m_MonoBoldItalFont},
    };
    const size_t first = errors.size();
    for (int i = 0; i < FACE_COUNT; ++i)
        LoadFont(fonts[i].m_Name, fonts[i].m_Path, m_Faces[i]);
    m_LoadFindings.assign(errors.begin() + std::ptrdiff_t(first), errors.end());
    // A font that could not be read is no missing font: the run ends.
    try {
        BitReader::CheckReadFailures();
    } catch (...) {
        Release();
        throw;
    }
}

FreeTypeWrapper::FreeTypeWrapper(const FreeTypeWrapper& opened, std::vector<Error>& errors)
    : m_Options(opened.m_Options), m_Errors(&errors), m_LoadFindings(opened.m_LoadFindings), m_OwnsFaces(false)
{
    // The library stays up while the faces' owner holds it.
    ++numWrappers;
    for (int i = 0; i < FACE_COUNT; ++i)
        m_Faces[i] = opened.m_Faces[i];
    errors.insert(errors.end(), m_LoadFindings.begin(), m_LoadFindings.end());
}

FreeTypeWrapper::~FreeTypeWrapper()
{
    Release();
}

void FreeTypeWrapper::Release()
{
    m_Glyphs.clear();
    for (FT_Face& face : m_Faces) {
        if (face && m_OwnsFaces)
            FT_Done_Face(face);
        face = nullptr;
    }
    if (--numWrappers == 0 && library) {
        FT_Done_FreeType(library);
        library = nullptr;
    }
}

void FreeTypeWrapper::LoadFont(const std::string& settingName, const std::string& path, FT_Face& face)
{
    face = nullptr;
    if (path.empty()) {
        m_Errors->emplace_back(SUBT, 101, SEVERITY_WARNING, 0, "No config found for %s", settingName.c_str());
        return;
    }
    Console::Print("Loading %s...\n", PrintableName(path).c_str());
    std::string reason;
    uint64_t size = 0;
    const int file = OpenRegularFile(path, reason, &size);
    FT_Error error = CANNOT_OPEN_RESOURCE;
    if (file >= 0 && !library) {
        // Without the library nothing would take the file over.
        ::close(file);
        error = FT_Err_Invalid_Library_Handle;
    } else if (file >= 0) {
        FT_Open_Args args = {};
        args.flags = FT_OPEN_STREAM;
        args.stream = FontStream(file, size, path);
        // The stream is the face's from here on, and closed with it or
        // before an error returns.
        ++FacesOpenedCount();
        error = FT_Open_Face(library, &args, 0, &face);
        if (error == 0)
            return;
        // What no format reads to its end is an unknown format, as FreeType
        // says when it opens a file by path (after it has looked beside the
        // file for a resource fork, which this file has none of).
        if (error == FT_Err_Invalid_Stream_Operation)
            error = FT_Err_Unknown_File_Format;
    }
    face = nullptr;
    if (error == CANNOT_OPEN_RESOURCE) {
        Console::Print("Cannot open font file %s\n", PrintableName(path).c_str());
        if (file < 0)
            Console::Print("%s\n", PathFailure(path, reason).c_str());
        m_Errors->emplace_back(SUBT, 101, SEVERITY_WARNING, 0, "Cannot open font file %s", path.c_str());
    } else {
        const std::string name = GetFTErrString(error);
        Console::Print("Font error %s in %s\n", name.c_str(), PrintableName(path).c_str());
        m_Errors->emplace_back(SUBT, 101, SEVERITY_WARNING, 0, "Font error %s in %s\n", name.c_str(), path.c_str());
    }
}

FT_Face FreeTypeWrapper::FaceFor(const ComputedStyleSet& style) const
{
    int base = 0;
    if (style.m_FontFamily == "monospaceSerif")
        base = 4;
    else if (style.m_FontFamily == "proportionalSansSerif" || style.m_FontFamily == "default")
        base = 0;
    else
        return nullptr;
    const bool bold = style.m_FontWeight.Text().find("bold") != std::string::npos;
    const bool italic = style.m_FontStyle.Text().find("italic") != std::string::npos;
    return m_Faces[base + (bold ? 1 : 0) + (italic ? 2 : 0)];
}

FT_BBox FreeTypeWrapper::ComputeStyledCharBuffer(const TimedElement::StyledChars& chars, int32_t width,
                                                 std::u16string& out)
{
    const FT_BBox none = {0, 0, 0, 0};
    out.clear();
    // Only the glyphs from the break point on can still move to a new line;
    // every glyph before it is final and widens the box at once, so a
    // paragraph of any length holds no more glyphs than its longest word.
    // Glyph indices (the break point among them) count every glyph of the
    // paragraph; `base` is the index of the first one still held.
    std::vector<TGlyph_> glyphs;
    size_t base = 0;
    FT_BBox box;
    StartBox(box);
    const ComputedStyleSet* current = nullptr;
    FT_Face face = nullptr;
    bool kerning = false;
    bool noWrap = false;
    FT_Pos penX = 0;
    FT_Pos penY = 0;
    FT_UInt previous = 0;
    FT_Pos lineHeight = 0;
    size_t breakPoint = 0;  // 0: none
    FT_Pos heightBeforeBreak = 0;
    FT_Pos largestSinceBreak = 0;
    FT_F26Dot6 width26 = 0;
    FT_F26Dot6 height26 = 0;

    for (size_t i = 0; i < chars.size(); ++i) {
        const ComputedStyleSet* style = chars[i].second;
        if (!style)
            return none;
        if (!current || *style != *current) {
            current = style;
            face = FaceFor(*style);
            noWrap = style->m_NoWrap;
            if (!face || !SetSize(face, *style, width26, height26))
                return none;
            kerning = FT_HAS_KERNING(face);
        }
        uint32_t c = chars[i].first;
        if (c == 0x0A) {
            out.push_back(u'\n');
            penY += lineHeight;
            lineHeight = 0;
            previous = 0;
            penX = 0;
            breakPoint = 0;
            FoldGlyphs(glyphs, glyphs.size(), base, box);
            continue;
        }
        // A surrogate pair is one character: one glyph for its code point.
        if (IsHighSurrogate(c) && i + 1 < chars.size() && IsLowSurrogate(chars[i + 1].first)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1].first - 0xDC00u);
            ++i;
        }

        const FT_UInt index = FT_Get_Char_Index(face, c);
        FT_Pos p = penX;
        if (previous != 0 && index != 0 && kerning) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
                p += FloorPixels(delta.x);
        }
        const Glyph& glyph = LoadGlyph(face, width26, height26, index);
        if (!glyph.m_Loaded) {
            penX = p;
            continue;
        }
        const FT_BBox controlBox = glyph.m_ControlBox;

        const FT_Pos lh = WholePixels(double(style->m_RootHeight) * style->m_FontSize * style->m_LineHeight);
        lineHeight = std::max(lineHeight, lh);
        previous = index;
        penX = p + FloorPixels(glyph.m_Advance);
        AppendUtf16(out, c);
        glyphs.push_back({index, c, {p, penY}, controlBox, out.size()});
        const size_t last = base + glyphs.size() - 1;
        if (!noWrap && c == 0x20) {
            breakPoint = last;
            largestSinceBreak = 0;
            heightBeforeBreak = lineHeight;
        }
        largestSinceBreak = std::max(largestSinceBreak, lh);

        if (!noWrap && penX >= width && width != 0 && breakPoint != 0 && breakPoint < last &&
            glyphs[breakPoint + 1 - base].m_Position.x > 0 && c != 0x20) {
            const FT_Pos x0 = glyphs[breakPoint + 1 - base].m_Position.x;
            out.resize(glyphs[breakPoint - base].m_OutEnd);
            out.push_back(u'\\');
            out.push_back(u'\n');
            penY += heightBeforeBreak;
            penX -= x0;
            for (size_t j = breakPoint + 1 - base; j < glyphs.size(); ++j) {
                glyphs[j].m_Position.x -= x0;
                glyphs[j].m_Position.y = penY;
                AppendUtf16(out, glyphs[j].m_CharCode);
                glyphs[j].m_OutEnd = out.size();
            }
            lineHeight = largestSinceBreak;
        }
        // Without a break point nothing moves again; with one, what lies
        // before it does not.
        FoldGlyphs(glyphs, breakPoint == 0 ? glyphs.size() : breakPoint - base, base, box);
    }
    FoldGlyphs(glyphs, glyphs.size(), base, box);
    if (box.xMin > box.xMax)
        box = none;
    return box;
}

const FreeTypeWrapper::Glyph& FreeTypeWrapper::LoadGlyph(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height,
                                                          FT_UInt index)
{
    const GlyphKey key{face, width, height, index};
    const auto found = m_Glyphs.find(key);
    if (found != m_Glyphs.end())
        return found->second;
    // Each glyph of a document's text at each of its sizes is held: a bound
    // keeps a document of ever new sizes from holding them all.
    if (m_Glyphs.size() >= MAX_GLYPHS_HELD)
        m_Glyphs.clear();
    ++GlyphsLoadedCount();
    Glyph glyph = {false, {0, 0, 0, 0}, 0};
    FT_Glyph image = nullptr;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && FT_Get_Glyph(face->glyph, &image) == 0) {
        glyph.m_Loaded = true;
        FT_Glyph_Get_CBox(image, PIXEL_BOXES, &glyph.m_ControlBox);
        glyph.m_Advance = face->glyph->advance.x;
        FT_Done_Glyph(image);
    }
    return m_Glyphs.emplace(key, glyph).first->second;
}

uint64_t FreeTypeWrapper::GlyphsLoaded()
{
    return GlyphsLoadedCount();
}

uint64_t FreeTypeWrapper::FacesOpened()
{
    return FacesOpenedCount();
}

void FreeTypeWrapper::ComputeStringBBox(const std::vector<TGlyph_>& glyphs, FT_BBox& box)
{
    StartBox(box);
    for (const TGlyph_& glyph : glyphs)
        WidenBox(box, glyph);
    if (glyphs.empty() || box.xMin > box.xMax)
        box = {0, 0, 0, 0};
}
