/*
 * Decides whether a text names a known language, alone or as one piece of a '-'-separated list.
 * The public functions settle null and the length of the text, then pass a pointer and a length to
 * Contains, which probes one of the two tables through CompareCode. Passing a length lets the list
 * check look up a piece in place, without copying it or ending it with a zero. Nothing is written
 * after start-up, so calls need no order and share only the constant tables.
 */
#include "core/Languages.h"

#include "core/Utilities.h"

#include <cstring>

// The order must be that of the bytes, with no capitals, since the search drops half of the range
// on each comparison: a code out of place may not be found. The header's extern declaration gives
// this const array external linkage, so its include has to stay.
const char* const ISO639_1_Languages[] = {
    "aa", "ab", "ae", "af", "ak", "am", "an", "ar", "as", "av", "ay", "az", "ba", "be",
    "bg", "bh", "bi", "bm", "bn", "bo", "br", "bs", "ca", "ce", "ch", "co", "cr", "cs",
    "cu", "cv", "cy", "da", "de", "dv", "dz", "ee", "el", "en", "eo", "es", "et", "eu",
    "fa", "ff", "fi", "fj", "fo", "fr", "fy", "ga", "gd", "gl", "gn", "gu", "gv", "ha",
    "he", "hi", "ho", "hr", "ht", "hu", "hy", "hz", "ia", "id", "ie", "ig", "ii", "ik",
    "io", "is", "it", "iu", "ja", "jv", "ka", "kg", "ki", "kj", "kk", "kl", "km", "kn",
    "ko", "kr", "ks", "ku", "kv", "kw", "la", "lb", "lg", "li", "ln", "lo", "lt", "lu",
    "lv", "mg", "mh", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "na", "nb", "nd",
    "ne", "ng", "nl", "nn", "no", "nr", "nv", "ny", "oc", "oj", "om", "or", "os", "pa",
    "ph", "pi", "pl", "ps", "pt", "qu", "rm", "rn", "ro", "ru", "rw", "sa", "sc", "sg",
    "si", "sk", "sl", "sm", "sn", "so", "sq", "sr", "ss", "st", "su", "sv", "sw", "ta",
    "te", "tg", "th", "ti", "tk", "tl", "tn", "to", "tr", "ts", "tt", "tw", "ty", "ug",
    "uk", "ur", "uz", "ve", "vi", "vo", "wa", "wo", "xh", "yi", "yo", "za", "zh", "zu",
};

