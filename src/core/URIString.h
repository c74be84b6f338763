#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Error;

// Checks and converts content identifiers of the form prefix:type:scheme:SSID,
// whose prefix is the configured URI prefix. Findings go to the caller's list.
class URIString {
public:
    // The one instance, built on the first call from the URI prefix setting in
    // force then; later changes of the setting are not seen.
    static URIString& Instance();

    explicit URIString(const std::string& prefix);
    URIString(const URIString&) = delete;
    URIString& operator=(const URIString&) = delete;

    // True when the value holds no reserved character. Otherwise each reserved
    // character of the value is replaced by '*', one finding is added and the
    // result is false.
    bool CheckEncoding(std::string& value, uint64_t offset, std::vector<Error>& errors) const;

    // Checks the prefix, the type field, the scheme and an EIDR SSID of the
    // identifier, compared in lower case; percent-decoded first when `decode` is
    // set. False when any error was found; a scheme warning alone leaves it true.
    bool CheckStructure(const std::string& identifier, const std::string& type, uint64_t offset,
                        std::vector<Error>& errors, bool decode) const;

    // True when `part` occurs inside `identifier`, both percent-decoded when
    // they hold a '%' and compared in lower case.
    bool CheckID(const std::string& identifier, const std::string& part) const;

    // Each '%' and the two characters after it become one byte; a character that
    // is not a hexadecimal digit counts as 0. A '%' without two characters after
    // it is copied unchanged with what follows it.
    static std::string PercentDecode(const std::string& text);
    // Each reserved character becomes '%' and two upper-case hexadecimal digits.
    static std::string PercentEncode(const std::string& text);

    const std::string& Prefix() const { return m_Prefix; }

    static constexpr const char m_ReservedCharacters[] = ":?#[]@!$&'()*+,;=";

private:
    std::string m_Prefix;
};
