#include "analysis/ReportMarkupBounds.h"

ReportMarkupBounds::ReportMarkupBounds(Units units, size_t maxAttributes, uint64_t maxMarkupBytes)
    : MarkupBounds(units, Limits{maxAttributes, maxMarkupBytes, 0, 0}, "report")
{
}