// Some languages stand here under two codes, such as "ger" and "deu" or "fre" and "fra", and
// either is accepted. A code that is not listed, such as "qaa", is refused.
const char* const ISO639_2_Languages[] = {
    "aar", "abk", "ace", "ach", "ada", "ady", "afa", "afh", "afr", "ain", "aka", "akk",
    "alb", "ale", "alg", "alt", "amh", "ang", "anp", "apa", "ara", "arc", "arg", "arm",
    "arn", "arp", "art", "arw", "asm", "ast", "ath", "aus", "ava", "ave", "awa", "aym",
    "aze", "bad", "bai", "bak", "bal", "bam", "ban", "baq", "bas", "bat", "bej", "bel",
    "bem", "ben", "ber", "bho", "bih", "bik", "bin", "bis", "bla", "bnt", "bod", "bos",
    "bra", "bre", "btk", "bua", "bug", "bul", "bur", "byn", "cad", "cai", "car", "cat",
    "cau", "ceb", "cel", "ces", "cha", "chb", "che", "chg", "chi", "chk", "chm", "chn",
    "cho", "chp", "chr", "chu", "chv", "chy", "cmc", "cop", "cor", "cos", "cpe", "cpf",
    "cpp", "cre", "crh", "crp", "csb", "cus", "cym", "cze", "dak", "dan", "dar", "day",
    "del", "den", "deu", "dgr", "din", "div", "doi", "dra", "dsb", "dua", "dum", "dut",
    "dyu", "dzo", "efi", "egy", "eka", "ell", "elx", "eng", "enm", "epo", "est", "eus",
    "ewe", "ewo", "fan", "fao", "fas", "fat", "fij", "fil", "fin", "fiu", "fon", "fra",
    "fre", "frm", "frr", "frs", "fry", "ful", "fur", "gaa", "gay", "gba", "gem", "geo",
    "ger", "gez", "gil", "gla", "gle", "glg", "glv", "gmh", "goh", "gon", "gor", "got",
    "grb", "grc", "gre", "grn", "gsw", "guj", "gwi", "hai", "hat", "hau", "haw", "heb",
    "her", "hil", "him", "hin", "hit", "hmn", "hmo", "hrv", "hsb", "hup", "hye", "iba",
    "ibo", "ice", "ido", "iii", "ijo", "iku", "ile", "ilo", "ina", "inc", "ind", "ine",
    "inh", "ipk", "ira", "iro", "ita", "jav", "jbo", "jpn", "jpr", "jrb", "kaa", "kab",
    "kac", "kal", "kam", "kan", "kar", "kas", "kat", "kau", "kaw", "kaz", "kbd", "kha",
    "khi", "khm", "kho", "kik", "kin", "kir", "kmb", "kok", "kom", "kon", "kor", "kos",
    "kpe", "krc", "krl", "kro", "kru", "kua", "kum", "kur", "kut", "lad", "lah", "lam",
    "lao", "lat", "lav", "lez", "lim", "lin", "lit", "lol", "ltz", "lua", "lub", "lug",
    "lui", "lun", "luo", "lus", "mac", "mad", "mag", "mah", "mai", "mak", "mal", "man",
    "mao", "map", "mar", "mas", "may", "mdf", "mdr", "men", "mga", "mic", "min", "mis",
    "mkd", "mkh", "mlg", "mlt", "mnc", "mni", "mno", "moh", "mon", "mos", "mri", "msa",
    "mul", "mun", "mus", "mwl", "mwr", "mya", "myn", "myv", "nah", "nai", "nap", "nau",
    "nav", "nbl", "nde", "ndo", "nds", "nep", "new", "nia", "nic", "niu", "nld", "nno",
    "nob", "nog", "non", "nor", "nqo", "nso", "nub", "nwc", "nya", "nym", "nyn", "nyo",
    "nzi", "oci", "oji", "ori", "orm", "osa", "oss", "ota", "oto", "paa", "pag", "pal",
    "pam", "pan", "pap", "pau", "peo", "per", "phi", "phn", "pli", "pol", "pon", "por",
    "pra", "pro", "pus", "que", "raj", "rap", "rar", "roa", "roh", "rom", "ron", "rum",
    "run", "rup", "rus", "sad", "sag", "sah", "sai", "sal", "sam", "san", "sas", "sat",
    "scn", "sco", "sel", "sem", "sga", "sgn", "shn", "sid", "sin", "sio", "sit", "sla",
    "slk", "slv", "sma", "sme", "smi", "smj", "smn", "smo", "sms", "sna", "snd", "snk",
    "sog", "som", "son", "sot", "spa", "sqi", "srd", "srn", "srp", "srr", "ssa", "ssw",
    "suk", "sun", "sus", "sux", "swa", "swe", "syc", "syr", "tah", "tai", "tam", "tat",
    "tel", "tem", "ter", "tet", "tgk", "tgl", "tha", "tig", "tir", "tiv", "tkl", "tlh",
    "tli", "tmh", "tog", "ton", "tpi", "tsi", "tsn", "tso", "tuk", "tum", "tup", "tur",
    "tut", "tvl", "twi", "tyv", "udm", "uga", "uig", "ukr", "umb", "und", "urd", "uzb",
    "vai", "ven", "vie", "vol", "vot", "wak", "wal", "war", "was", "wen", "wln", "wol",
    "xal", "xho", "yao", "yap", "yid", "yor", "ypk", "zap", "zbl", "zen", "zha", "zho",
    "znd", "zul", "zun", "zxx", "zza",
};

