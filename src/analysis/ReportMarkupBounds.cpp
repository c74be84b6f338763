#include "analysis/ReportMarkupBounds.h"

#include "core/Utilities.h"

bool ReportMarkupBounds::ChooseEncoding(const unsigned char* head, size_t length, Encoding& encoding,
                                        std::string& refusal)
{
    Declaration declaration;
    if (!MarkupBounds::ChooseEncoding(head, length, "report", encoding, declaration, refusal))
        return false;
    // The system writes XML 1.0. A parser reads a report declared 1.1 by
    // other rules (NEL and U+2028 end its lines, as line feeds do), by which
    // another document than the one other tools read has the signed form.
    if (declaration.m_Present && declaration.m_Version != "1.0" &&
        (!declaration.m_Version.empty() || declaration.m_Ended)) {
        refusal = (declaration.m_Version.empty() ? std::string("the report's XML declaration gives no version")
                                                 : "the report is declared XML version " +
                                                       QuotedText(declaration.m_Version)) +
                  "; a report is XML 1.0";
        return false;
    }
    return true;
}

ReportMarkupBounds::ReportMarkupBounds(Units units, size_t maxAttributes, uint64_t maxMarkupBytes, size_t maxNames)
    : MarkupBounds(units, Limits{maxAttributes, maxMarkupBytes, 0, 0, true, maxNames, 0}, "report")
{
}
