// Case of one UTF-16 unit: the one rule every comparison without case in the platform follows
// (_wcsicmp, list searches and order, wildcards, registry and resource names, class names,
// mnemonics). Pairs beyond ASCII: Latin-1, Latin Extended-A, Greek, Cyrillic, full-width Latin.
#pragma once
#include <string_view>

namespace plat::kernel {

char16_t UpperCase(char16_t c);
// The form two units are compared by when case does not matter: final sigma meets sigma
// through its capital.
char16_t FoldCase(char16_t c);
// Whether two texts are the same when case does not matter.
bool SameNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace plat::kernel
