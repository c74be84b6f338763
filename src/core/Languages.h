#pragma once

#include <cstddef>

// The language codes that metadata may name: the two-letter codes of ISO 639-1
// and the three-letter codes of ISO 639-2, each table in lower case and sorted,
// searched by binary search without regard to letter case.
constexpr std::size_t ISO639_1_LANGUAGE_COUNT = 182;
constexpr std::size_t ISO639_2_LANGUAGE_COUNT = 497;
extern const char* const ISO639_1_Languages[ISO639_1_LANGUAGE_COUNT];
extern const char* const ISO639_2_Languages[ISO639_2_LANGUAGE_COUNT];

// True when the text equals a code of the table, ignoring case. A null text is false.
bool IsValidISO639_1_Language(const char* text);
bool IsValidISO639_2_Language(const char* text);

// A text of 3 characters is looked up among the three-letter codes, one of 2
// among the two-letter codes; any other length is false.
bool IsValidLanguage(const char* text);

// A '-'-separated list of two-letter codes and "*" (empty pieces are skipped);
// true when every piece is either. A list without pieces is true.
bool IsValidISO639_1_Language_Priority_List(const char* list);
