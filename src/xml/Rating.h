#pragma once

#include <string>
#include <vector>

// One Rating element of the required metadata, as its texts were read.
struct Rating {
    std::string m_Region;  // country, or countryRegion up to its first '-'
    std::string m_System;
    std::string m_Value;
    std::vector<std::string> m_Reasons;
};
