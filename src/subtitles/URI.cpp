/*
 * Hands out namespace names as references to function-local statics, so a caller that runs during
 * static initialisation elsewhere still gets a constructed string. TTM, TTS and TTP append a
 * fragment to TT(), so a change to that base name changes all three.
 */
#include "subtitles/URI.h"

const std::string& URI::TT()
{
    static const std::string name = "http://www.w3.org/ns/ttml";
    return name;
}

const std::string& URI::TTM()
{
    static const std::string name = TT() + "#metadata";
    return name;
}

const std::string& URI::TTS()
{
    static const std::string name = TT() + "#styling";
    return name;
}

const std::string& URI::TTP()
{
    static const std::string name = TT() + "#parameter";
    return name;
}

const std::string& URI::CFF()
{
    static const std::string name = "http://www.decellc.org/schema/2012/01/cff-tt-meta";
    return name;
}

const std::string& URI::XML()
{
    static const std::string name = "http://www.w3.org/XML/1998/namespace";
    return name;
}

const std::string& URI::SMPTE()
{
    static const std::string name = "http://www.smpte-ra.org/schemas/2052-1/2010/smpte-tt";
    return name;
}

const std::string& URI::NONE()
{
    static const std::string name;
    return name;
}
