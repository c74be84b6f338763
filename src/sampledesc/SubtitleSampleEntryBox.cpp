/*
 * Reads the three strings of an XML subtitle sample entry and checks them in stages. Parse takes
 * the strings and the inner boxes, ParsePass2 finds the track's ID and whether it carries images,
 * and ValidateNamespaceAndSchemaLocation then holds the two lists against what the track's
 * documents declared. The last stage relies on ParsePass2 having run, since its lookups use
 * m_TrackId and the expected schema name depends on m_HasImages. m_StringsRead guards both later
 * stages, so an entry whose strings were cut short is not judged on half-read text.
 */
#include "sampledesc/SubtitleSampleEntryBox.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t STPP = fourCC('s', 't', 'p', 'p');
const uint32_t BTRT = fourCC('b', 't', 'r', 't');

const char* const TTML_NAMESPACE = "http://www.w3.org/ns/ttml";
// One of the two prefixes is joined with SCHEMA_VERSION and ".xsd"; a text track must name
// "cff-tt-text-ttaf1-dfxp-1.0.7.xsd".
const char* const IMAGE_SCHEMA_PREFIX = "cff-tt-image-ttaf1-dfxp-";
const char* const TEXT_SCHEMA_PREFIX = "cff-tt-text-ttaf1-dfxp-";
const char* const SCHEMA_VERSION = "1.0.7";

}  // namespace

SubtitleSampleEntryBox::SubtitleSampleEntryBox(BitReader* reader, const char* name, Box* parent)
    : SampleEntryBox(reader, name, parent)
{
}

bool SubtitleSampleEntryBox::ReadEntryString(std::string& out)
{
    // The limit is what is left of the entry, so a string that lacks its NUL cannot run on into
    // the box behind it.
    const uint64_t left = BytesLeftInBox();
    return left > 0 && m_BitReader->ReadString(out, left);
}

