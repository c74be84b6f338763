#pragma once

#include <string>

// The namespace names against which the timed-text checks match element and
// attribute namespaces. Each is built on first use and kept until the end.
class URI {
public:
    static const std::string& TT();     // TTML
    static const std::string& TTM();    // TTML metadata
    static const std::string& TTS();    // TTML styling: the tts: attributes
    static const std::string& TTP();    // TTML parameters: the ttp: attributes
    static const std::string& CFF();    // the CFF timed-text metadata
    static const std::string& XML();    // the xml: attributes
    static const std::string& SMPTE();  // SMPTE-TT
    static const std::string& NONE();   // attributes written without a prefix
};
