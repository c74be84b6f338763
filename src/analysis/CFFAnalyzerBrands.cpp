// The brand check and the DCC-state check of the container analysis.

#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

// Two checks run over properties already gathered in the global FileProperties registry, and both
// report by adding errors. The brand check requires exactly one track when the streaming brand is
// present. The state check turns the configured DCC state into a set of rules, then compares the
// base location, purchase location and DRM box size with them. It ends with the room left by the
// 'free' box, which is measured for UVU files only.
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t BLOC_SOURCE = fourCC('b', 'l', 'o', 'c');
const uint32_t FREE_SOURCE = fourCC('f', 'r', 'e', 'e');

// Room a later DCC state needs to be written into the file in place.
const uint64_t MINIMUM_FREE_SPACE = 300 * 1024;

// NO_RULE accepts either condition, so a default DCCRules demands nothing.
enum class Need { NO_RULE, EMPTY, FILLED };

// What a DCC state demands of the file.
struct DCCRules {
    Need m_BaseLocation = Need::NO_RULE;
    // Only when the base location is empty.
    bool m_PurchaseEmptyWithoutBase = false;
    Need m_PurchaseLocation = Need::NO_RULE;
    Need m_DrmBoxes = Need::NO_RULE;
    // The 'free' box alone, or together with the DRM-specific boxes, must leave the room.
    bool m_FreeWithDrmBoxes = false;
};

// Maps the state, compared by its exact lower-case spelling, to its demands. hasDrmBoxes matters
// only when the state is empty.
DCCRules RulesFor(const std::string& state, bool hasDrmBoxes)
{
    DCCRules rules;
    if (state == "original") {
        rules.m_BaseLocation = Need::EMPTY;
        rules.m_DrmBoxes = Need::EMPTY;
    } else if (state == "fulfillmentready") {
        rules.m_BaseLocation = Need::FILLED;
        rules.m_DrmBoxes = Need::EMPTY;
    } else if (state == "licensed") {
        rules.m_BaseLocation = Need::FILLED;
        rules.m_DrmBoxes = Need::FILLED;
        rules.m_FreeWithDrmBoxes = true;
    } else if (state.empty()) {
        // With no state given, the file's own content picks the rules: DRM boxes imply a filled
        // base location, and their bytes then count towards the room.
        rules.m_PurchaseEmptyWithoutBase = true;
        if (hasDrmBoxes) {
            rules.m_BaseLocation = Need::FILLED;
            rules.m_FreeWithDrmBoxes = true;
        }
    } else {
        // Any other non-empty state, a misspelt one included, lands here and requires all three to
        // be empty.
        rules.m_BaseLocation = Need::EMPTY;
        rules.m_PurchaseLocation = Need::EMPTY;
        rules.m_DrmBoxes = Need::EMPTY;
    }
    return rules;
}

}  // namespace

void CFFAnalyzer::ValidateBrands()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (!registry.HasCompatibleBrand(FileProperties::STREAMING_BRAND))
        return;
    std::vector<Box*> tracks;
    registry.GetTracks(tracks);
    // Zero tracks is reported as well as two or more.
    if (tracks.size() != 1)
        AddError(Error(FILE_SOURCE, 71, SEVERITY_ERROR, 0, "%s compatiable brand found, found  %u tracks",
                       FileProperties::STREAMING_BRAND, unsigned(tracks.size())));
}

void CFFAnalyzer::ValidateDCCState()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const bool uvu = (registry.m_FileKind & FILE_KIND_UVU) != 0;

    Box* moov = nullptr;
    for (Parsable* child : m_Children) {
        Box* box = BoxOf(child);
        if (box && box->Type() == fourCC('m', 'o', 'o', 'v')) {
            moov = box;
            break;
        }
    }
    if (!moov)
        return;
    const Box* free = moov->FirstChildOfType(fourCC('f', 'r', 'e', 'e'));
    // Without a 'free' box directly under 'moov' none of the state rules below are checked, and
    // only a UVU file gets an error for it.
    if (!free) {
        if (uvu)
            AddError(Error(FREE_SOURCE, 2, SEVERITY_ERROR, 0, "[free] box is not presnet"));
        return;
    }

    const std::string& state = m_Options->m_DCCState;
    const char* stateName = state.empty() ? "<unknown>" : state.c_str();
    // Zero doubles as "no DRM boxes", both when choosing the rules and when checking them.
    const uint64_t drmSize = registry.m_PsshTotalSize;
    const DCCRules rules = RulesFor(state, drmSize != 0);

    const std::string& base = registry.m_BaseLocation;
    const std::string& purchase = registry.m_PurchaseLocation;
    // A missing base location is an error only in UVU files, while an unwanted one is reported for
    // every kind.
    if (rules.m_BaseLocation == Need::FILLED && uvu && base.empty())
        AddError(Error(BLOC_SOURCE, 10, SEVERITY_ERROR, 0, "DCC state is %s", stateName));
    else if (rules.m_BaseLocation == Need::EMPTY && !base.empty())
        AddError(Error(BLOC_SOURCE, 11, SEVERITY_ERROR, 0, "DCC state is %s, found baseLocation '%s'", stateName,
                       base.c_str()));

    const bool purchaseMustBeEmpty =
        rules.m_PurchaseLocation == Need::EMPTY || (rules.m_PurchaseEmptyWithoutBase && base.empty());
    if (purchaseMustBeEmpty && !purchase.empty())
        AddError(Error(BLOC_SOURCE, 13, SEVERITY_ERROR, 0, "DCC state is %s, found purchaseLocation '%s'", stateName,
                       purchase.c_str()));

    if (rules.m_DrmBoxes == Need::FILLED && drmSize == 0)
        AddError(Error(FILE_SOURCE, 34, SEVERITY_ERROR, 0, "DCC state is %s", stateName));
    else if (rules.m_DrmBoxes == Need::EMPTY && drmSize != 0)
        AddError(Error(FILE_SOURCE, 35, SEVERITY_ERROR, 0, "DCC state is %s, found drm specific boxes", stateName));

    if (!uvu)
        return;
    const uint64_t freeSize = free->Size();
    if (!rules.m_FreeWithDrmBoxes) {
        if (freeSize < MINIMUM_FREE_SPACE)
            AddError(Error(FREE_SOURCE, 2, SEVERITY_ERROR, free->ByteOffset(), "[free] box is only %llu bytes",
                           static_cast<unsigned long long>(freeSize)));
    } else {
        // Saturating: crafted sizes must not wrap around to a small total.
        const uint64_t total = freeSize > UINT64_MAX - drmSize ? UINT64_MAX : freeSize + drmSize;
        // With a 200,000 byte 'free' box and 120,000 bytes of DRM boxes the total is 320,000,
        // which meets the 307,200 minimum; the 'free' box alone would not.
        if (total < MINIMUM_FREE_SPACE)
            AddError(Error(FILE_SOURCE, 14, SEVERITY_ERROR, 0, "DCC state is %s", stateName));
    }
}
