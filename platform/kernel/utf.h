// The platform's own UTF-8 <-> UTF-16 converter (code pages, paths, the command line).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::utf {

// Decodes UTF-8. Invalid sequences become U+FFFD (one per maximal bad subpart). Writes at most
// cap units to out (out may be null: counting only). Returns the units the whole input needs;
// when that exceeds cap, the first cap units of out hold a prefix.
// invalid (when given) is set when any sequence was replaced.
size_t Utf8ToUtf16(const char* in, size_t n, char16_t* out, size_t cap, bool* invalid = nullptr);
// Encodes UTF-16. Unpaired surrogates become U+FFFD. Same contract as above, in bytes.
size_t Utf16ToUtf8(const char16_t* in, size_t n, char* out, size_t cap);

std::u16string ToUtf16(std::string_view s);
std::string ToUtf8(std::u16string_view s);

// Path forms: bytes that are not UTF-8 survive the round trip as U+DC80..U+DCFF, so every host
// file name has a device name that leads back to it.
std::u16string PathToUtf16(std::string_view s);
std::string PathToUtf8(std::u16string_view s);

}  // namespace plat::utf
