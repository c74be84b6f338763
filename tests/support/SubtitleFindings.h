#pragma once

// Findings about places in timed-text documents, as short texts that tables
// of expected findings can hold: "SUBT 22@5: id='x'" (source, id, offset and
// the message line of the detail).

#include <string>
#include <vector>

#include "core/Error.h"

namespace test {

// The text after "  Message: " in a subtitle finding's detail, up to its line
// end; empty when the detail has no message line.
inline std::string SubtitleMessage(const Error& error)
{
    const std::string& detail = error.AdditionalInfo();
    const std::string marker = "\n  Message: ";
    const size_t at = detail.find(marker);
    if (at == std::string::npos)
        return std::string();
    const size_t begin = at + marker.size();
    const size_t end = detail.rfind('\n');
    return detail.substr(begin, end == std::string::npos || end < begin ? std::string::npos : end - begin);
}

inline std::vector<std::string> SubtitleFindings(const std::vector<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& error : errors) {
        texts.push_back(error.SourceToStr() + " " + std::to_string(error.Id()) + "@" +
                        std::to_string(error.FileOffset()) + ": " + SubtitleMessage(error));
    }
    return texts;
}

}  // namespace test