// The counts are the upper bounds given to Contains, so a code added or removed needs its constant
// in the header changed too. The order of the codes is not checked here.
static_assert(sizeof(ISO639_1_Languages) / sizeof(ISO639_1_Languages[0]) == ISO639_1_LANGUAGE_COUNT);
static_assert(sizeof(ISO639_2_Languages) / sizeof(ISO639_2_Languages[0]) == ISO639_2_LANGUAGE_COUNT);

namespace {

// Orders the first `length` characters of `text`, lower-cased, against a code
// of the table; a code that is a proper prefix of the text orders first.
int CompareCode(const char* text, std::size_t length, const char* code)
{
    for (std::size_t i = 0; i < length; ++i) {
        // Compared as unsigned char, so that a byte above 127 orders after the letters whether or
        // not char is signed.
        const unsigned char t = static_cast<unsigned char>(ToLowerAscii(text[i]));
        const unsigned char c = static_cast<unsigned char>(code[i]);
        // Stops at the code's terminator, before a longer text could lead the loop past it: "eng"
        // against "en" gives 1 at the third character.
        if (c == '\0')
            return 1;
        if (t != c)
            return t < c ? -1 : 1;
    }
    // The loop has passed `length` characters of the code, so this index is at most its
    // terminator. A text that is only the start of a code orders before it: "e" against "en" gives
    // -1, and so does an empty text against any code here.
    return code[length] == '\0' ? 0 : -1;
}

// Binary search over the half-open range [low, high): it never looks at an
// index outside the table, whatever the text.
bool Contains(const char* const* table, std::size_t count, const char* text, std::size_t length)
{
    std::size_t low = 0, high = count;
    while (low < high) {
        // For "en" among the 182 codes the first probes are 91 ("lb"), 45 ("fj") and 22 ("ca"),
        // which leave the range [23, 45).
        const std::size_t middle = low + (high - low) / 2;
        const int order = CompareCode(text, length, table[middle]);
        if (order == 0)
            return true;
        // The probed index leaves the range on either side, so the range shrinks each time and the
        // loop ends.
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

}  // namespace

bool IsValidISO639_1_Language(const char* text)
{
    return text && Contains(ISO639_1_Languages, ISO639_1_LANGUAGE_COUNT, text, std::strlen(text));
}

bool IsValidISO639_2_Language(const char* text)
{
    return text && Contains(ISO639_2_Languages, ISO639_2_LANGUAGE_COUNT, text, std::strlen(text));
}

bool IsValidLanguage(const char* text)
{
    if (!text)
        return false;
    // The length picks the table, so "en" and "eng" are both found, while an empty text or "en-US"
    // is false.
    switch (std::strlen(text)) {
    case 2:
        return IsValidISO639_1_Language(text);
    case 3:
        return IsValidISO639_2_Language(text);
    default:
        return false;
    }
}

// Each piece is looked up by itself as a language: "pt-BR" passes because "br" is also a language
// code, while "en-US" fails because "us" is not. A null list is false, though an empty one is
// true.
bool IsValidISO639_1_Language_Priority_List(const char* list)
{
    if (!list)
        return false;
    const char* p = list;
    for (;;) {
        // Skips leading, doubled and trailing separators alike, so "-en--fr-" has two pieces.
        while (*p == '-')
            ++p;
        if (*p == '\0')
            return true;
        const char* start = p;
        // Stops on the separator without taking it; the next round skips it. The piece holds at
        // least one character, so every round moves on.
        while (*p != '\0' && *p != '-')
            ++p;
        const std::size_t length = std::size_t(p - start);
        // Only a lone "*" is the wildcard; "**" or "e*" goes to the table and fails.
        const bool wildcard = length == 1 && *start == '*';
        if (!wildcard && !Contains(ISO639_1_Languages, ISO639_1_LANGUAGE_COUNT, start, length))
            return false;
    }
}