bool SubtitleSampleEntryBox::Parse()
{
    if (!SampleEntryBox::Parse())
        return false;

    std::string text;
    // The finding's number, 1 to 3, tells which string is missing. Parse then still returns true,
    // but the inner boxes are not parsed and m_StringsRead stays false; strings read before the
    // missing one keep their values.
    if (!ReadEntryString(text)) {
        AddError(Error(STPP, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
        return true;
    }
    m_Namespace = text;
    if (!ReadEntryString(text)) {
        AddError(Error(STPP, 2, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
        return true;
    }
    m_SchemaLocation = text;
    if (!ReadEntryString(text)) {
        AddError(Error(STPP, 3, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
        return true;
    }
    m_ImageMimeType = text;
    m_StringsRead = true;
    SetProp(Property("namespace", m_Namespace));
    SetProp(Property("schema_location", m_SchemaLocation));
    SetProp(Property("image_mime_type", m_ImageMimeType));

    // The result is held back until the end, so the children that were parsed are checked even
    // when the inner boxes failed.
    const bool parsed = ParseInnerBoxes();
    int btrtCount = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        // 'btrt' is the one type accepted here, at most once: two 'btrt' and one other box give
        // one finding 4 and one finding 5.
        if (box->Type() == BTRT)
            ++btrtCount;
        else
            AddError(Error(STPP, 4, SEVERITY_ERROR, ByteOffset(), "found box type [%s]",
                           BoxTypeToString(box->Type()).c_str()));
    }
    if (btrtCount > 1)
        AddError(Error(STPP, 5, SEVERITY_ERROR, ByteOffset(), "found %d [btrt] boxes", btrtCount));
    return parsed;
}

bool SubtitleSampleEntryBox::ParsePass2()
{
    if (m_StringsRead) {
        // The track header is a sibling of 'mdia', not an ancestor of this entry, so the search
        // goes up to 'mdia' and then sideways. Without one, m_TrackId keeps its value of 0 and no
        // images are looked for.
        const Box* mdia = FirstAncestorOfType(fourCC('m', 'd', 'i', 'a'));
        const TrackHeaderBox* tkhd =
            mdia ? dynamic_cast<const TrackHeaderBox*>(mdia->FirstSiblingOfType(fourCC('t', 'k', 'h', 'd'))) : nullptr;
        if (tkhd) {
            m_TrackId = tkhd->m_TrackId;
            // The document of a sample is its first sub-sample: a second one
            // in the first sample of any fragment (whose first track
            // fragment's header bytes name the track) is an image.
            if (FileProperties::GlobalFileProperties().MovieFragmentsByTrack().Facts(m_TrackId).m_SubtitleImages)
                m_HasImages = true;
        }
        // The MIME type must match in both directions and exactly: "image/png" for a track with
        // images, an empty string for one without. "image/png" on a pure text track is therefore a
        // finding too.
        if (m_HasImages && m_ImageMimeType != "image/png")
            AddError(Error(STPP, 8, SEVERITY_ERROR, ByteOffset(),
                           "images are present, expected \"image/png\", found \"%s\"", m_ImageMimeType.c_str()));
        else if (!m_HasImages && !m_ImageMimeType.empty())
            AddError(Error(STPP, 8, SEVERITY_ERROR, ByteOffset(),
                           "no images present, expected empty string, found \"%s\"", m_ImageMimeType.c_str()));
    }
    return SampleEntryBox::ParsePass2();
}

void SubtitleSampleEntryBox::ValidateNamespaceAndSchemaLocation()
{
    if (!m_StringsRead)
        return;
    std::vector<std::string> namespaces;
    // One split list serves both checks, so the schema locations are judged against the same
    // pieces as the declarations.
    split(m_Namespace, ' ', namespaces);
    ValidateNamespace(namespaces);
    ValidateSchemaLocation(namespaces);
}

void SubtitleSampleEntryBox::ValidateNamespace(std::vector<std::string> namespaces)
{
    // Two passes: the first walks the declared namespaces and marks those that are listed, the
    // second reports list items left unmarked. With ordinary names, a list "A B" and declarations
    // {A, C} give finding 6 for the absent C and finding 9 for the undeclared B.
    const uint64_t offset = m_BitReader->BytePosition();
    const std::set<std::string>& declared = FileProperties::GlobalFileProperties().m_SubtitleNamespaces[m_TrackId];
    std::vector<bool> found(namespaces.size(), false);
    // Where each namespace first stands in the list; the lists come from the
    // file and may be long.
    std::unordered_map<std::string, size_t> firstIndex;
    // emplace keeps the first index of a repeated name. For "A B A" only items 0 and 1 can be
    // marked, so the repeat at 2 is reported as undeclared when the declarations are known.
    for (size_t i = 0; i < namespaces.size(); ++i)
        firstIndex.emplace(namespaces[i], i);
    for (const std::string& uri : declared) {
        const auto at = firstIndex.find(uri);
        // An index equal to the list's size stands for "not listed".
        const size_t index = at == firstIndex.end() ? namespaces.size() : at->second;
        const bool builtin = IsBuiltinNamespace(uri);
        // The TTML namespace, '#' and one more piece: a sub-namespace such as styling.
        const bool ttmlSub = StringBeginsWithPrefix(uri, TTML_NAMESPACE, '#', false);
        if (index < namespaces.size()) {
            // Marked even when the namespace is prohibited or unexpected, so that the loop over
            // unmarked items does not report it a second time.
            found[index] = true;
            if (builtin)
                AddError(Error(STPP, 9, SEVERITY_ERROR, offset, "Track %u, found prohibited namespace field:\"%s\"",
                               m_TrackId, uri.c_str()));
            else if (ttmlSub)
                AddError(Error(STPP, 9, SEVERITY_WARNING, offset,
                               "Track %u, unexpected \"ttml#\" namespace: \"%s\"in namespace:\"%s\"", m_TrackId,
                               uri.c_str(), m_Namespace.c_str()));
        } else if (!builtin && !ttmlSub) {
            // Built-in and "ttml#" namespaces may be declared without being listed; the others
            // must appear in the list.
            AddError(Error(STPP, 6, SEVERITY_ERROR, offset, "Track %u, expecting \"%s\" to be included, found \"%s\"",
                           m_TrackId, uri.c_str(), m_Namespace.c_str()));
        }
    }
    // Documents read no further than a bound declared what no one knows:
    // the list is held against what the track's other documents declared,
    // and not at all when there were none.
    const bool declarationsKnown =
        FileProperties::GlobalFileProperties().m_SubtitleNamespacesUnknown.count(m_TrackId) == 0;
    for (size_t i = 0; i < namespaces.size() && declarationsKnown; ++i) {
        if (!found[i])
            AddError(Error(STPP, 9, SEVERITY_ERROR, offset,
                           "Track %u, found \"%s\" which does not appear in corresponding subtitle document",
                           m_TrackId, namespaces[i].c_str()));
    }
    // This holds whatever the documents declared, so it is checked even when the declarations are
    // unknown.
    if (firstIndex.find(TTML_NAMESPACE) == firstIndex.end())
        AddError(Error(STPP, 11, SEVERITY_ERROR, offset, "Track %u, expected to find \"%s\" in namespace field:\"%s\"",
                       m_TrackId, TTML_NAMESPACE, m_Namespace.c_str()));
}

void SubtitleSampleEntryBox::ValidateSchemaLocation(std::vector<std::string> namespaces)
{
    const uint64_t offset = m_BitReader->BytePosition();
    std::vector<std::string> items;
    split(m_SchemaLocation, ' ', items);
    const size_t n = namespaces.size();
    const size_t s = items.size();

    // (namespace, schema file) pairs.
    std::vector<std::pair<std::string, std::string>> pairs;
    // The counts decide how the items are read. One namespace with one item takes that item as its
    // schema file. One namespace with two items is reported and not examined further. Otherwise
    // there must be at least two namespaces and an even number of items: 2 and 4 give two pairs, 2
    // and 3 give finding 10.
    if (n == 1 && s == 1) {
        pairs.emplace_back(namespaces[0], GetFileBaseName(items[0]));
    } else if (n == 1 && s == 2) {
        AddError(Error(STPP, 12, SEVERITY_ERROR, offset, "Track %u, namespace: \"%s\", schema_location: \"%s\"",
                       m_TrackId, namespaces[0].c_str(), m_SchemaLocation.c_str()));
        return;
    } else if (n < 2 || s % 2 != 0) {
        AddError(Error(STPP, 10, SEVERITY_ERROR, offset,
                       "Track %u, expected namespace/schemaLocation pairs but found %d items in schema_location",
                       m_TrackId, int(s)));
        return;
    } else {
        for (size_t i = 0; i + 1 < s; i += 2)
            pairs.emplace_back(items[i], GetFileBaseName(items[i + 1]));
    }

    // A set of the first halves keeps the lookup per namespace short, however many pairs the file
    // holds.
    std::unordered_set<std::string> paired;
    for (const auto& pair : pairs)
        paired.insert(pair.first);
    for (const std::string& ns : namespaces) {
        if (paired.find(ns) == paired.end())
            AddError(Error(STPP, 7, SEVERITY_ERROR, offset, "expecting \"%s\" to be included in schema_location=\"%s\"",
                           ns.c_str(), m_SchemaLocation.c_str()));
    }

    const std::string schema =
        std::string(m_HasImages ? IMAGE_SCHEMA_PREFIX : TEXT_SCHEMA_PREFIX) + SCHEMA_VERSION + ".xsd";
    bool named = false;
    // Only the file's base name was kept in the pair, so the directory or host before it does not
    // matter; the name itself must match exactly.
    for (const auto& pair : pairs)
        named = named || (pair.first == TTML_NAMESPACE && pair.second == schema);
    if (!named)
        AddError(Error(STPP, 7, SEVERITY_ERROR, offset, "expecting \"%s %s\" to be included in schema_location=\"%s\"",
                       TTML_NAMESPACE, schema.c_str(), m_SchemaLocation.c_str()));
}

std::string SubtitleSampleEntryBox::GetFileBaseName(const std::string& text)
{
    std::vector<std::string> pieces;
    split(text, '/', pieces);
    // A single piece means there was no '/' to split at, so '\' is tried. "a/b.xsd" and "a\b.xsd"
    // both give "b.xsd", while "a/b\c" gives "b\c" because '/' takes precedence.
    if (pieces.size() == 1) {
        pieces.clear();
        split(text, '\\', pieces);
    }
    return pieces.empty() ? std::string() : pieces.back();
}
