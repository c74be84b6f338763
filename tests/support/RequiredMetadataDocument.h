#pragma once

// Required metadata documents for the tests of its content rules: the
// elements every document needs (one RequiredImages, one TrackMetadata)
// with the given tracks, then whatever a test adds.
//
//   const std::string doc = test::RequiredMetadata("<Ratings>...</Ratings>",
//                                                  test::MetadataTrackElement("Audio", 100, "primary", "en"));
//   EXPECT_EQ(test::RuleFindings(check.Required(doc)), ...);

#include <string>
#include <vector>

#include "support/MetadataSchemas.h"

namespace test {

// A Track of TrackMetadata: its kind element with a Type and a Language,
// then its TrackReference.
inline std::string MetadataTrackElement(const std::string& kind, unsigned trackId, const std::string& type,
                                        const std::string& language)
{
    return "<Track><" + kind + "><Type>" + type + "</Type><Language>" + language + "</Language></" + kind +
           "><TrackReference>" + std::to_string(trackId) + "</TrackReference></Track>";
}

inline std::string RequiredMetadata(const std::string& extra, const std::string& tracks = "")
{
    return MetadataDocument("MetadataMovie", "<RequiredImages/>\n<TrackMetadata>" + tracks + "</TrackMetadata>\n" + extra);
}

// The findings of the content rules, without the parser's diagnostics
// (findings marked as MarkedFindingText writes them).
inline std::vector<std::string> RuleFindings(const std::vector<std::string>& all)
{
    std::vector<std::string> rules;
    for (const std::string& finding : all)
        if (finding.compare(2, 7, "XML .2@") != 0)
            rules.push_back(finding);
    return rules;
}

}  // namespace test
