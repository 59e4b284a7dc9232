#pragma once
// Which addresses the page may open with the default handler.
#include <string_view>

namespace shell {

// "*" stands for any run of characters (slashes included); every other character for itself;
// the whole text must match, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// True when the address may be opened; an address opened with a named program never may.
bool url_admitted(std::string_view url, bool names_program);

}  // namespace shell
